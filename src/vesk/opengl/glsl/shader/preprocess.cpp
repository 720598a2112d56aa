// Preprocessing: "#include_file" and "#include_reference" lines are
// replaced by the lines of the unit they name, recursively, and every output
// line is recorded in the source map with the unit and line it came from.
//
// Python code runs in the middle of this (resource lookups, overrides of the
// three methods, a unit name's __eq__): every caller's sequence (src_lines,
// parent_refs, the finished map) is walked through a snapshot of its items.
// One expansion is bounded (internal.hpp): a file that includes another one
// twice, twenty levels deep, stops with "ExpansionTooLarge" instead of
// taking minutes and gigabytes.
#include "internal.hpp"

#include "../_support/glsl_error.hpp"
#include "frame/sequence.hpp"

#include <cstring>

namespace vesk::shader::detail {
namespace {

using frame::Ref;

constexpr const char* kFile = "vesk\\opengl\\glsl\\shader\\preprocess.cpp";
const frame::Scope kShader{kShaderDotted, kFile};

frame::Function f_process_source{kShader, "_process_source", "self"};
frame::Function f_process_include_file{kShader, "_process_include_file",
                                       "self, src_info, src_lines, parent_refs"};
frame::Function f_load_include_file{kShader, "_load_include_file", "self, include_file_path"};

constexpr char kIncludeFile[] = "#include_file";
constexpr char kIncludeReference[] = "#include_reference";

Shader* cast(PyObject* o) { return reinterpret_cast<Shader*>(o); }

// ================================================================== one expansion

// One expansion of a shader's source, from the outermost preprocessing call
// on it until that call returns: the counts its limits are checked against,
// the include chain of the file being read, and, while the compiled
// expansion builds the map, the text of `source` written along with it.
// Kept on the C stack and found by shader: a callback may build another
// shader meanwhile.
struct Expansion {
    Shader* owner;
    Expansion* outer;
    Py_ssize_t chars;
    Py_ssize_t units;
    PyObject* loading_refs;  // borrowed: the chain of the include file being read
    bool writing;
    Py_ssize_t written;      // lines written to `writer`
    _PyUnicodeWriter writer;
};

Expansion* active = nullptr;

Expansion* find_expansion(Shader* self) {
    for (Expansion* e = active; e; e = e->outer)
        if (e->owner == self) return e;
    return nullptr;
}

// The expansion of `self` for the duration of a call: the running one, or a
// new one when this call is the outermost.
class ExpansionScope {
public:
    explicit ExpansionScope(Shader* self) : e_(find_expansion(self)) {
        std::memset(static_cast<void*>(&own_), 0, sizeof own_);
        if (e_) return;
        own_.owner = self;
        own_.outer = active;
        active = &own_;
        e_ = &own_;
    }
    ~ExpansionScope() {
        if (e_ != &own_) return;
        stop_writing();
        active = own_.outer;
    }
    ExpansionScope(const ExpansionScope&) = delete;
    ExpansionScope& operator=(const ExpansionScope&) = delete;

