// vesk.opengl.scene_state: what a pass of drawing shares: the frame buffer
// it draws into, the values it is cleared to, the viewport, the camera, and
// the uniform buffer that carries the "SceneStateBlock" to every shader.
//
//   ClearState     colour (a Vector4f), depth, stencil and the id value that
//                  colour attachment 1 (the id attachment) is cleared to
//   UniformBuffer  a GL uniform buffer of sizeof(SceneStateBlock) bytes; any
//                  UniformBlock.bind() takes it (it has `_gl_id`)
//   SceneState     clear_state, frame_buffer, camera, uniform_buffer,
//                  viewport, auto_clear; entry 0 set_viewport
//
// Context.set_scene_state(scene_state) binds the frame buffer, sets the
// viewport, writes the block and, with auto_clear, clears (context.hpp).
//
// Layouts and method tables are cross-module contracts (sizes checked at
// import). Entries take the instance first and the skip flag last; with
// skip 0 a Python subclass's override runs.
//
// SceneState entries:
//     0  set_viewport(rectangle)  a linvec Rectanglef (rounded to whole
//                                 pixels) or Rectanglei: the viewport of
//                                 the pass; the camera, when it is a Camera,
//                                 gets the rectangle too (its aspect follows
//                                 the viewport). ValueError for a negative
//                                 or non-finite size. Returns None.
// UniformBuffer entries (not overridable):
//     0  write(offset, size, data)  glNamedBufferSubData (or through
//                                   GL_COPY_WRITE_BUFFER, its binding
//                                   restored): never through
//                                   GL_UNIFORM_BUFFER, whose binding
//                                   UniformBlock.bind changes. 0, or -1 with
//                                   an exception (RuntimeError when the
//                                   buffer's context is not current,
//                                   ValueError outside the buffer).
#pragma once

#include "frame/frame.hpp"
#include "glsupport/glsupport.hpp"
#include "glsupport/owned_name.hpp"

#include <cstddef>
#include <cstdint>

namespace vesk::scene_state {

// The uniform block every shader of the package includes from
// "scene_state_block.glsl" (std140, 256 bytes), for relative-to-eye drawing
// of double-single positions: a vertex at world position p = high + low is
// placed at view_projection_rte * (p - eye), the difference taken in two
// floats per component (the eye split the same way), so positions far from
// the origin keep their precision near the eye.
struct SceneStateBlock {
    float view_projection_rte[16];  //   0 projection x view rotation (column-major)
    float view_rotation[16];        //  64 the view matrix without its translation
    float projection[16];           // 128
    float eye_high[4];              // 192 xyz: the eye rounded to float; w 0
    float eye_low[4];               // 208 xyz: eye - eye_high, rounded; w 0
    float viewport[4];              // 224 x, y, width, height in pixels
    float logz_fcoef;               // 240 2 / log2(far + 1), for logarithmic depth
    float near_plane;               // 244
    float far_plane;                // 248
    float pad_;                     // 252
};
static_assert(sizeof(SceneStateBlock) == 256, "std140 size of SceneStateBlock");
static_assert(offsetof(SceneStateBlock, eye_high) == 192 && offsetof(SceneStateBlock, viewport) == 224 &&
                  offsetof(SceneStateBlock, logz_fcoef) == 240 && offsetof(SceneStateBlock, far_plane) == 248,
              "std140 offsets of SceneStateBlock");

inline constexpr const char* kBlockName = "SceneStateBlock";
inline constexpr const char* kBlockInclude = "scene_state_block.glsl";

struct ClearState {
    PyObject_HEAD
    PyObject* color;  // linvec Vector4f (the object set, not a copy): colour attachment 0 / default (0, 0, 0, 0)
    double depth;     // 1.0
    int32_t stencil;  // 0
    float id;         // -1.0: where no object was drawn, colour attachment 1 reads -1.0
};

struct UniformBuffer;

struct UniformBufferVtab {
    int (*write)(UniformBuffer* self, int32_t offset, int32_t size, const void* data);
};

struct UniformBuffer {
    PyObject_HEAD
    UniformBufferVtab* vtab;
    uint32_t _gl_id;              // the buffer name (read-only property _gl_id)
    glsupport::OwnedName _owned;  // NameKind::buffer
    int32_t size;                 // bytes of its data store
};

struct SceneState;

struct SceneStateVtab {
    PyObject* (*set_viewport)(SceneState* self, PyObject* rectangle, int skip);  // 0
};

struct SceneState {
    PyObject_HEAD
    SceneStateVtab* vtab;
    PyObject* clear_state;     // ClearState (never None but after a GC clear)
    PyObject* frame_buffer;    // any object with bind(), or None (draw where bound)
    PyObject* camera;          // camera::Camera or None (the block's camera part left as it is)
    PyObject* uniform_buffer;  // UniformBuffer
    int32_t viewport_x;        // the viewport, pixels; width -1 until set_viewport:
    int32_t viewport_y;        // then set_scene_state keeps GL's viewport
    int32_t viewport_width;
    int32_t viewport_height;
    int32_t auto_clear;        // 1: set_scene_state clears with clear_state
};

inline constexpr const char* kModule = "vesk.opengl.scene_state";
inline constexpr const char* kHeader = "vesk\\opengl\\scene_state.hpp";
inline constexpr const char* kClearState = "ClearState";
inline constexpr const char* kUniformBuffer = "UniformBuffer";
inline constexpr const char* kSceneState = "SceneState";

}  // namespace vesk::scene_state
