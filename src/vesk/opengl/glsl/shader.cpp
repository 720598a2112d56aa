// Shader: resolve a GLSL file, expand its include directives into one text
// with a source map (shader/preprocess.cpp), compile it, and report a failed
// compile at the file and line where the offending text was written. The
// Shader owns its GL shader name: it deletes it when it is released, while
// the context it was made in is current.
#include "shader.hpp"

#include "_support/glsl_error.hpp"
#include "glsl_message.hpp"
#include "frame/messages.hpp"
#include "glsl_reference_include.hpp"
#include "shader/internal.hpp"

#include <cstdio>

namespace vesk::shader::detail {

// shader_type is registered by this module. The other three type objects are imported from other
// modules by import_classes.
PyTypeObject shader_type;
PyTypeObject* message_type;
PyTypeObject* exception_type;
PyTypeObject* reference_type;

namespace {

using frame::Ref;

constexpr const char* kFile = "vesk\\opengl\\glsl\\shader.cpp";
const frame::Scope kShader{kShaderDotted, kFile};

frame::Function f_new{kShader, "__cinit__", "source_file, GLenum shader_type"};
frame::Function f_process_errors{kShader, "_process_errors", "self"};

ShaderVtab vtab;
// Filled by import_functions, and used to turn each log line into a GlslMessage placed through
// source_map.
glsl_message::CreateFn create_message;

// The four Python object fields that frame traverses, clears and frees. _owned and the GL ids are
// plain data, handled by shader_dealloc.
const Py_ssize_t offsets[] = {offsetof(Shader, source_file), offsetof(Shader, source),
                              offsetof(Shader, source_map), offsetof(Shader, aux_dict)};
constexpr frame::Fields fields{offsets, 4};

Shader* cast(PyObject* o) { return reinterpret_cast<Shader*>(o); }

// The shader's name may be used now. Otherwise RuntimeError naming the
// shader by its file: "Shader '<path>' belongs to another OpenGL context",
// "no current OpenGL context", or "... has no OpenGL object".
bool usable(Shader* self) {
    const glsupport::OwnedName& n = self->_owned;
    // Fast path: a name exists and its context is current. Otherwise the text "Shader '<path>'" is
    // built, and usable_slow raises the RuntimeError that fits. If the text cannot be built, false
    // is returned with that error set.
    if (FRAME_LIKELY(n.id != 0 && glsupport::is_current(n.context))) return true;
    Ref what = Ref::steal(PyUnicode_FromFormat("Shader %R", self->source_file));
    const char* text = what ? PyUnicode_AsUTF8(what.get()) : nullptr;
    return text && glsupport::usable_slow(n, text);
}

// vesk.resource.get_shader_path(name), looked up at each call so that the
// resource helpers can be replaced (by tests, or by a host with its own
// data directory).
Ref resolve_root(PyObject* name) {
    // A missing module or attribute leaves the import or attribute error set and returns an empty
    // Ref.
    Ref resource = Ref::steal(PyImport_ImportModule("vesk.resource"));
    Ref fn = resource ? Ref::steal(PyObject_GetAttrString(resource.get(), "get_shader_path")) : Ref();
    if (!fn) return fn;
    return Ref::steal(PyObject_CallOneArg(fn.get(), name));
}

// ================================================================== _process_errors

// The log line the exception reports: the first that is an error (a log may
// list warnings before the error that failed the compile), else the first.
// `lines` is this function's own list.
Ref message_for_log(Shader* self, PyObject* lines) {
    // `lines` comes from PyUnicode_Splitlines, so it is a real list. process_errors calls this
    // only when it is non-empty, which keeps the fallback to item 0 in range.
    const Py_ssize_t n = PyList_GET_SIZE(lines);
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref m = Ref::steal(create_message(PyList_GET_ITEM(lines, i), self->source_file, self->source_map));
        if (!m) return m;
        PyObject* kind = reinterpret_cast<glsl_message::GlslMessage*>(m.get())->kind;
        // A message whose kind is not a str is skipped in the search. Any kind containing "error"
        // is chosen.
        if (PyUnicode_Check(kind)) {
            int has = PyUnicode_Contains(kind, frame::intern("error"));
            if (has < 0) return Ref();
            if (has) return m;
        }
    }
    // When no line is an error, a message is built again from the first line.
    return Ref::steal(create_message(PyList_GET_ITEM(lines, 0), self->source_file, self->source_map));
}

PyObject* process_errors(Shader* self, int skip) {
    const frame::Function& f = f_process_errors;
    Ref r;
    // With skip 0, f.dispatch may produce the result itself, and that result is returned.
    // py_process_errors passes 1, so the Python method always runs this body.
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    if (!usable(self)) return f.fail(__LINE__);
    GLint status = 0;
    glGetShaderiv(self->_gl_id, GL_COMPILE_STATUS, &status);
    // A nonzero status means the compile succeeded.
    if (status != 0) return frame::none();  // warnings in the log stay silent
    Ref log = Ref::steal(get_shader_info_log(self->_gl_id));
    if (!log) return f.fail(__LINE__);
    Ref lines = Ref::steal(PyUnicode_Splitlines(log.get(), 0));
    if (!lines) return f.fail(__LINE__);
    Ref print = frame::get_builtin("print");
    if (!print) return f.fail(__LINE__);
    // All log lines are printed as one list with the builtin print before any exception is raised.
    Ref printed = Ref::steal(PyObject_CallOneArg(print.get(), lines.get()));
    if (!printed) return f.fail(__LINE__);
    // An empty log raises a GlslException built from the fixed text and the source file alone.
    if (PyList_GET_SIZE(lines.get()) == 0) {
        // A failed compile is never reported as success, log or not.
        Ref text = Ref::steal(PyUnicode_FromString("compilation failed without an info log"));
        // If the text cannot be made, its MemoryError stays set for f.fail.
        if (text)
            glsl_support::raise_glsl(message_type, exception_type,
                                     {nullptr, self->source_file, -1, Py_None, -1, "error", "GLSL",
                                      text.get(), frame::intern("")});
        return f.fail(__LINE__);
    }
    Ref msg = message_for_log(self, lines.get());
    if (!msg) return f.fail(__LINE__);
    Ref exc = Ref::steal(PyObject_CallOneArg((PyObject*)exception_type, msg.get()));
    if (!exc) return f.fail(__LINE__);
    // The exception is raised with its own type, so a subclass returned by the call is kept.
    PyErr_SetObject((PyObject*)Py_TYPE(exc.get()), exc.get());
    return f.fail(__LINE__);
}

// ================================================================== construction

// Steps after preprocessing: the GL shader object, its source, the compile.
int create_and_compile(Shader* self, PyObject* type_arg) {
    uint32_t type;
    // The stage is converted only here, after preprocessing, so an invalid value fails after the
    // source has been read.
    if (!frame::to_glenum(type_arg, &type)) return -1;
    self->shader_type = type;
    if (!glsupport::require_context()) return -1;
    const GLuint id = glCreateShader(type);
    if (id == 0) {
        // Nothing to compile into: an invalid stage must not pass as a shader.
        while (glGetError() != GL_NO_ERROR) {
        }
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%04X", type);
        PyErr_Format(PyExc_ValueError, "glCreateShader failed for shader type %s", hex);
        return -1;
    }
    // From here the Shader owns the name: shader_dealloc, or the failure branch below, releases
    // it.
    glsupport::own(&self->_owned, glsupport::NameKind::shader, id);
    self->_gl_id = id;
    // Uploads the preprocessed text, not the root file.
    load_shader_source(id, self->source);
    // The report of a failed upload ran Python code (the unraisable hook).
    if (!usable(self)) return -1;
    glCompileShader(id);
    // The compile is checked through the vtab. A failed compile returns null with a GlslException
    // set.
    Ref r = Ref::steal(self->vtab->_process_errors(self, 0));
    if (!r) {
        // The failed shader object is unreachable once construction fails.
        glsupport::release(&self->_owned);
        // Reset so that _gl_id reads 0 once there is no GL object.
        self->_gl_id = 0;
        return -1;
    }
    return 0;
}

PyObject* shader_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_new;
    PyObject *name, *type_arg;  // the type is converted after preprocessing
    if (!frame::parse(f, args, kwds, &name, &type_arg)) return f.fail(__LINE__);
    // Keeps type_arg alive until create_and_compile uses it.
    Ref held_type = Ref::new_ref(type_arg);  // held while preprocessing runs Python code
    Ref o = Ref::steal(frame::alloc_instance(t, fields));
    if (!o) return f.fail(__LINE__);
    Shader* self = cast(o.get());
    self->vtab = &vtab;
    self->_gl_id = 0;
    self->shader_type = 0;
    // Starts with no name, so an early failure makes shader_dealloc release nothing.
    self->_owned = glsupport::OwnedName{};
    Ref path = resolve_root(name);
    if (!path) return f.fail(__LINE__);
    // A subclass of str is refused. None is let through.
    if (path.get() != Py_None && !PyUnicode_CheckExact(path.get())) {
        frame::raise_expected("str", path.get());
        return f.fail(__LINE__);
    }
    frame::set_field(&self->source_file, path.get());
    Ref map = Ref::steal(PyList_New(0));
    if (!map) return f.fail(__LINE__);
    frame::set_field(&self->source_map, map.get());
    // source starts empty, and _process_source fills source and source_map from the root file.
    frame::set_field(&self->source, frame::intern(""));
    // A directive that cannot be followed raises GlslException here, and `o` is dropped before any
    // GL object exists.
    Ref r = Ref::steal(self->vtab->_process_source(self, 0));
    if (!r) return f.fail(__LINE__);
    Ref aux = Ref::steal(PyDict_New());
    if (!aux) return f.fail(__LINE__);
    frame::set_field(&self->aux_dict, aux.get());
    // The object is returned only after a successful compile. On failure the name has already been
    // released.
    if (create_and_compile(self, type_arg) < 0) return f.fail(__LINE__);
    return o.release();
}

