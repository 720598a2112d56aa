// The GL uniform types a Program can set and read, by enumerant: GLSL name,
// component base and shape; and the enumerant names glew_enum_to_name knows.
#include "internal.hpp"

#include <cstdio>

namespace vesk::program::detail {
namespace {

#define T(e, glsl, base, cols, rows) {e, #e, glsl, Base::base, cols, rows}
#define UNIT(e, glsl) {e, #e, glsl, Base::Unit, 1, 1}
const TypeInfo kTypes[] = {
    T(GL_FLOAT, "float", Float, 1, 1),
    T(GL_FLOAT_VEC2, "vec2", Float, 1, 2),
    T(GL_FLOAT_VEC3, "vec3", Float, 1, 3),
    T(GL_FLOAT_VEC4, "vec4", Float, 1, 4),
    T(GL_DOUBLE, "double", Double, 1, 1),
    T(GL_DOUBLE_VEC2, "dvec2", Double, 1, 2),
    T(GL_DOUBLE_VEC3, "dvec3", Double, 1, 3),
    T(GL_DOUBLE_VEC4, "dvec4", Double, 1, 4),
    T(GL_INT, "int", Int, 1, 1),
    T(GL_INT_VEC2, "ivec2", Int, 1, 2),
    T(GL_INT_VEC3, "ivec3", Int, 1, 3),
    T(GL_INT_VEC4, "ivec4", Int, 1, 4),
    T(GL_UNSIGNED_INT, "uint", Uint, 1, 1),
    T(GL_UNSIGNED_INT_VEC2, "uvec2", Uint, 1, 2),
    T(GL_UNSIGNED_INT_VEC3, "uvec3", Uint, 1, 3),
    T(GL_UNSIGNED_INT_VEC4, "uvec4", Uint, 1, 4),
    T(GL_BOOL, "bool", Bool, 1, 1),
    T(GL_BOOL_VEC2, "bvec2", Bool, 1, 2),
    T(GL_BOOL_VEC3, "bvec3", Bool, 1, 3),
    T(GL_BOOL_VEC4, "bvec4", Bool, 1, 4),
    T(GL_FLOAT_MAT2, "mat2", Float, 2, 2),
    T(GL_FLOAT_MAT3, "mat3", Float, 3, 3),
    T(GL_FLOAT_MAT4, "mat4", Float, 4, 4),
    T(GL_FLOAT_MAT2x3, "mat2x3", Float, 2, 3),
    T(GL_FLOAT_MAT2x4, "mat2x4", Float, 2, 4),
    T(GL_FLOAT_MAT3x2, "mat3x2", Float, 3, 2),
    T(GL_FLOAT_MAT3x4, "mat3x4", Float, 3, 4),
    T(GL_FLOAT_MAT4x2, "mat4x2", Float, 4, 2),
    T(GL_FLOAT_MAT4x3, "mat4x3", Float, 4, 3),
    T(GL_DOUBLE_MAT2, "dmat2", Double, 2, 2),
    T(GL_DOUBLE_MAT3, "dmat3", Double, 3, 3),
    T(GL_DOUBLE_MAT4, "dmat4", Double, 4, 4),
    T(GL_DOUBLE_MAT2x3, "dmat2x3", Double, 2, 3),
    T(GL_DOUBLE_MAT2x4, "dmat2x4", Double, 2, 4),
    T(GL_DOUBLE_MAT3x2, "dmat3x2", Double, 3, 2),
    T(GL_DOUBLE_MAT3x4, "dmat3x4", Double, 3, 4),
    T(GL_DOUBLE_MAT4x2, "dmat4x2", Double, 4, 2),
    T(GL_DOUBLE_MAT4x3, "dmat4x3", Double, 4, 3),
    UNIT(GL_SAMPLER_1D, "sampler1D"),
    UNIT(GL_SAMPLER_2D, "sampler2D"),
    UNIT(GL_SAMPLER_3D, "sampler3D"),
    UNIT(GL_SAMPLER_CUBE, "samplerCube"),
    UNIT(GL_SAMPLER_1D_SHADOW, "sampler1DShadow"),
    UNIT(GL_SAMPLER_2D_SHADOW, "sampler2DShadow"),
    UNIT(GL_SAMPLER_1D_ARRAY, "sampler1DArray"),
    UNIT(GL_SAMPLER_2D_ARRAY, "sampler2DArray"),
    UNIT(GL_SAMPLER_1D_ARRAY_SHADOW, "sampler1DArrayShadow"),
    UNIT(GL_SAMPLER_2D_ARRAY_SHADOW, "sampler2DArrayShadow"),
    UNIT(GL_SAMPLER_CUBE_SHADOW, "samplerCubeShadow"),
    UNIT(GL_SAMPLER_2D_RECT, "sampler2DRect"),
    UNIT(GL_SAMPLER_2D_RECT_SHADOW, "sampler2DRectShadow"),
    UNIT(GL_SAMPLER_BUFFER, "samplerBuffer"),
    UNIT(GL_SAMPLER_2D_MULTISAMPLE, "sampler2DMS"),
    UNIT(GL_SAMPLER_2D_MULTISAMPLE_ARRAY, "sampler2DMSArray"),
    UNIT(GL_SAMPLER_CUBE_MAP_ARRAY, "samplerCubeArray"),
    UNIT(GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW, "samplerCubeArrayShadow"),
    UNIT(GL_INT_SAMPLER_1D, "isampler1D"),
    UNIT(GL_INT_SAMPLER_2D, "isampler2D"),
    UNIT(GL_INT_SAMPLER_3D, "isampler3D"),
    UNIT(GL_INT_SAMPLER_CUBE, "isamplerCube"),
    UNIT(GL_INT_SAMPLER_1D_ARRAY, "isampler1DArray"),
    UNIT(GL_INT_SAMPLER_2D_ARRAY, "isampler2DArray"),
    UNIT(GL_INT_SAMPLER_2D_RECT, "isampler2DRect"),
    UNIT(GL_INT_SAMPLER_BUFFER, "isamplerBuffer"),
    UNIT(GL_INT_SAMPLER_2D_MULTISAMPLE, "isampler2DMS"),
    UNIT(GL_INT_SAMPLER_2D_MULTISAMPLE_ARRAY, "isampler2DMSArray"),
    UNIT(GL_INT_SAMPLER_CUBE_MAP_ARRAY, "isamplerCubeArray"),
    UNIT(GL_UNSIGNED_INT_SAMPLER_1D, "usampler1D"),
    UNIT(GL_UNSIGNED_INT_SAMPLER_2D, "usampler2D"),
    UNIT(GL_UNSIGNED_INT_SAMPLER_3D, "usampler3D"),
    UNIT(GL_UNSIGNED_INT_SAMPLER_CUBE, "usamplerCube"),
    UNIT(GL_UNSIGNED_INT_SAMPLER_1D_ARRAY, "usampler1DArray"),
    UNIT(GL_UNSIGNED_INT_SAMPLER_2D_ARRAY, "usampler2DArray"),
    UNIT(GL_UNSIGNED_INT_SAMPLER_2D_RECT, "usampler2DRect"),
    UNIT(GL_UNSIGNED_INT_SAMPLER_BUFFER, "usamplerBuffer"),
    UNIT(GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE, "usampler2DMS"),
    UNIT(GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY, "usampler2DMSArray"),
    UNIT(GL_UNSIGNED_INT_SAMPLER_CUBE_MAP_ARRAY, "usamplerCubeArray"),
    UNIT(GL_IMAGE_1D, "image1D"),
    UNIT(GL_IMAGE_2D, "image2D"),
    UNIT(GL_IMAGE_3D, "image3D"),
    UNIT(GL_IMAGE_2D_RECT, "image2DRect"),
    UNIT(GL_IMAGE_CUBE, "imageCube"),
    UNIT(GL_IMAGE_BUFFER, "imageBuffer"),
    UNIT(GL_IMAGE_1D_ARRAY, "image1DArray"),
    UNIT(GL_IMAGE_2D_ARRAY, "image2DArray"),
    UNIT(GL_IMAGE_CUBE_MAP_ARRAY, "imageCubeArray"),
    UNIT(GL_IMAGE_2D_MULTISAMPLE, "image2DMS"),
    UNIT(GL_IMAGE_2D_MULTISAMPLE_ARRAY, "image2DMSArray"),
    UNIT(GL_INT_IMAGE_1D, "iimage1D"),
    UNIT(GL_INT_IMAGE_2D, "iimage2D"),
    UNIT(GL_INT_IMAGE_3D, "iimage3D"),
    UNIT(GL_INT_IMAGE_2D_RECT, "iimage2DRect"),
    UNIT(GL_INT_IMAGE_CUBE, "iimageCube"),
    UNIT(GL_INT_IMAGE_BUFFER, "iimageBuffer"),
    UNIT(GL_INT_IMAGE_1D_ARRAY, "iimage1DArray"),
    UNIT(GL_INT_IMAGE_2D_ARRAY, "iimage2DArray"),
    UNIT(GL_INT_IMAGE_CUBE_MAP_ARRAY, "iimageCubeArray"),
    UNIT(GL_INT_IMAGE_2D_MULTISAMPLE, "iimage2DMS"),
    UNIT(GL_INT_IMAGE_2D_MULTISAMPLE_ARRAY, "iimage2DMSArray"),
    UNIT(GL_UNSIGNED_INT_IMAGE_1D, "uimage1D"),
    UNIT(GL_UNSIGNED_INT_IMAGE_2D, "uimage2D"),
    UNIT(GL_UNSIGNED_INT_IMAGE_3D, "uimage3D"),
    UNIT(GL_UNSIGNED_INT_IMAGE_2D_RECT, "uimage2DRect"),
    UNIT(GL_UNSIGNED_INT_IMAGE_CUBE, "uimageCube"),
    UNIT(GL_UNSIGNED_INT_IMAGE_BUFFER, "uimageBuffer"),
    UNIT(GL_UNSIGNED_INT_IMAGE_1D_ARRAY, "uimage1DArray"),
    UNIT(GL_UNSIGNED_INT_IMAGE_2D_ARRAY, "uimage2DArray"),
    UNIT(GL_UNSIGNED_INT_IMAGE_CUBE_MAP_ARRAY, "uimageCubeArray"),
    UNIT(GL_UNSIGNED_INT_IMAGE_2D_MULTISAMPLE, "uimage2DMS"),
    UNIT(GL_UNSIGNED_INT_IMAGE_2D_MULTISAMPLE_ARRAY, "uimage2DMSArray"),
};
#undef UNIT
#undef T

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
