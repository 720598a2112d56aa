/*
 * Builds the Items tuple snapshot from a caller's sequence, choosing by type. A tuple is kept by
 * reference and a list is copied with PyList_AsTuple. Any other sequence is read through an
 * iterator into a list, which then becomes the tuple. take_exactly adds a length check, and
 * to_doubles and to_floats convert each snapshot item.
 */
#include "sequence.hpp"

namespace frame {

bool Items::take(PyObject* seq, const char* message, Py_ssize_t at_most) {
    if (PyTuple_Check(seq)) {
        tuple_ = Ref::new_ref(seq);
        return true;
    }
    if (PyList_Check(seq)) {
        tuple_ = Ref::steal(PyList_AsTuple(seq));
        return static_cast<bool>(tuple_);
    }
    // Strings and bytes iterate, but are never a sequence of values here.
    if (message && (PyUnicode_Check(seq) || PyBytes_Check(seq) || !PySequence_Check(seq))) {
        PyErr_SetString(PyExc_TypeError, message);
        return false;
    }
    Ref it = Ref::steal(PyObject_GetIter(seq));
    if (!it) {
        if (message && PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            PyErr_SetString(PyExc_TypeError, message);
        }
        return false;
    }
    Ref list = Ref::steal(PyList_New(0));
    if (!list) return false;
    // The loop stops once the list holds at_most + 1 items. With n = 16, a 17th item is read, so
    // size() exceeds n and take_exactly reports the wrong length.
    while (PyList_GET_SIZE(list.get()) <= at_most) {
        Ref item = Ref::steal(PyIter_Next(it.get()));
        if (!item) break;
        if (PyList_Append(list.get(), item.get()) < 0) return false;
    }
    // PyIter_Next returns null both at the end and on error; only a pending error tells the two
    // apart.
    if (PyErr_Occurred()) return false;
    tuple_ = Ref::steal(PyList_AsTuple(list.get()));
    return static_cast<bool>(tuple_);
}

bool Items::take_exactly(PyObject* seq, Py_ssize_t n, const char* message) {
    if (!take(seq, message, n)) return false;
    if (size() == n) return true;
    // The snapshot of the wrong length is dropped, so size() reads 0 after the failure.
    tuple_.reset();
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
