// A test-only module that exercises each behaviour of the module frame:
// a class with a method table and overridable methods, a derived class, an
// exported C function, a pickling class, and wrappers over the frame's
// conversions and imports so tests can drive their messages.
#include "frame/frame.hpp"
#include "frame/function.hpp"
#include "glsupport/glsupport.hpp"

#include <EGL/egl.h>
#include <time.h>

#include <cstddef>
#include <cstring>

namespace probe {
namespace {

// File name given, with kModule, to the three scopes below and to the module's ModuleInit in
// PyInit_frame_probe.
constexpr const char* kFile = "vesk\\_testing\\frame_probe.cpp";
constexpr const char* kModule = "vesk._testing.frame_probe";

// Created empty in body() and published as the module attribute construction_log. Probe
// construction appends "Probe"; DerivedProbe construction appends "Probe" and then "DerivedProbe",
// so a test can read the order in which constructor steps ran.
PyObject* construction_log;  // list; constructors append their class name

// Each Scope pairs a dotted qualifier with kFile; the Function descriptors below take one as their
// owner, so Probe's methods, DerivedProbe's constructor and the module-level functions are named
// under different prefixes.
const frame::Scope kProbe{"vesk._testing.frame_probe.Probe", kFile};
const frame::Scope kDerived{"vesk._testing.frame_probe.DerivedProbe", kFile};
const frame::Scope kFunctions{kModule, kFile};
// Each descriptor holds a scope, a method name, its parameter text and, for touch, the return kind
// "void"; the functions below use them to parse arguments, to dispatch to an override and to fail
// with a line number.
frame::Function f_probe_new{kProbe, "__cinit__", "name, int count"};
frame::Function f_touch{kProbe, "touch", "self", "void"};
frame::Function f_value{kProbe, "value", "self"};
frame::Function f_call_touch{kProbe, "call_touch", "self"};
frame::Function f_call_value{kProbe, "call_value", "self"};
frame::Function f_spread{kProbe, "spread",
                         "self, a, b, c, d, e, f, g, h, i, j"};
frame::Function f_call_spread{kProbe, "call_spread", "self"};
frame::Function f_derived_new{kDerived, "__cinit__", "name, int count"};
frame::Function f_extra_value{kDerived, "extra_value", "self"};
frame::Function f_takes_probe{kFunctions, "takes_probe", "Probe probe"};
frame::Function f_optional_args{kFunctions, "optional_args", "first, second=None, third=None"};
frame::Function f_raise_here{kFunctions, "raise_here"};
frame::Function f_gl_version{kFunctions, "gl_version"};

// ------------------------------------------------------------------ Probe

struct Probe;
// Method table for Probe: each entry takes the instance first and the skip flag last; spread
// receives its ten arguments as one array of borrowed pointers instead of ten parameters.
struct ProbeVtab {
    void (*touch)(Probe* self, int skip);
    PyObject* (*value)(Probe* self, int skip);
    PyObject* (*spread)(Probe* self, PyObject* const* v, int skip);
};

// Instance layout: the header, the method table pointer, then the fields; DerivedProbe embeds this
// struct first, so a DerivedProbe pointer is also a valid Probe pointer.
struct Probe {
    PyObject_HEAD
    ProbeVtab* vtab;
    PyObject* name;
    int32_t count;
};

PyTypeObject probe_type;
ProbeVtab probe_vtab;
// Only name holds an object reference; count is a plain integer, so traversal, clearing and
// deallocation through probe_fields visit name alone.
const Py_ssize_t probe_offsets[] = {offsetof(Probe, name)};
constexpr frame::Fields probe_fields{probe_offsets, 1};

// Probe.touch(self) -> void: counts; fails when name is None.
void touch(Probe* self, int skip) {
    const frame::Function& f = f_touch;
    // With skip 0 the frame's dispatch is asked first; when it reports that it handled the call,
    // this body is not run and count stays unchanged.
    if (!skip && f.dispatch_void(self, __LINE__)) return;
    // Being void, touch cannot return NULL to signal the error, so the exception set here goes to
    // f.report with the line instead; count is left unchanged on this path.
    if (self->name == Py_None) {
        PyErr_SetString(PyExc_ValueError, "touch needs a name");  // probe: void failure
        return f.report(__LINE__);
    }
    self->count += 1;
}

// Probe.value(self): the count; overridable and returns an object.
PyObject* value(Probe* self, int skip) {
    const frame::Function& f = f_value;
    frame::Ref r;
    // With skip 0 and a handled dispatch, the override's result in r is handed to f.result
    // together with the line; otherwise the C body returns the count as a Python int.
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    return PyLong_FromLong(self->count);
}

// Probe.spread(self, a .. j): its ten arguments as a tuple; overridable, so
// a C-level call passes all ten to an override.
PyObject* spread(Probe* self, PyObject* const* v, int skip) {
    const frame::Function& f = f_spread;
    frame::Ref r;
    // All ten borrowed arguments go to the override, so a Python subclass sees the same values the
    // C caller passed.
    if (!skip && f.dispatch(self, &r, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]))
        return f.result(std::move(r), __LINE__);
    PyObject* t = PyTuple_New(10);
    if (!t) return f.fail(__LINE__);
    // PyTuple_SET_ITEM takes over a reference, and v[i] is only borrowed, so new_ref gives the
    // tuple its own reference to each item.
    for (int i = 0; i < 10; ++i) PyTuple_SET_ITEM(t, i, frame::Ref::new_ref(v[i]).release());
    return t;
}

PyObject* py_spread(PyObject* self, PyObject* args, PyObject* kwds) {
    // Filled by frame::parse from positional or keyword arguments, in the order of f_spread's
    // parameter text (a through j).
    PyObject* v[10];
    if (!frame::parse(f_spread, args, kwds, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                      &v[8], &v[9]))
        return f_spread.fail(__LINE__);
    // Skip 1 runs the C body directly, without asking the dispatch for an override first.
    return spread((Probe*)self, v, 1);
}

// Through the method table with ten distinct ints, as another module would.
PyObject* py_call_spread(PyObject* self, PyObject*) {
    // items owns the ten ints for the duration of the call; v only borrows them. With no override
    // the call returns (0, 1, ..., 9), each value at its own position, so a test can detect a
    // misordered argument.
    frame::Ref items[10];
    PyObject* v[10];
    for (int i = 0; i < 10; ++i) {
        items[i] = frame::Ref::steal(PyLong_FromLong(i));
        if (!items[i]) return f_call_spread.fail(__LINE__);
        v[i] = items[i].get();
    }
    // Skip 0, as another module calling through the table would pass it; a NULL result is passed
    // on through f_call_spread.fail.
    PyObject* r = ((Probe*)self)->vtab->spread((Probe*)self, v, 0);
    return r ? r : f_call_spread.fail(__LINE__);
}

// Python-level touch: skip 1, so the C body runs even when a subclass overrides touch.
PyObject* py_touch(PyObject* self, PyObject*) {
    touch((Probe*)self, 1);
    Py_RETURN_NONE;
}

PyObject* py_value(PyObject* self, PyObject*) { return value((Probe*)self, 1); }

// Calls through the method table as another module would (skip flag 0).
PyObject* py_call_touch(PyObject* self, PyObject*) {
    ((Probe*)self)->vtab->touch((Probe*)self, 0);
    // Returns the count after the call through the table: it has grown by one only if the C body
    // ran, which lets a test tell the C body from an override.
    return PyLong_FromLong(((Probe*)self)->count);
}

PyObject* py_call_value(PyObject* self, PyObject*) {
    PyObject* r = ((Probe*)self)->vtab->value((Probe*)self, 0);
    return r ? r : f_call_value.fail(__LINE__);
}

// Constructor body run by probe_new; it returns 0 or -1 in the manner of tp_init.
int probe_cinit(Probe* self, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_probe_new;
    PyObject* name;
    int32_t count;
    // name takes any object; count is converted to a 32-bit int by frame::parse, which fails with
    // an exception on unparsable input.
    if (!frame::parse(f, args, kwds, &name, &count)) return f.fail_status(__LINE__);
    // name is stored before the log append, so on a later failure the half-built instance still
    // has both fields set when probe_new releases it.
    frame::set_field(&self->name, name);
    self->count = count;
    frame::Ref tag = frame::Ref::steal(PyUnicode_FromString("Probe"));
    if (!tag || PyList_Append(construction_log, tag.get()) < 0) return f.fail_status(__LINE__);
    return 0;
}

// Also serves as DerivedProbe's first step: derived_new calls it with the derived type, so the
// allocation uses t's size and the Probe constructor runs for both classes.
PyObject* probe_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    PyObject* o = frame::alloc_instance(t, probe_fields);
    if (!o) return nullptr;
    ((Probe*)o)->vtab = &probe_vtab;
    // The vtab is set just before this call so the instance already has a method table; on failure
    // the one reference is dropped and NULL is returned with the exception from probe_cinit.
    if (probe_cinit((Probe*)o, args, kwds) < 0) {
        Py_DECREF(o);
        return nullptr;
    }
    return o;
}

