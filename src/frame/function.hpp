// Compiled functions declared once. A `Function` names one Python-visible
// method, function, constructor or property accessor: its scope (the class
// or module, whose dotted name and file are spelled once in a `Scope`), its
// Python name and its parameters as the docstring shows them. From that one
// declaration come
//   - the traceback name "<scope>.<name>" and file (fail, report);
//   - the interned keyword names and the fixed argument messages (parse);
//   - the docstring and the __text_signature__ that inspect.signature() and
//     help() read (filled into the class's or module's PyMethodDef rows
//     whose ml_doc is null, and into the class doc for "__cinit__");
//   - the override dispatch of C-level calls with skip flag 0 (dispatch).
//
// Functions link themselves into a process-wide list when their module is
// loaded (static construction does nothing else) and are prepared by
// `init_module` before any class is registered, so a declared function can
// never be used unprepared.
//
//     const frame::Scope kBinding{"vesk.opengl.buffers.attrib_binding.AttribBinding", kFile};
//     frame::Function f_bind{kBinding, "bind", "self"};
//     frame::Function f_new{kBinding, "__cinit__", "VertexDescription vertex_description, index_buffer"};
//
//     PyObject* binding_bind(AttribBinding* self, int skip) {
//         frame::Ref r;
//         if (!skip && f_bind.dispatch(self, &r)) return f_bind.result(std::move(r), __LINE__);
//         ...
//         if (failed) return f_bind.fail(__LINE__);
//     }
#pragma once

#include "frame/frame.hpp"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace frame {

// A class or module: its dotted name ("vesk.scene.ui.pointer_status" or
// "vesk.scene.ui.pointer_status.PointerStatus") and its traceback file
// ("vesk\scene\ui\pointer_status.cpp").
struct Scope {
    const char* dotted;
    const char* file;
};

// The converter a parameter's declared type selects.
enum class Conv : uint8_t { object, dbl, flt, int32, gluint, glenum, glboolean, boolean, size };

inline constexpr int kMaxParams = 16;

class Function {
public:
    // `params` is the parameter list as the docstring shows it, "self"
    // included for methods: "self, Vector3 v0, Vector3 v1". A parameter
    // written "name=None" (or "Type name=0.0") is optional, and the text
    // signature shows its default. `result`, when
    // given, is shown after an arrow ("void", "int").
    Function(const Scope& scope, const char* name, const char* params = "",
             const char* result = nullptr) noexcept;
    Function(const Function&) = delete;
    Function& operator=(const Function&) = delete;

    const char* name() const { return name_; }
    const Scope& scope() const { return *scope_; }
    // "<scope>.<name>" and the file, for traceback entries.
    const Where& where() const { return where_; }
    PyObject* interned() const { return interned_; }
    // The parameters after self: count, required count, keyword names.
    Py_ssize_t count() const { return nparams_; }
    Py_ssize_t required() const { return nrequired_; }
    PyObject* const* keywords() const { return keywords_; }
    Conv conv(Py_ssize_t i) const { return conv_[i]; }
    const char* param_name(Py_ssize_t i) const { return param_names_[i]; }

    // A traceback entry at `line` for the pending error; returns nullptr.
    PyObject* fail(int line) const {
        add_traceback(where_, line);
        return nullptr;
    }
    // The same for functions returning an int status; returns -1.
    int fail_status(int line) const {
        add_traceback(where_, line);
        return -1;
    }
    // "-> void": a traceback entry at `line`, then the unraisable report
    // under the dotted name; no exception is left set.
    void report(int line) const;

    // A C-level call with skip flag 0 on an instance of a Python subclass:
    // when the subclass replaced this method, call the replacement with
    // `args` and return true (*out is its result, or empty with the error
    // set). False: run the compiled body.
    template <class... A>
    bool dispatch(PyObject* self, Ref* out, A*... args) const {
        static_assert((std::is_convertible_v<A*, PyObject*> && ...), "arguments are objects");
        if (FRAME_LIKELY(!may_override(self))) return false;
        PyObject* argv[sizeof...(A) + 1] = {nullptr, reinterpret_cast<PyObject*>(args)...};
        return dispatch_slow(self, out, argv + 1, sizeof...(A));
    }
    template <class S, class... A>
    bool dispatch(S* self, Ref* out, A*... args) const {
        return dispatch(reinterpret_cast<PyObject*>(self), out, args...);
    }
    // The same for a "-> void" method: a failing override is reported.
    template <class S, class... A>
    bool dispatch_void(S* self, int line, A*... args) const {
        Ref r;
        if (!dispatch(reinterpret_cast<PyObject*>(self), &r, args...)) return false;
        if (!r) report(line);
        return true;
    }
    // 1 when `self` belongs to a Python subclass that replaced this method,
    // 0 when not, -1 with an error set when the lookup failed. For fast
    // paths that may skip the per-call dispatch only when nothing can see it.
    int overridden(PyObject* self) const;

    // The result of a dispatched call, with a traceback entry on failure.
    PyObject* result(Ref r, int line) const { return r ? r.release() : fail(line); }

