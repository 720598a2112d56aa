// Private to the dome_shell_mesh module: what its files share. The surface
// arithmetic (parameter points, the two latitude mappings, a vertex from
// its latitude and longitude), the index sink, and the two ways to build
// behind one interface.
//
// Two ways to build, one result. The documented build keeps `vertex_data`
// as a Python dict that a Python override of `split` sees and may change
// (dict_build.cpp); it runs whenever such an override exists, and for
// every C-level call of add_quadrant/add_quad/add_vector/convert/split,
// which receive a dict. When nothing can see the dictionary,
// create_geometry builds natively (native_build.cpp) with a table keyed by
// the same (x, y, z, u, v) with the same numeric equality (-0.0 equals 0.0,
// a NaN key never matches), evaluates every vertex with the same double
// arithmetic in the same order and creates vertices in the same order, so
// the records and indices come out bit for bit the same; it makes no Python
// object per vertex. The steps both share (a patch, a subdivision step)
// are in steps.cpp.
//
// Nothing here adds a traceback entry.
#pragma once

#include "vesk/scene/geometry/dome_shell_mesh.hpp"
#include "frame/messages.hpp"
#include "vesk/scene/geometry/mesh_common.hpp"

#include <cmath>
#include <cstring>

namespace vesk::dome_shell_mesh {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kQuadrants[5] = {0.0, 1.5707963267948966, 3.141592653589793, 4.71238898038469,
                                  6.283185307179586};

// ------------------------------------------------------------------ shared between the files

// dome_shell_mesh.cpp
extern ds_vertex_buffer::BufferClass sphere_buffer;

// The method-table entries (steps.cpp, dict_build.cpp) and the Python
// methods (steps.cpp).
PyObject* add_quadrant(DomeShellMesh* self, double start, double end, double h, PyObject* vertex_data);
PyObject* add_quad(DomeShellMesh* self, double start, int32_t i, int32_t j, double h, PyObject* vertex_data);
uint32_t add_vector(DomeShellMesh* self, PyObject* point, PyObject* vertex_data);
uint32_t convert(DomeShellMesh* self, PyObject* point, PyObject* vertex_data);
void create_geometry(DomeShellMesh* self, int skip);
void split(DomeShellMesh* self, PyObject* v1, PyObject* v2, int32_t depth, PyObject* vertex_data, int skip);
PyObject* py_create_geometry(PyObject* self, PyObject*);
PyObject* py_split(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Whether create_geometry may be replaced on `self` (a Python subclass):
// then the compiled build's sizes say nothing.
bool geometry_replaced(DomeShellMesh* self);

// ------------------------------------------------------------------ sizes

// Triangles of one patch at depth d >= 1: the pole triangle, seven for each
// of the 2^d - 1 subdivision steps, two for each band quad. Evaluated in
// double so that any depth gives a finite, comparable number.
inline double patch_triangles(int32_t depth) {
    const double segments = std::trunc(std::pow(2.0, depth));
    const double band_start = depth;  // what trunc(1 / k) gives for depth >= 1
    return 1.0 + 7.0 * (segments - 1.0) + 2.0 * segments * (segments - band_start);
}

inline Py_ssize_t mesh_indices(const DomeShellMesh* self) {
    return static_cast<Py_ssize_t>(24.0 * patch_triangles(self->depth));
}

// An upper bound of the vertices one create_geometry makes: per hemisphere
// the pole, the cap rows (row 1 with one piece per quadrant, rows 2k and
// 2k + 1 with 2^k) and the band rows below the cap's edge, quadrant
// boundaries shared; the equator once; plus the inner points of the cap's
// last row in every quadrant, which the bands may fail to share when their
// longitudes differ in the last bit.
inline Py_ssize_t mesh_vertex_bound(const DomeShellMesh* self) {
    const Py_ssize_t s = self->segments, d = self->depth, b = self->band_start;
    const Py_ssize_t ring = 4 * s + 1;
    const Py_ssize_t hemisphere = 1 + 5 + 8 * (2 * s - 2) + 2 * d + (s - b) * ring;
    return 2 * hemisphere - ring + 8 * (s - 1);
}

// ------------------------------------------------------------------ arithmetic

// A parameter point (longitude, row, hemisphere).
struct Pt {
    double x, y, z;
};

// p + (0, 1.0, 0) and (a + b) * 0.5, as the Vector3 operations evaluate them.
inline Pt down(const Pt& p) { return Pt{p.x + 0.0, p.y + 1.0, p.z + 0.0}; }
inline Pt half_sum(const Pt& a, const Pt& b) { return Pt{(a.x + b.x) * 0.5, (a.y + b.y) * 0.5, (a.z + b.z) * 0.5}; }

// Cap mapping: y counts rows from the pole (0) to the cap's edge (rows).
inline double cap_phi(const DomeShellMesh* m, const Pt& p) {
    return p.z * (kHalfPi - (std::pow(p.y, 2.0) / std::pow(m->rows, 2.0)) * (m->cap_fraction * kPi / 2));
}
// Band mapping: y runs from the pole (0) to the equator (1).
inline double band_phi(double h, double y) { return h * (kHalfPi - (y * kPi) / 2); }

// What a vertex takes from its latitude.
struct Lat {
    double cphi, sphi, nr, pz;
    float v;
    bool ok;  // false: w is zero ("float division")
};
inline Lat latitude(const DomeShellMesh* m, double phi) {
    Lat l;
    l.cphi = std::cos(phi);
    l.sphi = std::sin(phi);
    const double w = std::sqrt(1 - m->ecc_squared * l.sphi * l.sphi);
    l.ok = w != 0;
    l.nr = l.ok ? m->radius / w : 0.0;
    l.pz = (1 - m->ecc_squared) * l.nr * l.sphi;
    l.v = static_cast<float>(0.5 - phi / kPi);
    return l;
}
// ... and from its longitude.
struct Lon {
    double c, s;
    float u;
};
inline Lon longitude(double lam) { return Lon{std::cos(lam), std::sin(lam), static_cast<float>(lam / (2 * kPi))}; }

// The dictionary key: 64-bit position, 32-bit texture coordinate widened.
struct Key {
    double v[5];
};

inline void make_vertex(const Lat& l, const Lon& o, CappedSphereVertex* out, Key* key) {
    const double nx = o.c * l.cphi;
    const double ny = o.s * l.cphi;
    const double px = nx * l.nr, py = ny * l.nr;
    out->_position = linvec::ds_math::split3(px, py, l.pz);
    out->_normal = {static_cast<float>(nx), static_cast<float>(ny), static_cast<float>(l.sphi)};
    out->_texture_coord = {o.u, l.v};
    *key = Key{{px, py, l.pz, static_cast<double>(o.u), static_cast<double>(l.v)}};
}

// The corner order of a band quad: triangles (c00, c10, c01), (c01, c10,
// c11) in the north, mirrored in the south. Offsets (di, dj) from (i, j).
struct Corner {
    int di, dj;
};
constexpr Corner kNorthQuad[6] = {{0, 0}, {0, 1}, {1, 0}, {1, 0}, {0, 1}, {1, 1}};
constexpr Corner kSouthQuad[6] = {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}};

// The parameter point of a Vector3 argument (its class checked).
inline Pt point_of(PyObject* v) {
    const auto* p = reinterpret_cast<const linvec::vector3::Vector3*>(v);
    return Pt{p->x, p->y, p->z};
}

// TypeError "Expected dict, got <class>" unless `o` is a dict.
inline bool check_dict(PyObject* o) {
    if (o && PyDict_Check(o)) return true;
    return frame::raise_expected("dict", o ? o : Py_None);
}

// ------------------------------------------------------------------ buffers

inline ds_vertex_buffer::Object* vbuf(const DomeShellMesh* self) { return ds_vertex_buffer::cast(self->vertex_buffer); }
inline index_buffer::IndexBuffer* ibuf(const DomeShellMesh* self) {
    return reinterpret_cast<index_buffer::IndexBuffer*>(self->indexbuffer);
}
inline bool buffers_ok(DomeShellMesh* self) {
    return mesh_common::has_buffers(mesh_common::head(self), sphere_buffer.type());
}

// Appends indices as IntIndexBuffer.add (entry 3, skip 0) does; an exact
// IntIndexBuffer with room and no exported view takes them in place. Holds
// both buffers for the build: Python code reached from inside it (an
// override, an unraisable hook) may run anything.
struct Sink {
    frame::Ref vb_ref, ib_ref;
    index_buffer::IndexBuffer* ib;
    bool direct;

