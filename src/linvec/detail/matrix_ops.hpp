// The class machinery of a 4x4 matrix stored column-major in `T m[16]`
// (element (row r, column c) at m[c * 4 + r], the order GL takes). From
// Python the matrix reads like its numpy view, a 4x4 array indexed
// [column][row] as GLSL indexes a mat4: m[c] is column c (a tuple),
// m[c, r] one element, iteration yields the four columns, and
// numpy.asarray(m) shares the storage with shape (4, 4), so that
// numpy.asarray(m).T is the matrix in the usual row-by-column order.
//
// The Traits are NumericClass's (Layout<> gives Obj, T, data and init) and
//
//   static PyObject* matmul_other(PyObject* a, PyObject* b);  // a @ b for
//       // operands other than two matrices; NotImplemented when unsupported
#pragma once

#include "frame/sequence.hpp"
#include "linvec/detail/arithmetic.hpp"

#include <cmath>

namespace linvec::detail {

// r = a x b, column-major; r may not alias a or b.
template <class T>
inline void mat_mul(const T* a, const T* b, T* r) {
    // Each result element (row, column c) is the dot product of row `row` of a with column c of b.
    // In column-major order the row of a is strided by 4 (a[k*4+row]) while the column of b is
    // contiguous (b[c*4+k]). Because r is written while a and b are still being read, an aliased r
    // would corrupt later sums.
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            // The sum restarts at zero for each element, so r needs no clearing beforehand.
            T s = 0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = s;
        }
}

// The diagonal (c, c) sits at c*4+c = 5c, that is indices 0, 5, 10 and 15. In 0..15 these are
// exactly the indices with i % 5 == 0, so one loop writes the identity.
template <class T>
inline void mat_identity(T* r) {
    for (int i = 0; i < 16; ++i) r[i] = (i % 5 == 0) ? T(1) : T(0);
}

// The adjugate (transposed cofactors) into inv; returns the determinant.
template <class T>
inline T mat_adjugate(const T* m, T* inv) {
    // Each inv entry is a signed 3x3 minor of m, placed so that inv is the transposed cofactor
    // matrix. For the identity every minor on the diagonal is 1 and every other one is 0, so inv
    // comes out as the identity and the determinant is 1.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] +
             m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] +
             m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] -
              m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] +
              m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // m[0..3] is column 0, and inv[0], inv[4], inv[8] and inv[12] are row 0 of the adjugate, which
    // are the cofactors of that column. Their dot product is the cofactor expansion along column
    // 0, which is the determinant.
    return m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
}

// The inverse; false when the determinant is 0.
template <class T>
inline bool mat_inverse(const T* m, T* out) {
    // inv is scratch space, so out is written only after the determinant check. Only an exactly
    // zero determinant is refused. Example: diag(2,2,2,2) gives an adjugate of diag(8,8,8,8) and
    // det 16, so every diagonal entry of out becomes 0.5.
    T inv[16];
    T det = mat_adjugate(m, inv);
    if (det == 0) return false;
    for (int i = 0; i < 16; ++i) out[i] = inv[i] / det;
    return true;
}

template <class T>
inline T mat_determinant(const T* m) {
    // The full adjugate is computed only for its return value; the 16 cofactors are discarded.
    T inv[16];
    return mat_adjugate(m, inv);
}

// The class docstring: what every matrix class supports, then `tail` (what
// this one adds), which continues the sentence on the numpy view.
template <class T>
constexpr Text matrix_doc(const char* name, const char* tail) {
    // The width is chosen by comparing sizeof(T) with sizeof(double): a float class reads "32" and
    // "float32", a double class "64" and "float64".
    constexpr bool d = sizeof(T) == sizeof(double);
    return Text(name) + "(values=None)\n\nA 4x4 matrix of " + (d ? "64" : "32") +
           "-bit floats stored column-major, as GL takes it.\n"
           "values: 16 numbers in column-major order or 4 columns of 4 numbers;\n"
           "None gives the identity. m[c] is column c, m[c, r] the element in\n"
           "row r of column c; iteration yields the columns; numpy.asarray(m) is a\n"
           "(4, 4) " + (d ? "float64" : "float32") + " view indexed [column][row]" + tail;
}

// Builds on NumericClass with N = 16. The mapping, buffer, iteration, repr, methods and pickling
// below all read data(o) through the same c * 4 + r layout.
template <class Tr>
struct MatrixClass : NumericClass<Tr, 16> {
    using Base = NumericClass<Tr, 16>;
    using C = MatrixClass;
    using E = Elementwise<MatrixClass>;
    using typename Base::Obj;
    using typename Base::T;
    using Base::check;
    using Base::data;
    using Base::kScope;
    using Base::type;

