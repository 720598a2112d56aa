// The translucent mesh renderables' shared steps: imports, construction
// after the mesh, the draw, and the class registration.
#include "translucent_mesh.hpp"

#include "glsupport/glsupport.hpp"
#include "glsupport/owned_name.hpp"
#include "linvec/ds_math.hpp"
#include "linvec/matrix4.hpp"
#include "linvec/transform.hpp"
#include "linvec/vector4f.hpp"
#include "vesk/opengl/buffers/attrib_binding.hpp"
#include "vesk/opengl/buffers/index_buffer.hpp"
#include "vesk/opengl/context.hpp"
#include "vesk/opengl/glsl/program.hpp"
#include "vesk/opengl/glsl/shader.hpp"
#include "vesk/opengl/render_state/draw_state.hpp"
#include "vesk/opengl/render_state/render_state.hpp"
#include "vesk/opengl/render_state/side_ref_ops.hpp"
#include "vesk/opengl/scene_state.hpp"
#include "vesk/scene/geometry/mesh_common.hpp"

#include <climits>

namespace vesk::translucent_mesh {

// Byte offsets of the renderable's PyObject* fields, in the order kFields hands them to
// frame::FieldSet, whose alloc and install work from this list; a new object field needs a row
// here and a matching kObjectFields.
const Py_ssize_t kFieldOffsets[kObjectFields] = {
    offsetof(TranslucentMesh, program),    offsetof(TranslucentMesh, render_state),
    offsetof(TranslucentMesh, geometry),   offsetof(TranslucentMesh, draw_state),
    offsetof(TranslucentMesh, color),      offsetof(TranslucentMesh, u_world_hi),
    offsetof(TranslucentMesh, u_world_lo), offsetof(TranslucentMesh, u_color),
    offsetof(TranslucentMesh, u_id),       offsetof(TranslucentMesh, scene_block),
};

namespace {

using frame::Ref;
using program::Uniform;
using program::UniformBlock;

constexpr const char* kFile = "vesk\\scene\\renderable\\_support\\translucent_mesh.cpp";
constexpr frame::Fields kFields{kFieldOffsets, static_cast<int>(kObjectFields)};
using Fields = frame::FieldSet<kFields>;

// Draw modes passed to draw_checked: the same indices are drawn once as triangles and once as
// lines.
constexpr uint32_t kTriangles = 0x0004;  // GL_TRIANGLES
constexpr uint32_t kLines = 0x0001;      // GL_LINES

// Bound at import (this module's copies).
struct Imported {
    // Types from other extension modules, bound by import_classes and shared by every
    // TranslucentClass in this module; program stays null until the whole list is bound.
    PyTypeObject* program = nullptr;
    PyTypeObject* uniform = nullptr;
    PyTypeObject* uniform_block = nullptr;
    PyTypeObject* render_state = nullptr;
    PyTypeObject* draw_state = nullptr;
    PyTypeObject* attrib_binding = nullptr;
    PyTypeObject* vertex_description = nullptr;
    PyTypeObject* vertex_attribute = nullptr;
    PyTypeObject* index_buffer = nullptr;
    PyTypeObject* context = nullptr;
    PyTypeObject* scene_state = nullptr;
    PyTypeObject* uniform_buffer = nullptr;
    PyTypeObject* shader = nullptr;
    PyTypeObject* side_ref_ops = nullptr;
} imported;

// Interned names.
struct Names {
    // Attribute and key names interned once in register_class, so apply_settings, resolve and
    // block_buffer_of reuse the same string objects.
    PyObject* uniform_buffer;
    PyObject* blending;
    PyObject* facet_culling;
    PyObject* enabled;
    PyObject* turn_sense;
    PyObject* source_rgb_factor;
    PyObject* destination_rgb_factor;
    PyObject* source_alpha_factor;
    PyObject* destination_alpha_factor;
    PyObject* depth_mask;
    PyObject* depth_clamp_enabled;
    PyObject* u_world_hi;
    PyObject* u_world_lo;
    PyObject* u_color;
    PyObject* u_id;
    PyObject* scene_state_block;
} names;

// Valid for any object whose layout begins with TranslucentMesh's fields.
TranslucentMesh* as_mesh(PyObject* o) { return reinterpret_cast<TranslucentMesh*>(o); }

// `o` when it is of `type`, else nullptr with TypeError "the <Class>'s
// <field> is <got>, not <type>" (a field emptied by a garbage-collector
// clear, a foreign object in a mesh field).
PyObject* field_of(PyObject* o, PyTypeObject* type, const char* whose, const char* name) {
    // The exact-type test comes first; the subclass walk runs only when it fails.
    if (FRAME_LIKELY(Py_IS_TYPE(o, type) || PyObject_TypeCheck(o, type))) return o;
    PyErr_Format(PyExc_TypeError, "the %s's %s is %.200s, not %.200s", whose, name, Py_TYPE(o)->tp_name,
                 type->tp_name);
    return nullptr;
}

// ------------------------------------------------------------------ construction

// One value set on the render state, by Python attribute assignment:
// render_state.<member>.<attribute> = value (member null: on the render
// state itself).
struct Setting {
    // Pointers to members of Names, read through the global `names` when applied, since the
    // interned strings exist only after register_class runs.
    PyObject* Names::*member;
    PyObject* Names::*attribute;
    long value;
    bool flag;  // value is a truth value (True/False), not an int
};

// The translucent render state, in the order the settings are made.
constexpr Setting kSettings[] = {
    {&Names::blending, &Names::enabled, 1, true},
    {&Names::facet_culling, &Names::enabled, 1, true},
    {&Names::facet_culling, &Names::turn_sense, 0x0900, false},            // GL_CW
    {&Names::blending, &Names::source_rgb_factor, 0x0302, false},         // GL_SRC_ALPHA
    {&Names::blending, &Names::destination_rgb_factor, 0x0303, false},    // GL_ONE_MINUS_SRC_ALPHA
    {&Names::blending, &Names::source_alpha_factor, 1, false},            // GL_ONE
    {&Names::blending, &Names::destination_alpha_factor, 0, false},       // GL_ZERO
    {nullptr, &Names::depth_mask, 0, true},
    {nullptr, &Names::depth_clamp_enabled, 1, true},
};

// Settings are made in table order by ordinary attribute assignment, so a render state's own
// setters run and may refuse a value; the first failure stops the loop with its error, and the
// earlier settings stay made. Example: the third row sets render_state.facet_culling.turn_sense =
// 2304 (0x0900, GL_CW).
int apply_settings(PyObject* render_state) {
    for (const Setting& s : kSettings) {
        // The member object is fetched anew for each row, not cached across rows.
        Ref target = s.member ? Ref::steal(PyObject_GetAttr(render_state, names.*s.member))
                              : Ref::new_ref(render_state);
        if (!target) return -1;
        // Flag rows get the bool singletons, so depth_mask receives False, not the int 0.
        Ref value = s.flag ? Ref::new_ref(s.value ? Py_True : Py_False) : Ref::steal(PyLong_FromLong(s.value));
        if (!value || PyObject_SetAttr(target.get(), names.*s.attribute, value.get()) < 0) return -1;
    }
    return 0;
}

// mapping[key] of the program's dict field, of class `type`, into *slot;
// KeyError(key) when the program has no such uniform or block.
int resolve(PyObject* mapping, PyObject* key, PyTypeObject* type, PyObject** slot) {
    // A field that is not a dict is a TypeError before any lookup.
    if (!PyDict_Check(mapping)) {
        PyErr_SetString(PyExc_TypeError, "the program has no uniform mappings");
        return -1;
    }
    // GetItemWithError separates a missing key (null with no error, which becomes KeyError with
    // the name) from a failing hash or comparison (null with an error, passed on).
    PyObject* v = PyDict_GetItemWithError(mapping, key);  // borrowed
    if (!v) {
        if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, key);
        return -1;
    }
    // Until require_convert succeeds, the slot is left untouched.
    if (!frame::require_convert(v, type)) return -1;
    frame::set_field(slot, v);
    return 0;
}

// ------------------------------------------------------------------ draw

// What the scene block binds: scene_state.uniform_buffer, read from the
// field of an exact SceneState (otherwise by attribute: a host's object, a
// subclass with its own property). An exact UniformBuffer is handed on as
// its GL name, checked to belong to the current context: the block then
// needs no attribute lookup.
Ref block_buffer_of(PyObject* scene_state) {
    // Only an exact SceneState is read by field; a subclass may define its own uniform_buffer
    // property, which the attribute path honours.
    Ref buffer = Py_IS_TYPE(scene_state, imported.scene_state)
                     ? Ref::new_ref(reinterpret_cast<scene_state::SceneState*>(scene_state)->uniform_buffer)
                     : Ref::steal(PyObject_GetAttr(scene_state, names.uniform_buffer));
    // A failed lookup's null, and anything that is not an exact UniformBuffer, are returned
    // unchanged.
    if (!buffer || !Py_IS_TYPE(buffer.get(), imported.uniform_buffer)) return buffer;
    auto* ub = reinterpret_cast<scene_state::UniformBuffer*>(buffer.get());
    // A buffer that fails the owner check is refused with usable's error rather than having its GL
    // name passed on.
    if (!glsupport::usable(ub->_owned, "the scene state's UniformBuffer")) return Ref();
    return Ref::steal(PyLong_FromUnsignedLong(ub->_gl_id));
}

// Dispatches set_value through the uniform's method table.
int set_uniform(PyObject* uniform, PyObject* value) {
    auto* u = reinterpret_cast<Uniform*>(uniform);
    return u->vtab->set_value(u, value);
}

// After a failed step that may have left the mesh's vertex array bound:
// unbind it (when it belongs to the current context), keeping the error.
void unbind_after_failure(attrib_binding::AttribBinding* binding) {
    // With another context current, nothing is unbound. The pending error is fetched around the
    // unbind and then restored, so the caller sees the draw's error, and an unbind error is
    // dropped.
    if (!glsupport::is_current(binding->_owned.context)) return;
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    Ref r = Ref::steal(binding->vtab->unbind(binding, 0));
    if (!r) PyErr_Clear();
    PyErr_Restore(type, value, tb);
}

}  // namespace