    // Prepare every declared function not prepared yet (init_module does).
    static int prepare_all();
    // The function `name` declared in the scope named `dotted`, or nullptr.
    static Function* find(const char* dotted, const char* name);

    // Bind the declaration to the method-table row that Python calls: the
    // row's docstring (when it has none) and its C entry, which an override
    // is compared against. `owner` is the class's short name, or nullptr
    // for a module function.
    int bind_row(PyMethodDef* row, const char* owner);
    // The docstring for a class whose "__cinit__" this is.
    const char* class_doc(const char* short_name, const char* doc);

    // Whether `self` may carry an override at all (a Python subclass).
    static bool may_override(PyObject* self) {
        PyTypeObject* t = Py_TYPE(self);
        return t->tp_dictoffset != 0 || (t->tp_flags & Py_TPFLAGS_HEAPTYPE);
    }

private:
    bool dispatch_slow(PyObject* self, Ref* out, PyObject** argv, size_t n) const;
    int prepare();

    const Scope* scope_;
    const char* name_;
    const char* params_;
    const char* result_;
    Function* next_ = nullptr;
    bool prepared_ = false;
    Where where_{nullptr, nullptr};
    PyObject* interned_ = nullptr;
    PyCFunction entry_ = nullptr;
    Py_ssize_t nparams_ = 0;
    Py_ssize_t nrequired_ = 0;
    PyObject* keywords_[kMaxParams] = {};
    const char* param_names_[kMaxParams] = {};
    const char* defaults_[kMaxParams] = {};  // "=None", "=0.0": as the text signature shows it
    Conv conv_[kMaxParams] = {};
    PyObject* doc_ = nullptr;  // the docstring with its text signature in front
};

// ---------------------------------------------------------------- parsing

// A class-typed parameter: the instance or None (check_arg_type), or with
// `require` set, an instance only.
struct Typed {
    PyObject** out;
    PyTypeObject* type;
    bool require = false;
};
inline Typed typed(PyObject** out, PyTypeObject* type) { return Typed{out, type, false}; }
inline Typed required(PyObject** out, PyTypeObject* type) { return Typed{out, type, true}; }

namespace detail {

bool convert(const Function& f, Py_ssize_t i, PyObject* o, PyObject** out);
bool convert(const Function& f, Py_ssize_t i, PyObject* o, const Typed& out);
bool convert(const Function& f, Py_ssize_t i, PyObject* o, double* out);
bool convert(const Function& f, Py_ssize_t i, PyObject* o, float* out);
bool convert(const Function& f, Py_ssize_t i, PyObject* o, int32_t* out);
bool convert(const Function& f, Py_ssize_t i, PyObject* o, uint32_t* out);
bool convert(const Function& f, Py_ssize_t i, PyObject* o, unsigned char* out);
bool convert(const Function& f, Py_ssize_t i, PyObject* o, bool* out);
bool convert(const Function& f, Py_ssize_t i, PyObject* o, Py_ssize_t* out);

template <class... Out, size_t... I>
bool convert_all(const Function& f, PyObject* const* v, std::index_sequence<I...>, Out... out) {
    // In declaration order; an optional argument not given leaves its output.
    return ((v[I] == nullptr || convert(f, I, v[I], out)) && ...);
}

}  // namespace detail

// The arguments of `f` from a tuple and keyword dict, into `v[0 .. count)`
// (borrowed; nullptr for an optional one not given), with the fixed
// messages. Returns false with the error set (no traceback entry).
bool collect(const Function& f, PyObject* args, PyObject* kwds, PyObject** v);
// The same from a vectorcall (args, nargs, kwnames).
bool collect(const Function& f, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
             PyObject** v);

// SystemError when a call site's outputs do not match the declaration.
bool bad_outputs(const Function& f);

// Collect, then convert each argument into its output, in declaration
// order, with the converter its declared type selects.
template <class... Out>
bool parse(const Function& f, PyObject* args, PyObject* kwds, Out... out) {
    PyObject* v[sizeof...(Out) + 1] = {};
    if (FRAME_UNLIKELY(f.count() != (Py_ssize_t)sizeof...(Out))) return bad_outputs(f);
    if (!collect(f, args, kwds, v)) return false;
    return detail::convert_all(f, v, std::index_sequence_for<Out...>{}, out...);
}
template <class... Out>
bool parse_vector(const Function& f, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                  Out... out) {
    PyObject* v[sizeof...(Out) + 1] = {};
    if (FRAME_UNLIKELY(f.count() != (Py_ssize_t)sizeof...(Out))) return bad_outputs(f);
    if (!collect(f, args, nargs, kwnames, v)) return false;
    return detail::convert_all(f, v, std::index_sequence_for<Out...>{}, out...);
}

// Bind the PyMethodDef rows of the class or module named `dotted` to their
// declared functions (bind_row); rows without a declaration keep what they
// have. register_class and init_module call it.
int bind_rows(const char* dotted, const char* owner, PyMethodDef* rows);

}  // namespace frame
