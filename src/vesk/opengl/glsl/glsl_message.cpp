// GLSL diagnostics: GlslMessage, GlslException, and the parser that reads a
// driver info-log line and places it through a shader's source map.
#include "glsl_message.hpp"

#include "frame/function.hpp"
#include "frame/sequence.hpp"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace vesk::glsl_message {
namespace {

using frame::Ref;

constexpr const char* kFile = "vesk\\opengl\\glsl\\glsl_message.cpp";
const frame::Scope kModuleScope{kModule, kFile};
const frame::Scope kMessage{"vesk.opengl.glsl.glsl_message.GlslMessage", kFile};
const frame::Scope kException{"vesk.opengl.glsl.glsl_message.GlslException", kFile};

// The signature text lists the nine constructor parameters in the order message_new passes its
// out-pointers to frame::parse; the two marked int are the ones parsed into int32_t.
frame::Function f_message_new{kMessage, "__cinit__",
                              "parent_refs, source_file, int output_line, unit, int line_index, kind, "
                              "origin, text, raw_line"};
frame::Function f_message_str{kMessage, "__str__", "self"};
frame::Function f_exception_new{kException, "__cinit__", "message"};
frame::Function f_exception_str{kException, "__str__", "self"};
frame::Function f_exception_init{kException, "__init__", "self, message"};
frame::Function f_create{kModuleScope, "create_glsl_message_from_string", "str line, source_file, source_map"};

// Static type objects filled in by register_classes; create_glsl_message_from_string builds
// instances of message_type directly, so it needs the module registered first.
PyTypeObject message_type;
PyTypeObject exception_type;

// ------------------------------------------------------------------ GlslMessage

const Py_ssize_t message_offsets[] = {
    offsetof(GlslMessage, parent_refs), offsetof(GlslMessage, source_file),
    offsetof(GlslMessage, unit),        offsetof(GlslMessage, kind),
    offsetof(GlslMessage, origin),      offsetof(GlslMessage, text),
    offsetof(GlslMessage, raw_line),
};
// Only the seven object slots are listed here; output_line and line_index are plain int32 fields.
// The count 7 must match the length of message_offsets.
constexpr frame::Fields message_fields{message_offsets, 7};

GlslMessage* as_message(PyObject* o) { return reinterpret_cast<GlslMessage*>(o); }

// Build a message from its nine values (borrowed); ints already converted.
PyObject* make_message(PyTypeObject* t, PyObject* parent_refs, PyObject* source_file,
                       int32_t output_line, PyObject* unit, int32_t line_index, PyObject* kind,
                       PyObject* origin, PyObject* text, PyObject* raw_line) {
    // On allocation failure nothing has been stored yet. Each object field is then stored from a
    // borrowed argument through frame::set_field, and the two ints are copied as they are.
    PyObject* o = frame::alloc_instance(t, message_fields);
    if (!o) return nullptr;
    GlslMessage* m = as_message(o);
    frame::set_field(&m->parent_refs, parent_refs);
    frame::set_field(&m->source_file, source_file);
    m->output_line = output_line;
    frame::set_field(&m->unit, unit);
    m->line_index = line_index;
    frame::set_field(&m->kind, kind);
    frame::set_field(&m->origin, origin);
    frame::set_field(&m->text, text);
    frame::set_field(&m->raw_line, raw_line);
    return o;
}

// frame::parse converts the two parameters marked int in f's signature into int32_t. Every failure
// path reports through f.fail with its own line.
PyObject* message_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_message_new;
    PyObject *parent_refs, *source_file, *unit, *kind, *origin, *text, *raw_line;
    int32_t output_line, line_index;
    if (!frame::parse(f, args, kwds, &parent_refs, &source_file, &output_line, &unit, &line_index, &kind,
                      &origin, &text, &raw_line))
        return f.fail(__LINE__);
    PyObject* o = make_message(t, parent_refs, source_file, output_line, unit, line_index, kind, origin,
                               text, raw_line);
    return o ? o : f.fail(__LINE__);
}

// A message has a place only when both hold. For example, an unplaced message from
// create_glsl_message_from_string has unit None and line_index -1, so __str__ falls back to
// source_file.
bool has_place(const GlslMessage* m) { return m->unit != Py_None && m->line_index >= 0; }

