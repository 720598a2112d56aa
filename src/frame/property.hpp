// Properties over one instance field: a PyGetSetDef row's closure is a Prop
// (the field's offset and the setter's declaration), and the getters and
// setters below read and write the field by its C type. A failed set adds
// its traceback entry through the Prop's Function, so the entry names the
// declaring module's "<name>.__set__".
#pragma once

#include "frame/frame.hpp"
#include "frame/function.hpp"

#include <cstddef>

namespace frame {

// A settable property: the field's offset and the setter's declaration.
struct Prop {
    size_t offset;
    Function setter;
};

template <class T>
T* slot(PyObject* o, const Prop* p) {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(o) + p->offset);
}

// Deleting a property raises NotImplementedError "__del__"; true when `v`
// (the setter's value) is a deletion and the error is set.
bool refuse_delete(PyObject* v);

// Getters (closure: a Prop): the object itself (new reference), a double or
// float field as float, an int32_t field as int.
PyObject* get_object(PyObject* o, void* closure);
PyObject* get_double(PyObject* o, void* closure);
PyObject* get_float(PyObject* o, void* closure);
PyObject* get_int32(PyObject* o, void* closure);

// Setters (closure: a Prop) of a double, float or int32_t field from a
// number; deletion refused.
int set_double(PyObject* o, PyObject* v, void* closure);
int set_float(PyObject* o, PyObject* v, void* closure);
int set_int32(PyObject* o, PyObject* v, void* closure);

}  // namespace frame
