// Scratch bindings, pixel-store state, pixel sizes and sampling parameters.
#include "gl_state.hpp"

#include "glsupport/gl_types.hpp"

namespace vesk::texture::detail {
namespace {

// The parameters a plain transfer needs at their defaults (the alignment
// at the caller's value), unpack and pack names side by side.
struct StoreParam {
    // Both names of one pixel-store setting plus the value a plain, tightly packed transfer wants.
    GLenum unpack, pack;
    GLint plain;
};
// Index i maps to bit i of PixelStore::changed, and index 0 must stay the alignment because
// use_plain_pixels replaces its value.
constexpr StoreParam kParams[] = {
    {GL_UNPACK_ALIGNMENT, GL_PACK_ALIGNMENT, 4},  // `plain` replaced by the caller's alignment
    {GL_UNPACK_ROW_LENGTH, GL_PACK_ROW_LENGTH, 0},
    {GL_UNPACK_SKIP_ROWS, GL_PACK_SKIP_ROWS, 0},
    {GL_UNPACK_SKIP_PIXELS, GL_PACK_SKIP_PIXELS, 0},
    {GL_UNPACK_IMAGE_HEIGHT, GL_PACK_IMAGE_HEIGHT, 0},
    {GL_UNPACK_SKIP_IMAGES, GL_PACK_SKIP_IMAGES, 0},
    {GL_UNPACK_SWAP_BYTES, GL_PACK_SWAP_BYTES, 0},
    {GL_UNPACK_LSB_FIRST, GL_PACK_LSB_FIRST, 0},
};
constexpr int kNumParams = sizeof kParams / sizeof kParams[0];
// The top bit, kept clear of the eight parameter bits, marks a pixel buffer unbinding whose name
// sits in saved[kNumParams].
constexpr unsigned kBufferBit = 1u << 31;

}  // namespace

void bind_scratch(ScratchBinding* s, GLenum target, GLuint id) {
    s->target = target;
    s->previous = 0;
    // Queries only the binding on the active unit for this target; the active unit itself is left
    // alone.
    glGetIntegerv(target == GL_TEXTURE_2D_ARRAY ? GL_TEXTURE_BINDING_2D_ARRAY : GL_TEXTURE_BINDING_2D,
                  &s->previous);
    if ((GLuint)s->previous != id) glBindTexture(target, id);
}

void restore(const ScratchBinding& s) { glBindTexture(s.target, (GLuint)s.previous); }

void use_plain_pixels(PixelStore* s, bool pack, GLint alignment) {
    s->pack = pack;
    s->changed = 0;
    for (int i = 0; i < kNumParams; ++i) {
        const GLenum name = pack ? kParams[i].pack : kParams[i].unpack;
        const GLint want = i == 0 ? alignment : kParams[i].plain;
        glGetIntegerv(name, &s->saved[i]);
        // Only values that differ are set and flagged, so restore writes back only what was
        // changed here.
        if (s->saved[i] != want) {
            glPixelStorei(name, want);
            s->changed |= 1u << i;
        }
    }
    GLint buffer = 0;
    glGetIntegerv(pack ? GL_PIXEL_PACK_BUFFER_BINDING : GL_PIXEL_UNPACK_BUFFER_BINDING, &buffer);
    // Unbinding makes data pointers refer to client memory instead of offsets into a buffer.
    if (buffer) {
        s->saved[kNumParams] = buffer;
        glBindBuffer(pack ? GL_PIXEL_PACK_BUFFER : GL_PIXEL_UNPACK_BUFFER, 0);
        s->changed |= kBufferBit;
    }
}

void restore(const PixelStore& s) {
    for (int i = 0; i < kNumParams; ++i)
        if (s.changed & (1u << i)) glPixelStorei(s.pack ? kParams[i].pack : kParams[i].unpack, s.saved[i]);
    if (s.changed & kBufferBit)
        glBindBuffer(s.pack ? GL_PIXEL_PACK_BUFFER : GL_PIXEL_UNPACK_BUFFER, (GLuint)s.saved[kNumParams]);
}

int pixel_size(GLenum format, GLenum type) { return glsupport::gl_types::pixel_bytes(format, type); }

// For 256x64, m goes 256, 128, … 1, giving 9 levels; 0x0 and 1x1 both give 1.
int mip_levels(int32_t w, int32_t h) {
    uint32_t m = (uint32_t)(w > h ? w : h);
    int levels = 1;
    while (m > 1) {
        m >>= 1;
        ++levels;
    }
    return levels;
}

int levels_for(const TextureParameter2D* parameters, int32_t w, int32_t h) {
    return uses_mipmaps(parameters->min_filter) ? mip_levels(w, h) : 1;
}

void apply_parameters(GLenum target, const TextureParameter2D* p, int levels) {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, (GLint)p->min_filter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, (GLint)p->mag_filter);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, (GLint)p->wrap_s);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, (GLint)p->wrap_t);
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // With BASE_LEVEL 0, this keeps the texture complete using just the `levels` levels that were
    // allocated.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, levels - 1);
}

int32_t max_texture_size() {
    GLint n = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &n);
    return n;
}

bool check_size(const char* what, int32_t w, int32_t h) {
    // Zero is allowed; only negative sizes are rejected here.
    if (w < 0 || h < 0) {
        PyErr_Format(PyExc_ValueError, "%s size %dx%d is negative", what, (int)w, (int)h);
        return false;
    }
    const int32_t limit = max_texture_size();
    if (w > limit || h > limit) {
        PyErr_Format(PyExc_ValueError, "%s size %dx%d exceeds GL_MAX_TEXTURE_SIZE %d", what, (int)w,
                     (int)h, (int)limit);
        return false;
    }
    return true;
}

bool check_gl(const char* what) {
    // Reads one error flag per call.
    const GLenum e = glGetError();
    if (e == GL_NO_ERROR) return true;
    // Out of memory becomes MemoryError; every other GL error becomes ValueError carrying its hex
    // code.
    if (e == GL_OUT_OF_MEMORY) {
        PyErr_Format(PyExc_MemoryError, "%s: the GL is out of memory (GL error 0x%04x)", what, (unsigned)e);
    } else {
        PyErr_Format(PyExc_ValueError, "%s: refused by the GL (GL error 0x%04x)", what, (unsigned)e);
    }
    return false;
}

}  // namespace vesk::texture::detail
