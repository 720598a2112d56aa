// Vertex layouts recorded into GL vertex array objects.
#include "attrib_binding.hpp"

#include "frame/function.hpp"
#include "frame/sequence.hpp"
#include "vesk/opengl/buffers/index_buffer.hpp"
#include "vesk/opengl/buffers/vertex_buffer.hpp"

#include <cstddef>

namespace vesk::attrib_binding {
namespace {

using index_buffer::IndexBuffer;
using vertex_buffer::VertexBuffer;

// kFile is the source path that the three scopes below carry alongside each class's dotted name.
constexpr const char* kFile = "vesk\\opengl\\buffers\\attrib_binding.cpp";

// register_classes fills in the three type objects. The vtabs are also filled there before each
// class is registered, so C-level calls such as attach and initialize always find their entries
// set.
PyTypeObject attribute_type;
PyTypeObject description_type;
PyTypeObject binding_type;
VertexAttributeVtab attribute_vtab;
VertexDescriptionVtab description_vtab;
AttribBindingVtab binding_vtab;

// Imported at init.
PyTypeObject* vertex_buffer_type;
// import_classes sets both of these. vertex_buffer_type guards the constructor argument and the
// cast in attribute_attach, and index_buffer_type guards the index buffer in binding_new and
// binding_initialize.
PyTypeObject* index_buffer_type;

// This is the interned method name that attribute_new calls on the buffer. It is created once in
// register_classes.
PyObject* s_get_stride_size;

// Each scope pairs a class's dotted name with this file. The Function objects below use the scopes
// for override dispatch and for the errors that fail or report attach to a line.
const frame::Scope kAttribute{"vesk.opengl.buffers.attrib_binding.VertexAttribute", kFile};
const frame::Scope kDescription{"vesk.opengl.buffers.attrib_binding.VertexDescription", kFile};
const frame::Scope kBinding{"vesk.opengl.buffers.attrib_binding.AttribBinding", kFile};

// The signature string mirrors the argument order that frame::parse reads in attribute_new.
frame::Function f_attribute_new{kAttribute, "__cinit__",
                                "VertexBuffer vertex_buffer, GLuint location, int element_count, "
                                "GLenum element_type, GLboolean is_normalized, int offset"};
// attach returns nothing to C callers, so it is declared void and its errors go through report
// rather than fail.
frame::Function f_attribute_attach{kAttribute, "attach", "self", "void"};
frame::Function f_description_new{kDescription, "__cinit__"};
frame::Function f_description_add{kDescription, "add", "self, VertexAttribute vertex_attribute"};
frame::Function f_description_attach{kDescription, "attach", "self", "void"};
// Here index_buffer is untyped: binding_new accepts any object and checks its type only when the
// object is truthy.
frame::Function f_binding_new{kBinding, "__cinit__",
                              "VertexDescription vertex_description, index_buffer"};
frame::Function f_binding_bind{kBinding, "bind", "self"};
frame::Function f_binding_unbind{kBinding, "unbind", "self"};
frame::Function f_binding_initialize{kBinding, "initialize", "self"};

// This is the phrase that glsupport::usable puts into its error when the vertex array object
// cannot be used.
constexpr const char* kBindingWhat = "AttribBinding's vertex array object";

// ================================================================== VertexAttribute

const Py_ssize_t attribute_offsets[] = {offsetof(VertexAttribute, vertex_buffer)};
// vertex_buffer is the only field that holds a Python object. alloc_instance and the installed
// field handling manage that one field.
constexpr frame::Fields attribute_fields{attribute_offsets, 1};

// With skip 0, a C caller may land on a Python subclass that overrides attach, and dispatch_void
// then runs that override instead. skip 1 comes from the Python entry, which has already resolved
// the method. The work is: bind the buffer, record the pointer, then unbind the buffer.
void attribute_attach(VertexAttribute* self, int skip) {
    const frame::Function& f = f_attribute_attach;
    if (!skip && f.dispatch_void(self, __LINE__)) return;
    frame::Ref r;
    // Held for the whole set-up: an override of bind may run arbitrary code.
    frame::Ref holder = frame::Ref::new_ref(self->vertex_buffer);
    // The field can hold a non-VertexBuffer after the collector clears it. In that case this
    // raises the same error that a Python call to .bind would raise, before the cast below.
    if (!PyObject_TypeCheck(holder.get(), vertex_buffer_type)) {
        PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute 'bind'",
                     Py_TYPE(holder.get())->tp_name);
        return f.report(__LINE__);
    }
    auto* vb = reinterpret_cast<VertexBuffer*>(holder.get());
    // bind is called through the vtab with skip 0 so that a Python override of bind runs.
    // glVertexAttribPointer takes whichever array buffer is bound at that moment, so this call
    // must come first.
    r = frame::Ref::steal(vb->vtab->bind(vb, 0));
    if (!r) return f.report(__LINE__);
    // An overriding bind may succeed without touching GL.
    if (!glsupport::require_context()) return f.report(__LINE__);
    // These two calls use the location, component count, type, normalisation, stride and offset
    // stored by the constructor. For example, offset 12 with stride 20 reads each vertex's
    // components from byte 12 of every 20-byte record.
    glEnableVertexAttribArray(self->location);
    glVertexAttribPointer(self->location, self->element_count, self->element_type,
                          self->is_normalized, self->stride,
                          reinterpret_cast<const void*>(self->offset));
    // Unbinding is safe after the pointer call. GL has already captured the buffer for this
    // attribute, and a bound vertex array object keeps that capture.
    r = frame::Ref::steal(vb->vtab->unbind(vb, 0));
    if (!r) return f.report(__LINE__);
}

// The call uses skip 1 because Python has already chosen this method, so dispatching again would
// loop back into the override.
PyObject* py_attribute_attach(PyObject* self, PyObject*) {
    attribute_attach(reinterpret_cast<VertexAttribute*>(self), 1);
    Py_RETURN_NONE;
}

// frame::parse reads the six arguments in signature order. typed() requires the first argument to
// be a VertexBuffer, so the stored buffer starts out with the right type.
PyObject* attribute_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_attribute_new;
    PyObject* buffer;
    uint32_t location, element_type;
    int32_t element_count, offset;
    unsigned char is_normalized;
    if (!frame::parse(f, args, kwds, frame::typed(&buffer, vertex_buffer_type), &location,
                      &element_count, &element_type, &is_normalized, &offset))
        return f.fail(__LINE__);

