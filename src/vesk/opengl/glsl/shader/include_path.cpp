// Where an "#include_file" leads: the resource lookup of its name, and the
// check that the file found lies, after symbolic links, in the shader folder
// of a search root.
#include "internal.hpp"

#include "frame/sequence.hpp"

#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace vesk::shader::detail {
namespace {

using frame::Ref;

Ref resource_function(const char* name) {
    Ref resource = Ref::steal(PyImport_ImportModule("vesk.resource"));
    if (!resource) return resource;
    return Ref::steal(PyObject_GetAttrString(resource.get(), name));
}

// vesk.resource.get_shader_path(name, default=None), looked up at each call
// so that the resource helpers can be replaced. A name that cannot name a
// data file (empty, absolute, "..") is not found, like any other.
Ref find_include(PyObject* name) {
    Ref fn = resource_function("get_shader_path");
    if (!fn) return fn;
    PyObject* keyword = frame::intern("default");
    Ref kwnames = keyword ? Ref::steal(PyTuple_Pack(1, keyword)) : Ref();
    if (!kwnames) return kwnames;
    PyObject* args[] = {nullptr, name, Py_None};
    Ref path = Ref::steal(
        PyObject_Vectorcall(fn.get(), args + 1, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames.get()));
    if (!path && PyErr_ExceptionMatches(PyExc_ValueError)) {
        PyErr_Clear();
        path = Ref::new_ref(Py_None);
    }
    return path;
}

// The file-system form of a path (str, bytes or os.PathLike); an empty Ref
// without error for one with an embedded null byte (it names no file).
Ref fs_bytes(PyObject* path) {
    Ref fspath = Ref::steal(PyOS_FSPath(path));
    if (!fspath) return fspath;
    Ref encoded = PyBytes_Check(fspath.get()) ? std::move(fspath)
                                               : Ref::steal(PyUnicode_EncodeFSDefault(fspath.get()));
    if (!encoded) return encoded;
    if ((Py_ssize_t)std::strlen(PyBytes_AS_STRING(encoded.get())) != PyBytes_GET_SIZE(encoded.get()))
        return Ref::new_ref(Py_None);
    return encoded;
}

// realpath(3), freed on every path; null when the path cannot be resolved.
class RealPath {
public:
    explicit RealPath(const char* path) : p_(realpath(path, nullptr)) {}
    RealPath(const RealPath&) = delete;
    RealPath& operator=(const RealPath&) = delete;
    ~RealPath() { std::free(p_); }
    const char* get() const { return p_; }

private:
    char* p_;
};

bool is_link(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

// `file` is "<folder>/<parts>" and no part below the folder is "..", "." or a
// symbolic link: it lies in the folder whatever the folder resolves to. The
// common case, a few lstat calls instead of resolving every component.
bool plainly_below(const char* file, const char* folder) {
    const size_t n = std::strlen(folder);
    if (std::strncmp(file, folder, n) != 0 || file[n] != '/' || std::strlen(file) >= PATH_MAX) return false;
    char buf[PATH_MAX];
    std::strcpy(buf, file);
    for (char* part = buf + n + 1; *part;) {
        char* end = std::strchr(part, '/');
        const size_t len = end ? (size_t)(end - part) : std::strlen(part);
        if (len == 0 || (len == 1 && part[0] == '.') || (len == 2 && part[0] == '.' && part[1] == '.'))
            return false;
        if (end) *end = '\0';
        const bool link = is_link(buf);
        if (end) *end = '/';
        if (link) return false;
        part += len + (end ? 1 : 0);
    }
    return true;
}

// `real_file` (resolved) lies in `folder` once that is resolved too.
bool really_below(const char* real_file, const char* folder) {
    RealPath real_folder(folder);
    if (!real_folder.get()) return false;
    const size_t n = std::strlen(real_folder.get());
    if (n == 1) return true;  // the folder is "/"
    return std::strncmp(real_file, real_folder.get(), n) == 0 && real_file[n] == '/';
}

// The shader folders of the search roots (vesk.resource.search_paths()),
// in their file-system form.
Ref shader_folders() {
    Ref fn = resource_function("search_paths");
    Ref roots = fn ? Ref::steal(PyObject_CallNoArgs(fn.get())) : Ref();
    frame::Items items;
    if (!roots || !items.take(roots.get())) return Ref();
    Ref folders = Ref::steal(PyList_New(0));
    if (!folders) return folders;
    for (Py_ssize_t i = 0; i < items.size(); ++i) {
        Ref folder = Ref::steal(PyUnicode_FromFormat("%S/shaders", items[i]));
        Ref encoded = folder ? fs_bytes(folder.get()) : Ref();
        if (!encoded) return encoded;
        if (PyBytes_Check(encoded.get()) && PyList_Append(folders.get(), encoded.get()) < 0) return Ref();
    }
    return folders;
}

// Whether `file` lies, after symbolic links, in a shader folder of the
// search roots: 1 yes (or it does not exist: the read reports that), 0 no,
// -1 error. *real is its resolved path when it does not.
int inside_roots(PyObject* path, Ref* real) {
    Ref encoded = fs_bytes(path);
    if (!encoded) return -1;
    if (!PyBytes_Check(encoded.get())) return 1;  // names no file: the read reports it
    const char* file = PyBytes_AS_STRING(encoded.get());
    Ref folders = shader_folders();
    if (!folders) return -1;
    const Py_ssize_t n = PyList_GET_SIZE(folders.get());
    for (Py_ssize_t i = 0; i < n; ++i)
        if (plainly_below(file, PyBytes_AS_STRING(PyList_GET_ITEM(folders.get(), i)))) return 1;
    RealPath resolved(file);
    if (!resolved.get()) return 1;
    for (Py_ssize_t i = 0; i < n; ++i)
        if (really_below(resolved.get(), PyBytes_AS_STRING(PyList_GET_ITEM(folders.get(), i)))) return 1;
    *real = Ref::steal(PyUnicode_DecodeFSDefault(resolved.get()));
    return *real ? 0 : -1;
}

}  // namespace

Ref resolve_include_file(Shader* self, PyObject* name, PyObject* parent_refs, PyObject* src_info,
                         Py_ssize_t counter, PyObject* line, bool* failed) {
    *failed = true;
    Ref path = find_include(name);
    if (!path) return path;
    int found = PyObject_IsTrue(path.get());
    if (found < 0) return Ref();
    *failed = false;
    if (!found) return Ref();
    *failed = true;
    Ref real;
    int inside = inside_roots(path.get(), &real);
    if (inside < 0) return Ref();
    if (inside == 0) {
        Ref text = Ref::steal(PyUnicode_FromFormat("%U resolves to %U, outside the shader folders.", name,
                                                   real.get()));
        if (text) raise_at(self, parent_refs, src_info, counter, "IncludeOutsideRoots", text.get(), line);
        return Ref();
    }
    *failed = false;
    return path;
}

}  // namespace vesk::shader::detail
