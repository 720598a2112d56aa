// The sensor sector renderable: a SensorSectorMesh drawn translucent with
// the cone shaders. The construction after the mesh and the draw are the
// translucent mesh renderables' (_support/translucent_mesh.cpp).
#include "sensor_sector.hpp"

#include "frame/function.hpp"
#include "vesk/scene/geometry/mesh_common.hpp"
#include "vesk/scene/geometry/sensor_sector_mesh.hpp"

#include <cmath>

namespace vesk::sensor_sector {
namespace {

namespace tm = translucent_mesh;
namespace ssm = sensor_sector_mesh;
static_assert(mesh_common::kHasHead<ssm::SensorSectorMesh>, "the support library reads the mesh head");

constexpr const char* kFile = "vesk\\scene\\renderable\\sensor_sector.cpp";
constexpr const char* kDotted = "vesk.scene.renderable.sensor_sector.SensorSector";

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kFullTurnSlack = 1e-7;  // the mesh's own tolerance for a full turn

tm::TranslucentClass sector_class{{
    kDotted,
    kClass,
    "SensorSector(az_min, az_max, el_min, el_max, near_range, far_range, az_precision, el_precision, "
    "is_rounded, color)\n\n"
    "The volume a sensor sees, drawn translucent in one colour (a Vector4f, kept\n"
    "as given) with a pick id: the SensorSectorMesh of the azimuth, elevation and\n"
    "range limits (radians, scene units), rounded (spherical range surfaces) or\n"
    "capped (flat ones), in its own frame (the sensor at the origin, azimuth 0\n"
    "along -x and pi/2 along +z, elevation pi/2 along +y), placed at draw time by\n"
    "a Transform. Needs a current GL context.",
    "cone\\cone_vs.glsl",
    "cone\\cone_fs.glsl",
    {ssm::kModule, ssm::kSensorSectorMesh, sizeof(ssm::SensorSectorMesh), ssm::kHeader},
    {ssm::kModule, ssm::kConeVertexBuffer, sizeof(ssm::ConeVertexBuffer), ssm::kHeader},
}};
using Entries = tm::TranslucentEntries<sector_class>;
SensorSectorVtab vtab;

const frame::Scope kScope{kDotted, kFile};
frame::Function f_new{kScope, "__cinit__",
                      "double az_min, double az_max, double el_min, double el_max, double near_range, "
                      "double far_range, int az_precision, int el_precision, bint is_rounded, Vector4f color"};

// ValueError of `format` with the reprs of a and b (its %R, in order);
// false.
bool refuse(const char* format, double a, double b) {
    frame::Ref x = frame::Ref::steal(PyFloat_FromDouble(a));
    frame::Ref y = frame::Ref::steal(PyFloat_FromDouble(b));
    if (x && y) PyErr_Format(PyExc_ValueError, format, x.get(), y.get());
    return false;
}

struct Limits {
    double az_min, az_max, el_min, el_max, near_range, far_range;
    int32_t az_precision, el_precision;
    bool rounded;
};

// Limits that make a closed volume whose faces turn outward (see the
// header); written so that a NaN fails every test.
bool check(const Limits& l) {
    if (!(l.az_min < l.az_max && l.az_max - l.az_min <= kTwoPi + kFullTurnSlack))
        return refuse("the azimuth span must be above 0 and at most 2*pi: az_min < az_max <= az_min + 2*pi "
                      "(got az_min=%R, az_max=%R)",
                      l.az_min, l.az_max);
    if (!(-kHalfPi <= l.el_min && l.el_min < l.el_max && l.el_max <= kHalfPi))
        return refuse("the elevations must satisfy -pi/2 <= el_min < el_max <= pi/2 (got el_min=%R, el_max=%R)",
                      l.el_min, l.el_max);
    if (!(0.0 <= l.near_range && l.near_range < l.far_range && std::isfinite(l.far_range)))
        return refuse("the ranges must satisfy 0 <= near_range < far_range, finite (got near_range=%R, "
                      "far_range=%R)",
                      l.near_range, l.far_range);
    if (l.az_precision < 1) {
        PyErr_Format(PyExc_ValueError, "az_precision must be at least 1, got %d", l.az_precision);
        return false;
    }
    if (l.rounded && l.el_precision < 1) {
        PyErr_Format(PyExc_ValueError, "el_precision must be at least 1 for a rounded sector, got %d",
                     l.el_precision);
        return false;
    }
    // The flat caps lie at the height r*sin(el_max) and span the horizontal
    // radii r*cos(el_max) to r*cos(el_min): above the horizon the faces
    // turn outward while cos(el_min) > cos(el_max); below it (the caps'
    // order in height reversed) while cos(el_min) < cos(el_max), which
    // el_min < el_max < 0 always gives. At el_max = 0 the caps are flat.
    if (!l.rounded && !(l.el_max < 0.0 || -l.el_max < l.el_min))
        return refuse("a capped sector needs el_max < 0 or el_min > -el_max: its flat caps span the horizontal "
                      "radii r*cos(el_max) to r*cos(el_min) at the height r*sin(el_max) (got el_min=%R, "
                      "el_max=%R)",
                      l.el_min, l.el_max);
    return true;
}

PyObject* tp_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_new;
    Limits l;
    PyObject* color;
    // A sector without a colour could never draw: None is refused.
    if (!frame::parse(f, args, kwds, &l.az_min, &l.az_max, &l.el_min, &l.el_max, &l.near_range, &l.far_range,
                      &l.az_precision, &l.el_precision, &l.rounded, frame::required(&color, tm::color_type())))
        return f.fail(__LINE__);
    if (!check(l)) return f.fail(__LINE__);
    frame::Ref o = frame::Ref::steal(sector_class.alloc(t));
    if (!o) return f.fail(__LINE__);
    auto* self = reinterpret_cast<SensorSector*>(o.get());

