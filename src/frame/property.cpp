/*
 * Getters and setters for PyGetSetDef rows whose closure is a Prop: each finds the field with
 * slot() from the Prop's offset and reads or writes it by its C type. Setters refuse deletion
 * first, then convert the value, and on either failure return through the Prop's Function
 * fail_status, passing the current line.
 */
#include "frame/property.hpp"

#include <cstdint>

namespace frame {

bool refuse_delete(PyObject* v) {
    // A null value is how CPython's setattr reports a deletion; any other value lets the set go
    // on.
    if (v) return false;
    PyErr_SetString(PyExc_NotImplementedError, "__del__");
    return true;
}

PyObject* get_object(PyObject* o, void* closure) {
    PyObject* v = *slot<PyObject*>(o, static_cast<const Prop*>(closure));
    // A getter must return a new reference, so the stored object is increfed before it is handed
    // out.
    Py_INCREF(v);
    return v;
}

PyObject* get_double(PyObject* o, void* closure) {
    return PyFloat_FromDouble(*slot<double>(o, static_cast<const Prop*>(closure)));
}

PyObject* get_float(PyObject* o, void* closure) {
    return PyFloat_FromDouble(*slot<float>(o, static_cast<const Prop*>(closure)));
}

PyObject* get_int32(PyObject* o, void* closure) {
    return PyLong_FromLong(*slot<int32_t>(o, static_cast<const Prop*>(closure)));
}

int set_double(PyObject* o, PyObject* v, void* closure) {
    const Prop* p = static_cast<const Prop*>(closure);
    if (refuse_delete(v)) return p->setter.fail_status(__LINE__);
    double d;
    // The field is written only after the conversion succeeds, so a failed set leaves the old
    // value in place.
    if (!to_double(v, &d)) return p->setter.fail_status(__LINE__);
    *slot<double>(o, p) = d;
    return 0;
}

int set_float(PyObject* o, PyObject* v, void* closure) {
    const Prop* p = static_cast<const Prop*>(closure);
    if (refuse_delete(v)) return p->setter.fail_status(__LINE__);
    float f;
    if (!to_float(v, &f)) return p->setter.fail_status(__LINE__);
    *slot<float>(o, p) = f;
    return 0;
}

int set_int32(PyObject* o, PyObject* v, void* closure) {
    const Prop* p = static_cast<const Prop*>(closure);
    if (refuse_delete(v)) return p->setter.fail_status(__LINE__);
    int32_t i;
    if (!to_int32(v, &i)) return p->setter.fail_status(__LINE__);
    *slot<int32_t>(o, p) = i;
    return 0;
}

}  // namespace frame
