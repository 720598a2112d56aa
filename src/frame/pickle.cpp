// Pickling: the refusal, and the field-state form with its checksum and the
// module-level unpickle_<Class> function that pickle stores by name.
#include "frame.hpp"
#include "pickle.hpp"

#include <array>
#include <cstring>
#include <utility>

namespace frame {

namespace {

// One pickling class per slot of a fixed pool: module-level functions must
// have the module as their self so pickle stores them by name, so each
// class's unpickle_<Class> is a distinct entry point that knows its slot.
constexpr int kUnpickleSlots = 64;

// One registered pickling class. `def` is the method row of its unpickle_<Class>; the function
// object points at it, so it must stay in this static pool.
struct PickleInfo {
    PyTypeObject* type = nullptr;
    const char* short_name = nullptr;
    PickleSpec pickling;
    PyObject* unpickle = nullptr;  // the module's unpickle_<Class>, kept for the process
    PyMethodDef def{};
};
// Filled in slot order by setup_pickle; g_npickle is advanced only after every step succeeds, so a
// failed setup leaves its slot to be overwritten by the next class.
PickleInfo g_pickle[kUnpickleSlots];
int g_npickle = 0;

// Walks from the type up its tp_base chain, so an instance of a Python subclass finds the entry of
// its nearest registered compiled ancestor.
const PickleInfo* find_pickle(PyTypeObject* t) {
    for (; t; t = t->tp_base)
        for (int i = 0; i < g_npickle; ++i)
            if (g_pickle[i].type == t) return &g_pickle[i];
    return nullptr;
}

// Serves as both __reduce__ (METH_NOARGS) and __setstate__ (METH_O); the arguments are ignored.
PyObject* refuse(PyObject*, PyObject*) { return refuse_pickle(); }

// Assign the state's fields in order; a further element updates __dict__.
int restore_state(PyObject* self, const PickleInfo& info, PyObject* state) {
    // Gives the same message as raise_expected.
    if (!PyTuple_Check(state)) {
        PyErr_Format(PyExc_TypeError, "Expected %.16s, got %.200s", "tuple",
                     Py_TYPE(state)->tp_name);
        return -1;
    }
    Py_ssize_t n = PyTuple_GET_SIZE(state);
    // A state shorter than nfields fails at the first missing field, with the earlier fields
    // already assigned. With nfields 2 and a 3-tuple, element 2 goes to __dict__.update.
    for (int i = 0; i < info.pickling.nfields; ++i) {
        if (i >= n) {
            PyErr_SetString(PyExc_IndexError, "tuple index out of range");
            return -1;
        }
        if (info.pickling.fields[i].set(self, PyTuple_GET_ITEM(state, i)) < 0) return -1;
    }
    if (n > info.pickling.nfields) {
        // An instance without a __dict__ slot ignores the extra element; one whose dict was never
        // created gets an empty dict first.
        PyObject** dictptr = _PyObject_GetDictPtr(self);
        if (dictptr) {
            if (!*dictptr) {
                *dictptr = PyDict_New();
                if (!*dictptr) return -1;
            }
            Ref r = Ref::steal(PyObject_CallMethod(*dictptr, "update", "O",
                                                   PyTuple_GET_ITEM(state, info.pickling.nfields)));
            if (!r) return -1;
        }
    }
    return 0;
}

// With a __dict__ this returns (unpickle_<Class>, (type, checksum, None), state), so pickle calls
// __setstate__ with the state; without one it returns (unpickle_<Class>, (type, checksum, state)),
// and the unpickle function restores it itself.
PyObject* state_reduce(PyObject* self, PyObject*) {
    const PickleInfo* info = find_pickle(Py_TYPE(self));
    if (!info) return refuse_pickle();
    const int n = info->pickling.nfields;
    // An instance of a Python subclass carries its __dict__ after the fields.
    PyObject** dictptr = _PyObject_GetDictPtr(self);
    PyObject* dict = dictptr ? *dictptr : nullptr;
    Ref state = Ref::steal(PyTuple_New(n + (dict ? 1 : 0)));
    if (!state) return nullptr;
    for (int i = 0; i < n; ++i) {
        // Each getter returns a new reference that PyTuple_SET_ITEM takes over; on failure the
        // partly filled tuple is released by its Ref.
        PyObject* v = info->pickling.fields[i].get(self);
        if (!v) return nullptr;
        PyTuple_SET_ITEM(state.get(), i, v);
    }
    Ref checksum = Ref::steal(PyLong_FromUnsignedLong(info->pickling.checksum));
    if (!checksum) return nullptr;
    // The reconstruction function lives in the module of the compiled class.
    PyObject* type = (PyObject*)Py_TYPE(self);
    if (dict) {
        // A new reference, since PyTuple_SET_ITEM takes one.
        PyTuple_SET_ITEM(state.get(), n, Ref::new_ref(dict).release());
        return Py_BuildValue("O(OOO)O", info->unpickle, type, checksum.get(), Py_None, state.get());
    }
    return Py_BuildValue("O(OOO)", info->unpickle, type, checksum.get(), state.get());
}

PyObject* state_setstate(PyObject* self, PyObject* state) {
    const PickleInfo* info = find_pickle(Py_TYPE(self));
    if (!info) return refuse_pickle();
    if (restore_state(self, *info, state) < 0) return nullptr;
    Py_RETURN_NONE;
}

// Expects (type, checksum, state). A checksum that differs in its low 32 bits raises
// pickle.PickleError naming both values. The object comes from the registered class's __new__
// called with the pickled type; a None state skips the restore because __setstate__ follows.
PyObject* unpickle(int slot, PyObject* const* args, Py_ssize_t nargs) {
    const PickleInfo& info = g_pickle[slot];
    PyTypeObject* cls = info.type;
    if (nargs != 3) {
        raise_arg_count(info.def.ml_name, 3, nargs);
        return nullptr;
    }
    PyObject* type = args[0];
    // The mask conversion wraps large values instead of raising; -1 counts as failure only when an
    // error is set.
    unsigned long sum = PyLong_AsUnsignedLongMask(args[1]);
    if (sum == (unsigned long)-1 && PyErr_Occurred()) return nullptr;
    if ((uint32_t)sum != info.pickling.checksum) {
        Ref pickle = Ref::steal(PyImport_ImportModule("pickle"));
        if (!pickle) return nullptr;
        Ref err = Ref::steal(PyObject_GetAttrString(pickle.get(), "PickleError"));
        if (!err) return nullptr;
        Ref text = Ref::steal(PyObject_Str(args[1]));
        if (!text) return nullptr;
        PyErr_Format(err.get(), "Incompatible checksums (%U vs %s)", text.get(),
                     info.pickling.checksum_text);
        return nullptr;
    }
    Ref newfn = Ref::steal(PyObject_GetAttrString((PyObject*)cls, "__new__"));
    if (!newfn) return nullptr;
    Ref result = Ref::steal(PyObject_CallOneArg(newfn.get(), type));
    if (!result) return nullptr;
    if (args[2] != Py_None && restore_state(result.get(), info, args[2]) < 0) return nullptr;
    return result.release();
}

// Each instantiation is a distinct C entry point that passes its own slot index.
template <int N>
PyObject* unpickle_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    return unpickle(N, args, nargs);
}

template <int... N>
constexpr std::array<_PyCFunctionFast, sizeof...(N)> make_entries(std::integer_sequence<int, N...>) {
    return {unpickle_entry<N>...};
}
// All 64 entry points, built at compile time and indexed by slot.
constexpr auto unpickle_entries = make_entries(std::make_integer_sequence<int, kUnpickleSlots>{});

PyMethodDef refuse_reduce_def = {"__reduce__", refuse, METH_NOARGS, nullptr};
PyMethodDef refuse_setstate_def = {"__setstate__", refuse, METH_O, nullptr};
PyMethodDef state_reduce_def = {"__reduce__", state_reduce, METH_NOARGS, nullptr};
PyMethodDef state_setstate_def = {"__setstate__", state_setstate, METH_O, nullptr};

// Writes a method descriptor straight into the type's dict.
int install_method(PyTypeObject* t, PyMethodDef* def) {
    Ref d = Ref::steal(PyDescr_NewMethod(t, def));
    if (!d) return -1;
    return PyDict_SetItemString(t->tp_dict, def->ml_name, d.get());
}

}  // namespace

