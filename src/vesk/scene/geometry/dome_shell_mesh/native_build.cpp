// The dome's build without Python objects: vertices shared through a native
// key table, records and indices written straight into the buffers.
#include "surface.hpp"

#include "frame/messages.hpp"

namespace vesk::dome_shell_mesh {

namespace {

// The work of these method-table entries is done here, inline; their
// errors are reported under their names.
const frame::Scope kMesh{"vesk.scene.geometry.dome_shell_mesh.DomeShellMesh",
                         "vesk\\scene\\geometry\\dome_shell_mesh\\native_build.cpp"};
frame::Function f_add_quad{kMesh, "add_quad", "self, double start, int i, int j, double h, dict vertex_data"};
frame::Function f_add_vector{kMesh, "add_vector", "self, Vector3 point, dict vertex_data"};
frame::Function f_convert{kMesh, "convert", "self, Vector3 point, dict vertex_data"};

// Storage from the Python allocator for plain values.
template <class T>
struct Array {
    T* p = nullptr;
    size_t n = 0;
    Array() = default;
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
    ~Array() { PyMem_Free(p); }
    bool resize(size_t count) {
        if (count > PY_SSIZE_T_MAX / sizeof(T)) {
            PyErr_NoMemory();
            return false;
        }
        T* q = static_cast<T*>(PyMem_Realloc(p, count * sizeof(T)));
        if (!q) {
            PyErr_NoMemory();
            return false;
        }
        p = q;
        n = count;
        return true;
    }
    T& operator[](size_t i) { return p[i]; }
    const T& operator[](size_t i) const { return p[i]; }
};

// Key -> vertex index with the dictionary's equality on floats: -0.0 and
// 0.0 are one key; a key holding a NaN equals nothing, so it is never
// stored (the dictionary would store it unfindable).
class KeyMap {
public:
    bool init(size_t expected) {
        size_t n = 64;
        while (n < expected * 2) n <<= 1;
        if (!slots_.resize(n) || !entries_.resize(expected < 64 ? 64 : expected)) return false;
        std::memset(slots_.p, 0, n * sizeof(uint32_t));
        used_ = 0;
        return true;
    }

    static bool findable(const Key& k) {
        for (double d : k.v)
            if (d != d) return false;
        return true;
    }

    static uint64_t hash(const Key& k) {
        uint64_t h = 0x243f6a8885a308d3ull;
        for (double d : k.v) {
            const double z = d + 0.0;  // -0.0 hashes as 0.0
            uint64_t b;
            std::memcpy(&b, &z, sizeof b);
            h = (h ^ b) * 0x9e3779b97f4a7c15ull;
            h ^= h >> 32;
        }
        return h ^ (h >> 29);
    }

    // The index stored under `k`, or -1.
    int64_t find(const Key& k, uint64_t h) const {
        const size_t mask = slots_.n - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const uint32_t s = slots_[i];
            if (s == 0) return -1;
            const Entry& e = entries_[s - 1];
            if (e.key.v[0] == k.v[0] && e.key.v[1] == k.v[1] && e.key.v[2] == k.v[2] && e.key.v[3] == k.v[3] &&
                e.key.v[4] == k.v[4])
                return e.index;
        }
    }

    // Store a key that find() did not hold. false with MemoryError set.
    bool insert(const Key& k, uint64_t h, uint32_t index) {
        if (used_ == entries_.n && !entries_.resize(entries_.n * 2)) return false;
        if (2 * (used_ + 1) > slots_.n && !rehash(slots_.n * 2)) return false;
        entries_[used_] = Entry{k, index};
        ++used_;
        place(h, static_cast<uint32_t>(used_));
        return true;
    }

private:
    struct Entry {
        Key key;
        uint32_t index;
    };

    void place(uint64_t h, uint32_t slot_value) {
        const size_t mask = slots_.n - 1;
        size_t i = h & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = slot_value;
    }

    bool rehash(size_t n) {
        if (!slots_.resize(n)) return false;
        std::memset(slots_.p, 0, n * sizeof(uint32_t));
        for (size_t e = 0; e < used_; ++e) place(hash(entries_[e].key), static_cast<uint32_t>(e + 1));
        return true;
    }

    Array<uint32_t> slots_;  // 0 empty, else entry number + 1
    Array<Entry> entries_;
    size_t used_ = 0;
};

// The key table above, and for each quadrant's band a grid of the vertex
// each grid point resolved to, its latitude and longitude terms evaluated
// once per row and column (each is a function of its own row or column
// only, so the results are the same).
class NativeBuild final : public Build {
public:
    explicit NativeBuild(DomeShellMesh* m) : self_(m), vb_(vbuf(m)), sink_(m) {}

