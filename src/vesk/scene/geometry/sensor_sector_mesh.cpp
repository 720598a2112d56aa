// The sensor sector mesh and its cone vertex buffer: the classes, the
// constructor and the module. The faces are built in
// sensor_sector_mesh/faces.cpp.
#include "sensor_sector_mesh.hpp"

#include "frame/function.hpp"
#include "sensor_sector_mesh/faces.hpp"

#include <cstddef>
#include <cstdio>

namespace vesk::sensor_sector_mesh {

namespace dvb = ds_vertex_buffer;

// Backslash-separated source path, paired with kMeshDotted in the frame::Scope below and passed to
// init_module at import.
constexpr const char* kFile = "vesk\\scene\\geometry\\sensor_sector_mesh.cpp";
constexpr const char* kMeshDotted = "vesk.scene.geometry.sensor_sector_mesh.SensorSectorMesh";

// ================================================================== ConeVertexBuffer

constexpr dvb::Field kConeVertexFields[] = {
    {"_position", offsetof(ConeVertex, _position), dvb::kDoubleSingle3Fields, 2},
};

// Shared with faces.cpp: begin_direct writes records in place only when vertex_buffer's type is
// cone_buffer.type() and the new records stay within max_records, which is the 2^32 given here.
dvb::BufferClass cone_buffer{{
    "vesk.scene.geometry.sensor_sector_mesh.ConeVertexBuffer",
    kConeVertexBuffer,
    "ConeVertexBuffer()\n\n"
    "Vertices of a sensor-sector mesh: positions in double-single form\n"
    "(a high and a low single-precision triple, 24 bytes per vertex),\n"
    "collected on the CPU and uploaded by buffer_data().",
    kConeVertexFields,
    1,
    sizeof(ConeVertex),
    // Every vertex must be addressable by a 32-bit index.
    Py_ssize_t(1) << 32,
    dvb::Adds::position,
}};

// ================================================================== SensorSectorMesh

static_assert(mesh_common::kHasHead<SensorSectorMesh>, "a mesh begins with MeshHead");

// Gives the shared emission code the offsets of next_index and index_count, so each emitted quad
// or triangle advances those two counters in the instance.
mesh_common::Emission quads{kMeshDotted, cone_buffer, offsetof(SensorSectorMesh, next_index),
                            offsetof(SensorSectorMesh, index_count)};

namespace {

using ConeEntries = dvb::BufferEntries<ConeVertex, cone_buffer>;
using Quads = mesh_common::EmissionEntries<SensorSectorMesh, quads>;
// One vtab and one type object for the whole module, filled by register_classes; every instance
// points at this same mesh_vtab.
ConeVertexBufferVtab cone_vtab;
PyTypeObject mesh_type;
SensorSectorMeshVtab mesh_vtab;

const frame::Scope kMesh{kMeshDotted, kFile};
frame::Function f_new{kMesh, "__cinit__",
                      "double az_min, double az_max, double el_min, double el_max, double near_range, "
                      "double far_range, int az_precision, int el_precision, bint is_rounded"};

// Does no type check: the caller must pass a SensorSectorMesh or an instance of a subclass.
SensorSectorMesh* cast(PyObject* o) { return reinterpret_cast<SensorSectorMesh*>(o); }

// ------------------------------------------------------------------ construction

// Quads and triangles the compiled builders emit for these limits; false
// with OverflowError when the vertices would pass the 32-bit index range or
// the indices what an index buffer holds.
bool check_counts(const SensorSectorMesh* m, int64_t* nverts, int64_t* nindices) {
    using wide = __int128;
    // __int128 keeps products such as A * E * 2 of two int32 precisions exact until they are
    // compared with the limits.
    const wide A = nonneg(m->az_precision), E = nonneg(m->el_precision);
    // Each flag is 0 or 1 and uses the same comparison as the builders (upper in boundaries, walls
    // in mesh_new, near_cap, zenith), so the totals match what they emit.
    const wide U = kHalfPi - m->el_max > kEps;
    const wide W = kTwoPi - (m->az_max - m->az_min) >= kEps;
    const wide N = m->near_range >= kEps;
    wide quads_, tris = 0;
    if (m->is_rounded) {
        // Rounded example: A=10, E=5, el_max below the zenith (U=1), a full 2π span (W=0),
        // near_range 0 (N=0): 10*2 + 0 + 50*1 = 70 quads, giving 280 vertices and 420 indices.
        quads_ = A * (1 + U) + 2 * E * W + A * E * (1 + N);
    } else {
        const wide T = kHalfPi - m->el_max < kEps;
        // Capped example: A=10, U=1, W=1, N=1, T=0 gives 20 + 2 + 20 = 42 quads. At the zenith
        // (T=1, U=0) it gives 10 + 2 + 0 = 12 quads and 20 apex triangles from flat_caps.
        quads_ = A * (1 + U) + 2 * W + A * (1 + N) * (1 - T);
        tris = A * (1 + N) * T;
    }
    // A quad is 4 vertices and 6 indices (two triangles), a triangle 3 and 3.
    const wide v = 4 * quads_ + 3 * tris, i = 6 * quads_ + 3 * tris;
    if (v > mesh_common::kMaxVertices || i > index_buffer::kMaxIndices) {
        char msg[200];
        // printf has no 128-bit format, so the counts are printed through double with %.0f.
        std::snprintf(msg, sizeof msg,
                      "SensorSectorMesh of %.0f vertices and %.0f indices passes the 32-bit "
                      "index range",
                      static_cast<double>(v), static_cast<double>(i));
        PyErr_SetString(PyExc_OverflowError, msg);
        return false;
    }
    *nverts = static_cast<int64_t>(v);
    *nindices = static_cast<int64_t>(i);
    return true;
}

// The order is parse, allocate, fill fields, check counts, make buffers, reserve, build and
// upload, so each failure leaves no half-built mesh with the caller.
PyObject* mesh_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_new;
    double az_min, az_max, el_min, el_max, near_range, far_range;
    int32_t az_precision, el_precision;
    bool rounded;
    if (!frame::parse(f, args, kwds, &az_min, &az_max, &el_min, &el_max, &near_range, &far_range, &az_precision,
                      &el_precision, &rounded))
        return f.fail(__LINE__);

