// The double-single vertex buffer classes: one BufferClass per module, the
// record described at run time by its field table.
#include "vesk/scene/geometry/ds_vertex_buffer.hpp"

#include "frame/messages.hpp"
#include "frame/sequence.hpp"
#include "glsupport/owned_name.hpp"
#include "vesk/opengl/buffers/records_view.hpp"

#include <cstdio>
#include <cstring>

namespace vesk::ds_vertex_buffer {

namespace {

constexpr const char* kFile = "vesk\\scene\\geometry\\_support\\ds_vertex_buffer.cpp";
constexpr uint32_t kChecksum = 0xd66f295;
constexpr const char* kChecksumText = "0xd66f295 = (_gl_id, _vertices)";

void too_many(Py_ssize_t max_records) {
    PyErr_Format(PyExc_OverflowError, "cannot hold more than %zd records", max_records);
}

// ---------------------------------------------------------------- records <-> Python

// One dict for the record (or nested record) at `base`.
PyObject* to_dict(const char* base, const Field* fields, int n) {
    frame::Ref d = frame::Ref::steal(PyDict_New());
    if (!d) return nullptr;
    for (int i = 0; i < n; ++i) {
        const Field& f = fields[i];
        frame::Ref v;
        if (f.sub) {
            v = frame::Ref::steal(to_dict(base + f.offset, f.sub, f.nsub));
        } else {
            float x;
            std::memcpy(&x, base + f.offset, sizeof x);
            v = frame::Ref::steal(PyFloat_FromDouble(x));
        }
        PyObject* key = frame::intern(f.name);
        if (!v || !key || PyDict_SetItem(d.get(), key, v.get()) < 0) return nullptr;
    }
    return d.release();
}

// A mapping in the sense of collections.abc.Mapping; sequences (which also
// subscript) are not.
int is_mapping(PyObject* o) {
    if (PyDict_Check(o)) return 1;
    static PyObject* mapping_abc = nullptr;  // kept for the process
    if (!mapping_abc) {
        frame::Ref m = frame::Ref::steal(PyImport_ImportModule("collections.abc"));
        if (!m) return -1;
        mapping_abc = PyObject_GetAttrString(m.get(), "Mapping");
        if (!mapping_abc) return -1;
    }
    return PyObject_IsInstance(o, mapping_abc);
}

// Fill the record (or nested record) at `base`, which the caller owns, from
// mapping `o`. Every value is held while it is converted: a __float__ may
// change the mapping it came from.
int from_mapping(PyObject* o, char* base, const Field* fields, int n) {
    int m = is_mapping(o);
    if (m < 0) return -1;
    if (!m) {
        frame::raise_expected("a mapping", o);
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        const Field& f = fields[i];
        PyObject* key = frame::intern(f.name);
        if (!key) return -1;
        frame::Ref v;
        if (PyDict_Check(o)) {
            v = frame::Ref::new_ref(PyDict_GetItemWithError(o, key));
            if (!v && PyErr_Occurred()) return -1;
        } else {
            v = frame::Ref::steal(PyObject_GetItem(o, key));
            if (!v) {
                if (!PyErr_ExceptionMatches(PyExc_KeyError)) return -1;
                PyErr_Clear();
            }
        }
        if (!v) {
            PyErr_Format(PyExc_ValueError, "No value specified for struct attribute '%s'", f.name);
            return -1;
        }
        if (f.sub) {
            if (from_mapping(v.get(), base + f.offset, f.sub, f.nsub) < 0) return -1;
        } else {
            float x;
            if (!frame::to_float(v.get(), &x)) return -1;
            std::memcpy(base + f.offset, &x, sizeof x);
        }
    }
    return 0;
}

// Storage from the Python allocator, freed on every path.
struct Block {
    char* p = nullptr;
    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { PyMem_Free(p); }
};

PyObject* state_gl_id(PyObject* o) { return PyLong_FromUnsignedLong(cast(o)->base._gl_id); }

int restore_gl_id(PyObject* o, PyObject* v) {
    uint32_t id;
    if (!frame::to_gluint(v, &id)) return -1;
    // Only `_gl_id` changes: the name generated at allocation stays in
    // `_owned` and is deleted with the object; the restored name is bound
    // and uploaded to but never deleted by this object.
    cast(o)->base._gl_id = id;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------- storage

int reserve_records(frame::RecordArray* a, size_t record_size, Py_ssize_t n) {
    size_t held = static_cast<size_t>(a->capacity - a->begin);
    if (n <= 0 || static_cast<size_t>(n) <= held / record_size) return 0;
    if (FRAME_UNLIKELY(a->exports > 0)) {
        frame::raise(frame::Msg::views_exported);
        return -1;
    }
    if (FRAME_UNLIKELY(static_cast<size_t>(n) > static_cast<size_t>(PY_SSIZE_T_MAX) / record_size)) {
        PyErr_NoMemory();
        return -1;
    }
    size_t want = static_cast<size_t>(n) * record_size;
    size_t used = static_cast<size_t>(a->end - a->begin);
    char* p = static_cast<char*>(PyMem_Realloc(a->begin, want));
    if (FRAME_UNLIKELY(!p)) {
        PyErr_NoMemory();
        return -1;
    }
    a->begin = p;
    a->end = p + used;
    a->capacity = p + want;
    return 0;
}

// ---------------------------------------------------------------- the class

BufferClass::BufferClass(const Description& d) noexcept
    : d_(d),
      scope_{d.dotted, kFile},
      f_new_{scope_, "__cinit__"},
      f_buffer_data_{scope_, "buffer_data", "self"},
      f_add_{scope_, "add", "self, Vector3 position"},
      f_get_stride_size_{scope_, "get_stride_size", "self"},
      f_get_last_index_{scope_, "get_last_index", "self"},
      f_vertices_{scope_, "vertices.__get__"},
      f_raw_{scope_, "raw.__get__"},
      f_records_{scope_, "records.__get__"},
      f_record_fields_{scope_, "record_fields.__get__"} {
    std::snprintf(what_, sizeof what_, "%s's GL buffer", d.short_name);
    add_columns(d.fields, d.nfields, 0, "");
    // The docstring of `records` names the columns of this class's record.
    const Py_ssize_t floats = static_cast<Py_ssize_t>(d.record_size / sizeof(float));
    int at = std::snprintf(records_doc_, sizeof records_doc_,
                           "A writable memory view of the records in place, shape (n, %zd), format 'f':\n"
                           "row i is vertex i; columns",
                           floats);
    for (int i = 0; i < ncolumns_ && at > 0 && static_cast<size_t>(at) < sizeof records_doc_; ++i) {
        const Column& c = columns_[i];
        at += std::snprintf(records_doc_ + at, sizeof records_doc_ - at, "%s %s %zd-%zd", i ? "," : "",
                            c.name, c.first, c.first + c.count - 1);
    }
    if (at > 0 && static_cast<size_t>(at) < sizeof records_doc_)
        std::snprintf(records_doc_ + at, sizeof records_doc_ - at,
                      ".\nnumpy.asarray(vb.records) is a float32 (n, %zd) array over them; an empty\n"
                      "buffer gives shape (0, %zd). While any view is alive the buffer cannot grow\n"
                      "(BufferError).",
                      floats, floats);
}

// A float vector (a nested record of float leaves) is one column group; a
// record of records is walked into, its name a prefix ("position_hi").
void BufferClass::add_columns(const Field* fields, int n, size_t base, const char* prefix) noexcept {
    for (int i = 0; i < n; ++i) {
        const Field& f = fields[i];
        const char* name = f.name[0] == '_' ? f.name + 1 : f.name;
        char full[sizeof(Column::name)];
        std::snprintf(full, sizeof full, "%s%s%s", prefix, *prefix ? "_" : "", name);
        bool vector = f.sub != nullptr;
        for (int k = 0; vector && k < f.nsub; ++k)
            vector = f.sub[k].sub == nullptr && f.sub[k].offset == static_cast<size_t>(k) * sizeof(float);
        if (f.sub && !vector) {
            add_columns(f.sub, f.nsub, base + f.offset, full);
            continue;
        }
        if (ncolumns_ == static_cast<int>(sizeof columns_ / sizeof columns_[0])) {
            columns_fit_ = false;
            return;
        }
        Column& c = columns_[ncolumns_++];
        std::memcpy(c.name, full, sizeof full);
        c.first = static_cast<Py_ssize_t>((base + f.offset) / sizeof(float));
        c.count = f.sub ? f.nsub : 1;
    }
}

void* BufferClass::extend(Object* self, Py_ssize_t n) const {
    frame::RecordArray* a = &self->_vertices;
    if (FRAME_UNLIKELY(a->exports > 0)) {
        frame::raise(frame::Msg::views_exported);
        return nullptr;
    }
    const Py_ssize_t have = count(self);
    if (FRAME_UNLIKELY(n < 0 || n > d_.max_records - have)) {
        too_many(d_.max_records);
        return nullptr;
    }
    if (reserve(self, have + n) < 0) return nullptr;
    void* out = a->end;
    a->end += static_cast<size_t>(n) * d_.record_size;
    return out;
}

// ---------------------------------------------------------------- allocation

// The base's allocation step first (GL name generated, zero-filled instance
// of t's size), then this class's table; `_vertices` starts empty (all
// pointers null).
PyObject* BufferClass::tp_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    PyObject* o = base_type_->tp_new(t, args, kwds);
    if (!o) return f_new_.fail(__LINE__);
    cast(o)->base.vtab = vtab_;
    return o;
}

void BufferClass::tp_dealloc(PyObject* o) {
    frame::record_free(&cast(o)->_vertices);
    base_type_->tp_dealloc(o);
}

// ---------------------------------------------------------------- methods

PyObject* BufferClass::buffer_data(Object* self, int skip) {
    frame::Function& f = f_buffer_data_;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    // The name is the buffer's only under the context that made it: under
    // another one the same number may name someone else's buffer.
    if (!glsupport::usable(self->base._owned, what_)) return f.fail(__LINE__);
    r = frame::Ref::steal(self->base.vtab->bind(&self->base, 0));
    if (!r) return f.fail(__LINE__);
    // An overriding bind runs any code, closing the context included.
    if (!glsupport::usable(self->base._owned, what_)) return f.fail(__LINE__);
    const size_t bytes = frame::record_bytes(self->_vertices);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), bytes ? self->_vertices.begin : nullptr,
                 GL_STATIC_DRAW);
    r = frame::Ref::steal(self->base.vtab->unbind(&self->base, 0));
    if (!r) return f.fail(__LINE__);
    return frame::none();
}

