// The class machinery of an instance that owns two exact objects (the high
// and low parts of a double-single value, the position and matrix of a
// Transform): the fields always hold exact copies made by the instance, so
// that readers may use them without a type check. Allocation and release of
// the two fields (one field list), properties (read-only, or settable with
// a copy), repr, ==, pickling of the two fields and the parts of the class
// registration they have in common. The Traits give
//
//   using Obj = ...;
//   static constexpr const char* kModule, *kName, *kFile, *kDoc;
//   static constexpr const char* kFields[2];     // field names, in layout order
//   static constexpr Py_ssize_t kOffsets[2];     // their offsets in Obj
//   static constexpr const char* kFieldDocs[2];
//   static constexpr bool kSettable;             // assigning stores a copy
//   static constexpr const char* kRepr;          // "%s(%R, %R)": name, fields
//   static PyTypeObject* field_type(int i);      // the class field i holds
//   static PyObject* copy(int i, PyObject* v);   // a new exact copy of v
//
// The classes take no part in garbage collection: their fields hold exact
// leaf objects (numbers only) that cannot refer back, and a collector's
// clear would leave None where other modules read a part without a check.
// A Python subclass with a __dict__ is collected through that dict as usual.
#pragma once

#include "linvec/detail/common.hpp"

namespace linvec::detail {

template <class Tr>
struct ObjectPair {
    using Obj = typename Tr::Obj;

    static inline PyTypeObject type;

    static constexpr Text kDotted = dotted(Tr::kModule, Tr::kName);
    static constexpr frame::Scope kScope{kDotted.s, Tr::kFile};

    static constexpr frame::Fields kFieldList{Tr::kOffsets, 2};
    using FieldSet = frame::FieldSet<kFieldList>;

    // The property setters ("position.__set__").
    static constexpr Text kSetNames[2] = {Text(Tr::kFields[0]) + ".__set__",
                                          Text(Tr::kFields[1]) + ".__set__"};
    static inline const frame::Function f_set[2] = {{kScope, kSetNames[0].s},
                                                    {kScope, kSetNames[1].s}};

    static PyObject** field(PyObject* o, int i) {
        return reinterpret_cast<PyObject**>(reinterpret_cast<char*>(o) + Tr::kOffsets[i]);
    }

    // ------------------------------------------------------------ construction

    // A fresh instance of `t` holding the new references `a` and `b` (both
    // released on failure; null when making them failed).
    static PyObject* build(PyTypeObject* t, PyObject* a, PyObject* b) {
        frame::Ref first = frame::Ref::steal(a), second = frame::Ref::steal(b);
        if (!first || !second) return nullptr;
        PyObject* o = FieldSet::alloc(t);
        if (!o) return nullptr;
        Py_SETREF(*field(o, 0), first.release());
        Py_SETREF(*field(o, 1), second.release());
        return o;
    }

    static void tp_dealloc(PyObject* o) { FieldSet::dealloc(o); }

    // ------------------------------------------------------------ fields

    static PyObject* get_field(PyObject* o, int i) { return frame::Ref::new_ref(*field(o, i)).release(); }

    // Stores an exact copy of `v`, which must be a field_type(i) instance.
    static int store(PyObject* o, PyObject* v, int i) {
        if (!frame::require_convert(v, Tr::field_type(i))) return -1;
        PyObject* c = Tr::copy(i, v);
        if (!c) return -1;
        Py_SETREF(*field(o, i), c);
        return 0;
    }

    static PyObject* get(PyObject* o, void* closure) {
        return get_field(o, static_cast<int>(reinterpret_cast<intptr_t>(closure)));
    }
    static int set(PyObject* o, PyObject* v, void* closure) {
        const int i = static_cast<int>(reinterpret_cast<intptr_t>(closure));
        if (v && store(o, v, i) == 0) return 0;
        if (!v) no_delete();
        return f_set[i].fail_status(__LINE__);
    }

    // ------------------------------------------------------------ repr, ==

    static PyObject* tp_repr(PyObject* o) {
        return PyUnicode_FromFormat(Tr::kRepr, type_name(o), *field(o, 0), *field(o, 1));
    }

    static PyObject* tp_richcompare(PyObject* a, PyObject* b, int op) {
        if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(a, &type) || !PyObject_TypeCheck(b, &type))
            return not_implemented();
        // Held for the comparison: a field may be replaced while it runs.
        for (int i = 0; i < 2; ++i) {
            frame::Ref x = frame::Ref::new_ref(*field(a, i)), y = frame::Ref::new_ref(*field(b, i));
            const int eq = PyObject_RichCompareBool(x.get(), y.get(), Py_EQ);
            if (eq < 0) return nullptr;
            if (!eq) return frame::py_bool(op == Py_NE);
        }
        return frame::py_bool(op == Py_EQ);
    }

    // ------------------------------------------------------------ pickling: the two fields

    template <int I>
    static PyObject* state_get(PyObject* o) { return get_field(o, I); }
    template <int I>
    static int state_set(PyObject* o, PyObject* v) { return store(o, v, I); }
    static inline const frame::StateField state[2] = {
        {Tr::kFields[0], state_get<0>, state_set<0>},
        {Tr::kFields[1], state_get<1>, state_set<1>},
    };
    static constexpr StateNames kState = state_names(joined(Tr::kFields, 2));

    // ------------------------------------------------------------ registration

    static frame::ClassSpec describe() {
        static PyGetSetDef getset[3] = {};
        for (int i = 0; i < 2; ++i) {
            getset[i].name = Tr::kFields[i];
            getset[i].get = get;
            getset[i].set = Tr::kSettable ? set : nullptr;
            getset[i].doc = Tr::kFieldDocs[i];
            getset[i].closure = reinterpret_cast<void*>(static_cast<intptr_t>(i));
        }
        frame::ClassSpec s = class_spec<Obj>(&type, kScope, Tr::kName, Tr::kDoc, tp_dealloc, tp_richcompare);
        s.getset = getset;
        s.tp_repr = tp_repr;
        pickle_state(s, kState, state, 2);
        return s;
    }
};

}  // namespace linvec::detail
