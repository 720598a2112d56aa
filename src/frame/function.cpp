/*
 * Keeps a process-wide list of declared compiled functions, each described by a scope, a name and
 * a parameter text. It parses that text into a parameter table: interned keyword names, conversion
 * kinds, displayed defaults and a required count. bind_rows prepares every function, records each
 * method row's C entry and fills in missing docstrings with a text signature. The recorded entry
 * lets overridden and dispatch_slow tell the class's own built-in method from a Python override.
 * The two collect overloads spread tuple/dict or vectorcall arguments over the parameter slots
 * with CPython-style errors, and detail::convert turns a slot into its C type; both rely on
 * prepare having run.
 */
#include "function.hpp"

#include <cstring>

namespace frame {

namespace {

// Linked through next_ by the constructor and never shortened, so each Function must live for as
// long as the list is walked.
Function* g_functions = nullptr;  // every declared function, newest first

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }

Conv conv_of(const char* type, size_t len) {
    struct Row {
        const char* word;
        Conv conv;
    };
    static const Row rows[] = {
        {"double", Conv::dbl},        {"float", Conv::flt},     {"int", Conv::int32},
        {"GLuint", Conv::gluint},     {"GLenum", Conv::glenum}, {"GLboolean", Conv::glboolean},
        {"bint", Conv::boolean},      {"bool", Conv::boolean},  {"Py_ssize_t", Conv::size},
    };
    // Words are compared with their full length, so "int" does not match a longer word that starts
    // with it. An unlisted or empty type text gives Conv::object; for example "GLenum" with length
    // 6 gives Conv::glenum.
    for (const Row& r : rows)
        if (std::strlen(r.word) == len && std::strncmp(r.word, type, len) == 0) return r.conv;
    return Conv::object;
}

// A process-lifetime UTF-8 copy of a Python string (kept alive by an extra
// reference that is never dropped).
const char* keep_utf8(PyObject* s) {
    // A failed creation passes through as nullptr, with its error still set.
    if (!s) return nullptr;
    const char* p = PyUnicode_AsUTF8(s);
    // Only on failure is the reference dropped; on success it is kept so the UTF-8 buffer stays
    // valid.
    if (!p) Py_DECREF(s);
    return p;
}

}  // namespace

Function::Function(const Scope& scope, const char* name, const char* params,
                   const char* result) noexcept
    : scope_(&scope), name_(name), params_(params ? params : ""), result_(result) {
    next_ = g_functions;
    // Prepends, so g_functions holds the newest declaration first.
    g_functions = this;
}

int Function::prepare_all() {
    for (Function* f = g_functions; f; f = f->next_)
        if (!f->prepared_ && f->prepare() < 0) return -1;
    return 0;
}

Function* Function::find(const char* dotted, const char* name) {
    for (Function* f = g_functions; f; f = f->next_)
        if (std::strcmp(f->name_, name) == 0 && std::strcmp(f->scope_->dotted, dotted) == 0) return f;
    return nullptr;
}

