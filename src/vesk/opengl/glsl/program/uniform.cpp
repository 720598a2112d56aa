// Uniform: one active uniform of a program. Its value converts by the GL
// type (uniform_value.cpp); the program's name is shared through the link,
// so a uniform kept after its Program is released refuses to be used.
#include "internal.hpp"

namespace vesk::program::detail {

// The type object that register_uniform fills in through frame::register_class; make_uniform
// allocates every Uniform from it.
PyTypeObject uniform_type;

namespace {

using frame::Ref;

// The file and scope that f_new, f_value_get and f_value_set are registered under; each fail call
// below passes __LINE__ along with the raised error.
constexpr const char* kFile = "vesk\\opengl\\glsl\\program\\uniform.cpp";
const frame::Scope kUniform{kUniformDotted, kFile};

frame::Function f_new{kUniform, "__cinit__"};
frame::Function f_value_get{kUniform, "value.__get__"};
frame::Function f_value_set{kUniform, "value.__set__"};

// The method table every Uniform points at. register_uniform fills it before the class exists, so
// the value getter and setter always find set_value and get_value in it.
UniformVtab vtab;

// `name` is the only Python object field frame traverses, clears and frees. The program link is
// not a Python object and is dropped by uniform_dealloc instead.
const Py_ssize_t offsets[] = {offsetof(Uniform, name)};
constexpr frame::Fields fields{offsets, 1};

Uniform* as_uniform(PyObject* o) { return reinterpret_cast<Uniform*>(o); }

// Direct construction is refused, so every Uniform is built by make_uniform with a link, a
// location and a type.
PyObject* uniform_new(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_TypeError,
                    "Uniform objects come from Program.uniforms or create_uniform_from_type");
    return f_new.fail(__LINE__);
}

void uniform_dealloc(PyObject* o) {
    // Drops this uniform's share of the link. On the last reference link_unref releases the name
    // if the link owned it, then frees the link.
    link_unref(as_uniform(o)->program);
    // Leaves no stale pointer in the object while frame::dealloc_instance runs.
    as_uniform(o)->program = nullptr;
    frame::dealloc_instance(o, fields);
}

PyObject* get_value_property(PyObject* o, void*) {
    PyObject* r = as_uniform(o)->vtab->get_value(as_uniform(o));
    return r ? r : f_value_get.fail(__LINE__);
}

int set_value_property(PyObject* o, PyObject* v, void*) {
    // `v` is null for `del uniform.value`, and deletion is refused.
    if (!v) {
        PyErr_SetString(PyExc_NotImplementedError, "__del__");
        return f_value_set.fail_status(__LINE__);
    }
    if (as_uniform(o)->vtab->set_value(as_uniform(o), v) < 0) return f_value_set.fail_status(__LINE__);
    return 0;
}

PyObject* get_location(PyObject* o, void*) { return PyLong_FromLong(as_uniform(o)->location); }
PyObject* get_type(PyObject* o, void*) { return PyLong_FromUnsignedLong(as_uniform(o)->type); }
PyObject* get_size(PyObject* o, void*) { return PyLong_FromLong(as_uniform(o)->size); }
PyObject* get_program(PyObject* o, void*) {
    // After a Program releases an owned link, link_release has set its id to 0, so a uniform that
    // outlived its Program reports 0 here.
    return PyLong_FromUnsignedLong(as_uniform(o)->program->name.id);
}
PyObject* get_type_name(PyObject* o, void*) {
    char buf[48];
    // type_text appends the array length, so GL_FLOAT_VEC3 with size 3 gives "vec3[3]". An
    // enumerant it does not know is shown in hex.
    return PyUnicode_FromString(type_text(as_uniform(o)->type, as_uniform(o)->size, buf));
}

PyGetSetDef getset[] = {
    {"value", get_value_property, set_value_property,
     "The uniform's value, set without binding the program. float and double types take\n"
     "numbers; int, uint and sampler/image types ints (units for samplers); bool types\n"
     "numbers or bools; vectors a linvec vector or a sequence of numbers; mat4 a Matrix4f or\n"
     "Matrix4; matrices a sequence of columns or a flat sequence in column-major order;\n"
     "arrays a sequence of elements. Reading gives the values back from GL as floats,\n"
     "ints, bools and tuples (matrices flat, column-major).",
     nullptr},
    {"name", frame::get_object_at, nullptr, "The uniform's name (an array's without \"[0]\").",
     frame::at(offsetof(Uniform, name))},
    {"location", get_location, nullptr, "The uniform's location.", nullptr},
    {"type", get_type, nullptr, "The GL type enumerant (GL_FLOAT_VEC4, ...).", nullptr},
    {"type_name", get_type_name, nullptr, "The GLSL type (\"vec4\", \"float[3]\").", nullptr},
    {"size", get_size, nullptr, "Array length; 1 for a plain uniform.", nullptr},
    {"program", get_program, nullptr, "The GL program name; 0 once it is released.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyObject* uniform_repr(PyObject* o) {
    const Uniform* u = as_uniform(o);
    char buf[48];
    // Gives, for example, <Uniform 'color' vec4 location=2>, using the same type text as
    // type_name.
    return PyUnicode_FromFormat("<Uniform %R %s location=%d>", u->name, type_text(u->type, u->size, buf),
                                (int)u->location);
}

}  // namespace

// `info` stays null for a type whose values cannot be set: the uniform is
// listed under its name, and setting or reading it raises TypeError.
PyObject* make_uniform(NameLink* link, PyObject* name, GLint location, GLenum type, GLint size) {
    PyObject* o = frame::alloc_instance(&uniform_type, fields);
    if (!o) return nullptr;
    Uniform* u = as_uniform(o);
    u->vtab = &vtab;
    frame::set_field(&u->name, name);
    // The uniform takes its own reference, so the caller still owns the one it passed in.
    u->program = link_ref(link);
    u->location = location;
    u->type = type;
    // A size below 1 is stored as 1, so set_value and get_value treat only size > 1 as an array.
    u->size = size < 1 ? 1 : size;
    u->info = find_type(type);
    return o;
}

// The checks run in order: a str name, a type find_type knows, a current context, then
// glIsProgram. link_for reuses an owned link with the same id in the current context, so the
// uniform sees that Program's release, or makes an unowned one. The local reference is dropped
// once make_uniform holds its own.
PyObject* create_uniform_from_type(unsigned int program, PyObject* name, int location,
                                   unsigned int type, int size) {
    if (!PyUnicode_Check(name)) {
        PyErr_Format(PyExc_TypeError, "uniform name must be str, not %.200s", Py_TYPE(name)->tp_name);
        return nullptr;
    }
    if (!find_type(type)) {
        char buf[48];
        PyErr_Format(PyExc_TypeError, "uniform '%U' has a type that cannot be set: %s", name,
                     type_text(type, 1, buf));
        return nullptr;
    }
    if (!glsupport::require_context()) return nullptr;
    if (!glIsProgram(program)) {
        PyErr_Format(PyExc_ValueError, "%u is not the name of a program object", program);
        return nullptr;
    }
    NameLink* link = link_for(program);
    if (!link) return nullptr;
    PyObject* u = make_uniform(link, name, location, type, size);
    link_unref(link);
    return u;
}

int register_uniform(PyObject* module) {
    // The vtab is filled before registration because each instance copies its address when
    // created.
    vtab.set_value = set_value;
    vtab.get_value = get_value;
    frame::ClassSpec u{};
    u.type = &uniform_type;
    u.dotted = kUniform.dotted;
    u.short_name = kUniformClass;
    u.basicsize = sizeof(Uniform);
    u.doc = "One active uniform of a Program; set `value` to change it.";
    u.tp_new = uniform_new;
    u.tp_dealloc = uniform_dealloc;
    u.tp_traverse = frame::FieldSet<fields>::traverse;
    u.tp_clear = frame::FieldSet<fields>::clear;
    u.getset = getset;
    u.tp_repr = uniform_repr;
    u.vtable = &vtab;
    // The class is final, so Python code cannot subclass it.
    u.final = true;
    return frame::register_class(module, u);
}

}  // namespace vesk::program::detail
