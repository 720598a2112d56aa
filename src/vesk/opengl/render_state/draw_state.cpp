// DrawState: a render state, a program and a vertex array, drawn together.
#include "draw_state.hpp"

#include "frame/function.hpp"
#include "vesk/opengl/buffers/attrib_binding.hpp"
#include "vesk/opengl/glsl/program.hpp"
#include "vesk/opengl/render_state/render_state.hpp"

#include <cstddef>

namespace vesk::draw_state {
namespace {

// Path string handed to ModuleInit together with kModule when the module initialises.
constexpr const char* kFile = "vesk\\opengl\\render_state\\draw_state.cpp";

// Static type object that register_class fills in; instances are sizeof(DrawState) bytes with
// three object fields.
PyTypeObject type;
// The three argument classes come from their own modules through import_classes, and the typed()
// checks in tp_new and the setter check read them, so they must be set before any DrawState is
// made or assigned.
PyTypeObject* render_state_type;
PyTypeObject* program_type;
PyTypeObject* binding_type;

const frame::Scope kScope{"vesk.opengl.render_state.draw_state.DrawState", kFile};
// Named by the failure path of tp_new; f.fail(__LINE__) reports under this scope and name together
// with the failing line.
frame::Function f_new{kScope, "__cinit__",
                      "RenderState render_state, Program program, AttribBinding binding"};
frame::Function f_set_program{kScope, "program.__set__"};

// Offsets of every PyObject* field in DrawState, passed to FieldSet::install and alloc_instance.
// The 3 in fields must equal this array's length, so a new object field needs its offset here and
// the count raised.
const Py_ssize_t offsets[] = {offsetof(DrawState, render_state), offsetof(DrawState, program),
                              offsetof(DrawState, binding)};
constexpr frame::Fields fields{offsets, 3};

// Parses exactly the three arguments, each checked against its imported class, before anything is
// allocated, so a bad argument costs no instance. It then stores the three objects in one pass.
PyObject* tp_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_new;
    PyObject *render_state, *program, *binding;
    if (!frame::parse(f, args, kwds, frame::typed(&render_state, render_state_type),
                      frame::typed(&program, program_type), frame::typed(&binding, binding_type)))
        return f.fail(__LINE__);
    // The Ref holds the new instance until release() hands it to the caller.
    frame::Ref o = frame::Ref::steal(frame::alloc_instance(t, fields));
    if (!o) return f.fail(__LINE__);
    auto* self = reinterpret_cast<DrawState*>(o.get());
    frame::set_field(&self->render_state, render_state);
    frame::set_field(&self->program, program);
    frame::set_field(&self->binding, binding);
    return o.release();
}

// Deleting the attribute raises NotImplementedError. Any other value must pass check_convert
// against the Program class before it is stored, so a rejected value leaves the previous program
// in place and returns -1.
int set_program(PyObject* o, PyObject* v, void*) {
    const frame::Function& f = f_set_program;
    if (!v) {
        PyErr_SetString(PyExc_NotImplementedError, "__del__");
        return f.fail_status(__LINE__);
    }
    if (!frame::check_convert(v, program_type)) return f.fail_status(__LINE__);
    frame::set_field(&reinterpret_cast<DrawState*>(o)->program, v);
    return 0;
}

// All three attributes read through get_object_at at their field's offset. Only program has a
// setter, so assigning render_state or binding fails as a read-only attribute.
PyGetSetDef getset[] = {
    {"render_state", frame::get_object_at, nullptr, "The RenderState the draw applies.",
     frame::at(offsetof(DrawState, render_state))},
    {"program", frame::get_object_at, set_program, "The Program the draw uses (settable).",
     frame::at(offsetof(DrawState, program))},
    {"binding", frame::get_object_at, nullptr, "The AttribBinding (vertex array) drawn.",
     frame::at(offsetof(DrawState, binding))},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// tp_new supplies construction and FieldSet installs handling of the listed object fields. No repr
// or method table is given.
int register_classes(PyObject* module) {
    frame::ClassSpec c{};
    c.type = &type;
    c.dotted = kScope.dotted;
    c.short_name = kClass;
    c.basicsize = sizeof(DrawState);
    c.doc = "DrawState(RenderState render_state, Program program, AttribBinding binding)\n\n"
            "What a Context draws with: the render state it applies, the program it\n"
            "uses and the vertex array it binds.";
    c.tp_new = tp_new;
    frame::FieldSet<fields>::install(&c);
    c.getset = getset;
    return frame::register_class(module, c);
}

// Stops at the first class that cannot be imported and leaves the later type pointers null. The
// size arguments let import_class compare each foreign layout with the struct this code casts to.
int import_classes(PyObject*) {
    render_state_type = frame::import_class(render_state::kModule, render_state::kRenderState,
                                            sizeof(render_state::RenderState), render_state::kHeader);
    if (!render_state_type) return -1;
    program_type = frame::import_class(program::kModule, program::kProgramClass,
                                       sizeof(program::Program), program::kHeader);
    if (!program_type) return -1;
    binding_type = frame::import_class(attrib_binding::kModule, attrib_binding::kAttribBinding,
                                       sizeof(attrib_binding::AttribBinding), attrib_binding::kHeader);
    return binding_type ? 0 : -1;
}

// m_size -1: the module keeps its state in these static globals rather than in per-module storage.
PyModuleDef def = {PyModuleDef_HEAD_INIT, "draw_state", nullptr, -1, nullptr,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::draw_state

// Entry point Python calls on import. frame::init_module drives definition, class registration and
// class import through the two callbacks.
PyMODINIT_FUNC PyInit_draw_state() {
    using namespace vesk::draw_state;
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    init.import_classes = import_classes;
    return frame::init_module(init);
}
