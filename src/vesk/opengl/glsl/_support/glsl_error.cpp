/*
 * Builds a GlslMessage from the nine MessageFields with one vectorcall in constructor order, wraps
 * it in the given exception class, chains the optional cause and sets the result as the current
 * error. Every path returns false, so a caller can write `return raise_glsl(...)`; when building
 * fails, that error is left set instead.
 */
#include "glsl_error.hpp"

namespace vesk::glsl_support {

using frame::Ref;

bool raise_glsl(PyTypeObject* message_type, PyTypeObject* exception_type, const MessageFields& m,
                PyObject* cause) {
    // A null parent_refs becomes a new empty list; a given one gets its own reference.
    Ref refs = m.parent_refs ? Ref::new_ref(m.parent_refs) : Ref::steal(PyList_New(0));
    Ref output_line = Ref::steal(PyLong_FromSsize_t(m.output_line));
    Ref line_index = Ref::steal(PyLong_FromSsize_t(m.line_index));
    Ref kind = Ref::steal(PyUnicode_FromString(m.kind));
    Ref origin = Ref::steal(PyUnicode_FromString(m.origin));
    if (!refs || !output_line || !line_index || !kind || !origin) return false;
    // Slot 0 stays empty and PY_VECTORCALL_ARGUMENTS_OFFSET is passed, letting the callee use that
    // slot; the nine arguments start at args + 1.
    PyObject* args[] = {nullptr,          refs.get(),       m.source_file, output_line.get(),
                        m.unit,           line_index.get(), kind.get(),    origin.get(),
                        m.text,           m.raw_line};
    Ref message = Ref::steal(PyObject_Vectorcall(reinterpret_cast<PyObject*>(message_type), args + 1,
                                                 9 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
    if (!message) return false;
    Ref exc = Ref::steal(PyObject_CallOneArg(reinterpret_cast<PyObject*>(exception_type), message.get()));
    if (!exc) return false;
    // PyException_SetCause steals a reference, hence the new reference released into it.
    if (cause) PyException_SetCause(exc.get(), Ref::new_ref(cause).release());
    // The type is taken from the instance, so a constructor that returns a subclass raises as that
    // subclass.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.get())), exc.get());
    return false;
}

}  // namespace vesk::glsl_support
