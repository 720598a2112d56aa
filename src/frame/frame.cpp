/*
 * Provides the shared machinery of the compiled extension modules. It adds traceback entries and
 * unraisable reports for failures, runs the ordered steps of module initialisation, and fills and
 * readies statically stored class objects. It passes classes, vtables and C functions between
 * modules through capsules, manages per-instance object fields listed by byte offset, and converts
 * Python arguments to C numbers. Failures follow the CPython convention of nullptr, false or -1
 * with an exception set. add_traceback keeps a process-wide table of empty code objects, so
 * repeated failures at one place reuse one code object.
 */
#include "frame.hpp"
#include "function.hpp"
#include "pickle.hpp"

#include <frameobject.h>

#include <cstdio>
#include <cstring>
#include <array>
#include <utility>

namespace frame {

// ---------------------------------------------------------------- identifiers

PyObject* intern(const char* s) {
    // Interned strings live as long as the interpreter; the reference this
    // returns is never dropped, so callers may keep the pointer.
    return PyUnicode_InternFromString(s);
}

// ---------------------------------------------------------------- errors

namespace {

// One code object per distinct (name, file, line), in a table that grows by
// doubling. Entries compare by text: callers may build names on the fly.
struct CodeEntry {
    // The traceback line this entry was made for; the name and file are read back from the code
    // object itself when searching.
    int line;
    PyCodeObject* code;
};
// Grown with PyMem_RawRealloc and never freed: the entries and the code object references they
// hold live for the process. Lookup is a linear scan over all entries.
CodeEntry* g_codes = nullptr;
size_t g_ncodes = 0, g_capcodes = 0;

// Returns a borrowed pointer to the cached or newly made code object, or nullptr when the table
// cannot grow or the code object cannot be made; add_traceback handles both the same way.
PyCodeObject* code_for(const Where& w, int line) {
    for (size_t i = 0; i < g_ncodes; ++i) {
        const CodeEntry& e = g_codes[i];
        if (e.line == line && PyUnicode_CompareWithASCIIString(e.code->co_name, w.name) == 0 &&
            PyUnicode_CompareWithASCIIString(e.code->co_filename, w.file) == 0)
            return e.code;
    }
    // Capacity goes 64, 128, 256 and so on. On a failed realloc the old block is untouched, so the
    // entries already cached stay usable.
    if (g_ncodes == g_capcodes) {
        size_t cap = g_capcodes ? 2 * g_capcodes : 64;
        auto* grown = static_cast<CodeEntry*>(PyMem_RawRealloc(g_codes, cap * sizeof(CodeEntry)));
        if (!grown) return nullptr;
        g_codes = grown;
        g_capcodes = cap;
    }
    PyCodeObject* code = PyCode_NewEmpty(w.file, w.name, line);
    // Only a successfully created code object is stored, and the table keeps that reference.
    if (code) g_codes[g_ncodes++] = CodeEntry{line, code};
    return code;
}

}  // namespace

// The pending exception is fetched first so that the dict, code and frame creation below run with
// no error set. It is restored before PyTraceBack_Here, which appends to the pending exception's
// traceback.
void add_traceback(const Where& w, int line) {
    // A fresh frame reports its code object's first line, which is the
    // line of the entry.
    static PyObject* globals = nullptr;
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    // One empty globals dict, made on first use, is shared by every synthetic frame.
    if (!globals) globals = PyDict_New();
    PyCodeObject* code = globals ? code_for(w, line) : nullptr;
    PyFrameObject* f = code ? PyFrame_New(PyThreadState_Get(), code, globals, nullptr) : nullptr;
    if (!f) {
        // Out of memory while reporting: keep the original error.
        PyErr_Clear();
        PyErr_Restore(type, value, tb);
        return;
    }
    PyErr_Restore(type, value, tb);
    PyTraceBack_Here(f);
    // PyTraceBack_Here holds the frame through the new traceback object, so this reference is
    // released.
    Py_DECREF(f);
}

// Reports the pending error twice: once through PyErr_Display with the sys.last_* values set, then
// to sys.unraisablehook. Always returns with no exception set.
void write_unraisable(const char* name) {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    // Normalisation turns value into an exception instance (PyErr_SetString leaves a plain string
    // there), so the traceback can be attached to it.
    PyErr_NormalizeException(&type, &value, &tb);
    if (tb && value) PyException_SetTraceback(value, tb);
    // Print with traceback and record it as the last error. Not through
    // PyErr_PrintEx: that would end the process for a SystemExit raised
    // inside a method that must never propagate.
    if (type) {
        // PySys_SetObject does not steal, so the fetched references stay owned here for the
        // restore below.
        PySys_SetObject("last_type", type);
        PySys_SetObject("last_value", value ? value : Py_None);
        PySys_SetObject("last_traceback", tb ? tb : Py_None);
        PyErr_Display(type, value ? value : Py_None, tb);
        PyErr_Clear();
    }
    // The context string is made before the restore: if it fails, its MemoryError is overwritten
    // by the restored exception, and None is passed as context instead.
    PyObject* ctx = PyUnicode_FromString(name);
    // Restoring hands the fetched references back so that PyErr_WriteUnraisable reports the same
    // exception, naming the method as context.
    PyErr_Restore(type, value, tb);
    if (ctx) {
        PyErr_WriteUnraisable(ctx);
        Py_DECREF(ctx);
    } else {
        PyErr_WriteUnraisable(Py_None);
    }
    PyErr_Clear();
}

// ---------------------------------------------------------------- module init

Ref get_builtin(const char* name) {
    // The builtins of the current execution context; nullptr when none is available, which is then
    // treated as a missing name.
    PyObject* b = PyEval_GetBuiltins();  // borrowed
    PyObject* key = intern(name);
    if (!key) return Ref();
    // A null result without an error means the name is absent, and only that case becomes
    // NameError. A failed lookup keeps its own error.
    PyObject* v = b ? PyDict_GetItemWithError(b, key) : nullptr;
    if (!v) {
        if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", key);
        return Ref();
    }
    return Ref::new_ref(v);
}

int check_version(const char* built, const char* dotted) {
    char running[32];
    std::snprintf(running, sizeof running, "%d.%d", (int)(Py_Version >> 24) & 0xff,
                  (int)(Py_Version >> 16) & 0xff);
    if (std::strcmp(built, running) == 0) return 0;
    char msg[256];
    std::snprintf(msg, sizeof msg,
                  "compiletime version %s of module '%.100s' does not match runtime version %s",
                  built, dotted, running);
    return PyErr_WarnEx(nullptr, msg, 1);
}

PyObject* init_module(const ModuleInit& init) {
    char entry[256];
    // The traceback entry name and the fallback ImportError text, for example "init
    // vesk.scene.ui.pointer_status".
    std::snprintf(entry, sizeof entry, "init %s", init.dotted);
    PyObject* module = nullptr;
    bool registered = false;
    // Set to the source line of whichever step failed, and used as the line of the traceback
    // entry.
    int line = 0;
    {
        char built[32];
        std::snprintf(built, sizeof built, "%d.%d", PY_MAJOR_VERSION, PY_MINOR_VERSION);
        if (check_version(built, init.dotted) < 0) { line = __LINE__; goto bad; }
    }
    // Runs before PyModule_Create, which builds the module-level functions from these rows, so
    // their docstrings are filled in first.
    if (bind_rows(init.dotted, nullptr, init.def->m_methods) < 0) { line = __LINE__; goto bad; }
    module = PyModule_Create(init.def);
    if (!module) { line = __LINE__; goto bad; }
    {
        PyObject* builtins = PyImport_AddModule("builtins");  // borrowed
        if (!builtins) { line = __LINE__; goto bad; }
        // PyModule_AddObject steals the reference only on success, hence the INCREF here and the
        // DECREF on failure.
        Py_INCREF(builtins);
        if (PyModule_AddObject(module, "__builtins__", builtins) < 0) {
            Py_DECREF(builtins);
            line = __LINE__;
            goto bad;
        }
    }
    {
        PyObject* modules = PyImport_GetModuleDict();  // borrowed
        // An entry already present under this name is neither replaced nor removed on failure.
        // Only an entry added here sets registered.
        PyObject* existing = PyDict_GetItemString(modules, init.dotted);
        if (!existing) {
            if (PyDict_SetItemString(modules, init.dotted, module) < 0) {
                line = __LINE__;
                goto bad;
            }
            registered = true;
        }
    }
    if (init.builtins) {
        // Each builtin is looked up only to fail early with NameError; the fetched reference is
        // dropped straight away.
        for (const char* const* b = init.builtins; *b; ++b) {
            if (!get_builtin(*b)) { line = __LINE__; goto bad; }
        }
    }
    // Order matters: the module's own classes, then other modules' classes, then their C
    // functions, then the module body. Each step may use what the earlier ones set up, and any
    // absent callback is skipped.
    if (init.register_classes && init.register_classes(module) < 0) { line = __LINE__; goto bad; }
    if (init.import_classes && init.import_classes(module) < 0) { line = __LINE__; goto bad; }
    if (init.import_functions && init.import_functions(module) < 0) { line = __LINE__; goto bad; }
    if (init.body && init.body(module) < 0) { line = __LINE__; goto bad; }
    return module;

bad:
    // A traceback entry is added only once the module exists. Earlier failures keep just the
    // exception of the failing call.
    if (module) {
        add_traceback(Where{entry, init.file}, line);
        // A half-initialised module must not be found by a later import.
        if (registered) {
            PyObject *t, *v, *tb;
            PyErr_Fetch(&t, &v, &tb);
            if (PyDict_DelItemString(PyImport_GetModuleDict(), init.dotted) < 0) PyErr_Clear();
            PyErr_Restore(t, v, tb);
        }
        Py_DECREF(module);
        module = nullptr;
    }
    // Ensures the failure always carries an exception: a step that returned -1 without setting one
    // yields ImportError with the entry text.
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, entry);
    return nullptr;
}