void shader_dealloc(PyObject* o) {
    // Deletes the name only while its context is current; otherwise the name is forgotten.
    glsupport::release(&cast(o)->_owned);
    cast(o)->_gl_id = 0;
    frame::dealloc_instance(o, fields);
}

// Passes skip 1 so the body runs directly.
PyObject* py_process_errors(PyObject* self, PyObject*) { return process_errors(cast(self), 1); }

// 0 before the shader object exists and after a failed compile.
PyObject* get_gl_id(PyObject* o, void*) { return PyLong_FromUnsignedLong(cast(o)->_gl_id); }
PyObject* get_shader_type(PyObject* o, void*) { return PyLong_FromUnsignedLong(cast(o)->shader_type); }

PyMethodDef methods[] = {
    {"_process_errors", py_process_errors, METH_NOARGS, nullptr},
    {"_process_source", py_process_source, METH_NOARGS, nullptr},
    {"_process_include_file", (PyCFunction)(void (*)())py_process_include_file,
     METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"_load_include_file", py_load_include_file, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef getset[] = {
    {"_gl_id", get_gl_id, nullptr, "Name of the GL shader object; 0 when there is none.", nullptr},
    {"source_file", frame::get_object_at, nullptr, "Resolved path of the root source file.",
     frame::at(offsetof(Shader, source_file))},
    {"source", frame::get_object_at, nullptr, "The preprocessed source text.",
     frame::at(offsetof(Shader, source))},
    {"source_map", frame::get_object_at, nullptr,
     "One (text, unit, line index, parent_refs) entry per line of source.",
     frame::at(offsetof(Shader, source_map))},
    {"shader_type", get_shader_type, nullptr, "The shader stage (a GL enumerant).", nullptr},
    {"aux_dict", frame::get_object_at, nullptr, "A dictionary for the owner's use.",
     frame::at(offsetof(Shader, aux_dict))},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ================================================================== registration

int register_classes(PyObject* module) {
    // Filled before registration because shader_new stores &vtab in every instance.
    vtab._process_errors = process_errors;
    vtab._process_source = process_source;
    vtab._process_include_file = process_include_file;
    vtab._load_include_file = load_include_file;
    frame::ClassSpec class_spec{};
    class_spec.type = &shader_type;
    class_spec.dotted = kShader.dotted;
    class_spec.short_name = kClass;
    class_spec.basicsize = sizeof(Shader);
    class_spec.doc =
        "Shader(source_file, GLenum shader_type)\n\n"
        "One compiled GL shader object made from a GLSL file. \"#include_file name\"\n"
        "and \"#include_reference name\" lines are replaced by the unit they name;\n"
        "source_map places every line of source in its unit. A failed compile\n"
        "raises GlslException at the file and line of the first error.\n\n"
        "Preprocessing raises GlslException for a directive it cannot follow:\n"
        "IncludeFileNotFound, IncludeReferenceNotFound, IncludeCycle,\n"
        "IncludeOutsideRoots (a file that resolves, through symbolic links, outside\n"
        "the shader folders of vesk.resource.search_paths()), InvalidEncoding (a\n"
        "file that is not UTF-8, at its line), and ExpansionTooLarge past one of\n"
        "the limits of one expansion: 1,000,000 lines of source, 64 MiB of text,\n"
        "10,000 included units, 256 MiB in one file.\n\n"
        "The Shader owns its GL shader object and deletes it when it is released\n"
        "(while the context it was made in is current; otherwise it is forgotten).";
    class_spec.tp_new = shader_new;
    class_spec.tp_dealloc = shader_dealloc;
    class_spec.tp_traverse = frame::FieldSet<fields>::traverse;
    class_spec.tp_clear = frame::FieldSet<fields>::clear;
    class_spec.methods = methods;
    class_spec.getset = getset;
    class_spec.vtable = &vtab;
    return frame::register_class(module, class_spec);
}

int import_classes(PyObject*) {
    // Each class is imported with the struct size this module uses it at. The first failure
    // returns -1.
    message_type = frame::import_class(glsl_message::kModule, glsl_message::kMessageClass,
                                       sizeof(glsl_message::GlslMessage), glsl_message::kHeader);
    if (!message_type) return -1;
    exception_type = frame::import_class(glsl_message::kModule, glsl_message::kExceptionClass,
                                         sizeof(glsl_message::GlslException), glsl_message::kHeader);
    if (!exception_type) return -1;
    reference_type = frame::import_class(glsl_reference_include::kModule, glsl_reference_include::kClass,
                                         sizeof(glsl_reference_include::GlslReferenceInclude),
                                         glsl_reference_include::kHeader);
    return reference_type ? 0 : -1;
}

int import_functions(PyObject*) {
    // Looked up by name and signature. A null result fails module initialisation.
    create_message = reinterpret_cast<glsl_message::CreateFn>(
        frame::import_function(glsl_message::kModule, glsl_message::kCreateName, glsl_message::kCreateSig));
    return create_message ? 0 : -1;
}

int body(PyObject* module) {
    // Exports four C functions under fixed names and signatures for other modules to import. Any
    // failure returns -1.
    if (frame::export_function(module, kLoadShaderSourceName, (void*)load_shader_source, kLoadShaderSourceSig) < 0 ||
        frame::export_function(module, kGetShaderParameterName, (void*)get_shader_parameter,
                               kGetShaderParameterSig) < 0 ||
        frame::export_function(module, kGetShaderInfoLogName, (void*)get_shader_info_log,
                               kGetShaderInfoLogSig) < 0 ||
        frame::export_function(module, kGetShaderCompileStatusName, (void*)get_shader_compile_status,
                               kGetShaderCompileStatusSig) < 0)
        return -1;
    return 0;
}

// m_size -1: the module keeps its state in globals such as vtab and the imported types.
PyModuleDef def = {PyModuleDef_HEAD_INIT, "shader", nullptr, -1, gl_functions,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::shader::detail

PyMODINIT_FUNC PyInit_shader() {
    using namespace vesk::shader::detail;
    // frame::init_module runs the four steps given here for this module and file.
    frame::ModuleInit init{&def, vesk::shader::kModule, kFile};
    init.register_classes = register_classes;
    init.import_classes = import_classes;
    init.import_functions = import_functions;
    init.body = body;
    return frame::init_module(init);
}
