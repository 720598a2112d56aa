// vesk.opengl.buffers.texture: 2-D textures, 2-D texture arrays and their
// sampling parameters.
//
// Classes (all refuse pickling):
//   Texture              base of every texture: one GL texture name, its
//                        target and its size; entry 0 bind. Not created
//                        directly.
//   Texture2D            Texture2D(width, height, internal_format,
//                        pixel_format, pixel_type, parameters): an empty
//                        texture (a frame-buffer attachment, say);
//                        Texture2D.from_file(path, parameters): a PNG or JPEG
//                        image; read() returns level 0 as bytes.
//   TextureArray2D       TextureArray2D(width, height, layers, parameters):
//                        RGBA8 layers filled by load_layer(layer, path).
//   TextureParameter2D   TextureParameter2D(min_filter, mag_filter, wrap_s,
//                        wrap_t): four GL enumerants, read-only.
//   TextureParameters2D  the presets NEAREST_CLAMP, LINEAR_MIPMAP_WRAP,
//                        LINEAR_MIPMAP_CLAMP (class attributes).
//
// GL state: uploads, parameter settings and read-backs bind the texture on
// the active unit and restore that unit's binding afterwards, with the
// pixel-store state and the pixel pack/unpack buffer bindings they use; the
// active unit itself is never changed. Only entry 0 (bind) leaves a binding
// behind: that is its job. Every use of the name checks that the context
// that generated it is current (RuntimeError "... belongs to another OpenGL
// context" otherwise, and nothing is touched).
//
// Layouts (cross-module contract; instance sizes are checked at import):
//
//     Texture:        PyObject_HEAD, vtab, gl_id, target, width, height, _owned
//     Texture2D:      Texture, internal_format, pixel_format, pixel_type,
//                     parameters (a TextureParameter2D)
//     TextureArray2D: Texture, layers, parameters (a TextureParameter2D)
//     TextureParameter2D: PyObject_HEAD, min_filter, mag_filter, wrap_s, wrap_t
//
// `vtab` points at the class's own table; every table begins with the
// entries of TextureVtab, so any texture binds through
// ((TextureVtab*)t->vtab)->bind(t, 0). Each entry takes the instance first
// and the skip flag last and returns a new reference or nullptr with an
// exception set; called with skip 0, a Python subclass's override runs.
//
// Texture2D entries:
//     0  bind    glBindTexture(GL_TEXTURE_2D, gl_id) on the active unit
//     1  resize  new storage of (w, h) for the same name, parameters and
//                formats kept, contents undefined; mip levels reallocated
//                when the min filter uses them
//     2  read    level 0 as bytes in pixel_format/pixel_type, rows bottom
//                (t = 0) first, no row padding
// TextureArray2D entries:
//     0  bind        glBindTexture(GL_TEXTURE_2D_ARRAY, gl_id)
//     1  load_layer  decode the image at `path` (str, bytes or os.PathLike)
//                    into layer `layer`; IndexError out of range, ValueError
//                    when the image's size differs from the array's
//
// Importing from another module:
//     tex2d = frame::import_class(kModule, kTexture2D, sizeof(Texture2D), kHeader);
//     frame::import_vtable(tex2d); then through the instance's table:
//     auto* v = static_cast<Texture2DVtab*>(t->base.vtab); v->resize(t, w, h, 0);
#pragma once

#include "frame/frame.hpp"
#include "glsupport/glsupport.hpp"
#include "glsupport/owned_name.hpp"

#include <cstdint>

namespace vesk::texture {

struct Texture;
struct Texture2D;
struct TextureArray2D;

// The entries every texture's table begins with.
struct TextureVtab {
    PyObject* (*bind)(Texture* self, int skip);  // 0
};

struct Texture {
    PyObject_HEAD
    void* vtab;                  // the class's own table (Texture2DVtab / TextureArray2DVtab)
    uint32_t gl_id;              // texture name (read-only property gl_id)
    uint32_t target;             // GL_TEXTURE_2D or GL_TEXTURE_2D_ARRAY
    int32_t width;
    int32_t height;
    glsupport::OwnedName _owned;  // NameKind::texture
};

struct Texture2D {
    Texture base;
    uint32_t internal_format;  // e.g. GL_RGBA8
    uint32_t pixel_format;     // e.g. GL_RGBA
    uint32_t pixel_type;       // e.g. GL_UNSIGNED_BYTE
    PyObject* parameters;      // its TextureParameter2D
};

struct Texture2DVtab {
    PyObject* (*bind)(Texture2D*, int skip);                          // 0 glBindTexture on the active unit
    PyObject* (*resize)(Texture2D*, int32_t w, int32_t h, int skip);  // 1 new storage in place, same name
    PyObject* (*read)(Texture2D*, int skip);                          // 2 level 0 as bytes
};

struct TextureArray2D {
    Texture base;
    int32_t layers;
    PyObject* parameters;
};

struct TextureArray2DVtab {
    PyObject* (*bind)(TextureArray2D*, int skip);                                       // 0
    PyObject* (*load_layer)(TextureArray2D*, int32_t layer, PyObject* path, int skip);  // 1
};

struct TextureParameter2D {
    PyObject_HEAD
    uint32_t min_filter, mag_filter, wrap_s, wrap_t;
};

inline constexpr const char* kModule = "vesk.opengl.buffers.texture";
inline constexpr const char* kHeader = "vesk\\opengl\\buffers\\texture.hpp";
inline constexpr const char* kTexture = "Texture";
inline constexpr const char* kTexture2D = "Texture2D";
inline constexpr const char* kTextureArray2D = "TextureArray2D";
inline constexpr const char* kTextureParameter2D = "TextureParameter2D";
inline constexpr const char* kTextureParameters2D = "TextureParameters2D";

// True when the texture's name may be used now (its context is current);
// otherwise RuntimeError naming `what` and false.
inline bool usable(const Texture* t, const char* what) {
    return glsupport::usable(t->_owned, what);
}

// Whether a minifying filter samples mip levels.
inline bool uses_mipmaps(uint32_t min_filter) {
    return min_filter == GL_NEAREST_MIPMAP_NEAREST || min_filter == GL_LINEAR_MIPMAP_NEAREST ||
           min_filter == GL_NEAREST_MIPMAP_LINEAR || min_filter == GL_LINEAR_MIPMAP_LINEAR;
}

}  // namespace vesk::texture
