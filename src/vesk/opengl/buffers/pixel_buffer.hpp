// vesk.opengl.buffers.pixel_buffer: read-back of one float per pixel.
//
// PixelBuffer owns one GL buffer name used as a GL_PIXEL_PACK_BUFFER: its
// data store holds width * height 32-bit floats (the capacity). Entry 3
// copies the red channel of a colour attachment of the bound read frame
// buffer into it (on the GPU, no wait); entry 4 answers the float of one
// pixel of that last read-back. The buffer is mapped at most once per
// read-back: the first entry-4 call after a read maps the read area and
// keeps the mapping until the next read, resize or release, so every later
// call is a bounds check and a load.
//
// Layout (cross-module contract; the instance size is checked at import):
//
//     PyObject_HEAD
//     PixelBufferVtab* vtab;
//     uint32_t gl_id;            the GL buffer name (read-only property gl_id)
//     int32_t width;             capacity in pixels (properties width, height)
//     int32_t height;
//     int32_t read_width;        the area of the last read-back, 0 x 0 when
//     int32_t read_height;       there is none (before the first read, after
//                                a resize)
//     const float* mapped;       the read area while the buffer is mapped for
//                                reading, else null; row-major from the
//                                bottom row up, read_width floats a row
//     glsupport::OwnedName _owned;   the name generated here and its context
//
// Method table, in entry order; instance first, skip flag last; each returns
// a new reference or nullptr with an exception set, and with skip 0 runs a
// Python subclass's override of the method of that name:
//     0  bind            glBindBuffer(GL_PIXEL_PACK_BUFFER, gl_id), for a
//                        host's own pack operations into the buffer; ends a
//                        mapping first (the next entry 4 maps again). -> None
//     1  unbind          glBindBuffer(GL_PIXEL_PACK_BUFFER, 0). -> None
//     2  read_bytes      the last read-back as bytes: read_width *
//                        read_height native floats, bottom row first.
//     3  read_attachment (int32 index, int32 width, int32 height) -> None.
//                        Reads the red channel of GL_COLOR_ATTACHMENT0 + index
//                        of the bound read frame buffer, pixels (0, 0) to
//                        (width - 1, height - 1), as GL_FLOAT into the buffer.
//                        ValueError when width * height exceeds the capacity,
//                        a size is negative, or the frame buffer has no such
//                        attachment; RuntimeError when the default frame
//                        buffer is bound for reading. Leaves GL_READ_BUFFER,
//                        the pack-buffer binding and the pack pixel-store
//                        state as it found them.
//     4  get_float       (int32 x, int32 y) -> a new Python float: the 32-bit
//                        value of pixel (x, y) of the last read-back (origin
//                        at the bottom left, as GL), widened exactly.
//                        IndexError outside the read area (also when there
//                        is none); RuntimeError when the mapping fails.
//     5  resize          (int32 width, int32 height) -> None: new storage of
//                        that capacity, the last read-back discarded.
//                        ValueError for a negative size or one past
//                        GL_MAX_TEXTURE_SIZE (nothing changed).
// All six are Python-visible with these names.
//
// Every entry but unbind checks the name against the current context first
// (RuntimeError "... belongs to another OpenGL context"); a mapping of a
// context that was closed is never read. Bindings touched outside
// bind/unbind are restored.
#pragma once

#include "frame/frame.hpp"
#include "glsupport/glsupport.hpp"
#include "glsupport/owned_name.hpp"

namespace vesk::pixel_buffer {

struct PixelBuffer;

struct PixelBufferVtab {
    PyObject* (*bind)(PixelBuffer* self, int skip);
    PyObject* (*unbind)(PixelBuffer* self, int skip);
    PyObject* (*read_bytes)(PixelBuffer* self, int skip);
    PyObject* (*read_attachment)(PixelBuffer* self, int32_t index, int32_t width, int32_t height,
                                 int skip);
    PyObject* (*get_float)(PixelBuffer* self, int32_t x, int32_t y, int skip);
    PyObject* (*resize)(PixelBuffer* self, int32_t width, int32_t height, int skip);
};

struct PixelBuffer {
    PyObject_HEAD
    PixelBufferVtab* vtab;
    uint32_t gl_id;
    int32_t width;
    int32_t height;
    int32_t read_width;
    int32_t read_height;
    const float* mapped;
    glsupport::OwnedName _owned;
};

inline constexpr const char* kModule = "vesk.opengl.buffers.pixel_buffer";
inline constexpr const char* kClass = "PixelBuffer";
inline constexpr const char* kHeader = "vesk\\opengl\\buffers\\pixel_buffer.hpp";

}  // namespace vesk::pixel_buffer