PyObject* BufferClass::py_add(PyObject* self, PyObject* position) {
    if (!require_vector3(position, "position")) return f_add_.fail(__LINE__);
    return add_position(cast(self), position, 1);
}

PyObject* BufferClass::add_position(Object* self, PyObject* position, int skip) {
    frame::Function& f = f_add_;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r, position)) return f.result(std::move(r), __LINE__);
    if (!require_vector3(position, "position")) return f.fail(__LINE__);
    // The record of an Adds::position class is its position (checked at
    // registration).
    const linvec::ds_math::double_single3 record = to_double_single3(position);
    if (append(self, &record) < 0) return f.fail(__LINE__);
    return frame::none();
}

PyObject* BufferClass::add_record(Object* self, const void* record) {
    if (append(self, record) < 0) return f_add_.fail(__LINE__);
    return frame::none();
}

PyObject* BufferClass::get_stride_size(Object* self, int skip) {
    frame::Function& f = f_get_stride_size_;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    return PyLong_FromSize_t(d_.record_size);
}

int32_t BufferClass::get_last_index(Object* self, int skip) {
    frame::Function& f = f_get_last_index_;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r)) {
        int32_t v;
        if (r && frame::to_int32(r.get(), &v)) return v;
        f.report(__LINE__);
        return -1;
    }
    return static_cast<int32_t>(count(self) - 1);
}