// ---------------------------------------------------------------- classes

int register_class(PyObject* module, const ClassSpec& class_spec) {
    PyTypeObject* t = class_spec.type;
    // The whole type object is zeroed, so anything already in that storage is lost and every slot
    // must come from the spec. A reference count of 1 stands for the static storage itself.
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(t), 1);
    t->tp_name = class_spec.dotted;
    t->tp_basicsize = class_spec.basicsize;
    t->tp_doc = class_spec.doc;
    // Must precede the __cinit__ lookup: bind_rows prepares every Function, and class_doc reads
    // the parsed parameter table.
    if (bind_rows(class_spec.dotted, class_spec.short_name, class_spec.methods) < 0) return -1;
    if (Function* cinit = Function::find(class_spec.dotted, "__cinit__")) {
        // The class docstring becomes "ShortName(params)\n--\n\ndoc", built from __cinit__'s
        // declared parameters.
        t->tp_doc = cinit->class_doc(class_spec.short_name, class_spec.doc);
        if (!t->tp_doc) return -1;
    }
    t->tp_base = class_spec.base;
    t->tp_new = class_spec.tp_new;
    t->tp_dealloc = class_spec.tp_dealloc;
    t->tp_methods = class_spec.methods;
    t->tp_getset = class_spec.getset;
    t->tp_members = class_spec.members;
    t->tp_as_number = class_spec.as_number;
    t->tp_as_sequence = class_spec.as_sequence;
    t->tp_as_mapping = class_spec.as_mapping;
    t->tp_as_buffer = class_spec.as_buffer;
    t->tp_repr = class_spec.tp_repr;
    t->tp_richcompare = class_spec.tp_richcompare;
    t->tp_hash = class_spec.tp_hash;
    t->tp_iter = class_spec.tp_iter;
    t->tp_vectorcall = class_spec.tp_vectorcall;
    // Without Py_TPFLAGS_BASETYPE, Python refuses to subclass a final class.
    t->tp_flags = Py_TPFLAGS_DEFAULT | (class_spec.final ? 0 : Py_TPFLAGS_BASETYPE);
    // Garbage collection support is enabled only when a traverse function is given, and tp_clear
    // is installed alongside it.
    if (class_spec.tp_traverse) {
        t->tp_flags |= Py_TPFLAGS_HAVE_GC;
        t->tp_traverse = class_spec.tp_traverse;
        t->tp_clear = class_spec.tp_clear;
    }
    if (PyType_Ready(t) < 0) return -1;
    // Stored after PyType_Ready, which creates tp_dict. The capsule has no name, matching the
    // nullptr name that import_vtable passes.
    if (class_spec.vtable) {
        Ref cap = Ref::steal(PyCapsule_New(class_spec.vtable, nullptr, nullptr));
        if (!cap || PyDict_SetItemString(t->tp_dict, "__vtable__", cap.get()) < 0) return -1;
    }
    if (class_spec.pickle != Pickle::none && setup_pickle(module, class_spec) < 0) {
        // Whatever error pickling setup raised is replaced by one RuntimeError naming the class.
        PyErr_Clear();
        PyErr_Format(PyExc_RuntimeError, "Unable to initialize pickling for %s", class_spec.dotted);
        return -1;
    }
    // Needed because tp_dict was changed after PyType_Ready, so cached attribute lookups on the
    // type are invalidated.
    PyType_Modified(t);
    // Balances PyModule_AddObject stealing a reference on success; the static storage keeps its
    // own.
    Py_INCREF(t);
    if (PyModule_AddObject(module, class_spec.short_name, (PyObject*)t) < 0) {
        Py_DECREF(t);
        return -1;
    }
    return 0;
}

