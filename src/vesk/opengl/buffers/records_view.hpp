// The `records` view of the vertex and index buffers: the stored records as
// a memoryview that numpy.asarray turns into a useful array without knowing
// the record layout, and the record layout itself as a numpy field list.
//
//     vertex buffers   records        2-D, shape (count, floats per record),
//                                     format "f": row i is record i
//                      record_fields  [(name, "f4", (floats,)), ...] in record
//                                     order: numpy.dtype(record_fields) is the
//                                     record as a structured type
//     index buffers    records        1-D, shape (count,), format "I"
//
// The view is writable and lies over the records in place. While it (or any
// view made from it, a numpy array included) is alive the buffer is exported
// and refuses to grow (BufferError), exactly like `raw`. Unlike `raw` an empty
// buffer gives an empty view (shape (0, floats)): it covers no storage, so it
// does not hold the buffer.
//
// Header-only: each module that defines a buffer class uses it. The helpers
// set an error and return nullptr; the caller adds its traceback entry.
#pragma once

#include "frame/frame.hpp"
#include "frame/record_array.hpp"

namespace vesk::records_view {

// The records of `owner` (whose bf_getbuffer exports `a` one-dimensionally
// with items of `format`, e.g. "f") shaped (count, columns), or (count,) when
// `columns` is 0. `format` must be a string literal: views keep the pointer.
inline PyObject* view(PyObject* owner, const frame::RecordArray& a, const char* format,
                      Py_ssize_t itemsize, Py_ssize_t columns) {
    const Py_ssize_t bytes = static_cast<Py_ssize_t>(frame::record_bytes(a));
    if (bytes == 0) {
        // An empty view needs no storage and no exporter: the memoryview
        // copies shape and strides, and there is nothing to keep alive.
        static char nothing[8];
        Py_ssize_t shape[2] = {0, columns};
        Py_ssize_t strides[2] = {(columns ? columns : 1) * itemsize, itemsize};
        Py_buffer b{};
        b.buf = nothing;
        b.len = 0;
        b.itemsize = itemsize;
        b.readonly = 0;
        b.ndim = columns ? 2 : 1;
        b.format = const_cast<char*>(format);
        b.shape = shape;
        b.strides = strides;
        return PyMemoryView_FromBuffer(&b);
    }
    // One export of the owner (counted, so the storage cannot move); the
    // casts are further views of the same export and hold it.
    frame::Ref flat = frame::Ref::steal(PyMemoryView_FromObject(owner));
    if (!flat || columns == 0) return flat.release();
    frame::Ref octets = frame::Ref::steal(PyObject_CallMethod(flat.get(), "cast", "s", "B"));
    if (!octets) return nullptr;
    frame::Ref shape = frame::Ref::steal(Py_BuildValue("(nn)", bytes / (columns * itemsize), columns));
    if (!shape) return nullptr;
    return PyObject_CallMethod(octets.get(), "cast", "sO", format, shape.get());
}

// One entry of a record_fields list: (name, "f4", (count,)).
inline PyObject* float_field(const char* name, Py_ssize_t count) {
    return Py_BuildValue("(ss(n))", name, "f4", count);
}

}  // namespace vesk::records_view