    Expansion& get() { return *e_; }
    bool outermost() const { return e_ == &own_; }
    void start_writing() {
        _PyUnicodeWriter_Init(&own_.writer);
        own_.writer.overallocate = 1;
        own_.writing = true;
    }
    void stop_writing() {
        if (own_.writing) _PyUnicodeWriter_Dealloc(&own_.writer);
        own_.writing = false;
    }
    // The written text; the writer is spent.
    PyObject* finish() {
        own_.writing = false;
        return _PyUnicodeWriter_Finish(&own_.writer);
    }

private:
    Expansion own_;
    Expansion* e_;
};

// ================================================================== helpers

Py_ssize_t map_size(Shader* self) {
    return PyList_Check(self->source_map) ? PyList_GET_SIZE(self->source_map) : 0;
}

Ref checked_map(Shader* self) {
    if (PyList_Check(self->source_map)) return Ref::new_ref(self->source_map);
    PyErr_SetString(PyExc_TypeError, "source_map must be a list");
    return Ref();
}

// Line indices repeat in every unit: keep the ints once instead of making
// one per source-map entry (bounded, so a huge file cannot pin much memory).
PyObject* line_index_object(Py_ssize_t i) {
    static PyObject* cache[1 << 16];
    if (i < 0 || i >= (Py_ssize_t)(sizeof cache / sizeof cache[0])) return PyLong_FromSsize_t(i);
    if (!cache[i]) {
        cache[i] = PyLong_FromSsize_t(i);
        if (!cache[i]) return nullptr;
    }
    Py_INCREF(cache[i]);
    return cache[i];
}

// The ASCII keyword stands at `start`, case-sensitive.
bool starts_with(int kind, const void* data, Py_ssize_t start, Py_ssize_t end, const char* kw,
                 Py_ssize_t kwlen) {
    if (end - start < kwlen) return false;
    if (kind == PyUnicode_1BYTE_KIND)
        return std::memcmp(static_cast<const char*>(data) + start, kw, (size_t)kwlen) == 0;
    for (Py_ssize_t i = 0; i < kwlen; ++i)
        if (PyUnicode_READ(kind, data, start + i) != (Py_UCS4)(unsigned char)kw[i]) return false;
    return true;
}

// line.replace(keyword, "").strip().replace('"', "").replace("'", "")
Ref directive_name(PyObject* line, const char* keyword) {
    PyObject* kw = frame::intern(keyword);
    PyObject* empty = frame::intern("");
    PyObject* dq = frame::intern("\"");
    PyObject* sq = frame::intern("'");
    if (!kw || !empty || !dq || !sq) return Ref();
    Ref a = Ref::steal(PyUnicode_Replace(line, kw, empty, -1));
    if (!a) return a;
    Ref b = Ref::steal(PyObject_CallMethod(a.get(), "strip", nullptr));
    if (!b) return b;
    Ref c = Ref::steal(PyUnicode_Replace(b.get(), dq, empty, -1));
    if (!c) return c;
    return Ref::steal(PyUnicode_Replace(c.get(), sq, empty, -1));
}

// "ExpansionTooLarge" at a line; `what` names the limit passed.
int too_large(Shader* self, PyObject* parent_refs, PyObject* src_info, Py_ssize_t counter,
              PyObject* line, const char* what, Py_ssize_t limit) {
    Ref text = Ref::steal(PyUnicode_FromFormat("the expansion would pass the limit of %zd %s.", limit, what));
    if (text) raise_at(self, parent_refs, src_info, counter, "ExpansionTooLarge", text.get(), line);
    return -1;
}

// The unit `target` is in the chain of the directive naming it (the units of
// the snapshot `chain` and the unit holding the directive): return 1 after
// raising the "IncludeCycle" message, 0 when there is no cycle, -1 on error.
int check_cycle(Shader* self, PyObject* target, PyObject* src_info, const frame::Items& chain,
                PyObject* parent_refs, Py_ssize_t counter, PyObject* line) {
    const Py_ssize_t n = chain.size();
    Ref names = Ref::steal(PyList_New(0));
    if (!names) return -1;
    bool cycle = false;
    for (Py_ssize_t i = 0; i <= n; ++i) {
        Ref unit = i < n ? Ref::steal(PySequence_GetItem(chain[i], 0)) : Ref::new_ref(src_info);
        if (!unit) return -1;
        if (!cycle) {
            int eq = PyObject_RichCompareBool(unit.get(), target, Py_EQ);
            if (eq < 0) return -1;
            cycle = eq;
        }
        Ref s = Ref::steal(PyObject_Str(unit.get()));
        if (!s || PyList_Append(names.get(), s.get()) < 0) return -1;
    }
    if (!cycle) return 0;
    Ref t = Ref::steal(PyObject_Str(target));
    if (!t || PyList_Append(names.get(), t.get()) < 0) return -1;
    Ref joined = Ref::steal(PyUnicode_Join(frame::intern(" -> "), names.get()));
    if (!joined) return -1;
    Ref text = Ref::steal(PyUnicode_FromFormat("%U includes itself: %U.", t.get(), joined.get()));
    if (!text) return -1;
    raise_at(self, parent_refs, src_info, counter, "IncludeCycle", text.get(), line);
    return 1;
}

// The chain of the unit a directive at `counter` names: a new list of the
// snapshot's sites and (src_info, counter).
Ref child_refs(const frame::Items& chain, PyObject* src_info, Py_ssize_t counter) {
    const Py_ssize_t n = chain.size();
    Ref refs = Ref::steal(PyList_New(n + 1));
    Ref index = Ref::steal(PyLong_FromSsize_t(counter));
    if (!refs || !index) return Ref();
    for (Py_ssize_t i = 0; i < n; ++i) PyList_SET_ITEM(refs.get(), i, Ref::new_ref(chain[i]).release());
    PyObject* site = PyTuple_Pack(2, src_info, index.get());
    if (!site) return Ref();
    PyList_SET_ITEM(refs.get(), n, site);
    return refs;
}

// Whether the instance leaves the reading and the expansion of include files
// to the compiled bodies; then a file is expanded straight from its text,
// without making its list of lines first. The result is the same.
int uses_builtin_expansion(Shader* self) {
    int r = f_process_include_file.overridden((PyObject*)self);
    if (r == 0) r = f_load_include_file.overridden((PyObject*)self);
    return r < 0 ? -1 : !r;
}

int expand_text(Expansion& e, Shader* self, PyObject* src_info, PyObject* text, PyObject* parent_refs);

// Expand the unit a directive names, through the method table (so that
// overrides see every unit) or, when nothing is overridden, from its text.
// `lines` is the unit's list of lines, or null for a file not yet read.
int expand_unit(Expansion& e, Shader* self, PyObject* unit, PyObject* lines, PyObject* refs) {
    // Chains are cut at cycles, but a Python override could still recurse
    // without end: keep it a RecursionError rather than a stack overflow.
    if (Py_EnterRecursiveCall(" while expanding GLSL include directives")) return -1;
    int rc = -1;
    if (lines) {
        Ref r = Ref::steal(self->vtab->_process_include_file(self, unit, lines, refs, 0));
        rc = r ? 0 : -1;
    } else {
        int builtin = uses_builtin_expansion(self);
        if (builtin > 0) {
            Ref text = read_text(self, unit, refs);
            if (!text) {
                // The traceback a read through _load_include_file would give.
                frame::add_traceback(f_load_include_file.where(), __LINE__);
            } else if (expand_text(e, self, unit, text.get(), refs) < 0) {
                frame::add_traceback(f_process_include_file.where(), __LINE__);
            } else {
                rc = 0;
            }
        } else if (builtin == 0) {
            PyObject* saved = e.loading_refs;
            e.loading_refs = refs;
            Ref loaded = Ref::steal(self->vtab->_load_include_file(self, unit, 0));
            e.loading_refs = saved;
            Ref r = loaded ? Ref::steal(self->vtab->_process_include_file(self, unit, loaded.get(), refs, 0))
                           : Ref();
            rc = r ? 0 : -1;
        }
    }
    Py_LeaveRecursiveCall();
    return rc;
}

// Expand one directive line. Returns 0, or -1 with an exception set
// (GlslException for an unresolved, cyclic or refused directive).
int expand_directive(Expansion& e, Shader* self, PyObject* src_info, PyObject* line, Py_ssize_t counter,
                     PyObject* parent_refs, bool is_file) {
    Ref name = directive_name(line, is_file ? kIncludeFile : kIncludeReference);
    if (!name) return -1;
    frame::Items chain;
    if (!chain.take(parent_refs, "parent_refs must be a sequence of include sites")) return -1;
    Ref unit, lines;
    if (is_file) {
        bool failed;
        unit = resolve_include_file(self, name.get(), parent_refs, src_info, counter, line, &failed);
        if (failed) return -1;
        if (unit && check_cycle(self, unit.get(), src_info, chain, parent_refs, counter, line) != 0) return -1;
    } else {
        Ref text = Ref::steal(PyObject_CallMethod((PyObject*)reference_type, "get_include_text", "O", name.get()));
        if (!text) return -1;
        int found = PyObject_IsTrue(text.get());
        if (found < 0) return -1;
        if (found) {
            if (check_cycle(self, name.get(), src_info, chain, parent_refs, counter, line) != 0) return -1;
            lines = PyUnicode_Check(text.get())
                        ? Ref::steal(PyUnicode_Splitlines(text.get(), 1))
                        : Ref::steal(PyObject_CallMethod(text.get(), "splitlines", "O", Py_True));
            if (!lines) return -1;
            unit = Ref::new_ref(name.get());
        }
    }
    if (!unit) {
        Ref text = Ref::steal(PyUnicode_FromFormat("%U was not found.", name.get()));
        if (text)
            raise_at(self, parent_refs, src_info, counter,
                     is_file ? "IncludeFileNotFound" : "IncludeReferenceNotFound", text.get(), line);
        return -1;
    }
    if (++e.units > kMaxUnits) return too_large(self, parent_refs, src_info, counter, line, "included units", kMaxUnits);
    Ref refs = child_refs(chain, src_info, counter);
    if (!refs) return -1;
    return expand_unit(e, self, unit.get(), lines.get(), refs.get());
}

// The text of an entry (characters [start, stop) of `str`) goes to the
// expansion's writer too while the compiled expansion builds `source`.
int write_source_line(Expansion& e, PyObject* str, Py_ssize_t start, Py_ssize_t stop) {
    if (!e.writing) return 0;
    if (e.written > 0 && _PyUnicodeWriter_WriteChar(&e.writer, '\n') < 0) return -1;
    if (stop > start && _PyUnicodeWriter_WriteSubstring(&e.writer, str, start, stop) < 0) return -1;
    ++e.written;
    return 0;
}

// One line of a unit: characters [start, end) of `str`, terminator included.
// `line` is that line as an object of its own when the caller has one (then
// str is line, start 0 and end its length). A directive is expanded; any
// other line is appended to the map without trailing whitespace.
//
// `own_chain`: parent_refs is a list this module made (and never changes)
// and src_info a str, so the entry cannot be part of a reference cycle and
// is left untracked by the cycle collector, which would otherwise walk every
// entry of a large map again and again while the map is built.
int process_line(Expansion& e, Shader* self, PyObject* map, PyObject* src_info, PyObject* parent_refs,
                 Py_ssize_t counter, PyObject* str, Py_ssize_t start, Py_ssize_t end, PyObject* line,
                 bool own_chain) {
    const int kind = PyUnicode_KIND(str);
    const void* data = PyUnicode_DATA(str);
    if (end > start && PyUnicode_READ(kind, data, start) == '#') {
        // "#include_file" is tested first.
        bool is_file = starts_with(kind, data, start, end, kIncludeFile, sizeof kIncludeFile - 1);
        if (is_file || starts_with(kind, data, start, end, kIncludeReference, sizeof kIncludeReference - 1)) {
            Ref l = line ? Ref::new_ref(line) : Ref::steal(PyUnicode_Substring(str, start, end));
            if (!l) return -1;
            return expand_directive(e, self, src_info, l.get(), counter, parent_refs, is_file);
        }
    }
    Py_ssize_t stop = end;
    while (stop > start && Py_UNICODE_ISSPACE(PyUnicode_READ(kind, data, stop - 1))) --stop;
    e.chars += stop - start + 1;
    if (PyList_GET_SIZE(map) >= kMaxLines || e.chars > kMaxChars) {
        Ref l = line ? Ref::new_ref(line) : Ref::steal(PyUnicode_Substring(str, start, end));
        if (!l) return -1;
        return PyList_GET_SIZE(map) >= kMaxLines
                   ? too_large(self, parent_refs, src_info, counter, l.get(), "lines", kMaxLines)
                   : too_large(self, parent_refs, src_info, counter, l.get(), "characters", kMaxChars);
    }
    PyObject* text;
    if (line && stop == end) {
        text = Ref::new_ref(line).release();
    } else if (PyUnicode_IS_ASCII(str) && stop > start) {
        // The common case, without PyUnicode_Substring's generic checks.
        text = PyUnicode_New(stop - start, 127);
        if (text)
            std::memcpy(PyUnicode_1BYTE_DATA(text), PyUnicode_1BYTE_DATA(str) + start, (size_t)(stop - start));
    } else {
        text = PyUnicode_Substring(str, start, stop);
    }
    if (!text) return -1;
    PyObject* index = line_index_object(counter);
    PyObject* entry = index ? PyTuple_New(4) : nullptr;
    if (!entry) {
        Py_DECREF(text);
        Py_XDECREF(index);
        return -1;
    }
    Py_INCREF(src_info);
    Py_INCREF(parent_refs);
    PyTuple_SET_ITEM(entry, 0, text);
    PyTuple_SET_ITEM(entry, 1, src_info);
    PyTuple_SET_ITEM(entry, 2, index);
    PyTuple_SET_ITEM(entry, 3, parent_refs);
    if (own_chain) PyObject_GC_UnTrack(entry);
    int rc = PyList_Append(map, entry);
    Py_DECREF(entry);
    if (rc < 0) return -1;
    return write_source_line(e, str, start, stop);
}

// The unit whose normalised text is `text`, line by line as readlines()
// would split it. parent_refs is the module's own chain list (the root's
// empty list or one made by child_refs).
int expand_text(Expansion& e, Shader* self, PyObject* src_info, PyObject* text, PyObject* parent_refs) {
    Ref map = checked_map(self);
    if (!map) return -1;
    const Py_ssize_t len = PyUnicode_GET_LENGTH(text);
    const int kind = PyUnicode_KIND(text);
    const void* data = PyUnicode_DATA(text);
    const bool own_chain = PyUnicode_CheckExact(src_info);
    Py_ssize_t counter = 0;
    for (Py_ssize_t start = 0; start < len; ++counter) {
        Py_ssize_t end = line_end(kind, data, len, start);
        if (process_line(e, self, map.get(), src_info, parent_refs, counter, text, start, end, nullptr,
                         own_chain) < 0)
            return -1;
        start = end;
    }
    return 0;
}

// source = "\n".join(entry[0] for entry in source_map), over a snapshot of
// the map (an entry's __getitem__ may change it).
Ref join_map(Shader* self) {
    frame::Items entries;
    if (!entries.take(self->source_map, "source_map must be a list")) return Ref();
    const Py_ssize_t n = entries.size();
    Ref texts = Ref::steal(PyList_New(n));
    if (!texts) return texts;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* entry = entries[i];
        PyObject* t;
        if (PyTuple_Check(entry) && PyTuple_GET_SIZE(entry) > 0) {
            t = Ref::new_ref(PyTuple_GET_ITEM(entry, 0)).release();
        } else {
            t = PySequence_GetItem(entry, 0);
            if (!t) return Ref();
        }
        PyList_SET_ITEM(texts.get(), i, t);
    }
    return Ref::steal(PyUnicode_Join(frame::intern("\n"), texts.get()));
}

}  // namespace