    // The vtab is set right after allocation, before anything below can reach the object through
    // it.
    frame::Ref o = frame::Ref::steal(frame::alloc_instance(t, attribute_fields));
    if (!o) return f.fail(__LINE__);
    auto* self = reinterpret_cast<VertexAttribute*>(o.get());
    self->vtab = &attribute_vtab;
    frame::set_field(&self->vertex_buffer, buffer);
    self->location = location;
    self->element_count = element_count;
    self->element_type = element_type;
    self->is_normalized = is_normalized;
    // The offset is widened from int32 to a pointer-sized integer. The constructor does not reject
    // negative values, and they keep their sign.
    self->offset = static_cast<intptr_t>(offset);  // sign-widened

    // The stride comes from the buffer itself, looked up by name so Python
    // subclasses of VertexBuffer can supply it.
    frame::Ref stride = frame::Ref::steal(PyObject_CallMethodNoArgs(buffer, s_get_stride_size));
    // If get_stride_size raises, or its result does not fit the 32-bit stride field, the partly
    // built object is dropped with its Ref.
    if (!stride) return f.fail(__LINE__);
    if (!frame::to_int32(stride.get(), &self->stride)) return f.fail(__LINE__);
    return o.release();
}

// attach is the only Python-visible method. It takes no arguments and goes through the skip-1
// entry.
PyMethodDef attribute_methods[] = {
    {"attach", py_attribute_attach, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// ================================================================== VertexDescription

const Py_ssize_t description_offsets[] = {offsetof(VertexDescription, attributes)};
// attributes is the only field that holds a Python object: the list of VertexAttribute objects in
// the order they were added.
constexpr frame::Fields description_fields{description_offsets, 1};

// add returns None on success. Adding the same attribute twice puts it in the list twice, so
// attach then runs it twice. With skip 0, a Python override of add runs first and its result is
// passed back.
PyObject* description_add(VertexDescription* self, PyObject* vertex_attribute, int skip) {
    const frame::Function& f = f_description_add;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r, vertex_attribute)) return f.result(std::move(r), __LINE__);
    // None would leave a hole that attach cannot run: refused here.
    if (!frame::require_arg_type(vertex_attribute, &attribute_type, "vertex_attribute"))
        return f.fail(__LINE__);
    // After the collector clears the field it no longer holds a list. Appending is then refused
    // with a TypeError instead of touching a non-list.
    if (!PyList_Check(self->attributes)) {
        PyErr_SetString(PyExc_TypeError, "VertexDescription has no attribute list");
        return f.fail(__LINE__);
    }
    if (PyList_Append(self->attributes, vertex_attribute) < 0) return f.fail(__LINE__);
    return frame::none();
}