    // The mesh, then the colour; then the program, render state, draw state.
    frame::Ref a[9] = {
        frame::Ref::steal(PyFloat_FromDouble(l.az_min)),     frame::Ref::steal(PyFloat_FromDouble(l.az_max)),
        frame::Ref::steal(PyFloat_FromDouble(l.el_min)),     frame::Ref::steal(PyFloat_FromDouble(l.el_max)),
        frame::Ref::steal(PyFloat_FromDouble(l.near_range)), frame::Ref::steal(PyFloat_FromDouble(l.far_range)),
        frame::Ref::steal(PyLong_FromLong(l.az_precision)),  frame::Ref::steal(PyLong_FromLong(l.el_precision)),
        frame::Ref::new_ref(l.rounded ? Py_True : Py_False),
    };
    for (const frame::Ref& r : a)
        if (!r) return f.fail(__LINE__);
    frame::Ref mesh = frame::Ref::steal(mesh_common::call_type(sector_class.mesh_type(), a[0].get(), a[1].get(),
                                                               a[2].get(), a[3].get(), a[4].get(), a[5].get(),
                                                               a[6].get(), a[7].get(), a[8].get()));
    if (!mesh) return f.fail(__LINE__);
    frame::set_field(&self->geometry, mesh.get());
    frame::set_field(&self->color, color);
    if (sector_class.build(self) < 0) return f.fail(__LINE__);
    return o.release();
}

int register_classes(PyObject* module) {
    return sector_class.register_class(module, &vtab, Entries::entries(tp_new), nullptr);
}

int import_classes(PyObject*) { return sector_class.import_classes(); }

PyModuleDef def = {PyModuleDef_HEAD_INIT, "sensor_sector", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::sensor_sector

PyMODINIT_FUNC PyInit_sensor_sector() {
    using namespace vesk::sensor_sector;
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    init.import_classes = import_classes;
    return frame::init_module(init);
}