bool raise_at(Shader* self, PyObject* parent_refs, PyObject* src_info, Py_ssize_t counter,
              const char* kind, PyObject* text, PyObject* line) {
    return glsl_support::raise_glsl(message_type, exception_type,
                                    {parent_refs, self->source_file, map_size(self), src_info, counter,
                                     kind, "VESK", text, line});
}

// ================================================================== method table

PyObject* process_include_file(Shader* self, PyObject* src_info, PyObject* src_lines,
                               PyObject* parent_refs, int skip) {
    const frame::Function& f = f_process_include_file;
    Ref r;
    if (!skip && f.dispatch(self, &r, src_info, src_lines, parent_refs)) return f.result(std::move(r), __LINE__);
    Ref map = checked_map(self);
    if (!map) return f.fail(__LINE__);
    frame::Items lines;
    if (!lines.take(src_lines, "src_lines must be a sequence of str")) return f.fail(__LINE__);
    ExpansionScope scope(self);
    for (Py_ssize_t i = 0; i < lines.size(); ++i) {
        PyObject* line = lines[i];
        if (!PyUnicode_Check(line)) {
            PyErr_Format(PyExc_TypeError, "source lines must be str, not %.200s", Py_TYPE(line)->tp_name);
            return f.fail(__LINE__);
        }
        if (process_line(scope.get(), self, map.get(), src_info, parent_refs, i, line, 0,
                         PyUnicode_GET_LENGTH(line), line, false) < 0)
            return f.fail(__LINE__);
    }
    return frame::none();
}