PyTypeObject* import_class(const char* module, const char* name, Py_ssize_t size,
                           const char* header) {
    Ref mod = Ref::steal(PyImport_ImportModule(module));
    Ref obj = mod ? Ref::steal(PyObject_GetAttrString(mod.get(), name)) : Ref();
    if (obj && !PyType_Check(obj.get())) {
        PyErr_Format(PyExc_TypeError, "%.200s.%.200s is not a type object", module, name);
        obj.reset();
    }
    if (obj) {
        // The instance size of the running class must equal the size this module was compiled
        // against. Any difference, larger or smaller, is rejected.
        Py_ssize_t actual = ((PyTypeObject*)obj.get())->tp_basicsize;
        if (actual != size) {
            PyErr_Format(PyExc_ValueError,
                         "%.200s.%.200s has the wrong size, try recompiling. Expected %zd, got %zd",
                         module, name, actual, size);
            obj.reset();
        }
    }
    if (!obj) {
        if (header) add_traceback(Where{module, header}, 1);
        return nullptr;
    }
    // Returns a new reference to the type.
    return (PyTypeObject*)obj.release();
}

void* import_vtable(PyTypeObject* type) {
    PyObject* key = intern("__vtable__");
    if (!key) return nullptr;
    // A class without __vtable__ fails here with the KeyError from the lookup left as the error.
    Ref cap = Ref::steal(PyObject_GetItem(type->tp_dict, key));
    if (!cap) return nullptr;
    // A value that is not a capsule, or a capsule without a pointer, becomes a RuntimeError that
    // replaces any earlier error.
    void* p = PyCapsule_CheckExact(cap.get()) ? PyCapsule_GetPointer(cap.get(), nullptr) : nullptr;
    if (!p) {
        PyErr_Clear();
        PyErr_SetString(PyExc_RuntimeError, "invalid vtable found for imported type");
    }
    return p;
}

