// vesk.opengl.context: the one place that applies render state, makes
// programs current, binds vertex arrays and textures for drawing, and draws.
// A Context wraps the GL context current when it was made; used while
// another context (or none) is current, every operation raises RuntimeError
// "Context belongs to another OpenGL context" (or "no current OpenGL
// context") and touches nothing. One Context per GL context: it keeps a
// cache of the GL state it set, and sets a state only when the wanted
// value differs from the cached one, so a frame of draws that share a
// render state sets each state once.
//
// The frame protocol (hosts and renderables follow it):
//   set_scene_state(scene_state)  bind scene_state.frame_buffer (its Python
//                     bind(); None keeps the bound frame buffer), set the
//                     viewport, write the camera and viewport into the
//                     scene state's uniform buffer (the SceneStateBlock),
//                     and with scene_state.auto_clear clear(clear_state)
//   draw(mode, count, draw_state)  any number: apply the render state
//                     (diffed against the cache), make the program current
//                     (cached), bind the binding's vertex array through
//                     AttribBinding.bind (every draw: renderables unbind it
//                     behind the cache), then glDrawElements(mode, count,
//                     the index buffer's type, 0) when the binding has an
//                     index buffer, glDrawArrays(mode, 0, count) otherwise.
//                     The vertex array stays bound (the renderable unbinds
//                     its binding when it is done); the render state, the
//                     program and the textures stay as set.
//   end_frame()       GL back to its defaults: program 0, vertex array 0,
//                     generic uniform-buffer binding 0, every texture the
//                     units bound unbound, and the render state GL starts
//                     with (blend, cull, depth, stencil tests off, ONE/ZERO,
//                     FUNC_ADD, CCW, BACK, LESS, depth writes on, clamp off,
//                     ALWAYS/0/all bits, KEEP, all colour channels). Then the
//                     cache forgets what it knew, so a host may change GL
//                     state between frames; the next frame sets what it uses.
//   reset_state_cache()  forget the cache (no GL call): for a host that
//                     changed GL state in the middle of a frame.
// The frame buffer binding and the viewport are left as set_scene_state
// made them (a FrameBuffer is unbound by its owner, e.g. PickSurface.end).
//
// clear(clear_state): colour attachment 0 (draw buffer 0) to
// clear_state.color, draw buffer 1 (the id attachment) to clear_state.id in
// every channel, depth and stencil to clear_state.depth and .stencil, in
// the bound frame buffer (glClearBuffer*; a draw buffer of GL_NONE is left
// alone). Colour and depth writes are switched on first (through the cache)
// so a render state that masked them does not stop the clear; the scissor
// test and the stencil write mask are the host's.
//
// Layouts and method tables are cross-module contracts (sizes checked at
// import). Entries take the instance first and the skip flag last; with
// skip 0 a Python subclass's override of the method of that name runs.
// "-> void" entries never raise: an error is printed and reported through
// sys.unraisablehook under the method's dotted name. The Python methods of
// the same names raise instead.
//
// Context:
//     0  draw(mode, count, draw_state) -> void
//            mode a primitive (GL_POINTS .. GL_PATCHES), 0 <= count (at most
//            the index buffer's length when indexed), draw_state a
//            DrawState whose render_state, program and binding are set
//     1  set_scene_state(scene_state) -> void
//     2  end_frame() -> void
//     3  clear(clear_state) -> None or nullptr
//     4  reset_state_cache() -> None or nullptr
//     5  draw_checked(mode, count, draw_state) -> 0, or -1 with the error
//            set: entry 0 for a caller that passes errors on
// TextureUnits (the Context's first member, texture_units):
//     0  set_texture(unit, texture) -> None or nullptr
//            bind texture (any vesk.opengl.buffers.texture.Texture: a
//            Texture2D, a TextureArray2D) to texture unit `unit` on its own
//            target, or with None unbind what the unit holds; skipped when
//            the unit already holds that texture. ValueError for a unit
//            outside 0 .. GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS - 1. The
//            active texture unit is not changed (glBindTextureUnit).
#pragma once

#include "frame/frame.hpp"
#include "glsupport/context_token.hpp"

#include <cstdint>

namespace vesk::context {

struct Context;
struct TextureUnits;

struct ContextVtab {
    void (*draw)(Context* self, uint32_t mode, int32_t count, PyObject* draw_state, int skip);
    void (*set_scene_state)(Context* self, PyObject* scene_state, int skip);
    void (*end_frame)(Context* self, int skip);
    PyObject* (*clear)(Context* self, PyObject* clear_state, int skip);
    PyObject* (*reset_state_cache)(Context* self, int skip);
    int (*draw_checked)(Context* self, uint32_t mode, int32_t count, PyObject* draw_state);
};

struct TextureUnitsVtab {
    PyObject* (*set_texture)(TextureUnits* self, int32_t unit, PyObject* texture, int skip);
};

// What the context last set, per GL state; kUnknown where it does not know
// (after creation, reset_state_cache and end_frame). Private to the context
// module; here for the layout's size.
struct StateCache {
    static constexpr int32_t kUnknown = INT32_MIN;
    int32_t blend_enabled;
    int32_t blend_equation;
    int32_t blend_factors[4];  // source rgb, source alpha, destination rgb, destination alpha
    int32_t cull_enabled;
    int32_t front_face;
    int32_t cull_face;
    int32_t depth_test_enabled;
    int32_t depth_function;
    int32_t depth_mask;
    int32_t depth_clamp_enabled;
    int32_t stencil_enabled;
    int32_t stencil[2][6];     // front, back: fail, depth fail, depth pass operations, function, reference, mask
    int32_t color_mask[4];
};

inline constexpr int kCachedUnits = 32;

// One texture unit's binding as the context set it.
struct UnitBinding {
    int32_t known;      // 0: unknown (the unit is bound without looking)
    uint32_t target;    // the target bound, 0 for none
    uint32_t gl_id;
    PyObject* texture;  // the texture bound (a reference, so its name stays its own), or nullptr
};

struct TextureUnits {
    PyObject_HEAD
    TextureUnitsVtab* vtab;
    glsupport::ContextToken gl_context;  // the Context's GL context
    int32_t max_units;                   // GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS
    int32_t used_units;                  // 1 + the highest unit bound since end_frame
    UnitBinding units[kCachedUnits];     // units beyond these are bound every time
};

struct Context {
    PyObject_HEAD
    ContextVtab* vtab;
    PyObject* texture_units;             // TextureUnits (the first member)
    glsupport::ContextToken gl_context;  // the GL context current at creation
    PyObject* program;                   // the Program made current last (a reference), or nullptr
    uint32_t program_id;                 // its name then
    StateCache cache;
};

inline constexpr const char* kModule = "vesk.opengl.context";
inline constexpr const char* kContext = "Context";
inline constexpr const char* kTextureUnits = "TextureUnits";
inline constexpr const char* kHeader = "vesk\\opengl\\context.hpp";

}  // namespace vesk::context