int probe_traverse(PyObject* o, visitproc visit, void* arg) {
    return frame::traverse_fields(o, probe_fields, visit, arg);
}
int probe_clear(PyObject* o) {
    frame::clear_fields(o, probe_fields);
    return 0;
}
void probe_dealloc(PyObject* o) { frame::dealloc_instance(o, probe_fields); }

// A getter must return a new reference, hence new_ref on the stored field.
PyObject* get_name(PyObject* o, void*) { return frame::Ref::new_ref(((Probe*)o)->name).release(); }

PyMethodDef probe_methods[] = {
    {"touch", py_touch, METH_NOARGS, nullptr},
    {"value", py_value, METH_NOARGS, nullptr},
    {"call_touch", py_call_touch, METH_NOARGS, nullptr},
    {"call_value", py_call_value, METH_NOARGS, nullptr},
    {"spread", (PyCFunction)(void (*)())py_spread, METH_VARARGS | METH_KEYWORDS, nullptr},
    {"call_spread", py_call_spread, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef probe_getset[] = {
    {"name", get_name, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ------------------------------------------------------------------ DerivedProbe

struct DerivedProbe;
// base comes first so that a DerivedVtab pointer can be used where a ProbeVtab pointer is
// expected; the added entry follows it.
struct DerivedVtab {
    ProbeVtab base;
    PyObject* (*extra_value)(DerivedProbe* self);
};

struct DerivedProbe {
    Probe base;
    PyObject* extra;
};

PyTypeObject derived_type;
DerivedVtab derived_vtab;
// Only the added extra field; the inherited name field is covered by probe_fields, which the
// derived traverse, clear and dealloc functions also call.
const Py_ssize_t derived_offsets[] = {offsetof(DerivedProbe, extra)};
const frame::Fields derived_fields{derived_offsets, 1};

// Redefined in place: the derived count reads ten times larger.
PyObject* derived_value(Probe* self, int) { return PyLong_FromLong(self->count * 10); }
// Returns a new reference to extra, which derived_new sets to the "DerivedProbe" string.
PyObject* derived_extra_value(DerivedProbe* self) { return frame::Ref::new_ref(self->extra).release(); }

PyObject* derived_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_derived_new;
    // probe_new parses the arguments, sets the Probe method table and appends "Probe" to the log,
    // so both entries appear in that order.
    PyObject* o = probe_new(t, args, kwds);  // the base's allocation step first
    if (!o) return nullptr;
    auto* self = (DerivedProbe*)o;
    // Replaces the Probe method table set by probe_new, so value goes through derived_value from
    // here on.
    self->base.vtab = &derived_vtab.base;
    // Gives extra a value before anything can fail below, so the decref on the failure path
    // deallocates an instance whose fields are all set.
    frame::set_fields_none(o, derived_fields);
    frame::Ref tag = frame::Ref::steal(PyUnicode_FromString("DerivedProbe"));
    if (!tag || PyList_Append(construction_log, tag.get()) < 0) {
        Py_DECREF(o);
        return f.fail(__LINE__);
    }
    // extra takes the tag string that was just logged.
    frame::set_field(&self->extra, tag.get());
    return o;
}

// Derived fields first, then the base's; a non-zero visit result stops the traversal and is
// returned.
int derived_traverse(PyObject* o, visitproc visit, void* arg) {
    int r = frame::traverse_fields(o, derived_fields, visit, arg);
    return r ? r : probe_traverse(o, visit, arg);
}
int derived_clear(PyObject* o) {
    frame::clear_fields(o, derived_fields);
    return probe_clear(o);
}
void derived_dealloc(PyObject* o) {
    // Untracked before extra is cleared, so the garbage collector cannot visit the instance while
    // it is partly torn down; probe_dealloc then releases the base part.
    PyObject_GC_UnTrack(o);
    Py_CLEAR(((DerivedProbe*)o)->extra);
    probe_dealloc(o);
}

PyObject* py_extra_value(PyObject* self, PyObject*) {
    // The stored vtab is a ProbeVtab pointer; this method is only installed on DerivedProbe, whose
    // vtab is &derived_vtab.base, so the cast back to DerivedVtab reaches extra_value.
    return ((DerivedVtab*)((Probe*)self)->vtab)->extra_value((DerivedProbe*)self);
}

PyMethodDef derived_methods[] = {
    {"extra_value", py_extra_value, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// ------------------------------------------------------------------ Record (pickles its fields)

struct Record {
    // No method table: Record is a plain state holder whose two fields are pickled through
    // record_state.
    PyObject_HEAD
    uint32_t _gl_id;
    PyObject* _vertices;
};

PyTypeObject record_type;
const Py_ssize_t record_offsets[] = {offsetof(Record, _vertices)};
const frame::Fields record_fields{record_offsets, 1};

// Takes no arguments; _gl_id starts at 0 and _vertices as alloc_instance leaves it.
PyObject* record_new(PyTypeObject* t, PyObject*, PyObject*) {
    PyObject* o = frame::alloc_instance(t, record_fields);
    if (!o) return nullptr;
    ((Record*)o)->_gl_id = 0;
    return o;
}
int record_traverse(PyObject* o, visitproc visit, void* arg) {
    return frame::traverse_fields(o, record_fields, visit, arg);
}
int record_clear(PyObject* o) {
    frame::clear_fields(o, record_fields);
    return 0;
}
void record_dealloc(PyObject* o) { frame::dealloc_instance(o, record_fields); }

PyObject* get_gl_id(PyObject* o) { return PyLong_FromUnsignedLong(((Record*)o)->_gl_id); }
// A value that frame::to_gluint rejects leaves _gl_id unchanged and returns -1 with its exception.
int set_gl_id(PyObject* o, PyObject* v) {
    uint32_t id;
    if (!frame::to_gluint(v, &id)) return -1;
    ((Record*)o)->_gl_id = id;
    return 0;
}
PyObject* get_vertices(PyObject* o) { return frame::Ref::new_ref(((Record*)o)->_vertices).release(); }
int set_vertices(PyObject* o, PyObject* v) {
    frame::set_field(&((Record*)o)->_vertices, v);
    return 0;
}

// Getter and setter pairs, in this order, handed to the state pickling in register_classes
// together with a field count of 2.
const frame::StateField record_state[] = {
    {"_gl_id", get_gl_id, set_gl_id},
    {"_vertices", get_vertices, set_vertices},
};

PyObject* rec_get_gl_id(PyObject* o, void*) { return get_gl_id(o); }
PyObject* rec_get_vertices(PyObject* o, void*) { return get_vertices(o); }
int rec_set_vertices(PyObject* o, PyObject* v, void*) {
    // A NULL value means the attribute is being deleted; deletion is refused with
    // NotImplementedError and -1.
    if (!v) {
        PyErr_SetString(PyExc_NotImplementedError, "__del__");
        return -1;
    }
    return set_vertices(o, v);
}
int rec_set_gl_id(PyObject* o, PyObject* v, void*) {
    if (!v) {
        PyErr_SetString(PyExc_NotImplementedError, "__del__");
        return -1;
    }
    return set_gl_id(o, v);
}
PyGetSetDef record_getset[] = {
    {"_gl_id", rec_get_gl_id, rec_set_gl_id, nullptr, nullptr},
    {"_vertices", rec_get_vertices, rec_set_vertices, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ------------------------------------------------------------------ module functions

PyObject* convert(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    // Fast-call entry: args is a plain array, so the count is checked here; any count other than 2
    // raises through frame::raise_arg_count.
    if (nargs != 2) {
        frame::raise_arg_count("convert", 2, nargs);
        return nullptr;
    }
    // kind must be a str; otherwise PyUnicode_AsUTF8 fails and its exception is returned.
    const char* kind = PyUnicode_AsUTF8(args[0]);
    if (!kind) return nullptr;
    PyObject* v = args[1];
    if (std::strcmp(kind, "double") == 0) {
        double d;
        return frame::to_double(v, &d) ? PyFloat_FromDouble(d) : nullptr;
    } else if (std::strcmp(kind, "float") == 0) {
        float f;
        // Converted to a 32-bit float and then widened for return, so a test sees the rounding:
        // 0.1 comes back as 0.10000000149011612.
        return frame::to_float(v, &f) ? PyFloat_FromDouble(f) : nullptr;
    } else if (std::strcmp(kind, "int") == 0) {
        int32_t i;
        return frame::to_int32(v, &i) ? PyLong_FromLong(i) : nullptr;
    } else if (std::strcmp(kind, "GLuint") == 0) {
        uint32_t i;
        return frame::to_gluint(v, &i) ? PyLong_FromUnsignedLong(i) : nullptr;
    } else if (std::strcmp(kind, "GLenum") == 0) {
        uint32_t i;
        return frame::to_glenum(v, &i) ? PyLong_FromUnsignedLong(i) : nullptr;
    } else if (std::strcmp(kind, "GLboolean") == 0) {
        unsigned char i;
        return frame::to_glboolean(v, &i) ? PyLong_FromLong(i) : nullptr;
    } else if (std::strcmp(kind, "bool") == 0) {
        bool b;
        return frame::to_bool(v, &b) ? PyBool_FromLong(b) : nullptr;
    }
    // Any kind outside the seven names handled above raises ValueError naming it.
    PyErr_Format(PyExc_ValueError, "unknown kind %s", kind);
    return nullptr;
}

PyObject* takes_probe(PyObject*, PyObject* args, PyObject* kwds) {
    PyObject* probe;
    // frame::typed makes the parse check probe against probe_type; the accepted object is returned
    // with a new reference.
    if (!frame::parse(f_takes_probe, args, kwds, frame::typed(&probe, &probe_type))) return nullptr;
    return frame::Ref::new_ref(probe).release();
}

// optional_args(first, second=None, third=None): the given values, None for
// those left out.
PyObject* optional_args(PyObject*, PyObject* args, PyObject* kwds) {
    // The defaults are stored first because frame::parse writes only the arguments that were
    // given; PyTuple_Pack adds its own references, so nothing is released here.
    PyObject* v[3] = {nullptr, Py_None, Py_None};
    if (!frame::parse(f_optional_args, args, kwds, &v[0], &v[1], &v[2])) return nullptr;
    return PyTuple_Pack(3, v[0], v[1], v[2]);
}

PyObject* require_probe(PyObject*, PyObject* v) {
    // Runs the frame's argument type check and then its conversion check on the same value, so a
    // test can see the message each one produces for a wrong value.
    if (!frame::require_arg_type(v, &probe_type, "probe")) return nullptr;
    if (!frame::require_convert(v, &probe_type)) return nullptr;
    return frame::Ref::new_ref(v).release();
}

PyObject* store_probe(PyObject*, PyObject* v) {
    // Only the conversion check; on success the same object is returned with a new reference.
    if (!frame::check_convert(v, &probe_type)) return nullptr;
    return frame::Ref::new_ref(v).release();
}

PyObject* raise_here(PyObject*, PyObject*) {
    PyErr_SetString(PyExc_RuntimeError, "raised here");
    return f_raise_here.fail(__LINE__);  // traceback line marker
}

PyObject* import_class(PyObject*, PyObject* args) {
    const char *mod, *name;
    Py_ssize_t size;
    // "ssn" reads the module name, the class name and the expected size as a Py_ssize_t, all three
    // passed as they are to frame::import_class.
    if (!PyArg_ParseTuple(args, "ssn", &mod, &name, &size)) return nullptr;
    return (PyObject*)frame::import_class(mod, name, size);
}

PyObject* import_vtable(PyObject*, PyObject* type) {
    if (!PyType_Check(type)) {
        PyErr_SetString(PyExc_TypeError, "a type is required");
        return nullptr;
    }
    // The table's address is returned as a Python int; a NULL pointer means failure and its
    // exception propagates.
    void* p = frame::import_vtable((PyTypeObject*)type);
    return p ? PyLong_FromVoidPtr(p) : nullptr;
}

PyObject* import_function(PyObject*, PyObject* args) {
    const char *mod, *name, *sig;
    if (!PyArg_ParseTuple(args, "sss", &mod, &name, &sig)) return nullptr;
    void* p = frame::import_function(mod, name, sig);
    return p ? PyLong_FromVoidPtr(p) : nullptr;
}

// Returns None when frame::check_version reports success and NULL with its exception when it
// returns a negative value.
PyObject* check_version(PyObject*, PyObject* args) {
    const char *built, *dotted;
    if (!PyArg_ParseTuple(args, "ss", &built, &dotted)) return nullptr;
    if (frame::check_version(built, dotted) < 0) return nullptr;
    Py_RETURN_NONE;
}

// name must be a str; frame::get_builtin's reference is released to the caller.
PyObject* get_builtin(PyObject*, PyObject* name) {
    const char* s = PyUnicode_AsUTF8(name);
    return s ? frame::get_builtin(s).release() : nullptr;
}

// The exported C function: int probe_add(int, int).
int probe_add(int a, int b) { return a + b; }

// Calls the exported function through the capsule another module would use.
PyObject* call_imported_add(PyObject*, PyObject* args) {
    int a, b;
    if (!PyArg_ParseTuple(args, "ii", &a, &b)) return nullptr;
    // The same module name and signature text that body() exported probe_add under; a NULL pointer
    // from the import gives a NULL return.
    auto fn = (int (*)(int, int))frame::import_function(kModule, "probe_add", "int (int, int)");
    return fn ? PyLong_FromLong(fn(a, b)) : nullptr;
}

// GL_VERSION of the current context, behind the context guard.
PyObject* gl_version(PyObject*, PyObject*) {
    // The guard's failure is passed on through f_gl_version.fail, so glGetString is never called
    // without it passing.
    if (!glsupport::require_context()) return f_gl_version.fail(__LINE__);
    const GLubyte* v = glGetString(GL_VERSION);
    // glGetString can return NULL; that case returns the empty string.
    return PyUnicode_FromString(v ? (const char*)v : "");
}

// Seconds for n context checks of one kind: "token" asks whether the token
// of the current context is current (what every use of a GL name does),
// "egl" asks EGL for the current context (what the check cost before).
PyObject* context_check_seconds(PyObject*, PyObject* args) {
    // kind "egl" selects the EGL query; any other string selects the token check.
    const char* kind;
    Py_ssize_t n;
    if (!PyArg_ParseTuple(args, "sn", &kind, &n)) return nullptr;
    // Both loops need a current context, and the token is taken from it once, before timing
    // starts.
    if (!glsupport::require_context()) return nullptr;
    const glsupport::ContextToken token = glsupport::current_context();
    const bool egl = std::strcmp(kind, "egl") == 0;
    // volatile forces each loop result to be stored, so the n checks are performed and cannot be
    // dropped as unused.
    volatile uintptr_t sink = 0;
    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (Py_ssize_t i = 0; i < n; ++i)
        sink = sink + (egl ? reinterpret_cast<uintptr_t>(eglGetCurrentContext())
                           : static_cast<uintptr_t>(glsupport::is_current(token)));
    // n of zero or less runs no checks, so the elapsed time is only that of the two clock reads.
    clock_gettime(CLOCK_MONOTONIC, &t1);
    (void)sink;
    // The nanosecond difference can be negative; the sum still gives the right value: from 1 s +
    // 900000000 ns to 2 s + 100000000 ns, 1 + (-800000000 × 1e-9) = 0.2 seconds.
    return PyFloat_FromDouble((t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) * 1e-9);
}

// convert is registered as METH_FASTCALL and the keyword-taking functions as METH_VARARGS |
// METH_KEYWORDS, so their pointers are cast to the generic PyCFunction type.
PyMethodDef functions[] = {
    {"context_check_seconds", context_check_seconds, METH_VARARGS, "context_check_seconds(kind, n)"},
    {"gl_version", gl_version, METH_NOARGS, nullptr},
    {"convert", (PyCFunction)(void (*)())convert, METH_FASTCALL, "convert(kind, value)"},
    {"takes_probe", (PyCFunction)(void (*)())takes_probe, METH_VARARGS | METH_KEYWORDS, nullptr},
    {"store_probe", store_probe, METH_O, "store_probe(value)"},
    {"require_probe", require_probe, METH_O, "require_probe(Probe probe)"},
    {"optional_args", (PyCFunction)(void (*)())optional_args, METH_VARARGS | METH_KEYWORDS, nullptr},
    {"raise_here", raise_here, METH_NOARGS, nullptr},
    {"import_class", import_class, METH_VARARGS, "import_class(module, name, size)"},
    {"import_vtable", import_vtable, METH_O, "import_vtable(type)"},
    {"import_function", import_function, METH_VARARGS, "import_function(module, name, signature)"},
    {"check_version", check_version, METH_VARARGS, "check_version(built, dotted)"},
    {"get_builtin", get_builtin, METH_O, "get_builtin(name)"},
    {"call_imported_add", call_imported_add, METH_VARARGS, "call_imported_add(a, b)"},
    {nullptr, nullptr, 0, nullptr},
};

int register_classes(PyObject* module) {
    // Probe's table is filled first, because the derived table copies it wholesale and then
    // replaces value; touch and spread are therefore shared, and extra_value is added.
    probe_vtab.touch = touch;
    probe_vtab.value = value;
    probe_vtab.spread = spread;
    derived_vtab.base = probe_vtab;
    derived_vtab.base.value = derived_value;
    derived_vtab.extra_value = derived_extra_value;

    // Value-initialised so every ClassSpec member not set below is zero or NULL.
    frame::ClassSpec p{};
    p.type = &probe_type;
    p.dotted = kProbe.dotted;
    p.short_name = "Probe";
    p.basicsize = sizeof(Probe);
    p.tp_new = probe_new;
    p.tp_dealloc = probe_dealloc;
    p.tp_traverse = probe_traverse;
    p.tp_clear = probe_clear;
    p.methods = probe_methods;
    p.getset = probe_getset;
    p.vtable = &probe_vtab;
    if (frame::register_class(module, p) < 0) return -1;

    frame::ClassSpec d{};
    d.type = &derived_type;
    d.dotted = kDerived.dotted;
    d.short_name = "DerivedProbe";
    d.basicsize = sizeof(DerivedProbe);
    // DerivedProbe is registered with Probe as its base, after Probe itself.
    d.base = &probe_type;
    d.tp_new = derived_new;
    d.tp_dealloc = derived_dealloc;
    d.tp_traverse = derived_traverse;
    d.tp_clear = derived_clear;
    d.methods = derived_methods;
    d.vtable = &derived_vtab;
    if (frame::register_class(module, d) < 0) return -1;

    frame::ClassSpec r{};
    r.type = &record_type;
    r.dotted = "vesk._testing.frame_probe.Record";
    r.short_name = "Record";
    r.basicsize = sizeof(Record);
    r.tp_new = record_new;
    r.tp_dealloc = record_dealloc;
    r.tp_traverse = record_traverse;
    r.tp_clear = record_clear;
    r.getset = record_getset;
    // Record is pickled by state: the checksum, its text and the two record_state entries describe
    // the fields saved and restored.
    r.pickle = frame::Pickle::state;
    r.pickle_spec.checksum = 0xd66f295;
    r.pickle_spec.checksum_text = "0xd66f295 = (_gl_id, _vertices)";
    r.pickle_spec.fields = record_state;
    r.pickle_spec.nfields = 2;
    return frame::register_class(module, r);
}

int body(PyObject* module) {
    // Module setup: creates the log list and exports probe_add under the signature text that
    // call_imported_add imports it with.
    construction_log = PyList_New(0);
    if (!construction_log) return -1;
    // PyModule_AddObject takes over one reference on success, so this extra one keeps
    // construction_log's own reference alive for the constructors that append to it.
    Py_INCREF(construction_log);
    if (PyModule_AddObject(module, "construction_log", construction_log) < 0) return -1;
    return frame::export_function(module, "probe_add", (void*)probe_add, "int (int, int)");
}

// NULL-terminated list of builtin names passed to the module init.
const char* const builtins[] = {"range", "len", nullptr};

PyModuleDef def = {PyModuleDef_HEAD_INIT, "frame_probe", nullptr, -1, functions,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace probe

// Module entry: frame::init_module runs with the dotted module name, kFile, the class
// registration, body and the builtin names.
PyMODINIT_FUNC PyInit_frame_probe() {
    using namespace probe;
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    init.body = body;
    init.builtins = builtins;
    return frame::init_module(init);
}