PyObject* BufferClass::py_get_last_index(PyObject* self) {
    return PyLong_FromLong(static_cast<int32_t>(count(cast(self)) - 1));
}

// ---------------------------------------------------------------- vertices and pickling state

// The records are copied before any Python object is made: making one may
// run a collection, and a finalizer may add to or restore this buffer,
// moving the records.
PyObject* BufferClass::state_vertices(PyObject* o) {
    Object* self = cast(o);
    const Py_ssize_t n = count(self);
    const size_t bytes = frame::record_bytes(self->_vertices);
    Block copy;
    if (bytes) {
        copy.p = static_cast<char*>(PyMem_Malloc(bytes));
        if (!copy.p) return PyErr_NoMemory();
        std::memcpy(copy.p, self->_vertices.begin, bytes);
    }
    frame::Ref list = frame::Ref::steal(PyList_New(n));
    if (!list) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* d = to_dict(copy.p + static_cast<size_t>(i) * d_.record_size, d_.fields, d_.nfields);
        if (!d) return nullptr;
        PyList_SET_ITEM(list.get(), i, d);
    }
    return list.release();
}

// The records are rebuilt aside from a snapshot of the items (a __float__
// may change the caller's list) and swapped in whole, so a bad item leaves
// the buffer as it was. Conversion runs Python code that may take a view of
// this buffer, so views are checked again at the swap; only the storage
// moves, the export count stays with the views that hold it.
int BufferClass::restore_vertices(PyObject* o, PyObject* value) {
    Object* self = cast(o);
    if (self->_vertices.exports > 0) {
        frame::raise(frame::Msg::views_exported);
        return -1;
    }
    frame::Items items;
    if (!items.take(value)) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            PyErr_SetString(PyExc_TypeError, "_vertices must be iterable");
        }
        return -1;
    }
    const Py_ssize_t n = items.size();
    if (n > d_.max_records) {
        too_many(d_.max_records);
        return -1;
    }
    frame::RecordArray fresh{};
    Block keep;  // frees the fresh storage on every failure
    if (reserve_records(&fresh, d_.record_size, n) < 0) return -1;
    keep.p = fresh.begin;
    for (Py_ssize_t i = 0; i < n; ++i) {
        // Converted into the fresh storage, which no one else can reach.
        std::memset(fresh.end, 0, d_.record_size);
        if (from_mapping(items[i], fresh.end, d_.fields, d_.nfields) < 0) return -1;
        fresh.end += d_.record_size;
    }
    frame::RecordArray& a = self->_vertices;
    if (a.exports > 0) {
        frame::raise(frame::Msg::views_exported);
        return -1;
    }
    keep.p = a.begin;  // the old storage goes
    a.begin = fresh.begin;
    a.end = fresh.end;
    a.capacity = fresh.capacity;
    return 0;
}

