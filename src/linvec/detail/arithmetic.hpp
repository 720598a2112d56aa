// Element-wise arithmetic over a numeric class C (NumericClass<...> or a
// class built on it), shared by vectors, quaternions and matrices: + and -
// with the same class, * and / by a number, unary - and +, and for vectors
// and quaternions the dot product, magnitude and normalized. Results are
// new exact instances; arithmetic runs in the element type T. The C-level
// bodies set no traceback entry; the operators and methods add theirs,
// named by the functions declared here in the class's scope.
#pragma once

#include "linvec/detail/numeric_class.hpp"

#include <cmath>

namespace linvec::detail {

// The dot product sums the products left to right, starting from 0 for
// vectors and matrices (a sum of -0 products is then +0) and from the first
// product for quaternions (`kFromZero` false).
template <class C, bool kFromZero = true>
struct Elementwise {
    using T = typename C::T;
    using Obj = typename C::Obj;
    static constexpr int N = C::N;

    static inline const frame::Function f_add{C::kScope, "__add__", "self, other"};
    static inline const frame::Function f_sub{C::kScope, "__sub__", "self, other"};
    static inline const frame::Function f_mul{C::kScope, "__mul__", "self, other"};
    static inline const frame::Function f_div{C::kScope, "__truediv__", "self, other"};
    static inline const frame::Function f_neg{C::kScope, "__neg__", "self"};
    static inline const frame::Function f_pos{C::kScope, "__pos__", "self"};

    // ------------------------------------------------------------ C-level bodies

    static PyObject* sum(const T* a, const T* b) {
        T r[N];
        for (int i = 0; i < N; ++i) r[i] = a[i] + b[i];
        return C::make(r);
    }
    static PyObject* difference(const T* a, const T* b) {
        T r[N];
        for (int i = 0; i < N; ++i) r[i] = a[i] - b[i];
        return C::make(r);
    }
    static PyObject* scaled(const T* a, T s) {
        T r[N];
        for (int i = 0; i < N; ++i) r[i] = a[i] * s;
        return C::make(r);
    }
    static PyObject* componentwise(const T* a, const T* b) {
        T r[N];
        for (int i = 0; i < N; ++i) r[i] = a[i] * b[i];
        return C::make(r);
    }
    static T dot(const T* a, const T* b) {
        T s = kFromZero ? T(0) + a[0] * b[0] : a[0] * b[0];
        for (int i = 1; i < N; ++i) s += a[i] * b[i];
        return s;
    }
    static T magnitude(const T* a) { return std::sqrt(dot(a, a)); }
    // Unit-length copy; ZeroDivisionError "float division" for zero.
    static PyObject* normalized(const T* a) {
        T m = magnitude(a);
        if (m == 0) return float_division();
        T r[N];
        for (int i = 0; i < N; ++i) r[i] = a[i] / m;
        return C::make(r);
    }

    // ------------------------------------------------------------ operators

    static PyObject* nb_add(PyObject* a, PyObject* b) {
        if (!C::check(a) || !C::check(b)) return not_implemented();
        return made(f_add, sum(C::data(a), C::data(b)), __LINE__);
    }
    static PyObject* nb_subtract(PyObject* a, PyObject* b) {
        if (!C::check(a) || !C::check(b)) return not_implemented();
        return made(f_sub, difference(C::data(a), C::data(b)), __LINE__);
    }
    static PyObject* nb_negative(PyObject* a) { return made(f_neg, scaled(C::data(a), T(-1)), __LINE__); }
    static PyObject* nb_positive(PyObject* a) { return made(f_pos, C::make(C::data(a)), __LINE__); }

    // a * b: `product` of two instances (NotImplemented when there is
    // none), else every element scaled by the number on either side.
    static PyObject* multiply(PyObject* a, PyObject* b, PyObject* (*product)(const T*, const T*)) {
        T s;
        if (C::check(a) && C::check(b)) {
            if (!product) return not_implemented();
            return made(f_mul, product(C::data(a), C::data(b)), __LINE__);
        }
        if (C::check(a) && scalar_operand(b, &s)) return made(f_mul, scaled(C::data(a), s), __LINE__);
        if (C::check(b) && scalar_operand(a, &s)) return made(f_mul, scaled(C::data(b), s), __LINE__);
        return PyErr_Occurred() ? f_mul.fail(__LINE__) : not_implemented();
    }

    // a / b by a number or, `by_instance`, componentwise by another
    // instance; ZeroDivisionError "float division" for any zero divisor.
    static PyObject* divide(PyObject* a, PyObject* b, bool by_instance) {
        T v[N];
        T s;
        if (!C::check(a) || (C::check(b) && !by_instance)) return not_implemented();
        const T* p = C::data(a);
        if (C::check(b)) {
            const T* q = C::data(b);
            for (int i = 0; i < N; ++i) {
                if (q[i] == 0) {
                    float_division();
                    return f_div.fail(__LINE__);
                }
                v[i] = p[i] / q[i];
            }
        } else if (scalar_operand(b, &s)) {
            if (s == 0) {
                float_division();
                return f_div.fail(__LINE__);
            }
            for (int i = 0; i < N; ++i) v[i] = p[i] / s;
        } else {
            return PyErr_Occurred() ? f_div.fail(__LINE__) : not_implemented();
        }
        return made(f_div, C::make(v), __LINE__);
    }

    // + - and unary - +; the module adds * / @.
    static PyNumberMethods number_base() {
        PyNumberMethods n{};
        n.nb_add = nb_add;
        n.nb_subtract = nb_subtract;
        n.nb_negative = nb_negative;
        n.nb_positive = nb_positive;
        return n;
    }

    // ------------------------------------------------------------ methods: magnitude, dot, normalized

    // Declared by the class template that uses them (their docstrings
    // differ): `Dot` and `Normalized` are the declarations.
    static PyObject* py_magnitude(PyObject* self, PyObject*) { return box(magnitude(C::data(self))); }
    template <const frame::Function& Dot>
    static PyObject* py_dot(PyObject* self, PyObject* other) {
        if (!frame::require_arg_type(other, &C::type, "other")) return Dot.fail(__LINE__);
        return box(dot(C::data(self), C::data(other)));
    }
    template <const frame::Function& Normalized>
    static PyObject* py_normalized(PyObject* self, PyObject*) {
        return made(Normalized, normalized(C::data(self)), __LINE__);
    }

    // The declarations' texts: "self, Vector3 other" and the results.
    static constexpr Text kOtherParams = Text("self, ") + C::Traits::kName + " other";
    static constexpr Text scalar_result(const char* text) {
        return *text ? Text(scalar_name<T>()) + "\n\n" + text : Text(scalar_name<T>());
    }
    static constexpr Text self_result(const char* text) {
        return *text ? Text(C::Traits::kName) + "\n\n" + text : Text(C::Traits::kName);
    }
};

}  // namespace linvec::detail