// Each attribute is attached in the order it was added, and each call goes through the attribute's
// own vtab with skip 0 so that its override runs. A non-VertexAttribute item stops the loop and
// reports an error.
void description_attach(VertexDescription* self, int skip) {
    const frame::Function& f = f_description_attach;
    if (!skip && f.dispatch_void(self, __LINE__)) return;
    if (!PyList_Check(self->attributes)) return;  // cleared by the collector: nothing to attach
    // The attributes held when attach began: an attribute's override may
    // change the description while it runs (adding to it forever, even).
    frame::Items items;
    // items.take copies the current list contents, so later changes to self->attributes do not
    // affect this loop.
    if (!items.take(self->attributes)) return f.report(__LINE__);
    for (Py_ssize_t i = 0; i < items.size(); ++i) {
        // This check guards the cast on the next line.
        if (!frame::require_convert(items[i], &attribute_type)) return f.report(__LINE__);
        auto* a = reinterpret_cast<VertexAttribute*>(items[i]);
        a->vtab->attach(a, 0);
    }
}

// The method takes exactly one positional argument, and no keywords because the flags are
// METH_FASTCALL only. Any other count raises an argument-count error.
PyObject* py_description_add(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 1) {
        frame::raise_arg_count("add", 1, nargs);
        return f_description_add.fail(__LINE__);
    }
    return description_add(reinterpret_cast<VertexDescription*>(self), args[0], 1);
}

// skip 1 is used because Python has already resolved attach.
PyObject* py_description_attach(PyObject* self, PyObject*) {
    description_attach(reinterpret_cast<VertexDescription*>(self), 1);
    Py_RETURN_NONE;
}

// Takes no arguments and ignores any given.
PyObject* description_new(PyTypeObject* t, PyObject*, PyObject*) {
    // Allocation happens first and the empty list is stored afterwards. If creating the list
    // fails, the half-built instance is dropped with its Ref.
    const frame::Function& f = f_description_new;
    frame::Ref o = frame::Ref::steal(frame::alloc_instance(t, description_fields));
    if (!o) return f.fail(__LINE__);
    auto* self = reinterpret_cast<VertexDescription*>(o.get());
    self->vtab = &description_vtab;
    frame::Ref list = frame::Ref::steal(PyList_New(0));
    if (!list) return f.fail(__LINE__);
    frame::set_field(&self->attributes, list.get());
    return o.release();
}