    bool init(size_t expected_vertices) {
        ncols_ = static_cast<size_t>(self_->segments) + 1;
        nrows_ = static_cast<size_t>(self_->segments - self_->band_start) + 1;
        return keys_.init(expected_vertices) && cols_.resize(ncols_) && lats_.resize(nrows_) &&
               grid_.resize(ncols_ * nrows_);
    }

    // convert: the cap mapping; a failure is reported and index 0 used.
    int cap_vertex(const Pt& p) override {
        const Lat lat = latitude(self_, cap_phi(self_, p));
        if (!lat.ok) {
            frame::raise(frame::Msg::float_division);
            f_convert.report(__LINE__);
            return sink_.put(0);
        }
        bool cacheable;
        const int64_t idx = vertex(lat, longitude(p.x), &cacheable);
        if (idx < 0) {
            f_convert.report(__LINE__);
            return sink_.put(0);
        }
        return sink_.put(static_cast<uint32_t>(idx));
    }

    int split(const Pt& a, const Pt& b, int32_t depth) override {
        split_steps(*this, a, b, depth);
        return 0;
    }

    // The quads of add_quad: rows and columns as it forms them,
    // lambda_j = j * step * pi * 0.5 + start, y_i = step * i.
    int band(double start, double h) override {
        const double step = 1.0 / self_->segments;
        for (size_t j = 0; j < ncols_; ++j) cols_[j] = longitude(static_cast<double>(j) * step * kPi * 0.5 + start);
        for (size_t r = 0; r < nrows_; ++r)
            lats_[r] = latitude(self_, band_phi(h, step * static_cast<double>(self_->band_start + static_cast<int32_t>(r))));
        for (size_t g = 0; g < ncols_ * nrows_; ++g) grid_[g] = kUnset;
        const Corner* corners = h > 0 ? kNorthQuad : kSouthQuad;
        for (size_t r = 0; r + 1 < nrows_; ++r)
            for (size_t c = 0; c + 1 < ncols_; ++c)
                for (int k = 0; k < 6; ++k)
                    if (sink_.put(band_vertex(r + corners[k].di, c + corners[k].dj)) < 0)
                        return f_add_quad.fail_status(__LINE__);
        return 0;
    }

private:
    static constexpr uint32_t kUnset = 0xffffffffu;

    // The vertex for (lat, lon): found by key or appended. -1 with an error
    // set; *cacheable false when the key can never be found again.
    int64_t vertex(const Lat& lat, const Lon& lon, bool* cacheable) {
        CappedSphereVertex rec;
        Key k;
        make_vertex(lat, lon, &rec, &k);
        const bool findable = KeyMap::findable(k);
        *cacheable = findable;
        uint64_t h = 0;
        if (findable) {
            h = KeyMap::hash(k);
            const int64_t found = keys_.find(k, h);
            if (found >= 0) return found;
        }
        if (sphere_buffer.append(vb_, &rec) < 0) return -1;
        // The record's size as a constant: this runs once per vertex.
        const uint32_t idx = static_cast<uint32_t>(frame::record_count(vb_->_vertices, sizeof rec) - 1);
        if (findable && !keys_.insert(k, h, idx)) return -1;
        return idx;
    }

    // add_vector of a grid point; a failure is reported and index 0 used.
    uint32_t band_vertex(size_t r, size_t j) {
        uint32_t& g = grid_[r * ncols_ + j];
        if (g != kUnset) return g;
        const Lat& lat = lats_[r];
        if (!lat.ok) {
            frame::raise(frame::Msg::float_division);
            f_add_vector.report(__LINE__);
            return 0;
        }
        bool cacheable;
        const int64_t idx = vertex(lat, cols_[j], &cacheable);
        if (idx < 0) {
            f_add_vector.report(__LINE__);
            return 0;
        }
        if (cacheable) g = static_cast<uint32_t>(idx);
        return static_cast<uint32_t>(idx);
    }

    DomeShellMesh* self_;
    ds_vertex_buffer::Object* vb_;
    Sink sink_;
    KeyMap keys_;
    Array<Lon> cols_;  // j = 0 .. segments
    Array<Lat> lats_;  // i = band_start .. segments
    Array<uint32_t> grid_;
    size_t ncols_ = 0, nrows_ = 0;
};

}  // namespace

int build_natively(DomeShellMesh* self, size_t expected_vertices) {
    NativeBuild c(self);
    if (!c.init(expected_vertices)) return -1;
    for (int k = 0; k < 8; ++k) {
        const double h = k < 4 ? 1.0 : -1.0;
        const int q = k % 4;
        if (quadrant_steps(c, self, kQuadrants[q], kQuadrants[q + 1], h) < 0) return -1;
    }
    return 0;
}

}  // namespace vesk::dome_shell_mesh
