// Sprite atlases: an image uploaded as a Texture2D and the description file
// that names regions of it.
#include "icon_sheet.hpp"

#include "frame/function.hpp"
#include "frame/messages.hpp"
#include "linvec/vector2.hpp"
#include "vesk/opengl/buffers/attrib_binding.hpp"
#include "vesk/opengl/buffers/texture.hpp"
#include "vesk/opengl/glsl/shader.hpp"
#include "vesk/opengl/render_state/side_ref_ops.hpp"

#include <cstddef>

namespace vesk::icon_sheet {
namespace {

constexpr const char* kFile = "vesk\\scene\\sprites\\icon_sheet.cpp";

// Static type objects filled in by register_classes; make_sprite allocates every description-file
// sprite from sprite_type.
PyTypeObject sprite_type;
PyTypeObject sheet_type;
IconSheetVtab sheet_vtab;

// Imported at init.
PyTypeObject* texture2d_type;
// Set once in body and kept for the process, so read_description opens each file without looking
// the builtin up again.
PyObject* open_builtin;          // builtins.open
PyObject* texture_parameters;    // vesk.opengl.buffers.texture.TextureParameters2D
// Interned in register_classes before any load_file can run; split uses it as the separator, so
// two adjacent spaces give an empty field.
PyObject* s_space;               // " "
PyObject* s_mode;                // "r"
PyObject* s_close;
PyObject* s_from_file;
PyObject* s_preset;              // "LINEAR_MIPMAP_CLAMP"

const frame::Scope kSpriteScope{"vesk.scene.sprites.icon_sheet.Sprite", kFile};
const frame::Scope kSheetScope{"vesk.scene.sprites.icon_sheet.IconSheet", kFile};
const frame::Scope kModuleScope{kModule, kFile};

frame::Function f_sprite_new{kSpriteScope, "__cinit__",
                             "Vector2 sprite_bounds_min, Vector2 sprite_bounds_max, "
                             "Vector2 texture_bounds_min, Vector2 texture_bounds_max"};
frame::Function f_sheet_new{kSheetScope, "__cinit__", "atlas_text, atlas_texture"};
frame::Function f_load_file{kSheetScope, "load_file", "self, text_path, texture_path"};
frame::Function f_read{kModuleScope, "read_description"};

// ================================================================== Sprite

const Py_ssize_t sprite_offsets[] = {
    offsetof(Sprite, sprite_bounds_min), offsetof(Sprite, texture_bounds_min),
    offsetof(Sprite, sprite_bounds_max), offsetof(Sprite, texture_bounds_max)};
constexpr frame::Fields sprite_fields{sprite_offsets, 4};

PyObject* sprite_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_sprite_new;
    PyTypeObject* v2 = linvec::vector2::api.type;
    PyObject *smin, *smax, *tmin, *tmax;
    if (!frame::parse(f, args, kwds, frame::typed(&smin, v2), frame::typed(&smax, v2),
                      frame::typed(&tmin, v2), frame::typed(&tmax, v2)))
        return f.fail(__LINE__);
    // Allocation comes only after all four arguments passed their Vector2 type checks, so a bad
    // argument leaves no half-built Sprite.
    PyObject* o = frame::alloc_instance(t, sprite_fields);
    if (!o) return f.fail(__LINE__);
    auto* self = reinterpret_cast<Sprite*>(o);
    // Argument order differs from the field order (a layout contract).
    frame::set_field(&self->sprite_bounds_min, smin);
    frame::set_field(&self->texture_bounds_min, tmin);
    frame::set_field(&self->sprite_bounds_max, smax);
    frame::set_field(&self->texture_bounds_max, tmax);
    return o;
}

// A sprite of the description file, with new Vector2 bounds.
PyObject* make_sprite(double min_u, double min_v, double max_u, double max_v) {
    // Held by a Ref until the end, so a failed bound drops the partly filled sprite when the
    // function returns null.
    frame::Ref o = frame::Ref::steal(frame::alloc_instance(&sprite_type, sprite_fields));
    if (!o) return nullptr;
    auto* self = reinterpret_cast<Sprite*>(o.get());
    // Every description-file sprite is drawn from (0,0) to (64,64) whatever its pixel size; only
    // the texture bounds come from the line. All four are made before any is checked.
    PyObject* bounds[4] = {linvec::vector2::make(0.0, 0.0), linvec::vector2::make(min_u, min_v),
                           linvec::vector2::make(64.0, 64.0), linvec::vector2::make(max_u, max_v)};
    PyObject** slots[4] = {&self->sprite_bounds_min, &self->texture_bounds_min,
                           &self->sprite_bounds_max, &self->texture_bounds_max};
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        // Each result is stolen, null or not, so every bound that was made is released or stored;
        // a failure is remembered rather than returned early.
        frame::Ref b = frame::Ref::steal(bounds[i]);
        if (!b) ok = false;
        else frame::set_field(slots[i], b.get());
    }
    return ok ? o.release() : nullptr;
}

