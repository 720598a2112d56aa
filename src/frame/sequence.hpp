// A caller's sequence in owned storage. Converting an item can run Python
// code (__float__, __index__, __eq__, an override) that changes the caller's
// list; reading a borrowed item or a cached length after that reads freed
// memory. `Items` takes a tuple of the items before anything else runs: a
// tuple is immutable and holds a reference to each item, so the conversion
// sees the items the sequence held when the call began.
//
//     frame::Items items;
//     if (!items.take(obj, "Matrix4 expects a sequence of 16 numbers")) return fail;
//     for (Py_ssize_t i = 0; i < items.size(); ++i) convert(items[i]);
#pragma once

#include "frame/frame.hpp"

namespace frame {

class Items {
public:
    // Snapshot `seq` (a tuple is kept as it is, a list copied, anything
    // else iterable read). `message`, when given, replaces the TypeError of
    // a non-sequence with TypeError(message). An iterable that is neither a
    // list nor a tuple is read no further than `at_most` + 1 items, so one
    // that grows while it is read cannot take all memory: size() then
    // tells the caller it was too long. False with the error set.
    bool take(PyObject* seq, const char* message = nullptr, Py_ssize_t at_most = PY_SSIZE_T_MAX - 1);
    // As take, and the length must be `n`: ValueError(message) otherwise
    // (TypeError(message) for a non-sequence). A sequence that is neither a
    // list nor a tuple is read no further than n + 1 items.
    bool take_exactly(PyObject* seq, Py_ssize_t n, const char* message);

    Py_ssize_t size() const { return tuple_ ? PyTuple_GET_SIZE(tuple_.get()) : 0; }
    // Borrowed from the snapshot, which outlives any conversion.
    PyObject* operator[](Py_ssize_t i) const { return PyTuple_GET_ITEM(tuple_.get(), i); }
    PyObject* tuple() const { return tuple_.get(); }

private:
    Ref tuple_;
};

// The n numbers of a sequence as doubles or floats, each converted from the
// snapshot: TypeError/ValueError(message) on the wrong kind or length.
bool to_doubles(PyObject* seq, double* out, Py_ssize_t n, const char* message);
bool to_floats(PyObject* seq, float* out, Py_ssize_t n, const char* message);

}  // namespace frame