PyObject* load_include_file(Shader* self, PyObject* path, int skip) {
    const frame::Function& f = f_load_include_file;
    Ref r;
    if (!skip && f.dispatch(self, &r, path)) return f.result(std::move(r), __LINE__);
    Expansion* e = find_expansion(self);
    Ref text = read_text(self, path, e ? e->loading_refs : nullptr);
    if (!text) return f.fail(__LINE__);
    Ref lines = split_lines(text.get());
    return lines ? lines.release() : f.fail(__LINE__);
}

PyObject* process_source(Shader* self, int skip) {
    const frame::Function& f = f_process_source;
    Ref r;
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    ExpansionScope scope(self);
    Ref text = read_text(self, self->source_file, nullptr);
    if (!text) return f.fail(__LINE__);
    Ref root_refs = Ref::steal(PyList_New(0));
    if (!root_refs) return f.fail(__LINE__);
    const int builtin = uses_builtin_expansion(self);
    if (builtin < 0) return f.fail(__LINE__);
    if (builtin) {
        Ref map = checked_map(self);
        if (!map) return f.fail(__LINE__);
        const Py_ssize_t before = PyList_GET_SIZE(map.get());
        // Write `source` along only from the outermost call: a nested one
        // must not mix its lines into the outer text.
        if (scope.outermost()) scope.start_writing();
        if (expand_text(scope.get(), self, self->source_file, text.get(), root_refs.get()) < 0) {
            frame::add_traceback(f_process_include_file.where(), __LINE__);
            return f.fail(__LINE__);
        }
        // The written text is the join of the map only if the map held
        // nothing before and nothing else appended to it meanwhile.
        if (scope.outermost() && before == 0 && PyList_Check(self->source_map) &&
            PyList_GET_SIZE(self->source_map) == scope.get().written) {
            Ref source = Ref::steal(scope.finish());
            if (!source) return f.fail(__LINE__);
            frame::set_field(&self->source, source.get());
            return frame::none();
        }
        scope.stop_writing();
    } else {
        Ref lines = split_lines(text.get());
        if (!lines) return f.fail(__LINE__);
        r = Ref::steal(self->vtab->_process_include_file(self, self->source_file, lines.get(),
                                                         root_refs.get(), 0));
        if (!r) return f.fail(__LINE__);
    }
    Ref source = join_map(self);
    if (!source) return f.fail(__LINE__);
    frame::set_field(&self->source, source.get());
    return frame::none();
}

// ================================================================== Python wrappers

PyObject* py_process_source(PyObject* self, PyObject*) { return process_source(cast(self), 1); }

PyObject* py_process_include_file(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
    const frame::Function& f = f_process_include_file;
    PyObject *src_info, *src_lines, *parent_refs;
    if (!frame::parse_vector(f, args, nargs, kwnames, &src_info, &src_lines, &parent_refs))
        return f.fail(__LINE__);
    return process_include_file(cast(self), src_info, src_lines, parent_refs, 1);
}

PyObject* py_load_include_file(PyObject* self, PyObject* path) {
    return load_include_file(cast(self), path, 1);
}

}  // namespace vesk::shader::detail