int export_function(PyObject* module, const char* name, void* fn, const char* sig) {
    // The __capi__ dict is made on the first export. Any error from the attribute lookup is
    // cleared, not only a missing attribute.
    Ref capi = Ref::steal(PyObject_GetAttrString(module, "__capi__"));
    if (!capi) {
        PyErr_Clear();
        capi = Ref::steal(PyDict_New());
        if (!capi || PyObject_SetAttrString(module, "__capi__", capi.get()) < 0) return -1;
    }
    // The capsule's name is the signature text itself, and PyCapsule_New keeps that pointer rather
    // than a copy, so sig must outlive the capsule.
    Ref cap = Ref::steal(PyCapsule_New(fn, sig, nullptr));
    if (!cap) return -1;
    return PyDict_SetItemString(capi.get(), name, cap.get());
}

void* import_function(const char* module, const char* name, const char* sig) {
    Ref mod = Ref::steal(PyImport_ImportModule(module));
    if (!mod) return nullptr;
    Ref capi = Ref::steal(PyObject_GetAttrString(mod.get(), "__capi__"));
    if (!capi) return nullptr;
    // Borrowed. A __capi__ that is not a dict is treated the same as a missing function.
    PyObject* cap = PyDict_Check(capi.get()) ? PyDict_GetItemString(capi.get(), name) : nullptr;
    if (!cap) {
        PyErr_Format(PyExc_ImportError, "%.200s does not export expected C function %.200s",
                     module, name);
        return nullptr;
    }
    const char* got = PyCapsule_GetName(cap);
    // Signatures match only as exact byte strings, so texts that differ only in spacing are
    // refused.
    if (!got || std::strcmp(got, sig) != 0) {
        PyErr_Format(PyExc_TypeError,
                     "C function %.200s.%.200s has wrong signature (expected %.500s, got %.500s)",
                     module, name, sig, got ? got : "");
        return nullptr;
    }
    return PyCapsule_GetPointer(cap, got);
}

