// Reading an image file whole and turning the decoders' statuses into
// Python errors that name the file.
#include "image.hpp"

#include "frame/frame.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::texture::image {
namespace {

// The whole file at `path` into a PyMem_RawMalloc block. False with errno
// set (no Python call made).
bool read_file(const char* path, uint8_t** data, size_t* size) {
    *data = nullptr;
    *size = 0;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) < 0) {
        // errno is saved across close(), which may overwrite it, because load() reads errno to
        // choose the Python exception.
        const int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    // Opening a directory read-only succeeds, so it is turned away here with EISDIR, which
    // PyErr_SetFromErrnoWithFilenameObject raises as IsADirectoryError.
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    // Regular files are read in one go; anything else (a pipe) grows.
    size_t capacity = S_ISREG(st.st_mode) ? (size_t)st.st_size + 1 : 1 << 16;
    // For a 100-byte regular file the capacity is 101: the first read returns 100, used stays
    // below capacity, the next read returns 0 and the loop ends without a realloc. An empty file
    // still gets a 1-byte block.
    uint8_t* buffer = static_cast<uint8_t*>(PyMem_RawMalloc(capacity));
    size_t used = 0;
    while (buffer) {
        // Reached only when a read filled the block exactly: a pipe, or a file that grew after
        // fstat; the capacity doubles each time.
        if (used == capacity) {
            capacity *= 2;
            uint8_t* bigger = static_cast<uint8_t*>(PyMem_RawRealloc(buffer, capacity));
            if (!bigger) {
                PyMem_RawFree(buffer);
                buffer = nullptr;
                break;
            }
            buffer = bigger;
        }
        const ssize_t n = ::read(fd, buffer + used, capacity - used);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            PyMem_RawFree(buffer);
            ::close(fd);
            errno = e;
            return false;
        }
        if (n == 0) break;
        used += (size_t)n;
    }
    ::close(fd);
    // buffer is null here only when PyMem_RawMalloc or PyMem_RawRealloc failed, and ENOMEM makes
    // load() raise MemoryError instead of an OSError naming the file.
    if (!buffer) {
        errno = ENOMEM;
        return false;
    }
    *data = buffer;
    *size = used;
    return true;
}

}  // namespace

// Nulling pixels makes a second release() do nothing, since PyMem_RawFree ignores a null pointer.
void release(Image* im) {
    PyMem_RawFree(im->pixels);
    im->pixels = nullptr;
}

bool load(PyObject* path, Want want, const Limits& limits, Image* im) {
    PyObject* encoded = nullptr;
    if (!PyUnicode_FSConverter(path, &encoded)) return false;
    // The bytes from PyUnicode_FSConverter are stolen into a Ref so they are freed on every return
    // below.
    frame::Ref bytes = frame::Ref::steal(encoded);
    // The path is decoded back from its filesystem bytes so every message shows it as a str,
    // whether it came as str, bytes or os.PathLike.
    frame::Ref name = frame::Ref::steal(PyUnicode_DecodeFSDefaultAndSize(
        PyBytes_AS_STRING(encoded), PyBytes_GET_SIZE(encoded)));
    if (!name) return false;

    uint8_t* data;
    size_t size;
    // read_file() makes no Python call, so errno still holds its failure when checked here.
    if (!read_file(PyBytes_AS_STRING(encoded), &data, &size)) {
        if (errno == ENOMEM) {
            PyErr_NoMemory();
        } else {
            PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name.get());
        }
        return false;
    }
    char reason[256] = "";
    // Starting at failed sends the empty and unknown cases to the failed branch with kind left
    // null.
    Status status = Status::failed;
    const char* kind = nullptr;
    if (size == 0) {
        std::snprintf(reason, sizeof reason, "the file is empty");
    } else if (is_png(data, size)) {
        kind = "PNG";
        status = decode_png(data, size, want, limits, im, reason, sizeof reason);
    } else if (is_jpeg(data, size)) {
        kind = "JPEG";
        status = decode_jpeg(data, size, want, limits, im, reason, sizeof reason);
    } else {
        std::snprintf(reason, sizeof reason, "not a PNG or JPEG file");
    }
    // The file's bytes are freed before reporting; the decoders' pixels are in their own block.
    PyMem_RawFree(data);

    switch (status) {
        case Status::ok:
            return true;
        case Status::failed:
            // kind is set only when a decoder ran, so its name prefixes the decoder's reason.
            if (kind) {
                PyErr_Format(PyExc_ValueError, "cannot decode image '%U': %s: %s", name.get(), kind, reason);
            } else {
                PyErr_Format(PyExc_ValueError, "cannot decode image '%U': %s", name.get(), reason);
            }
            return false;
        // On too_large and wrong_size the decoder has put the header's size in im.
        case Status::too_large:
            PyErr_Format(PyExc_ValueError, "image '%U' is %dx%d, larger than GL_MAX_TEXTURE_SIZE %d",
                         name.get(), (int)im->width, (int)im->height, (int)limits.max_side);
            return false;
        case Status::wrong_size:
            PyErr_Format(PyExc_ValueError, "image '%U' is %dx%d, not the %dx%d of the texture's layers",
                         name.get(), (int)im->width, (int)im->height, (int)limits.width,
                         (int)limits.height);
            return false;
        case Status::no_memory:
            PyErr_NoMemory();
            return false;
    }
    // Reached only by a value outside the Status enumerators.
    return false;
}

}  // namespace vesk::texture::image
