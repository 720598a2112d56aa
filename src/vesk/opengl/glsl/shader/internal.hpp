// What the translation units of vesk.opengl.glsl.shader share. Private to
// the module.
#pragma once

#include "../shader.hpp"
#include "frame/function.hpp"
#include "glsupport/glsupport.hpp"

namespace vesk::shader::detail {

inline constexpr const char* kShaderDotted = "vesk.opengl.glsl.shader.Shader";

// Limits on the expansion of one shader: the source map, the expanded text,
// the units reached through directives, and the size of one source file.
// Past one of them preprocessing stops with GlslException "ExpansionTooLarge".
inline constexpr Py_ssize_t kMaxLines = 1000000;
inline constexpr Py_ssize_t kMaxChars = 64 * 1024 * 1024;
inline constexpr Py_ssize_t kMaxUnits = 10000;
inline constexpr Py_ssize_t kMaxFileBytes = 256 * 1024 * 1024;

// Bound at import.
extern PyTypeObject* message_type;    // GlslMessage
extern PyTypeObject* exception_type;  // GlslException
extern PyTypeObject* reference_type;  // GlslReferenceInclude
extern PyTypeObject shader_type;

// ------------------------------------------------------------------ method table bodies

PyObject* process_source(Shader* self, int skip);
PyObject* process_include_file(Shader* self, PyObject* src_info, PyObject* src_lines,
                               PyObject* parent_refs, int skip);
PyObject* load_include_file(Shader* self, PyObject* path, int skip);

// Their Python wrappers (the method-table rows of the class).
PyObject* py_process_source(PyObject* self, PyObject*);
PyObject* py_process_include_file(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames);
PyObject* py_load_include_file(PyObject* self, PyObject* path);

// ------------------------------------------------------------------ source files

// The text of a UTF-8 file as open(path, encoding="utf-8").read() gives it:
// "\r\n" and "\r" become "\n". Errors are the ones open() raises (OSError
// subclasses by errno, with the file name); a file that is not UTF-8 raises
// GlslException "InvalidEncoding" at the offending line of `path`, reached
// through `refs` (null: the root's empty chain); a file over kMaxFileBytes
// GlslException "ExpansionTooLarge".
frame::Ref read_text(Shader* self, PyObject* path, PyObject* refs);
// End of the line of a str's data that starts at `start`: one past its
// "\n", or `len`.
Py_ssize_t line_end(int kind, const void* data, Py_ssize_t len, Py_ssize_t start);
// readlines() of a normalised text: every line keeps its "\n".
frame::Ref split_lines(PyObject* text);

// Raise GlslException for a failure that stops preprocessing at a line:
// the unit holding it, its index, the unit's include chain, and the line
// as it was read. Returns false.
bool raise_at(Shader* self, PyObject* parent_refs, PyObject* src_info, Py_ssize_t counter,
              const char* kind, PyObject* text, PyObject* line);

// The file an "#include_file" names: its resolved path when it is found in a
// shader folder of the search roots (checked after symbolic links); an empty
// Ref with *failed false when it is not found; *failed true with an error
// set otherwise (GlslException "IncludeOutsideRoots" for a file outside).
frame::Ref resolve_include_file(Shader* self, PyObject* name, PyObject* parent_refs, PyObject* src_info,
                                Py_ssize_t counter, PyObject* line, bool* failed);

// ------------------------------------------------------------------ GL functions

void load_shader_source(unsigned int shader, PyObject* source);
int get_shader_parameter(unsigned int shader, unsigned int parameter);
PyObject* get_shader_info_log(unsigned int shader);
int get_shader_compile_status(unsigned int shader);
extern PyMethodDef gl_functions[];  // the module's function rows

}  // namespace vesk::shader::detail