PyObject* alloc_instance(PyTypeObject* type, Fields f) {
    // Uses the allocator of the given type, which may be a Python subclass, with no extra items.
    PyObject* o = type->tp_alloc(type, 0);
    if (!o) return nullptr;
    // Writes None over each slot without releasing the old value, relying on a fresh allocation
    // holding no references there.
    set_fields_none(o, f);
    return o;
}

// The closure is the field's byte offset, disguised as a pointer by at(). Returns a new reference
// to the field's current value.
PyObject* get_object_at(PyObject* self, void* offset) {
    auto** slot = reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) +
                                               reinterpret_cast<size_t>(offset));
    return Ref::new_ref(*slot).release();
}

void set_fields_none(PyObject* self, Fields f) {
    for (int i = 0; i < f.count; ++i) {
        // Like the other field helpers, this overwrites without releasing, so it must only be used
        // on slots that hold no reference.
        auto** slot = reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + f.offsets[i]);
        Py_INCREF(Py_None);
        *slot = Py_None;
    }
}

int traverse_fields(PyObject* self, Fields f, visitproc visit, void* arg) {
    for (int i = 0; i < f.count; ++i) {
        auto** slot = reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + f.offsets[i]);
        // Py_VISIT skips null slots and returns at once with the visitor's result when it is
        // nonzero.
        Py_VISIT(*slot);
    }
    return 0;
}

void clear_fields(PyObject* self, Fields f) {
    // Fields are reset to None rather than null: methods may still run on a
    // cleared object (from a finaliser) and read them.
    for (int i = 0; i < f.count; ++i) {
        auto** slot = reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + f.offsets[i]);
        PyObject* old = *slot;
        Py_INCREF(Py_None);
        *slot = Py_None;
        // The old value is released only after the slot already holds None, so code run by its
        // destruction sees a valid field.
        Py_XDECREF(old);
    }
}

void dealloc_instance(PyObject* self, Fields f) {
    PyTypeObject* t = Py_TYPE(self);
    // Untracked first so the collector cannot traverse the object while its fields are half
    // cleared.
    if (PyType_IS_GC(t)) PyObject_GC_UnTrack(self);
    for (int i = 0; i < f.count; ++i) {
        auto** slot = reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + f.offsets[i]);
        // Py_CLEAR nulls each slot before releasing it.
        Py_CLEAR(*slot);
    }
    // Frees through the object's actual type, so a Python subclass's tp_free is honoured.
    t->tp_free(self);
}