PyGetSetDef sprite_getset[] = {
    {"sprite_bounds_min", frame::get_object_at, nullptr, "Lower corner in drawing units (Vector2).",
     frame::at(offsetof(Sprite, sprite_bounds_min))},
    {"texture_bounds_min", frame::get_object_at, nullptr,
     "Texture coordinates of sprite_bounds_min (Vector2).", frame::at(offsetof(Sprite, texture_bounds_min))},
    {"sprite_bounds_max", frame::get_object_at, nullptr, "Upper corner in drawing units (Vector2).",
     frame::at(offsetof(Sprite, sprite_bounds_max))},
    {"texture_bounds_max", frame::get_object_at, nullptr,
     "Texture coordinates of sprite_bounds_max (Vector2).", frame::at(offsetof(Sprite, texture_bounds_max))},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ================================================================== description file

// float(field) / size, in that order: the conversion error comes before
// the division's.
bool divided(PyObject* field, double size, double* out) {
    // PyFloat_FromString parses the field as float() does, so surrounding whitespace such as the
    // last field's newline is accepted. A non-number raises ValueError here, before any division.
    frame::Ref number = frame::Ref::steal(PyFloat_FromString(field));
    if (!number) return false;
    // A zero-pixel image dimension raises the float-division message instead of producing an
    // infinity or NaN.
    if (size == 0.0) return frame::raise(frame::Msg::float_division);
    *out = PyFloat_AS_DOUBLE(number.get()) / size;
    return true;
}

// One line: "name a b c d ...".
int read_line(PyObject* line, double width, double height, PyObject* sprites) {
    // A str line is split directly; any other line object goes through its own split method, which
    // is why the result's type is checked next.
    frame::Ref fields = frame::Ref::steal(PyUnicode_Check(line)
                                              ? PyUnicode_Split(line, s_space, -1)
                                              : PyObject_CallMethod(line, "split", "O", s_space));
    if (!fields) return -1;
    if (!PyList_Check(fields.get())) {
        PyErr_Format(PyExc_TypeError, "split() returned %.200s, not a list",
                     Py_TYPE(fields.get())->tp_name);
        return -1;
    }
    // Fewer than five fields, a blank line included (it splits into one field), fails with the
    // message indexing would give. Fields after the fifth are ignored.
    if (PyList_GET_SIZE(fields.get()) < 5) {
        PyErr_SetString(PyExc_IndexError, "list index out of range");
        return -1;
    }
    // The list is this function's own: its items stay while it lives.
    PyObject* const* v = PySequence_Fast_ITEMS(fields.get());
    double min_u = 0.0, max_u = 0.0, min_v = 0.0, max_v = 0.0;
    // Fields 1 and 2 are u pixels over width, fields 4 and 3 are v pixels over height, converted
    // in that order so the first bad field is the one reported. E.g. "ok 0 32 64 96" on a 256x256
    // image gives u 0 to 0.125, min_v 96/256 = 0.375 and max_v 64/256 = 0.25.
    if (!divided(v[1], width, &min_u) || !divided(v[2], width, &max_u) ||
        !divided(v[4], height, &min_v) || !divided(v[3], height, &max_v))
        return -1;
    frame::Ref sprite = frame::Ref::steal(make_sprite(min_u, min_v, max_u, max_v));
    if (!sprite) return -1;
    // The key is the name field as split, and a repeated name replaces the earlier sprite.
    return PyObject_SetItem(sprites, v[0], sprite.get());
}

// Close the file; an error already set stays the one reported.
int close_file(PyObject* file, int status) {
    // The pending error is set aside so close() runs with no error set.
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    frame::Ref r = frame::Ref::steal(PyObject_CallMethodNoArgs(file, s_close));
    // After an earlier error, a failure from close is dropped and the earlier error restored, so
    // the caller sees what stopped the reading.
    if (type) {
        if (!r) PyErr_Clear();
        PyErr_Restore(type, value, tb);
        return -1;
    }
    // Without an earlier error, a failed close turns a successful read into -1 with close's own
    // error.
    return r ? status : -1;
}

int read_description(PyObject* text_path, double width, double height, PyObject* sprites) {
    const frame::Function& f = f_read;
    // The file is opened in text mode and iterated line by line; every path after this point
    // closes it through close_file.
    frame::Ref file = frame::Ref::steal(PyObject_CallFunctionObjArgs(open_builtin, text_path, s_mode, nullptr));
    if (!file) return f.fail_status(__LINE__);
    frame::Ref lines = frame::Ref::steal(PyObject_GetIter(file.get()));
    if (!lines) {
        close_file(file.get(), -1);
        return f.fail_status(__LINE__);
    }
    int status = 0;
    // line_no records where the failure happened, so fail_status reports the failing loop step
    // rather than the close call.
    int line_no = __LINE__;
    while (true) {
        frame::Ref line = frame::Ref::steal(PyIter_Next(lines.get()));
        if (!line) {
            // PyIter_Next returns null both at end of file and on a read error; only the error
            // case fails.
            if (PyErr_Occurred()) {
                status = -1;
                line_no = __LINE__;
            }
            break;
        }
        if (read_line(line.get(), width, height, sprites) < 0) {
            status = -1;
            line_no = __LINE__;
            break;
        }
    }
    // A failure inside the loop reports that step's line, a failed close alone reports this one.
    // Sprites stored before a failing line stay in the dict: nothing is rolled back.
    if (close_file(file.get(), status) < 0) return f.fail_status(status < 0 ? line_no : __LINE__);
    return 0;
}

// ================================================================== IconSheet

const Py_ssize_t sheet_offsets[] = {offsetof(IconSheet, sprites), offsetof(IconSheet, texture)};
constexpr frame::Fields sheet_fields{sheet_offsets, 2};

// When skip is 0, f.dispatch may take the call and its result is returned as is; py_load_file
// passes 1 and goes straight to the work below.
PyObject* load_file(IconSheet* self, PyObject* text_path, PyObject* texture_path, int skip) {
    const frame::Function& f = f_load_file;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r, text_path, texture_path)) return f.result(std::move(r), __LINE__);
    // The filtering preset is looked up on TextureParameters2D at each call and passed to
    // Texture2D.from_file with the image path.
    frame::Ref preset = frame::Ref::steal(PyObject_GetAttr(texture_parameters, s_preset));
    if (!preset) return f.fail(__LINE__);
    frame::Ref texture = frame::Ref::steal(PyObject_CallMethodObjArgs(
        reinterpret_cast<PyObject*>(texture2d_type), s_from_file, texture_path, preset.get(), nullptr));
    if (!texture) return f.fail(__LINE__);
    // None would leave no size to divide by: refused before anything changes.
    if (!frame::require_convert(texture.get(), texture2d_type)) return f.fail(__LINE__);
    // The texture is replaced before the description is read, so a failing description leaves the
    // new texture and whatever sprites were read.
    frame::set_field(&self->texture, texture.get());
    const auto* base = reinterpret_cast<const texture::Texture*>(texture.get());
    // Width and height are read through the Texture layout as unsigned 32-bit values, so pixel
    // coordinates become fractions of the image: 512 wide turns pixel 128 into u 0.25.
    const double width = static_cast<uint32_t>(base->width);
    const double height = static_cast<uint32_t>(base->height);
    // Sprites go into the sheet's existing dict, so a second load_file merges into it and repeated
    // names replace earlier sprites.
    frame::Ref sprites = frame::Ref::new_ref(self->sprites);
    if (read_description(text_path, width, height, sprites.get()) < 0) return f.fail(__LINE__);
    return frame::none();
}