// The dotted name and the parameter table from the declaration text.
int Function::prepare() {
    // "scope.name", kept for the process; it is the traceback entry name and the context used by
    // report.
    const char* dotted = keep_utf8(PyUnicode_FromFormat("%s.%s", scope_->dotted, name_));
    if (!dotted) return -1;
    where_ = Where{dotted, scope_->file};
    interned_ = intern(name_);
    if (!interned_) return -1;
    nparams_ = nrequired_ = 0;
    // Example: "self, GLuint id, float w=1.0" skips self, gives id (Conv::gluint, required) and w
    // (Conv::flt, default "=1.0"), ending with nparams_ = 2 and nrequired_ = 1.
    const char* p = params_;
    bool first = true;
    while (*p) {
        while (is_space(*p)) ++p;
        const char* end = p;
        while (*end && *end != ',') ++end;
        // "[Type ]name[=default]"
        const char* eq = p;
        while (eq < end && *eq != '=') ++eq;
        const char* name_end = eq;
        while (name_end > p && is_space(name_end[-1])) --name_end;
        const char* name_begin = name_end;
        while (name_begin > p && !is_space(name_begin[-1])) --name_begin;
        const char* type_end = name_begin;
        while (type_end > p && is_space(type_end[-1])) --type_end;
        // Only a first parameter named exactly self is skipped; self in a later position counts as
        // an ordinary parameter.
        const bool is_self = first && name_end - name_begin == 4 && std::strncmp(name_begin, "self", 4) == 0;
        first = false;
        // An empty segment, such as the whole of an empty params text, adds no parameter.
        if (!is_self && name_end > name_begin) {
            if (nparams_ == kMaxParams) {
                PyErr_Format(PyExc_SystemError, "%s declares more than %d parameters", where_.name,
                             kMaxParams);
                return -1;
            }
            Ref key = Ref::steal(PyUnicode_FromStringAndSize(name_begin, name_end - name_begin));
            if (!key) return -1;
            PyObject* k = key.release();
            // Interned so that keyword names, which are usually interned too, can match by pointer
            // in the vectorcall collect.
            PyUnicode_InternInPlace(&k);
            keywords_[nparams_] = k;  // kept for the process
            param_names_[nparams_] = PyUnicode_AsUTF8(k);
            if (!param_names_[nparams_]) return -1;
            // The type is the text before the name; a parameter with no type yields length 0 and
            // therefore Conv::object.
            conv_[nparams_] = conv_of(p, static_cast<size_t>(type_end - p));
            if (eq == end) {
                // nrequired_ ends one past the last parameter without a default.
                nrequired_ = nparams_ + 1;
            } else {
                const char* d = eq + 1;
                const char* d_end = end;
                while (d < d_end && is_space(*d)) ++d;
                while (d_end > d && is_space(d_end[-1])) --d_end;
                Ref text = Ref::steal(PyUnicode_FromStringAndSize(d, d_end - d));
                // Kept as "=text" so that doc signatures can append it directly.
                defaults_[nparams_] = text ? keep_utf8(PyUnicode_FromFormat("=%U", text.get())) : nullptr;
                if (!defaults_[nparams_]) return -1;
            }
            ++nparams_;
        }
        p = *end ? end + 1 : end;
    }
    prepared_ = true;
    return 0;
}

// "name($self, a, b=None, /)\n--\n\n" + "Owner.name(self, T a, b=None) -> r"
int Function::bind_row(PyMethodDef* row, const char* owner) {
    // The C entry is recorded even for rows that already carry a doc, since override detection
    // compares against it.
    entry_ = row->ml_meth;
    if (row->ml_doc) return 0;
    // The doc is built once per Function and reused if the Function binds further rows.
    if (!doc_) {
        const bool has_self = owner && std::strncmp(params_, "self", 4) == 0;
        const int flags = row->ml_flags;
        // METH_NOARGS, METH_O and fastcall without keywords accept no keyword arguments, so the
        // text signature gets the "/" marker.
        const bool positional =
            (flags & (METH_NOARGS | METH_O)) || ((flags & METH_FASTCALL) && !(flags & METH_KEYWORDS));
        Ref sig = Ref::steal(PyUnicode_FromString(has_self ? "$self" : ""));
        if (!sig) return -1;
        for (Py_ssize_t i = 0; i < nparams_; ++i) {
            Ref next = Ref::steal(PyUnicode_FromFormat("%U%s%s%s", sig.get(),
                                                       (i || has_self) ? ", " : "", param_names_[i],
                                                       defaults_[i] ? defaults_[i] : ""));
            if (!next) return -1;
            sig = std::move(next);
        }
        if (positional && (nparams_ || has_self)) {
            sig = Ref::steal(PyUnicode_FromFormat("%U, /", sig.get()));
            if (!sig) return -1;
        }
        // Example: params "self, int a, b=None", owner "Owner", result "r", positional row gives
        // "name($self, a, b=None, /)\n--\n\nOwner.name(self, int a, b=None) -> r".
        doc_ = PyUnicode_FromFormat("%s(%U)\n--\n\n%s%s%s(%s)%s%s", name_, sig.get(), owner ? owner : "",
                                    owner ? "." : "", name_, params_, result_ ? " -> " : "",
                                    result_ ? result_ : "");
        if (!doc_) return -1;
    }
    // ml_doc points into doc_'s UTF-8 buffer, which stays valid because doc_ is never released.
    row->ml_doc = PyUnicode_AsUTF8(doc_);
    return row->ml_doc ? 0 : -1;
}

// Needs prepare to have run. Parameters a and b=None with short name "PointerStatus" give
// "PointerStatus(a, b=None)\n--\n\n" followed by doc.
const char* Function::class_doc(const char* short_name, const char* doc) {
    Ref sig = Ref::steal(PyUnicode_FromString(""));
    if (!sig) return nullptr;
    for (Py_ssize_t i = 0; i < nparams_; ++i) {
        sig = Ref::steal(PyUnicode_FromFormat("%U%s%s%s", sig.get(), i ? ", " : "", param_names_[i],
                                              defaults_[i] ? defaults_[i] : ""));
        if (!sig) return nullptr;
    }
    return keep_utf8(PyUnicode_FromFormat("%s(%U)\n--\n\n%s", short_name, sig.get(), doc ? doc : ""));
}

