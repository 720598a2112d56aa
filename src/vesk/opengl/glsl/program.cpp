// Program: link the stages made from their files, then describe the active
// uniforms (program/uniform.cpp, values in program/uniform_value.cpp) and
// uniform blocks (program/blocks.cpp). The program owns its GL name, shared
// with its uniforms and blocks through a link (program/name_link.cpp); each
// Shader stage owns its shader name.
#include "program.hpp"

#include "_support/glsl_error.hpp"
#include "glsl_message.hpp"
#include "program/internal.hpp"
#include "shader.hpp"

#include <cstdio>

namespace vesk::program::detail {

// program_type is filled by register_classes. The three pointers are set by import_classes and
// used by make_stage and raise_link_error.
PyTypeObject program_type;
PyTypeObject* shader_type;
PyTypeObject* message_type;
PyTypeObject* exception_type;

namespace {

using frame::Ref;

constexpr const char* kFile = "vesk\\opengl\\glsl\\program.cpp";
const frame::Scope kModuleScope{kModule, kFile};
const frame::Scope kProgram{kProgramDotted, kFile};

frame::Function f_new{kProgram, "__cinit__", "vertex_file, fragment_file, geometry_file=None"};
frame::Function f_create_uniform{kModuleScope, "create_uniform_from_type",
                                 "GLuint program, str name, GLint location, GLenum type, GLint size"};
frame::Function f_create_member{kModuleScope, "create_uniform_block_member",
                                "str name, GLenum type, GLint offset, GLint size, GLint array_stride, "
                                "GLint matrix_stride"};
frame::Function f_enum_to_name{kModuleScope, "glew_enum_to_name", "GLenum value"};

// ================================================================== Program

const Py_ssize_t program_offsets[] = {
    offsetof(Program, vertex_shader), offsetof(Program, fragment_shader),
    offsetof(Program, geometry_shader), offsetof(Program, uniforms),
    offsetof(Program, uniform_blocks),
};
// Only these five object slots are traversed, cleared and released by the FieldSet helpers; _gl_id
// and link are handled by hand.
constexpr frame::Fields program_fields{program_offsets, 5};

Program* as_program(PyObject* o) { return reinterpret_cast<Program*>(o); }

// The program's name may be used now: RuntimeError "Program <n> belongs to
// another OpenGL context" (or no context) otherwise.
bool program_usable(const Program* self) {
    const glsupport::OwnedName& n = self->link->name;
    // Fast path: the name exists and its context is current. Otherwise usable_slow raises with a
    // label such as "Program 3"; 32 bytes hold "Program " plus any 32-bit number.
    if (FRAME_LIKELY(n.id != 0 && glsupport::is_current(n.context))) return true;
    char what[32];
    std::snprintf(what, sizeof what, "Program %u", (unsigned)self->_gl_id);
    return glsupport::usable_slow(n, what);
}

// A stage may be attached now: its shader exists in the current context.
bool stage_usable(PyObject* stage, const char* what) {
    return glsupport::usable(reinterpret_cast<shader::Shader*>(stage)->_owned, what);
}

// The reported length includes the terminator. The extra byte leaves room to write even when the
// length is 0: with length 0 nothing is written, written stays 0 and the result is "".
PyObject* info_log(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length < 0) length = 0;
    auto* buf = static_cast<char*>(PyMem_Malloc((size_t)length + 1));
    if (!buf) return PyErr_NoMemory();
    GLsizei written = 0;
    glGetProgramInfoLog(program, length, &written, buf);
    // A driver count outside 0..length is treated as an empty log.
    if (written < 0 || written > length) written = 0;
    PyObject* r = PyUnicode_DecodeUTF8(buf, written, "replace");
    PyMem_Free(buf);
    return r;
}

// GlslException for a failed link: a message without a place whose text is
// the whole link log.
bool raise_link_error(GLuint program) {
    // A false return means building the message failed with an exception set. attach_and_link
    // returns -1 either way.
    Ref log = Ref::steal(info_log(program));
    if (!log) return false;
    Ref text = Ref::steal(PyObject_CallMethod(log.get(), "strip", nullptr));
    if (!text) return false;
    // An empty or all-whitespace log gets a fixed text, while raw_line keeps the log as read.
    if (PyUnicode_GET_LENGTH(text.get()) == 0) {
        text = Ref::steal(PyUnicode_FromString("linking failed without an info log"));
        if (!text) return false;
    }
    // The nine values follow GlslMessage's constructor order: no include sites, no source file,
    // output line -1, no unit, line index -1, kind "LinkError", origin "GLSL", then the stripped
    // text and the raw log.
    return glsl_support::raise_glsl(message_type, exception_type,
                                    {nullptr, Py_None, -1, Py_None, -1, "LinkError", "GLSL", text.get(),
                                     log.get()});
}

// The active uniforms outside blocks, by name ("arr[0]" becomes "arr").
// A uniform of a type no value can be set as is listed too (its value
// raises TypeError). The caller checked the program's context.
int collect_uniforms(NameLink* link, PyObject* dict) {
    const GLuint p = link->name.id;
    GLint count = 0, max_len = 0;
    glGetProgramiv(p, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(p, GL_ACTIVE_UNIFORM_MAX_LENGTH, &max_len);
    // GL's maximum name length includes the terminator; one more byte is added so a zero or
    // negative length still leaves room.
    auto* buf = static_cast<char*>(PyMem_Malloc((size_t)(max_len > 0 ? max_len : 0) + 1));
    if (!buf) {
        PyErr_NoMemory();
        return -1;
    }
    int rc = 0;
    for (GLint i = 0; i < count && rc == 0; ++i) {
        GLsizei len = 0;
        GLint size = 0;
        GLenum type = 0;
        // The buffer size given to GL matches the allocation above, max_len + 1.
        glGetActiveUniform(p, (GLuint)i, max_len + 1, &len, &size, &type, buf);
        buf[len] = '\0';
        GLint location = glGetUniformLocation(p, buf);
        if (location < 0) continue;  // a block member or an atomic counter
        // Example: "lights[0]" has length 9 and becomes "lights"; "a[0]" becomes "a". A name that
        // is only "[0]" is kept.
        if (len > 3 && buf[len - 3] == '[' && buf[len - 2] == '0' && buf[len - 1] == ']') len -= 3;
        Ref key = Ref::steal(PyUnicode_FromStringAndSize(buf, len));
        Ref u = key ? Ref::steal(make_uniform(link, key.get(), location, type, size)) : Ref();
        // The first failure sets rc, which ends the loop. buf is freed on every path.
        if (!u || PyDict_SetItem(dict, key.get(), u.get()) < 0) rc = -1;
    }
    PyMem_Free(buf);
    return rc;
}

// One stage, made through the Shader class (so it owns its shader name).
int make_stage(PyObject* file, GLenum stage, PyObject** field) {
    Ref type = Ref::steal(PyLong_FromUnsignedLong(stage));
    if (!type) return -1;
    // Slot 0 is left free for PY_VECTORCALL_ARGUMENTS_OFFSET, so the call is Shader(file, stage)
    // with the stage as an int.
    PyObject* args[] = {nullptr, file, type.get()};
    Ref s = Ref::steal(PyObject_Vectorcall(reinterpret_cast<PyObject*>(shader_type), args + 1,
                                           2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
    if (!s) return -1;
    // The field takes its own reference through set_field; s drops the call's reference when it
    // goes.
    frame::set_field(field, s.get());
    return 0;
}

int attach_and_link(Program* self) {
    // Making the stages ran Python code (resource lookups, overrides): the
    // context they were made in must still be current.
    struct Stage {
        PyObject* shader;
        const char* what;
    };
    const Stage stages[] = {{self->vertex_shader, "the vertex Shader"},
                            {self->fragment_shader, "the fragment Shader"},
                            {self->geometry_shader, "the geometry Shader"}};
    // Every present stage is checked before glCreateProgram, so a context failure leaves no GL
    // program behind.
    for (const Stage& s : stages)
        if (s.shader != Py_None && !stage_usable(s.shader, s.what)) return -1;
    GLuint p = glCreateProgram();
    if (!p) {
        PyErr_SetString(PyExc_RuntimeError, "glCreateProgram failed");
        return -1;
    }
    // From here the link owns the name; only if the link could not be made is the program deleted
    // here.
    self->link = link_owned(p);
    if (!self->link) {
        glDeleteProgram(p);
        return -1;
    }
    self->_gl_id = p;
    // A missing geometry stage (None) is not attached.
    for (const Stage& s : stages)
        if (s.shader != Py_None) glAttachShader(p, reinterpret_cast<shader::Shader*>(s.shader)->_gl_id);
    glLinkProgram(p);
    GLint linked = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &linked);
    // On link failure self->link stays set, so program_dealloc still releases the program name.
    if (!linked) {
        raise_link_error(p);
        return -1;
    }
    return 0;
}

int program_cinit(Program* self, PyObject* vertex, PyObject* fragment, PyObject* geometry) {
    // The stages are made in order vertex, fragment, then the optional geometry stage; the first
    // failure stops construction.
    if (make_stage(vertex, GL_VERTEX_SHADER, &self->vertex_shader) < 0) return -1;
    if (make_stage(fragment, GL_FRAGMENT_SHADER, &self->fragment_shader) < 0) return -1;
    if (geometry != Py_None && make_stage(geometry, GL_GEOMETRY_SHADER, &self->geometry_shader) < 0)
        return -1;
    if (attach_and_link(self) < 0) return -1;
    Ref uniforms = Ref::steal(PyDict_New());
    Ref blocks = Ref::steal(PyDict_New());
    if (!uniforms || !blocks) return -1;
    // Both dicts are stored before they are filled; the getters wrap them in read-only proxies.
    frame::set_field(&self->uniforms, uniforms.get());
    frame::set_field(&self->uniform_blocks, blocks.get());
    // The collectors query GL with the program's name, so its context must be current;
    // program_usable raises otherwise.
    if (!program_usable(self)) return -1;
    if (collect_uniforms(self->link, uniforms.get()) < 0) return -1;
    return collect_blocks(self->link, blocks.get());
}

PyObject* program_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_new;
    PyObject *vertex, *fragment, *geometry = Py_None;
    if (!frame::parse(f, args, kwds, &vertex, &fragment, &geometry)) return f.fail(__LINE__);
    // A current context is required before any stage or GL object is made.
    if (!glsupport::require_context()) return f.fail(__LINE__);
    // Held while the stages run Python code (resource lookups, overrides).
    Ref held[] = {Ref::new_ref(vertex), Ref::new_ref(fragment), Ref::new_ref(geometry)};
    Ref o = Ref::steal(frame::alloc_instance(t, program_fields));
    if (!o) return f.fail(__LINE__);
    Program* self = as_program(o.get());
    // Both are reset before program_cinit, so releasing o after a failed construction starts from
    // a known link value.
    self->_gl_id = 0;
    self->link = nullptr;
    if (program_cinit(self, vertex, fragment, geometry) < 0) return f.fail(__LINE__);
    return o.release();
}

// Deletes the program (while its context is current; otherwise the name is
// only forgotten). Uniforms and blocks still held see it released; the
// stages delete their own shaders when they go.
void program_dealloc(PyObject* o) {
    Program* self = as_program(o);
    // release acts on the GL name, as described above; unref then drops this program's share of
    // the link that its uniforms and blocks may still hold.
    link_release(self->link);
    link_unref(self->link);
    self->link = nullptr;
    self->_gl_id = 0;
    frame::dealloc_instance(o, program_fields);
}

PyObject* program_get_gl_id(PyObject* o, void*) { return PyLong_FromUnsignedLong(as_program(o)->_gl_id); }
// The slot's offset comes through the closure. A dict is returned as a read-only proxy; any other
// value is returned as it is.
PyObject* program_get_mapping(PyObject* o, void* offset) {
    auto* slot = reinterpret_cast<PyObject**>(reinterpret_cast<char*>(o) + reinterpret_cast<size_t>(offset));
    if (!PyDict_Check(*slot)) return Ref::new_ref(*slot).release();
    return PyDictProxy_New(*slot);
}

PyGetSetDef program_getset[] = {
    {"_gl_id", program_get_gl_id, nullptr, "Name of the GL program object; 0 once released.", nullptr},
    {"vertex_shader", frame::get_object_at, nullptr, "The vertex stage (a Shader).",
     frame::at(offsetof(Program, vertex_shader))},
    {"fragment_shader", frame::get_object_at, nullptr, "The fragment stage (a Shader).",
     frame::at(offsetof(Program, fragment_shader))},
    {"geometry_shader", frame::get_object_at, nullptr, "The geometry stage (a Shader), or None.",
     frame::at(offsetof(Program, geometry_shader))},
    {"uniforms", program_get_mapping, nullptr,
     "Read-only mapping: active uniform name -> Uniform (uniforms inside blocks excluded).",
     frame::at(offsetof(Program, uniforms))},
    {"uniform_blocks", program_get_mapping, nullptr,
     "Read-only mapping: active uniform block name -> UniformBlock.",
     frame::at(offsetof(Program, uniform_blocks))},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ================================================================== module functions

PyObject* py_create_uniform(PyObject*, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_create_uniform;
    uint32_t program, type;
    PyObject* name;
    int32_t location, size;
    // Unpacks the Python arguments into the unsigned and signed widths named in f's signature,
    // then calls the C function.
    if (!frame::parse(f, args, kwds, &program, &name, &location, &type, &size)) return f.fail(__LINE__);
    PyObject* r = create_uniform_from_type(program, name, location, type, size);
    return r ? r : f.fail(__LINE__);
}

PyObject* py_create_member(PyObject*, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_create_member;
    PyObject* name;
    uint32_t type;
    int32_t offset, size, array_stride, matrix_stride;
    if (!frame::parse(f, args, kwds, &name, &type, &offset, &size, &array_stride, &matrix_stride))
        return f.fail(__LINE__);
    PyObject* r = create_uniform_block_member(name, type, offset, size, array_stride, matrix_stride);
    return r ? r : f.fail(__LINE__);
}

// Single-argument entry point; to_glenum converts the argument and raises when it does not fit.
PyObject* py_enum_to_name(PyObject*, PyObject* arg) {
    const frame::Function& f = f_enum_to_name;
    uint32_t value;
    if (!frame::to_glenum(arg, &value)) return f.fail(__LINE__);
    PyObject* r = glew_enum_to_name(value);
    return r ? r : f.fail(__LINE__);
}

PyMethodDef functions[] = {
    {"create_uniform_from_type", (PyCFunction)(void (*)())py_create_uniform,
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"create_uniform_block_member", (PyCFunction)(void (*)())py_create_member,
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"glew_enum_to_name", py_enum_to_name, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// ================================================================== registration

int register_classes(PyObject* module) {
    // The uniform and block classes are registered in this module before Program itself.
    if (register_uniform(module) < 0 || register_blocks(module) < 0) return -1;
    frame::ClassSpec p{};
    p.type = &program_type;
    p.dotted = kProgram.dotted;
    p.short_name = kProgramClass;
    p.basicsize = sizeof(Program);
    p.doc =
        "Program(vertex_file, fragment_file, geometry_file=None)\n\n"
        "A linked GL program whose stages are Shader objects made from the files\n"
        "(resolved by vesk.resource.get_shader_path). A failed link raises\n"
        "GlslException with the link log. Releasing the program deletes its GL\n"
        "program while its context is current; each stage deletes its own shader\n"
        "when it is released. Uniforms and blocks kept longer than the program\n"
        "refuse to be used. Needs a current GL context.";
    p.tp_new = program_new;
    p.tp_dealloc = program_dealloc;
    // Traversal and clearing go over the five object slots in program_fields.
    p.tp_traverse = frame::FieldSet<program_fields>::traverse;
    p.tp_clear = frame::FieldSet<program_fields>::clear;
    p.getset = program_getset;
    return frame::register_class(module, p);
}

int import_classes(PyObject*) {
    // Shader is imported with its expected struct size and header, then its vtable. make_stage
    // calls the class, and stage_usable reads its fields directly.
    shader_type = frame::import_class(shader::kModule, shader::kClass, sizeof(shader::Shader),
                                      shader::kHeader);
    if (!shader_type || !frame::import_vtable(shader_type)) return -1;
    // The message and exception classes come from glsl_message; raise_link_error builds instances
    // of both.
    message_type = frame::import_class(glsl_message::kModule, glsl_message::kMessageClass,
                                       sizeof(glsl_message::GlslMessage), glsl_message::kHeader);
    if (!message_type) return -1;
    exception_type = frame::import_class(glsl_message::kModule, glsl_message::kExceptionClass,
                                         sizeof(glsl_message::GlslException), glsl_message::kHeader);
    if (!exception_type) return -1;
    return import_value_types();
}

int body(PyObject* module) {
    // Exports the three C entry points for other extension modules; the first failure ends the
    // chain with -1.
    if (frame::export_function(module, kCreateUniformName, (void*)create_uniform_from_type,
                               kCreateUniformSig) < 0 ||
        frame::export_function(module, kCreateMemberName, (void*)create_uniform_block_member,
                               kCreateMemberSig) < 0 ||
        frame::export_function(module, kEnumToNameName, (void*)glew_enum_to_name, kEnumToNameSig) < 0)
        return -1;
    return 0;
}

PyModuleDef def = {PyModuleDef_HEAD_INIT, "program", nullptr, -1, functions,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::program::detail

PyMODINIT_FUNC PyInit_program() {
    using namespace vesk::program::detail;
    // Passes the module definition and the three hooks to frame::init_module, which builds the
    // module.
    frame::ModuleInit init{&def, vesk::program::kModule, kFile};
    init.register_classes = register_classes;
    init.import_classes = import_classes;
    init.body = body;
    return frame::init_module(init);
}
