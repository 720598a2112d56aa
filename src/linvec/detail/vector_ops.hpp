// Vector arithmetic over Components<Traits>: + - with vectors, * and / with
// scalars or componentwise, unary -, @ (dot product), and the methods
// magnitude, dot, normalized (and cross for 3-vectors, to_float where the
// Traits name a single-precision twin). Results are new exact instances;
// arithmetic runs in the element type T.
#pragma once

#include "linvec/detail/arithmetic.hpp"
#include "linvec/detail/components.hpp"

namespace linvec::detail {

// Gathers the docstrings, descriptors, number slots and method table of one vector class of N
// components and registers them through Components<Tr>.
template <class Tr>
struct VectorOps {
    using C = Components<Tr>;
    using E = Elementwise<C>;
    using T = typename Tr::T;
    using Obj = typename Tr::Obj;
    // N decides at compile time whether cross joins the method table.
    static constexpr int N = Tr::N;

    // ------------------------------------------------------------ declarations

    static constexpr Text kMagnitudeResult = E::scalar_result("The Euclidean length.");
    static constexpr Text kDotResult = E::scalar_result("The dot product (also self @ other).");
    static constexpr Text kNormalizedResult =
        E::self_result("A unit-length copy; ZeroDivisionError for a zero vector.");
    static constexpr Text kCrossResult = E::self_result("The cross product self x other.");
    static inline const frame::Function f_magnitude{C::kScope, "magnitude", "self", kMagnitudeResult.s};
    static inline const frame::Function f_dot{C::kScope, "dot", E::kOtherParams.s, kDotResult.s};
    static inline const frame::Function f_normalized{C::kScope, "normalized", "self",
                                                     kNormalizedResult.s};
    static inline const frame::Function f_cross{C::kScope, "cross", E::kOtherParams.s, kCrossResult.s};
    static inline const frame::Function f_matmul{C::kScope, "__matmul__", "self, other"};

    // ------------------------------------------------------------ C-level bodies

    static PyObject* add(Obj* a, Obj* b) { return E::sum(Tr::data(a), Tr::data(b)); }
    // These bodies take the object struct directly and reach the components through Tr::data, so
    // they skip the Python-level type checks.
    static PyObject* sub(Obj* a, Obj* b) { return E::difference(Tr::data(a), Tr::data(b)); }
    static PyObject* mul(Obj* a, T s) { return E::scaled(Tr::data(a), s); }
    static T dot(Obj* a, Obj* b) { return E::dot(Tr::data(a), Tr::data(b)); }
    static T magnitude(Obj* a) { return E::magnitude(Tr::data(a)); }
    // Unit-length copy; ZeroDivisionError "float division" for a zero vector.
    static PyObject* normalized(Obj* a) { return E::normalized(Tr::data(a)); }

    // ------------------------------------------------------------ operators

    static PyObject* nb_multiply(PyObject* a, PyObject* b) { return E::multiply(a, b, E::componentwise); }
    // Each vector operand is read through C::data with N components.
    static PyObject* nb_true_divide(PyObject* a, PyObject* b) { return E::divide(a, b, true); }
    // v @ w: the dot product.
    static PyObject* nb_matrix_multiply(PyObject* a, PyObject* b) {
        // When either operand is not this class, NotImplemented lets Python try the other
        // operand's reflected @.
        if (!C::check(a) || !C::check(b)) return not_implemented();
        // The dot product in T, wrapped as a Python object by box.
        return made(f_matmul, box(E::dot(C::data(a), C::data(b))), __LINE__);
    }

    // Starts from the shared slots and adds @ to the replaced * and /. It is built once, when the
    // static is initialised.
    static inline PyNumberMethods number = [] {
        PyNumberMethods n = E::number_base();
        n.nb_multiply = nb_multiply;
        n.nb_true_divide = nb_true_divide;
        n.nb_matrix_multiply = nb_matrix_multiply;
        return n;
    }();

    // ------------------------------------------------------------ methods

    static PyObject* py_cross(PyObject* self, PyObject* other) {
        // Only the exact class is accepted, because C::data reinterprets other without checking
        // it.
        if (!frame::require_arg_type(other, &C::type, "other")) return f_cross.fail(__LINE__);
        const T* a = C::data(self);
        const T* b = C::data(other);
        // Each component is a 2x2 determinant of the other two axes. For example, (1, 0, 0) × (0,
        // 1, 0) gives (0·0−0·1, 0·0−1·0, 1·1−0·0) = (0, 0, 1).
        T r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        return made(f_cross, C::make(r), __LINE__);
    }

    static constexpr Text kToFloatResult = [] {
        if constexpr (has_single<Tr>::value) return C::to_float_result("vector");
        else return Text();
    }();
    static inline const frame::Function f_to_float{C::kScope, "to_float", "self", kToFloatResult.s};

    // The method table: the common methods, cross for 3-vectors, to_float
    // where the class has a twin.
    static PyMethodDef* methods() {
        // Five rows at most can be added: magnitude, dot, normalized, cross and to_float.
        static MethodTable<5> table;
        // A table that is already filled is returned as it is, so the rows are added only once.
        if (table.n) return table.get();
        table.add(row(f_magnitude, E::py_magnitude, METH_NOARGS));
        table.add(row(f_dot, E::template py_dot<f_dot>, METH_O));
        table.add(row(f_normalized, E::template py_normalized<f_normalized>, METH_NOARGS));
        if constexpr (N == 3) table.add(row(f_cross, py_cross, METH_O));
        if constexpr (has_single<Tr>::value)
            table.add(row(f_to_float, C::template py_to_float<f_to_float>, METH_NOARGS));
        return table.get();
    }

    // A null table gives -1 without registering the class.
    static int register_class(PyObject* module, const Extras& extras) {
        PyMethodDef* rows = methods();
        return rows ? C::register_class(module, rows, extras) : -1;
    }
};

}  // namespace linvec::detail