// ---------------------------------------------------------------- arguments

void raise_arg_count(const char* fname, Py_ssize_t expected, Py_ssize_t given, const char* how) {
    // For example, ("f", 2, 1, "exactly") gives "f() takes exactly 2 positional arguments (1
    // given)"; the %.1s adds the plural s only when expected is not 1.
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 fname, how, expected, expected == 1 ? "" : "s", given);
}

bool check_arg_type(PyObject* obj, PyTypeObject* type, const char* argname) {
    // None is accepted before any type test; every other object goes through the stricter check.
    return obj == Py_None || require_arg_type(obj, type, argname);
}

bool require_arg_type(PyObject* obj, PyTypeObject* type, const char* argname) {
    // PyObject_TypeCheck accepts subclasses. None is refused here even when it would pass the type
    // test, and the message then reads "got NoneType".
    if (obj != Py_None && PyObject_TypeCheck(obj, type)) return true;
    PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)",
                 argname, type->tp_name, Py_TYPE(obj)->tp_name);
    return false;
}

bool check_convert(PyObject* obj, PyTypeObject* type) {
    return obj == Py_None || require_convert(obj, type);
}

bool require_convert(PyObject* obj, PyTypeObject* type) {
    if (obj != Py_None && PyObject_TypeCheck(obj, type)) return true;
    PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(obj)->tp_name,
                 type->tp_name);
    return false;
}

bool to_double(PyObject* o, double* out) {
    // An exact float is read directly. Anything else goes through PyFloat_AsDouble, whose -1.0 is
    // ambiguous and so needs the PyErr_Occurred test.
    double v = PyFloat_CheckExact(o) ? PyFloat_AS_DOUBLE(o) : PyFloat_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) return false;
    *out = v;
    return true;
}

bool to_float(PyObject* o, float* out) {
    double d;
    if (!to_double(o, &d)) return false;
    *out = (float)d;
    return true;
}

namespace {

// The integer conversion: an int (or subclass) as it is, anything else
// through __int__, whose result must be an int.
Ref as_int(PyObject* o) {
    // int and every subclass of it, bool included, pass unchanged. Anything else needs nb_int.
    if (PyLong_Check(o)) return Ref::new_ref(o);
    PyNumberMethods* nb = Py_TYPE(o)->tp_as_number;
    if (!nb || !nb->nb_int) {
        PyErr_SetString(PyExc_TypeError, "an integer is required");
        return Ref();
    }
    Ref r = Ref::steal(nb->nb_int(o));
    if (!r) return r;
    if (PyLong_CheckExact(r.get())) return r;
    // A strict int subclass from __int__ is accepted with a DeprecationWarning, but fails if a
    // warnings filter turns that warning into an error.
    if (PyLong_Check(r.get())) {
        if (PyErr_WarnFormat(PyExc_DeprecationWarning, 1,
                             "__int__ returned non-int (type %.200s).  The ability to return an "
                             "instance of a strict subclass of int is deprecated, and may be "
                             "removed in a future version of Python.",
                             Py_TYPE(r.get())->tp_name) < 0)
            return Ref();
        return r;
    }
    PyErr_Format(PyExc_TypeError, "__%.4s__ returned non-%.4s (type %.200s)", "int", "int",
                 Py_TYPE(r.get())->tp_name);
    return Ref();
}

bool signed_in_range(PyObject* o, long long lo, long long hi, const char* cname, long long* out) {
    Ref i = as_int(o);
    if (!i) return false;
    int overflow = 0;
    // Beyond long long, overflow becomes +1 or -1 with v at -1 and no error set, so the error test
    // below only catches real failures.
    long long v = PyLong_AsLongLongAndOverflow(i.get(), &overflow);
    if (v == -1 && PyErr_Occurred()) return false;
    // Both directions report "too large": to_int32 of 2**31 and of -(2**31)-1 each give "value too
    // large to convert to int".
    if (overflow || v < lo || v > hi) {
        PyErr_Format(PyExc_OverflowError, "value too large to convert to %s", cname);
        return false;
    }
    *out = v;
    return true;
}

// Every unsigned GL target is at most 32 bits wide, so a long long holds
// any value in range and the sign test needs no second conversion.
bool unsigned_in_range(PyObject* o, uint32_t hi, const char* cname, unsigned long long* out) {
    Ref i = as_int(o);
    if (!i) return false;
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(i.get(), &overflow);
    if (v == -1 && PyErr_Occurred()) return false;
    // overflow < 0 means below LLONG_MIN. For example, -1 as GLuint gives "can't convert negative
    // value to GLuint".
    if (overflow < 0 || (overflow == 0 && v < 0)) {
        PyErr_Format(PyExc_OverflowError, "can't convert negative value to %s", cname);
        return false;
    }
    // For example, 256 as GLboolean exceeds hi = 255 and is refused, while 255 passes.
    if (overflow > 0 || static_cast<unsigned long long>(v) > hi) {
        PyErr_Format(PyExc_OverflowError, "value too large to convert to %s", cname);
        return false;
    }
    *out = static_cast<unsigned long long>(v);
    return true;
}

}  // namespace

