// Image decoding for the textures: PNG through libpng, JPEG through
// libjpeg-turbo, from a file read into memory whole. The decoders are plain
// C-style code: both libraries report errors by longjmp, so nothing between
// their setjmp and the library may own a resource through a destructor, and
// no Python object is touched while they run. Private to the module.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>

namespace vesk::texture::image {

// What the caller wants the pixels as.
enum class Want : uint8_t {
    natural,  // the file's own channels (grey, grey+alpha, RGB, RGBA) and depth (8 or 16)
    rgba8,    // always RGBA, 8 bits per channel
};

// The caller's bounds, checked from the header before any pixel is decoded.
struct Limits {
    int32_t max_side;  // GL_MAX_TEXTURE_SIZE
    int32_t width;     // when not 0: the size the image must have
    int32_t height;
};

enum class Status : uint8_t { ok, failed, too_large, wrong_size, no_memory };

// A decoded image: rows top first, tightly packed, `channels` channels of
// `depth` bytes each (16-bit values in host order). `pixels` is from
// PyMem_RawMalloc; free it with release().
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int channels = 0;
    int depth = 0;
    uint8_t* pixels = nullptr;
};

inline size_t row_bytes(const Image& im) {
    return (size_t)im.width * (size_t)im.channels * (size_t)im.depth;
}
void release(Image* im);

// The limits against an image's size from its header.
inline Status check_limits(const Limits& limits, uint32_t w, uint32_t h) {
    if (w > (uint32_t)limits.max_side || h > (uint32_t)limits.max_side) return Status::too_large;
    if (limits.width && (w != (uint32_t)limits.width || h != (uint32_t)limits.height))
        return Status::wrong_size;
    return Status::ok;
}

// The decoders. On failed, `reason` holds the decoder's text; on too_large
// and wrong_size, im->width and im->height hold the image's size. The
// image's pixels belong to the caller on ok and are freed otherwise.
bool is_png(const uint8_t* data, size_t size);
bool is_jpeg(const uint8_t* data, size_t size);
Status decode_png(const uint8_t* data, size_t size, Want want, const Limits& limits, Image* im,
                  char* reason, size_t reason_size);
Status decode_jpeg(const uint8_t* data, size_t size, Want want, const Limits& limits, Image* im,
                   char* reason, size_t reason_size);

// Read the file at `path` (str, bytes or os.PathLike) and decode it. False
// with the Python error set: the OSError of opening or reading (for a
// missing file FileNotFoundError with the path), ValueError naming the path
// for an empty, unknown, truncated or corrupt file (with the decoder's
// reason), for an image larger than limits.max_side and for one whose size
// is not limits.width x limits.height (naming both sizes); MemoryError.
bool load(PyObject* path, Want want, const Limits& limits, Image* im);

}  // namespace vesk::texture::image
