// Textures: the Texture base, Texture2D, the sampling parameters and their
// presets. TextureArray2D lives in texture/array.cpp, image loading in
// texture/load.cpp and the decoders beside it.
#include "texture.hpp"

#include "texture/gl_state.hpp"
#include "texture/internal.hpp"

#include <cstddef>
#include <cstdio>

namespace vesk::texture {
namespace detail {

// These are in detail, with external linkage, so the module's other files can reach them. The
// definitions in the anonymous namespace below are private to this file.
PyTypeObject texture_type;
PyTypeObject texture2d_type;
PyTypeObject parameter_type;
Texture2DVtab texture2d_vtab;

}  // namespace detail

namespace {

using namespace detail;

PyTypeObject parameters_type;
TextureVtab texture_vtab;

const frame::Scope kTextureScope{"vesk.opengl.buffers.texture.Texture", kFile};
const frame::Scope kTexture2DScope{"vesk.opengl.buffers.texture.Texture2D", kFile};
const frame::Scope kParameterScope{"vesk.opengl.buffers.texture.TextureParameter2D", kFile};

// f_bind is declared under Texture. Texture2D's bind delegates to texture_bind, so it dispatches
// and reports under the base's dotted name.
frame::Function f_bind{kTextureScope, "bind", "self"};
frame::Function f_new{kTexture2DScope, "__cinit__",
                      "int width, int height, GLenum internal_format, GLenum pixel_format, "
                      "GLenum pixel_type, TextureParameter2D parameters"};
frame::Function f_resize{kTexture2DScope, "resize", "self, int width, int height"};
frame::Function f_read{kTexture2DScope, "read", "self", "bytes"};
frame::Function f_parameter_new{kParameterScope, "__cinit__",
                                "GLenum min_filter, GLenum mag_filter, GLenum wrap_s, GLenum wrap_t"};

Texture* cast(PyObject* o) { return reinterpret_cast<Texture*>(o); }
Texture2D* cast2d(PyObject* o) { return reinterpret_cast<Texture2D*>(o); }

// It takes void* so that Texture and Texture2D pointers both work, and returns the instance's
// class name for error messages.
const char* what(const void* self) { return Py_TYPE(reinterpret_cast<const PyObject*>(self))->tp_name; }

}  // namespace

// ================================================================== Texture

namespace detail {

PyObject* texture_bind(Texture* self, int skip) {
    const frame::Function& f = f_bind;
    frame::Ref r;
    // With skip 0, a Python subclass's override answers instead.
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    if (!usable(self, what(self))) return f.fail(__LINE__);
    // The texture binds to its own target and stays bound, unlike specify_2d and read, which put
    // the caller's binding back.
    glBindTexture(self->target, self->gl_id);
    return frame::none();
}

PyObject* new_texture(PyTypeObject* t, frame::Fields fields, void* vtab, GLenum target) {
    // The context is checked first, because glGenTextures needs one.
    if (!glsupport::require_context()) return nullptr;
    PyObject* o = frame::alloc_instance(t, fields);
    if (!o) return nullptr;
    Texture* self = cast(o);
    self->vtab = vtab;
    self->target = target;
    GLuint id = 0;
    // The name is generated only after allocation succeeds, so a failed allocation creates no
    // texture name. No storage is specified here, and the size fields are left as allocated.
    glGenTextures(1, &id);
    self->gl_id = id;
    // This records the name with the current context, for the usable() checks and for release in
    // dealloc_texture.
    glsupport::own(&self->_owned, glsupport::NameKind::texture, id);
    return o;
}

void dealloc_texture(PyObject* o, frame::Fields fields) {
    // The GL name is released before the object fields are dropped and the memory is freed.
    glsupport::release(&cast(o)->_owned);
    frame::dealloc_instance(o, fields);
}

}  // namespace detail

namespace {

// skip 1 runs the C body, as in the other Python wrappers.
PyObject* py_bind(PyObject* self, PyObject*) { return texture_bind(cast(self), 1); }

PyObject* get_gl_id(PyObject* o, void*) { return PyLong_FromUnsignedLong(cast(o)->gl_id); }
PyObject* get_target(PyObject* o, void*) { return PyLong_FromUnsignedLong(cast(o)->target); }
PyObject* get_width(PyObject* o, void*) { return PyLong_FromLong(cast(o)->width); }
PyObject* get_height(PyObject* o, void*) { return PyLong_FromLong(cast(o)->height); }

PyObject* texture_repr(PyObject* o) {
    Texture* t = cast(o);
    return PyUnicode_FromFormat("<%s gl_id=%u %dx%d>", Py_TYPE(o)->tp_name, (unsigned)t->gl_id,
                                (int)t->width, (int)t->height);
}

// The base class holds no object fields for dealloc to drop.
constexpr frame::Fields no_fields{nullptr, 0};
void texture_dealloc(PyObject* o) { dealloc_texture(o, no_fields); }

PyMethodDef texture_methods[] = {
    {"bind", py_bind, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef texture_getset[] = {
    {"gl_id", get_gl_id, nullptr, "The GL texture name, as an int.", nullptr},
    {"target", get_target, nullptr, "GL_TEXTURE_2D or GL_TEXTURE_2D_ARRAY, as an int.", nullptr},
    {"width", get_width, nullptr, "Width of level 0 in pixels.", nullptr},
    {"height", get_height, nullptr, "Height of level 0 in pixels.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ================================================================== Texture2D

const Py_ssize_t texture2d_offsets[] = {offsetof(Texture2D, parameters)};
// There is one object field, parameters, at the listed offset. The same list is passed to
// new_texture, dealloc_texture and FieldSet::install.
constexpr frame::Fields texture2d_fields{texture2d_offsets, 1};

const TextureParameter2D* parameters_of(Texture2D* self) {
    // An unchecked cast. It holds for instances made by texture2d_new, which accepts only a
    // TextureParameter2D.
    return reinterpret_cast<const TextureParameter2D*>(self->parameters);
}

}  // namespace

bool detail::specify_2d(Texture2D* self, int32_t w, int32_t h, const void* pixels, int alignment,
                        int previous_levels, const GLint* swizzle, const char* what) {
    const TextureParameter2D* p = parameters_of(self);
    const int levels = levels_for(p, w, h);
    const GLenum ifmt = self->internal_format, fmt = self->pixel_format, type = self->pixel_type;
    ScratchBinding binding;
    // bind_scratch and restore(binding) bracket every GL call below, so the caller's texture
    // binding comes back as found.
    bind_scratch(&binding, GL_TEXTURE_2D, self->base.gl_id);
    PixelStore store;
    // The unpack state is made plain with the given alignment for the level-0 upload, and restored
    // before the error check.
    use_plain_pixels(&store, false, alignment);
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)ifmt, w, h, 0, fmt, type, pixels);
    // With data and more than one level, GL derives the lower levels from level 0. Without data,
    // each level is allocated empty.
    if (levels > 1 && pixels) {
        glGenerateMipmap(GL_TEXTURE_2D);
    } else {
        for (int level = 1; level < levels; ++level) {
            // Each level halves both sides but never goes below 1. For 256 x 64 at level 7, 256 >>
            // 7 = 2 and 64 >> 7 = 0 becomes 1, giving 2 x 1.
            const int32_t lw = w >> level ? w >> level : 1, lh = h >> level ? h >> level : 1;
            glTexImage2D(GL_TEXTURE_2D, level, (GLint)ifmt, lw, lh, 0, fmt, type, nullptr);
        }
    }
    // Levels a larger texture had: emptied, so they hold no memory.
    for (int level = levels; level < previous_levels; ++level)
        glTexImage2D(GL_TEXTURE_2D, level, (GLint)ifmt, 0, 0, 0, fmt, type, nullptr);
    // The parameters are applied only after every level of the new size is specified.
    apply_parameters(GL_TEXTURE_2D, p, levels);
    // A null swizzle leaves the texture's swizzle as it was.
    if (swizzle) glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    restore(store);
    restore(binding);
    // The check comes after both restores, so the caller's state is back even on failure. Only
    // success records the new size, so width and height always describe the last successful
    // specification.
    if (!check_gl(what)) return false;
    self->base.width = w;
    self->base.height = h;
    return true;
}

namespace {

// Texture2D has no bind body of its own; it shares the base's, under the same Function.
PyObject* texture2d_bind(Texture2D* self, int skip) { return texture_bind(&self->base, skip); }

PyObject* texture2d_resize(Texture2D* self, int32_t w, int32_t h, int skip) {
    const frame::Function& f = f_resize;
    frame::Ref r;
    // The override check is done here by hand, and w and h are boxed only when may_override allows
    // an override.
    if (!skip && frame::Function::may_override((PyObject*)self)) {
        frame::Ref pw = frame::Ref::steal(PyLong_FromLong(w));
        // h is boxed only if w was, so a failure of either shows up once, through the test on ph.
        frame::Ref ph = frame::Ref::steal(pw ? PyLong_FromLong(h) : nullptr);
        if (!ph) return f.fail(__LINE__);
        if (f.dispatch(self, &r, pw.get(), ph.get())) return f.result(std::move(r), __LINE__);
    }
    if (!usable(&self->base, what(self))) return f.fail(__LINE__);
    if (!check_size(what(self), w, h)) return f.fail(__LINE__);
    // The text names the call in check_gl's error message; snprintf cuts a long class name to fit
    // the 160 bytes.
    char doing[160];
    std::snprintf(doing, sizeof doing, "%s.resize(%d, %d)", what(self), (int)w, (int)h);
    // The level count is computed from the current size before specify_2d replaces it, so levels
    // the old size had and the new one lacks are emptied. If the old size had 9 levels and the new
    // one 7, levels 7 and 8 become 0 x 0.
    const int previous = levels_for(parameters_of(self), self->base.width, self->base.height);
    // Null pixels give storage only, with undefined contents; no pixel data is read, whatever the
    // alignment.
    if (!specify_2d(self, w, h, nullptr, 4, previous, nullptr, doing)) return f.fail(__LINE__);
    return frame::none();
}

PyObject* texture2d_read(Texture2D* self, int skip) {
    const frame::Function& f = f_read;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    if (!usable(&self->base, what(self))) return f.fail(__LINE__);
    // This is the bytes per pixel of the transfer. texture2d_new rejects pairs for which
    // pixel_size gives 0.
    const int size = pixel_size(self->pixel_format, self->pixel_type);
    // The size covers level 0 only and is computed in Py_ssize_t. A 640 x 480 texture read as
    // GL_RGBA/GL_UNSIGNED_BYTE at 4 bytes a pixel gives 1,228,800.
    const Py_ssize_t bytes = (Py_ssize_t)self->base.width * self->base.height * size;
    // The bytes are allocated uninitialised, and glGetTexImage writes straight into them.
    frame::Ref out = frame::Ref::steal(PyBytes_FromStringAndSize(nullptr, bytes));
    if (!out) return f.fail(__LINE__);
    // An empty texture returns empty bytes without touching GL.
    if (bytes == 0) return out.release();
    ScratchBinding binding;
    bind_scratch(&binding, GL_TEXTURE_2D, self->base.gl_id);
    PixelStore store;
    // Alignment 1 keeps the rows tight, matching the byte count above for any width: a 3-pixel
    // GL_RGB/GL_UNSIGNED_BYTE row is 9 bytes, not padded to 12.
    use_plain_pixels(&store, true, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, self->pixel_format, self->pixel_type, PyBytes_AS_STRING(out.get()));
    restore(store);
    restore(binding);
    char doing[160];
    std::snprintf(doing, sizeof doing, "%s.read()", what(self));
    // On a GL error, out is dropped by its Ref and the error is raised instead.
    if (!check_gl(doing)) return f.fail(__LINE__);
    return out.release();
}

PyObject* py_resize(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_resize;
    int32_t w, h;
    if (!frame::parse_vector(f, args, nargs, kwnames, &w, &h)) return f.fail(__LINE__);
    return texture2d_resize(cast2d(self), w, h, 1);
}

PyObject* py_read(PyObject* self, PyObject*) { return texture2d_read(cast2d(self), 1); }

}  // namespace

PyObject* detail::new_texture2d(PyTypeObject* t, uint32_t ifmt, uint32_t fmt, uint32_t type,
                                PyObject* parameters) {
    PyObject* o = new_texture(t, texture2d_fields, &texture2d_vtab, GL_TEXTURE_2D);
    if (!o) return nullptr;
    Texture2D* self = cast2d(o);
    self->internal_format = ifmt;
    self->pixel_format = fmt;
    self->pixel_type = type;
    // set_field stores parameters in the object field. No storage is specified here; texture2d_new
    // follows with specify_2d.
    frame::set_field(&self->parameters, parameters);
    return o;
}

namespace {

PyObject* texture2d_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_new;
    int32_t w, h;
    uint32_t ifmt, fmt, type;
    PyObject* parameters;
    // frame::required with parameter_type rejects anything but a TextureParameter2D before any GL
    // work is done.
    if (!frame::parse(f, args, kwds, &w, &h, &ifmt, &fmt, &type,
                      frame::required(&parameters, &parameter_type)))
        return f.fail(__LINE__);
    if (!glsupport::require_context()) return f.fail(__LINE__);
    if (!check_size(kTexture2D, w, h)) return f.fail(__LINE__);
    // pixel_size returns 0 for a format and type pair it does not know as a transfer. read()
    // depends on this check to compute a nonzero size.
    if (!pixel_size(fmt, type)) {
        PyErr_Format(PyExc_ValueError,
                     "Texture2D: pixel format 0x%04x with pixel type 0x%04x is not a pixel transfer",
                     (unsigned)fmt, (unsigned)type);
        return f.fail(__LINE__);
    }
    // o owns the new texture, so if specify_2d fails, dropping o deallocates the object and
    // releases its fresh GL name.
    frame::Ref o = frame::Ref::steal(new_texture2d(t, ifmt, fmt, type, parameters));
    if (!o) return f.fail(__LINE__);
    Texture2D* self = cast2d(o.get());
    char doing[200];
    std::snprintf(doing, sizeof doing,
                  "Texture2D(%d, %d) with internal format 0x%04x, pixel format 0x%04x, pixel type 0x%04x",
                  (int)w, (int)h, (unsigned)ifmt, (unsigned)fmt, (unsigned)type);
    // previous_levels is 0 because a new texture has no older levels to empty.
    if (!specify_2d(self, w, h, nullptr, 4, 0, nullptr, doing)) return f.fail(__LINE__);
    return o.release();
}

void texture2d_dealloc(PyObject* o) { dealloc_texture(o, texture2d_fields); }

PyObject* get_internal_format(PyObject* o, void*) { return PyLong_FromUnsignedLong(cast2d(o)->internal_format); }
PyObject* get_pixel_format(PyObject* o, void*) { return PyLong_FromUnsignedLong(cast2d(o)->pixel_format); }
PyObject* get_pixel_type(PyObject* o, void*) { return PyLong_FromUnsignedLong(cast2d(o)->pixel_type); }

// from_file is a class method that takes positional and keyword arguments.
PyMethodDef texture2d_methods[] = {
    {"resize", (PyCFunction)(void (*)())py_resize, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"read", py_read, METH_NOARGS, nullptr},
    {"from_file", (PyCFunction)(void (*)())texture2d_from_file, METH_CLASS | METH_VARARGS | METH_KEYWORDS,
     nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// No property has a setter. parameters is read by offset from the object field, so it stays the
// object given at construction.
PyGetSetDef texture2d_getset[] = {
    {"internal_format", get_internal_format, nullptr, "The GL internal format, as an int.", nullptr},
    {"pixel_format", get_pixel_format, nullptr, "The pixel format of uploads and read(), as an int.", nullptr},
    {"pixel_type", get_pixel_type, nullptr, "The pixel type of uploads and read(), as an int.", nullptr},
    {"parameters", frame::get_object_at, nullptr, "The TextureParameter2D it was made with.",
     frame::at(offsetof(Texture2D, parameters))},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ================================================================== TextureParameter2D

TextureParameter2D* castp(PyObject* o) { return reinterpret_cast<TextureParameter2D*>(o); }

// These are the only values mag_filter takes; min_filter also takes any value that uses_mipmaps
// accepts.
bool is_filter(uint32_t v) { return v == GL_NEAREST || v == GL_LINEAR; }
bool is_wrap(uint32_t v) {
    return v == GL_REPEAT || v == GL_CLAMP_TO_EDGE || v == GL_CLAMP_TO_BORDER || v == GL_MIRRORED_REPEAT ||
           v == GL_MIRROR_CLAMP_TO_EDGE;
}

// The values GL accepts, checked here so a bad one fails where it is
// written, not as a GL error at some later upload.
bool check_parameters(uint32_t min_filter, uint32_t mag_filter, uint32_t wrap_s, uint32_t wrap_t) {
    // The values are tested in table order, and only the first bad one is reported. With
    // mag_filter GL_LINEAR_MIPMAP_LINEAR and the others valid, the error names mag_filter and says
    // "filter".
    const struct {
        const char* name;
        uint32_t value;
        bool ok;
    } checks[] = {
        {"min_filter", min_filter, is_filter(min_filter) || uses_mipmaps(min_filter)},
        {"mag_filter", mag_filter, is_filter(mag_filter)},
        {"wrap_s", wrap_s, is_wrap(wrap_s)},
        {"wrap_t", wrap_t, is_wrap(wrap_t)},
    };
    for (const auto& c : checks) {
        if (c.ok) continue;
        PyErr_Format(PyExc_ValueError, "TextureParameter2D: %s %u (0x%04x) is not a valid %s", c.name,
                     (unsigned)c.value, (unsigned)c.value, c.name[0] == 'w' ? "wrap mode" : "filter");
        return false;
    }
    return true;
}

PyObject* make_parameter(PyTypeObject* t, uint32_t min_filter, uint32_t mag_filter, uint32_t wrap_s,
                         uint32_t wrap_t) {
    // The values are validated before allocation, so a bad value creates no object.
    if (!check_parameters(min_filter, mag_filter, wrap_s, wrap_t)) return nullptr;
    // make_parameter uses tp_alloc directly, so it serves both parameter_new and add_presets.
    PyObject* o = t->tp_alloc(t, 0);
    if (!o) return nullptr;
    TextureParameter2D* p = castp(o);
    // These fields have no setters, so an instance never changes after this point.
    p->min_filter = min_filter;
    p->mag_filter = mag_filter;
    p->wrap_s = wrap_s;
    p->wrap_t = wrap_t;
    return o;
}

PyObject* parameter_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_parameter_new;
    uint32_t v[4];
    // The arguments come in the order min_filter, mag_filter, wrap_s, wrap_t, as in the signature.
    if (!frame::parse(f, args, kwds, &v[0], &v[1], &v[2], &v[3])) return f.fail(__LINE__);
    PyObject* o = make_parameter(t, v[0], v[1], v[2], v[3]);
    return o ? o : f.fail(__LINE__);
}

PyObject* parameter_repr(PyObject* o) {
    TextureParameter2D* p = castp(o);
    // The enumerants are printed in decimal, in constructor argument order.
    return PyUnicode_FromFormat("TextureParameter2D(%u, %u, %u, %u)", (unsigned)p->min_filter,
                                (unsigned)p->mag_filter, (unsigned)p->wrap_s, (unsigned)p->wrap_t);
}

// The member pointer picks the field, so one template gives all four getters.
template <uint32_t TextureParameter2D::*M>
PyObject* get_value(PyObject* o, void*) {
    return PyLong_FromUnsignedLong(castp(o)->*M);
}

PyGetSetDef parameter_getset[] = {
    {"min_filter", get_value<&TextureParameter2D::min_filter>, nullptr, "GL_TEXTURE_MIN_FILTER value.", nullptr},
    {"mag_filter", get_value<&TextureParameter2D::mag_filter>, nullptr, "GL_TEXTURE_MAG_FILTER value.", nullptr},
    {"wrap_s", get_value<&TextureParameter2D::wrap_s>, nullptr, "GL_TEXTURE_WRAP_S value.", nullptr},
    {"wrap_t", get_value<&TextureParameter2D::wrap_t>, nullptr, "GL_TEXTURE_WRAP_T value.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ================================================================== TextureParameters2D

struct Preset {
    const char* name;
    uint32_t min_filter, mag_filter, wrap_s, wrap_t;
};
// add_presets turns these into TextureParameter2D objects through make_parameter, so they pass the
// same checks as values from Python.
constexpr Preset kPresets[] = {
    {"NEAREST_CLAMP", GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
    {"LINEAR_MIPMAP_WRAP", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT},
    {"LINEAR_MIPMAP_CLAMP", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
};

// No state: the class only carries the presets.
PyObject* parameters_new(PyTypeObject* t, PyObject*, PyObject*) { return t->tp_alloc(t, 0); }

int add_presets() {
    for (const Preset& p : kPresets) {
        frame::Ref v = frame::Ref::steal(
            make_parameter(&parameter_type, p.min_filter, p.mag_filter, p.wrap_s, p.wrap_t));
        // The preset is written into the type's dict directly; the dict keeps its own reference,
        // and v drops the local one. Either failure returns -1 with the error set.
        if (!v || PyDict_SetItemString(parameters_type.tp_dict, p.name, v.get()) < 0) return -1;
    }
    // Writing tp_dict directly bypasses the type's attribute cache, so PyType_Modified invalidates
    // it.
    PyType_Modified(&parameters_type);
    return 0;
}

// ================================================================== registration

int register_classes(PyObject* module) {
    // The tables are filled before any class is registered, so the ones published with the classes
    // are complete.
    texture_vtab.bind = texture_bind;
    texture2d_vtab.bind = texture2d_bind;
    texture2d_vtab.resize = texture2d_resize;
    texture2d_vtab.read = texture2d_read;

    frame::ClassSpec b{};
    b.type = &texture_type;
    b.dotted = kTextureScope.dotted;
    b.short_name = kTexture;
    b.basicsize = sizeof(Texture);
    b.doc =
        "Base class of the textures: one GL texture name, its target and the\n"
        "size of level 0. Made through Texture2D or TextureArray2D.";
    b.tp_dealloc = texture_dealloc;
    b.methods = texture_methods;
    b.getset = texture_getset;
    b.tp_repr = texture_repr;
    b.vtable = &texture_vtab;
    // Texture is registered first because Texture2D names it as its base.
    if (frame::register_class(module, b) < 0) return -1;

    frame::ClassSpec t{};
    t.type = &texture2d_type;
    t.dotted = kTexture2DScope.dotted;
    t.short_name = kTexture2D;
    t.basicsize = sizeof(Texture2D);
    t.doc =
        "A 2-D texture. The constructor makes an empty one (contents undefined,\n"
        "a frame-buffer attachment, say) of the given GL internal format, with\n"
        "pixel_format and pixel_type for transfers; Texture2D.from_file loads a\n"
        "PNG or JPEG image. Mip levels exist when the min filter of parameters\n"
        "uses them. Needs a current GL context.";
    t.base = &texture_type;
    t.tp_new = texture2d_new;
    frame::FieldSet<texture2d_fields>::install(&t);
    t.tp_dealloc = texture2d_dealloc;
    t.methods = texture2d_methods;
    t.getset = texture2d_getset;
    t.vtable = &texture2d_vtab;
    if (frame::register_class(module, t) < 0) return -1;
    // The array class is registered after Texture and Texture2D are.
    if (register_array(module) < 0) return -1;

    frame::ClassSpec p{};
    p.type = &parameter_type;
    p.dotted = kParameterScope.dotted;
    p.short_name = kTextureParameter2D;
    p.basicsize = sizeof(TextureParameter2D);
    p.doc =
        "Sampling parameters of a 2-D texture: the min and mag filters and the\n"
        "wrap modes along s and t, as GL enumerants (read-only).";
    p.tp_new = parameter_new;
    p.getset = parameter_getset;
    p.tp_repr = parameter_repr;
    // TextureParameter2D must be registered before add_presets allocates instances of it.
    if (frame::register_class(module, p) < 0) return -1;

    frame::ClassSpec s{};
    s.type = &parameters_type;
    s.dotted = "vesk.opengl.buffers.texture.TextureParameters2D";
    s.short_name = kTextureParameters2D;
    // The class has no instance state: the presets live on it as class attributes.
    s.basicsize = sizeof(PyObject);
    s.doc =
        "TextureParameters2D()\n\n"
        "The TextureParameter2D presets, as class attributes:\n"
        "NEAREST_CLAMP (NEAREST, NEAREST, CLAMP_TO_EDGE, CLAMP_TO_EDGE),\n"
        "LINEAR_MIPMAP_WRAP (LINEAR_MIPMAP_LINEAR, LINEAR, REPEAT, REPEAT),\n"
        "LINEAR_MIPMAP_CLAMP (LINEAR_MIPMAP_LINEAR, LINEAR, CLAMP_TO_EDGE, CLAMP_TO_EDGE).";
    s.tp_new = parameters_new;
    if (frame::register_class(module, s) < 0) return -1;
    // add_presets runs last, once both parameter classes are ready; its -1 fails the module's
    // registration.
    return add_presets();
}

// m_size -1 means the module's state is kept in the file-level globals.
PyModuleDef def = {PyModuleDef_HEAD_INIT, "texture", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::texture

PyMODINIT_FUNC PyInit_texture() {
    using namespace vesk::texture;
    frame::ModuleInit init{&def, kModule, detail::kFile};
    init.register_classes = register_classes;
    return frame::init_module(init);
}