// ================================================================== TranslucentClass

TranslucentClass::TranslucentClass(const Description& d) noexcept
    : d_(d),
      scope_{d.dotted, kFile},
      f_draw_{scope_, "draw", "self, Context context, scene_state, Transform transform, float id"} {}

// Every instance this class allocates gets vtab_, so a C caller can dispatch draw on it.
PyObject* TranslucentClass::alloc(PyTypeObject* t) {
    PyObject* o = Fields::alloc(t);
    if (o) as_mesh(o)->vtab = vtab_;
    return o;
}

// Needs self->geometry to be set to a mesh of mesh_type_ beforehand. Each object goes into its
// field as soon as it is made, so a later failure leaves the earlier fields set.
int TranslucentClass::build(TranslucentMesh* self) {
    Ref vertex = Ref::steal(PyUnicode_FromString(d_.vertex_file));
    Ref fragment = Ref::steal(PyUnicode_FromString(d_.fragment_file));
    if (!vertex || !fragment) return -1;
    Ref program = Ref::steal(mesh_common::call_type(imported.program, vertex.get(), fragment.get(), Py_None));
    if (!program) return -1;
    frame::set_field(&self->program, program.get());

    Ref render_state = Ref::steal(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(imported.render_state)));
    if (!render_state) return -1;
    frame::set_field(&self->render_state, render_state.get());
    // Applied after the render state is stored, so a failed setting leaves a partly configured
    // render state in the field.
    if (apply_settings(render_state.get()) < 0) return -1;

    // Held while the binding is read and DrawState is called.
    Ref geometry = Ref::new_ref(self->geometry);
    if (!field_of(geometry.get(), mesh_type_, d_.short_name, "geometry")) return -1;
    Ref binding = Ref::new_ref(reinterpret_cast<mesh_common::MeshHead*>(geometry.get())->binding);
    Ref draw_state = Ref::steal(
        mesh_common::call_type(imported.draw_state, render_state.get(), program.get(), binding.get()));
    if (!draw_state) return -1;
    frame::set_field(&self->draw_state, draw_state.get());

    // Resolved once: a draw looks nothing up by name.
    auto* p = reinterpret_cast<program::Program*>(program.get());
    Ref uniforms = Ref::new_ref(p->uniforms);
    Ref blocks = Ref::new_ref(p->uniform_blocks);
    // A program lacking any of the four uniforms or the scene block fails construction with
    // KeyError naming it; the first failure skips the rest.
    if (resolve(uniforms.get(), names.u_world_hi, imported.uniform, &self->u_world_hi) < 0 ||
        resolve(uniforms.get(), names.u_world_lo, imported.uniform, &self->u_world_lo) < 0 ||
        resolve(uniforms.get(), names.u_color, imported.uniform, &self->u_color) < 0 ||
        resolve(uniforms.get(), names.u_id, imported.uniform, &self->u_id) < 0 ||
        resolve(blocks.get(), names.scene_state_block, imported.uniform_block, &self->scene_block) < 0)
        return -1;
    return 0;
}

