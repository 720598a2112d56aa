// Inside the frame: the pickling set-up that class registration runs.
#pragma once

#include "frame.hpp"

namespace frame {

// Install __reduce__ and __setstate__ (refusing, or pickling the class's
// field state with unpickle_<Class> in `module`). 0, or -1 with an error.
int setup_pickle(PyObject* module, const ClassSpec& class_spec);

}  // namespace frame
