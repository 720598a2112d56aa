// What the texture module's translation units share. Private to the module.
#pragma once

#include "vesk/opengl/buffers/texture.hpp"

#include "frame/function.hpp"

namespace vesk::texture::detail {

inline constexpr const char* kFile = "vesk\\opengl\\buffers\\texture.cpp";

extern PyTypeObject texture_type;
extern PyTypeObject texture2d_type;
extern PyTypeObject parameter_type;
extern Texture2DVtab texture2d_vtab;

// Entry 0 of every texture: glBindTexture(target, gl_id) on the active unit.
PyObject* texture_bind(Texture* self, int skip);

// A new texture of class `t` (a subclass of the Texture class the caller
// makes) with a fresh GL name for `target`, its object fields set to None.
// Needs a current context. New reference, or nullptr with an error set.
PyObject* new_texture(PyTypeObject* t, frame::Fields fields, void* vtab, GLenum target);

// A new Texture2D of class `t` with those formats and parameters and a
// fresh GL name, no storage yet.
PyObject* new_texture2d(PyTypeObject* t, uint32_t internal_format, uint32_t pixel_format,
                        uint32_t pixel_type, PyObject* parameters);

// Release the texture's GL name (deleted when its context is current,
// forgotten otherwise), then deallocate through `fields`.
void dealloc_texture(PyObject* o, frame::Fields fields);

// Specify level 0 of a Texture2D as w x h (pixels in its pixel format and
// type, rows `alignment`-aligned, or nullptr for undefined contents), its
// mip levels when its min filter uses them (generated from the pixels, or
// allocated) and its parameters, then restore every binding and
// pixel-store value touched. `previous_levels` is how many levels the
// texture had (0 when new): stale ones are emptied. `swizzle`, when given,
// sets GL_TEXTURE_SWIZZLE_RGBA. On success the size fields are updated;
// on a GL error raises naming `what` and leaves them.
bool specify_2d(Texture2D* self, int32_t w, int32_t h, const void* pixels, int alignment,
                int previous_levels, const GLint* swizzle, const char* what);

// The Texture2D.from_file classmethod (texture/load.cpp).
PyObject* texture2d_from_file(PyObject* cls, PyObject* args, PyObject* kwds);

// TextureArray2D (texture/array.cpp): registered after Texture.
int register_array(PyObject* module);

}  // namespace vesk::texture::detail