// ---------------------------------------------------------------- properties

PyObject* BufferClass::get_vertices(PyObject* o, void* cls) {
    auto* c = static_cast<BufferClass*>(cls);
    PyObject* r = c->state_vertices(o);
    return r ? r : c->f_vertices_.fail(__LINE__);
}

PyObject* BufferClass::get_raw(PyObject* o, void* cls) {
    auto* c = static_cast<BufferClass*>(cls);
    PyObject* r = frame::record_memoryview(o, cast(o)->_vertices, "the buffer holds no vertices");
    return r ? r : c->f_raw_.fail(__LINE__);
}

PyObject* BufferClass::get_records(PyObject* o, void* cls) {
    auto* c = static_cast<BufferClass*>(cls);
    const Py_ssize_t floats = static_cast<Py_ssize_t>(c->d_.record_size / sizeof(float));
    PyObject* r = records_view::view(o, cast(o)->_vertices, "f", sizeof(float), floats);
    return r ? r : c->f_records_.fail(__LINE__);
}

PyObject* BufferClass::get_record_fields(PyObject*, void* cls) {
    auto* c = static_cast<BufferClass*>(cls);
    frame::Ref list = frame::Ref::steal(PyList_New(c->ncolumns_));
    if (!list) return c->f_record_fields_.fail(__LINE__);
    for (int i = 0; i < c->ncolumns_; ++i) {
        PyObject* field = records_view::float_field(c->columns_[i].name, c->columns_[i].count);
        if (!field) return c->f_record_fields_.fail(__LINE__);
        PyList_SET_ITEM(list.get(), i, field);
    }
    return list.release();
}

PyObject* BufferClass::get_capacity(PyObject* o, void* cls) {
    const auto* c = static_cast<const BufferClass*>(cls);
    const frame::RecordArray& a = cast(o)->_vertices;
    return PyLong_FromSize_t(static_cast<size_t>(a.capacity - a.begin) / c->d_.record_size);
}

namespace {

int bf_getbuffer(PyObject* o, Py_buffer* view, int flags) {
    return frame::record_get_buffer(o, &cast(o)->_vertices, view, flags, "f", sizeof(float));
}
void bf_releasebuffer(PyObject* o, Py_buffer* view) { frame::record_release_buffer(&cast(o)->_vertices, view); }

}  // namespace

