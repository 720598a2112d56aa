// The class machinery of a fixed-size record of numbers (vectors,
// quaternions, rectangles, float2/float3), on top of NumericClass:
// construction with defaults, properties, repr, indexing and iteration, the
// one-dimensional buffer and pickling of the components (the state
// fields NumericClass makes). A module
// instantiates Components<Traits> with NumericClass's Traits (Record<>
// gives Obj, T, N, data and init) and
//
//   static constexpr const char* kFields[N];   // property names, in order
//   static constexpr T kDefaults[N];           // whole numbers
#pragma once

#include "linvec/detail/numeric_class.hpp"

#include <type_traits>
#include <utility>

namespace linvec::detail {

// One text per component.
template <int N>
struct PerField {
    Text t[N];
};

template <class Tr>
struct Components : NumericClass<Tr, Tr::N> {
    using Base = NumericClass<Tr, Tr::N>;
    using typename Base::Obj;
    using typename Base::T;
    using Base::N;
    using Base::data;
    using Base::kScope;

    // ------------------------------------------------------------ declarations

    // "double x=0.0, double y=0.0": every component optional.
    static constexpr Text constructor_params() {
        Text t;
        for (int i = 0; i < N; ++i) {
            const auto whole = static_cast<long long>(Tr::kDefaults[i]);
            if (static_cast<T>(whole) != Tr::kDefaults[i]) throw "defaults are whole numbers";
            if (i) t.append(", ");
            t.append(Text(scalar_name<T>()) + " " + Tr::kFields[i] + "=" +
                     whole_number(whole, !std::is_integral_v<T>));
        }
        return t;
    }
    static constexpr Text kNewParams = constructor_params();
    // The class docstring with its text signature in front: the frame shows
    // an optional parameter as "=None", and these default to numbers (None
    // is refused), so the signature inspect.signature() reads is written
    // from the same fields and defaults as the declaration.
    static constexpr Text class_doc() {
        Text t = Text(Tr::kName) + "(";
        for (int i = 0; i < N; ++i) {
            if (i) t.append(", ");
            t.append(Text(Tr::kFields[i]) + "=" +
                     whole_number(static_cast<long long>(Tr::kDefaults[i]), !std::is_integral_v<T>));
        }
        return t + ")\n--\n\n" + Tr::kDoc;
    }
    static constexpr Text kClassDoc = class_doc();
    static inline const frame::Function f_new{kScope, "__cinit__", kNewParams.s};

    static constexpr PerField<N> per_field(const char* before, const char* after) {
        PerField<N> p{};
        for (int i = 0; i < N; ++i) p.t[i] = Text(before) + Tr::kFields[i] + after;
        return p;
    }
    // The property setters ("x.__set__") and the properties' docstrings.
    static constexpr PerField<N> kSetterNames = per_field("", ".__set__");
    static constexpr PerField<N> kFieldDocs = per_field("Component ", ".");
    template <class Seq>
    struct SetterSet;
    template <size_t... I>
    struct SetterSet<std::index_sequence<I...>> {
        static inline const frame::Function f[N] = {{kScope, kSetterNames.t[I].s}...};
    };
    using Setters = SetterSet<std::make_index_sequence<N>>;

    // ------------------------------------------------------------ construction

    template <size_t... I>
    static bool parse(PyObject* args, PyObject* kwds, T* v, std::index_sequence<I...>) {
        return frame::parse(f_new, args, kwds, &v[I]...);
    }

    // Cls(c0=default0, c1=default1, ...)
    static PyObject* tp_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
        T v[N];
        for (int i = 0; i < N; ++i) v[i] = Tr::kDefaults[i];
        if (!parse(args, kwds, v, std::make_index_sequence<N>{})) return f_new.fail(__LINE__);
        return made(f_new, Base::make_in(t, v), __LINE__);
    }

    // ------------------------------------------------------------ properties

    static PyObject* get(PyObject* o, void* closure) {
        return box(data(o)[reinterpret_cast<intptr_t>(closure)]);
    }
    static int set(PyObject* o, PyObject* v, void* closure) {
        const int i = static_cast<int>(reinterpret_cast<intptr_t>(closure));
        T value;
        if (v && convert(v, &value)) {
            data(o)[i] = value;
            return 0;
        }
        if (!v) no_delete();
        return Setters::f[i].fail_status(__LINE__);
    }

    // ------------------------------------------------------------ repr

    static PyObject* tp_repr(PyObject* o) {
        ReprText s;
        s.add(type_name(o)).add("(");
        const T* d = data(o);
        for (int i = 0; i < N; ++i) {
            if (i) s.add(", ");
            s.add(d[i]);
        }
        return s.add(")").str();
    }

    // ------------------------------------------------------------ sequence

    static Py_ssize_t sq_length(PyObject*) { return N; }

    static PyObject* sq_item(PyObject* o, Py_ssize_t i) {
        if (i < 0 || i >= N) {
            PyErr_Format(PyExc_IndexError, "%s index out of range", Tr::kName);
            return nullptr;
        }
        return box(data(o)[i]);
    }

    static int sq_ass_item(PyObject* o, Py_ssize_t i, PyObject* v) {
        if (i < 0 || i >= N) {
            PyErr_Format(PyExc_IndexError, "%s assignment index out of range", Tr::kName);
            return -1;
        }
        if (!v) {
            PyErr_Format(PyExc_TypeError, "'%s' object doesn't support item deletion", Tr::kName);
            return -1;
        }
        T value;
        if (!convert(v, &value)) return -1;
        data(o)[i] = value;
        return 0;
    }

    static inline PySequenceMethods sequence = {
        sq_length, nullptr, nullptr, sq_item, nullptr, sq_ass_item, nullptr, nullptr, nullptr, nullptr,
    };

    // ------------------------------------------------------------ buffer: N items, writable

    static int getbuffer(PyObject* o, Py_buffer* view, int flags) {
        static Py_ssize_t shape[1] = {N};
        static Py_ssize_t strides[1] = {static_cast<Py_ssize_t>(sizeof(T))};
        return Base::view(o, view, flags, 1, shape, strides);
    }
    static inline PyBufferProcs buffer = {getbuffer, nullptr};

    // ------------------------------------------------------------ registration

    static constexpr StateNames kState = state_names(joined(Tr::kFields, N));

    // `methods`: the class's method table (null-terminated, may be null).
    static int register_class(PyObject* module, PyMethodDef* methods, const Extras& extras) {
        static PyGetSetDef getset[N + 1] = {};
        for (int i = 0; i < N; ++i) {
            getset[i].name = Tr::kFields[i];
            getset[i].get = get;
            getset[i].set = set;
            getset[i].doc = kFieldDocs.t[i].s;
            getset[i].closure = reinterpret_cast<void*>(static_cast<intptr_t>(i));
        }
        frame::ClassSpec class_spec = Base::describe(methods, extras);
        class_spec.tp_new = tp_new;
        class_spec.getset = getset;
        class_spec.as_sequence = &sequence;
        class_spec.as_buffer = &buffer;
        class_spec.tp_repr = tp_repr;
        pickle_state(class_spec, kState, Base::state_fields(), N);
        if (Base::register_spec(module, class_spec) < 0) return -1;
        // Read for __text_signature__ only: __doc__ was set at registration.
        Base::type.tp_doc = kClassDoc.s;
        return 0;
    }
};

}  // namespace linvec::detail
