/*
 * Sets the Python exceptions that recur across modules and returns false, so a failing check can
 * return the call directly; fixed messages come from one table, the other two format the caller's
 * text.
 */
#include "messages.hpp"

namespace frame {

bool raise(Msg m) {
    struct Row {
        PyObject** type;
        const char* text;
    };
    // Indexed by Msg.
    static const Row rows[] = {
        {&PyExc_ZeroDivisionError, "float division"},
        {&PyExc_BufferError, "Existing exports of data: object cannot be re-sized"},
        {&PyExc_RuntimeError, "no current OpenGL context"},
        {&PyExc_OverflowError, "the mesh cannot address more vertices with 32-bit indices"},
        {&PyExc_OverflowError, "count does not fit a GLsizei"},
        {&PyExc_TypeError, "expected a sequence"},
    };
    // The row is picked by the enumerator's value, so the table must list its rows in the same
    // order as Msg.
    const Row& r = rows[static_cast<int>(m)];
    PyErr_SetString(*r.type, r.text);
    return false;
}

bool raise_expected(const char* expected, PyObject* got) {
    PyErr_Format(PyExc_TypeError, "Expected %.16s, got %.200s", expected, Py_TYPE(got)->tp_name);
    return false;
}

bool raise_other_context(const char* what) {
    PyErr_Format(PyExc_RuntimeError, "%s belongs to another OpenGL context", what);
    return false;
}

}  // namespace frame
