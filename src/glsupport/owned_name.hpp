// Ownership of one GL name: an object deletes only a name it generated, and
// only while the context it generated the name in is current. Released after
// that context closed, or under another context, it forgets the name: the
// number may by then name someone else's object. Every use of the name goes
// through `usable`, which refuses it under any other context.
#pragma once

#include "glsupport/glsupport.hpp"

namespace glsupport {

// What kind of GL object a name is, which selects its deleter.
enum class NameKind : uint8_t { buffer, vertex_array, texture, framebuffer, renderbuffer, program, shader };

struct OwnedName {
    uint32_t id;           // 0: nothing owned
    NameKind kind;
    ContextToken context;  // current when `id` was generated
};

// Record `id` as just generated under the current context.
inline void own(OwnedName* n, NameKind kind, uint32_t id) {
    n->id = id;
    n->kind = kind;
    n->context = current_context();
}

// Delete the name when its context is current, otherwise forget it;
// nothing is owned afterwards.
void release(OwnedName* n);

// True when the name may be used now: it exists and its context is current.
// Otherwise RuntimeError: "no current OpenGL context", "<what> belongs to
// another OpenGL context", or "<what> has no OpenGL object" (released or
// never made), and false.
bool usable_slow(const OwnedName& n, const char* what);
inline bool usable(const OwnedName& n, const char* what) {
    if (__builtin_expect(n.id != 0 && is_current(n.context), 1)) return true;
    return usable_slow(n, what);
}

// For a class whose name field can be overwritten (restoring a pickled
// state does): the field must hold the name this object generated, or the
// call would reach another object's GL data. RuntimeError otherwise.
bool usable_as(const OwnedName& n, uint32_t field, const char* what);

}  // namespace glsupport