    // o owns the new object, and only o.release() at the end hands it to the caller.
    frame::Ref o = frame::Ref::steal(mesh_common::MeshFields::alloc(t));
    if (!o) return f.fail(__LINE__);
    SensorSectorMesh* self = cast(o.get());
    // This must be set before the builders below, which are reached through self->vtab.
    self->vtab = &mesh_vtab;
    self->az_min = az_min;
    self->az_max = az_max;
    self->el_min = el_min;
    self->el_max = el_max;
    self->near_range = near_range;
    self->far_range = far_range;
    self->az_precision = az_precision;
    self->el_precision = el_precision;
    self->is_rounded = rounded ? 1 : 0;
    // The emission appends from these counters, so a new mesh starts at vertex index 0 with no
    // indices.
    self->next_index = 0;
    self->index_count = 0;
    int64_t nverts, nindices;
    // Runs before any buffer exists, so an oversize request fails with OverflowError and allocates
    // nothing further.
    if (!check_counts(self, &nverts, &nindices)) return f.fail(__LINE__);

    mesh_common::MeshHead* head = mesh_common::head(self);
    frame::Ref vb, ib;
    if (mesh_common::make_buffers(head, cone_buffer.type(), &vb, &ib) < 0) return f.fail(__LINE__);

    // The compiled builders need exactly these counts: reserved once, here,
    // so that storage that cannot be had fails the constructor at once (a
    // MemoryError) instead of every builder. A Python subclass that replaces
    // a builder or the emission may emit anything: its builders reserve
    // their own.
    if (!builders_replaced(self) &&
        mesh_common::reserve_more(cone_buffer, dvb::cast(vb.get()),
                                  reinterpret_cast<index_buffer::IndexBuffer*>(ib.get()), nverts, nindices) < 0)
        return f.fail(__LINE__);