bool to_int32(PyObject* o, int32_t* out) {
    long long v;
    if (!signed_in_range(o, INT32_MIN, INT32_MAX, "int", &v)) return false;
    *out = (int32_t)v;
    return true;
}

bool to_int64(PyObject* o, int64_t* out) {
    long long v;
    // The bounds equal long long's, so only the overflow flag can reject a value here.
    if (!signed_in_range(o, INT64_MIN, INT64_MAX, "long", &v)) return false;
    *out = (int64_t)v;
    return true;
}

bool to_size(PyObject* o, Py_ssize_t* out) {
    long long v;
    if (!signed_in_range(o, PY_SSIZE_T_MIN, PY_SSIZE_T_MAX, "Py_ssize_t", &v)) return false;
    *out = (Py_ssize_t)v;
    return true;
}

bool to_gluint(PyObject* o, uint32_t* out) {
    unsigned long long v;
    if (!unsigned_in_range(o, UINT32_MAX, "GLuint", &v)) return false;
    *out = (uint32_t)v;
    return true;
}

bool to_glenum(PyObject* o, uint32_t* out) {
    unsigned long long v;
    if (!unsigned_in_range(o, UINT32_MAX, "GLenum", &v)) return false;
    *out = (uint32_t)v;
    return true;
}

bool to_glboolean(PyObject* o, unsigned char* out) {
    unsigned long long v;
    if (!unsigned_in_range(o, 255, "GLboolean", &v)) return false;
    *out = (unsigned char)v;
    return true;
}

bool to_bool(PyObject* o, bool* out) {
    // True, False and None are decided by identity. Other objects go by truth value, for example 2
    // gives true and an empty list false; -1 from PyObject_IsTrue means an error.
    int t = o == Py_True ? 1 : o == Py_False ? 0 : o == Py_None ? 0 : PyObject_IsTrue(o);
    if (t < 0) return false;
    *out = t != 0;
    return true;
}

// ---------------------------------------------------------------- overridable

Ref find_override(PyObject* self, PyObject* name, PyCFunction builtin) {
    PyTypeObject* t = Py_TYPE(self);
    // A static type without an instance dict cannot hold an override, so the attribute lookup is
    // skipped.
    if (t->tp_dictoffset == 0 && !(t->tp_flags & Py_TPFLAGS_HEAPTYPE)) return Ref();
    Ref m = Ref::steal(PyObject_GetAttr(self, name));
    if (!m) return m;
    // The class's own built-in method, recognised by its C entry, is not an override. Any other
    // callable found, Python or C, is returned.
    if (PyCFunction_Check(m.get()) && PyCFunction_GET_FUNCTION(m.get()) == builtin) return Ref();
    return m;
}

}  // namespace frame
