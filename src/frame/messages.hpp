// The messages that recur across modules, produced in one place. Each
// `raise_*` sets the exception and returns false so call sites read
//     if (views > 0) return frame::raise_views_exported();
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace frame {

enum class Msg {
    float_division,   // ZeroDivisionError "float division"
    views_exported,   // BufferError "Existing exports of data: object cannot be re-sized"
    no_context,       // RuntimeError "no current OpenGL context"
    index_range,      // OverflowError "the mesh cannot address more vertices with 32-bit indices"
    count_range,      // OverflowError "count does not fit a GLsizei"
    not_sequence,     // TypeError "expected a sequence"
};

// Set the exception of `m`; returns false.
bool raise(Msg m);

// TypeError "Expected %.16s, got %.200s" (the expected and actual class names).
bool raise_expected(const char* expected, PyObject* got);

// RuntimeError "<what> belongs to another OpenGL context": a GL name used
// while the context that generated it is not current.
bool raise_other_context(const char* what);

}  // namespace frame
