// GL helpers shared by the texture classes: the scratch binding and the
// pixel-store state that every upload and read-back saves and restores,
// pixel sizes, mip levels and sampling parameters. Private to the module.
#pragma once

#include "vesk/opengl/buffers/texture.hpp"

#include <cstddef>

namespace vesk::texture::detail {

// The texture bound to `target` on the active unit before an operation
// bound its own; restore() puts it back.
struct ScratchBinding {
    GLenum target;
    GLint previous;
};
void bind_scratch(ScratchBinding* s, GLenum target, GLuint id);
void restore(const ScratchBinding& s);

// Pixel-store parameters of one direction (unpack for uploads, pack for
// read-backs) and the pixel buffer bound for that direction. Uploads and
// read-backs run with no pixel buffer, tightly packed rows at the given
// alignment and no skips, whatever the host left set; restore() puts back
// exactly what was changed.
struct PixelStore {
    bool pack;
    unsigned changed;  // bit i: kParams[i] was changed; bit 31: the buffer binding
    GLint saved[9];
};
void use_plain_pixels(PixelStore* s, bool pack, GLint alignment);
void restore(const PixelStore& s);

// Bytes per pixel of client data in (format, type), or 0 when the pair is
// not a pixel transfer this module knows.
int pixel_size(GLenum format, GLenum type);

// Number of mip levels of a full chain for a w x h level 0 (1 for 0 x 0).
int mip_levels(int32_t w, int32_t h);
// Levels the texture keeps for `parameters`: the full chain when the min
// filter samples mip levels, 1 otherwise.
int levels_for(const TextureParameter2D* parameters, int32_t w, int32_t h);

// Filters, wraps and the level range on the bound texture of `target`.
void apply_parameters(GLenum target, const TextureParameter2D* parameters, int levels);

// GL_MAX_TEXTURE_SIZE of the current context.
int32_t max_texture_size();

// ValueError "<what> size WxH exceeds GL_MAX_TEXTURE_SIZE N" or a negative
// size; false then.
bool check_size(const char* what, int32_t w, int32_t h);

// After GL work: when GL recorded an error, raise (MemoryError for
// GL_OUT_OF_MEMORY, ValueError otherwise) with `what` and the error code,
// and return false.
bool check_gl(const char* what);

}  // namespace vesk::texture::detail
