// The GL uniform types a Program can set and read, by enumerant: GLSL name,
// component base and shape (the GLSL rows of glsupport/gl_types.hpp); and the
// enumerant names glew_enum_to_name knows.
#include "internal.hpp"

#include "glsupport/gl_types.hpp"

#include <array>
#include <cstdio>

namespace vesk::program::detail {
namespace {

// The rows of the package's GL type table that are GLSL value types, in
// table order, in the shape the uniforms use.
constexpr Base base_of(glsupport::gl_types::Base b) {
    using G = glsupport::gl_types::Base;
    switch (b) {
        case G::Double: return Base::Double;
        case G::Int: return Base::Int;
        case G::Uint: return Base::Uint;
        case G::Bool: return Base::Bool;
        case G::Unit: return Base::Unit;
        default: return Base::Float;
    }
}

constexpr size_t kTypeCount = glsupport::gl_types::count(glsupport::gl_types::uniform);

constexpr std::array<TypeInfo, kTypeCount> uniform_types() {
    std::array<TypeInfo, kTypeCount> out{};
    size_t i = 0;
    for (const glsupport::gl_types::GlType& t : glsupport::gl_types::kTable)
        if (t.is(glsupport::gl_types::uniform))
            out[i++] = TypeInfo{t.value, t.name, t.glsl, base_of(t.base), t.cols, t.rows};
    return out;
}

constexpr std::array<TypeInfo, kTypeCount> kTypes = uniform_types();

// Further names glew_enum_to_name knows: shader stages and atomic counters.
struct EnumName {
    GLenum value;
    const char* name;
};
#define E(e) {e, #e}
const EnumName kOtherNames[] = {
    E(GL_VERTEX_SHADER),          E(GL_FRAGMENT_SHADER),     E(GL_GEOMETRY_SHADER),
    E(GL_TESS_CONTROL_SHADER),    E(GL_TESS_EVALUATION_SHADER), E(GL_COMPUTE_SHADER),
    E(GL_UNSIGNED_INT_ATOMIC_COUNTER),
};
#undef E

}  // namespace

const TypeInfo* find_type(GLenum type) {
    for (const TypeInfo& t : kTypes)
        if (t.type == type) return &t;
    return nullptr;
}

const char* type_text(GLenum type, int32_t size, char (&buf)[48]) {
    const TypeInfo* t = find_type(type);
    int n = t ? std::snprintf(buf, sizeof buf, "%s", t->glsl)
              : std::snprintf(buf, sizeof buf, "0x%04X", type);
    if (size > 1 && n > 0 && (size_t)n < sizeof buf)
        std::snprintf(buf + n, sizeof buf - (size_t)n, "[%d]", (int)size);
    return buf;
}

PyObject* glew_enum_to_name(unsigned int value) {
    if (const TypeInfo* t = find_type(value)) return PyUnicode_FromString(t->gl_name);
    for (const EnumName& e : kOtherNames)
        if (e.value == value) return PyUnicode_FromString(e.name);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", value);
    return PyUnicode_FromString(hex);
}

}  // namespace vesk::program::detail