// The text form of a message, written piece by piece.
class TextWriter {
public:
    // overallocate lets the buffer grow ahead of need, because the text is appended in many small
    // pieces.
    TextWriter() {
        _PyUnicodeWriter_Init(&w_);
        w_.overallocate = 1;
    }
    // finish() hands the buffer to _PyUnicodeWriter_Finish, which consumes it whether or not it
    // succeeds. It must not be freed a second time here.
    ~TextWriter() {
        if (!done_) _PyUnicodeWriter_Dealloc(&w_);
    }
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    // str(x); x is held while its __str__ runs.
    bool obj(PyObject* x) {
        // The extra reference keeps x alive while its __str__ runs arbitrary Python that could
        // drop the field holding it.
        Ref held = Ref::new_ref(x);
        Ref s = Ref::steal(PyObject_Str(held.get()));
        return s && _PyUnicodeWriter_WriteStr(&w_, s.get()) == 0;
    }
    // strlen is used, so s must be a NUL-terminated ASCII string.
    bool ascii(const char* s) { return _PyUnicodeWriter_WriteASCIIString(&w_, s, (Py_ssize_t)std::strlen(s)) == 0; }
    bool number(long n) {
        // 24 bytes hold any 64-bit long in decimal: up to 19 digits, a sign and the terminating
        // NUL.
        char buf[24];
        std::snprintf(buf, sizeof buf, "%ld", n);
        return ascii(buf);
    }
    PyObject* finish() {
        done_ = true;
        return _PyUnicodeWriter_Finish(&w_);
    }

private:
    _PyUnicodeWriter w_;
    bool done_ = false;
};

// "  included from unit:line" per include site, innermost first, from a
// snapshot of the sites (a unit's __str__ may change the list).
bool write_sites(TextWriter& w, PyObject* parent_refs) {
    // Items takes a snapshot of the sequence, so a unit's __str__ that changes the list cannot
    // disturb the loop. A non-sequence raises with the given message.
    frame::Items sites;
    if (!sites.take(parent_refs, "parent_refs must be a sequence")) return false;
    // parent_refs is stored outermost first, so walking it backwards prints innermost first. For
    // example, [("a.glsl", 3), ("b.glsl", 9)] prints "included from b.glsl:10", then "included
    // from a.glsl:4".
    for (Py_ssize_t i = sites.size() - 1; i >= 0; --i) {
        Ref unit = Ref::steal(PySequence_GetItem(sites[i], 0));
        // Item 1 is read only if item 0 was fetched. The single check below then covers both
        // failures.
        Ref index = unit ? Ref::steal(PySequence_GetItem(sites[i], 1)) : Ref();
        long n = index ? PyLong_AsLong(index.get()) : -1;
        if (!index || (n == -1 && PyErr_Occurred())) return false;
        if (!w.ascii("\n  included from ") || !w.obj(unit.get()) || !w.ascii(":") || !w.number(n + 1))
            return false;
    }
    return true;
}

// "unit:line: kind: text", then one "  included from unit:line" per include
// site, innermost first (the order a C compiler prints them in).
PyObject* message_str(PyObject* o) {
    const frame::Function& f = f_message_str;
    GlslMessage* m = as_message(o);
    TextWriter w;
    bool ok = true;
    if (has_place(m)) {
        // The 0-based line_index is printed 1-based. For example, unit "lit.frag" with line_index
        // 11, kind "error" and text "x" reads "lit.frag:12: error: x".
        ok = w.obj(m->unit) && w.ascii(":") && w.number((long)m->line_index + 1) && w.ascii(": ");
    } else if (m->source_file != Py_None) {
        // Without a place, the root file names the message; when source_file is None too, the line
        // starts directly with the kind or the text.
        ok = w.obj(m->source_file) && w.ascii(": ");
    }
    if (ok) {
        // An empty kind (a log line with no severity) is false, so the "kind: " piece is skipped.
        // A result of -1 means truthiness itself raised.
        int has_kind = PyObject_IsTrue(m->kind);
        ok = has_kind >= 0 && (!has_kind || (w.obj(m->kind) && w.ascii(": ")));
    }
    ok = ok && w.obj(m->text);
    if (ok && m->parent_refs != Py_None) ok = write_sites(w, m->parent_refs);
    if (!ok) return f.fail(__LINE__);
    PyObject* r = w.finish();
    return r ? r : f.fail(__LINE__);
}

