// Pieces shared by the linvec modules' implementations (not a module
// contract): texts composed at compile time (dotted names, parameter lists,
// docstrings), per-element-type conversions, the shortest round-trip repr
// of a number, buffers, method tables, the pickle checksum and the module
// init. Nothing here allocates with the C++ runtime: what a method builds at
// run time goes into fixed buffers or Python objects.
#pragma once

#include "frame/function.hpp"
#include "frame/messages.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace linvec::detail {

// ---------------------------------------------------------------- compile-time texts

// A string composed at compile time from the header's names (kModule,
// kClass) and the Traits' texts, so that a dotted name, parameter list or
// docstring is spelled once and built without allocating. A composition
// that does not fit fails to compile (the throw is never evaluated at run
// time: every Text is a constant).
struct Text {
    static constexpr std::size_t kCapacity = 640;
    char s[kCapacity] = {};
    std::size_t n = 0;

    constexpr Text() = default;
    constexpr Text(const char* p) { append(p); }  // NOLINT: implicit from literals
    constexpr Text& append(const char* p) {
        for (; *p; ++p) {
            if (n + 1 >= kCapacity) throw "linvec::detail::Text: too long";
            s[n++] = *p;
        }
        return *this;
    }
    constexpr Text& append(const Text& t) { return append(t.s); }
    constexpr const char* c_str() const { return s; }
};

constexpr Text operator+(Text a, const char* b) { return a.append(b); }
constexpr Text operator+(Text a, const Text& b) { return a.append(b); }

// "a, b, c" from names[0..n).
constexpr Text joined(const char* const* names, int n, const char* sep = ", ") {
    Text t;
    for (int i = 0; i < n; ++i) {
        if (i) t.append(sep);
        t.append(names[i]);
    }
    return t;
}