// Order: scene block bound, four uniforms set, two draws, vertex array unbound. A failure before
// the draws returns at once; a draw failure also unbinds.
int TranslucentClass::draw_body(TranslucentMesh* self, PyObject* context, PyObject* scene_state,
                                PyObject* transform, float id) {
    // Called from C with unchecked arguments too.
    if (!frame::require_arg_type(context, imported.context, "context") ||
        !frame::require_arg_type(transform, linvec::transform::api.type, "transform"))
        return -1;
    // Everything used is held: Python code reached from here (a Context's
    // draw override, a binding's unbind override, a uniform_buffer property)
    // may change or release the renderable's fields.
    const char* whose = d_.short_name;
    Ref block = Ref::new_ref(self->scene_block);
    Ref hi = Ref::new_ref(self->u_world_hi), lo = Ref::new_ref(self->u_world_lo);
    Ref color_u = Ref::new_ref(self->u_color), id_u = Ref::new_ref(self->u_id);
    Ref color = Ref::new_ref(self->color);
    Ref geometry = Ref::new_ref(self->geometry);
    Ref draw_state = Ref::new_ref(self->draw_state);
    // Each uniform field is checked against its class before the reinterpret_casts below, so a
    // field emptied by a garbage-collector clear becomes a TypeError.
    if (!field_of(block.get(), imported.uniform_block, whose, "SceneStateBlock") ||
        !field_of(hi.get(), imported.uniform, whose, "u_world_hi") ||
        !field_of(lo.get(), imported.uniform, whose, "u_world_lo") ||
        !field_of(color_u.get(), imported.uniform, whose, "u_color") ||
        !field_of(id_u.get(), imported.uniform, whose, "u_id"))
        return -1;

    // 1: the scene block
    Ref buffer = block_buffer_of(scene_state);
    if (!buffer) return -1;
    auto* b = reinterpret_cast<UniformBlock*>(block.get());
    // bind receives either the GL name as an int or the object that the scene state gave.
    if (b->vtab->bind(b, buffer.get()) < 0) return -1;

    // 2-6: world matrix hi/lo, colour, id
    auto* t = reinterpret_cast<linvec::transform::Transform*>(transform);
    // to_matrix4ds gives a Matrix4ds whose hi and lo matrices go to u_world_hi and u_world_lo;
    // world holds them while they are set.
    Ref world = Ref::steal(linvec::ds_math::to_matrix4ds(t->matrix));
    if (!world) return -1;
    auto* w = reinterpret_cast<linvec::ds_math::Matrix4ds*>(world.get());
    if (set_uniform(hi.get(), reinterpret_cast<PyObject*>(w->hi)) < 0 ||
        set_uniform(lo.get(), reinterpret_cast<PyObject*>(w->lo)) < 0 ||
        set_uniform(color_u.get(), color.get()) < 0)
        return -1;
    // The id arrives as a C float and is set as a Python float.
    Ref id_value = Ref::steal(PyFloat_FromDouble(id));
    if (!id_value || set_uniform(id_u.get(), id_value.get()) < 0) return -1;

    // 7-8: triangles, then the same indices as lines
    if (!field_of(geometry.get(), mesh_type_, whose, "geometry")) return -1;
    auto* mesh = reinterpret_cast<mesh_common::MeshHead*>(geometry.get());
    Ref binding_ref = Ref::new_ref(mesh->binding);
    Ref indices = Ref::new_ref(mesh->indexbuffer);
    if (!field_of(binding_ref.get(), imported.attrib_binding, "mesh", "binding")) return -1;
    auto* binding = reinterpret_cast<attrib_binding::AttribBinding*>(binding_ref.get());
    // The count is the length of the held index buffer; a failing length passes its error on.
    const Py_ssize_t n = PyObject_Length(indices.get());
    if (n < 0) return -1;
    // GLsizei is a signed 32-bit count, so a larger length is refused rather than truncated.
    if (n > INT32_MAX) {
        PyErr_Format(PyExc_OverflowError, "%zd indices do not fit a GLsizei", n);
        return -1;
    }
    auto* ctx = reinterpret_cast<context::Context*>(context);
    // Both draws use the same count and draw state. As GL_LINES the indices pair up: a quad's b,
    // b+1, b+2, b+1, b+3, b+2 gives the segments (b, b+1), (b+2, b+1) and (b+3, b+2). When the
    // triangle draw fails, the line draw is skipped.
    if (ctx->vtab->draw_checked(ctx, kTriangles, static_cast<int32_t>(n), draw_state.get()) < 0 ||
        ctx->vtab->draw_checked(ctx, kLines, static_cast<int32_t>(n), draw_state.get()) < 0) {
        unbind_after_failure(binding);
        return -1;
    }

    // 9: the vertex array unbound
    Ref r = Ref::steal(binding->vtab->unbind(binding, 0));
    return r ? 0 : -1;
}

