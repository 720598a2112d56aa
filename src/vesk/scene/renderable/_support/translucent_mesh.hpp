// What the translucent mesh renderables (the frustum, and the sector and dome
// renderables built the same way) share: the object's layout, the
// construction steps after the mesh, and the whole draw. A renderable module
// supplies its mesh and its constructors; everything else is here, in the
// area's support library (_support/translucent_mesh.cpp), linked into each
// renderable module: every module has its own imported classes and its own
// TranslucentClass.
//
// The object (one layout for every such renderable; its size is checked by
// importers):
//     PyObject_HEAD, TranslucentMeshVtab* vtab,
//     program, render_state, geometry, draw_state, color   (the contract fields)
//     u_world_hi, u_world_lo, u_color, u_id, scene_block    (private: resolved
//                                                           once at construction)
// `geometry` is a mesh whose layout begins with the mesh head of
// vesk/scene/geometry/mesh_common.hpp (binding, description, vertex_buffer,
// indexbuffer): its vertex positions are double-single triples at locations
// 0 (high) and 1 (low).
//
// Construction (TranslucentClass::build, after the module stored the mesh in
// `geometry` and the colour in `color`), in this order:
//   program      = Program(vertex_file, fragment_file, None)
//   render_state = RenderState(), then by Python attribute assignment:
//                  blending.enabled = True; facet_culling.enabled = True;
//                  facet_culling.turn_sense = GL_CW; blending.source_rgb_factor
//                  = GL_SRC_ALPHA; blending.destination_rgb_factor =
//                  GL_ONE_MINUS_SRC_ALPHA; blending.source_alpha_factor = GL_ONE;
//                  blending.destination_alpha_factor = GL_ZERO; depth_mask =
//                  False; depth_clamp_enabled = True
//   draw_state   = DrawState(render_state, program, geometry.binding)
//   the uniforms "u_world_hi", "u_world_lo", "u_color", "u_id" and the block
//   "SceneStateBlock" taken from the program's mappings (KeyError naming a
//   missing one), so a draw looks nothing up by name.
//
// Draw (draw(context, scene_state, transform, id)), in this order:
//   1 the SceneStateBlock bound to scene_state.uniform_buffer (read from the
//     field of an exact SceneState, otherwise by attribute; an exact
//     UniformBuffer goes to the block as its GL name, after the check that
//     it belongs to the current context)
//   2 world = linvec to_matrix4ds(transform's world matrix, read directly)
//   3-6 u_world_hi = world.hi, u_world_lo = world.lo, u_color = color,
//     u_id = id (a 32-bit float), through the Uniform method table
//   7-8 context draw_checked (GL_TRIANGLES, n, draw_state), then (GL_LINES, n,
//     draw_state), n = len(geometry.indexbuffer); a Python subclass of
//     Context that replaced draw receives both calls
//   9 the mesh's binding unbound (AttribBinding entry 1, skip 0)
// An error stops the steps where it happens and propagates; when a step
// after the first draw's vertex-array bind failed, the binding is still
// unbound (the original error kept), so no later buffer bind can write into
// the mesh's vertex array.
//
// Traceback entries: "draw" is declared in the renderable's class scope with
// this support file as its file (its lines are here); build and
// alloc add no entry (the module's constructor adds its own).
#pragma once

#include "frame/function.hpp"

#include <cstddef>

