#include "glsupport.hpp"
#include "owned_name.hpp"

#include "frame/messages.hpp"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <EGL/egl.h>
#include <GL/glx.h>
#include <dlfcn.h>

namespace glsupport {

namespace {

uint64_t serial = 1;
bool loaded = false;

// Mesa keeps the current gl_context of each thread in a thread-local that
// _glapi_get_context() returns: one load, no system call, and null whenever
// no Mesa context is current (a switch to another vendor unbinds Mesa's).
// eglGetCurrentContext goes through libglvnd, which asks getpid() on every
// call to detect a fork. The pointer is found once a Mesa driver is loaded.
using GetContext = void* (*)();
GetContext fast_context = nullptr;
bool fast_probed_with_context = false;

void probe_fast() {
    if (fast_context || fast_probed_with_context) return;
    void* lib = dlopen("libglapi.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (lib) fast_context = reinterpret_cast<GetContext>(dlsym(lib, "_glapi_get_context"));
    // Once a context was current and the library is still not there, the
    // driver is not Mesa: stop asking.
    fast_probed_with_context = true;
}

}  // namespace

ContextToken current_context() {
    ContextToken t;
    EGLContext e = eglGetCurrentContext();
    if (e != EGL_NO_CONTEXT) {
        t.handle = e;
    } else {
        // A host window made current through GLX.
        t.handle = (const void*)glXGetCurrentContext();
    }
    if (t.handle) {
        probe_fast();
        if (fast_context) t.fast = fast_context();
    }
    t.serial = serial;
    return t;
}

bool is_current(const ContextToken& t) {
    if (t.fast && fast_context) {
        // The driver's pointer names the context exactly; a different
        // non-null one is another Mesa context.
        const void* now = fast_context();
        if (now == t.fast) return t.serial == serial;
        if (now) return false;
    }
    if (!t.valid()) return false;
    ContextToken now = current_context();
    return now.handle == t.handle && now.serial == t.serial;
}

bool require_context() {
    if (!current_context().valid()) {
        frame::raise(frame::Msg::no_context);
        return false;
    }
    if (!loaded) {
        glewExperimental = GL_TRUE;
        GLenum r = glewInit();
        // GLEW's GLX build reports "no GLX display" under EGL after loading
        // the entry points; only a missing core entry point is fatal.
        if (r != GLEW_OK && !glGenBuffers) {
            PyErr_Format(PyExc_RuntimeError, "cannot load OpenGL entry points: %s",
                         (const char*)glewGetErrorString(r));
            return false;
        }
        // glewInit's probing may leave errors queued; drop them (bounded: a
        // lost context reports an error forever).
        for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
        }
        loaded = true;
    }
    return true;
}

void context_changed() { ++serial; }

void release(OwnedName* n) {
    if (n->id != 0 && is_current(n->context)) {
        const GLuint id = n->id;
        switch (n->kind) {
        case NameKind::buffer: glDeleteBuffers(1, &id); break;
        case NameKind::vertex_array: glDeleteVertexArrays(1, &id); break;
        case NameKind::texture: glDeleteTextures(1, &id); break;
        case NameKind::framebuffer: glDeleteFramebuffers(1, &id); break;
        case NameKind::renderbuffer: glDeleteRenderbuffers(1, &id); break;
        case NameKind::program: glDeleteProgram(id); break;
        case NameKind::shader: glDeleteShader(id); break;
        }
    }
    n->id = 0;
    n->context = ContextToken{};
}

bool usable_slow(const OwnedName& n, const char* what) {
    if (n.id != 0 && is_current(n.context)) return true;
    if (n.id == 0) {
        PyErr_Format(PyExc_RuntimeError, "%s has no OpenGL object", what);
    } else if (!current_context().valid()) {
        frame::raise(frame::Msg::no_context);
    } else {
        PyErr_Format(PyExc_RuntimeError, "%s belongs to another OpenGL context", what);
    }
    return false;
}

bool usable_as(const OwnedName& n, uint32_t field, const char* what) {
    if (!usable(n, what)) return false;
    if (field == n.id) return true;
    PyErr_Format(PyExc_RuntimeError, "%s holds GL name %u, which it did not generate", what,
                 (unsigned)field);
    return false;
}

}  // namespace glsupport
