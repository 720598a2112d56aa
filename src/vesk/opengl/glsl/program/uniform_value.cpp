// Uniform values: a Python value converted by the uniform's GL type and set
// with glProgramUniform* (the program need not be bound), and the value read
// back with glGetUniform*.
//
// A caller's sequence is converted from a snapshot of its items
// (frame::Items): a number's __float__ or __index__ may change the list it
// sits in while it is converted.
#include "internal.hpp"

#include "frame/sequence.hpp"
#include "linvec/matrix4.hpp"
#include "linvec/matrix4f.hpp"
#include "linvec/vector2.hpp"
#include "linvec/vector2f.hpp"
#include "linvec/vector3.hpp"
#include "linvec/vector3f.hpp"
#include "linvec/vector4.hpp"
#include "linvec/vector4f.hpp"

#include <cstdarg>
#include <cstring>

namespace vesk::program::detail {
namespace {

using frame::Ref;

// ------------------------------------------------------------------ errors

// TypeError "uniform 'n' of type T cannot be set from C<detail>"; -1.
int does_not_fit(const Uniform* u, PyObject* value, const char* detail_format = nullptr, ...) {
    // Detail text is optional. If formatting it fails, that error is returned as it is.
    Ref detail;
    if (detail_format) {
        va_list ap;
        va_start(ap, detail_format);
        detail = Ref::steal(PyUnicode_FromFormatV(detail_format, ap));
        va_end(ap);
        if (!detail) return -1;
    }
    char type[48];
    type_text(u->type, u->size, type);
    if (detail)
        PyErr_Format(PyExc_TypeError, "uniform '%U' of type %s cannot be set from %.200s%U", u->name,
                     type, Py_TYPE(value)->tp_name, detail.get());
    else
        PyErr_Format(PyExc_TypeError, "uniform '%U' of type %s cannot be set from %.200s", u->name,
                     type, Py_TYPE(value)->tp_name);
    return -1;
}

// Unit bases get a ValueError that states the accepted range, 0 to INT32_MAX. Int and Uint bases
// get an OverflowError.
int out_of_range(const Uniform* u, const TypeInfo* t, PyObject* number) {
    char type[48];
    type_text(u->type, u->size, type);
    if (t->base == Base::Unit)
        PyErr_Format(PyExc_ValueError, "uniform '%U' of type %s takes a unit from 0 to 2147483647, not %R",
                     u->name, type, number);
    else
        PyErr_Format(PyExc_OverflowError, "uniform '%U' of type %s cannot hold %R", u->name, type, number);
    return -1;
}

// ------------------------------------------------------------------ conversion

// Converted components, packed as the glProgramUniform* call of the base
// takes them: GLfloat, GLdouble, GLint or GLuint.
struct Packed {
    // The base decides the component width: GLdouble for Double and 4 bytes for every other base,
    // so GLfloat, GLint and GLuint components share one layout.
    Base base;
    unsigned char* bytes;
    void put_real(int i, double v) const {
        if (base == Base::Double) reinterpret_cast<GLdouble*>(bytes)[i] = v;
        else reinterpret_cast<GLfloat*>(bytes)[i] = (GLfloat)v;
    }
    void put_int(int i, int32_t v) const { reinterpret_cast<GLint*>(bytes)[i] = v; }
    void put_uint(int i, uint32_t v) const { reinterpret_cast<GLuint*>(bytes)[i] = v; }
    // Offsets by components, not elements. For a dvec3 array, set_array asks for at(2*3) for
    // element 2, which is 6*8 = 48 bytes in.
    Packed at(Py_ssize_t i) const { return Packed{base, bytes + (size_t)i * width(base)}; }
    static size_t width(Base b) { return b == Base::Double ? sizeof(GLdouble) : 4; }
};

// The widest element: a dmat4.
constexpr size_t kElementBytes = 16 * sizeof(GLdouble);

// One scalar. Returns 0; 1 when the object does not fit the base (no error
// set); -1 with an error set.
int convert_scalar(const Uniform* u, const TypeInfo* t, PyObject* v, const Packed& out, int i) {
    // Float and Double bases accept a float, an int, any __index__ object or any __float__ object.
    // A TypeError raised while converting counts as "does not fit" (1). Any other error is passed
    // on (-1).
    switch (t->base) {
        case Base::Float:
        case Base::Double: {
            double d;
            if (PyFloat_Check(v)) {
                d = PyFloat_AS_DOUBLE(v);
            } else if (PyLong_Check(v) || PyIndex_Check(v) ||
                       (Py_TYPE(v)->tp_as_number && Py_TYPE(v)->tp_as_number->nb_float)) {
                d = PyFloat_AsDouble(v);
                // -1.0 is also a valid result, so only PyErr_Occurred tells a failure apart.
                if (d == -1.0 && PyErr_Occurred()) {
                    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return -1;
                    PyErr_Clear();
                    return 1;
                }
            } else {
                return 1;
            }
            out.put_real(i, d);
            return 0;
        }
        case Base::Bool: {
            // Bool bases take exact True or False, or any object with a numeric slot, stored by
            // its truth value: 0.0 stores 0 and 2 stores 1. A str has no numeric slot and returns
            // 1.
            if (v == Py_True || v == Py_False) {
                out.put_int(i, v == Py_True);
                return 0;
            }
            PyNumberMethods* nb = Py_TYPE(v)->tp_as_number;
            if (!nb || !(nb->nb_index || nb->nb_int || nb->nb_float)) return 1;
            int truth = PyObject_IsTrue(v);
            if (truth < 0) return -1;
            out.put_int(i, truth);
            return 0;
        }
        case Base::Int:
        case Base::Uint:
        case Base::Unit: {
            // Integer bases need __index__, so a float such as 1.5 does not fit. The ranges are
            // Int INT32_MIN..INT32_MAX, Uint 0..UINT32_MAX and Unit 0..INT32_MAX. For example, -1
            // for a uint raises OverflowError.
            if (!PyIndex_Check(v)) return 1;
            Ref n = Ref::steal(PyNumber_Index(v));
            if (!n) return -1;
            int overflow = 0;
            long long x = PyLong_AsLongLongAndOverflow(n.get(), &overflow);
            // An int too large for long long sets `overflow` without an error and is sent to
            // out_of_range. An error here means the call itself failed.
            if (x == -1 && PyErr_Occurred()) return -1;
            long long lo = t->base == Base::Int ? INT32_MIN : 0;
            long long hi = t->base == Base::Uint ? (long long)UINT32_MAX : INT32_MAX;
            if (overflow || x < lo || x > hi) return out_of_range(u, t, n.get());
            if (t->base == Base::Uint) out.put_uint(i, (uint32_t)x);
            else out.put_int(i, (int32_t)x);
            return 0;
        }
    }
    // Reached only for a base the switch does not list.
    return 1;
}

// str, bytes and bytearray pass PySequence_Check but are never taken as vectors or arrays, so
// "abc" is not read as three items.
bool is_text(PyObject* v) { return PyUnicode_Check(v) || PyBytes_Check(v) || PyByteArray_Check(v); }

template <class V>
void put2(const Packed& out, const V* p) {
    out.put_real(0, p->x), out.put_real(1, p->y);
}
template <class V>
void put3(const Packed& out, const V* p) {
    out.put_real(0, p->x), out.put_real(1, p->y), out.put_real(2, p->z);
}
template <class V>
void put4(const Packed& out, const V* p) {
    out.put_real(0, p->x), out.put_real(1, p->y), out.put_real(2, p->z), out.put_real(3, p->w);
}

// A vector or matrix from a linvec object of the same shape (float bases
// only): true when it was one. Reads the object's fields; runs no Python.
bool convert_linvec(const TypeInfo* t, PyObject* v, const Packed& out) {
    namespace lv = linvec;
    if (!t->is_real()) return false;
    // A 4x4 type takes a Matrix4f or a Matrix4. Its 16 stored values are copied in order, and
    // put_real narrows or widens them to the uniform's base.
    if (t->cols == 4 && t->rows == 4) {
        if (lv::matrix4f::check(v)) {
            const float* m = reinterpret_cast<lv::matrix4f::Matrix4f*>(v)->m;
            for (int i = 0; i < 16; ++i) out.put_real(i, m[i]);
            return true;
        }
        if (lv::matrix4::check(v)) {
            const double* m = reinterpret_cast<lv::matrix4::Matrix4*>(v)->m;
            for (int i = 0; i < 16; ++i) out.put_real(i, m[i]);
            return true;
        }
        return false;
    }
    // Other matrix shapes have no linvec form and fall back to the sequence path.
    if (t->cols != 1) return false;
    switch (t->rows) {
        case 2:
            if (lv::vector2f::check(v)) return put2(out, reinterpret_cast<lv::vector2f::Vector2f*>(v)), true;
            if (lv::vector2::check(v)) return put2(out, reinterpret_cast<lv::vector2::Vector2*>(v)), true;
            return false;
        case 3:
            if (lv::vector3f::check(v)) return put3(out, reinterpret_cast<lv::vector3f::Vector3f*>(v)), true;
            if (lv::vector3::check(v)) return put3(out, reinterpret_cast<lv::vector3::Vector3*>(v)), true;
            return false;
        case 4:
            if (lv::vector4f::check(v)) return put4(out, reinterpret_cast<lv::vector4f::Vector4f*>(v)), true;
            if (lv::vector4::check(v)) return put4(out, reinterpret_cast<lv::vector4::Vector4*>(v)), true;
            return false;
        default:
            return false;
    }
}

// A matrix given as `cols` columns of `rows` numbers each (the order linvec
// matrices iterate in, and GL's). `columns` is the snapshot of `v`.
int convert_columns(const Uniform* u, const TypeInfo* t, PyObject* v, const frame::Items& columns,
                    const Packed& out) {
    // The caller has checked that `columns` holds exactly cols items. The component at column c,
    // row r goes to index c*rows+r: for a mat3x2 (3 columns, 2 rows), column 1 row 0 lands at 2.
    for (int c = 0; c < t->cols; ++c) {
        PyObject* column = columns[c];
        if (is_text(column) || !PySequence_Check(column))
            return does_not_fit(u, v, " (column %d: %.200s)", c, Py_TYPE(column)->tp_name);
        frame::Items col;
        // Each column is snapshotted too, because its items' conversions may run Python code just
        // as the outer items' can.
        if (!col.take(column)) return -1;
        if (col.size() != t->rows)
            return does_not_fit(u, v, " (column %d of length %zd)", c, col.size());
        for (int r = 0; r < t->rows; ++r) {
            PyObject* item = col[r];
            int rc = convert_scalar(u, t, item, out, c * t->rows + r);
            if (rc < 0) return -1;
            if (rc == 1)
                return does_not_fit(u, v, " (column %d, row %d: %.200s)", c, r, Py_TYPE(item)->tp_name);
        }
    }
    return 0;
}

// One element of the uniform (a scalar, vector or matrix) into out[0..n).
// Returns 0, or -1 with an error set (the TypeError naming the uniform when
// the value does not fit).
int convert_element(const Uniform* u, const TypeInfo* t, PyObject* v, const Packed& out) {
    const int n = t->components();
    // A scalar goes straight to convert_scalar, and its "does not fit" result becomes the
    // TypeError naming the uniform.
    if (n == 1) {
        int r = convert_scalar(u, t, v, out, 0);
        return r == 1 ? does_not_fit(u, v) : r;
    }
    // linvec objects are tried before the sequence protocol because reading them runs no Python
    // code.
    if (convert_linvec(t, v, out)) return 0;
    if (is_text(v) || !PySequence_Check(v)) return does_not_fit(u, v);
    frame::Items items;
    if (!items.take(v)) return -1;
    const Py_ssize_t len = items.size();
    // A matrix takes either cols columns or one flat sequence. A length equal to cols picks
    // columns: mat2 from [[1,2],[3,4]] has length 2 and goes to convert_columns, while [1,2,3,4]
    // has length 4 and is read flat.
    if (t->cols > 1 && len == t->cols) return convert_columns(u, t, v, items, out);
    // A vector or a flat matrix needs exactly n items, so a vec3 from a 2-tuple fails with " of
    // length 2".
    if (len != n) return does_not_fit(u, v, " of length %zd", len);
    for (int i = 0; i < n; ++i) {
        PyObject* item = items[i];
        int r = convert_scalar(u, t, item, out, i);
        if (r < 0) return -1;
        if (r == 1) return does_not_fit(u, v, " (item %d: %.200s)", i, Py_TYPE(item)->tp_name);
    }
    return 0;
}

// ------------------------------------------------------------------ upload

void upload_matrix(const TypeInfo* t, GLuint program, GLint location, GLsizei count, const void* p) {
    const bool d = t->base == Base::Double;
    auto f = static_cast<const GLfloat*>(p);
    auto g = static_cast<const GLdouble*>(p);
    // The shape key is cols*10+rows. A mat2x3 (2 columns, 3 rows) gives 23 and uses the 2x3 call,
    // whose GL name puts columns first. Transpose is always GL_FALSE because the data is packed
    // column-major. A key not listed uploads nothing.
    switch (t->cols * 10 + t->rows) {
        case 22: d ? glProgramUniformMatrix2dv(program, location, count, GL_FALSE, g)
                   : glProgramUniformMatrix2fv(program, location, count, GL_FALSE, f); break;
        case 33: d ? glProgramUniformMatrix3dv(program, location, count, GL_FALSE, g)
                   : glProgramUniformMatrix3fv(program, location, count, GL_FALSE, f); break;
        case 44: d ? glProgramUniformMatrix4dv(program, location, count, GL_FALSE, g)
                   : glProgramUniformMatrix4fv(program, location, count, GL_FALSE, f); break;
        case 23: d ? glProgramUniformMatrix2x3dv(program, location, count, GL_FALSE, g)
                   : glProgramUniformMatrix2x3fv(program, location, count, GL_FALSE, f); break;
        case 24: d ? glProgramUniformMatrix2x4dv(program, location, count, GL_FALSE, g)
                   : glProgramUniformMatrix2x4fv(program, location, count, GL_FALSE, f); break;
        case 32: d ? glProgramUniformMatrix3x2dv(program, location, count, GL_FALSE, g)
                   : glProgramUniformMatrix3x2fv(program, location, count, GL_FALSE, f); break;
        case 34: d ? glProgramUniformMatrix3x4dv(program, location, count, GL_FALSE, g)
                   : glProgramUniformMatrix3x4fv(program, location, count, GL_FALSE, f); break;
        case 42: d ? glProgramUniformMatrix4x2dv(program, location, count, GL_FALSE, g)
                   : glProgramUniformMatrix4x2fv(program, location, count, GL_FALSE, f); break;
        case 43: d ? glProgramUniformMatrix4x3dv(program, location, count, GL_FALSE, g)
                   : glProgramUniformMatrix4x3fv(program, location, count, GL_FALSE, f); break;
    }
}

void upload(const TypeInfo* t, GLuint program, GLint location, GLsizei count, const void* p) {
    // Matrices are sent to upload_matrix. Scalars and vectors are picked by base and then by row
    // count.
    if (t->cols > 1) return upload_matrix(t, program, location, count, p);
    switch (t->base) {
        case Base::Float: {
            auto f = static_cast<const GLfloat*>(p);
            switch (t->rows) {
                case 1: glProgramUniform1fv(program, location, count, f); break;
                case 2: glProgramUniform2fv(program, location, count, f); break;
                case 3: glProgramUniform3fv(program, location, count, f); break;
                case 4: glProgramUniform4fv(program, location, count, f); break;
            }
            break;
        }
        case Base::Double: {
            auto g = static_cast<const GLdouble*>(p);
            switch (t->rows) {
                case 1: glProgramUniform1dv(program, location, count, g); break;
                case 2: glProgramUniform2dv(program, location, count, g); break;
                case 3: glProgramUniform3dv(program, location, count, g); break;
                case 4: glProgramUniform4dv(program, location, count, g); break;
            }
            break;
        }
        case Base::Uint: {
            auto v = static_cast<const GLuint*>(p);
            switch (t->rows) {
                case 1: glProgramUniform1uiv(program, location, count, v); break;
                case 2: glProgramUniform2uiv(program, location, count, v); break;
                case 3: glProgramUniform3uiv(program, location, count, v); break;
                case 4: glProgramUniform4uiv(program, location, count, v); break;
            }
            break;
        }
        case Base::Int:
        case Base::Bool:
        // convert_scalar packed Bool and Unit values as GLint, so they use the iv calls too.
        case Base::Unit: {
            auto v = static_cast<const GLint*>(p);
            switch (t->rows) {
                case 1: glProgramUniform1iv(program, location, count, v); break;
                case 2: glProgramUniform2iv(program, location, count, v); break;
                case 3: glProgramUniform3iv(program, location, count, v); break;
                case 4: glProgramUniform4iv(program, location, count, v); break;
            }
            break;
        }
    }
}

// Storage for the converted elements of an array: on the stack for small
// arrays, from PyMem otherwise.
class Storage {
public:
    // A request up to 4 of the widest elements (512 bytes) uses the inline buffer. A larger one is
    // allocated from PyMem, and a failed allocation leaves MemoryError set and returns null.
    unsigned char* get(size_t bytes) {
        if (bytes <= sizeof small_) return small_;
        heap_ = static_cast<unsigned char*>(PyMem_Malloc(bytes));
        if (!heap_) PyErr_NoMemory();
        return heap_;
    }
    // PyMem_Free ignores null, so storage served from the inline buffer frees nothing.
    ~Storage() { PyMem_Free(heap_); }

private:
    // Aligned for GLdouble so that double components can be written in place.
    alignas(GLdouble) unsigned char small_[4 * kElementBytes];
    unsigned char* heap_ = nullptr;
};

// An array: a sequence of 1 to size elements, from element 0 on.
int set_array(Uniform* self, const TypeInfo* t, PyObject* value) {
    // Only count elements are set, starting at element 0. For example, float[4] from [1, 2]
    // uploads two floats. An empty sequence, or one longer than size, is refused.
    if (is_text(value) || !PySequence_Check(value)) return does_not_fit(self, value);
    frame::Items items;
    if (!items.take(value)) return -1;
    const Py_ssize_t count = items.size();
    if (count < 1 || count > self->size) return does_not_fit(self, value, " of length %zd", count);
    Storage storage;
    const Py_ssize_t n = t->components();
    // vec3[10] with 10 items needs 10*3*4 = 120 bytes and stays inline. dmat4[8] needs 8*16*8 =
    // 1024 bytes and goes to the heap.
    unsigned char* bytes = storage.get((size_t)(count * n) * Packed::width(t->base));
    if (!bytes) return -1;
    const Packed data{t->base, bytes};
    // The first element that fails ends the call before anything is uploaded.
    for (Py_ssize_t i = 0; i < count; ++i)
        if (convert_element(self, t, items[i], data.at(i * n)) < 0) return -1;
    // Converting may have run Python code that released the program or
    // changed the current context.
    if (!usable(self->program, "uniform", self->name)) return -1;
    // glProgramUniform* with a count writes consecutive array elements starting at the uniform's
    // location.
    upload(t, self->program->name.id, self->location, (GLsizei)count, bytes);
    return 0;
}

// ------------------------------------------------------------------ reading

// One element read back at `location`.
PyObject* read_element(const Uniform* u, const TypeInfo* t, GLint location) {
    const int n = t->components();
    const GLuint program = u->program->name.id;
    // Sized for the widest element, so any single element fits.
    alignas(GLdouble) unsigned char s[kElementBytes];
    switch (t->base) {
        case Base::Float: glGetUniformfv(program, location, reinterpret_cast<GLfloat*>(s)); break;
        case Base::Double: glGetUniformdv(program, location, reinterpret_cast<GLdouble*>(s)); break;
        case Base::Uint: glGetUniformuiv(program, location, reinterpret_cast<GLuint*>(s)); break;
        // Int, Bool and Unit read as GLint. Bool is turned back into True or False below.
        default: glGetUniformiv(program, location, reinterpret_cast<GLint*>(s)); break;
    }
    // glGetUniform* writes a packed array of its own element type.
    auto item = [&](int i) -> PyObject* {
        switch (t->base) {
            case Base::Float: return PyFloat_FromDouble(reinterpret_cast<const GLfloat*>(s)[i]);
            case Base::Double: return PyFloat_FromDouble(reinterpret_cast<const GLdouble*>(s)[i]);
            case Base::Uint: return PyLong_FromUnsignedLong(reinterpret_cast<const GLuint*>(s)[i]);
            case Base::Bool: return PyBool_FromLong(reinterpret_cast<const GLint*>(s)[i]);
            default: return PyLong_FromLong(reinterpret_cast<const GLint*>(s)[i]);
        }
    };
    // A scalar comes back bare. Vectors and matrices come back as one flat tuple of n components
    // in GL's order, which is column-major for matrices.
    if (n == 1) return item(0);
    Ref tuple = Ref::steal(PyTuple_New(n));
    if (!tuple) return nullptr;
    for (int i = 0; i < n; ++i) {
        PyObject* x = item(i);
        // On failure the Ref releases the partly filled tuple.
        if (!x) return nullptr;
        PyTuple_SET_ITEM(tuple.get(), i, x);
    }
    return tuple.release();
}

}  // namespace

// ------------------------------------------------------------------ entries

int set_value(Uniform* self, PyObject* value) {
    // The link is checked before any conversion, so a released program or a context that is not
    // current fails first.
    if (!usable(self->program, "uniform", self->name)) return -1;
    const TypeInfo* t = self->info;
    // make_uniform leaves info null for a type find_type does not know.
    if (!t) {
        char type[48];
        PyErr_Format(PyExc_TypeError, "uniform '%U' of type %s cannot be set", self->name,
                     type_text(self->type, self->size, type));
        return -1;
    }
    // make_uniform stores at least 1, so only array uniforms take this path.
    if (self->size > 1) return set_array(self, t, value);
    // A mat4 straight from a Matrix4f's column-major floats: the common
    // per-draw call, without a copy.
    if (t->type == GL_FLOAT_MAT4 && linvec::matrix4f::check(value)) {
        // No Python code runs between the check above and this call, so the earlier usable check
        // still holds.
        glProgramUniformMatrix4fv(self->program->name.id, self->location, 1, GL_FALSE,
                                  reinterpret_cast<linvec::matrix4f::Matrix4f*>(value)->m);
        return 0;
    }
    alignas(GLdouble) unsigned char one[kElementBytes];
    // Only one element is packed, so the fixed buffer is enough.
    if (convert_element(self, t, value, Packed{t->base, one}) < 0) return -1;
    // Converting may have run Python code that released the program or
    // changed the current context.
    if (!usable(self->program, "uniform", self->name)) return -1;
    upload(t, self->program->name.id, self->location, 1, one);
    return 0;
}

PyObject* get_value(Uniform* self) {
    if (!usable(self->program, "uniform", self->name)) return nullptr;
    const TypeInfo* t = self->info;
    if (!t) {
        char type[48];
        PyErr_Format(PyExc_TypeError, "uniform '%U' of type %s cannot be read", self->name,
                     type_text(self->type, self->size, type));
        return nullptr;
    }
    // A plain uniform reads back one element at its stored location.
    if (self->size <= 1) return read_element(self, t, self->location);
    Ref tuple = Ref::steal(PyTuple_New(self->size));
    if (!tuple) return nullptr;
    // Only element 0's location is stored, so each later element's location is looked up by its
    // name, such as "lights[2]". An element whose location is -1 reads as None.
    for (int32_t i = 0; i < self->size; ++i) {
        GLint location = self->location;
        if (i > 0) {
            Ref element = Ref::steal(PyUnicode_FromFormat("%U[%d]", self->name, (int)i));
            const char* text = element ? PyUnicode_AsUTF8(element.get()) : nullptr;
            if (!text) return nullptr;
            location = glGetUniformLocation(self->program->name.id, text);
        }
        PyObject* x = location < 0 ? frame::none() : read_element(self, t, location);
        if (!x) return nullptr;
        PyTuple_SET_ITEM(tuple.get(), i, x);
    }
    return tuple.release();
}

int import_value_types() {
    namespace lv = linvec;
    // The linvec C APIs must be imported before their check functions are used. The first failure
    // stops the imports and returns -1 with that error set.
    if (lv::vector2::import_api() < 0 || lv::vector2f::import_api() < 0 || lv::vector3::import_api() < 0 ||
        lv::vector3f::import_api() < 0 || lv::vector4::import_api() < 0 || lv::vector4f::import_api() < 0 ||
        lv::matrix4::import_api() < 0 || lv::matrix4f::import_api() < 0)
        return -1;
    return 0;
}

}  // namespace vesk::program::detail