    SensorSectorMeshVtab* vt = self->vtab;
    // Same test as W in check_counts: with az_min 0 and az_max 2π the span leaves 0 < kEps, the
    // sector is closed and no side walls are built.
    const bool walls = kTwoPi - (self->az_max - self->az_min) >= kEps;
    if (self->is_rounded) {
        // Skip 0 lets a Python subclass's override run instead of the compiled body. Builder
        // errors are reported, not returned, so construction continues.
        vt->build_x_faces(self, 0);
        if (walls) vt->build_y_faces(self, 0);
        vt->build_z_faces(self, 0);
    } else {
        vt->build_x_flat_faces(self, 0);
        if (walls) vt->build_y_flat_faces(self, 0);
        vt->build_z_flat_faces(self, 0);
    }

    // Upload, vertices first, through the buffers held here: a builder
    // override may run any code meanwhile. hi at location 0, lo at 1.
    static const mesh_common::Attribute attributes[] = {{0, 3, 0}, {1, 3, 12}};
    // The two attribute rows give location, component count and byte offset within the 24-byte
    // record.
    if (mesh_common::upload_and_bind(head, vb.get(), ib.get(), attributes) < 0) return f.fail(__LINE__);
    return o.release();
}

// ------------------------------------------------------------------ tables

PyMethodDef mesh_methods[] = {
    {"build_x_faces", py_build_x_faces, METH_NOARGS, nullptr},
    {"build_y_faces", py_build_y_faces, METH_NOARGS, nullptr},
    {"build_z_faces", py_build_z_faces, METH_NOARGS, nullptr},
    {"build_x_flat_faces", py_build_x_flat_faces, METH_NOARGS, nullptr},
    {"build_y_flat_faces", py_build_y_flat_faces, METH_NOARGS, nullptr},
    {"build_z_flat_faces", py_build_z_flat_faces, METH_NOARGS, nullptr},
    Quads::add_vertices_row(),
    Quads::add_single_row(),
    {nullptr, nullptr, 0, nullptr},
};

// Read-only properties (no setter) that return the object pointer stored at each field's offset.
PyGetSetDef mesh_getset[] = {
    {"vertex_buffer", frame::get_object_at, nullptr, "The ConeVertexBuffer of the mesh.",
     frame::at(offsetof(SensorSectorMesh, vertex_buffer))},
    {"indexbuffer", frame::get_object_at, nullptr, "The IntIndexBuffer of the mesh.",
     frame::at(offsetof(SensorSectorMesh, indexbuffer))},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ------------------------------------------------------------------ registration

int register_classes(PyObject* module) {
    // If this fails, registration stops before the mesh vtab is filled or the mesh type is
    // created.
    if (ConeEntries::register_class(module, &cone_vtab) < 0) return -1;

    // Slots 0–5 in the header's order. Quads::install handles the rest of the table.
    mesh_vtab.build_x_faces = build_x_faces;
    mesh_vtab.build_y_faces = build_y_faces;
    mesh_vtab.build_z_faces = build_z_faces;
    mesh_vtab.build_x_flat_faces = build_x_flat_faces;
    mesh_vtab.build_y_flat_faces = build_y_flat_faces;
    mesh_vtab.build_z_flat_faces = build_z_flat_faces;
    Quads::install(&mesh_vtab);

    return mesh_common::register_mesh(module, {&mesh_type, kMeshDotted, kSensorSectorMesh, sizeof(SensorSectorMesh),
                                               " Geometry for a cone defined by azimuth, elevation, and range limits.\n"
                                               "        Cone can be capped or rounded.\n"
                                               "    ",
                                               mesh_new, mesh_methods, mesh_getset, &mesh_vtab});
}

// m_size -1: the module keeps its state in these globals rather than in per-module state.
PyModuleDef def = {PyModuleDef_HEAD_INIT, "sensor_sector_mesh", nullptr, -1, nullptr,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::sensor_sector_mesh

PyMODINIT_FUNC PyInit_sensor_sector_mesh() {
    using namespace vesk::sensor_sector_mesh;
    // Creates the module under kModule and runs register_classes on it.
    return vesk::mesh_common::init_module(&def, kModule, kFile, register_classes);
}
