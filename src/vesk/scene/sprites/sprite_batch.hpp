// vesk.scene.sprites.sprite_batch: the 2-D sprites of one frame, collected
// and then drawn with one draw call.
//
//   SpriteVertexBuffer  a VertexBuffer of SpriteVertex records (one per
//                       sprite, 40 bytes); the batch's own store
//   SpriteBatch         add(rectangle, texture_rectangle, layer, color) for
//                       each sprite, then draw_batch(context, camera, texture)
//
// Coordinates. Sprite rectangles are in pixels of the overlay: the origin is
// the top-left corner of the camera's rectangle, x grows to the right and y
// downward (the convention of the host's mouse events). A Rectanglef's (x, y)
// is the sprite's top-left corner on screen. Texture rectangles are in
// texture coordinates: (x, y) is the texel drawn at the sprite's top-left
// corner and (x + width, y + height) the one at its bottom-right corner; an
// image's top row is at v = 0, so Rectanglef(a / W, c / H, (b - a) / W,
// (d - c) / H) draws the image region of columns a .. b and rows c .. d
// upright.
//
// Order: a sprite added earlier is drawn in front of one added later (the
// batch paints them in reverse order of addition), so a caller adds front to
// back, the way the OverlayDesk walks its windows (front first) and a Window
// adds its parts (close button, title bar, panel, border).
//
// draw_batch(context, camera, texture), in order:
//   1. uploads the records, last added first (GL_STREAM_DRAW, through GL_COPY_WRITE_BUFFER,
//      whose binding is restored);
//   2. sets the projection (u_screen: the camera's rectangle);
//   3. binds texture on unit 0 through context.texture_units;
//   4. one Context draw (GL_POINTS, one point per sprite; the geometry stage
//      makes each quad) with the batch's render state: blending SRC_ALPHA /
//      ONE_MINUS_SRC_ALPHA (alpha: ONE / ONE_MINUS_SRC_ALPHA), depth test
//      and depth writes off, no culling;
//   5. unbinds the vertex array.
// A TextureArray2D is sampled at the sprite's layer, a Texture2D ignores it.
// Errors propagate. Whatever happens, the batch is empty afterwards: the
// sprites belong to one frame. Nothing is drawn while the batch is empty or
// the camera's rectangle has no area.
//
// Layouts and method tables are cross-module contracts (sizes checked at
// import). Entries take the instance first and the skip flag last; with
// skip 0 a Python subclass's override of the method runs.
//
// SpriteBatch
//     0  draw_batch(context, camera, texture) -> None or nullptr
//     1  add(rectangle, texture_rectangle, layer, color) -> None or nullptr
//            rectangle a Rectanglef (required); texture_rectangle a
//            Rectanglef or None (the whole texture); layer an int; color a
//            Vector4f or None (opaque white), each channel clamped to 0 .. 1
//            and stored in 8 bits
//     2  clear() -> None: drop the collected sprites
// SpriteVertexBuffer (derives from VertexBuffer, entries 0 bind, 1 unbind)
//     2  buffer_data      upload the records (as step 1 above)
//     3  get_stride_size  the int 40
#pragma once

#include "frame/frame.hpp"
#include "frame/record_array.hpp"
#include "vesk/opengl/buffers/vertex_buffer.hpp"

#include <cstdint>

namespace vesk::sprite_batch {

// One sprite as the vertex stage reads it (locations 0 .. 3).
struct SpriteVertex {
    float rect[4];     // x0, y0, x1, y1: pixels, y down
    float texture[4];  // u0, v0, u1, v1
    float layer;
    uint8_t color[4];  // RGBA, normalised on read
};
static_assert(sizeof(SpriteVertex) == 40, "SpriteVertex is the uploaded record");

struct SpriteVertexBuffer;

struct SpriteVertexBufferVtab {
    vertex_buffer::VertexBufferVtab base;
    PyObject* (*buffer_data)(SpriteVertexBuffer* self, int skip);
    PyObject* (*get_stride_size)(SpriteVertexBuffer* self, int skip);
};

struct SpriteVertexBuffer {
    vertex_buffer::VertexBuffer base;
    frame::RecordArray _vertices;  // SpriteVertex records, in the order added
};

struct SpriteBatch;

struct SpriteBatchVtab {
    PyObject* (*draw_batch)(SpriteBatch* self, PyObject* context, PyObject* camera, PyObject* texture,
                            int skip);
    PyObject* (*add)(SpriteBatch* self, PyObject* rectangle, PyObject* texture_rectangle, int32_t layer,
                     PyObject* color, int skip);
    PyObject* (*clear)(SpriteBatch* self, int skip);
};

struct SpriteBatch {
    PyObject_HEAD
    SpriteBatchVtab* vtab;
    PyObject* vertex_buffer;     // SpriteVertexBuffer: this frame's sprites
    PyObject* binding;           // AttribBinding over it (no index buffer)
    PyObject* render_state;      // RenderState: alpha blending, no depth
    PyObject* array_draw_state;  // DrawState with the program for TextureArray2D
    PyObject* flat_draw_state;   // DrawState with the program for Texture2D
    PyObject* array_screen;      // the Uniform u_screen of each program
    PyObject* flat_screen;
};

inline constexpr int32_t kMaxSprites = 0x7fffffff;

inline Py_ssize_t sprite_count(const SpriteVertexBuffer* vb) {
    return frame::record_count(vb->_vertices, sizeof(SpriteVertex));
}

inline constexpr const char* kModule = "vesk.scene.sprites.sprite_batch";
inline constexpr const char* kSpriteBatch = "SpriteBatch";
inline constexpr const char* kSpriteVertexBuffer = "SpriteVertexBuffer";
inline constexpr const char* kHeader = "vesk\\scene\\sprites\\sprite_batch.hpp";

}  // namespace vesk::sprite_batch
