// Raising a GlslException from the modules that report GLSL failures (the
// shader's preprocessor and compiler, the program's linker). Part of the
// glsl area's support library.
#pragma once

#include "frame/frame.hpp"

namespace vesk::glsl_support {

// The nine constructor arguments of a GlslMessage, in order. Object fields
// are borrowed; a null `parent_refs` stands for a new empty list.
struct MessageFields {
    PyObject* parent_refs;
    PyObject* source_file;
    Py_ssize_t output_line;
    PyObject* unit;
    Py_ssize_t line_index;
    const char* kind;
    const char* origin;
    PyObject* text;
    PyObject* raw_line;
};

// Make GlslMessage(*fields) with `message_type` and raise
// `exception_type`(message), the `cause` (when given) as its __cause__.
// Returns false; an error while making them is raised instead.
bool raise_glsl(PyTypeObject* message_type, PyTypeObject* exception_type, const MessageFields& m,
                PyObject* cause = nullptr);

}  // namespace vesk::glsl_support
