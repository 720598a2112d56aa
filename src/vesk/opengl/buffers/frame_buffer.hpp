// vesk.opengl.buffers.frame_buffer: render targets.
//
//   FrameBuffer  a GL frame buffer object with a depth texture and colour
//                attachments (Texture2D objects of its size), in the order
//                added
//   BackBuffer   the default frame buffer of the current context behind the
//                same bind / unbind / resize protocol
//
// Layouts and method tables are cross-module contracts (instance sizes are
// checked at import). Every entry takes the instance first and the skip flag
// last, returns a new reference (None unless said otherwise) or nullptr with
// an exception set, and with skip 0 runs a Python subclass's override of the
// method of that name. All entries are Python-visible under these names.
//
// FrameBuffer layout:
//
//     PyObject_HEAD
//     FrameBufferVtab* vtab;
//     uint32_t gl_id;               the frame buffer object's name (property gl_id)
//     int32_t width;                size of every texture (properties width, height)
//     int32_t height;
//     PyObject* depth_texture;      the depth Texture2D once entry 2 ran, None
//                                   before (property depth_texture)
//     PyObject* color_attachments;  list of Texture2D; item i is attached as
//                                   GL_COLOR_ATTACHMENT0 + i (property
//                                   color_attachments: a new list)
//     PyObject* attachment_names;   dict: attachment name (str) -> its Texture2D,
//                                   in the order added (property attachments:
//                                   a new dict)
//     glsupport::OwnedName _owned;  the name generated here and its context
//
// Only add_color_attachment changes the list and the dict, together; other
// modules read them, never write. Colour attachment i is drawn by fragment
// output location i.
//
// FrameBuffer method table, in entry order:
//     0  check_status          RuntimeError "FrameBuffer is incomplete:
//                              GL_FRAMEBUFFER_..." unless the frame buffer
//                              object is complete
//     1  get_attachment(name)  the colour attachment added under `name`
//                              (KeyError otherwise)
//     2  initialize            makes the depth texture (GL_DEPTH_COMPONENT24,
//                              nearest, clamped) and attaches it as
//                              GL_DEPTH_ATTACHMENT; once: later calls do nothing
//     3  add_color_attachment(name, parameters, GLenum internal_format,
//                              GLenum pixel_format, GLenum pixel_type)
//                              creates Texture2D(width, height, internal_format,
//                              pixel_format, pixel_type, parameters), attaches
//                              it as the next colour attachment, appends it.
//                              ValueError for a duplicate name or past
//                              GL_MAX_COLOR_ATTACHMENTS / GL_MAX_DRAW_BUFFERS;
//                              TypeError unless `name` is a str
//     4  bind                  glBindFramebuffer(GL_FRAMEBUFFER, gl_id) (draw
//                              and read) and glDrawBuffers of every colour
//                              attachment in order (GL_NONE without any).
//                              The viewport is not touched: it belongs to
//                              the scene state (Context.set_scene_state)
//     5  unbind                glBindFramebuffer(GL_FRAMEBUFFER, 0) and the
//                              default frame buffer's draw buffer as BackBuffer
//                              entry 1 sets it
//     6  resize(int32 width, int32 height)
//                              every texture resized in place (Texture2D entry
//                              1: same objects, same names, contents undefined);
//                              the attachments stay (they name the textures)
//
// The completeness check (entry 0's) runs at the end of entries 2, 3 and 6;
// when entry 2 or 3 would leave the frame buffer incomplete, the new texture
// is detached and dropped and the frame buffer is as it was. Entries 0, 2, 3
// and 6 work on a scratch binding: the draw frame buffer binding is restored.
// Sizes are 1 .. GL_MAX_TEXTURE_SIZE (and GL_MAX_FRAMEBUFFER_WIDTH/HEIGHT);
// ValueError otherwise, nothing changed.
//
// BackBuffer layout:
//
//     PyObject_HEAD
//     BackBufferVtab* vtab;
//     int32_t width;                the size last given (properties width, height)
//     int32_t height;
//
// BackBuffer method table, in entry order:
//     0  check_status   the default frame buffer's status, as FrameBuffer's
//                       ("GL_FRAMEBUFFER_UNDEFINED" for a context without one)
//     1  bind           glBindFramebuffer(GL_FRAMEBUFFER, 0) and
//                       glDrawBuffer(GL_BACK), or GL_FRONT when the default
//                       frame buffer has no back buffer (GL_NONE when it has
//                       neither); asked once per context
//     2  unbind         the same as bind: the default frame buffer stays
//                       the target
//     3  resize(int32 width, int32 height)  records the size (>= 0)
// A BackBuffer owns no GL name: it works on whichever context is current
// ("no current OpenGL context" without one) and is made without a context.
#pragma once

#include "frame/frame.hpp"
#include "glsupport/glsupport.hpp"
#include "glsupport/owned_name.hpp"

namespace vesk::frame_buffer {

struct FrameBuffer;
struct BackBuffer;

struct FrameBufferVtab {
    PyObject* (*check_status)(FrameBuffer* self, int skip);
    PyObject* (*get_attachment)(FrameBuffer* self, PyObject* name, int skip);
    PyObject* (*initialize)(FrameBuffer* self, int skip);
    PyObject* (*add_color_attachment)(FrameBuffer* self, PyObject* name, PyObject* parameters,
                                      uint32_t internal_format, uint32_t pixel_format,
                                      uint32_t pixel_type, int skip);
    PyObject* (*bind)(FrameBuffer* self, int skip);
    PyObject* (*unbind)(FrameBuffer* self, int skip);
    PyObject* (*resize)(FrameBuffer* self, int32_t width, int32_t height, int skip);
};

struct FrameBuffer {
    PyObject_HEAD
    FrameBufferVtab* vtab;
    uint32_t gl_id;
    int32_t width;
    int32_t height;
    PyObject* depth_texture;
    PyObject* color_attachments;
    PyObject* attachment_names;
    glsupport::OwnedName _owned;
};

struct BackBufferVtab {
    PyObject* (*check_status)(BackBuffer* self, int skip);
    PyObject* (*bind)(BackBuffer* self, int skip);
    PyObject* (*unbind)(BackBuffer* self, int skip);
    PyObject* (*resize)(BackBuffer* self, int32_t width, int32_t height, int skip);
};

struct BackBuffer {
    PyObject_HEAD
    BackBufferVtab* vtab;
    int32_t width;
    int32_t height;
};

inline constexpr const char* kModule = "vesk.opengl.buffers.frame_buffer";
inline constexpr const char* kFrameBuffer = "FrameBuffer";
inline constexpr const char* kBackBuffer = "BackBuffer";
inline constexpr const char* kHeader = "vesk\\opengl\\buffers\\frame_buffer.hpp";

// The GL name of a glCheckFramebufferStatus result ("GL_FRAMEBUFFER_UNSUPPORTED"),
// or nullptr for a value that is none of them.
inline const char* status_name(uint32_t status) {
    switch (status) {
        case GL_FRAMEBUFFER_COMPLETE: return "GL_FRAMEBUFFER_COMPLETE";
        case GL_FRAMEBUFFER_UNDEFINED: return "GL_FRAMEBUFFER_UNDEFINED";
        case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
        case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
            return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
        case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER: return "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER";
        case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER: return "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER";
        case GL_FRAMEBUFFER_UNSUPPORTED: return "GL_FRAMEBUFFER_UNSUPPORTED";
        case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE";
        case GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS:
            return "GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS";
        default: return nullptr;
    }
}

}  // namespace vesk::frame_buffer
