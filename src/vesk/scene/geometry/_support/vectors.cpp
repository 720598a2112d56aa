// The area's one binding to linvec's Vector3 and ds_math. linvec's binding
// headers keep their class and function pointers per translation unit, so
// they are imported and used here only; the other files of the area call
// the functions below.
#include "vesk/scene/geometry/ds_vertex_buffer.hpp"

#include "linvec/ds_math.hpp"
#include "linvec/vector3.hpp"

namespace vesk::ds_vertex_buffer {

int import_linvec() {
    if (linvec::vector3::import_api() < 0) return -1;
    return linvec::ds_math::import_api();
}

PyTypeObject* vector3_type() { return linvec::vector3::api.type; }

PyObject* make_vector3(double x, double y, double z) { return linvec::vector3::make(x, y, z); }

linvec::ds_math::double_single3 to_double_single3(PyObject* vector3) {
    return linvec::ds_math::to_double_single3(reinterpret_cast<linvec::vector3::Vector3*>(vector3));
}

bool require_vector3(PyObject* o, const char* argname) {
    return frame::require_arg_type(o ? o : Py_None, linvec::vector3::api.type, argname);
}

}  // namespace vesk::ds_vertex_buffer
