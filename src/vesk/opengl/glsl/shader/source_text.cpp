// Reading GLSL source files: the bytes of the file, newlines normalised,
// decoded as UTF-8; a file that is not UTF-8 is reported at its line.
#include "internal.hpp"

#include "../_support/glsl_error.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace vesk::shader::detail {
namespace {

using frame::Ref;

// A file's bytes in PyMem storage, freed on every path.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes() { PyMem_Free(data_); }

    char* data() const { return data_; }
    size_t size() const { return size_; }
    void shrink(size_t n) { size_ = n; }

    // Read the whole file; false with OSError (named by `path`), MemoryError,
    // or with *too_large set (no error) past `limit` bytes.
    bool read(FILE* f, PyObject* path, size_t limit, bool* too_large) {
        *too_large = false;
        struct stat st;
        size_t want = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) ? (size_t)st.st_size + 1 : 65536;
        for (;;) {
            if (size_ + want > limit + 65536) {
                *too_large = true;
                return false;
            }
            if (!reserve(size_ + want)) return false;
            size_t n = std::fread(data_ + size_, 1, want, f);
            size_ += n;
            if (n < want) break;
            // A file that grows meanwhile, or a pipe, is read on in chunks.
            want = 65536;
        }
        if (std::ferror(f)) {
            PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path);
            return false;
        }
        return true;
    }

    // "\r\n" and "\r" become "\n"; '\r' never occurs inside a UTF-8
    // multi-byte sequence.
    void normalise_newlines() {
        if (!size_ || !std::memchr(data_, '\r', size_)) return;
        size_t o = 0;
        for (size_t i = 0; i < size_; ++i) {
            char c = data_[i];
            if (c == '\r') {
                data_[o++] = '\n';
                if (i + 1 < size_ && data_[i + 1] == '\n') ++i;
            } else {
                data_[o++] = c;
            }
        }
        size_ = o;
    }

private:
    bool reserve(size_t n) {
        if (n <= capacity_) return true;
        size_t cap = capacity_ * 2 > n ? capacity_ * 2 : n;
        auto* p = static_cast<char*>(PyMem_Realloc(data_, cap));
        if (!p) {
            PyErr_NoMemory();
            return false;
        }
        data_ = p;
        capacity_ = cap;
        return true;
    }

    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// The file-system form of `path` (str, bytes or os.PathLike); ValueError
// for an embedded null byte.
Ref encoded_path(PyObject* path) {
    Ref fspath = Ref::steal(PyOS_FSPath(path));
    if (!fspath) return fspath;
    Ref encoded = PyBytes_Check(fspath.get()) ? std::move(fspath)
                                               : Ref::steal(PyUnicode_EncodeFSDefault(fspath.get()));
    if (!encoded) return encoded;
    if ((Py_ssize_t)std::strlen(PyBytes_AS_STRING(encoded.get())) != PyBytes_GET_SIZE(encoded.get())) {
        PyErr_SetString(PyExc_ValueError, "embedded null byte");
        return Ref();
    }
    return encoded;
}

Py_ssize_t map_size(Shader* self) {
    return PyList_Check(self->source_map) ? PyList_GET_SIZE(self->source_map) : 0;
}

// GlslException "InvalidEncoding" for the pending UnicodeDecodeError of
// `bytes`: the line and column of the first bad byte, the line itself with
// the bad bytes escaped; the decode error becomes its cause.
bool raise_encoding(Shader* self, PyObject* path, PyObject* refs, const FileBytes& bytes) {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    Ref cause = Ref::steal(value);
    Py_XDECREF(type);
    Py_XDECREF(tb);
    Py_ssize_t start = 0;
    if (!cause || PyUnicodeDecodeError_GetStart(cause.get(), &start) < 0) return false;
    const char* data = bytes.data();
    Py_ssize_t line = 0, line_start = 0;
    for (Py_ssize_t i = 0; i < start; ++i)
        if (data[i] == '\n') ++line, line_start = i + 1;
    const void* nl = std::memchr(data + start, '\n', bytes.size() - (size_t)start);
    Py_ssize_t stop = nl ? static_cast<const char*>(nl) - data + 1 : (Py_ssize_t)bytes.size();
    Ref raw = Ref::steal(PyUnicode_DecodeUTF8(data + line_start, stop - line_start, "backslashreplace"));
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", (unsigned char)data[start]);
    Ref text = Ref::steal(PyUnicode_FromFormat("byte %s at column %zd is not valid UTF-8.", hex,
                                               start - line_start + 1));
    if (!raw || !text) return false;
    return glsl_support::raise_glsl(message_type, exception_type,
                                    {refs, self->source_file, map_size(self), path, line,
                                     "InvalidEncoding", "VESK", text.get(), raw.get()},
                                    cause.get());
}

bool raise_too_large_file(Shader* self, PyObject* path, PyObject* refs) {
    Ref text = Ref::steal(PyUnicode_FromFormat("%S is larger than the limit of %zd bytes.", path,
                                               kMaxFileBytes));
    Ref empty = Ref::steal(PyUnicode_FromStringAndSize("", 0));
    if (!text || !empty) return false;
    return glsl_support::raise_glsl(message_type, exception_type,
                                    {refs, self->source_file, map_size(self), path, 0,
                                     "ExpansionTooLarge", "VESK", text.get(), empty.get()});
}

}  // namespace

// End of the line of `text` that starts at `start`: one past its "\n", or
// the end of the text.
Py_ssize_t line_end(int kind, const void* data, Py_ssize_t len, Py_ssize_t start) {
    if (kind == PyUnicode_1BYTE_KIND) {
        const char* base = static_cast<const char*>(data);
        const void* nl = std::memchr(base + start, '\n', (size_t)(len - start));
        return nl ? static_cast<const char*>(nl) - base + 1 : len;
    }
    Py_ssize_t end = start;
    while (end < len && PyUnicode_READ(kind, data, end) != '\n') ++end;
    return end < len ? end + 1 : len;
}

Ref read_text(Shader* self, PyObject* path, PyObject* refs) {
    Ref encoded = encoded_path(path);
    if (!encoded) return encoded;
    FILE* f = std::fopen(PyBytes_AS_STRING(encoded.get()), "rb");
    if (!f) {
        PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path);
        return Ref();
    }
    FileBytes bytes;
    bool too_large;
    bool ok = bytes.read(f, path, (size_t)kMaxFileBytes, &too_large);
    std::fclose(f);
    if (!ok) {
        if (too_large) raise_too_large_file(self, path, refs);
        return Ref();
    }
    bytes.normalise_newlines();
    Ref text = Ref::steal(PyUnicode_DecodeUTF8(bytes.data(), (Py_ssize_t)bytes.size(), "strict"));
    if (!text && PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) raise_encoding(self, path, refs, bytes);
    return text;
}

Ref split_lines(PyObject* text) {
    Ref lines = Ref::steal(PyList_New(0));
    if (!lines) return lines;
    Py_ssize_t len = PyUnicode_GET_LENGTH(text);
    int kind = PyUnicode_KIND(text);
    const void* data = PyUnicode_DATA(text);
    for (Py_ssize_t start = 0; start < len;) {
        Py_ssize_t end = line_end(kind, data, len, start);
        Ref line = Ref::steal(PyUnicode_Substring(text, start, end));
        if (!line || PyList_Append(lines.get(), line.get()) < 0) return Ref();
        start = end;
    }
    return lines;
}

}  // namespace vesk::shader::detail
