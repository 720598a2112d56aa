// Quaternion arithmetic over Components<Traits> (components x, y, z, w for
// x i + y j + z k + w): + and - with quaternions, * as the Hamilton product
// (or with a number), / by a number, unary -, and the methods magnitude,
// dot, normalized, conjugate, inverse, rotate and from_axis_angle (and
// to_float where the Traits name a single-precision twin). The traits also
// name the matching 3-vector class:
//
//   static constexpr const char* kVecName;   // "Vector3"
//   using Vec = ...;                          // its layout (x, y, z contiguous)
//   static constexpr auto& vec = ...;         // its binding (type, make)
#pragma once

#include "linvec/detail/arithmetic.hpp"
#include "linvec/detail/components.hpp"

#include <cmath>

namespace linvec::detail {

// r = a b (Hamilton product) of quaternions stored (x, y, z, w).
template <class T>
inline void quat_mul(const T* a, const T* b, T* r) {
    // Index 3 holds w and indices 0–2 hold x, y, z. r must not share storage with a or b, because
    // r[0] is written before a[0] and b[0] are read again for r[1]. Worked example: i times j,
    // with a = (1, 0, 0, 0) and b = (0, 1, 0, 0), gives r = (0, 0, 1, 0), which is k.
    r[0] = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    r[1] = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    r[2] = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    // The scalar part is w_a w_b minus the dot product of the two vector parts.
    r[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
}

// The rotation matrix (column-major) of a quaternion, normalised first;
// false for the zero quaternion.
template <class T>
inline bool quat_to_matrix(T x, T y, T z, T w, T* m) {
    // n is the squared norm. Using s = 2 / n in place of 2 scales every product, so a non-unit
    // quaternion gives the same rotation as its unit form without a square root. For example, (0,
    // 0, 0, 2) gives n = 4 and s = 0.5, and the result is the identity.
    T n = x * x + y * y + z * z + w * w;
    // Only an exact zero is rejected; a tiny nonzero norm still goes through.
    if (n == 0) return false;
    T s = T(2) / n;
    T xx = x * x * s, yy = y * y * s, zz = z * z * s;
    T xy = x * y * s, xz = x * z * s, yz = y * z * s;
    T wx = w * x * s, wy = w * y * s, wz = w * z * s;
    // Column-major: m[0..2] is the first column. Row i of the 3x3 part is m[i], m[4+i], m[8+i].
    m[0] = 1 - (yy + zz); m[1] = xy + wz;       m[2] = xz - wy;        m[3] = 0;
    m[4] = xy - wz;       m[5] = 1 - (xx + zz); m[6] = yz + wx;        m[7] = 0;
    m[8] = xz + wy;       m[9] = yz - wx;       m[10] = 1 - (xx + yy); m[11] = 0;
    // The translation is zero and the homogeneous corner is 1, so the matrix only rotates.
    m[12] = 0;            m[13] = 0;            m[14] = 0;             m[15] = 1;
    return true;
}

// Gathers the docstrings, function descriptors, number slots and method table of one quaternion
// class. register_class hands them to Components<Tr>.
template <class Tr>
struct QuaternionOps {
    using C = Components<Tr>;
    using E = Elementwise<C, false>;
    using T = typename Tr::T;

    // ------------------------------------------------------------ declarations

    static constexpr Text kScalarResult = E::scalar_result("");
    static constexpr Text kNormalizedResult =
        E::self_result("A unit-length copy; ZeroDivisionError for the zero quaternion.");
    static constexpr Text kConjugateResult = E::self_result("(-x, -y, -z, w).");
    static constexpr Text kInverseResult =
        E::self_result("The multiplicative inverse; ZeroDivisionError for zero.");
    // Built at compile time from the traits' vector name, for example "self, Vector3 v".
    static constexpr Text kRotateParams = Text("self, ") + Tr::kVecName + " v";
    static constexpr Text kRotateResult =
        Text(Tr::kVecName) + "\n\nv rotated by this quaternion (normalised first).";
    static constexpr Text kAxisAngleParams = Text(Tr::kVecName) + " axis, double angle";
    static constexpr Text kAxisAngleResult =
        E::self_result("The rotation by angle radians about axis (right-handed).");
    // Each descriptor carries the scope, name, parameter text and result text. The methods pass it
    // to made and fail together with __LINE__, and row uses it for the method table.
    static inline const frame::Function f_magnitude{C::kScope, "magnitude", "self", kScalarResult.s};
    static inline const frame::Function f_dot{C::kScope, "dot", E::kOtherParams.s, kScalarResult.s};
    static inline const frame::Function f_normalized{C::kScope, "normalized", "self",
                                                     kNormalizedResult.s};
    static inline const frame::Function f_conjugate{C::kScope, "conjugate", "self",
                                                    kConjugateResult.s};
    static inline const frame::Function f_inverse{C::kScope, "inverse", "self", kInverseResult.s};
    static inline const frame::Function f_rotate{C::kScope, "rotate", kRotateParams.s,
                                                 kRotateResult.s};
    static inline const frame::Function f_from_axis_angle{C::kScope, "from_axis_angle",
                                                          kAxisAngleParams.s, kAxisAngleResult.s};

    static PyObject* make4(T x, T y, T z, T w) { return C::make_from(x, y, z, w); }

    static PyTypeObject* vec_type() { return Tr::vec.type; }
    // Reads the argument through the Tr::Vec layout and returns the address of x, which relies on
    // x, y and z being contiguous. Callers must already have checked the type: py_rotate uses
    // require_arg_type, and py_from_axis_angle uses frame::required with vec_type().
    static const T* vec_data(PyObject* v) { return &reinterpret_cast<typename Tr::Vec*>(v)->x; }

    // ------------------------------------------------------------ operators

    static PyObject* product(const T* a, const T* b) {
        // Given to E::multiply as the callback for quaternion-by-quaternion products; the order
        // (a, b) is kept, because the Hamilton product does not commute.
        T r[4];
        quat_mul(a, b, r);
        return C::make(r);
    }
    static PyObject* nb_multiply(PyObject* a, PyObject* b) { return E::multiply(a, b, product); }
    static PyObject* nb_true_divide(PyObject* a, PyObject* b) { return E::divide(a, b, false); }

    // Starts from the shared slots and replaces only * and /. It is built once, when the static is
    // initialised.
    static inline PyNumberMethods number = [] {
        PyNumberMethods n = E::number_base();
        n.nb_multiply = nb_multiply;
        n.nb_true_divide = nb_true_divide;
        return n;
    }();

    // ------------------------------------------------------------ methods

    static PyObject* py_conjugate(PyObject* self, PyObject*) {
        const T* p = C::data(self);
        return made(f_conjugate, make4(-p[0], -p[1], -p[2], p[3]), __LINE__);
    }
    static PyObject* py_inverse(PyObject* self, PyObject*) {
        const T* p = C::data(self);
        // The inverse is the conjugate divided by the squared norm. For example, (0, 0, 0, 2)
        // gives n = 4 and the inverse (0, 0, 0, 0.5).
        T n = E::dot(p, p);
        if (n == 0) {
            // Sets the ZeroDivisionError that the docstring names before the descriptor reports
            // the failure.
            float_division();
            return f_inverse.fail(__LINE__);
        }
        return made(f_inverse, make4(-p[0] / n, -p[1] / n, -p[2] / n, p[3] / n), __LINE__);
    }
    // The vector rotated by the (normalised) quaternion: R v with R the
    // matrix Matrix4.create_from_quaternion gives.
    static PyObject* py_rotate(PyObject* self, PyObject* v) {
        // The type check must come before vec_data, which reinterprets the object without checking
        // it.
        if (!frame::require_arg_type(v, vec_type(), "v")) return f_rotate.fail(__LINE__);
        const T* p = C::data(self);
        T m[16];
        // The matrix step normalises, so a non-unit quaternion rotates v without scaling it.
        if (!quat_to_matrix(p[0], p[1], p[2], p[3], m)) {
            float_division();
            return f_rotate.fail(__LINE__);
        }
        const T* d = vec_data(v);
        // Only the upper 3x3 is applied, because the fourth column carries no translation. Worked
        // example: a 90° turn about z, (0, 0, √½, √½), gives m[0] = 0 and m[1] = 1, so (1, 0, 0)
        // maps to (0, 1, 0).
        PyObject* r = Tr::vec.make(m[0] * d[0] + m[4] * d[1] + m[8] * d[2],
                                   m[1] * d[0] + m[5] * d[1] + m[9] * d[2],
                                   m[2] * d[0] + m[6] * d[1] + m[10] * d[2]);
        return made(f_rotate, r, __LINE__);
    }
    // from_axis_angle(axis, angle): the rotation by `angle` radians about
    // `axis` (any length but 0), counter-clockwise looking down the axis.
    static PyObject* py_from_axis_angle(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                        PyObject* kwnames) {
        const frame::Function& f = f_from_axis_angle;
        PyObject* axis;
        double angle;
        // The axis must be of the vector class. The angle is parsed as a double.
        if (!frame::parse_vector(f, args, nargs, kwnames, frame::required(&axis, vec_type()), &angle))
            return f.fail(__LINE__);
        const T* a = vec_data(axis);
        T len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        // A zero-length axis cannot be normalised, so it raises ZeroDivisionError.
        if (len == 0) {
            float_division();
            return f.fail(__LINE__);
        }
        // Dividing sin(angle/2) by the axis length normalises the axis, so the result is a unit
        // quaternion. For example, axis (0, 0, 2) with angle π gives s = 0.5 and the quaternion
        // (0, 0, 1, cos(π/2) ≈ 0). The trigonometry runs in double and is then cast to T.
        T s = static_cast<T>(std::sin(angle / 2)) / len;
        return made(f, make4(a[0] * s, a[1] * s, a[2] * s, static_cast<T>(std::cos(angle / 2))),
                    __LINE__);
    }

    // The text is empty unless the traits name a single-precision twin.
    static constexpr Text kToFloatResult = [] {
        if constexpr (has_single<Tr>::value) return C::to_float_result("quaternion");
        else return Text();
    }();
    static inline const frame::Function f_to_float{C::kScope, "to_float", "self", kToFloatResult.s};

    static PyMethodDef* methods() {
        static MethodTable<8> table;
        // A table that is already filled is returned as it is, so repeated calls do not append the
        // rows twice.
        if (table.n) return table.get();
        table.add(row(f_magnitude, E::py_magnitude, METH_NOARGS));
        table.add(row(f_dot, E::template py_dot<f_dot>, METH_O));
        table.add(row(f_normalized, E::template py_normalized<f_normalized>, METH_NOARGS));
        table.add(row(f_conjugate, py_conjugate, METH_NOARGS));
        table.add(row(f_inverse, py_inverse, METH_NOARGS));
        table.add(row(f_rotate, py_rotate, METH_O));
        // It is declared static, so it is called on the class without an instance, and it takes
        // positional or keyword arguments through the fastcall protocol.
        table.add(row(f_from_axis_angle, py_from_axis_angle,
                      METH_FASTCALL | METH_KEYWORDS | METH_STATIC));
        if constexpr (has_single<Tr>::value)
            table.add(row(f_to_float, C::template py_to_float<f_to_float>, METH_NOARGS));
        return table.get();
    }

    // A null table gives -1, and C::register_class is then not called.
    static int register_class(PyObject* module, const Extras& extras) {
        PyMethodDef* rows = methods();
        return rows ? C::register_class(module, rows, extras) : -1;
    }
};

}  // namespace linvec::detail