// METH_NOARGS adapter. The same function is also installed as tp_str after registration, so str()
// and an explicit __str__ call behave alike.
PyObject* py_message_str(PyObject* o, PyObject*) { return message_str(o); }

PyMethodDef message_methods[] = {
    {"__str__", py_message_str, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// %R calls repr on each object; line_index is cast because %d expects an int.
PyObject* message_repr(PyObject* o) {
    GlslMessage* m = as_message(o);
    return PyUnicode_FromFormat("GlslMessage(kind=%R, unit=%R, line_index=%d, text=%R)", m->kind,
                                m->unit, (int)m->line_index, m->text);
}

// The two int fields have no object slot, so each read builds a fresh int. The other attributes
// read their slot through frame::get_object_at with the offset as closure.
PyObject* get_output_line(PyObject* o, void*) { return PyLong_FromLong(as_message(o)->output_line); }
PyObject* get_line_index(PyObject* o, void*) { return PyLong_FromLong(as_message(o)->line_index); }

PyGetSetDef message_getset[] = {
    {"parent_refs", frame::get_object_at, nullptr,
     "Include sites (unit, 0-based line index) through which the unit was reached, outermost first.",
     frame::at(offsetof(GlslMessage, parent_refs))},
    {"source_file", frame::get_object_at, nullptr, "Resolved path of the root source file.",
     frame::at(offsetof(GlslMessage, source_file))},
    {"output_line", get_output_line, nullptr,
     "0-based line of the preprocessed source the message refers to; -1 when none.", nullptr},
    {"unit", frame::get_object_at, nullptr,
     "Unit holding the line (a file path or a reference name); None when the message has no place.",
     frame::at(offsetof(GlslMessage, unit))},
    {"line_index", get_line_index, nullptr,
     "0-based line index within the unit; -1 when the message has no place.", nullptr},
    {"kind", frame::get_object_at, nullptr,
     "Severity or failure kind (\"error\", \"IncludeFileNotFound\", ...).",
     frame::at(offsetof(GlslMessage, kind))},
    {"origin", frame::get_object_at, nullptr,
     "Who reported it: \"VESK\" for the preprocessor, \"GLSL\" for the driver.",
     frame::at(offsetof(GlslMessage, origin))},
    {"text", frame::get_object_at, nullptr, "The message text.", frame::at(offsetof(GlslMessage, text))},
    {"raw_line", frame::get_object_at, nullptr, "The line the message was made from, as it was read.",
     frame::at(offsetof(GlslMessage, raw_line))},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ------------------------------------------------------------------ GlslException

PyTypeObject* exception_base() { return reinterpret_cast<PyTypeObject*>(PyExc_Exception); }
GlslException* as_exception(PyObject* o) { return reinterpret_cast<GlslException*>(o); }

// kwds are not passed on to the base, so GlslException(message=m) builds the same object as
// GlslException(m).
PyObject* exception_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_exception_new;
    PyObject* message;
    if (!frame::parse(f, args, kwds, &message)) return f.fail(__LINE__);
    // The base keeps (message,) as args, so pickling and tracebacks see it.
    Ref base_args = Ref::steal(PyTuple_Pack(1, message));
    if (!base_args) return f.fail(__LINE__);
    PyObject* o = exception_base()->tp_new(t, base_args.get(), nullptr);
    if (!o) return f.fail(__LINE__);
    // The message is stored only after the base object exists. A failure above therefore leaves no
    // reference to release.
    as_exception(o)->message = Ref::new_ref(message).release();
    return o;
}

// Construction is complete after tp_new; the base's initialiser would reject
// the keyword form, so this one accepts anything and does nothing.
int exception_init(PyObject*, PyObject*, PyObject*) { return 0; }

// The message is visited before the base's own fields, so the collector sees cycles running
// through it.
int exception_traverse(PyObject* o, visitproc visit, void* arg) {
    Py_VISIT(as_exception(o)->message);
    return exception_base()->tp_traverse(o, visit, arg);
}
int exception_clear(PyObject* o) {
    Py_CLEAR(as_exception(o)->message);
    return exception_base()->tp_clear(o);
}
// The object is untracked first, so the collector cannot visit it while its message is cleared and
// the base frees it.
void exception_dealloc(PyObject* o) {
    PyObject_GC_UnTrack(o);
    Py_CLEAR(as_exception(o)->message);
    exception_base()->tp_dealloc(o);
}

// message is null after exception_clear; str() then gives an empty string. The message is held
// while its __str__ runs.
PyObject* exception_str(PyObject* o) {
    Ref m = Ref::new_ref(as_exception(o)->message);
    PyObject* r = m ? PyObject_Str(m.get()) : PyUnicode_FromString("");
    return r ? r : f_exception_str.fail(__LINE__);
}

PyObject* py_exception_str(PyObject* o, PyObject*) { return exception_str(o); }
// Python-level __init__: it accepts any arguments and returns None, matching the exception_init
// slot.
PyObject* py_exception_init(PyObject*, PyObject*, PyObject*) { return frame::none(); }

// Named in the class dictionary too, so Python subclasses and super() calls
// reach the same behaviour as the slots.
PyMethodDef exception_methods[] = {
    {"__str__", py_exception_str, METH_NOARGS, nullptr},
    {"__init__", (PyCFunction)(void (*)())py_exception_init, METH_VARARGS | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Returns None rather than null once the message has been cleared by the collector.
PyObject* get_message(PyObject* o, void*) {
    PyObject* m = as_exception(o)->message;
    return Ref::new_ref(m ? m : Py_None).release();
}

PyGetSetDef exception_getset[] = {
    {"message", get_message, nullptr, "The GlslMessage this exception reports.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ------------------------------------------------------------------ log-line parsing

// A severity word ("error", "fatal error"), lower-cased, at most 40 bytes.
struct Kind {
    // 48 bytes leave room for the 40-byte cap that take_severity applies plus the terminator.
    // set() truncates to 47 in any case.
    char text[48] = {};
    size_t size = 0;
    // Example: "ERROR" gives text "error" and size 5. The unsigned char cast keeps tolower defined
    // for bytes above 127.
    void set(std::string_view s) {
        size = s.size() < sizeof text - 1 ? s.size() : sizeof text - 1;
        for (size_t i = 0; i < size; ++i) text[i] = (char)std::tolower((unsigned char)s[i]);
        text[size] = '\0';
    }
    void clear() { size = 0, text[0] = '\0'; }
    std::string_view view() const { return std::string_view(text, size); }
};

// What one driver log line says, as byte ranges of its UTF-8 text. NVIDIA's
// code ("C1008") goes in front of the text: "C1008: text".
struct Parsed {
    // code and text below are views into the UTF-8 buffer of the log-line str. They are valid only
    // while that str is alive.
    long line = -1;  // 1-based line of the uploaded source; -1 when the line has none
    Kind kind;
    // Empty unless an NVIDIA line carried a code; text_of then puts it in front of the text.
    std::string_view code;
    std::string_view text;
};

// ASCII-only tests that do not depend on the locale, unlike the <cctype> ones.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Only spaces and tabs count as blanks, so a leading newline stops the skip.
std::string_view skip_blanks(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && is_blank(s[i])) ++i;
    return s.substr(i);
}

// Leading blanks are only spaces and tabs, but any trailing whitespace goes. This drops a "\r" or
// "\n" left at the end of a log line.
std::string_view trim(std::string_view s) {
    s = skip_blanks(s);
    size_t n = s.size();
    while (n > 0 && std::isspace((unsigned char)s[n - 1])) --n;
    return s.substr(0, n);
}

// Consume a decimal number at the front of s.
bool take_number(std::string_view& s, long* out) {
    size_t i = 0;
    long v = 0;
    while (i < s.size() && is_digit(s[i])) {
        // Checking before multiplying keeps v from overflowing a 32-bit long: the largest result
        // is 100000000*10+9 = 1000000009.
        if (v > 100000000) return false;  // far beyond any source
        v = v * 10 + (s[i] - '0');
        ++i;
    }
    if (i == 0) return false;
    *out = v;
    s.remove_prefix(i);
    return true;
}

bool take_char(std::string_view& s, char c) {
    if (s.empty() || s[0] != c) return false;
    s.remove_prefix(1);
    return true;
}

// "error: text" / "preprocessor error: text": a severity of letters and
// blanks before the first colon. Leaves `rest` at the text.
bool take_severity(std::string_view& rest, Kind* kind) {
    std::string_view s = skip_blanks(rest);
    size_t i = 0;
    while (i < s.size() && i < 40 && (is_alpha(s[i]) || is_blank(s[i]))) ++i;
    // The first non-blank must start the run, and the run must end exactly at a colon. rest stays
    // untouched on every false return.
    if (i == 0 || i >= s.size() || s[i] != ':') return false;
    // Example: "  fatal error : text" gives word "fatal error", which Kind stores lower-cased, and
    // rest "text".
    std::string_view word = trim(s.substr(0, i));
    if (word.empty()) return false;
    kind->set(word);
    rest = skip_blanks(s.substr(i + 1));
    return true;
}

// Mesa: "0:12(5): error: text".
bool parse_mesa(std::string_view s, Parsed* p) {
    long string_index, line, column;
    // The whole place prefix must match or nothing in p is written. The string index and column
    // are parsed only to be skipped.
    if (!take_number(s, &string_index) || !take_char(s, ':') || !take_number(s, &line) ||
        !take_char(s, '(') || !take_number(s, &column) || !take_char(s, ')') || !take_char(s, ':'))
        return false;
    p->line = line;
    if (!take_severity(s, &p->kind)) p->kind.clear();
    p->text = trim(s);
    return true;
}

// A compiler code such as "C1008": a capital letter, then letters and at
// least one digit.
bool is_code(std::string_view w) {
    // is_alpha is tested before isupper, so a non-ASCII first byte is rejected regardless of the
    // locale. Examples: "C1008" passes; "error" has no digit; "c1008" starts lower-case.
    if (w.empty() || !is_alpha(w[0]) || !std::isupper((unsigned char)w[0])) return false;
    bool has_digit = false;
    for (char c : w) {
        if (is_digit(c)) has_digit = true;
        else if (!is_alpha(c)) return false;
    }
    return has_digit;
}

// NVIDIA: "0(12) : error C1008: text"; the compiler's code stays in the text.
bool parse_nvidia(std::string_view s, Parsed* p) {
    long string_index, line;
    // p is written only after the place and its colon have matched, so a false return leaves p as
    // it was.
    if (!take_number(s, &string_index) || !take_char(s, '(') || !take_number(s, &line) ||
        !take_char(s, ')'))
        return false;
    s = skip_blanks(s);
    if (!take_char(s, ':')) return false;
    s = skip_blanks(s);
    p->line = line;
    // Only the first colon after the place splits the severity and code from the text.
    size_t colon = s.find(':');
    if (colon == std::string_view::npos) {
        p->kind.clear();
        p->text = trim(s);
        return true;
    }
    std::string_view head = trim(s.substr(0, colon));
    std::string_view body = trim(s.substr(colon + 1));
    size_t sp = head.rfind(' ');
    std::string_view last = sp == std::string_view::npos ? head : head.substr(sp + 1);
    const bool code = is_code(last);
    // Example: "0(12) : error C1008: undefined variable" gives head "error C1008", code "C1008",
    // severity "error" and text "undefined variable". A head of just "C1008" gives an empty
    // severity.
    std::string_view severity = code ? trim(head.substr(0, head.size() - last.size())) : head;
    for (char c : severity) {
        // For example, "0(3) : 'foo' : syntax error" has a quote in its head, so its whole
        // remainder becomes the text.
        if (!is_alpha(c) && !is_blank(c)) {
            // Not a severity: keep the whole remainder as text.
            p->kind.clear();
            p->text = trim(s);
            return true;
        }
    }
    p->kind.set(severity);
    if (code) p->code = last;
    p->text = body;
    return true;
}

// glslang, AMD, Intel on Windows, Apple: "ERROR: 0:12: text".
bool parse_prefixed(std::string_view s, Parsed* p) {
    // A local Kind leaves p untouched when the place after the severity is missing. parse_unplaced
    // then re-reads the severity itself.
    Kind kind;
    std::string_view rest = s;
    if (!take_severity(rest, &kind)) return false;
    long string_index, line;
    if (!take_number(rest, &string_index) || !take_char(rest, ':') || !take_number(rest, &line) ||
        !take_char(rest, ':'))
        return false;
    p->line = line;
    p->kind = kind;
    p->text = trim(rest);
    return true;
}

// Lines without a place: "error: text", or anything else as plain text.
void parse_unplaced(std::string_view s, Parsed* p) {
    std::string_view rest = s;
    if (take_severity(rest, &p->kind)) {
        p->text = trim(rest);
    } else {
        p->kind.clear();
        p->text = trim(s);
    }
    p->line = -1;
}

// "replace" turns any invalid byte into U+FFFD instead of raising.
PyObject* from_view(std::string_view v) { return PyUnicode_DecodeUTF8(v.data(), (Py_ssize_t)v.size(), "replace"); }

// The message text: "code: text" when the driver gave a code.
Ref text_of(const Parsed& p) {
    // An empty Ref means an exception is set; the caller checks only for emptiness.
    Ref text = Ref::steal(from_view(p.text));
    if (!text || p.code.empty()) return text;
    Ref code = Ref::steal(from_view(p.code));
    if (!code) return code;
    // Example: code "C1008" and text "undefined" give "C1008: undefined".
    return Ref::steal(PyUnicode_FromFormat("%U: %U", code.get(), text.get()));
}

PyObject* create_glsl_message_from_string(PyObject* line, PyObject* source_file, PyObject* source_map) {
    if (!PyUnicode_Check(line)) {
        PyErr_Format(PyExc_TypeError, "log line must be str, not %.200s", Py_TYPE(line)->tp_name);
        return nullptr;
    }
    Py_ssize_t size;
    // The UTF-8 buffer belongs to the str object, so the views in p stay valid while the caller
    // holds line.
    const char* utf8 = PyUnicode_AsUTF8AndSize(line, &size);
    if (!utf8) return nullptr;
    std::string_view s = skip_blanks(std::string_view(utf8, (size_t)size));
    Parsed p;
    // The Mesa and NVIDIA forms start with digits and the prefixed form with a severity word, so
    // at most one of the three matches. Anything else becomes an unplaced message.
    if (!parse_mesa(s, &p) && !parse_nvidia(s, &p) && !parse_prefixed(s, &p)) parse_unplaced(s, &p);

    // The kind may be the empty string; message_str then skips the kind piece.
    Ref kind = Ref::steal(from_view(p.kind.view()));
    Ref text = kind ? text_of(p) : Ref();
    if (!text) return nullptr;
    PyObject* origin = frame::intern("GLSL");
    if (!origin) return nullptr;

    // Output line n (1-based) is source_map[n - 1]: (text, unit, line index, parent_refs).
    Py_ssize_t index = p.line - 1;
    // count stays -1 when the line has no place or there is no map, so the test below always takes
    // the unplaced branch.
    Py_ssize_t count = -1;
    if (p.line > 0 && source_map != Py_None) {
        count = PySequence_Size(source_map);
        if (count < 0) return nullptr;
    }
    if (index < 0 || index >= count) {
        Ref refs = Ref::steal(PyList_New(0));
        if (!refs) return nullptr;
        return make_message(&message_type, refs.get(), source_file, -1, Py_None, -1, kind.get(), origin,
                            text.get(), line);
    }
    // Every item is taken as a new reference: the map's own __getitem__ or
    // __len__ may change it meanwhile.
    Ref entry = Ref::steal(PySequence_GetItem(source_map, index));
    if (!entry) return nullptr;
    // PySequence_Size can raise; that error is kept rather than replaced by the TypeError.
    if (!PySequence_Check(entry.get()) || PySequence_Size(entry.get()) != 4) {
        if (!PyErr_Occurred())
            PyErr_Format(PyExc_TypeError,
                         "source map entry %zd must be (text, unit, line index, parent_refs), got %.200s",
                         index, Py_TYPE(entry.get())->tp_name);
        return nullptr;
    }
    // Entry item 0, the line text, is not used. Each later item is fetched only if the one before
    // succeeded, and the one null check below covers all three.
    Ref unit = Ref::steal(PySequence_GetItem(entry.get(), 1));
    Ref line_index = unit ? Ref::steal(PySequence_GetItem(entry.get(), 2)) : Ref();
    Ref refs = line_index ? Ref::steal(PySequence_GetItem(entry.get(), 3)) : Ref();
    if (!refs) return nullptr;
    int32_t li;
    // to_int32 converts the line index; a value that does not convert raises.
    if (!frame::to_int32(line_index.get(), &li)) return nullptr;
    // output_line is the 0-based index into the map, not the driver's 1-based line.
    return make_message(&message_type, refs.get(), source_file, (int32_t)index, unit.get(), li,
                        kind.get(), origin, text.get(), line);
}

PyObject* py_create(PyObject*, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_create;
    PyObject *line, *source_file, *source_map;
    if (!frame::parse(f, args, kwds, &line, &source_file, &source_map)) return f.fail(__LINE__);
    PyObject* r = create_glsl_message_from_string(line, source_file, source_map);
    return r ? r : f.fail(__LINE__);
}

// Python-level entry point. body also exports the C function itself through frame::export_function
// for other modules.
PyMethodDef functions[] = {
    {"create_glsl_message_from_string", (PyCFunction)(void (*)())py_create, METH_VARARGS | METH_KEYWORDS,
     nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// ------------------------------------------------------------------ registration

int register_classes(PyObject* module) {
    frame::ClassSpec m{};
    m.type = &message_type;
    m.dotted = kMessage.dotted;
    m.short_name = kMessageClass;
    m.basicsize = sizeof(GlslMessage);
    m.doc =
        "GlslMessage(parent_refs, source_file, int output_line, unit, int line_index, kind, "
        "origin, text, raw_line)\n\n"
        "One GLSL diagnostic, placed at the unit and line where its text was written.\n"
        "str() reads like a compiler diagnostic: \"unit:line: kind: text\" (1-based line),\n"
        "then one \"included from unit:line\" per include site, outermost last.";
    m.tp_new = message_new;
    // Installs the seven object slots from message_fields into the class spec.
    frame::FieldSet<message_fields>::install(&m);
    m.getset = message_getset;
    m.methods = message_methods;
    m.tp_repr = message_repr;
    if (frame::register_class(module, m) < 0) return -1;
    // tp_str is assigned after register_class, which is why PyType_Modified runs at the end of
    // this function.
    message_type.tp_str = message_str;

    frame::ClassSpec e{};
    e.type = &exception_type;
    e.dotted = kException.dotted;
    e.short_name = kExceptionClass;
    e.basicsize = sizeof(GlslException);
    e.doc = "GlslException(message)\n\nA GLSL failure; `message` is the GlslMessage that reports it.";
    // The base type is Exception, so instances can be raised and caught as exceptions.
    e.base = exception_base();
    e.tp_new = exception_new;
    e.tp_dealloc = exception_dealloc;
    e.tp_traverse = exception_traverse;
    e.tp_clear = exception_clear;
    e.getset = exception_getset;
    e.methods = exception_methods;
    // Exceptions pickle as (type, args); the message itself refuses.
    e.pickle = frame::Pickle::none;
    if (frame::register_class(module, e) < 0) return -1;
    // tp_init and tp_str are replaced after registration; exception_init accepts what the base
    // initialiser would reject.
    exception_type.tp_init = exception_init;
    exception_type.tp_str = exception_str;
    // The slots were changed after the types were readied, so PyType_Modified makes Python drop
    // any cached lookups.
    PyType_Modified(&exception_type);
    PyType_Modified(&message_type);
    return 0;
}

int body(PyObject* module) {
    // Exports the C entry point under kCreateName with kCreateSig, so other extension modules can
    // call it without going through Python.
    return frame::export_function(module, kCreateName, (void*)create_glsl_message_from_string, kCreateSig);
}

// An m_size of -1 tells Python the module keeps its state in globals and cannot be created again
// per interpreter.
PyModuleDef def = {PyModuleDef_HEAD_INIT, "glsl_message", nullptr, -1, functions,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::glsl_message

PyMODINIT_FUNC PyInit_glsl_message() {
    using namespace vesk::glsl_message;
    // Passes the module definition and both hooks to frame::init_module, which builds the module.
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    init.body = body;
    return frame::init_module(init);
}