// A whole number as text ("-12"); with `point`, as a float literal ("1.0").
constexpr Text whole_number(long long v, bool point) {
    char digits[24] = {};
    int k = 0;
    unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : v;
    do {
        digits[k++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    Text t;
    if (v < 0) t.append("-");
    char one[2] = {};
    while (k) {
        one[0] = digits[--k];
        t.append(one);
    }
    if (point) t.append(".0");
    return t;
}

// "0x1234abcd"
constexpr Text hex(uint32_t v) {
    Text t("0x");
    char digits[9] = {};
    int k = 0;
    do {
        digits[k++] = "0123456789abcdef"[v & 15u];
        v >>= 4;
    } while (v);
    char one[2] = {};
    while (k) {
        one[0] = digits[--k];
        t.append(one);
    }
    return t;
}

// The fixed checksum of a pickled state: CRC-32 of its field list text.
constexpr uint32_t crc32(const char* s) {
    uint32_t c = 0xffffffffu;
    for (; *s; ++s) {
        c ^= static_cast<unsigned char>(*s);
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// The names of a class: its dotted name "<module>.<Class>" for class
// registration and as the scope of its declared functions.
constexpr Text dotted(const char* module, const char* name) { return Text(module) + "." + name; }

// The pickled state of a class: its field list "a, b", the checksum of that
// text and the message form "0x1234abcd = (a, b)".
struct StateNames {
    Text fields;
    uint32_t checksum;
    Text checksum_text;
};
constexpr StateNames state_names(const Text& fields) {
    const uint32_t sum = crc32(fields.s);
    return StateNames{fields, sum, hex(sum) + " = (" + fields + ")"};
}

// ---------------------------------------------------------------- failures

// `r`, or the failure of `f` at `line` when making r failed.
inline PyObject* made(const frame::Function& f, PyObject* r, int line) {
    return r ? r : f.fail(line);
}

// Deleting a property: NotImplementedError "__del__".
inline void no_delete() { PyErr_SetString(PyExc_NotImplementedError, "__del__"); }

inline PyObject* not_implemented() { Py_RETURN_NOTIMPLEMENTED; }

// Division by zero in the package's arithmetic.
inline PyObject* float_division() {
    frame::raise(frame::Msg::float_division);
    return nullptr;
}

// ---------------------------------------------------------------- element types

inline bool convert(PyObject* o, double* out) { return frame::to_double(o, out); }
inline bool convert(PyObject* o, float* out) { return frame::to_float(o, out); }
inline bool convert(PyObject* o, int32_t* out) { return frame::to_int32(o, out); }

inline PyObject* box(double v) { return PyFloat_FromDouble(v); }
inline PyObject* box(float v) { return PyFloat_FromDouble(v); }
inline PyObject* box(int32_t v) { return PyLong_FromLong(v); }

template <class T> constexpr const char* buffer_format();
template <> constexpr const char* buffer_format<double>() { return "d"; }
template <> constexpr const char* buffer_format<float>() { return "f"; }
template <> constexpr const char* buffer_format<int32_t>() { return "i"; }

// The element type as docstrings and declarations name it.
template <class T> constexpr const char* scalar_name();
template <> constexpr const char* scalar_name<double>() { return "double"; }
template <> constexpr const char* scalar_name<float>() { return "float"; }
template <> constexpr const char* scalar_name<int32_t>() { return "int"; }

// fn(v[0], ..., v[K-1]) for a factory of K number arguments (a module's
// exported make), each value converted to the parameter's type (doubles
// to floats: rounded).
template <class T, class... A, size_t... I>
inline PyObject* call_expanded(PyObject* (*fn)(A...), const T* v, std::index_sequence<I...>) {
    return fn(static_cast<A>(v[I])...);
}
template <class T, class... A>
inline PyObject* call_with(PyObject* (*fn)(A...), const T* v) {
    return call_expanded(fn, v, std::index_sequence_for<A...>{});
}
// A factory that takes the numbers by pointer (the matrices' make).
template <class T>
inline PyObject* call_with(PyObject* (*fn)(const T*), const T* v) {
    return fn(v);
}

// A scalar operand of an arithmetic operator: false without an error when
// `o` is not a number, so that the operator can return NotImplemented.
template <class T>
inline bool scalar_operand(PyObject* o, T* out) {
    if (!PyFloat_Check(o) && !PyLong_Check(o)) {
        PyNumberMethods* nb = Py_TYPE(o)->tp_as_number;
        if (!nb || (!nb->nb_float && !nb->nb_index)) return false;
    }
    double d;
    if (!frame::to_double(o, &d)) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) PyErr_Clear();
        return false;
    }
    *out = static_cast<T>(d);
    return true;
}

// ---------------------------------------------------------------- repr

// The class name a repr starts with: the short name, also for subclasses.
inline const char* type_name(PyObject* self) {
    const char* n = Py_TYPE(self)->tp_name;
    const char* dot = std::strrchr(n, '.');
    return dot ? dot + 1 : n;
}

// A repr built in a fixed buffer: the largest (a 4x4 matrix of 16 numbers
// of at most 25 characters each, with its brackets and the class name)
// takes well under its size; text that would not fit is cut, never
// written past the end.
class ReprText {
public:
    ReprText& add(const char* s) {
        while (*s && n_ + 1 < sizeof buf_) buf_[n_++] = *s++;
        buf_[n_] = '\0';
        return *this;
    }
    // The shortest text that reads back as the same value: Python's float
    // repr for doubles, the shortest round trip through single precision
    // for floats.
    ReprText& add(double v) {
        char* t = PyOS_double_to_string(v, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
        if (!t) {
            failed_ = true;
            return *this;
        }
        add(static_cast<const char*>(t));
        PyMem_Free(t);
        return *this;
    }
    ReprText& add(float v) {
        double shortest = v;
        if (std::isfinite(v)) {
            for (int p = 1; p <= 9; ++p) {
                char t[32];
                std::snprintf(t, sizeof t, "%.*g", p, static_cast<double>(v));
                double d = std::strtod(t, nullptr);
                if (static_cast<float>(d) == v) {
                    shortest = d;
                    break;
                }
            }
        }
        return add(shortest);
    }
    ReprText& add(int32_t v) {
        char t[16];
        std::snprintf(t, sizeof t, "%d", static_cast<int>(v));
        return add(static_cast<const char*>(t));
    }
    // The text as a new str, or nullptr with the error of a failed number.
    PyObject* str() const { return failed_ ? nullptr : PyUnicode_FromStringAndSize(buf_, n_); }

private:
    char buf_[1024] = {};
    size_t n_ = 0;
    bool failed_ = false;
};

// ---------------------------------------------------------------- classes

// A writable buffer over `buf`: items of `itemsize` bytes in `format`, with
// the given shape and strides (static storage).
inline int fill_buffer(PyObject* o, Py_buffer* view, int flags, void* buf, Py_ssize_t len,
                       Py_ssize_t itemsize, const char* format, int ndim, Py_ssize_t* shape,
                       Py_ssize_t* strides) {
    view->buf = buf;
    view->obj = frame::Ref::new_ref(o).release();
    view->len = len;
    view->readonly = 0;
    view->itemsize = itemsize;
    view->format = (flags & PyBUF_FORMAT) ? const_cast<char*>(format) : nullptr;
    view->ndim = ndim;
    view->shape = (flags & PyBUF_ND) ? shape : nullptr;
    view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? strides : nullptr;
    view->suboffsets = nullptr;
    view->internal = nullptr;
    return 0;
}

// The class-description fields every linvec class sets: its type object,
// names (the scope's dotted name, the header's short name), layout size,
// docstring, dealloc and ==.
template <class Obj>
inline frame::ClassSpec class_spec(PyTypeObject* type, const frame::Scope& scope, const char* name,
                                   const char* doc, destructor dealloc, richcmpfunc compare) {
    frame::ClassSpec s{};
    s.type = type;
    s.dotted = scope.dotted;
    s.short_name = name;
    s.basicsize = sizeof(Obj);
    s.doc = doc;
    s.tp_dealloc = dealloc;
    s.tp_richcompare = compare;
    return s;
}

// A method-table row whose docstring and text signature come from its
// declared function (the frame fills them at registration).
inline PyMethodDef row(const frame::Function& f, PyCFunction fn, int flags) {
    return {f.name(), fn, flags, nullptr};
}
template <class F>
inline PyMethodDef row(const frame::Function& f, F* fn, int flags) {
    return {f.name(), reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn)), flags, nullptr};
}

// A method table of a fixed capacity, filled once at registration: the
// template's rows, then a module's own (null-terminated, may be null).
template <int K>
struct MethodTable {
    PyMethodDef rows[K + 1] = {};
    int n = 0;
    bool overflow = false;

    void add(const PyMethodDef& r) {
        if (n < K) rows[n++] = r;
        else overflow = true;
    }
    void add_all(const PyMethodDef* more) {
        for (; more && more->ml_name; ++more) add(*more);
    }
    // The rows, or nullptr with SystemError when K was too small for them.
    PyMethodDef* get() {
        if (!overflow) return rows;
        PyErr_SetString(PyExc_SystemError, "linvec: a method table holds more rows than declared");
        return nullptr;
    }
};

// ---------------------------------------------------------------- pickling

// Field-state pickling of `class_spec`'s class: the fields state[0..n),
// named by `names`.
inline void pickle_state(frame::ClassSpec& class_spec, const StateNames& names,
                         const frame::StateField* state, int n) {
    class_spec.pickle = frame::Pickle::state;
    class_spec.pickle_spec.checksum = names.checksum;
    class_spec.pickle_spec.checksum_text = names.checksum_text.c_str();
    class_spec.pickle_spec.fields = state;
    class_spec.pickle_spec.nfields = n;
}

// ---------------------------------------------------------------- module init

// One exported C function; `exported<Fn>` checks the function against the
// header's pointer type.
struct Export {
    const char* name;
    void* fn;
    const char* sig;
};
template <class Fn>
inline Export exported(const char* name, Fn fn, const char* sig) {
    return {name, reinterpret_cast<void*>(fn), sig};
}
inline int export_all(PyObject* module, std::initializer_list<Export> exports) {
    for (const Export& e : exports)
        if (frame::export_function(module, e.name, e.fn, e.sig) < 0) return -1;
    return 0;
}

// The frame's init steps of a linvec module; the module object's name is
// the last part of `dotted`, its functions `functions` (may be null).
struct ModuleSteps {
    int (*register_classes)(PyObject* module) = nullptr;
    int (*import_classes)(PyObject* module) = nullptr;
    int (*body)(PyObject* module) = nullptr;
    PyMethodDef* functions = nullptr;
};

inline PyObject* init_module(const char* dotted, const char* file, const ModuleSteps& steps) {
    static PyModuleDef def = {PyModuleDef_HEAD_INIT, nullptr, nullptr, -1, nullptr,
                              nullptr, nullptr, nullptr, nullptr};
    def.m_name = std::strrchr(dotted, '.') + 1;
    def.m_methods = steps.functions;
    frame::ModuleInit init{&def, dotted, file};
    init.register_classes = steps.register_classes;
    init.import_classes = steps.import_classes;
    init.body = steps.body;
    return frame::init_module(init);
}

}  // namespace linvec::detail
