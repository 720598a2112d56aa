// Named GLSL texts for "#include_reference": one process-wide registry,
// reached through static methods of GlslReferenceInclude.
#include "glsl_reference_include.hpp"

#include "frame/function.hpp"

namespace vesk::glsl_reference_include {
namespace {

constexpr const char* kFile = "vesk\\opengl\\glsl\\glsl_reference_include.cpp";
const frame::Scope kClassScope{"vesk.opengl.glsl.glsl_reference_include.GlslReferenceInclude", kFile};

frame::Function f_new{kClassScope, "__cinit__"};
frame::Function f_set{kClassScope, "set_include_text", "str name, str text"};
frame::Function f_get{kClassScope, "get_include_text", "str name"};
frame::Function f_names{kClassScope, "get_include_names"};

// texts is created in register_classes and shared by every static method and by the exported C
// function. All instances therefore see one registry, and it must exist before any of them runs.
PyTypeObject type;
PyObject* texts;  // dict: name -> text

// Any str, including str subclasses, is accepted as a name.
bool check_name(PyObject* name) {
    if (PyUnicode_Check(name)) return true;
    PyErr_Format(PyExc_TypeError, "include name must be str, not %.200s", Py_TYPE(name)->tp_name);
    return false;
}

PyObject* get_include_text(PyObject* name) {
    if (!check_name(name)) return nullptr;
    // A null result means either "missing" or "lookup raised", and PyErr_Occurred below tells them
    // apart. A missing name gives None.
    PyObject* t = PyDict_GetItemWithError(texts, name);  // borrowed
    if (t) return frame::Ref::new_ref(t).release();
    return PyErr_Occurred() ? nullptr : frame::none();
}

PyObject* py_get_include_text(PyObject*, PyObject* name) {
    PyObject* r = get_include_text(name);
    return r ? r : f_get.fail(__LINE__);
}

// frame::parse only unpacks the arguments; the name is then checked for str, and the text is
// checked for None or str.
PyObject* py_set_include_text(PyObject*, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_set;
    PyObject *name, *text;
    if (!frame::parse(f, args, kwds, &name, &text)) return f.fail(__LINE__);
    if (!check_name(name)) return f.fail(__LINE__);
    if (text == Py_None) {
        // None forgets the name; forgetting an unknown name is not an error.
        if (PyDict_DelItem(texts, name) < 0) {
            if (!PyErr_ExceptionMatches(PyExc_KeyError)) return f.fail(__LINE__);
            PyErr_Clear();
        }
        return frame::none();
    }
    if (!PyUnicode_Check(text)) {
        PyErr_Format(PyExc_TypeError, "include text must be str or None, not %.200s", Py_TYPE(text)->tp_name);
        return f.fail(__LINE__);
    }
    // Replaces any text already stored under the same name.
    if (PyDict_SetItem(texts, name, text) < 0) return f.fail(__LINE__);
    return frame::none();
}

PyObject* py_get_include_names(PyObject*, PyObject*) {
    // Returns a fresh, sorted list on each call, so callers may change it freely.
    frame::Ref keys = frame::Ref::steal(PyDict_Keys(texts));
    if (!keys || PyList_Sort(keys.get()) < 0) return f_names.fail(__LINE__);
    return keys.release();
}

// Takes no arguments and ignores any given: the registry is global.
PyObject* tp_new(PyTypeObject* t, PyObject*, PyObject*) {
    PyObject* o = t->tp_alloc(t, 0);
    return o ? o : f_new.fail(__LINE__);
}

// Instances hold no fields of their own, so only the memory is freed.
void tp_dealloc(PyObject* self) { Py_TYPE(self)->tp_free(self); }

// All three methods are static and need no instance, because they work on the shared dict.
PyMethodDef methods[] = {
    {"set_include_text", (PyCFunction)(void (*)())py_set_include_text,
     METH_VARARGS | METH_KEYWORDS | METH_STATIC, nullptr},
    {"get_include_text", py_get_include_text, METH_O | METH_STATIC, nullptr},
    {"get_include_names", py_get_include_names, METH_NOARGS | METH_STATIC, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

int register_classes(PyObject* module) {
    // The dict is made before the class is registered, so the methods never find it null.
    texts = PyDict_New();
    if (!texts) return -1;
    frame::ClassSpec class_spec{};
    class_spec.type = &type;
    class_spec.dotted = kClassScope.dotted;
    class_spec.short_name = kClass;
    class_spec.basicsize = sizeof(GlslReferenceInclude);
    class_spec.doc =
        "GlslReferenceInclude()\n\n"
        "Process-wide registry of named GLSL texts expanded by \"#include_reference\".";
    class_spec.tp_new = tp_new;
    class_spec.tp_dealloc = tp_dealloc;
    class_spec.methods = methods;
    return frame::register_class(module, class_spec);
}

int body(PyObject* module) {
    // Exports the C get_include_text under kGetIncludeTextName with kGetIncludeTextSig for other
    // extension modules.
    return frame::export_function(module, kGetIncludeTextName, (void*)get_include_text,
                                  kGetIncludeTextSig);
}

PyModuleDef def = {PyModuleDef_HEAD_INIT, "glsl_reference_include", nullptr, -1, nullptr,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::glsl_reference_include

PyMODINIT_FUNC PyInit_glsl_reference_include() {
    using namespace vesk::glsl_reference_include;
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    init.body = body;
    return frame::init_module(init);
}
