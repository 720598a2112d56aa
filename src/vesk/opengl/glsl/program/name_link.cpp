// The program name shared by a Program and the uniforms and blocks made for
// it, and the context check every use of it goes through.
#include "internal.hpp"

namespace vesk::program::detail {
namespace {

NameLink* live = nullptr;  // owned links not released yet

NameLink* new_link(GLuint id, bool owned) {
    auto* l = static_cast<NameLink*>(PyMem_Malloc(sizeof(NameLink)));
    if (!l) {
        PyErr_NoMemory();
        return nullptr;
    }
    glsupport::own(&l->name, glsupport::NameKind::program, id);
    l->refs = 1;
    l->owned = owned;
    l->prev = nullptr;
    l->next = nullptr;
    if (owned) {
        l->next = live;
        if (live) live->prev = l;
        live = l;
    }
    return l;
}

void unlist(NameLink* l) {
    if (!l->owned) return;
    if (l->prev) l->prev->next = l->next;
    else if (live == l) live = l->next;
    if (l->next) l->next->prev = l->prev;
    l->prev = l->next = nullptr;
    l->owned = false;
}

}  // namespace

NameLink* link_owned(GLuint id) { return new_link(id, true); }

NameLink* link_for(GLuint id) {
    for (NameLink* l = live; l; l = l->next)
        if (l->name.id == id && glsupport::is_current(l->name.context)) return link_ref(l);
    return new_link(id, false);
}

void link_release(NameLink* l) {
    if (!l) return;
    if (l->owned) {
        unlist(l);
        glsupport::release(&l->name);
    }
    // An unowned link names the caller's program: only forgotten.
    l->name.id = 0;
}

void link_unref(NameLink* l) {
    if (!l || --l->refs > 0) return;
    link_release(l);
    PyMem_Free(l);
}

bool refuse_use(const NameLink* l, const char* kind, PyObject* name) {
    if (l->name.id == 0)
        PyErr_Format(PyExc_RuntimeError, "%s '%U' belongs to a released program", kind, name);
    else if (!glsupport::current_context().valid())
        PyErr_Format(PyExc_RuntimeError, "the OpenGL context of %s '%U' is not current", kind, name);
    else
        PyErr_Format(PyExc_RuntimeError, "%s '%U' belongs to another OpenGL context", kind, name);
    return false;
}

}  // namespace vesk::program::detail
