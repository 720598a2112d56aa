// The base vertex buffer: one GL buffer name, bound as GL_ARRAY_BUFFER.
#include "vertex_buffer.hpp"

#include "frame/function.hpp"

namespace vesk::vertex_buffer {
namespace {

constexpr const char* kFile = "vesk\\opengl\\buffers\\vertex_buffer.cpp";

// Both are filled in by register_classes(); the vtab's bind and unbind entries point at the C
// functions below.
PyTypeObject type;
VertexBufferVtab vtab;

const frame::Scope kClassScope{"vesk.opengl.buffers.vertex_buffer.VertexBuffer", kFile};
frame::Function f_new{kClassScope, "__cinit__"};
frame::Function f_bind{kClassScope, "bind", "self"};
frame::Function f_unbind{kClassScope, "unbind", "self"};

VertexBuffer* cast(PyObject* o) { return reinterpret_cast<VertexBuffer*>(o); }

// ------------------------------------------------------------------ methods

PyObject* bind(VertexBuffer* self, int skip) {
    const frame::Function& f = f_bind;
    frame::Ref r;
    // With skip 0, f.dispatch has the first say and, when it returns true, its result is returned
    // instead of running this body; the Python wrappers pass 1 and run the body directly.
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    // bind() needs its own name to pass usable_as, while unbind() needs only a current context,
    // since binding 0 names no buffer.
    if (!glsupport::usable_as(self->_owned, self->_gl_id, Py_TYPE(self)->tp_name))
        return f.fail(__LINE__);
    glBindBuffer(GL_ARRAY_BUFFER, self->_gl_id);
    return frame::none();
}

PyObject* unbind(VertexBuffer* self, int skip) {
    const frame::Function& f = f_unbind;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    if (!glsupport::require_context()) return f.fail(__LINE__);
    // Binding 0 clears whatever array buffer is bound, not only this object's.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return frame::none();
}

// METH_NOARGS wrappers: the second argument is always null, and skip 1 goes straight to the body.
PyObject* py_bind(PyObject* self, PyObject*) { return bind(cast(self), 1); }
PyObject* py_unbind(PyObject* self, PyObject*) { return unbind(cast(self), 1); }

// ------------------------------------------------------------------ allocation

// Takes no arguments and ignores any given: subclasses pass theirs through.
PyObject* tp_new(PyTypeObject* t, PyObject*, PyObject*) {
    const frame::Function& f = f_new;
    // The context is checked before allocation because glGenBuffers needs one.
    if (!glsupport::require_context()) return f.fail(__LINE__);
    PyObject* o = t->tp_alloc(t, 0);
    if (!o) return f.fail(__LINE__);
    VertexBuffer* self = cast(o);
    // The vtab pointer is set before anything else so C callers can reach bind and unbind through
    // it on any object this returns.
    self->vtab = &vtab;
    GLuint id = 0;
    glGenBuffers(1, &id);
    self->_gl_id = id;
    // The name is recorded with the buffer kind so glsupport::release in tp_dealloc can dispose of
    // it.
    glsupport::own(&self->_owned, glsupport::NameKind::buffer, id);
    return o;
}

void tp_dealloc(PyObject* o) {
    glsupport::release(&cast(o)->_owned);
    // tp_free comes from the object's own type, so subclasses are freed by their own allocator.
    Py_TYPE(o)->tp_free(o);
}

PyObject* get_gl_id(PyObject* o, void*) { return PyLong_FromUnsignedLong(cast(o)->_gl_id); }

PyObject* tp_repr(PyObject* o) {
    return PyUnicode_FromFormat("<%s gl_id=%u>", Py_TYPE(o)->tp_name, (unsigned)cast(o)->_gl_id);
}

PyMethodDef methods[] = {
    {"bind", py_bind, METH_NOARGS, nullptr},
    {"unbind", py_unbind, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef getset[] = {
    {"gl_id", get_gl_id, nullptr, "The GL buffer name bound by bind(), as an int.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The vtab entries are filled before registration, which publishes &vtab as the class's vtable.
int register_classes(PyObject* module) {
    vtab.bind = bind;
    vtab.unbind = unbind;

    frame::ClassSpec class_spec{};
    class_spec.type = &type;
    class_spec.dotted = kClassScope.dotted;
    class_spec.short_name = kClass;
    class_spec.basicsize = sizeof(VertexBuffer);
    class_spec.doc =
        "VertexBuffer()\n\n"
        "Base class of the vertex buffers: owns one GL buffer name, generated\n"
        "when the object is created (a GL context must be current), and binds\n"
        "it as GL_ARRAY_BUFFER. Subclasses add the records and their upload.";
    class_spec.tp_new = tp_new;
    class_spec.tp_dealloc = tp_dealloc;
    class_spec.methods = methods;
    class_spec.getset = getset;
    class_spec.tp_repr = tp_repr;
    class_spec.vtable = &vtab;
    return frame::register_class(module, class_spec);
}

// m_size -1 means the module keeps its state in these globals and has no per-module state.
PyModuleDef def = {PyModuleDef_HEAD_INIT, "vertex_buffer", nullptr, -1, nullptr,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::vertex_buffer

PyMODINIT_FUNC PyInit_vertex_buffer() {
    using namespace vesk::vertex_buffer;
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    return frame::init_module(init);
}
