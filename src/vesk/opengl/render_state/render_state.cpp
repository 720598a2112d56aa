// Render states: plain records of GL fixed-function settings, set by Python
// attribute and read directly by the Context.
#include "render_state.hpp"

#include "frame/function.hpp"
#include "vesk/opengl/render_state/side_ref_ops.hpp"

#include <cstddef>

namespace vesk::render_state {
namespace {

constexpr const char* kFile = "vesk\\opengl\\render_state\\render_state.cpp";

// Static type objects of the six classes. Their addresses are taken before registration (as member
// types of RenderState fields and in state_new), and register_classes fills them in.
PyTypeObject blending_type;
PyTypeObject culling_type;
PyTypeObject depth_type;
PyTypeObject stencil_type;
PyTypeObject mask_type;
PyTypeObject state_type;

// Imported at init.
PyTypeObject* side_type;
// Set by import_classes. get_field calls it to turn the stored winding integer into an enumeration
// member.
PyObject* turn_sense_class;  // vesk.opengl.enums.turn_sense.TurnSense

// One scope per class. It prefixes the names of its constructor and property Functions, so
// failures report the class and attribute.
const frame::Scope kBlendingScope{"vesk.opengl.render_state.render_state.Blending", kFile};
const frame::Scope kCullingScope{"vesk.opengl.render_state.render_state.FacetCulling", kFile};
const frame::Scope kDepthScope{"vesk.opengl.render_state.render_state.DepthTest", kFile};
const frame::Scope kStencilScope{"vesk.opengl.render_state.render_state.StencilTest", kFile};
const frame::Scope kMaskScope{"vesk.opengl.render_state.render_state.ColorMask", kFile};
const frame::Scope kStateScope{"vesk.opengl.render_state.render_state.RenderState", kFile};

// Failure names for the six tp_new functions. Only allocation or member construction can fail,
// because none of them parse arguments.
frame::Function f_blending_new{kBlendingScope, "__cinit__"};
frame::Function f_culling_new{kCullingScope, "__cinit__"};
frame::Function f_depth_new{kDepthScope, "__cinit__"};
frame::Function f_stencil_new{kStencilScope, "__cinit__"};
frame::Function f_mask_new{kMaskScope, "__cinit__"};
frame::Function f_state_new{kStateScope, "__cinit__"};

// The Blending factor defaults are written through these names instead of bare numbers.
constexpr int32_t GL_ONE_ = 1, GL_ZERO_ = 0;

// ================================================================== fields

// One Python property over one layout field: its kind says how a value is
// converted and checked; the closure of the getset row is the Field.
enum class Kind : uint8_t { flag, enumerant, turn_sense, object };

// One record per Python property. ROW passes its address as the getset closure, so get_field and
// set_field share one implementation and branch on kind. Only the members the kind uses are set:
// valid and what for enumerants and turn_sense, type for objects.
struct Field {
    const char* name;
    size_t offset;
    Kind kind;
    // Must be non-null for enumerant and turn_sense kinds, because set_field calls it
    // unconditionally.
    bool (*valid)(int32_t);   // enumerants: the accepted values
    const char* what;         // enumerants: "a blend factor"
    // Null in the OBJECT macro. register_classes assigns it before the module finishes
    // registering, so the object setter never sees null once registration has completed.
    PyTypeObject* type;       // objects: the required class (set at registration)
    frame::Function setter;   // "<name>.__set__"
    frame::Function getter;   // "<name>.__get__"
};

// Non-constexpr wrappers give the header's constexpr checks an address to store in Field::valid.
bool any_blend_equation(int32_t v) { return is_blend_equation(v); }
bool any_blend_factor(int32_t v) { return is_blend_factor(v); }
bool any_turn_sense(int32_t v) { return is_turn_sense(v); }
bool any_cull_face(int32_t v) { return is_cull_face(v); }
bool any_compare_function(int32_t v) { return is_compare_function(v); }

// Locates a field by byte offset from the start of the object. The caller must pass an object
// whose layout really has a T at that offset, which holds because each Field is only installed on
// its own class's getset table.
template <class T>
T* slot(PyObject* o, const Field* f) {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(o) + f->offset);
}

// Flags come back as bool and enumerants as int. turn_sense goes through the TurnSense class, and
// object fields return the stored reference with a new reference count.
PyObject* get_field(PyObject* o, void* closure) {
    const Field* f = static_cast<const Field*>(closure);
    switch (f->kind) {
        case Kind::flag:
            // Any non-zero value written directly by another module reads back as True.
            return PyBool_FromLong(*slot<int32_t>(o, f));
        case Kind::enumerant:
            return PyLong_FromLong(*slot<int32_t>(o, f));
        // Example: the default 0x0901 becomes an int, and TurnSense(that int) returns the
        // counter_clockwise member named in the docstring.
        case Kind::turn_sense: {
            frame::Ref v = frame::Ref::steal(PyLong_FromLong(*slot<int32_t>(o, f)));
            if (!v) return f->getter.fail(__LINE__);
            // A direct write of another value raises the enumeration's ValueError.
            PyObject* member = PyObject_CallOneArg(turn_sense_class, v.get());
            // On failure the exception raised by the enumeration or by PyLong_FromLong propagates
            // through getter.fail.
            return member ? member : f->getter.fail(__LINE__);
        }
        case Kind::object:
            break;
    }
    // Kind::object breaks out of the switch to here. The field is returned as it stands, including
    // None after a garbage-collector clear.
    PyObject* v = *slot<PyObject*>(o, f);
    Py_INCREF(v);
    return v;
}

// Returns 0 on success and the status from fail_status otherwise. Every failing branch returns
// before the slot is written, so a rejected value leaves the old one intact.
int set_field(PyObject* o, PyObject* v, void* closure) {
    const Field* f = static_cast<const Field*>(closure);
    // A null value means the attribute is being deleted, which no field supports.
    if (!v) {
        PyErr_SetString(PyExc_NotImplementedError, "__del__");
        return f->setter.fail_status(__LINE__);
    }
    switch (f->kind) {
        case Kind::flag: {
            bool b;
            // Whatever to_bool accepts is normalised to 0 or 1. Example: assigning 5 to enabled,
            // if to_bool takes it as true, stores 1 and reads back True.
            if (!frame::to_bool(v, &b)) return f->setter.fail_status(__LINE__);
            *slot<int32_t>(o, f) = b ? 1 : 0;
            return 0;
        }
        case Kind::enumerant:
        case Kind::turn_sense: {
            int32_t e;
            // enumerant and turn_sense share the check: the value is converted to int32 and then
            // passed to the field's valid predicate.
            if (!frame::to_int32(v, &e)) return f->setter.fail_status(__LINE__);
            // Example: setting Blending.equation to 5 raises "equation must be a blend equation,
            // not 5 (0x0005)". The %04x form shows the value in the hex used by the reprs.
            if (!f->valid(e)) {
                PyErr_Format(PyExc_ValueError, "%s must be %s, not %d (0x%04x)",
                             f->name, f->what, (int)e, (unsigned)e);
                return f->setter.fail_status(__LINE__);
            }
            *slot<int32_t>(o, f) = e;
            return 0;
        }
        case Kind::object:
            // A member is never None: the Context reads it on every draw.
            if (!frame::require_convert(v, f->type)) return f->setter.fail_status(__LINE__);
            // Reached only after require_convert accepts v as the field's class.
            frame::set_field(slot<PyObject*>(o, f), v);
            return 0;
    }
    // Reached only by a kind value outside the four enumerators.
    return 0;
}

// Each macro defines a global named f_<class>_<field>, the name that ROW and register_classes
// refer to. All three leave type null; register_classes fills it in for OBJECT fields.
#define FLAG(scope, cls, name) \
    Field f_##cls##_##name{#name, offsetof(cls, name), Kind::flag, nullptr, nullptr, nullptr, \
                           {scope, #name ".__set__"}, {scope, #name ".__get__"}};
#define ENUM(scope, cls, name, valid, what) \
    Field f_##cls##_##name{#name, offsetof(cls, name), Kind::enumerant, valid, what, nullptr, \
                           {scope, #name ".__set__"}, {scope, #name ".__get__"}};
#define OBJECT(scope, cls, name) \
    Field f_##cls##_##name{#name, offsetof(cls, name), Kind::object, nullptr, nullptr, nullptr, \
                           {scope, #name ".__set__"}, {scope, #name ".__get__"}};
// The getset row of a Field: shared getter and setter, with the Field's address as the closure.
#define ROW(cls, name, doc) {#name, get_field, set_field, doc, &f_##cls##_##name}
// The null row that ends every getset array.
constexpr PyGetSetDef kEnd{nullptr, nullptr, nullptr, nullptr, nullptr};

// ================================================================== Blending

ENUM(kBlendingScope, Blending, equation, any_blend_equation, "a blend equation")
ENUM(kBlendingScope, Blending, source_rgb_factor, any_blend_factor, "a blend factor")
ENUM(kBlendingScope, Blending, source_alpha_factor, any_blend_factor, "a blend factor")
ENUM(kBlendingScope, Blending, destination_rgb_factor, any_blend_factor, "a blend factor")
ENUM(kBlendingScope, Blending, destination_alpha_factor, any_blend_factor, "a blend factor")
FLAG(kBlendingScope, Blending, enabled)

PyGetSetDef blending_getset[] = {
    ROW(Blending, equation, "Blend equation of colour and alpha (GL_FUNC_ADD)."),
    ROW(Blending, source_rgb_factor, "Source colour factor (GL_ONE)."),
    ROW(Blending, source_alpha_factor, "Source alpha factor (GL_ONE)."),
    ROW(Blending, destination_rgb_factor, "Destination colour factor (GL_ZERO)."),
    ROW(Blending, destination_alpha_factor, "Destination alpha factor (GL_ZERO)."),
    ROW(Blending, enabled, "Whether blending is on (False)."),
    kEnd,
};

// The constructor ignores its arguments and writes the header's documented defaults directly. The
// validating setters are skipped, so these literals must themselves satisfy the predicates.
PyObject* blending_new(PyTypeObject* t, PyObject*, PyObject*) {
    auto* self = reinterpret_cast<Blending*>(t->tp_alloc(t, 0));
    if (!self) return f_blending_new.fail(__LINE__);
    self->equation = 0x8006;  // GL_FUNC_ADD
    self->source_rgb_factor = GL_ONE_;
    self->source_alpha_factor = GL_ONE_;
    self->destination_rgb_factor = GL_ZERO_;
    self->destination_alpha_factor = GL_ZERO_;
    self->enabled = 0;
    return reinterpret_cast<PyObject*>(self);
}

// Prints the raw stored integers in hex rather than their names. A value written directly by
// another module shows as it is, even if no setter would accept it.
PyObject* blending_repr(PyObject* o) {
    auto* b = reinterpret_cast<Blending*>(o);
    return PyUnicode_FromFormat(
        "Blending(enabled=%s, equation=0x%04x, source_rgb_factor=0x%04x, "
        "source_alpha_factor=0x%04x, destination_rgb_factor=0x%04x, "
        "destination_alpha_factor=0x%04x)",
        b->enabled ? "True" : "False", (unsigned)b->equation, (unsigned)b->source_rgb_factor,
        (unsigned)b->source_alpha_factor, (unsigned)b->destination_rgb_factor,
        (unsigned)b->destination_alpha_factor);
}

// ================================================================== FacetCulling

FLAG(kCullingScope, FacetCulling, enabled)
Field f_FacetCulling_turn_sense{"turn_sense", offsetof(FacetCulling, turn_sense), Kind::turn_sense,
                                any_turn_sense, "a TurnSense (GL_CW or GL_CCW)", nullptr,
                                {kCullingScope, "turn_sense.__set__"},
                                {kCullingScope, "turn_sense.__get__"}};
// The culled face accepts only the three values the predicate lists. Winding is the turn_sense
// Field just above, which is read back as a TurnSense member.
ENUM(kCullingScope, FacetCulling, face, any_cull_face, "GL_FRONT, GL_BACK or GL_FRONT_AND_BACK")

PyGetSetDef culling_getset[] = {
    ROW(FacetCulling, enabled, "Whether faces are culled (False)."),
    ROW(FacetCulling, turn_sense, "Winding of front faces, a TurnSense (counter_clockwise)."),
    ROW(FacetCulling, face, "The culled face (GL_BACK)."),
    kEnd,
};

// Like the other plain constructors, this one takes no arguments and sets the GL defaults.
PyObject* culling_new(PyTypeObject* t, PyObject*, PyObject*) {
    auto* self = reinterpret_cast<FacetCulling*>(t->tp_alloc(t, 0));
    if (!self) return f_culling_new.fail(__LINE__);
    self->enabled = 0;
    // The winding default must be one of the two values is_turn_sense accepts, or reading
    // turn_sense would raise from the enumeration.
    self->turn_sense = 0x0901;  // GL_CCW
    self->face = 0x0405;        // GL_BACK
    return reinterpret_cast<PyObject*>(self);
}

// The winding is printed as its stored integer here, not as the TurnSense member the property
// returns.
PyObject* culling_repr(PyObject* o) {
    auto* c = reinterpret_cast<FacetCulling*>(o);
    return PyUnicode_FromFormat("FacetCulling(enabled=%s, turn_sense=0x%04x, face=0x%04x)",
                                c->enabled ? "True" : "False", (unsigned)c->turn_sense,
                                (unsigned)c->face);
}

// ================================================================== DepthTest

FLAG(kDepthScope, DepthTest, enabled)
ENUM(kDepthScope, DepthTest, function, any_compare_function, "a comparison function (GL_NEVER .. GL_ALWAYS)")

PyGetSetDef depth_getset[] = {
    ROW(DepthTest, enabled, "Whether the depth test is on (False)."),
    ROW(DepthTest, function, "Depth comparison function (GL_LESS)."),
    kEnd,
};

// Fixes the depth defaults documented in depth_getset.
PyObject* depth_new(PyTypeObject* t, PyObject*, PyObject*) {
    auto* self = reinterpret_cast<DepthTest*>(t->tp_alloc(t, 0));
    if (!self) return f_depth_new.fail(__LINE__);
    self->enabled = 0;
    self->function = 0x0201;  // GL_LESS
    return reinterpret_cast<PyObject*>(self);
}

// Same hex style as the other reprs.
PyObject* depth_repr(PyObject* o) {
    auto* d = reinterpret_cast<DepthTest*>(o);
    return PyUnicode_FromFormat("DepthTest(enabled=%s, function=0x%04x)",
                                d->enabled ? "True" : "False", (unsigned)d->function);
}

// ================================================================== StencilTest

const Py_ssize_t stencil_offsets[] = {offsetof(StencilTest, front), offsetof(StencilTest, back)};
// Lists both SideRefOps fields for FieldSet::install and alloc_instance; the 2 is this array's
// length.
constexpr frame::Fields stencil_fields{stencil_offsets, 2};

FLAG(kStencilScope, StencilTest, enabled)
OBJECT(kStencilScope, StencilTest, front)
OBJECT(kStencilScope, StencilTest, back)

PyGetSetDef stencil_getset[] = {
    ROW(StencilTest, enabled, "Whether the stencil test is on (False)."),
    ROW(StencilTest, front, "SideRefOps of front faces."),
    ROW(StencilTest, back, "SideRefOps of back faces."),
    kEnd,
};

// Allocates with the object-field layout, then builds a fresh default SideRefOps for each face.
// Two StencilTests therefore never share a face object.
PyObject* stencil_new(PyTypeObject* t, PyObject*, PyObject*) {
    const frame::Function& f = f_stencil_new;
    frame::Ref o = frame::Ref::steal(frame::alloc_instance(t, stencil_fields));
    if (!o) return f.fail(__LINE__);
    auto* self = reinterpret_cast<StencilTest*>(o.get());
    self->enabled = 0;
    // If the back face fails to build, the front is already stored and the Ref still owns the
    // instance that holds it.
    for (PyObject** face : {&self->front, &self->back}) {
        // Depends on side_type, which register_classes imports before any class is registered.
        frame::Ref side = frame::Ref::steal(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(side_type)));
        if (!side) return f.fail(__LINE__);
        frame::set_field(face, side.get());
    }
    return o.release();
}

// ================================================================== ColorMask

FLAG(kMaskScope, ColorMask, red)
FLAG(kMaskScope, ColorMask, green)
FLAG(kMaskScope, ColorMask, blue)
FLAG(kMaskScope, ColorMask, alpha)

PyGetSetDef mask_getset[] = {
    ROW(ColorMask, red, "Whether red is written (True)."),
    ROW(ColorMask, green, "Whether green is written (True)."),
    ROW(ColorMask, blue, "Whether blue is written (True)."),
    ROW(ColorMask, alpha, "Whether alpha is written (True)."),
    kEnd,
};

// All four channels default to written (1).
PyObject* mask_new(PyTypeObject* t, PyObject*, PyObject*) {
    auto* self = reinterpret_cast<ColorMask*>(t->tp_alloc(t, 0));
    if (!self) return f_mask_new.fail(__LINE__);
    // Chained assignment sets every channel to 1.
    self->red = self->green = self->blue = self->alpha = 1;
    return reinterpret_cast<PyObject*>(self);
}

// The lambda maps each stored integer to "True" or "False", so any non-zero value prints True.
PyObject* mask_repr(PyObject* o) {
    auto* m = reinterpret_cast<ColorMask*>(o);
    auto b = [](int32_t v) { return v ? "True" : "False"; };
    return PyUnicode_FromFormat("ColorMask(red=%s, green=%s, blue=%s, alpha=%s)", b(m->red),
                                b(m->green), b(m->blue), b(m->alpha));
}

// ================================================================== RenderState

const Py_ssize_t state_offsets[] = {
    offsetof(RenderState, blending), offsetof(RenderState, facet_culling),
    offsetof(RenderState, depth_test), offsetof(RenderState, stencil_test),
    offsetof(RenderState, color_mask)};
// The five object members of RenderState. The two int32 fields between them are not listed, and 5
// must stay equal to the array's length.
constexpr frame::Fields state_fields{state_offsets, 5};

OBJECT(kStateScope, RenderState, blending)
OBJECT(kStateScope, RenderState, facet_culling)
OBJECT(kStateScope, RenderState, depth_test)
FLAG(kStateScope, RenderState, depth_mask)
FLAG(kStateScope, RenderState, depth_clamp_enabled)
OBJECT(kStateScope, RenderState, stencil_test)
OBJECT(kStateScope, RenderState, color_mask)

PyGetSetDef state_getset[] = {
    ROW(RenderState, blending, "The Blending member."),
    ROW(RenderState, facet_culling, "The FacetCulling member."),
    ROW(RenderState, depth_test, "The DepthTest member."),
    ROW(RenderState, depth_mask, "Whether depth is written (True)."),
    ROW(RenderState, depth_clamp_enabled, "Whether depth is clamped instead of clipped (False)."),
    ROW(RenderState, stencil_test, "The StencilTest member."),
    ROW(RenderState, color_mask, "The ColorMask member."),
    kEnd,
};

// Builds one default member of each class, so every new RenderState owns its own five members and
// starts with GL's defaults throughout.
PyObject* state_new(PyTypeObject* t, PyObject*, PyObject*) {
    const frame::Function& f = f_state_new;
    frame::Ref o = frame::Ref::steal(frame::alloc_instance(t, state_fields));
    if (!o) return f.fail(__LINE__);
    auto* self = reinterpret_cast<RenderState*>(o.get());
    // The two plain flags are written directly; they have no member object.
    self->depth_mask = 1;
    self->depth_clamp_enabled = 0;
    struct Member {
        PyObject** field;
        PyTypeObject* type;
    };
    const Member members[] = {{&self->blending, &blending_type},
                              {&self->facet_culling, &culling_type},
                              {&self->depth_test, &depth_type},
                              {&self->stencil_test, &stencil_type},
                              {&self->color_mask, &mask_type}};
    // Stops at the first member that fails. Members already stored stay in the instance that the
    // Ref still owns.
    for (const Member& m : members) {
        // Calls tp_new directly with null args and kwds, which works because every member
        // constructor ignores them. tp_init is not run, so the members get exactly the values
        // their tp_new writes.
        frame::Ref member = frame::Ref::steal(m.type->tp_new(m.type, nullptr, nullptr));
        if (!member) return f.fail(__LINE__);
        frame::set_field(m.field, member.get());
    }
    return o.release();
}

#undef ROW
#undef OBJECT
#undef ENUM
#undef FLAG

// ================================================================== registration

void plain_dealloc(PyObject* self) { Py_TYPE(self)->tp_free(self); }

// What the four classes without object fields share: the class spec fields that differ between
// them.
struct Plain {
    PyTypeObject* type;
    const frame::Scope& scope;
    const char* short_name;
    Py_ssize_t size;
    const char* doc;
    newfunc tp_new;
    PyGetSetDef* getset;
    reprfunc repr;
};

// Fills a ClassSpec for a class without object fields, with a dealloc that only frees the memory.
int register_plain(PyObject* module, const Plain& p) {
    frame::ClassSpec c{};
    c.type = p.type;
    c.dotted = p.scope.dotted;
    c.short_name = p.short_name;
    c.basicsize = p.size;
    c.doc = p.doc;
    c.tp_new = p.tp_new;
    // Enough for these four classes, because their layouts hold only int32 fields and no
    // references to release.
    c.tp_dealloc = plain_dealloc;
    c.getset = p.getset;
    c.tp_repr = p.repr;
    return frame::register_class(module, c);
}

// Runs in a fixed order: import the SideRefOps class, complete every Field::type, register the
// four plain classes, then StencilTest, then RenderState. Returns -1 at the first failure.
int register_classes(PyObject* module) {
    side_type = frame::import_class(side_ref_ops::kModule, "SideRefOps",
                                    sizeof(side_ref_ops::SideRefOps), side_ref_ops::kHeader);
    if (!side_type) return -1;
    // The object setters pass Field::type to require_convert, so these must be set before any
    // setter runs.
    f_StencilTest_front.type = side_type;
    f_StencilTest_back.type = side_type;
    f_RenderState_blending.type = &blending_type;
    f_RenderState_facet_culling.type = &culling_type;
    f_RenderState_depth_test.type = &depth_type;
    f_RenderState_stencil_test.type = &stencil_type;
    f_RenderState_color_mask.type = &mask_type;

    // The four classes without object fields, registered through one helper.
    const Plain plain[] = {
        {&blending_type, kBlendingScope, kBlending, sizeof(Blending),
         "Blending()\n\nBlend equation and factors, and whether blending is on.", blending_new,
         blending_getset, blending_repr},
        {&culling_type, kCullingScope, kFacetCulling, sizeof(FacetCulling),
         "FacetCulling()\n\nFront-face winding, the culled face, and whether culling is on.",
         culling_new, culling_getset, culling_repr},
        {&depth_type, kDepthScope, kDepthTest, sizeof(DepthTest),
         "DepthTest()\n\nDepth comparison function, and whether the depth test is on.", depth_new,
         depth_getset, depth_repr},
        {&mask_type, kMaskScope, kColorMask, sizeof(ColorMask),
         "ColorMask()\n\nWhich colour channels draws write.", mask_new, mask_getset, mask_repr},
    };
    // Returns -1 at the first failing registration; classes registered before it stay in the
    // module.
    for (const Plain& p : plain)
        if (register_plain(module, p) < 0) return -1;

    // StencilTest holds two object fields, so it needs FieldSet instead of plain_dealloc.
    frame::ClassSpec s{};
    s.type = &stencil_type;
    s.dotted = kStencilScope.dotted;
    s.short_name = kStencilTest;
    s.basicsize = sizeof(StencilTest);
    s.doc = "StencilTest()\n\nStencil settings of front and back faces (SideRefOps), and whether\n"
            "the stencil test is on.";
    s.tp_new = stencil_new;
    // Uses stencil_fields, which must list both face offsets.
    frame::FieldSet<stencil_fields>::install(&s);
    s.getset = stencil_getset;
    if (frame::register_class(module, s) < 0) return -1;

    // Registered last. Its members' classes are already registered, so state_new can build them.
    frame::ClassSpec r{};
    r.type = &state_type;
    r.dotted = kStateScope.dotted;
    r.short_name = kRenderState;
    r.basicsize = sizeof(RenderState);
    r.doc = "RenderState()\n\nThe fixed-function state of a draw: blending, facet culling, depth\n"
            "test, depth writes, depth clamp, stencil test and colour mask, with GL's\n"
            "defaults. A Context applies it.";
    r.tp_new = state_new;
    frame::FieldSet<state_fields>::install(&r);
    r.getset = state_getset;
    return frame::register_class(module, r);
}

// Imports the enumeration module and keeps its TurnSense class for get_field. Returns -1 if either
// the import or the attribute lookup fails.
int import_classes(PyObject*) {
    frame::Ref m = frame::Ref::steal(PyImport_ImportModule("vesk.opengl.enums.turn_sense"));
    if (!m) return -1;
    // A new reference kept in a global for the life of the process. The module object itself is
    // released when the Ref goes out of scope.
    turn_sense_class = PyObject_GetAttrString(m.get(), "TurnSense");
    return turn_sense_class ? 0 : -1;
}

// m_size -1: all state lives in the static globals above.
PyModuleDef def = {PyModuleDef_HEAD_INIT, "render_state", nullptr, -1, nullptr,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::render_state

// Entry point Python calls on import. init_module runs the two callbacks, register_classes and
// import_classes.
PyMODINIT_FUNC PyInit_render_state() {
    using namespace vesk::render_state;
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    init.import_classes = import_classes;
    return frame::init_module(init);
}
