// The dome shell mesh: an ellipsoid of revolution as eight patches, each a
// subdivided polar cap and a band of latitude/longitude quads, vertices
// shared by their key (position and texture coordinate). This file holds
// the classes, the constructor and the module; the build is in
// dome_shell_mesh/ (surface.hpp says which file does what).
#include "dome_shell_mesh.hpp"

#include "dome_shell_mesh/surface.hpp"
#include "frame/function.hpp"
#include "frame/messages.hpp"

#include <cmath>
#include <cstddef>

namespace vesk::dome_shell_mesh {

namespace dvb = ds_vertex_buffer;

// Source path under which the constructor's errors are reported.
constexpr const char* kFile = "vesk\\scene\\geometry\\dome_shell_mesh.cpp";
constexpr const char* kMeshDotted = "vesk.scene.geometry.dome_shell_mesh.DomeShellMesh";

// ------------------------------------------------------------------ CappedSphereVertexBuffer

constexpr dvb::Field kCappedSphereVertexFields[] = {
    {"_position", offsetof(CappedSphereVertex, _position), dvb::kDoubleSingle3Fields, 2},
    {"_normal", offsetof(CappedSphereVertex, _normal), dvb::kFloat3Fields, 3},
    {"_texture_coord", offsetof(CappedSphereVertex, _texture_coord), dvb::kFloat2Fields, 2},
};

// Record layout of the dome's vertex buffer: position as two 3-float parts, a 3-float normal and a
// 2-float texture coordinate, sizeof(CappedSphereVertex) bytes per record.
dvb::BufferClass sphere_buffer{{
    "vesk.scene.geometry.dome_shell_mesh.CappedSphereVertexBuffer",
    kCappedSphereVertexBuffer,
    "CappedSphereVertexBuffer()\n\n"
    "Vertex buffer of the dome shell: one 44-byte record per vertex (position\n"
    "high x, y, z and low x, y, z, normal x, y, z, texture coordinate x, y;\n"
    "32-bit floats), kept on the CPU in the uploaded layout and uploaded by\n"
    "buffer_data() in one call. Records are appended by the mesh only.",
    kCappedSphereVertexFields,
    3,
    sizeof(CappedSphereVertex),
    // get_last_index() is a signed 32-bit index.
    0x7fffffff,
    dvb::Adds::record,
}};

namespace {

using BufferEntries = dvb::BufferEntries<CappedSphereVertex, sphere_buffer>;
// Filled when BufferEntries::register_class registers the buffer class.
CappedSphereVertexBufferVtab buffer_vtab;

// ------------------------------------------------------------------ DomeShellMesh

static_assert(mesh_common::kHasHead<DomeShellMesh>, "a mesh begins with MeshHead");

// Static class and vtable of the mesh, filled by register_classes; every DomeShellMesh points its
// vtab at mesh_vtab.
PyTypeObject mesh_type;
DomeShellMeshVtab mesh_vtab;

const frame::Scope kMesh{kMeshDotted, kFile};
// Errors of the constructor are reported under the name __cinit__.
frame::Function f_new{kMesh, "__cinit__", "double ecc, double radius, int depth"};

DomeShellMesh* cast(PyObject* o) { return reinterpret_cast<DomeShellMesh*>(o); }

// Order: make the buffers, store and check the parameters, reserve storage, build, then upload and
// bind. For depth 2: rows = 5, k = 1 - 16/25 = 0.36, band_start = trunc(2.78) = 2, segments = 4
// and cap_fraction = 0.5; depth 1 gives rows 3, band_start 1, segments 2.
int build(DomeShellMesh* self, double ecc, double radius, int32_t depth) {
    const frame::Function& f = f_new;
    mesh_common::MeshHead* head = mesh_common::head(self);
    frame::Ref vb, ib;
    // The buffers are stored on the mesh before any check, so a constructor that fails later has
    // already set them.
    if (mesh_common::make_buffers(head, sphere_buffer.type(), &vb, &ib) < 0) return f.fail_status(__LINE__);

    self->ecc = ecc;
    self->ecc_squared = std::pow(ecc, 2.0);
    self->depth = depth;
    self->radius = radius;
    self->rows = 2.0 * depth + 1;
    const double k = 1 - std::pow(self->rows - 1, 2.0) / std::pow(self->rows, 2.0);
    const double segments = std::trunc(std::pow(2.0, depth));
    // This check comes before the depth check: depth -1 gives 2 ** -1 = 0.5, which truncates to 0
    // and raises the float-division error, while depth 0 gives 1 segment and reaches the
    // ValueError below.
    if (segments == 0) {  // a negative depth
        frame::raise(frame::Msg::float_division);
        return f.fail_status(__LINE__);
    }
    // Depth 0 has no well-formed mesh: its two cap rows would lie beyond
    // the pole.
    if (depth < 1) {
        PyErr_Format(PyExc_ValueError, "depth must be at least 1, got %d", depth);
        return f.fail_status(__LINE__);
    }
    // Every index must fit the index buffer: refuse before building.
    if (24.0 * patch_triangles(depth) > static_cast<double>(index_buffer::kMaxIndices)) {
        PyErr_Format(PyExc_OverflowError,
                     "a dome of depth %d needs more than %zd indices, the most an index buffer holds", depth,
                     index_buffer::kMaxIndices);
        return f.fail_status(__LINE__);
    }
    // band_start is written before cap_fraction, which divides by it.
    self->band_start = static_cast<int32_t>(std::trunc(1 / k));
    self->segments = static_cast<int32_t>(segments);
    self->cap_fraction = static_cast<double>(self->band_start) / self->segments;

    // The compiled build's storage, reserved here so that storage that
    // cannot be had fails the constructor at once (a MemoryError) instead
    // of the build inside, which could only report it. A Python subclass
    // that replaces create_geometry may build anything.
    if (!geometry_replaced(self) &&
        mesh_common::reserve_more(sphere_buffer, dvb::cast(vb.get()),
                                  reinterpret_cast<index_buffer::IndexBuffer*>(ib.get()), mesh_vertex_bound(self),
                                  mesh_indices(self)) < 0)
        return f.fail_status(__LINE__);

    // Called through the vtab, so an override can take its place; its result is not checked, and
    // construction goes on to upload whatever was built.
    self->vtab->create_geometry(self, 0);

    // position hi (0), position lo (1), normal (2), texture coordinate (3)
    static const mesh_common::Attribute attributes[] = {{0, 3, 0}, {1, 3, 12}, {2, 3, 24}, {3, 2, 36}};
    // Offsets follow the 4-byte floats of a record: position hi at 0, lo at 12, normal at 24,
    // texture coordinate at 36, ending at byte 44.
    if (mesh_common::upload_and_bind(head, vb.get(), ib.get(), attributes) < 0) return f.fail_status(__LINE__);
    return 0;
}

// If build fails, the Ref drops the half-built object and null is returned with the error set.
PyObject* mesh_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_new;
    double ecc, radius;
    int32_t depth;
    if (!frame::parse(f, args, kwds, &ecc, &radius, &depth)) return f.fail(__LINE__);
    frame::Ref o = frame::Ref::steal(mesh_common::MeshFields::alloc(t));
    if (!o) return f.fail(__LINE__);
    // Must precede build, which calls create_geometry through this vtab.
    cast(o.get())->vtab = &mesh_vtab;
    if (build(cast(o.get()), ecc, radius, depth) < 0) return nullptr;
    return o.release();
}

// ------------------------------------------------------------------ tables

#define DOME_FIELD(name) frame::at(offsetof(DomeShellMesh, name))
using frame::get_object_at;
using mesh_common::get_double;
using mesh_common::get_int32;
// Every entry is read-only (no setter); each closure is the field's offset, read by the getter of
// matching type.
PyGetSetDef mesh_getset[] = {
    {"vertex_buffer", get_object_at, nullptr, "The CappedSphereVertexBuffer of the mesh.", DOME_FIELD(vertex_buffer)},
    {"indexbuffer", get_object_at, nullptr, "The IntIndexBuffer of the mesh.", DOME_FIELD(indexbuffer)},
    {"binding", get_object_at, nullptr, "The AttribBinding over the description and the index buffer.",
     DOME_FIELD(binding)},
    {"description", get_object_at, nullptr,
     "The VertexDescription: position hi (0), position lo (1), normal (2), texture coordinate (3).",
     DOME_FIELD(description)},
    {"radius", get_double, nullptr, "Equatorial radius.", DOME_FIELD(radius)},
    {"ecc", get_double, nullptr, "Eccentricity.", DOME_FIELD(ecc)},
    {"ecc_squared", get_double, nullptr, "ecc ** 2.0.", DOME_FIELD(ecc_squared)},
    {"depth", get_int32, nullptr, "Subdivision depth.", DOME_FIELD(depth)},
    {"rows", get_double, nullptr, "Rows of each polar cap: 2 * depth + 1.", DOME_FIELD(rows)},
    {"band_start", get_int32, nullptr, "First band of latitude/longitude quads.", DOME_FIELD(band_start)},
    {"cap_fraction", get_double, nullptr, "band_start / segments: the caps' share of each pole-to-equator arc.",
     DOME_FIELD(cap_fraction)},
    {"segments", get_int32, nullptr, "2 ** depth: quads across a quadrant and pieces of a cap's edge.",
     DOME_FIELD(segments)},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
#undef DOME_FIELD

// create_geometry takes no arguments; split accepts positional and keyword arguments.
PyMethodDef mesh_methods[] = {
    {"create_geometry", py_create_geometry, METH_NOARGS, nullptr},
    {"split", mesh_common::as_method(py_split), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// ------------------------------------------------------------------ registration

int register_classes(PyObject* module) {
    // The buffer class is registered before the mesh, and the mesh vtab is filled before
    // register_mesh publishes it with the class.
    if (BufferEntries::register_class(module, &buffer_vtab) < 0) return -1;

    mesh_vtab.add_quadrant = add_quadrant;
    mesh_vtab.add_quad = add_quad;
    mesh_vtab.add_vector = add_vector;
    mesh_vtab.convert = convert;
    mesh_vtab.create_geometry = create_geometry;
    mesh_vtab.split = split;
    return mesh_common::register_mesh(
        module, {&mesh_type, kMeshDotted, kDomeShellMesh, sizeof(DomeShellMesh),
                 "DomeShellMesh(ecc, radius, depth)\n\n"
                 "Closed triangle mesh of the ellipsoid of revolution about the z axis with\n"
                 "equatorial radius `radius` and eccentricity `ecc`: vertices at zero\n"
                 "height by geodetic latitude and longitude, with the ellipsoid normal and\n"
                 "an equirectangular texture coordinate. Eight patches (four longitude\n"
                 "quadrants per hemisphere), each a polar cap grown by `depth` two-row\n"
                 "subdivision steps and a band of 2**depth quads across down to the\n"
                 "equator. Built, uploaded and bound on construction; seen from outside\n"
                 "every triangle turns clockwise. depth must be at least 1.",
                 mesh_new, mesh_methods, mesh_getset, &mesh_vtab});
}

// An m_size of -1 means the module has no per-module state; it works on this file's static
// objects.
PyModuleDef def = {PyModuleDef_HEAD_INIT, "dome_shell_mesh", nullptr, -1, nullptr,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::dome_shell_mesh

// Import entry point; the classes are imported before any mesh can be constructed.
PyMODINIT_FUNC PyInit_dome_shell_mesh() {
    using namespace vesk::dome_shell_mesh;
    return vesk::mesh_common::init_module(&def, kModule, kFile, register_classes);
}