    explicit Sink(DomeShellMesh* self)
        : vb_ref(frame::Ref::new_ref(self->vertex_buffer)),
          ib_ref(frame::Ref::new_ref(self->indexbuffer)),
          ib(ibuf(self)),
          direct(Py_TYPE(ib) == mesh_common::imported.int_index_buffer) {}

    // 0, or -1 with the error pending.
    int put(uint32_t v) {
        frame::RecordArray& a = ib->_indices;
        if (FRAME_LIKELY(direct && a.end != a.capacity && a.exports == 0 &&
                         a.end - a.begin < index_buffer::kMaxIndices * 4)) {
            std::memcpy(a.end, &v, sizeof v);
            a.end += sizeof v;
            return 0;
        }
        PyObject* r = ib->vtab->add(ib, v, 0);
        if (!r) return -1;
        Py_DECREF(r);
        return 0;
    }
};

// ------------------------------------------------------------------ the two builds

// What the shared steps (steps.cpp) need of a build.
class Build {
public:
    // Append the index of the vertex at cap point `p` (convert: a failure to
    // make the vertex is reported there and index 0 appended). -1 with the
    // error pending when the index could not be appended.
    virtual int cap_vertex(const Pt& p) = 0;
    // One subdivision step below the edge a-b and its recursion, as the
    // method table's split (which reports its own errors). -1 with the
    // error pending when the step could not be started.
    virtual int split(const Pt& a, const Pt& b, int32_t depth) = 0;
    // The band of quads of the quadrant from longitude `start` in
    // hemisphere `h`. -1 with the error pending.
    virtual int band(double start, double h) = 0;

protected:
    ~Build() = default;
};

// One subdivision step (split, "-> void": reports its errors).
void split_steps(Build& c, const Pt& v1, const Pt& v2, int32_t depth);
// One patch: the pole triangle, the cap's subdivision, the band quads
// (add_quadrant: -1 with the error pending and its traceback entry).
int quadrant_steps(Build& c, DomeShellMesh* self, double start, double end, double h);

// The build through the dictionary (dict_build.cpp).
class DictBuild final : public Build {
public:
    DictBuild(DomeShellMesh* self, PyObject* dict) : self_(self), dict_(dict), sink_(self) {}
    int cap_vertex(const Pt& p) override;
    int split(const Pt& a, const Pt& b, int32_t depth) override;
    int band(double start, double h) override;

private:
    DomeShellMesh* self_;
    PyObject* dict_;
    Sink sink_;
};

// The native build of all eight patches (native_build.cpp), into storage
// the caller reserved for `expected_vertices`. -1 with the error pending
// when it ended early.
int build_natively(DomeShellMesh* self, size_t expected_vertices);

}  // namespace vesk::dome_shell_mesh