int setup_pickle(PyObject* module, const ClassSpec& class_spec) {
    PyTypeObject* t = class_spec.type;
    // A class that brings its own __getstate__ or __reduce_ex__ keeps them.
    if (PyDict_GetItemString(t->tp_dict, "__getstate__")) return 0;
    if (class_spec.pickle == Pickle::refuse) {
        if (install_method(t, &refuse_reduce_def) < 0) return -1;
        if (install_method(t, &refuse_setstate_def) < 0) return -1;
        return 0;
    }
    // Each pickling class needs one of the 64 entry points.
    if (g_npickle == kUnpickleSlots) {
        PyErr_SetString(PyExc_RuntimeError, "too many pickling classes");
        return -1;
    }
    const int slot = g_npickle;
    PickleInfo& info = g_pickle[slot];
    // The interned name is kept for the process, so ml_name's UTF-8 pointer stays valid.
    PyObject* iname = PyUnicode_FromFormat("unpickle_%s", class_spec.short_name);
    if (iname) PyUnicode_InternInPlace(&iname);  // kept for the process
    info.def.ml_name = iname ? PyUnicode_AsUTF8(iname) : nullptr;
    if (!info.def.ml_name) return -1;
    // Cast through a plain function pointer to fit the PyCFunction field; METH_FASTCALL tells
    // Python the real signature.
    info.def.ml_meth = (PyCFunction)(void (*)())unpickle_entries[slot];
    info.def.ml_flags = METH_FASTCALL;
    info.type = t;
    info.short_name = class_spec.short_name;
    info.pickling = class_spec.pickle_spec;
    if (install_method(t, &state_reduce_def) < 0) return -1;
    if (install_method(t, &state_setstate_def) < 0) return -1;
    Ref modname = Ref::steal(PyUnicode_FromString(PyModule_GetName(module)));
    if (!modname) return -1;
    // The module as self and its name as __module__ let pickle store the function by name and find
    // it again as a module attribute.
    Ref fn = Ref::steal(PyCFunction_NewEx(&info.def, module, modname.get()));
    if (!fn) return -1;
    if (PyObject_SetAttrString(module, info.def.ml_name, fn.get()) < 0) return -1;
    // The reference is kept so state_reduce can put it into every reduce tuple.
    info.unpickle = fn.release();
    g_npickle = slot + 1;
    return 0;
}

// Returns nullptr so it can serve directly as a method's result.
PyObject* refuse_pickle() {
    PyErr_SetString(PyExc_TypeError, "no default __reduce__ due to non-trivial __cinit__");
    return nullptr;
}

}  // namespace frame
