#include "sequence.hpp"

namespace frame {

bool Items::take(PyObject* seq, const char* message) {
    if (PyTuple_Check(seq)) {
        tuple_ = Ref::new_ref(seq);
        return true;
    }
    // Strings and bytes iterate, but are never a sequence of values here.
    if (message && (PyUnicode_Check(seq) || PyBytes_Check(seq) || !PySequence_Check(seq))) {
        PyErr_SetString(PyExc_TypeError, message);
        return false;
    }
    tuple_ = Ref::steal(PySequence_Tuple(seq));
    if (!tuple_ && message && PyErr_ExceptionMatches(PyExc_TypeError)) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, message);
    }
    return static_cast<bool>(tuple_);
}

bool Items::take_exactly(PyObject* seq, Py_ssize_t n, const char* message) {
    if (PyTuple_Check(seq) || PyList_Check(seq)) {
        if (!take(seq, message)) return false;
        if (size() == n) return true;
        tuple_.reset();
        PyErr_SetString(PyExc_ValueError, message);
        return false;
    }
    // Any other iterable is read to one item past n at most: a sequence
    // that grows while it is read must not take the memory with it.
    if (message && (PyUnicode_Check(seq) || PyBytes_Check(seq) || !PySequence_Check(seq))) {
        PyErr_SetString(PyExc_TypeError, message);
        return false;
    }
    Ref it = Ref::steal(PyObject_GetIter(seq));
    if (!it) return false;
    Ref tuple = Ref::steal(PyTuple_New(n));
    if (!tuple) return false;
    Py_ssize_t got = 0;
    for (; got < n; ++got) {
        PyObject* item = PyIter_Next(it.get());
        if (!item) break;
        PyTuple_SET_ITEM(tuple.get(), got, item);
    }
    if (PyErr_Occurred()) return false;
    if (got == n) {
        Ref extra = Ref::steal(PyIter_Next(it.get()));
        if (PyErr_Occurred()) return false;
        if (!extra) {
            tuple_ = std::move(tuple);
            return true;
        }
    }
    PyErr_SetString(PyExc_ValueError, message);
    return false;
}

namespace {
template <class T, class Conv>
bool to_numbers(PyObject* seq, T* out, Py_ssize_t n, const char* message, Conv conv) {
    Items items;
    if (!items.take_exactly(seq, n, message)) return false;
    for (Py_ssize_t i = 0; i < n; ++i)
        if (!conv(items[i], &out[i])) return false;
    return true;
}
}  // namespace

bool to_doubles(PyObject* seq, double* out, Py_ssize_t n, const char* message) {
    return to_numbers(seq, out, n, message, to_double);
}
bool to_floats(PyObject* seq, float* out, Py_ssize_t n, const char* message) {
    return to_numbers(seq, out, n, message, to_float);
}

}  // namespace frame
