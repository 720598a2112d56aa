// Where an "#include_file" leads: the resource lookup of its name, and the
// check that the file found lies, after symbolic links, in the shader folder
// of a search root.
#include "internal.hpp"

#include "frame/sequence.hpp"

#include <cstdlib>
#include <cstring>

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

// realpath(3) of a path, freed on every path; null when it cannot be
// resolved (a missing file is reported by the read that follows).
class RealPath {
public:
    RealPath() = default;
    RealPath(const RealPath&) = delete;
    RealPath& operator=(const RealPath&) = delete;
    ~RealPath() { std::free(p_); }
    bool resolve(PyObject* path) {
        Ref fspath = Ref::steal(PyOS_FSPath(path));
        if (!fspath) return false;
        Ref encoded = PyBytes_Check(fspath.get()) ? std::move(fspath)
                                                   : Ref::steal(PyUnicode_EncodeFSDefault(fspath.get()));
        if (!encoded) return false;
        const char* c = PyBytes_AS_STRING(encoded.get());
        if ((Py_ssize_t)std::strlen(c) == PyBytes_GET_SIZE(encoded.get())) p_ = realpath(c, nullptr);
        return true;
    }
    const char* get() const { return p_; }

private:
    char* p_ = nullptr;
};

// Whether the file `real` lies in the shader folder of a search root
// (vesk.resource.search_paths()): 1 yes, 0 no, -1 error.
int inside_roots(const char* real) {
    Ref fn = resource_function("search_paths");
    Ref roots = fn ? Ref::steal(PyObject_CallNoArgs(fn.get())) : Ref();
    frame::Items items;
    if (!roots || !items.take(roots.get())) return -1;
    for (Py_ssize_t i = 0; i < items.size(); ++i) {
        Ref folder = Ref::steal(PyUnicode_FromFormat("%S/shaders", items[i]));
        RealPath root;
        if (!folder || !root.resolve(folder.get())) return -1;
        if (!root.get()) continue;
        size_t n = std::strlen(root.get());
        if (std::strncmp(real, root.get(), n) == 0 && (real[n] == '/' || (n == 1 && root.get()[0] == '/')))
            return 1;
    }
    return 0;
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
    RealPath real;
    *failed = true;
    if (!real.resolve(path.get())) return Ref();
    int inside = real.get() ? inside_roots(real.get()) : 1;
    if (inside < 0) return Ref();
    if (inside == 0) {
        Ref text = Ref::steal(PyUnicode_FromFormat("%U resolves to %s, outside the shader folders.", name,
                                                   real.get()));
        if (text) raise_at(self, parent_refs, src_info, counter, "IncludeOutsideRoots", text.get(), line);
        return Ref();
    }
    *failed = false;
    return path;
}

}  // namespace vesk::shader::detail