void Function::report(int line) const {
    // The traceback entry is added before the unraisable report so that the printed traceback
    // includes this function.
    add_traceback(where_, line);
    write_unraisable(where_.name);
}

// Returns 0 for no override, 1 for an override, and -1 when the attribute lookup failed.
int Function::overridden(PyObject* self) const {
    if (!may_override(self)) return 0;
    Ref m = Ref::steal(PyObject_GetAttr(self, interned_));
    if (!m) return -1;
    // With no recorded entry, any C function found counts as the class's own method.
    return PyCFunction_Check(m.get()) && (!entry_ || PyCFunction_GET_FUNCTION(m.get()) == entry_) ? 0 : 1;
}

// Returns false when the class's own method is found, so the caller runs the C code. Otherwise
// returns true with *out holding the override's result, or empty on error. The ARGUMENTS_OFFSET
// flag lets the callee write argv[-1], so argv needs a writable slot before it.
bool Function::dispatch_slow(PyObject* self, Ref* out, PyObject** argv, size_t n) const {
    Ref m = Ref::steal(PyObject_GetAttr(self, interned_));
    // A failed lookup counts as handled: *out is empty and the error stays set.
    if (!m) {
        *out = Ref();
        return true;
    }
    // The class's own built-in method: no override.
    if (PyCFunction_Check(m.get()) && (!entry_ || PyCFunction_GET_FUNCTION(m.get()) == entry_))
        return false;
    *out = Ref::steal(
        PyObject_Vectorcall(m.get(), argv, n | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
    return true;
}

int bind_rows(const char* dotted, const char* owner, PyMethodDef* rows) {
    // Every declared Function is prepared before any row is bound. Rows with no matching Function
    // are left as they are, and the loop stops at the first row with a null ml_name.
    if (Function::prepare_all() < 0) return -1;
    for (PyMethodDef* row = rows; row && row->ml_name; ++row) {
        Function* f = Function::find(dotted, row->ml_name);
        if (f && f->bind_row(row, owner) < 0) return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- parsing

bool bad_outputs(const Function& f) {
    // Always false, so a call site can return its result directly.
    PyErr_Format(PyExc_SystemError, "%s: the call site's outputs do not match the declaration",
                 f.where().name);
    return false;
}

namespace {

// Keyword arguments after the positional ones; `lookup(i)` gives the value
// for keyword i (borrowed) or nullptr, `nkw` counts what was passed.
template <class Lookup, class Each>
bool take_keywords(const Function& f, Py_ssize_t npos, Py_ssize_t nkw, PyObject** v, Lookup lookup,
                   Each each_key) {
    const char* fname = f.name();
    const Py_ssize_t n = f.count(), nreq = f.required();
    const bool exact = nreq == n;
    Py_ssize_t left = nkw;
    // Fills slots after the positional ones and stops once every passed keyword has been matched.
    for (Py_ssize_t i = npos; i < n && left > 0; ++i) {
        PyObject* val = nullptr;
        if (!lookup(i, &val)) return false;
        if (val) {
            v[i] = val;
            --left;
        }
    }
    for (Py_ssize_t i = npos; i < nreq; ++i) {
        if (!v[i]) {
            // The given count reported is the index of the first missing slot: f(a, b) called as
            // f(b=1) reports "takes exactly 2 positional arguments (0 given)".
            raise_arg_count(fname, nreq, i, exact ? "exactly" : "at least");
            return false;
        }
    }
    // Keywords left unmatched mean a non-string key, an unknown name, or a name already given by
    // position; the scan below finds which.
    if (left <= 0) return true;
    // Something besides the declared names was given: find what.
    bool ok = true;
    each_key([&](PyObject* key) {
        if (!ok) return;
        if (!PyUnicode_Check(key)) {
            PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", fname);
            ok = false;
            return;
        }
        Py_ssize_t j = 0;
        while (j < n && PyUnicode_Compare(key, f.keywords()[j]) != 0) ++j;
        if (j == n) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", fname, key);
            ok = false;
        } else if (j < npos) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'", fname,
                         key);
            ok = false;
        }
    });
    return ok;
}

bool check_positional(const Function& f, Py_ssize_t npos, bool have_kw) {
    const Py_ssize_t n = f.count(), nreq = f.required();
    const bool exact = nreq == n;
    // Too many positionals always fail, as "exactly" or "at most" n.
    if (npos > n) {
        raise_arg_count(f.name(), n, npos, exact ? "exactly" : "at most");
        return false;
    }
    // With keywords present, too few positionals are not an error yet; take_keywords checks the
    // required slots.
    if (!have_kw && npos < nreq) {
        raise_arg_count(f.name(), nreq, npos, exact ? "exactly" : "at least");
        return false;
    }
    return true;
}

}  // namespace

bool collect(const Function& f, PyObject* args, PyObject* kwds, PyObject** v) {
    const Py_ssize_t npos = PyTuple_GET_SIZE(args);
    const Py_ssize_t nkw = kwds ? PyDict_GET_SIZE(kwds) : 0;
    if (!check_positional(f, npos, nkw > 0)) return false;
    // Slots hold borrowed references to the caller's arguments, and unfilled ones are nullptr for
    // the caller to default.
    for (Py_ssize_t i = 0; i < f.count(); ++i) v[i] = i < npos ? PyTuple_GET_ITEM(args, i) : nullptr;
    if (nkw == 0) return true;
    return take_keywords(
        f, npos, nkw, v,
        [&](Py_ssize_t i, PyObject** out) {
            *out = PyDict_GetItemWithError(kwds, f.keywords()[i]);
            // Absent and failed lookups both give nullptr; only a failed lookup, where an error is
            // set, stops collection.
            return *out || !PyErr_Occurred();
        },
        [&](auto visit) {
            Py_ssize_t pos = 0;
            PyObject *key, *value;
            while (PyDict_Next(kwds, &pos, &key, &value)) visit(key);
        });
}

bool collect(const Function& f, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
             PyObject** v) {
    // PyVectorcall_NARGS strips the offset flag from nargs.
    const Py_ssize_t npos = PyVectorcall_NARGS(nargs);
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    if (!check_positional(f, npos, nkw > 0)) return false;
    for (Py_ssize_t i = 0; i < f.count(); ++i) v[i] = i < npos ? args[i] : nullptr;
    if (nkw == 0) return true;
    return take_keywords(
        f, npos, nkw, v,
        [&](Py_ssize_t i, PyObject** out) {
            *out = nullptr;
            for (Py_ssize_t k = 0; k < nkw; ++k) {
                PyObject* key = PyTuple_GET_ITEM(kwnames, k);
                // Compares by pointer first, which catches interned names, then falls back to a
                // full string compare.
                if (key == f.keywords()[i] ||
                    (PyUnicode_Check(key) && PyUnicode_Compare(key, f.keywords()[i]) == 0)) {
                    *out = args[npos + k];
                    break;
                }
            }
            return true;
        },
        [&](auto visit) {
            for (Py_ssize_t k = 0; k < nkw; ++k) visit(PyTuple_GET_ITEM(kwnames, k));
        });
}

namespace detail {

// The object is passed through as a borrowed reference with no check.
bool convert(const Function&, Py_ssize_t, PyObject* o, PyObject** out) {
    *out = o;
    return true;
}
bool convert(const Function& f, Py_ssize_t i, PyObject* o, const Typed& out) {
    // require refuses None; otherwise None is accepted for a declared class.
    bool ok = out.require ? require_arg_type(o, out.type, f.param_name(i))
                          : check_arg_type(o, out.type, f.param_name(i));
    if (ok) *out.out = o;
    return ok;
}
bool convert(const Function&, Py_ssize_t, PyObject* o, double* out) { return to_double(o, out); }
bool convert(const Function&, Py_ssize_t, PyObject* o, float* out) { return to_float(o, out); }
bool convert(const Function&, Py_ssize_t, PyObject* o, int32_t* out) { return to_int32(o, out); }
bool convert(const Function& f, Py_ssize_t i, PyObject* o, uint32_t* out) {
    // GLuint and GLenum share uint32_t, so the declared conversion kind chooses which one's name
    // appears in the error message.
    return f.conv(i) == Conv::glenum ? to_glenum(o, out) : to_gluint(o, out);
}
bool convert(const Function&, Py_ssize_t, PyObject* o, unsigned char* out) {
    return to_glboolean(o, out);
}
bool convert(const Function&, Py_ssize_t, PyObject* o, bool* out) { return to_bool(o, out); }
bool convert(const Function&, Py_ssize_t, PyObject* o, Py_ssize_t* out) { return to_size(o, out); }

}  // namespace detail

}  // namespace frame