// ---------------------------------------------------------------- registration

int BufferClass::register_class(PyObject* module, vertex_buffer::VertexBufferVtab* vtab, const EntryPoints& e) {
    if (d_.adds == Adds::position && d_.record_size != sizeof(linvec::ds_math::double_single3)) {
        PyErr_Format(PyExc_SystemError, "%s: add(position) needs a record that is one double_single3", d_.dotted);
        return -1;
    }
    // record_fields must describe the record float by float, in order: numpy
    // lays the fields out one after the other.
    Py_ssize_t next = 0;
    for (int i = 0; i < ncolumns_ && columns_fit_; ++i) {
        columns_fit_ = columns_[i].first == next;
        next += columns_[i].count;
    }
    if (!columns_fit_ || next * static_cast<Py_ssize_t>(sizeof(float)) != static_cast<Py_ssize_t>(d_.record_size)) {
        PyErr_Format(PyExc_SystemError, "%s: the field description does not cover the record float by float",
                     d_.dotted);
        return -1;
    }
    if (!base_type_) {
        base_type_ = frame::import_class(vertex_buffer::kModule, vertex_buffer::kClass,
                                         sizeof(vertex_buffer::VertexBuffer), vertex_buffer::kHeader);
        if (!base_type_) return -1;
    }
    void* base_vtab = frame::import_vtable(base_type_);
    if (!base_vtab) return -1;
    *vtab = *static_cast<vertex_buffer::VertexBufferVtab*>(base_vtab);
    vtab_ = vtab;

    int m = 0;
    methods_[m++] = {"buffer_data", e.py_buffer_data, METH_NOARGS, nullptr};
    if (d_.adds == Adds::position) methods_[m++] = {"add", e.py_add, METH_O, nullptr};
    methods_[m++] = {"get_stride_size", e.py_get_stride_size, METH_NOARGS, nullptr};
    if (d_.adds == Adds::record) methods_[m++] = {"get_last_index", e.py_get_last_index, METH_NOARGS, nullptr};
    methods_[m] = {nullptr, nullptr, 0, nullptr};

    getset_[0] = {"vertices", get_vertices, nullptr, "A new list with one dict per vertex, in order.", this};
    getset_[1] = {"raw", get_raw, nullptr,
                  "A writable memoryview of 32-bit floats over the vertices in place.\n"
                  "The buffer cannot grow while a view is alive (BufferError).",
                  this};
    getset_[2] = {"records", get_records, nullptr, records_doc_, this};
    getset_[3] = {"record_fields", get_record_fields, nullptr,
                  "The record as numpy fields, [(name, 'f4', (floats,)), ...] in record order:\n"
                  "numpy.frombuffer(vb.records, numpy.dtype(vb.record_fields)) names them.",
                  this};
    getset_[4] = {"_capacity", get_capacity, nullptr, "Number of vertices the CPU-side storage has room for.",
                  this};
    getset_[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};

    as_buffer_.bf_getbuffer = bf_getbuffer;
    as_buffer_.bf_releasebuffer = bf_releasebuffer;
    state_[0] = {"_gl_id", state_gl_id, restore_gl_id};
    state_[1] = {"_vertices", e.state_vertices, e.restore_vertices};

    frame::ClassSpec class_spec{};
    class_spec.type = &type_;
    class_spec.dotted = d_.dotted;
    class_spec.short_name = d_.short_name;
    class_spec.basicsize = sizeof(Object);
    class_spec.doc = d_.doc;
    class_spec.base = base_type_;
    class_spec.tp_new = e.tp_new;
    class_spec.tp_dealloc = e.tp_dealloc;
    class_spec.methods = methods_;
    class_spec.getset = getset_;
    class_spec.as_buffer = &as_buffer_;
    class_spec.vtable = vtab;
    class_spec.pickle = frame::Pickle::state;
    class_spec.pickle_spec.checksum = kChecksum;
    class_spec.pickle_spec.checksum_text = kChecksumText;
    class_spec.pickle_spec.fields = state_;
    class_spec.pickle_spec.nfields = 2;
    return frame::register_class(module, class_spec);
}

}  // namespace vesk::ds_vertex_buffer