// The Python-level load_file parses the two paths and calls the implementation with skip set to 1.
PyObject* py_load_file(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_load_file;
    PyObject *text_path, *texture_path;
    if (!frame::parse_vector(f, args, nargs, kwnames, &text_path, &texture_path)) return f.fail(__LINE__);
    return load_file(reinterpret_cast<IconSheet*>(self), text_path, texture_path, 1);
}

PyObject* sheet_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_sheet_new;
    PyObject *text, *texture;
    if (!frame::parse(f, args, kwds, &text, &texture)) return f.fail(__LINE__);
    frame::Ref o = frame::Ref::steal(frame::alloc_instance(t, sheet_fields));
    if (!o) return f.fail(__LINE__);
    auto* self = reinterpret_cast<IconSheet*>(o.get());
    // The method table must be set before load_file is called through it below.
    self->vtab = &sheet_vtab;
    // The dict must exist before loading, since read_description writes into it.
    frame::Ref sprites = frame::Ref::steal(PyDict_New());
    if (!sprites) return f.fail(__LINE__);
    frame::set_field(&self->sprites, sprites.get());
    self->extra = 0;
    // Construction calls load_file through the table with skip 0, so dispatch may take it. Its
    // result is discarded; only a failure matters.
    frame::Ref r = frame::Ref::steal(self->vtab->load_file(self, text, texture, 0));
    if (!r) return f.fail(__LINE__);
    return o.release();
}