    // ------------------------------------------------------------ declarations

    static constexpr Text kOtherParams = Text("self, ") + Tr::kName + " other";
    // Each method's result text starts with the return type's name, then a blank line, then the
    // prose that help() shows.
    static constexpr Text kMultiplyResult =
        Text(Tr::kName) + "\n\nThe product self x other (also self @ other).";
    static constexpr Text kIdentityResult = Text(Tr::kName) + "\n\nA new identity matrix.";
    static constexpr Text kTransposedResult = Text(Tr::kName) + "\n\nA transposed copy.";
    static constexpr Text kInverseResult =
        Text(Tr::kName) + "\n\nThe inverse; ZeroDivisionError for a singular matrix.";
    // All constructor errors, from argument parsing and from reading values, are reported through
    // this declaration.
    static inline const frame::Function f_new{kScope, "__cinit__", "values=None"};
    static inline const frame::Function f_identity{kScope, "identity", "", kIdentityResult.s};
    static inline const frame::Function f_multiply{kScope, "multiply", kOtherParams.s,
                                                   kMultiplyResult.s};
    static inline const frame::Function f_transposed{kScope, "transposed", "self",
                                                     kTransposedResult.s};
    static inline const frame::Function f_inverse{kScope, "inverse", "self", kInverseResult.s};
    // The result is named after the scalar type, because determinant returns a plain number rather
    // than a matrix.
    static inline const frame::Function f_determinant{kScope, "determinant", "self",
                                                      scalar_name<T>()};
    static inline const frame::Function f_matmul{kScope, "__matmul__", "self, other"};

    // ------------------------------------------------------------ construction

    // A new exact instance holding v[0..16) (column-major); null v: identity.
    static PyObject* make(const T* v) {
        // A null v stands for the identity, so py_identity can pass nullptr instead of filling a
        // buffer itself.
        if (v) return Base::make(v);
        T id[16];
        mat_identity(id);
        return Base::make(id);
    }