// With skip 0 and an instance that may override draw, the Python method is tried first, with id as
// a float; when dispatch reports that it ran, its result is returned. Otherwise, or with skip 1,
// the compiled body runs and None is returned.
PyObject* TranslucentClass::draw(TranslucentMesh* self, PyObject* context, PyObject* scene_state,
                                 PyObject* transform, float id, int skip) {
    const frame::Function& f = f_draw_;
    if (!skip && frame::Function::may_override(reinterpret_cast<PyObject*>(self))) {
        Ref id_value = Ref::steal(PyFloat_FromDouble(id));
        if (!id_value) return f.fail(__LINE__);
        Ref r;
        if (f.dispatch(self, &r, context, scene_state, transform, id_value.get()))
            return f.result(std::move(r), __LINE__);
    }
    if (draw_body(self, context, scene_state, transform, id) < 0) return f.fail(__LINE__);
    return frame::none();
}

// context and transform are type-checked during parsing; skip 1 runs the compiled body directly,
// since this entry is itself the Python method being called.
PyObject* TranslucentClass::py_draw(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_draw_;
    PyObject *context, *scene_state, *transform;
    float id;
    if (!frame::parse_vector(f, args, nargs, kwnames, frame::required(&context, imported.context), &scene_state,
                             frame::required(&transform, linvec::transform::api.type), &id))
        return f.fail(__LINE__);
    return draw(as_mesh(self), context, scene_state, transform, id, 1);
}

