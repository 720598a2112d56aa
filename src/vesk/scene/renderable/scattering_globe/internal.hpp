// What the translation units of vesk.scene.renderable.scattering_globe
// share: the imported classes, the model constants and the uniform entries.
// Private to the module.
#pragma once

#include "../scattering_globe.hpp"
#include "frame/function.hpp"

namespace vesk::scattering_globe::detail {

inline constexpr const char* kDotted = "vesk.scene.renderable.scattering_globe.ScatteringGlobe";

// Classes of other modules, imported at init.
extern PyTypeObject* program_type;
extern PyTypeObject* uniform_type;

// The constants, derived once by derive_constants.
extern Constants constants;

// Derive the constants and build the uniform values from them (module
// init). 0, or -1 with an exception set.
int prepare_uniforms();
// The linvec bindings and program classes the uniform unit uses; 0 or -1.
int import_uniform_classes();

// Entries 1 and 2 of the table.
PyObject* set_uniform_constants(ScatteringGlobe* self, PyObject* program, int skip);
PyObject* set_uniform_variable(ScatteringGlobe* self, PyObject* program, PyObject* orbit_camera, int skip);
// Their Python wrappers.
PyObject* py_set_uniform_constants(PyObject* self, PyObject* const* args, Py_ssize_t nargs);
PyObject* py_set_uniform_variable(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames);

}  // namespace vesk::scattering_globe::detail
