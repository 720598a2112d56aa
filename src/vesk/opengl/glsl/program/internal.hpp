// What the translation units of vesk.opengl.glsl.program share: the GL type
// table, the program-name link that uniforms and blocks hold, the class
// objects, and each unit's registration. Private to the module.
#pragma once

#include "../program.hpp"
#include "frame/function.hpp"
#include "glsupport/glsupport.hpp"
#include "glsupport/owned_name.hpp"

#include <cstddef>

namespace vesk::program::detail {

inline constexpr const char* kUniformDotted = "vesk.opengl.glsl.program.Uniform";
inline constexpr const char* kBlockDotted = "vesk.opengl.glsl.program.UniformBlock";
inline constexpr const char* kMemberDotted = "vesk.opengl.glsl.program.UniformBlockMember";
inline constexpr const char* kProgramDotted = "vesk.opengl.glsl.program.Program";

// ------------------------------------------------------------------ GL types

enum class Base : uint8_t { Float, Double, Int, Uint, Bool, Unit };

// One GL uniform type: scalars and vectors have one column of `rows`
// components, matrices `cols` columns of `rows` (GLSL matCxR). Unit types
// (samplers, images) take a texture or image unit as an int.
struct TypeInfo {
    GLenum type;
    const char* gl_name;
    const char* glsl;
    Base base;
    uint8_t cols;
    uint8_t rows;
    int components() const { return cols * rows; }
    bool is_real() const { return base == Base::Float || base == Base::Double; }
};

// The row of `type`, or nullptr for a type no uniform can be set as.
const TypeInfo* find_type(GLenum type);

// "vec4", "float[3]", or "0x1234" for an unknown type, into buf.
const char* type_text(GLenum type, int32_t size, char (&buf)[48]);

// A new str: the GL name of a type or shader-stage enumerant, or "0x%04X".
PyObject* glew_enum_to_name(unsigned int value);

// ------------------------------------------------------------------ the program name

// The program's GL name, shared with every uniform and block made for it.
// The Program owns the name; when it releases the name (id 0 afterwards)
// every holder sees that at once, so no uniform keeps a deleted name.
// Reference-counted by hand: uniforms, blocks and the program each hold one
// count.
//
// A link made by create_uniform_from_type for a name no Program owns refers
// to the caller's program and never deletes it.
struct NameLink {
    glsupport::OwnedName name;
    Py_ssize_t refs;
    bool owned;       // a Program's: listed, deleted on release
    NameLink* next;   // the owned links that are alive
    NameLink* prev;
};

// A new link owning `id`, just created under the current context.
NameLink* link_owned(GLuint id);
// The link of a live Program owning `id` in the current context, with one
// more count; otherwise a new unowned link for `id` (MemoryError: nullptr).
NameLink* link_for(GLuint id);
inline NameLink* link_ref(NameLink* l) {
    if (l) ++l->refs;
    return l;
}
void link_unref(NameLink* l);
// Delete (or forget) the program; holders see id 0 from now on.
void link_release(NameLink* l);

// The uniform or block may use its program now. Otherwise RuntimeError:
// "<kind> '<name>' belongs to a released program", "the OpenGL context of
// <kind> '<name>' is not current" or "<kind> '<name>' belongs to another
// OpenGL context".
bool refuse_use(const NameLink* l, const char* kind, PyObject* name);
inline bool usable(const NameLink* l, const char* kind, PyObject* name) {
    if (FRAME_LIKELY(l->name.id != 0 && glsupport::is_current(l->name.context))) return true;
    return refuse_use(l, kind, name);
}

// ------------------------------------------------------------------ classes

extern PyTypeObject uniform_type;
extern PyTypeObject block_type;
extern PyTypeObject member_type;
extern PyTypeObject program_type;

// Bound at import.
extern PyTypeObject* shader_type;
extern PyTypeObject* message_type;
extern PyTypeObject* exception_type;

// A new Uniform of the program behind `link` (one count taken). TypeError
// when no value of `type` can be set.
PyObject* make_uniform(NameLink* link, PyObject* name, GLint location, GLenum type, GLint size);
PyObject* create_uniform_from_type(unsigned int program, PyObject* name, int location,
                                   unsigned int type, int size);
PyObject* create_uniform_block_member(PyObject* name, unsigned int type, int offset, int size,
                                      int array_stride, int matrix_stride);
// The active blocks of a linked program, into dict by name.
int collect_blocks(NameLink* link, PyObject* dict);

// Uniform values (uniform_value.cpp): convert and upload, read back.
int set_value(Uniform* self, PyObject* value);
PyObject* get_value(Uniform* self);

int register_uniform(PyObject* module);
int register_blocks(PyObject* module);
int register_program(PyObject* module);
int import_value_types();

}  // namespace vesk::program::detail
