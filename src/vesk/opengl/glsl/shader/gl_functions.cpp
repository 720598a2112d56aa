// The module functions: single GL calls on a shader name, callable from
// Python and exported to other modules. They take a raw name (not a
// Shader), so each checks that a context is current and that the name is a
// shader object there.
#include "internal.hpp"

#include <climits>
#include <cstdio>

namespace vesk::shader::detail {
namespace {

constexpr const char* kFile = "vesk\\opengl\\glsl\\shader\\gl_functions.cpp";
const frame::Scope kModuleScope{kModule, kFile};

frame::Function f_load{kModuleScope, "load_shader_source", "GLuint shader, str source", "void"};
frame::Function f_parameter{kModuleScope, "get_shader_parameter", "GLuint shader, GLenum parameter", "int"};
frame::Function f_info_log{kModuleScope, "get_shader_info_log", "GLuint shader", "str"};
frame::Function f_compile_status{kModuleScope, "get_shader_compile_status", "GLuint shader", "int"};

bool check_shader_name(unsigned int shader) {
    if (glIsShader(shader)) return true;
    PyErr_Format(PyExc_ValueError, "%u is not the name of a shader object", shader);
    return false;
}

bool known_shader_parameter(unsigned int parameter) {
    switch (parameter) {
        case GL_SHADER_TYPE:
        case GL_DELETE_STATUS:
        case GL_COMPILE_STATUS:
        case GL_INFO_LOG_LENGTH:
        case GL_SHADER_SOURCE_LENGTH:
        case 0x9552:  // GL_SPIR_V_BINARY
        case 0x91B1:  // GL_COMPLETION_STATUS_ARB
            return true;
        default:
            return false;
    }
}

PyObject* py_load_shader_source(PyObject*, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_load;
    uint32_t shader;
    PyObject* source;
    if (!frame::parse(f, args, kwds, &shader, frame::typed(&source, &PyUnicode_Type))) return f.fail(__LINE__);
    load_shader_source(shader, source);
    return frame::none();
}

PyObject* py_get_shader_parameter(PyObject*, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_parameter;
    uint32_t shader, parameter;
    if (!frame::parse(f, args, kwds, &shader, &parameter)) return f.fail(__LINE__);
    int r = get_shader_parameter(shader, parameter);
    if (r == -1 && PyErr_Occurred()) return f.fail(__LINE__);
    return PyLong_FromLong(r);
}

PyObject* py_get_shader_info_log(PyObject*, PyObject* arg) {
    const frame::Function& f = f_info_log;
    uint32_t shader;
    if (!frame::to_gluint(arg, &shader)) return f.fail(__LINE__);
    PyObject* r = get_shader_info_log(shader);
    return r ? r : f.fail(__LINE__);
}

PyObject* py_get_shader_compile_status(PyObject*, PyObject* arg) {
    const frame::Function& f = f_compile_status;
    uint32_t shader;
    if (!frame::to_gluint(arg, &shader)) return f.fail(__LINE__);
    int r = get_shader_compile_status(shader);
    if (r == -1 && PyErr_Occurred()) return f.fail(__LINE__);
    return PyLong_FromLong(r);
}

}  // namespace

// "-> void": an error (no context, source not a str, not a shader name) is
// reported as unraisable and the call returns without setting a source.
void load_shader_source(unsigned int shader, PyObject* source) {
    const frame::Function& f = f_load;
    if (!glsupport::require_context()) return f.report(__LINE__);
    if (!source || !PyUnicode_Check(source)) {
        PyErr_Format(PyExc_TypeError, "shader source must be str, not %.200s",
                     source ? Py_TYPE(source)->tp_name : "NULL");
        return f.report(__LINE__);
    }
    Py_ssize_t size;
    const char* utf8 = PyUnicode_AsUTF8AndSize(source, &size);
    if (!utf8) return f.report(__LINE__);
    if (size > INT_MAX) {
        PyErr_SetString(PyExc_OverflowError, "shader source too long for glShaderSource");
        return f.report(__LINE__);
    }
    if (!check_shader_name(shader)) return f.report(__LINE__);
    // One string, its length the number of bytes of its UTF-8 encoding.
    const GLint length = (GLint)size;
    glShaderSource(shader, 1, &utf8, &length);
}

int get_shader_parameter(unsigned int shader, unsigned int parameter) {
    if (!glsupport::require_context() || !check_shader_name(shader)) return -1;
    if (!known_shader_parameter(parameter)) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%04X", parameter);
        PyErr_Format(PyExc_ValueError, "%s is not a shader parameter", hex);
        return -1;
    }
    GLint value = 0;
    glGetShaderiv(shader, parameter, &value);
    return value;
}

int get_shader_compile_status(unsigned int shader) { return get_shader_parameter(shader, GL_COMPILE_STATUS); }

PyObject* get_shader_info_log(unsigned int shader) {
    if (!glsupport::require_context() || !check_shader_name(shader)) return nullptr;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length < 0) length = 0;
    char* buf = static_cast<char*>(PyMem_Malloc((size_t)length + 1));
    if (!buf) return PyErr_NoMemory();
    GLsizei written = 0;
    glGetShaderInfoLog(shader, length, &written, buf);
    if (written < 0 || written > length) written = 0;
    // A log that is not valid UTF-8 must not hide the compile error it reports.
    PyObject* r = PyUnicode_DecodeUTF8(buf, written, "replace");
    PyMem_Free(buf);
    return r;
}

PyMethodDef gl_functions[] = {
    {"load_shader_source", (PyCFunction)(void (*)())py_load_shader_source, METH_VARARGS | METH_KEYWORDS,
     nullptr},
    {"get_shader_parameter", (PyCFunction)(void (*)())py_get_shader_parameter,
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {"get_shader_info_log", py_get_shader_info_log, METH_O, nullptr},
    {"get_shader_compile_status", py_get_shader_compile_status, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace vesk::shader::detail
