// The six face builders of the sensor sector mesh, rounded and capped.
//
// Winding: every triangle's normal by the right-hand rule points into the
// volume (for az_min < az_max, el_min < el_max and 0 <= near < far; capped
// also |el_min| < el_max, where the lower boundary lies outside the upper
// cone), so a renderer can cull consistently. With one (u, w) order for
// opposite faces that holds on one side only; the faces on the other side
// (the upper cone, the az_min wall and the near cap) emit (u0 w0, u1 w0,
// u0 w1, u1 w1) instead: the same triangles, turned.
#include "faces.hpp"

#include "frame/messages.hpp"

#include <type_traits>
#include <utility>

namespace vesk::sensor_sector_mesh {

namespace {

const frame::Scope kMesh{"vesk.scene.geometry.sensor_sector_mesh.SensorSectorMesh",
                         "vesk\\scene\\geometry\\sensor_sector_mesh\\faces.cpp"};
frame::Function f_build_x_faces{kMesh, "build_x_faces", "self", "void"};
frame::Function f_build_y_faces{kMesh, "build_y_faces", "self", "void"};
frame::Function f_build_z_faces{kMesh, "build_z_faces", "self", "void"};
frame::Function f_build_x_flat_faces{kMesh, "build_x_flat_faces", "self", "void"};
frame::Function f_build_y_flat_faces{kMesh, "build_y_flat_faces", "self", "void"};
frame::Function f_build_z_flat_faces{kMesh, "build_z_flat_faces", "self", "void"};

SensorSectorMesh* cast(PyObject* o) { return reinterpret_cast<SensorSectorMesh*>(o); }

}  // namespace

// ------------------------------------------------------------------ running a builder

bool step_of(double span, int32_t precision, double* step) {
    if (precision == 0) return frame::raise(frame::Msg::float_division);
    *step = span / precision;
    return true;
}

Path begin_direct(SensorSectorMesh* self, int64_t nq, int64_t nt, DirectSink* d) {
    if (Py_TYPE(self->vertex_buffer) != cone_buffer.type() ||
        Py_TYPE(self->indexbuffer) != mesh_common::imported.int_index_buffer)
        return Path::general;
    if (quads.maybe_replaced(reinterpret_cast<PyObject*>(self), nq > 0, nt > 0)) return Path::general;
    auto* vb = ds_vertex_buffer::cast(self->vertex_buffer);
    auto* ib = reinterpret_cast<index_buffer::IndexBuffer*>(self->indexbuffer);
    if (vb->_vertices.exports > 0 || ib->_indices.exports > 0 || ib->index_size != 4) return Path::general;
    const int64_t nv = 4 * nq + 3 * nt;
    const int64_t ni = 6 * nq + 3 * nt;
    const int64_t have_v = cone_buffer.count(vb);
    const int64_t have_i = index_buffer::index_count(ib);
    if (!mesh_common::indices_fit(self->next_index, nv) ||
        have_v + nv > cone_buffer.description().max_records || have_i + ni > index_buffer::kMaxIndices)
        return Path::general;
    // No view is exported, so only the storage itself can fail, and the
    // general path would meet the same shortage quad by quad.
    if (mesh_common::reserve_more(cone_buffer, vb, ib, nv, ni) < 0) return Path::failed;
    d->v = static_cast<ConeVertex*>(cone_buffer.extend(vb, nv));  // reserved above: cannot fail
    d->idx = reinterpret_cast<uint32_t*>(ib->_indices.end);
    ib->_indices.end += static_cast<size_t>(ni) * sizeof(uint32_t);
    d->b = self->next_index;
    return Path::direct;
}

void end_direct(SensorSectorMesh* self, const DirectSink& d, int64_t nq, int64_t nt) {
    self->next_index = d.b;
    self->index_count =
        static_cast<int32_t>(static_cast<uint32_t>(self->index_count) + static_cast<uint32_t>(6 * nq + 3 * nt));
}

namespace {

// ------------------------------------------------------------------ rounded builders

// The lower and upper boundaries, quads across the azimuth: the lower one
// at el_min with the height sine `lower_se` (sin el_min: the rounded cone;
// sin el_max: the capped mesh's flat ring, Pf), the upper cone at el_max
// (turned) unless el_max is within 1e-7 of the zenith. False with the
// error pending.
bool boundaries(SensorSectorMesh* self, double lower_se) {
    double step = 0;
    if (!step_of(self->az_max - self->az_min, self->az_precision, &step)) return false;
    const int64_t A = nonneg(self->az_precision);
    const bool upper = kHalfPi - self->el_max > kEps;
    const double n = self->near_range, f = self->far_range;
    const double ce0 = std::cos(self->el_min), se0 = lower_se;
    const double ce1 = std::cos(self->el_max), se1 = std::sin(self->el_max);
    Angles az(step, self->az_min, A);
    return emit(self, A * (upper ? 2 : 1), 0, [&](auto& sink) {
        for (int64_t i = 0; i < A; ++i) {
            double c0, s0, c1, s1;
            az.get(i, &c0, &s0);
            az.get(i + 1, &c1, &s1);
            if (!sink.quad(point(c0, s0, ce0, se0, n), point(c0, s0, ce0, se0, f), point(c1, s1, ce0, se0, n),
                           point(c1, s1, ce0, se0, f)))
                return false;
            if (upper && !turned(sink, point(c0, s0, ce1, se1, n), point(c0, s0, ce1, se1, f),
                                 point(c1, s1, ce1, se1, n), point(c1, s1, ce1, se1, f)))
                return false;
        }
        return true;
    });
}

// The two side walls.
bool walls(SensorSectorMesh* self) {
    double step = 0;
    if (!step_of(self->el_max - self->el_min, self->el_precision, &step)) return false;
    const int64_t E = nonneg(self->el_precision);
    const double n = self->near_range, f = self->far_range;
    const double ca0 = std::cos(self->az_min), sa0 = std::sin(self->az_min);
    const double ca1 = std::cos(self->az_max), sa1 = std::sin(self->az_max);
    Angles el(step, self->el_min, E);
    return emit(self, 2 * E, 0, [&](auto& sink) {
        for (int64_t j = 0; j < E; ++j) {
            double c0, s0, c1, s1;
            el.get(j, &c0, &s0);
            el.get(j + 1, &c1, &s1);
            if (!turned(sink, point(ca0, sa0, c0, s0, n), point(ca0, sa0, c0, s0, f), point(ca0, sa0, c1, s1, n),
                        point(ca0, sa0, c1, s1, f)))
                return false;
            if (!sink.quad(point(ca1, sa1, c0, s0, n), point(ca1, sa1, c0, s0, f), point(ca1, sa1, c1, s1, n),
                           point(ca1, sa1, c1, s1, f)))
                return false;
        }
        return true;
    });
}

// The caps on the direct path. Every grid point P(a_i, e_j, r) is a corner
// of up to four quads; it is computed and split once, into a row of records
// for a_i and one for a_i+1, and copied into each quad (the same arithmetic,
// so the same bits). False when the rows cannot be had (no error set).
bool cap_rows(DirectSink& sink, const Angles& az, const Angles& el, int64_t A, int64_t E, bool near_cap, double n,
              double f) {
    if (E + 1 >= (int64_t(1) << 24)) return false;
    const size_t row = static_cast<size_t>(E + 1);
    auto* rows = static_cast<ConeVertex*>(PyMem_Malloc(4 * row * sizeof(ConeVertex)));
    if (!rows) return false;
    // [near, far] x [a_i, a_i+1]
    ConeVertex* cur[2] = {rows, rows + row};
    ConeVertex* next[2] = {rows + 2 * row, rows + 3 * row};
    const double ranges[2] = {n, f};
    auto fill = [&](ConeVertex* const out[2], int64_t i) {
        double ca, sa;
        az.get(i, &ca, &sa);
        for (int64_t j = 0; j <= E; ++j) {
            double ce, se;
            el.get(j, &ce, &se);
            for (int c = near_cap ? 0 : 1; c < 2; ++c) DirectSink::put(out[c] + j, point(ca, sa, ce, se, ranges[c]));
        }
    };
    fill(cur, 0);
    const bool stream = stream_aligned(sink.v);
    for (int64_t i = 0; i < A; ++i) {
        fill(next, i + 1);
        for (int64_t j = 0; j < E; ++j) {
            if (near_cap)  // turned, as in the general loop
                sink.copy_quad(cur[0] + j, next[0] + j, cur[0] + j + 1, next[0] + j + 1, stream);
            sink.copy_quad(cur[1] + j, cur[1] + j + 1, next[1] + j, next[1] + j + 1, stream);
        }
        std::swap(cur[0], next[0]);
        std::swap(cur[1], next[1]);
    }
    stream_fence();
    PyMem_Free(rows);
    return true;
}

// The near and far spherical caps.
bool spherical_caps(SensorSectorMesh* self) {
    double astep = 0, estep = 0;  // the azimuth checked first
    if (!step_of(self->az_max - self->az_min, self->az_precision, &astep) ||
        !step_of(self->el_max - self->el_min, self->el_precision, &estep))
        return false;
    const int64_t A = nonneg(self->az_precision), E = nonneg(self->el_precision);
    const bool near_cap = self->near_range >= kEps;
    const double n = self->near_range, f = self->far_range;
    Angles az(astep, self->az_min, A);
    Angles el(estep, self->el_min, E);
    return emit(self, A * E * (near_cap ? 2 : 1), 0, [&](auto& sink) {
        if constexpr (std::is_same_v<std::decay_t<decltype(sink)>, DirectSink>) {
            if (cap_rows(sink, az, el, A, E, near_cap, n, f)) return true;
        }
        for (int64_t i = 0; i < A; ++i) {
            double ca0, sa0, ca1, sa1;
            az.get(i, &ca0, &sa0);
            az.get(i + 1, &ca1, &sa1);
            for (int64_t j = 0; j < E; ++j) {
                double ce0, se0, ce1, se1;
                el.get(j, &ce0, &se0);
                el.get(j + 1, &ce1, &se1);
                if (near_cap && !turned(sink, point(ca0, sa0, ce0, se0, n), point(ca0, sa0, ce1, se1, n),
                                        point(ca1, sa1, ce0, se0, n), point(ca1, sa1, ce1, se1, n)))
                    return false;
                if (!sink.quad(point(ca0, sa0, ce0, se0, f), point(ca0, sa0, ce1, se1, f),
                               point(ca1, sa1, ce0, se0, f), point(ca1, sa1, ce1, se1, f)))
                    return false;
            }
        }
        return true;
    });
}

// ------------------------------------------------------------------ capped builders

// The two side walls, one planar quad each.
bool flat_walls(SensorSectorMesh* self) {
    const double n = self->near_range, f = self->far_range;
    const double ca0 = std::cos(self->az_min), sa0 = std::sin(self->az_min);
    const double ca1 = std::cos(self->az_max), sa1 = std::sin(self->az_max);
    const double ce0 = std::cos(self->el_min);
    const double ce1 = std::cos(self->el_max), se1 = std::sin(self->el_max);
    return emit(self, 2, 0, [&](auto& sink) {
        if (!turned(sink, flat_point(ca0, sa0, ce0, se1, n), flat_point(ca0, sa0, ce0, se1, f),
                    flat_point(ca0, sa0, ce1, se1, n), flat_point(ca0, sa0, ce1, se1, f)))
            return false;
        return sink.quad(flat_point(ca1, sa1, ce0, se1, n), flat_point(ca1, sa1, ce0, se1, f),
                         flat_point(ca1, sa1, ce1, se1, n), flat_point(ca1, sa1, ce1, se1, f));
    });
}

// The flat caps: annular sectors, or pie sectors closed at the axis when
// el_max is at the zenith.
bool flat_caps(SensorSectorMesh* self) {
    double step = 0;
    if (!step_of(self->az_max - self->az_min, self->az_precision, &step)) return false;
    const int64_t A = nonneg(self->az_precision);
    const bool near_cap = self->near_range >= kEps;
    const bool zenith = kHalfPi - self->el_max < kEps;
    const int64_t caps = A * (near_cap ? 2 : 1);
    const double ce0 = std::cos(self->el_min);
    const double ce1 = std::cos(self->el_max), se1 = std::sin(self->el_max);
    Angles az(step, self->az_min, A);
    return emit(self, zenith ? 0 : caps, zenith ? caps : 0, [&](auto& sink) {
        for (int64_t i = 0; i < A; ++i) {
            double c0, s0, c1, s1;
            az.get(i, &c0, &s0);
            az.get(i + 1, &c1, &s1);
            for (int cap = near_cap ? 0 : 1; cap < 2; ++cap) {
                const double r = cap == 0 ? self->near_range : self->far_range;
                const Pt p0 = flat_point(c0, s0, ce0, se1, r);
                const Pt p2 = flat_point(c1, s1, ce0, se1, r);
                if (zenith) {
                    // The apex stands in for Pf(a0, el_max, r).
                    const Pt apex{0.0, se1 * r, 0.0};
                    if (!(cap == 0 ? sink.tri(p0, p2, apex) : sink.tri(p0, apex, p2))) return false;
                } else {
                    const Pt p1 = flat_point(c0, s0, ce1, se1, r);
                    const Pt p3 = flat_point(c1, s1, ce1, se1, r);
                    if (!(cap == 0 ? turned(sink, p0, p1, p2, p3) : sink.quad(p0, p1, p2, p3))) return false;
                }
            }
        }
        return true;
    });
}

}  // namespace

// ------------------------------------------------------------------ the builders

// Lower and upper elevation cones.
void build_x_faces(SensorSectorMesh* self, int skip) {
    const frame::Function& f = f_build_x_faces;
    if (!skip && f.dispatch_void(self, __LINE__)) return;
    if (!boundaries(self, std::sin(self->el_min))) f.report(__LINE__);
}

// The two side walls.
void build_y_faces(SensorSectorMesh* self, int skip) {
    const frame::Function& f = f_build_y_faces;
    if (!skip && f.dispatch_void(self, __LINE__)) return;
    if (!walls(self)) f.report(__LINE__);
}

// The near and far spherical caps.
void build_z_faces(SensorSectorMesh* self, int skip) {
    const frame::Function& f = f_build_z_faces;
    if (!skip && f.dispatch_void(self, __LINE__)) return;
    if (!spherical_caps(self)) f.report(__LINE__);
}

// Lower and upper boundary: the flat ring Pf(a, el_min, r) and the upper cone.
void build_x_flat_faces(SensorSectorMesh* self, int skip) {
    const frame::Function& f = f_build_x_flat_faces;
    if (!skip && f.dispatch_void(self, __LINE__)) return;
    if (!boundaries(self, std::sin(self->el_max))) f.report(__LINE__);
}

// The two side walls, one planar quad each.
void build_y_flat_faces(SensorSectorMesh* self, int skip) {
    const frame::Function& f = f_build_y_flat_faces;
    if (!skip && f.dispatch_void(self, __LINE__)) return;
    if (!flat_walls(self)) f.report(__LINE__);
}

// The flat caps.
void build_z_flat_faces(SensorSectorMesh* self, int skip) {
    const frame::Function& f = f_build_z_flat_faces;
    if (!skip && f.dispatch_void(self, __LINE__)) return;
    if (!flat_caps(self)) f.report(__LINE__);
}

#define BUILDER_WRAPPER(name)                        \
    PyObject* py_##name(PyObject* self, PyObject*) { \
        name(cast(self), 1);                         \
        return frame::none();                        \
    }
BUILDER_WRAPPER(build_x_faces)
BUILDER_WRAPPER(build_y_faces)
BUILDER_WRAPPER(build_z_faces)
BUILDER_WRAPPER(build_x_flat_faces)
BUILDER_WRAPPER(build_y_flat_faces)
BUILDER_WRAPPER(build_z_flat_faces)
#undef BUILDER_WRAPPER

bool builders_replaced(SensorSectorMesh* self) {
    struct Row {
        const frame::Function& f;
        PyCFunction entry;
    };
    const Row rows[] = {
        {f_build_x_faces, py_build_x_faces},           {f_build_y_faces, py_build_y_faces},
        {f_build_z_faces, py_build_z_faces},           {f_build_x_flat_faces, py_build_x_flat_faces},
        {f_build_y_flat_faces, py_build_y_flat_faces}, {f_build_z_flat_faces, py_build_z_flat_faces},
    };
    PyObject* o = reinterpret_cast<PyObject*>(self);
    for (const Row& r : rows)
        if (mesh_common::maybe_overridden(o, r.f, r.entry)) return true;
    return quads.maybe_replaced(o, true, true);
}

}  // namespace vesk::sensor_sector_mesh
