// vesk.opengl.buffers.pick_surface: an off-screen target for object picking.
//
// A PickSurface owns a FrameBuffer with a depth texture and two colour
// attachments, and a PixelBuffer:
//     0 "color"  GL_RGBA8 / GL_RGBA / GL_UNSIGNED_BYTE, LINEAR_CLAMP_TO_EDGE
//     1 "id"     GL_R32F / GL_RED / GL_FLOAT,           NEAREST_CLAMP_TO_EDGE
// A pass drawn between begin() and end() writes each fragment's colour to
// attachment 0 and its object's id to attachment 1 (fragment output
// locations 0 and 1). end() copies the id attachment into the pixel buffer;
// get_pixel_id(x, y) answers from that copy (origin bottom left, as GL; the
// pixel buffer raises IndexError outside it). The surface makes no GL call of
// its own: it works through the frame and pixel buffers' method tables.
//
// Module attributes: LINEAR_CLAMP_TO_EDGE and NEAREST_CLAMP_TO_EDGE, the
// TextureParameter2D presets of the two attachments (looked up by name when
// a surface is made, so a host may replace them).
//
// Layout (cross-module contract; the instance size is checked at import):
//
//     PyObject_HEAD
//     PickSurfaceVtab* vtab;
//     PyObject* depth_texture;  the frame buffer's depth texture (property)
//     PyObject* color_texture;  Texture2D, colour attachment 0 (property)
//     PyObject* id_texture;     Texture2D, colour attachment 1 (property)
//     PyObject* pixel_buffer;   PixelBuffer, read-back of the id attachment (property)
//     PyObject* frame_buffer;   FrameBuffer, the render target
//     int32_t width;            the current size in pixels
//     int32_t height;
//
// Method table, in entry order; instance first, skip flag last; with skip 0
// a Python subclass's override of the method of that name runs. All four are
// Python-visible under these names. "-> void" entries never raise: an error
// is printed and reported through sys.unraisablehook under the method's
// dotted name (vesk.opengl.buffers.pick_surface.PickSurface.end).
//     0  begin() -> void          FrameBuffer entry 4 (bind: draw and read
//                                 target, both colour attachments drawn)
//     1  end() -> void            PixelBuffer entry 3 (1, width, height)
//                                 while the frame buffer is bound, then
//                                 FrameBuffer entry 5 (unbind), also when the
//                                 read-back failed
//     2  get_pixel_id(x, y)       PixelBuffer entry 4 (x, y): the float object
//                                 it returns, unchanged, or nullptr with the
//                                 error set
//     3  resize(width, height) -> void
//                                 PixelBuffer entry 5, then FrameBuffer entry 6.
//                                 When either fails, the surface keeps its old
//                                 size (width, height and both buffers), so the
//                                 next end() reads what the frame buffer holds
#pragma once

#include "frame/frame.hpp"

#include <cstdint>

namespace vesk::pick_surface {

struct PickSurface;

struct PickSurfaceVtab {
    void (*begin)(PickSurface* self, int skip);
    void (*end)(PickSurface* self, int skip);
    PyObject* (*get_pixel_id)(PickSurface* self, int32_t x, int32_t y, int skip);
    void (*resize)(PickSurface* self, int32_t width, int32_t height, int skip);
};

struct PickSurface {
    PyObject_HEAD
    PickSurfaceVtab* vtab;
    PyObject* depth_texture;
    PyObject* color_texture;
    PyObject* id_texture;
    PyObject* pixel_buffer;
    PyObject* frame_buffer;
    int32_t width;
    int32_t height;
};

// The colour attachment the ids are drawn into and read back from.
inline constexpr int32_t kIdAttachment = 1;

inline constexpr const char* kModule = "vesk.opengl.buffers.pick_surface";
inline constexpr const char* kClass = "PickSurface";
inline constexpr const char* kHeader = "vesk\\opengl\\buffers\\pick_surface.hpp";

}  // namespace vesk::pick_surface
