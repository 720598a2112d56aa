// The texture units of a Context: which texture each unit holds, bound
// only when that changes.
#include "internal.hpp"

#include "vesk/opengl/buffers/texture.hpp"

#include <cstring>

namespace vesk::context::detail {

PyTypeObject units_type;

namespace {

constexpr const char* kFile = "vesk\\opengl\\context\\texture_units.cpp";
const frame::Scope kUnits{kUnitsDotted, kFile};
frame::Function f_units_new{kUnits, "__cinit__"};
frame::Function f_set_texture{kUnits, "set_texture", "self, int unit, texture"};

TextureUnitsVtab units_vtab;

TextureUnits* as_units(PyObject* o) { return reinterpret_cast<TextureUnits*>(o); }

// Bind `id` (0: nothing) to `target` of `unit` without changing the active
// unit: glBindTextureUnit where GL has it; otherwise through the active
// unit, which is restored.
void bind_unit(GLuint unit, GLenum target, GLuint id) {
    // Both entry points are loader pointers, null when GL lacks them; binding by unit needs only
    // the name, not the target.
    if (glBindTextureUnit && id != 0) {
        glBindTextureUnit(unit, id);
        return;
    }
    if (glBindTextures && id == 0) {
        // A null name array with count 1 unbinds every target of this one unit.
        glBindTextures(unit, 1, nullptr);  // every target of the unit
        return;
    }
    // On the fallback path the active unit is read first and restored last, so callers relying on
    // it see no change.
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0 + unit);
    if (id != 0) {
        glBindTexture(target, id);
    } else {
        // Without glBindTextures only the two targets this module's textures use are cleared on
        // the unit.
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    }
    glActiveTexture(static_cast<GLenum>(active));
}

void forget_unit(UnitBinding* u) {
    u->known = 0;
    u->target = 0;
    u->gl_id = 0;
    // Dropping the cache's reference can free the texture.
    Py_CLEAR(u->texture);
}

// The class's short name, for messages.
const char* short_name(PyObject* o) {
    const char* name = Py_TYPE(o)->tp_name;
    const char* dot = std::strrchr(name, '.');
    return dot ? dot + 1 : name;
}

PyObject* set_texture(TextureUnits* self, int32_t unit, PyObject* texture, int skip) {
    const frame::Function& f = f_set_texture;
    frame::Ref r;
    if (!skip) {
        frame::Ref number = frame::Ref::steal(PyLong_FromLong(unit));
        if (!number) return f.fail(__LINE__);
        if (f.dispatch(self, &r, number.get(), texture)) return f.result(std::move(r), __LINE__);
    }
    if (!usable(self->gl_context, "TextureUnits")) return f.fail(__LINE__);
    // max_units is at least 1 (make_units), so unit 0 always passes; units from kCachedUnits
    // upward pass too but have no cache entry and are rebound on every call.
    if (unit < 0 || unit >= self->max_units) {
        PyErr_Format(PyExc_ValueError, "texture unit %d is outside 0 .. %d", (int)unit,
                     (int)self->max_units - 1);
        return f.fail(__LINE__);
    }
    UnitBinding* cached = unit < kCachedUnits ? &self->units[unit] : nullptr;
    if (texture == Py_None) {
        // A known unit with target 0 already holds nothing, so a repeated unbind makes no GL call.
        if (cached && cached->known && cached->target == 0) return frame::none();
        bind_unit(static_cast<GLuint>(unit), 0, 0);
        if (cached) {
            forget_unit(cached);
            // After the unbind the unit is known to be empty: target 0, no texture.
            cached->known = 1;
        }
        return frame::none();
    }
    if (!frame::require_convert(texture, texture_type)) return f.fail(__LINE__);
    auto* t = reinterpret_cast<texture::Texture*>(texture);
    if (!texture::usable(t, short_name(texture))) return f.fail(__LINE__);
    // Object, name and target must all match; the same Texture object whose gl_id has changed is
    // bound again.
    if (cached && cached->known && cached->texture == texture && cached->gl_id == t->gl_id &&
        cached->target == t->target)
        return frame::none();
    // A unit holds one texture per target: drop the other target's.
    if (!cached || !cached->known || (cached->target != 0 && cached->target != t->target))
        bind_unit(static_cast<GLuint>(unit), 0, 0);
    bind_unit(static_cast<GLuint>(unit), t->target, t->gl_id);
    // used_units bounds what unbind_units clears at end_frame; binding unit 5 alone makes it 6, so
    // units 0 through 5 are unbound.
    if (unit >= self->used_units) self->used_units = unit + 1;
    if (cached) {
        // The reference keeps the texture, and so its name, alive while
        // the cache says the unit holds it.
        Py_INCREF(texture);
        forget_unit(cached);
        cached->known = 1;
        cached->target = t->target;
        cached->gl_id = t->gl_id;
        cached->texture = texture;
    }
    return frame::none();
}

PyObject* py_set_texture(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    int32_t unit;
    PyObject* texture;
    if (!frame::parse_vector(f_set_texture, args, nargs, kwnames, &unit, &texture))
        return f_set_texture.fail(__LINE__);
    // Skip 1: the Python method must not dispatch back to a Python override of itself.
    return set_texture(as_units(self), unit, texture, 1);
}

PyObject* units_new(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_TypeError, "TextureUnits objects come from Context.texture_units");
    return f_units_new.fail(__LINE__);
}