namespace vesk::translucent_mesh {

struct TranslucentMesh;

// The C-level method table: draw, overridable (skip flag last). None, or
// nullptr with the error set.
struct TranslucentMeshVtab {
    PyObject* (*draw)(TranslucentMesh* self, PyObject* context, PyObject* scene_state, PyObject* transform,
                      float id, int skip);
};

struct TranslucentMesh {
    PyObject_HEAD
    TranslucentMeshVtab* vtab;
    // Contract fields, in this order; None until construction sets them
    // (and after a garbage-collector clear): readers check the class.
    PyObject* program;       // program::Program
    PyObject* render_state;  // render_state::RenderState
    PyObject* geometry;      // the mesh (a mesh_common::MeshHead layout)
    PyObject* draw_state;    // draw_state::DrawState(render_state, program, geometry.binding)
    PyObject* color;         // linvec Vector4f: the caller's object itself
    // Private: the program's uniforms and block, resolved at construction.
    PyObject* u_world_hi;    // program::Uniform
    PyObject* u_world_lo;
    PyObject* u_color;
    PyObject* u_id;
    PyObject* scene_block;   // program::UniformBlock "SceneStateBlock"
};

// A renderable class over TranslucentMesh: one per renderable module.
class TranslucentClass {
public:
    // A class of another module, imported with its size and method table.
    struct ClassRef {
        const char* module;
        const char* name;
        Py_ssize_t size;
        const char* header;
    };
    struct Description {
        const char* dotted;          // "vesk.scene.renderable.frustum.Frustum"
        const char* short_name;      // "Frustum"
        const char* doc;             // class doc (the text signature goes in front)
        const char* vertex_file;     // "cone\\cone_vs.glsl"
        const char* fragment_file;   // "cone\\cone_fs.glsl"
        ClassRef mesh;               // the geometry's class (a mesh_common::MeshHead layout)
        ClassRef mesh_vertex_buffer; // its vertex buffer class
    };
    explicit TranslucentClass(const Description& d) noexcept;
    TranslucentClass(const TranslucentClass&) = delete;
    TranslucentClass& operator=(const TranslucentClass&) = delete;

    PyTypeObject* type() { return &type_; }
    PyTypeObject* mesh_type() const { return mesh_type_; }

    // The module's import step: the classes every translucent renderable
    // binds to (the render layer's Program, Uniform, UniformBlock,
    // RenderState, DrawState, AttribBinding, VertexDescription,
    // VertexAttribute, IndexBuffer, Context, SceneState, Shader, SideRefOps
    // and linvec's Matrix4, Transform, Vector4f, ds_math), then the mesh
    // and its vertex buffer class; each with its size checked. 0, or -1
    // with the error set.
    int import_classes();
    const frame::Scope& scope() const { return scope_; }

    // A new instance of t (this class or a Python subclass): method table
    // set, every object field None.
    PyObject* alloc(PyTypeObject* t);
    // The construction steps after `geometry` and `color` were stored: the
    // program, render state, draw state and uniforms. -1 with the error set
    // (no traceback entry).
    int build(TranslucentMesh* self);

    // The method-table entry and the Python method.
    PyObject* draw(TranslucentMesh* self, PyObject* context, PyObject* scene_state, PyObject* transform, float id,
                   int skip);
    PyObject* py_draw(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

    // Register the class in `module`: method table `vtab` (filled here),
    // Python methods draw and then `more_methods` (null-terminated, may be
    // null), the read-only properties color, program, render_state,
    // geometry, draw_state. `draw_entry`/`py_draw_entry` are the module's
    // forwarders (TranslucentEntries); pickling refused.
    struct Entries {
        newfunc tp_new;
        PyObject* (*draw)(TranslucentMesh*, PyObject*, PyObject*, PyObject*, float, int);
        PyCFunction py_draw;
    };
    int register_class(PyObject* module, TranslucentMeshVtab* vtab, const Entries& e, const PyMethodDef* more_methods);

private:
    int draw_body(TranslucentMesh* self, PyObject* context, PyObject* scene_state, PyObject* transform, float id);

    const Description d_;
    frame::Scope scope_;
    frame::Function f_draw_;
    PyTypeObject type_{};
    PyTypeObject* mesh_type_ = nullptr;
    TranslucentMeshVtab* vtab_ = nullptr;
    PyMethodDef methods_[8]{};
};

// The class of `color` arguments (linvec Vector4f), once imported.
PyTypeObject* color_type();

// Forwarders with plain function addresses for the module's class C.
template <TranslucentClass& C>
struct TranslucentEntries {
    static PyObject* draw(TranslucentMesh* self, PyObject* context, PyObject* scene_state, PyObject* transform,
                          float id, int skip) {
        return C.draw(self, context, scene_state, transform, id, skip);
    }
    static PyObject* py_draw(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return C.py_draw(self, args, nargs, kwnames);
    }
    static TranslucentClass::Entries entries(newfunc tp_new) {
        return {tp_new, draw, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_draw))};
    }
};

inline constexpr size_t kObjectFields = 10;
extern const Py_ssize_t kFieldOffsets[kObjectFields];

}  // namespace vesk::translucent_mesh
