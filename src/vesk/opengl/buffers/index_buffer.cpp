// Element-array buffers: indices kept contiguously on the CPU in their
// uploaded form and uploaded in one glBufferData call.
#include "index_buffer.hpp"

#include "frame/function.hpp"
#include "records_view.hpp"

#include <cstring>

namespace vesk::index_buffer {
namespace {

// The source path given to both Scopes below, alongside their dotted class names.
constexpr const char* kFile = "vesk\\opengl\\buffers\\index_buffer.cpp";
// Message handed to record_memoryview by the raw getter; as the property's doc says, raw raises
// ValueError when no index is stored.
constexpr const char* kEmpty = "the index buffer holds no indices";

// Filled by frame::register_class in register_classes; the IntIndexBuffer spec names base_type as
// its base.
PyTypeObject base_type;
PyTypeObject int_type;
// Filled in register_classes before either class is registered. int_vtab is a copy of base_vtab
// with only add replaced, and every instance's vtab points at one of the two from allocation on.
IndexBufferVtab base_vtab;
IndexBufferVtab int_vtab;

const frame::Scope kBase{"vesk.opengl.buffers.index_buffer.IndexBuffer", kFile};
const frame::Scope kInt{"vesk.opengl.buffers.index_buffer.IntIndexBuffer", kFile};
// One Function per overridable method or failing entry point. The add signatures spell the Python
// parameter as "GLuint index", while getters and __cinit__ carry only a name.
frame::Function f_base_new{kBase, "__cinit__"};
frame::Function f_int_new{kInt, "__cinit__"};
frame::Function f_bind{kBase, "bind", "self"};
frame::Function f_unbind{kBase, "unbind", "self"};
frame::Function f_buffer_data{kBase, "buffer_data", "self"};
frame::Function f_base_add{kBase, "add", "self, GLuint index"};
frame::Function f_int_add{kInt, "add", "self, GLuint index"};
frame::Function f_raw_get{kBase, "raw.__get__"};
frame::Function f_indices_get{kBase, "indices.__get__"};
frame::Function f_records_get{kBase, "records.__get__"};

// The reinterpret_cast holds for both classes because IntIndexBuffer only wraps an IndexBuffer, so
// the two layouts are identical.
IndexBuffer* cast(PyObject* o) { return reinterpret_cast<IndexBuffer*>(o); }

// ------------------------------------------------------------------ methods

PyObject* bind(IndexBuffer* self, int skip) {
    // With skip 0, a C-level call through the vtab, dispatch runs a Python override of bind when
    // there is one and returns its result. The Python entry points pass skip 1 and reach the body
    // directly.
    const frame::Function& f = f_bind;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    // The bind is refused through f.fail when glsupport::usable_as rejects the owned name for this
    // type.
    if (!glsupport::usable_as(self->_owned, self->_gl_id, Py_TYPE(self)->tp_name))
        return f.fail(__LINE__);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, self->_gl_id);
    return frame::none();
}

PyObject* unbind(IndexBuffer* self, int skip) {
    const frame::Function& f = f_unbind;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    // Binding 0 touches no name of this buffer, so only a current context is required.
    if (!glsupport::require_context()) return f.fail(__LINE__);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return frame::none();
}

// Uploads through GL_COPY_WRITE_BUFFER: binding GL_ELEMENT_ARRAY_BUFFER
// would change the element-array binding of whatever vertex array object is
// bound. GL_COPY_WRITE_BUFFER is left at 0.
PyObject* buffer_data(IndexBuffer* self, int skip) {
    const frame::Function& f = f_buffer_data;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    if (!glsupport::usable_as(self->_owned, self->_gl_id, Py_TYPE(self)->tp_name))
        return f.fail(__LINE__);
    // The byte size of the stored indices; for an IntIndexBuffer holding 3 indices this is 12, the
    // size given to glBufferData.
    size_t bytes = frame::record_bytes(self->_indices);
    glBindBuffer(GL_COPY_WRITE_BUFFER, self->_gl_id);
    // An empty array passes null data, so the GL store is sized to 0 without _indices.begin being
    // read.
    glBufferData(GL_COPY_WRITE_BUFFER, (GLsizeiptr)bytes, bytes ? self->_indices.begin : nullptr,
                 GL_STATIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return frame::none();
}

// The base stores no index type.
// The override of add for a C-level call with skip 0, when there is one:
// the index goes to Python as an int.
bool add_override(IndexBuffer* self, int64_t index, const frame::Function& f, frame::Ref* r) {
    // may_override is tested first, so in the common case no Python int is allocated.
    if (FRAME_LIKELY(!frame::Function::may_override((PyObject*)self))) return false;
    frame::Ref value = frame::Ref::steal(PyLong_FromLongLong(index));
    if (!value) return true;  // *r stays empty: the error propagates
    // The override receives the index as its single argument; the return value says whether one
    // ran.
    return f.dispatch(self, r, value.get());
}

// The base stores no index type.
PyObject* base_add(IndexBuffer* self, int64_t index, int skip) {
    const frame::Function& f = f_base_add;
    frame::Ref r;
    // With no override running, the bare base always raises: its index_size is 0 and it cannot
    // store an index.
    if (!skip && add_override(self, index, f, &r)) return f.result(std::move(r), __LINE__);
    PyErr_SetString(PyExc_NotImplementedError,
                    "IndexBuffer stores no index type; use a subclass such as IntIndexBuffer");
    return f.fail(__LINE__);
}

PyObject* int_add(IndexBuffer* self, int64_t index, int skip) {
    const frame::Function& f = f_int_add;
    frame::Ref r;
    if (!skip && add_override(self, index, f, &r)) return f.result(std::move(r), __LINE__);
    // Both range checks come before the append, so a rejected index leaves the array as it was;
    // 4294967296 (2**32), for example, fails the second check.
    if (FRAME_UNLIKELY(index < 0)) {
        PyErr_SetString(PyExc_OverflowError, "can't convert negative value to GLuint");
        return f.fail(__LINE__);
    }
    if (FRAME_UNLIKELY(index > (int64_t)UINT32_MAX)) {
        PyErr_SetString(PyExc_OverflowError, "value too large to convert to GLuint");
        return f.fail(__LINE__);
    }
    uint32_t v = (uint32_t)index;
    // The append is capped at kMaxIndices entries. Per the raw and records docs, it raises
    // BufferError while any exported view is alive.
    if (frame::record_append(&self->_indices, &v, sizeof v, kMaxIndices) < 0)
        return f.fail(__LINE__);
    return frame::none();
}

// Python calls pass skip 1 because the method Python resolved is already running, so no override
// lookup is made.
PyObject* py_bind(PyObject* self, PyObject*) { return bind(cast(self), 1); }
PyObject* py_unbind(PyObject* self, PyObject*) { return unbind(cast(self), 1); }
PyObject* py_buffer_data(PyObject* self, PyObject*) { return buffer_data(cast(self), 1); }

// add(index): exactly one positional argument, converted to GLuint.
PyObject* py_add(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* (*body)(IndexBuffer*, int64_t, int), const frame::Function& f) {
    uint32_t index;
    // nullptr for kwnames: add is registered as METH_FASTCALL only and takes no keywords. The
    // value is parsed as a 32-bit unsigned and widened to int64_t for body.
    if (!frame::parse_vector(f, args, nargs, nullptr, &index)) return f.fail(__LINE__);
    return body(cast(self), index, 1);
}

// The two wrappers differ only in the body and the Function given to py_add.
PyObject* py_base_add(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    return py_add(self, args, nargs, base_add, f_base_add);
}

PyObject* py_int_add(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    return py_add(self, args, nargs, int_add, f_int_add);
}

// ------------------------------------------------------------------ protocols

Py_ssize_t sq_length(PyObject* o) { return index_count(cast(o)); }

// A bare IndexBuffer is always false, because index_count returns 0 when index_size is 0.
int nb_bool(PyObject* o) { return index_count(cast(o)) > 0; }

int bf_getbuffer(PyObject* o, Py_buffer* view, int flags) {
    IndexBuffer* self = cast(o);
    // The base exports format "B" with item size 1 over its array, which base_add never fills.
    // IntIndexBuffer exports "I" with its 4-byte index_size.
    if (self->index_size == 0) return frame::record_get_buffer(o, &self->_indices, view, flags, "B", 1);
    return frame::record_get_buffer(o, &self->_indices, view, flags, "I", self->index_size);
}

void bf_releasebuffer(PyObject* o, Py_buffer* view) {
    // Paired with record_get_buffer; the property docs tie add's BufferError to views that are
    // still alive.
    frame::record_release_buffer(&cast(o)->_indices, view);
}

// Only sq_length is set, which gives len() and no item access.
PySequenceMethods as_sequence = {sq_length, nullptr, nullptr, nullptr, nullptr,
                                 nullptr,   nullptr, nullptr, nullptr, nullptr};
// Zero-initialised by the lambda, with only nb_bool filled in.
PyNumberMethods as_number = [] {
    PyNumberMethods n{};
    n.nb_bool = nb_bool;
    return n;
}();
// Lets the instance itself be exported through the buffer protocol, for example by memoryview(ib).
PyBufferProcs as_buffer = {bf_getbuffer, bf_releasebuffer};

// ------------------------------------------------------------------ properties

PyObject* get_gl_id(PyObject* o, void*) { return PyLong_FromUnsignedLong(cast(o)->_gl_id); }

PyObject* get_raw(PyObject* o, void*) {
    // A null result means record_memoryview set the error, for example the kEmpty ValueError.
    PyObject* v = frame::record_memoryview(o, cast(o)->_indices, kEmpty);
    return v ? v : f_raw_get.fail(__LINE__);
}

// The base stores no index type and never holds an index: its view is
// always empty, of bytes.
PyObject* get_records(PyObject* o, void*) {
    IndexBuffer* self = cast(o);
    PyObject* v = self->index_size == 0 ? records_view::view(o, self->_indices, "B", 1, 0)
                                        : records_view::view(o, self->_indices, "I", self->index_size, 0);
    return v ? v : f_records_get.fail(__LINE__);
}

PyObject* get_indices(PyObject* o, void*) {
    const frame::Function& f = f_indices_get;
    IndexBuffer* self = cast(o);
    // The count is 0 for the bare base, which gives an empty list.
    Py_ssize_t n = index_count(self);
    // PyList_New leaves every slot null. Each slot is filled once by PyList_SET_ITEM, which steals
    // item, and a failure part way drops the partly filled list through the Ref.
    frame::Ref list = frame::Ref::steal(PyList_New(n));
    if (!list) return f.fail(__LINE__);
    for (Py_ssize_t i = 0; i < n; ++i) {
        // Only IntIndexBuffer stores indices (4 bytes each).
        uint32_t v;
        // memcpy avoids assuming that begin is aligned for uint32_t. Entry i starts at i *
        // index_size bytes, so byte 8 for i = 2.
        std::memcpy(&v, self->_indices.begin + i * self->index_size, sizeof v);
        PyObject* item = PyLong_FromUnsignedLong(v);
        if (!item) return f.fail(__LINE__);
        PyList_SET_ITEM(list.get(), i, item);
    }
    return list.release();
}

// ------------------------------------------------------------------ allocation

PyObject* base_new(PyTypeObject* t, PyObject*, PyObject*) {
    const frame::Function& f = f_base_new;
    // glGenBuffers needs a current context, so allocation is refused without one.
    if (!glsupport::require_context()) return f.fail(__LINE__);
    PyObject* o = t->tp_alloc(t, 0);
    if (!o) return f.fail(__LINE__);
    IndexBuffer* self = cast(o);
    // Base settings; int_new overwrites vtab, index_type and index_size after this returns.
    self->vtab = &base_vtab;
    self->index_type = 0;
    self->index_size = 0;
    GLuint id = 0;
    glGenBuffers(1, &id);
    self->_gl_id = id;
    // Records the generated name so that tp_dealloc can hand it to glsupport::release.
    glsupport::own(&self->_owned, glsupport::NameKind::buffer, id);
    return o;
}

PyObject* int_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    // Builds the object through base_new, which also generates the GL name, then turns it into a
    // 4-byte GL_UNSIGNED_INT buffer.
    PyObject* o = base_new(t, args, kwds);
    if (!o) return nullptr;
    IndexBuffer* self = cast(o);
    self->vtab = &int_vtab;
    self->index_type = GL_UNSIGNED_INT;
    self->index_size = 4;
    return o;
}

void tp_dealloc(PyObject* o) {
    IndexBuffer* self = cast(o);
    // The CPU-side storage is freed, then the GL name is released, and only then is the object
    // memory returned.
    frame::record_free(&self->_indices);
    glsupport::release(&self->_owned);
    Py_TYPE(o)->tp_free(o);
}

PyObject* tp_repr(PyObject* o) {
    // Produces text such as "<vesk.opengl.buffers.index_buffer.IntIndexBuffer gl_id=3 indices=5>".
    return PyUnicode_FromFormat("<%s gl_id=%u indices=%zd>", Py_TYPE(o)->tp_name,
                                (unsigned)cast(o)->_gl_id, index_count(cast(o)));
}

// add is cast through void(*)() because a METH_FASTCALL function takes (self, args, nargs), not
// the PyCFunction signature.
PyMethodDef base_methods[] = {
    {"bind", py_bind, METH_NOARGS, nullptr},
    {"unbind", py_unbind, METH_NOARGS, nullptr},
    {"buffer_data", py_buffer_data, METH_NOARGS, nullptr},
    {"add", (PyCFunction)(void (*)())py_base_add, METH_FASTCALL, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Only add is listed; bind, unbind and buffer_data come from the base type.
PyMethodDef int_methods[] = {
    {"add", (PyCFunction)(void (*)())py_int_add, METH_FASTCALL, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyObject* get_capacity(PyObject* o, void*) {
    // The capacity is counted in entries of index_size bytes each.
    return PyLong_FromSsize_t(
        frame::record_capacity(cast(o)->_indices, static_cast<size_t>(cast(o)->index_size)));
}

PyGetSetDef getset[] = {
    {"_capacity", get_capacity, nullptr, "Indices the CPU-side storage holds room for.", nullptr},
    {"gl_id", get_gl_id, nullptr, "The GL buffer name bound by bind(), as an int.", nullptr},
    {"raw", get_raw, nullptr,
     "A writable memory view over the stored indices, in place (ValueError when empty).\n"
     "While any view is alive the buffer cannot grow: add() raises BufferError.",
     nullptr},
    {"records", get_records, nullptr,
     "A writable memory view of the indices in place, shape (len,), format 'I'\n"
     "(uint32) for IntIndexBuffer: numpy.asarray(ib.records) is a uint32 array over\n"
     "them. An empty buffer gives shape (0,). While any view is alive add()\n"
     "raises BufferError.",
     nullptr},
    {"indices", get_indices, nullptr, "A new list of the stored indices, in order.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

int register_classes(PyObject* module) {
    // Both tables must be complete before register_class receives them as vtables.
    base_vtab.bind = bind;
    base_vtab.unbind = unbind;
    base_vtab.buffer_data = buffer_data;
    base_vtab.add = base_add;
    // A struct copy, so IntIndexBuffer shares bind, unbind and buffer_data with the base.
    int_vtab = base_vtab;
    int_vtab.add = int_add;

    frame::ClassSpec b{};
    b.type = &base_type;
    b.dotted = kBase.dotted;
    b.short_name = kIndexBuffer;
    b.basicsize = sizeof(IndexBuffer);
    b.doc =
        "IndexBuffer()\n\n"
        "Base class of the element-array buffers: owns one GL buffer name,\n"
        "generated when the object is created (a GL context must be current),\n"
        "binds it as GL_ELEMENT_ARRAY_BUFFER and uploads the stored indices.\n"
        "len() is the number of indices; true when it holds any.";
    b.tp_new = base_new;
    b.tp_dealloc = tp_dealloc;
    b.methods = base_methods;
    b.getset = getset;
    b.as_sequence = &as_sequence;
    b.as_number = &as_number;
    b.as_buffer = &as_buffer;
    b.tp_repr = tp_repr;
    b.vtable = &base_vtab;
    // The base is registered first because the IntIndexBuffer spec refers to base_type.
    if (frame::register_class(module, b) < 0) return -1;

    frame::ClassSpec i{};
    i.type = &int_type;
    i.dotted = kInt.dotted;
    i.short_name = kIntIndexBuffer;
    // Equal to sizeof(IndexBuffer), since IntIndexBuffer only wraps it.
    i.basicsize = sizeof(IntIndexBuffer);
    i.doc =
        "IntIndexBuffer()\n\n"
        "An index buffer of unsigned 32-bit indices (GL_UNSIGNED_INT).";
    i.base = &base_type;
    i.tp_new = int_new;
    // The same tp_dealloc serves both classes because their layouts match.
    i.tp_dealloc = tp_dealloc;
    i.methods = int_methods;
    i.vtable = &int_vtab;
    return frame::register_class(module, i);
}

PyModuleDef def = {PyModuleDef_HEAD_INIT, "index_buffer", nullptr, -1, nullptr,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::index_buffer

PyMODINIT_FUNC PyInit_index_buffer() {
    using namespace vesk::index_buffer;
    // The module's only init hook here is class registration.
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    return frame::init_module(init);
}