PyMethodDef sheet_methods[] = {
    {"load_file", (PyCFunction)(void (*)())py_load_file, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef sheet_getset[] = {
    {"sprites", frame::get_object_at, nullptr,
     "All sprites loaded so far: the sheet's own dict of name -> Sprite (not a copy).",
     frame::at(offsetof(IconSheet, sprites))},
    {"texture", frame::get_object_at, nullptr, "The Texture2D of the last loaded image, or None.",
     frame::at(offsetof(IconSheet, texture))},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ================================================================== registration

int register_classes(PyObject* module) {
    // The table entry and the interned strings are set before any class is registered, since the
    // first load_file uses both.
    sheet_vtab.load_file = load_file;
    const struct {
        PyObject** out;
        const char* text;
    } strings[] = {{&s_space, " "},          {&s_mode, "r"},           {&s_close, "close"},
                   {&s_from_file, "from_file"}, {&s_preset, "LINEAR_MIPMAP_CLAMP"}};
    for (const auto& s : strings)
        if (!(*s.out = frame::intern(s.text))) return -1;

    frame::ClassSpec s{};
    s.type = &sprite_type;
    s.dotted = kSpriteScope.dotted;
    s.short_name = kSprite;
    s.basicsize = sizeof(Sprite);
    s.doc =
        "One named region of an atlas: where its image lies in the texture\n"
        "(texture_bounds_*) and how large it is drawn (sprite_bounds_*).";
    s.tp_new = sprite_new;
    frame::FieldSet<sprite_fields>::install(&s);
    s.getset = sprite_getset;
    if (frame::register_class(module, s) < 0) return -1;

    frame::ClassSpec c{};
    c.type = &sheet_type;
    c.dotted = kSheetScope.dotted;
    c.short_name = kIconSheet;
    c.basicsize = sizeof(IconSheet);
    c.doc =
        "A sprite atlas: the image at atlas_texture uploaded as a Texture2D and\n"
        "the sprites named by the description file atlas_text (one \"name a b c d\"\n"
        "line per sprite, in pixels of the image). Needs a current GL context.";
    c.tp_new = sheet_new;
    frame::FieldSet<sheet_fields>::install(&c);
    c.methods = sheet_methods;
    c.getset = sheet_getset;
    // The method table travels with the type for other modules; sheet_new also stores it in each
    // instance.
    c.vtable = &sheet_vtab;
    return frame::register_class(module, c);
}

// A class this module binds to as a type: imported with the size check, and
// its method table taken when it has one.
bool bind_type(const char* module, const char* name, Py_ssize_t size, const char* header, bool vtable) {
    PyTypeObject* t = frame::import_class(module, name, size, header);
    // A type without a method table (SideRefOps here) is only imported with its size check.
    return t && (!vtable || frame::import_vtable(t));
}

int import_classes(PyObject*) {
    namespace ab = attrib_binding;
    // A failed import of any of these types fails the module import.
    if (!bind_type(ab::kModule, ab::kVertexDescription, sizeof(ab::VertexDescription), ab::kHeader, true) ||
        !bind_type(ab::kModule, ab::kVertexAttribute, sizeof(ab::VertexAttribute), ab::kHeader, true) ||
        !bind_type(ab::kModule, ab::kAttribBinding, sizeof(ab::AttribBinding), ab::kHeader, true) ||
        !bind_type(shader::kModule, shader::kClass, sizeof(shader::Shader), shader::kHeader, true) ||
        !bind_type(side_ref_ops::kModule, "SideRefOps", sizeof(side_ref_ops::SideRefOps),
                   side_ref_ops::kHeader, false))
        return -1;
    // Texture2D is the one type kept: load_file calls from_file on it and converts its result to
    // it.
    texture2d_type = frame::import_class(texture::kModule, texture::kTexture2D, sizeof(texture::Texture2D),
                                         texture::kHeader);
    if (!texture2d_type || !frame::import_vtable(texture2d_type)) return -1;
    // The Vector2 API is needed by sprite_new's type checks and by make_sprite.
    return linvec::vector2::import_api();
}

// The Python-level imports of the module body, then the C function export.
int body(PyObject* module) {
    frame::Ref open = frame::get_builtin("open");
    if (!open) return -1;
    // One reference is kept for the module's lifetime; read_description calls it for every file.
    open_builtin = open.release();  // kept for the process
    frame::Ref texture_module = frame::Ref::steal(PyImport_ImportModule(texture::kModule));
    if (!texture_module) return -1;
    texture_parameters = PyObject_GetAttrString(texture_module.get(), texture::kTextureParameters2D);
    if (!texture_parameters) return -1;
    // TextureParameters2D is kept for load_file's preset lookup and also set as an attribute of
    // this module.
    if (PyObject_SetAttrString(module, texture::kTextureParameters2D, texture_parameters) < 0) return -1;
    // read_description is exported as a C-level function under kReadDescriptionName with the
    // signature kReadDescriptionSig.
    return frame::export_function(module, kReadDescriptionName, (void*)read_description, kReadDescriptionSig);
}

// A null-terminated list of builtin names, handed to init_module.
const char* const builtins[] = {"open", nullptr};

PyModuleDef def = {PyModuleDef_HEAD_INIT, "icon_sheet", nullptr, -1, nullptr,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::icon_sheet

PyMODINIT_FUNC PyInit_icon_sheet() {
    using namespace vesk::icon_sheet;
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    init.import_classes = import_classes;
    // body fills open_builtin and texture_parameters, which load_file needs before any sheet can
    // be built.
    init.body = body;
    init.builtins = builtins;
    return frame::init_module(init);
}
