// TextureArray2D: RGBA8 layers of one size, each filled from an image file.
#include "gl_state.hpp"
#include "image.hpp"
#include "internal.hpp"

#include <cstddef>
#include <cstdio>

namespace vesk::texture::detail {
namespace {

// The Python type object for TextureArray2D, filled in by frame::register_class from the spec
// built in register_array.
PyTypeObject array_type;
// The table that instances point their vtab at; register_array fills both entries before the class
// is registered, so the table is complete before any instance can exist.
TextureArray2DVtab array_vtab;

const frame::Scope kScope{"vesk.opengl.buffers.texture.TextureArray2D",
                          "vesk\\opengl\\buffers\\texture\\array.cpp"};
frame::Function f_new{kScope, "__cinit__", "int width, int height, int layers, TextureParameter2D parameters"};
frame::Function f_load_layer{kScope, "load_layer", "self, int layer, path"};

// The single object field, parameters, handed to new_texture, dealloc_texture and
// FieldSet::install.
const Py_ssize_t offsets[] = {offsetof(TextureArray2D, parameters)};
constexpr frame::Fields fields{offsets, 1};

TextureArray2D* cast(PyObject* o) { return reinterpret_cast<TextureArray2D*>(o); }
// Reads the runtime type name, so errors from a Python subclass name the subclass rather than
// TextureArray2D.
const char* what(const void* self) { return Py_TYPE(reinterpret_cast<const PyObject*>(self))->tp_name; }
const TextureParameter2D* parameters_of(TextureArray2D* self) {
    return reinterpret_cast<const TextureParameter2D*>(self->parameters);
}

PyObject* array_bind(TextureArray2D* self, int skip) { return texture_bind(&self->base, skip); }

// Storage for every level and layer, contents undefined.
bool allocate(TextureArray2D* self, const char* doing) {
    const int32_t w = self->base.width, h = self->base.height;
    // One level unless the min filter samples mipmaps; for example, 256x64 with a mipmap filter
    // gives 9 levels.
    const int levels = levels_for(parameters_of(self), w, h);
    ScratchBinding binding;
    // Binds on the active unit and remembers the previous binding; the pixel store is set up after
    // it and both are undone in reverse order.
    bind_scratch(&binding, GL_TEXTURE_2D_ARRAY, self->base.gl_id);
    PixelStore store;
    // Unbinds any pixel-unpack buffer, so the nullptr below means no data rather than offset 0
    // into a bound buffer.
    use_plain_pixels(&store, false, 4);
    for (int level = 0; level < levels; ++level) {
        // Each level halves and clamps at 1; for 256x64, level 7 is 2x1 because 64 >> 7 is 0. The
        // layer count never shrinks with the level.
        const int32_t lw = w >> level ? w >> level : 1, lh = h >> level ? h >> level : 1;
        glTexImage3D(GL_TEXTURE_2D_ARRAY, level, GL_RGBA8, level ? lw : w, level ? lh : h, self->layers,
                     0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    // MAX_LEVEL becomes levels - 1, so sampling only reaches the levels that were allocated.
    apply_parameters(GL_TEXTURE_2D_ARRAY, parameters_of(self), levels);
    restore(store);
    restore(binding);
    // Any GL error from the allocation, such as running out of memory, becomes a Python exception
    // after the GL state has been restored.
    return check_gl(doing);
}

PyObject* load_layer(TextureArray2D* self, int32_t layer, PyObject* path, int skip) {
    const frame::Function& f = f_load_layer;
    frame::Ref r;
    // With skip 0 and a possibly overriding subclass, the Python override runs with the layer as
    // an int; if dispatch finds none, the C body below runs.
    if (!skip && frame::Function::may_override((PyObject*)self)) {
        frame::Ref index = frame::Ref::steal(PyLong_FromLong(layer));
        if (!index) return f.fail(__LINE__);
        if (f.dispatch(self, &r, index.get(), path)) return f.result(std::move(r), __LINE__);
    }
    // The context check comes before any GL call, so nothing is touched when another context is
    // current.
    if (!usable(&self->base, what(self))) return f.fail(__LINE__);
    if (layer < 0 || layer >= self->layers) {
        PyErr_Format(PyExc_IndexError, "layer %d is out of range for a texture array of %d layers",
                     (int)layer, (int)self->layers);
        return f.fail(__LINE__);
    }
    const int32_t w = self->base.width, h = self->base.height;
    image::Image im;
    // The limits pass the array's own width and height, so an image of a different size fails here
    // with an exception already set.
    if (!image::load(path, image::Want::rgba8, image::Limits{max_texture_size(), w, h}, &im))
        return f.fail(__LINE__);
    ScratchBinding binding;
    bind_scratch(&binding, GL_TEXTURE_2D_ARRAY, self->base.gl_id);
    PixelStore store;
    use_plain_pixels(&store, false, 4);
    // Only level 0 of the one layer at depth offset `layer` is written.
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, layer, w, h, 1, GL_RGBA, GL_UNSIGNED_BYTE, im.pixels);
    // Regenerates every level of every layer; without it, smaller levels would keep their old or
    // undefined contents.
    if (uses_mipmaps(parameters_of(self)->min_filter)) glGenerateMipmap(GL_TEXTURE_2D_ARRAY);
    restore(store);
    restore(binding);
    image::release(&im);
    // snprintf truncates the text if the type name is very long.
    char doing[96];
    std::snprintf(doing, sizeof doing, "%s.load_layer(%d)", what(self), (int)layer);
    if (!check_gl(doing)) return f.fail(__LINE__);
    return frame::none();
}

PyObject* py_load_layer(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_load_layer;
    int32_t layer;
    PyObject* path;
    if (!frame::parse_vector(f, args, nargs, kwnames, &layer, &path)) return f.fail(__LINE__);
    // Skip 1: a Python call reaching this point already went through attribute lookup, so the C
    // body runs directly.
    return load_layer(cast(self), layer, path, 1);
}

PyObject* array_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_new;
    int32_t w, h, layers;
    PyObject* parameters;
    if (!frame::parse(f, args, kwds, &w, &h, &layers, frame::required(&parameters, &parameter_type)))
        return f.fail(__LINE__);
    // Checked first because the glGetIntegerv calls below need a current context.
    if (!glsupport::require_context()) return f.fail(__LINE__);
    if (!check_size(kTextureArray2D, w, h)) return f.fail(__LINE__);
    // max_layers stays 0 if the query writes nothing, so any positive count is then rejected.
    GLint max_layers = 0;
    glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &max_layers);
    // Zero layers is accepted.
    if (layers < 0 || layers > max_layers) {
        PyErr_Format(PyExc_ValueError, "TextureArray2D: %d layers, GL_MAX_ARRAY_TEXTURE_LAYERS is %d",
                     (int)layers, (int)max_layers);
        return f.fail(__LINE__);
    }
    // o owns the new object, so every failure below releases it and dealloc_texture cleans up.
    frame::Ref o = frame::Ref::steal(new_texture(t, fields, &array_vtab, GL_TEXTURE_2D_ARRAY));
    if (!o) return f.fail(__LINE__);
    TextureArray2D* self = cast(o.get());
    self->base.width = w;
    self->base.height = h;
    self->layers = layers;
    frame::set_field(&self->parameters, parameters);
    char doing[96];
    std::snprintf(doing, sizeof doing, "TextureArray2D(%d, %d, %d)", (int)w, (int)h, (int)layers);
    if (!allocate(self, doing)) return f.fail(__LINE__);
    return o.release();
}

void array_dealloc(PyObject* o) { dealloc_texture(o, fields); }

PyObject* get_layers(PyObject* o, void*) { return PyLong_FromLong(cast(o)->layers); }

PyMethodDef methods[] = {
    {"load_layer", (PyCFunction)(void (*)())py_load_layer, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef getset[] = {
    {"layers", get_layers, nullptr, "Number of layers.", nullptr},
    {"parameters", frame::get_object_at, nullptr, "The TextureParameter2D it was made with.",
     frame::at(offsetof(TextureArray2D, parameters))},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

int register_array(PyObject* module) {
    array_vtab.bind = array_bind;
    array_vtab.load_layer = load_layer;
    frame::ClassSpec c{};
    c.type = &array_type;
    c.dotted = kScope.dotted;
    c.short_name = kTextureArray2D;
    c.basicsize = sizeof(TextureArray2D);
    c.doc =
        "A 2-D texture array of `layers` RGBA8 layers of width x height, contents\n"
        "undefined until load_layer fills a layer from an image file. Mip levels\n"
        "exist when the min filter of parameters uses them. Needs a current GL\n"
        "context.";
    c.base = &texture_type;
    c.tp_new = array_new;
    frame::FieldSet<fields>::install(&c);
    c.tp_dealloc = array_dealloc;
    c.methods = methods;
    c.getset = getset;
    c.vtable = &array_vtab;
    return frame::register_class(module, c);
}

}  // namespace vesk::texture::detail