int units_traverse(PyObject* o, visitproc visit, void* arg) {
    // The cached textures are the only object references this type owns, so they are all the
    // collector needs to visit.
    for (UnitBinding& u : as_units(o)->units) Py_VISIT(u.texture);
    return 0;
}

int units_clear(PyObject* o) {
    for (UnitBinding& u : as_units(o)->units) forget_unit(&u);
    return 0;
}

void units_dealloc(PyObject* o) {
    PyObject_GC_UnTrack(o);
    units_clear(o);
    Py_TYPE(o)->tp_free(o);
}

PyObject* get_max_units(PyObject* o, void*) { return PyLong_FromLong(as_units(o)->max_units); }

PyMethodDef units_methods[] = {
    {"set_texture", (PyCFunction)(void (*)())py_set_texture, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef units_getset[] = {
    {"max_units", get_max_units, nullptr,
     "The number of texture units (GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyObject* make_units(const glsupport::ContextToken& context) {
    auto* self = reinterpret_cast<TextureUnits*>(units_type.tp_alloc(&units_type, 0));
    if (!self) return nullptr;
    self->vtab = &units_vtab;
    self->gl_context = context;
    GLint n = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &n);
    // A non-positive count read from GL is raised to 1 so the valid unit range is never empty.
    self->max_units = n > 0 ? n : 1;
    self->used_units = 0;
    return reinterpret_cast<PyObject*>(self);
}

void forget_units(TextureUnits* units) {
    for (UnitBinding& u : units->units) forget_unit(&u);
}

void unbind_units(TextureUnits* units) {
    if (units->used_units > 0) {
        if (glBindTextures) {
            // One call with a null array unbinds every target of units 0 through used_units - 1.
            glBindTextures(0, units->used_units, nullptr);
        } else {
            for (int32_t i = 0; i < units->used_units; ++i) bind_unit(static_cast<GLuint>(i), 0, 0);
        }
    }
    units->used_units = 0;
    // The cache is forgotten even when nothing was bound, dropping every texture reference it
    // held.
    forget_units(units);
}

int register_units(PyObject* module) {
    // The entry table is filled before the class is registered, so it is complete once the type is
    // visible.
    units_vtab.set_texture = set_texture;
    frame::ClassSpec c{};
    c.type = &units_type;
    c.dotted = kUnitsDotted;
    c.short_name = kTextureUnits;
    c.basicsize = sizeof(TextureUnits);
    c.doc = "The texture units of a Context (its texture_units); made by the Context.";
    c.tp_new = units_new;
    c.tp_dealloc = units_dealloc;
    c.tp_traverse = units_traverse;
    c.tp_clear = units_clear;
    c.methods = units_methods;
    c.getset = units_getset;
    c.vtable = &units_vtab;
    return frame::register_class(module, c);
}

}  // namespace vesk::context::detail
