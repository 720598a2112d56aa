// The view frustum mesh: eight corners, six quads, two buffers uploaded and
// recorded in a vertex array object.
#include "view_pyramid_mesh.hpp"

#include "frame/function.hpp"
#include "frame/messages.hpp"
#include "vesk/scene/geometry/mesh_common.hpp"

#include <cmath>
#include <cstddef>

namespace vesk::view_pyramid_mesh {
namespace {

namespace dvb = ds_vertex_buffer;

// Backslash-separated source path; kMesh pairs it with the dotted class name as the file named in
// the traceback entries that f_new and f_create_from_fov_aspect add.
constexpr const char* kFile = "vesk\\scene\\geometry\\view_pyramid_mesh.cpp";
constexpr const char* kMeshDotted = "vesk.scene.geometry.view_pyramid_mesh.ViewPyramidMesh";

// ------------------------------------------------------------------ FrustumVertexBuffer

constexpr dvb::Field kFrustumVertexFields[] = {
    {"_position", offsetof(FrustumVertex, _position), dvb::kDoubleSingle3Fields, 2},
};

// The buffer class's description: one field (_position), records of sizeof(FrustumVertex) = 24
// bytes, a record limit of 0xffffffff so that every vertex stays reachable by a GL_UNSIGNED_INT
// index, and the position add as its add entry.
dvb::BufferClass frustum_buffer{{
    "vesk.scene.geometry.view_pyramid_mesh.FrustumVertexBuffer",
    kFrustumVertexBuffer,
    "FrustumVertexBuffer()\n\n"
    "Vertex buffer of double-single positions: one 24-byte record per vertex\n"
    "(high x, y, z, then low x, y, z, 32-bit floats), kept on the CPU in the\n"
    "uploaded layout and uploaded by buffer_data() in one call.",
    kFrustumVertexFields,
    1,
    sizeof(FrustumVertex),
    // Every record stays addressable by an unsigned 32-bit index.
    0xffffffffLL,
    dvb::Adds::position,
}};
using BufferEntries = dvb::BufferEntries<FrustumVertex, frustum_buffer>;
// Filled by BufferEntries::register_class in register_classes.
FrustumVertexBufferVtab buffer_vtab;

// ------------------------------------------------------------------ ViewPyramidMesh

static_assert(mesh_common::kHasHead<ViewPyramidMesh>, "a mesh begins with MeshHead");

// Filled by mesh_common::register_mesh; create_from_fov_aspect calls this type directly, so the
// static method builds this exact class even when reached through a subclass.
PyTypeObject mesh_type;
// Entries filled by Quads::install before the class is registered; mesh_new points every new
// instance here before build dispatches through it.
ViewPyramidMeshVtab mesh_vtab;
mesh_common::Emission quads{kMeshDotted, frustum_buffer, offsetof(ViewPyramidMesh, next_index),
                            offsetof(ViewPyramidMesh, index_count)};
using Quads = mesh_common::EmissionEntries<ViewPyramidMesh, quads>;

const frame::Scope kMesh{kMeshDotted, kFile};
// Named __cinit__ with the constructor's parameter list; mesh_new parses with it and build reports
// its failures under it.
frame::Function f_new{kMesh, "__cinit__",
                      "double left, double right, double bottom, double top, double near, double far"};
frame::Function f_create_from_fov_aspect{
    kMesh, "create_from_fov_aspect",
    "double vertical_fov_rad, double aspect_ratio, double near, double far"};

// Valid for any object of this class or a subclass, whose layout starts with PyObject_HEAD.
ViewPyramidMesh* cast(PyObject* o) { return reinterpret_cast<ViewPyramidMesh*>(o); }

// ------------------------------------------------------------------ construction

// Everything the constructor does after the arguments are stored. Each
// failing step leaves the traceback entry of its line.
int build(ViewPyramidMesh* self) {
    const frame::Function& f = f_new;
    // The mesh's common fields, which make_buffers and upload_and_bind work on (the static_assert
    // above guarantees the layout).
    mesh_common::MeshHead* head = mesh_common::head(self);
    frame::Ref vb, ib;
    // vb and ib hold the new vertex and index buffers for the rest of build.
    if (mesh_common::make_buffers(head, frustum_buffer.type(), &vb, &ib) < 0) return f.fail_status(__LINE__);

    // Checked before far / near: a zero divisor in C++ gives an infinity or NaN rather than an
    // error, so the Python float-division error is raised by hand.
    if (self->near == 0.0) {
        frame::raise(frame::Msg::float_division);
        return f.fail_status(__LINE__);
    }
    // Far corners are the near ones times far / near, while their z is far itself rather than near
    // * scale. Example: left -2, near 1, far 100 gives scale 100 and a far-left x of -200.
    const double scale = self->far / self->near;
    const double l = self->left, r = self->right, b = self->bottom, t = self->top;
    const double n = self->near, fa = self->far;
    using dvb::make_vector3;
    frame::Ref nbl = frame::Ref::steal(make_vector3(l, b, n));
    frame::Ref fbl = frame::Ref::steal(make_vector3(l * scale, b * scale, fa));
    frame::Ref nbr = frame::Ref::steal(make_vector3(r, b, n));
    frame::Ref fbr = frame::Ref::steal(make_vector3(r * scale, b * scale, fa));
    frame::Ref ntl = frame::Ref::steal(make_vector3(l, t, n));
    frame::Ref ftl = frame::Ref::steal(make_vector3(l * scale, t * scale, fa));
    frame::Ref ntr = frame::Ref::steal(make_vector3(r, t, n));
    frame::Ref ftr = frame::Ref::steal(make_vector3(r * scale, t * scale, fa));
    // All eight make_vector3 calls run before one check; a null leaves its error pending and the
    // Refs release the corners that were made.
    if (!nbl || !fbl || !nbr || !fbr || !ntl || !ftl || !ntr || !ftr) return f.fail_status(__LINE__);

    // Room for exactly the six faces: 24 records, 36 indices.
    if (mesh_common::reserve_more(frustum_buffer, dvb::cast(vb.get()),
                                  reinterpret_cast<index_buffer::IndexBuffer*>(ib.get()), 24, 36) < 0)
        return f.fail_status(__LINE__);

    // bottom, top, left, right, near, far; each quad (v0, v1, v2, v3)
    PyObject* const faces[6][4] = {
        {nbl.get(), fbl.get(), nbr.get(), fbr.get()},
        {ntl.get(), ntr.get(), ftl.get(), ftr.get()},
        {nbl.get(), ntl.get(), fbl.get(), ftl.get()},
        {nbr.get(), fbr.get(), ntr.get(), ftr.get()},
        {nbl.get(), nbr.get(), ntl.get(), ntr.get()},
        {fbl.get(), ftl.get(), fbr.get(), ftr.get()},
    };
    // Each row goes through the method table with skip 0, so a Python subclass's add_vertices
    // receives every face in order. The compiled entry appends the four records and indices b,
    // b+1, b+2, b+1, b+3, b+2 with b = next_index, so the first face uses 0 to 3 and the sixth 20
    // to 23.
    for (const auto& q : faces) self->vtab->add_vertices(self, q[0], q[1], q[2], q[3], 0);

    // hi at location 0, lo at location 1
    static const mesh_common::Attribute attributes[] = {{0, 3, 0}, {1, 3, 12}};
    // The 0 and 12 are the byte positions of hi and lo within each 24-byte FrustumVertex; upload
    // comes after all six faces, so the buffers go up complete.
    if (mesh_common::upload_and_bind(head, vb.get(), ib.get(), attributes) < 0) return f.fail_status(__LINE__);
    return 0;
}

// tp_new of the class: the arguments are parsed first, so a bad call allocates nothing; build then
// runs on the new object, and on its failure the Ref drops it.
PyObject* mesh_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_new;
    double bounds[6];
    if (!frame::parse(f, args, kwds, &bounds[0], &bounds[1], &bounds[2], &bounds[3], &bounds[4], &bounds[5]))
        return f.fail(__LINE__);
    frame::Ref o = frame::Ref::steal(mesh_common::MeshFields::alloc(t));
    if (!o) return f.fail(__LINE__);
    ViewPyramidMesh* self = cast(o.get());
    // Set before build, which dispatches add_vertices through vtab.
    self->vtab = &mesh_vtab;
    self->left = bounds[0];
    self->right = bounds[1];
    self->bottom = bounds[2];
    self->top = bounds[3];
    self->near = bounds[4];
    self->far = bounds[5];
    // Zero counters make the first quad's indices start at 0.
    self->next_index = 0;
    self->index_count = 0;
    // build has already added its own traceback entry, so no second one is added here.
    if (build(self) < 0) return nullptr;
    return o.release();
}

// Static method: the near rectangle is plus or minus width by plus or minus height, with height =
// tan(fov / 2) * near and width = height * aspect. Example: fov pi/2, aspect 1.5, near 0.1 gives
// tan 1, height 0.1, width 0.15, so bounds (-0.15, 0.15, -0.1, 0.1, 0.1, far).
PyObject* create_from_fov_aspect(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_create_from_fov_aspect;
    double fov, aspect, near, far;
    if (!frame::parse_vector(f, args, nargs, kwnames, &fov, &aspect, &near, &far)) return f.fail(__LINE__);
    const double tangent = std::tan(fov * 0.5);
    const double height = tangent * near;
    const double width = height * aspect;
    // The bounds become Python floats so that the class is constructed as a Python call would
    // construct it, through mesh_new's own parsing.
    frame::Ref b[6] = {
        frame::Ref::steal(PyFloat_FromDouble(-width)), frame::Ref::steal(PyFloat_FromDouble(width)),
        frame::Ref::steal(PyFloat_FromDouble(-height)), frame::Ref::steal(PyFloat_FromDouble(height)),
        frame::Ref::steal(PyFloat_FromDouble(near)), frame::Ref::steal(PyFloat_FromDouble(far)),
    };
    // Checked after all six are made; a null one has its error pending.
    for (const auto& x : b)
        if (!x) return f.fail(__LINE__);
    PyObject* mesh =
        mesh_common::call_type(&mesh_type, b[0].get(), b[1].get(), b[2].get(), b[3].get(), b[4].get(), b[5].get());
    return mesh ? mesh : f.fail(__LINE__);
}

// ------------------------------------------------------------------ tables

PyMethodDef mesh_methods[] = {
    Quads::add_vertices_row(),
    Quads::add_single_row(),
    {"create_from_fov_aspect", mesh_common::as_method(create_from_fov_aspect),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The getset closure carries the field's byte offset; every property below is read-only, having no
// setter.
#define MESH_FIELD(name) frame::at(offsetof(ViewPyramidMesh, name))
PyGetSetDef mesh_getset[] = {
    {"vertex_buffer", frame::get_object_at, nullptr, "The FrustumVertexBuffer of the mesh.",
     MESH_FIELD(vertex_buffer)},
    {"indexbuffer", frame::get_object_at, nullptr, "The IntIndexBuffer of the mesh.", MESH_FIELD(indexbuffer)},
    {"binding", frame::get_object_at, nullptr, "The AttribBinding over the description and the index buffer.",
     MESH_FIELD(binding)},
    {"description", frame::get_object_at, nullptr, "The VertexDescription: hi at location 0, lo at location 1.",
     MESH_FIELD(description)},
    {"left", mesh_common::get_double, nullptr, "Left bound of the near rectangle.", MESH_FIELD(left)},
    {"right", mesh_common::get_double, nullptr, "Right bound of the near rectangle.", MESH_FIELD(right)},
    {"bottom", mesh_common::get_double, nullptr, "Bottom bound of the near rectangle.", MESH_FIELD(bottom)},
    {"top", mesh_common::get_double, nullptr, "Top bound of the near rectangle.", MESH_FIELD(top)},
    {"near", mesh_common::get_double, nullptr, "Distance of the near plane.", MESH_FIELD(near)},
    {"far", mesh_common::get_double, nullptr, "Distance of the far plane.", MESH_FIELD(far)},
    {"next_index", mesh_common::get_uint32, nullptr, "Index that the next appended vertex receives.",
     MESH_FIELD(next_index)},
    {"index_count", mesh_common::get_int32, nullptr, "Number of indices appended so far.", MESH_FIELD(index_count)},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
#undef MESH_FIELD

// ------------------------------------------------------------------ registration

int register_classes(PyObject* module) {
    // The buffer class is registered before the mesh class, whose construction makes buffers of
    // it; Quads::install fills the mesh table before register_mesh makes the class callable.
    if (BufferEntries::register_class(module, &buffer_vtab) < 0) return -1;
    Quads::install(&mesh_vtab);
    return mesh_common::register_mesh(
        module, {&mesh_type, kMeshDotted, kViewPyramidMesh, sizeof(ViewPyramidMesh),
                 "ViewPyramidMesh(left, right, bottom, top, near, far)\n\n"
                 "Closed triangle mesh of a view frustum in its own frame: apex at the\n"
                 "origin, looking along +z, the near rectangle [left, right] x [bottom, top]\n"
                 "in the plane z = near and its image scaled by far / near in z = far.\n"
                 "Six quads (24 vertices, 36 indices), uploaded and bound on construction;\n"
                 "seen from outside every triangle turns clockwise.",
                 mesh_new, mesh_methods, mesh_getset, &mesh_vtab});
}

// Module state size -1 and no module-level methods: the classes are added by register_classes
// through init_module.
PyModuleDef def = {PyModuleDef_HEAD_INIT, "view_pyramid_mesh", nullptr, -1, nullptr,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::view_pyramid_mesh

PyMODINIT_FUNC PyInit_view_pyramid_mesh() {
    using namespace vesk::view_pyramid_mesh;
    // kModule is the dotted module name, and kFile the file for the traceback entry of a failed
    // import.
    return vesk::mesh_common::init_module(&def, kModule, kFile, register_classes);
}