    // The snapshot of a caller's sequence (frame::Items: converting an item
    // may change the sequence), with PySequence_Fast's rule for what is not
    // iterable: TypeError(`message`, formatted with the class name).
    static bool take(frame::Items* items, PyObject* seq, const char* message) {
        // Only a TypeError, meaning the input is not iterable, is replaced with the class-specific
        // message; any other error from take propagates unchanged.
        if (items->take(seq, nullptr, 16)) return true;
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, message, Tr::kName);
        }
        return false;
    }

    // Read 16 values (flat, column-major) or 4 columns of 4 into out.
    static bool read_values(PyObject* values, T* out) {
        // The %s in this message is filled with the class name by take.
        static constexpr const char* what = "%s() needs 16 numbers or 4 columns of 4 numbers, column-major";
        frame::Items items;
        if (!take(&items, values, what)) return false;
        const Py_ssize_t n = items.size();
        // Exactly 16 items are read flat and 4 items are read as columns. Any other count is a
        // ValueError. Conversion stops at the first failure and leaves out partly written, so each
        // caller passes a scratch buffer.
        if (n == 16) {
            for (int i = 0; i < 16; ++i)
                if (!convert(items[i], &out[i])) return false;
            return true;
        }
        if (n != 4) {
            PyErr_Format(PyExc_ValueError,
                         "%s() needs 16 numbers or 4 columns of 4 numbers, column-major, got %zd items",
                         Tr::kName, n);
            return false;
        }
        // Column c's values go to out[c*4+r], so each inner sequence is a column, not a row.
        // Example: [[1,2,3,4], ...] fills column 0, and m[0, 1] then reads 2.
        for (int c = 0; c < 4; ++c) {
            frame::Items col;
            if (!take(&col, items[c], what)) return false;
            if (col.size() != 4) {
                PyErr_Format(PyExc_ValueError,
                             "%s() needs 16 numbers or 4 columns of 4 numbers, column-major: column %d "
                             "has %zd values",
                             Tr::kName, c, col.size());
                return false;
            }
            for (int r = 0; r < 4; ++r)
                if (!convert(col[r], &out[c * 4 + r])) return false;
        }
        return true;
    }

    // Cls(values=None): the identity, or 16 values / 4 columns.
    static PyObject* tp_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
        PyObject* values = nullptr;
        // made and fail report errors under f_new, passing the line number.
        if (!frame::parse(f_new, args, kwds, &values)) return f_new.fail(__LINE__);
        T v[16];
        // Both an omitted argument and an explicit None give the identity.
        if (values && values != Py_None) {
            if (!read_values(values, v)) return f_new.fail(__LINE__);
        } else {
            mat_identity(v);
        }
        // make_in allocates from t rather than the exact type, so a Python subclass constructs
        // instances of itself.
        return made(f_new, Base::make_in(t, v), __LINE__);
    }

    // ------------------------------------------------------------ repr

    static PyObject* tp_repr(PyObject* o) {
        // Columns are printed as nested lists, which matches the 4-columns form that the
        // constructor accepts.
        ReprText s;
        s.add(type_name(o)).add("([");
        const T* d = data(o);
        for (int c = 0; c < 4; ++c) {
            s.add(c ? "], [" : "[");
            for (int r = 0; r < 4; ++r) {
                if (r) s.add(", ");
                s.add(d[c * 4 + r]);
            }
        }
        return s.add("]])").str();
    }

    // ------------------------------------------------------------ indexing: [column] and [column, row]

    static bool index(PyObject* key, Py_ssize_t* out) {
        // Passing IndexError makes an integer too large for Py_ssize_t raise IndexError instead of
        // being clipped. A result of -1 counts as failure only when an error is set; otherwise it
        // maps to 3 below.
        Py_ssize_t i = PyNumber_AsSsize_t(key, PyExc_IndexError);
        if (i == -1 && PyErr_Occurred()) return false;
        // Negative indices count from the end: -1 becomes 3, while -5 becomes -1 and is rejected.
        if (i < 0) i += 4;
        if (i < 0 || i >= 4) {
            PyErr_Format(PyExc_IndexError, "%s index out of range", Tr::kName);
            return false;
        }
        *out = i;
        return true;
    }

    // Decode a key: column only (row = -1) or (column, row).
    static bool decode(PyObject* key, Py_ssize_t* col, Py_ssize_t* row) {
        // A tuple key must have exactly two items. The row index is checked only if the column
        // index is valid.
        if (PyTuple_Check(key)) {
            if (PyTuple_GET_SIZE(key) != 2) {
                PyErr_Format(PyExc_IndexError, "%s takes [column] or [column, row]", Tr::kName);
                return false;
            }
            return index(PyTuple_GET_ITEM(key, 0), col) && index(PyTuple_GET_ITEM(key, 1), row);
        }
        // A key that is neither a tuple nor supports __index__ is a TypeError, not an IndexError.
        if (!PyIndex_Check(key)) {
            PyErr_Format(PyExc_TypeError, "%s indices must be integers or (column, row) pairs, not %.200s",
                         Tr::kName, Py_TYPE(key)->tp_name);
            return false;
        }
        *row = -1;
        return index(key, col);
    }

    // Returns a new tuple of four boxed values. If boxing fails partway, Ref releases the partly
    // filled tuple.
    static PyObject* column(PyObject* o, Py_ssize_t c) {
        frame::Ref t = frame::Ref::steal(PyTuple_New(4));
        if (!t) return nullptr;
        for (int r = 0; r < 4; ++r) {
            PyObject* v = box(data(o)[c * 4 + r]);
            if (!v) return nullptr;
            PyTuple_SET_ITEM(t.get(), r, v);
        }
        return t.release();
    }

    // The length is the number of columns, which matches what m[c] and iteration yield.
    static Py_ssize_t mp_length(PyObject*) { return 4; }

    // A negative r marks a column-only key. Example: m[1, 2] reads data[1*4+2], which is data[6].
    static PyObject* mp_subscript(PyObject* o, PyObject* key) {
        Py_ssize_t c, r;
        if (!decode(key, &c, &r)) return nullptr;
        return r < 0 ? column(o, c) : box(data(o)[c * 4 + r]);
    }

    static int mp_ass_subscript(PyObject* o, PyObject* key, PyObject* v) {
        // A null v means `del m[key]`, which is refused.
        if (!v) {
            PyErr_Format(PyExc_TypeError, "'%s' object doesn't support item deletion", Tr::kName);
            return -1;
        }
        // A column is taken as it is now, before the key's __index__ runs;
        // one that is not iterable is reported after the key is checked.
        frame::Items col;
        bool iterable = true;
        // For a tuple key, v is a single number and is not taken as a column, so col stays empty.
        if (!PyTuple_Check(key) && !col.take(v, nullptr, 4)) {
            if (!PyErr_ExceptionMatches(PyExc_TypeError)) return -1;
            PyErr_Clear();
            iterable = false;
        }
        Py_ssize_t c, r;
        // The key is checked before the non-iterable error is raised, so a bad key is reported
        // first.
        if (!decode(key, &c, &r)) return -1;
        if (!iterable) {
            PyErr_SetString(PyExc_TypeError, "a column is 4 numbers");
            return -1;
        }
        // The number is converted before it is stored, so a failed conversion leaves the element
        // unchanged.
        if (r >= 0) {
            T value;
            if (!convert(v, &value)) return -1;
            data(o)[c * 4 + r] = value;
            return 0;
        }
        // Checking the length before any store means a column of the wrong length changes nothing.
        if (col.size() != 4) {
            PyErr_Format(PyExc_ValueError, "a column is 4 numbers, got %zd", col.size());
            return -1;
        }
        // All four values are converted before any is written, so a failure on the third value
        // leaves the whole column as it was.
        T values[4];
        for (int i = 0; i < 4; ++i)
            if (!convert(col[i], &values[i])) return -1;
        for (int i = 0; i < 4; ++i) data(o)[c * 4 + i] = values[i];
        return 0;
    }

    // The slots are the length, the read and the write or delete of m[key].
    static inline PyMappingMethods mapping = {mp_length, mp_subscript, mp_ass_subscript};

    // Iteration yields the four columns, as a snapshot.
    static PyObject* tp_iter(PyObject* o) {
        // The four column tuples are built up front and then iterated, so writes to the matrix
        // during the loop do not change what the loop yields.
        frame::Ref cols = frame::Ref::steal(PyTuple_New(4));
        if (!cols) return nullptr;
        for (int c = 0; c < 4; ++c) {
            PyObject* col = column(o, c);
            if (!col) return nullptr;
            PyTuple_SET_ITEM(cols.get(), c, col);
        }
        return PyObject_GetIter(cols.get());
    }

    // ------------------------------------------------------------ buffer: 4 x 4, [column][row]

    static int getbuffer(PyObject* o, Py_buffer* view, int flags) {
        // The first index steps one column (4 * sizeof(T) bytes) and the second steps one element,
        // so view[c][r] is m[c*4+r]. That gives strides (16, 4) for float and (32, 8) for double.
        // The arrays are static because the Py_buffer keeps pointers to them after this call
        // returns.
        static Py_ssize_t shape[2] = {4, 4};
        static Py_ssize_t strides[2] = {4 * static_cast<Py_ssize_t>(sizeof(T)),
                                        static_cast<Py_ssize_t>(sizeof(T))};
        return Base::view(o, view, flags, 2, shape, strides);
    }
    // No release slot is set.
    static inline PyBufferProcs buffer = {getbuffer, nullptr};

    // ------------------------------------------------------------ C-level bodies

    static PyObject* multiply(Obj* a, Obj* b) {
        // make builds the exact class, so the product of two subclass instances is a base-class
        // instance.
        T r[16];
        mat_mul(Tr::data(a), Tr::data(b), r);
        return make(r);
    }

    // ------------------------------------------------------------ operators

    // m * s and s * m: every element scaled. (The matrix product is @.)
    static PyObject* nb_multiply(PyObject* a, PyObject* b) { return E::multiply(a, b, nullptr); }
    // check accepts subclasses. Any other pairing, such as a matrix with a vector or a
    // non-instance on either side, is handled by Tr::matmul_other.
    static PyObject* nb_matrix_multiply(PyObject* a, PyObject* b) {
        if (check(a) && check(b))
            return made(f_matmul, multiply(reinterpret_cast<Obj*>(a), reinterpret_cast<Obj*>(b)),
                        __LINE__);
        return Tr::matmul_other(a, b);
    }

    // The table starts from the elementwise defaults; only * (scaling) and @ (matrix product) are
    // replaced.
    static inline PyNumberMethods number = [] {
        PyNumberMethods n = E::number_base();
        n.nb_multiply = nb_multiply;
        n.nb_matrix_multiply = nb_matrix_multiply;
        return n;
    }();

    // ------------------------------------------------------------ methods

    static PyObject* py_identity(PyObject*, PyObject*) { return made(f_identity, make(nullptr), __LINE__); }
    // other must be an instance of this class; the check runs before the cast that multiply relies
    // on.
    static PyObject* py_multiply(PyObject* self, PyObject* other) {
        if (!frame::require_arg_type(other, &type, "other")) return f_multiply.fail(__LINE__);
        return made(f_multiply,
                    multiply(reinterpret_cast<Obj*>(self), reinterpret_cast<Obj*>(other)), __LINE__);
    }
    // Element (row, c) of self moves to (c, row) of the copy. Example: data[1], which is row 1 of
    // column 0, lands at r[4].
    static PyObject* py_transposed(PyObject* self, PyObject*) {
        T r[16];
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row) r[row * 4 + c] = data(self)[c * 4 + row];
        return made(f_transposed, make(r), __LINE__);
    }
    // When the determinant is exactly zero, float_division sets the error before fail reports it
    // under f_inverse.
    static PyObject* py_inverse(PyObject* self, PyObject*) {
        T r[16];
        if (!mat_inverse(data(self), r)) {
            float_division();
            return f_inverse.fail(__LINE__);
        }
        return made(f_inverse, make(r), __LINE__);
    }
    static PyObject* py_determinant(PyObject* self, PyObject*) {
        // The determinant is returned directly, without going through made.
        return box(mat_determinant(data(self)));
    }

    // Only Traits that name a single-precision twin get a result text. Otherwise the text is
    // empty, and the table below skips to_float.
    static constexpr Text kToFloatResult = [] {
        if constexpr (has_single<Tr>::value) return Base::to_float_result("matrix");
        else return Text();
    }();
    static inline const frame::Function f_to_float{kScope, "to_float", "self", kToFloatResult.s};

    // The method table: the common methods, to_float where the class has a
    // twin, then the module's own `more` (null-terminated, may be null).
    static PyMethodDef* methods(const PyMethodDef* more) {
        // The table is built on the first call only; later calls return it unchanged, whatever
        // `more` they pass.
        static MethodTable<16> table;
        if (table.n) return table.get();
        // identity is registered as static, so it is called on the class, as in Cls.identity().
        table.add(row(f_identity, py_identity, METH_NOARGS | METH_STATIC));
        table.add(row(f_multiply, py_multiply, METH_O));
        table.add(row(f_transposed, py_transposed, METH_NOARGS));
        table.add(row(f_inverse, py_inverse, METH_NOARGS));
        table.add(row(f_determinant, py_determinant, METH_NOARGS));
        if constexpr (has_single<Tr>::value)
            table.add(row(f_to_float, Base::template py_to_float<f_to_float>, METH_NOARGS));
        table.add_all(more);
        return table.get();
    }

    // ------------------------------------------------------------ pickling: the 16 values

    static PyObject* state_get(PyObject* o) {
        // The pickled state is the 16 values in column-major order, the flat form that read_values
        // accepts.
        frame::Ref t = frame::Ref::steal(PyTuple_New(16));
        if (!t) return nullptr;
        for (int i = 0; i < 16; ++i) {
            PyObject* v = box(data(o)[i]);
            if (!v) return nullptr;
            PyTuple_SET_ITEM(t.get(), i, v);
        }
        return t.release();
    }
    static int state_set(PyObject* o, PyObject* v) {
        T vals[16];
        // Values are read into a local buffer first, so an invalid state leaves the matrix
        // unchanged.
        if (!read_values(v, vals)) return -1;
        for (int i = 0; i < 16; ++i) data(o)[i] = vals[i];
        return 0;
    }
    // A single state field named "m" carries all 16 numbers.
    static inline const frame::StateField state_fields[1] = {{"m", state_get, state_set}};
    static constexpr StateNames kState = state_names("m");

    // ------------------------------------------------------------ registration

    static int register_class(PyObject* module, const Extras& extras) {
        // The method table must exist before describe, which stores the pointer in the class spec.
        PyMethodDef* rows = methods(extras.methods);
        if (!rows) return -1;
        // describe supplies the fields common to all numeric classes. The matrix slots are set on
        // top of them, and register_spec also makes numpy operands defer to this class's
        // operators.
        frame::ClassSpec class_spec = Base::describe(rows, extras);
        class_spec.tp_new = tp_new;
        class_spec.as_mapping = &mapping;
        class_spec.as_buffer = &buffer;
        class_spec.tp_repr = tp_repr;
        class_spec.tp_iter = tp_iter;
        pickle_state(class_spec, kState, state_fields, 1);
        return Base::register_spec(module, class_spec);
    }
};

}  // namespace linvec::detail