// ================================================================== registration

int TranslucentClass::import_classes() {
    // The shared imports run once per module; program is set last, so a failed pass leaves it null
    // and the next call retries every import.
    if (!imported.program) {
        namespace lv = linvec;
        // The C APIs of linvec's matrix4, transform, vector4f and ds_math modules, which
        // draw_body, py_draw and color_type use.
        if (lv::matrix4::import_api() < 0 || lv::transform::import_api() < 0 || lv::vector4f::import_api() < 0 ||
            lv::ds_math::import_api() < 0)
            return -1;
        namespace ab = attrib_binding;
        namespace ib = index_buffer;
        namespace rs = render_state;
        struct Want {
            const char* module;
            const char* name;
            Py_ssize_t size;
            const char* header;
            bool vtable;
            PyTypeObject** out;
        } const want[] = {
            {program::kModule, program::kUniformClass, sizeof(Uniform), program::kHeader, true, &imported.uniform},
            {program::kModule, program::kUniformBlockClass, sizeof(UniformBlock), program::kHeader, true,
             &imported.uniform_block},
            {rs::kModule, rs::kRenderState, sizeof(rs::RenderState), rs::kHeader, false, &imported.render_state},
            {draw_state::kModule, draw_state::kClass, sizeof(draw_state::DrawState), draw_state::kHeader, false,
             &imported.draw_state},
            {ab::kModule, ab::kAttribBinding, sizeof(ab::AttribBinding), ab::kHeader, true,
             &imported.attrib_binding},
            {ab::kModule, ab::kVertexDescription, sizeof(ab::VertexDescription), ab::kHeader, true,
             &imported.vertex_description},
            {ab::kModule, ab::kVertexAttribute, sizeof(ab::VertexAttribute), ab::kHeader, true,
             &imported.vertex_attribute},
            {ib::kModule, ib::kIndexBuffer, sizeof(ib::IndexBuffer), ib::kHeader, true, &imported.index_buffer},
            {context::kModule, context::kContext, sizeof(context::Context), context::kHeader, true,
             &imported.context},
            {scene_state::kModule, scene_state::kSceneState, sizeof(scene_state::SceneState), scene_state::kHeader,
             true, &imported.scene_state},
            {scene_state::kModule, scene_state::kUniformBuffer, sizeof(scene_state::UniformBuffer),
             scene_state::kHeader, true, &imported.uniform_buffer},
            {shader::kModule, shader::kClass, sizeof(shader::Shader), shader::kHeader, true, &imported.shader},
            {side_ref_ops::kModule, "SideRefOps", sizeof(side_ref_ops::SideRefOps), side_ref_ops::kHeader, false,
             &imported.side_ref_ops},
            // Last: its pointer set means "imported".
            {program::kModule, program::kProgramClass, sizeof(program::Program), program::kHeader, false,
             &imported.program},
        };
        // import_class checks each class's size against the header's; for classes with method
        // tables, import_vtable binds the table too. Any failure ends the import.
        for (const Want& w : want) {
            PyTypeObject* t = frame::import_class(w.module, w.name, w.size, w.header);
            if (!t || (w.vtable && !frame::import_vtable(t))) return -1;
            *w.out = t;
        }
    }
    // Done for every TranslucentClass, since each renderable draws its own mesh class.
    const ClassRef& m = d_.mesh;
    const ClassRef& v = d_.mesh_vertex_buffer;
    // The mesh's vertex buffer class is imported and checked but not kept.
    PyTypeObject* vertex_buffer = frame::import_class(v.module, v.name, v.size, v.header);
    if (!vertex_buffer || !frame::import_vtable(vertex_buffer)) return -1;
    PyTypeObject* mesh = frame::import_class(m.module, m.name, m.size, m.header);
    if (!mesh || !frame::import_vtable(mesh)) return -1;
    // Set only once both imports succeed; build and draw_body check geometry against it.
    mesh_type_ = mesh;
    return 0;
}