// Callers get a tuple copy, so they cannot change the internal list. After clearing by the
// collector the result is the empty tuple.
PyObject* get_attributes(PyObject* o, void*) {
    PyObject* list = reinterpret_cast<VertexDescription*>(o)->attributes;
    return PyList_Check(list) ? PyList_AsTuple(list) : PyTuple_New(0);
}

PyMethodDef description_methods[] = {
    {"add", (PyCFunction)(void (*)())py_description_add, METH_FASTCALL, nullptr},
    {"attach", py_description_attach, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// attributes has no setter, so add is the only way to grow a description from Python.
PyGetSetDef description_getset[] = {
    {"attributes", get_attributes, nullptr, "The attributes in the order added (a new tuple).",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ================================================================== AttribBinding

const Py_ssize_t binding_offsets[] = {offsetof(AttribBinding, vertex_description),
                                      offsetof(AttribBinding, index_buffer)};
// The two object fields are vertex_description and index_buffer. index_buffer is set only when a
// truthy index buffer was given.
constexpr frame::Fields binding_fields{binding_offsets, 2};

// glsupport::usable checks the vertex array object's owned state and raises with kBindingWhat when
// the object cannot be bound.
PyObject* binding_bind(AttribBinding* self, int skip) {
    const frame::Function& f = f_binding_bind;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    if (!glsupport::usable(self->_owned, kBindingWhat)) return f.fail(__LINE__);
    glBindVertexArray(self->gl_id);
    return frame::none();
}

// Unlike bind, this checks only for a current context. Binding 0 does not depend on this object's
// name still being live.
PyObject* binding_unbind(AttribBinding* self, int skip) {
    const frame::Function& f = f_binding_unbind;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    if (!glsupport::require_context()) return f.fail(__LINE__);
    glBindVertexArray(0);
    return frame::none();
}

// Unbind after a failure inside initialize, keeping the original error.
void unbind_after_failure(AttribBinding* self) {
    PyObject *type, *value, *tb;
    // The pending error is parked first because unbind may run a Python override or raise an error
    // of its own. That second error is cleared so that the first failure is the one reported.
    PyErr_Fetch(&type, &value, &tb);
    frame::Ref r = frame::Ref::steal(self->vtab->unbind(self, 0));
    if (!r) PyErr_Clear();
    PyErr_Restore(type, value, tb);
}

// The order matters. The vertex array object is bound first, so the attribute pointers and the
// index buffer binding are recorded into it. The index buffer is bound while the array object is
// still bound, and only then is the array object unbound, which leaves it recording both.
PyObject* binding_initialize(AttribBinding* self, int skip) {
    const frame::Function& f = f_binding_initialize;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    r = frame::Ref::steal(self->vtab->bind(self, 0));
    if (!r) return f.fail(__LINE__);
    frame::Ref description = frame::Ref::new_ref(self->vertex_description);
    // A vertex_description that is not a VertexDescription (for example after collector clearing)
    // is skipped, so no attributes are recorded.
    if (PyObject_TypeCheck(description.get(), &description_type)) {
        auto* d = reinterpret_cast<VertexDescription*>(description.get());
        d->vtab->attach(d, 0);
    }
    frame::Ref index = frame::Ref::new_ref(self->index_buffer);
    // Falsy values such as None mean there is no index buffer. Only an error from truth testing
    // fails here, and that path unbinds first so the vertex array object is not left bound.
    int truthy = PyObject_IsTrue(index.get());
    if (truthy < 0) {
        unbind_after_failure(self);
        return f.fail(__LINE__);
    }
    if (truthy) {
        // A truthy value that is not an IndexBuffer is rejected here, after the attributes were
        // recorded. unbind_after_failure still leaves the array object unbound.
        if (!frame::check_convert(index.get(), index_buffer_type)) {
            unbind_after_failure(self);
            return f.fail(__LINE__);
        }
        auto* ib = reinterpret_cast<IndexBuffer*>(index.get());
        r = frame::Ref::steal(ib->vtab->bind(ib, 0));
        if (!r) {
            unbind_after_failure(self);
            return f.fail(__LINE__);
        }
    }
    // When this final unbind fails there is nothing left to restore, so the error goes straight
    // out.
    r = frame::Ref::steal(self->vtab->unbind(self, 0));
    if (!r) return f.fail(__LINE__);
    return frame::none();
}

PyObject* py_binding_bind(PyObject* self, PyObject*) {
    return binding_bind(reinterpret_cast<AttribBinding*>(self), 1);
}
PyObject* py_binding_unbind(PyObject* self, PyObject*) {
    return binding_unbind(reinterpret_cast<AttribBinding*>(self), 1);
}
PyObject* py_binding_initialize(PyObject* self, PyObject*) {
    return binding_initialize(reinterpret_cast<AttribBinding*>(self), 1);
}

// Every check runs before allocation and glGenVertexArrays, so bad arguments never create a GL
// name. Once the name exists, own() ties it to _owned, and if initialize fails, dropping o
// releases it through binding_dealloc.
PyObject* binding_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_binding_new;
    PyObject* description;
    PyObject* index;
    // Without a description initialize could record nothing: refused.
    if (!frame::parse(f, args, kwds, frame::required(&description, &description_type), &index))
        return f.fail(__LINE__);
    // For example, None or 0 gives no index buffer, and has_index_buffer records that.
    int truthy = PyObject_IsTrue(index);
    if (truthy < 0) return f.fail(__LINE__);
    if (truthy && !frame::check_convert(index, index_buffer_type)) return f.fail(__LINE__);
    // A current context is required before glGenVertexArrays. Otherwise the name would come from
    // no context.
    if (!glsupport::require_context()) return f.fail(__LINE__);

    frame::Ref o = frame::Ref::steal(frame::alloc_instance(t, binding_fields));
    if (!o) return f.fail(__LINE__);
    auto* self = reinterpret_cast<AttribBinding*>(o.get());
    self->vtab = &binding_vtab;
    GLuint id = 0;
    glGenVertexArrays(1, &id);
    self->gl_id = id;
    glsupport::own(&self->_owned, glsupport::NameKind::vertex_array, id);
    frame::set_field(&self->vertex_description, description);
    self->has_index_buffer = truthy;
    // If the index buffer is falsy, the field is left as alloc_instance set it.
    if (truthy) frame::set_field(&self->index_buffer, index);

    // initialize runs through the vtab with skip 0, so a Python subclass's override of initialize
    // runs during construction.
    frame::Ref r = frame::Ref::steal(self->vtab->initialize(self, 0));
    if (!r) return f.fail(__LINE__);
    return o.release();
}

// The GL name is released before dealloc_instance drops the object fields.
void binding_dealloc(PyObject* o) {
    glsupport::release(&reinterpret_cast<AttribBinding*>(o)->_owned);
    frame::dealloc_instance(o, binding_fields);
}

// This returns the name stored at construction, even after the name was released.
PyObject* get_gl_id(PyObject* o, void*) {
    return PyLong_FromUnsignedLong(reinterpret_cast<AttribBinding*>(o)->gl_id);
}

PyMethodDef binding_methods[] = {
    {"bind", py_binding_bind, METH_NOARGS, nullptr},
    {"unbind", py_binding_unbind, METH_NOARGS, nullptr},
    {"initialize", py_binding_initialize, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef binding_getset[] = {
    {"gl_id", get_gl_id, nullptr, "The vertex array object's GL name, as an int.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ================================================================== registration

int register_classes(PyObject* module) {
    // The name is interned before any class is registered, because attribute_new needs it on every
    // construction.
    s_get_stride_size = frame::intern("get_stride_size");
    if (!s_get_stride_size) return -1;
    // The vtabs are filled before registration, so the tables each class exposes are already
    // complete.
    attribute_vtab.attach = attribute_attach;
    description_vtab.add = description_add;
    description_vtab.attach = description_attach;
    binding_vtab.bind = binding_bind;
    binding_vtab.unbind = binding_unbind;
    binding_vtab.initialize = binding_initialize;

    frame::ClassSpec a{};
    a.type = &attribute_type;
    a.dotted = kAttribute.dotted;
    a.short_name = kVertexAttribute;
    a.basicsize = sizeof(VertexAttribute);
    a.doc =
        "VertexAttribute(VertexBuffer vertex_buffer, GLuint location, int element_count, "
        "GLenum element_type, GLboolean is_normalized, int offset)\n\n"
        "One vertex attribute: element_count components of GL type element_type\n"
        "at byte offset within each vertex of vertex_buffer, fed to the shader\n"
        "input at location. The stride is the buffer's get_stride_size().";
    a.tp_new = attribute_new;
    // FieldSet install gives the class the handling for its vertex_buffer field.
    frame::FieldSet<attribute_fields>::install(&a);
    a.methods = attribute_methods;
    a.vtable = &attribute_vtab;
    if (frame::register_class(module, a) < 0) return -1;

    frame::ClassSpec d{};
    d.type = &description_type;
    d.dotted = kDescription.dotted;
    d.short_name = kVertexDescription;
    d.basicsize = sizeof(VertexDescription);
    d.doc = "VertexDescription()\n\nThe vertex attributes of one vertex layout, in order.";
    d.tp_new = description_new;
    frame::FieldSet<description_fields>::install(&d);
    d.methods = description_methods;
    d.getset = description_getset;
    d.vtable = &description_vtab;
    if (frame::register_class(module, d) < 0) return -1;

    // AttribBinding sets its own tp_dealloc because dealloc must also release the vertex array
    // object. Traverse and clear still come from the field set.
    frame::ClassSpec b{};
    b.type = &binding_type;
    b.dotted = kBinding.dotted;
    b.short_name = kAttribBinding;
    b.basicsize = sizeof(AttribBinding);
    b.doc =
        "AttribBinding(VertexDescription vertex_description, index_buffer)\n\n"
        "A GL vertex array object recording vertex_description and, when it is\n"
        "truthy, the IndexBuffer index_buffer. Needs a current GL context; the\n"
        "array object is left unbound.";
    b.tp_new = binding_new;
    b.tp_dealloc = binding_dealloc;
    b.tp_traverse = frame::FieldSet<binding_fields>::traverse;
    b.tp_clear = frame::FieldSet<binding_fields>::clear;
    b.methods = binding_methods;
    b.getset = binding_getset;
    b.vtable = &binding_vtab;
    // The result of the last registration is the result of the whole function: 0, or -1 with an
    // error set.
    return frame::register_class(module, b);
}

// Both vtables are imported because attribute_attach and binding_initialize call bind and unbind
// through them. Either import failing stops module init.
int import_classes(PyObject*) {
    vertex_buffer_type = frame::import_class(vertex_buffer::kModule, vertex_buffer::kClass,
                                             sizeof(VertexBuffer), vertex_buffer::kHeader);
    if (!vertex_buffer_type || !frame::import_vtable(vertex_buffer_type)) return -1;
    index_buffer_type = frame::import_class(index_buffer::kModule, index_buffer::kIndexBuffer,
                                            sizeof(IndexBuffer), index_buffer::kHeader);
    if (!index_buffer_type || !frame::import_vtable(index_buffer_type)) return -1;
    return 0;
}

// m_size is -1, so the module keeps its state in the process-wide globals above.
PyModuleDef def = {PyModuleDef_HEAD_INIT, "attrib_binding", nullptr, -1, nullptr,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::attrib_binding

PyMODINIT_FUNC PyInit_attrib_binding() {
    using namespace vesk::attrib_binding;
    // init_module receives this module's def, name and file together with the two hooks it calls.
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    init.import_classes = import_classes;
    return frame::init_module(init);
}