int TranslucentClass::register_class(PyObject* module, TranslucentMeshVtab* vtab, const Entries& e,
                                     const PyMethodDef* more_methods) {
    struct Intern {
        PyObject** out;
        const char* text;
    } const interns[] = {
        {&names.uniform_buffer, "uniform_buffer"},
        {&names.blending, "blending"},
        {&names.facet_culling, "facet_culling"},
        {&names.enabled, "enabled"},
        {&names.turn_sense, "turn_sense"},
        {&names.source_rgb_factor, "source_rgb_factor"},
        {&names.destination_rgb_factor, "destination_rgb_factor"},
        {&names.source_alpha_factor, "source_alpha_factor"},
        {&names.destination_alpha_factor, "destination_alpha_factor"},
        {&names.depth_mask, "depth_mask"},
        {&names.depth_clamp_enabled, "depth_clamp_enabled"},
        {&names.u_world_hi, "u_world_hi"},
        {&names.u_world_lo, "u_world_lo"},
        {&names.u_color, "u_color"},
        {&names.u_id, "u_id"},
        {&names.scene_state_block, scene_state::kBlockName},
    };
    // The interned names go into the module-wide `names`, shared by every class registered here.
    for (const Intern& i : interns)
        if (!(*i.out = frame::intern(i.text))) return -1;

    // The table is set before the class exists, so alloc can put vtab_ into every instance.
    vtab->draw = e.draw;
    vtab_ = vtab;
    size_t n = 0;
    // draw always comes first; the rows of more_methods follow, up to its null-named terminator.
    methods_[n++] = {"draw", e.py_draw, METH_FASTCALL | METH_KEYWORDS, nullptr};
    for (const PyMethodDef* m = more_methods; m && m->ml_name; ++m) {
        // One row is kept for the terminator: with room for N rows, draw and at most N - 2 further
        // methods fit.
        if (n + 1 >= sizeof methods_ / sizeof methods_[0]) {
            PyErr_SetString(PyExc_SystemError, "too many methods for a translucent renderable");
            return -1;
        }
        methods_[n++] = *m;
    }
    methods_[n] = {nullptr, nullptr, 0, nullptr};

#define FIELD(name) frame::at(offsetof(TranslucentMesh, name))
    // Static and read-only, shared by every class registered through TranslucentClass, since the
    // offsets do not vary between them.
    static PyGetSetDef getset[] = {
        {"color", frame::get_object_at, nullptr, "The colour (the Vector4f given, not a copy).", FIELD(color)},
        {"program", frame::get_object_at, nullptr, "The Program of the two shader files.", FIELD(program)},
        {"render_state", frame::get_object_at, nullptr, "The translucent RenderState.", FIELD(render_state)},
        {"geometry", frame::get_object_at, nullptr, "The mesh drawn.", FIELD(geometry)},
        {"draw_state", frame::get_object_at, nullptr, "The DrawState of render_state, program and the mesh's binding.",
         FIELD(draw_state)},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
#undef FIELD

    frame::ClassSpec c{};
    c.type = &type_;
    c.dotted = d_.dotted;
    c.short_name = d_.short_name;
    c.basicsize = sizeof(TranslucentMesh);
    c.doc = d_.doc;
    c.tp_new = e.tp_new;
    // Adds what the object fields need to the spec, from kFieldOffsets.
    Fields::install(&c);
    c.methods = methods_;
    c.getset = getset;
    c.vtable = vtab;
    return frame::register_class(module, c);
}

// Valid only after import_classes has imported linvec's vector4f API.
PyTypeObject* color_type() { return linvec::vector4f::api.type; }

}  // namespace vesk::translucent_mesh
