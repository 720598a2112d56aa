// The GL types and formats the package names, in one table: the value types
// of GLSL (uniforms, block members, attributes), the component types of
// vertex and pixel data, the pixel formats of uploads and read-backs, and the
// sized internal formats of texture storage. Programs, textures and pixel
// buffers look their enumerants up here; nothing else lists them.
//
//     const glsupport::gl_types::GlType* t = find(GL_R32F, Use::internal_format);
//     t->components() == 1, t->bytes == 4, t->format == GL_RED, t->type == GL_FLOAT
//
// A constexpr table of plain data: every module that includes it holds its
// own copy, and the consistency checks at the end run at compile time.
#pragma once

#include <GL/glew.h>

#include <cstddef>
#include <cstdint>

namespace glsupport::gl_types {

// What a row may stand for; one enumerant may serve several uses (GL_FLOAT
// is a GLSL type and a component type), but appears in one row only.
enum Use : uint8_t {
    uniform = 1,          // a GLSL value type: the type GL reports for a uniform
    component = 2,        // a component type of vertex attributes and pixel data
    pixel_format = 4,     // the `format` of glTexImage2D / glReadPixels
    internal_format = 8,  // a sized internal format of texture storage
};

// What one component holds.
enum class Base : uint8_t {
    Float,         // 32-bit (or 16-bit half) float
    Double,        // 64-bit float
    Int,           // signed integer
    Uint,          // unsigned integer
    Bool,          // GLSL bool (a 32-bit value in a block)
    Unit,          // a sampler or image: set as the int number of its unit
    Unorm,         // unsigned normalised fixed point
    Snorm,         // signed normalised fixed point
    Depth,         // depth (fixed or float)
    DepthStencil,  // depth and stencil in one value
    Packed,        // several components packed into one value
};

struct GlType {
    GLenum value;
    uint8_t uses;      // Use bits
    const char* name;  // the enumerant's GL name, "GL_FLOAT_VEC4"
    const char* glsl;  // the GLSL type name, "vec4"; nullptr where GLSL has none
    Base base;
    uint8_t cols;      // matrices: columns; everything else 1
    uint8_t rows;      // components per column (pixel formats: channels)
    // Bytes of one value: a GLSL type's packed value (vec3 12, mat4 64), a
    // component type's component (or its packed pixel), an internal
    // format's texel; 0 for pixel formats (their size depends on the type).
    uint8_t bytes;
    // Internal formats: the pixel format and type that upload or read a
    // texel without conversion. 0 elsewhere.
    GLenum format;
    GLenum type;

    constexpr int components() const { return cols * rows; }
    constexpr bool is(Use u) const { return (uses & u) != 0; }
    constexpr bool is_real() const { return base == Base::Float || base == Base::Double; }
};

namespace rows {

constexpr uint8_t U = uniform, C = component, UC = uniform | component;

#define GLT_VALUE(e, uses, glsl, base, cols, rows, bytes) \
    GlType{e, uses, #e, glsl, Base::base, cols, rows, bytes, 0, 0}
#define GLT_UNIT(e, glsl) GlType{e, U, #e, glsl, Base::Unit, 1, 1, 4, 0, 0}
#define GLT_FORMAT(e, channels) GlType{e, pixel_format, #e, nullptr, Base::Packed, 1, channels, 0, 0, 0}
#define GLT_STORAGE(e, base, channels, bytes, format, type) \
    GlType{e, internal_format, #e, nullptr, Base::base, 1, channels, bytes, format, type}

inline constexpr GlType kTable[] = {
    // ---------------------------------------------------- scalars and vectors
    GLT_VALUE(GL_FLOAT, UC, "float", Float, 1, 1, 4),
    GLT_VALUE(GL_FLOAT_VEC2, U, "vec2", Float, 1, 2, 8),
    GLT_VALUE(GL_FLOAT_VEC3, U, "vec3", Float, 1, 3, 12),
    GLT_VALUE(GL_FLOAT_VEC4, U, "vec4", Float, 1, 4, 16),
    GLT_VALUE(GL_DOUBLE, UC, "double", Double, 1, 1, 8),
    GLT_VALUE(GL_DOUBLE_VEC2, U, "dvec2", Double, 1, 2, 16),
    GLT_VALUE(GL_DOUBLE_VEC3, U, "dvec3", Double, 1, 3, 24),
    GLT_VALUE(GL_DOUBLE_VEC4, U, "dvec4", Double, 1, 4, 32),
    GLT_VALUE(GL_INT, UC, "int", Int, 1, 1, 4),
    GLT_VALUE(GL_INT_VEC2, U, "ivec2", Int, 1, 2, 8),
    GLT_VALUE(GL_INT_VEC3, U, "ivec3", Int, 1, 3, 12),
    GLT_VALUE(GL_INT_VEC4, U, "ivec4", Int, 1, 4, 16),
    GLT_VALUE(GL_UNSIGNED_INT, UC, "uint", Uint, 1, 1, 4),
    GLT_VALUE(GL_UNSIGNED_INT_VEC2, U, "uvec2", Uint, 1, 2, 8),
    GLT_VALUE(GL_UNSIGNED_INT_VEC3, U, "uvec3", Uint, 1, 3, 12),
    GLT_VALUE(GL_UNSIGNED_INT_VEC4, U, "uvec4", Uint, 1, 4, 16),
    GLT_VALUE(GL_BOOL, U, "bool", Bool, 1, 1, 4),
    GLT_VALUE(GL_BOOL_VEC2, U, "bvec2", Bool, 1, 2, 8),
    GLT_VALUE(GL_BOOL_VEC3, U, "bvec3", Bool, 1, 3, 12),
    GLT_VALUE(GL_BOOL_VEC4, U, "bvec4", Bool, 1, 4, 16),
    // ---------------------------------------------------- matrices (matCxR)
    GLT_VALUE(GL_FLOAT_MAT2, U, "mat2", Float, 2, 2, 16),
    GLT_VALUE(GL_FLOAT_MAT3, U, "mat3", Float, 3, 3, 36),
    GLT_VALUE(GL_FLOAT_MAT4, U, "mat4", Float, 4, 4, 64),
    GLT_VALUE(GL_FLOAT_MAT2x3, U, "mat2x3", Float, 2, 3, 24),
    GLT_VALUE(GL_FLOAT_MAT2x4, U, "mat2x4", Float, 2, 4, 32),
    GLT_VALUE(GL_FLOAT_MAT3x2, U, "mat3x2", Float, 3, 2, 24),
    GLT_VALUE(GL_FLOAT_MAT3x4, U, "mat3x4", Float, 3, 4, 48),
    GLT_VALUE(GL_FLOAT_MAT4x2, U, "mat4x2", Float, 4, 2, 32),
    GLT_VALUE(GL_FLOAT_MAT4x3, U, "mat4x3", Float, 4, 3, 48),
    GLT_VALUE(GL_DOUBLE_MAT2, U, "dmat2", Double, 2, 2, 32),
    GLT_VALUE(GL_DOUBLE_MAT3, U, "dmat3", Double, 3, 3, 72),
    GLT_VALUE(GL_DOUBLE_MAT4, U, "dmat4", Double, 4, 4, 128),
    GLT_VALUE(GL_DOUBLE_MAT2x3, U, "dmat2x3", Double, 2, 3, 48),
    GLT_VALUE(GL_DOUBLE_MAT2x4, U, "dmat2x4", Double, 2, 4, 64),
    GLT_VALUE(GL_DOUBLE_MAT3x2, U, "dmat3x2", Double, 3, 2, 48),
    GLT_VALUE(GL_DOUBLE_MAT3x4, U, "dmat3x4", Double, 3, 4, 96),
    GLT_VALUE(GL_DOUBLE_MAT4x2, U, "dmat4x2", Double, 4, 2, 64),
    GLT_VALUE(GL_DOUBLE_MAT4x3, U, "dmat4x3", Double, 4, 3, 96),
    // ---------------------------------------------------- samplers and images
    GLT_UNIT(GL_SAMPLER_1D, "sampler1D"),
    GLT_UNIT(GL_SAMPLER_2D, "sampler2D"),
    GLT_UNIT(GL_SAMPLER_3D, "sampler3D"),
    GLT_UNIT(GL_SAMPLER_CUBE, "samplerCube"),
    GLT_UNIT(GL_SAMPLER_1D_SHADOW, "sampler1DShadow"),
    GLT_UNIT(GL_SAMPLER_2D_SHADOW, "sampler2DShadow"),
    GLT_UNIT(GL_SAMPLER_1D_ARRAY, "sampler1DArray"),
    GLT_UNIT(GL_SAMPLER_2D_ARRAY, "sampler2DArray"),
    GLT_UNIT(GL_SAMPLER_1D_ARRAY_SHADOW, "sampler1DArrayShadow"),
    GLT_UNIT(GL_SAMPLER_2D_ARRAY_SHADOW, "sampler2DArrayShadow"),
    GLT_UNIT(GL_SAMPLER_CUBE_SHADOW, "samplerCubeShadow"),
    GLT_UNIT(GL_SAMPLER_2D_RECT, "sampler2DRect"),
    GLT_UNIT(GL_SAMPLER_2D_RECT_SHADOW, "sampler2DRectShadow"),
    GLT_UNIT(GL_SAMPLER_BUFFER, "samplerBuffer"),
    GLT_UNIT(GL_SAMPLER_2D_MULTISAMPLE, "sampler2DMS"),
    GLT_UNIT(GL_SAMPLER_2D_MULTISAMPLE_ARRAY, "sampler2DMSArray"),
    GLT_UNIT(GL_SAMPLER_CUBE_MAP_ARRAY, "samplerCubeArray"),
    GLT_UNIT(GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW, "samplerCubeArrayShadow"),
    GLT_UNIT(GL_INT_SAMPLER_1D, "isampler1D"),
    GLT_UNIT(GL_INT_SAMPLER_2D, "isampler2D"),
    GLT_UNIT(GL_INT_SAMPLER_3D, "isampler3D"),
    GLT_UNIT(GL_INT_SAMPLER_CUBE, "isamplerCube"),
    GLT_UNIT(GL_INT_SAMPLER_1D_ARRAY, "isampler1DArray"),
    GLT_UNIT(GL_INT_SAMPLER_2D_ARRAY, "isampler2DArray"),
    GLT_UNIT(GL_INT_SAMPLER_2D_RECT, "isampler2DRect"),
    GLT_UNIT(GL_INT_SAMPLER_BUFFER, "isamplerBuffer"),
    GLT_UNIT(GL_INT_SAMPLER_2D_MULTISAMPLE, "isampler2DMS"),
    GLT_UNIT(GL_INT_SAMPLER_2D_MULTISAMPLE_ARRAY, "isampler2DMSArray"),
    GLT_UNIT(GL_INT_SAMPLER_CUBE_MAP_ARRAY, "isamplerCubeArray"),
    GLT_UNIT(GL_UNSIGNED_INT_SAMPLER_1D, "usampler1D"),
    GLT_UNIT(GL_UNSIGNED_INT_SAMPLER_2D, "usampler2D"),
    GLT_UNIT(GL_UNSIGNED_INT_SAMPLER_3D, "usampler3D"),
    GLT_UNIT(GL_UNSIGNED_INT_SAMPLER_CUBE, "usamplerCube"),
    GLT_UNIT(GL_UNSIGNED_INT_SAMPLER_1D_ARRAY, "usampler1DArray"),
    GLT_UNIT(GL_UNSIGNED_INT_SAMPLER_2D_ARRAY, "usampler2DArray"),
    GLT_UNIT(GL_UNSIGNED_INT_SAMPLER_2D_RECT, "usampler2DRect"),
    GLT_UNIT(GL_UNSIGNED_INT_SAMPLER_BUFFER, "usamplerBuffer"),
    GLT_UNIT(GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE, "usampler2DMS"),
    GLT_UNIT(GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY, "usampler2DMSArray"),
    GLT_UNIT(GL_UNSIGNED_INT_SAMPLER_CUBE_MAP_ARRAY, "usamplerCubeArray"),
    GLT_UNIT(GL_IMAGE_1D, "image1D"),
    GLT_UNIT(GL_IMAGE_2D, "image2D"),
    GLT_UNIT(GL_IMAGE_3D, "image3D"),
    GLT_UNIT(GL_IMAGE_2D_RECT, "image2DRect"),
    GLT_UNIT(GL_IMAGE_CUBE, "imageCube"),
    GLT_UNIT(GL_IMAGE_BUFFER, "imageBuffer"),
    GLT_UNIT(GL_IMAGE_1D_ARRAY, "image1DArray"),
    GLT_UNIT(GL_IMAGE_2D_ARRAY, "image2DArray"),
    GLT_UNIT(GL_IMAGE_CUBE_MAP_ARRAY, "imageCubeArray"),
    GLT_UNIT(GL_IMAGE_2D_MULTISAMPLE, "image2DMS"),
    GLT_UNIT(GL_IMAGE_2D_MULTISAMPLE_ARRAY, "image2DMSArray"),
    GLT_UNIT(GL_INT_IMAGE_1D, "iimage1D"),
    GLT_UNIT(GL_INT_IMAGE_2D, "iimage2D"),
    GLT_UNIT(GL_INT_IMAGE_3D, "iimage3D"),
    GLT_UNIT(GL_INT_IMAGE_2D_RECT, "iimage2DRect"),
    GLT_UNIT(GL_INT_IMAGE_CUBE, "iimageCube"),
    GLT_UNIT(GL_INT_IMAGE_BUFFER, "iimageBuffer"),
    GLT_UNIT(GL_INT_IMAGE_1D_ARRAY, "iimage1DArray"),
    GLT_UNIT(GL_INT_IMAGE_2D_ARRAY, "iimage2DArray"),
    GLT_UNIT(GL_INT_IMAGE_CUBE_MAP_ARRAY, "iimageCubeArray"),
    GLT_UNIT(GL_INT_IMAGE_2D_MULTISAMPLE, "iimage2DMS"),
    GLT_UNIT(GL_INT_IMAGE_2D_MULTISAMPLE_ARRAY, "iimage2DMSArray"),
    GLT_UNIT(GL_UNSIGNED_INT_IMAGE_1D, "uimage1D"),
    GLT_UNIT(GL_UNSIGNED_INT_IMAGE_2D, "uimage2D"),
    GLT_UNIT(GL_UNSIGNED_INT_IMAGE_3D, "uimage3D"),
    GLT_UNIT(GL_UNSIGNED_INT_IMAGE_2D_RECT, "uimage2DRect"),
    GLT_UNIT(GL_UNSIGNED_INT_IMAGE_CUBE, "uimageCube"),
    GLT_UNIT(GL_UNSIGNED_INT_IMAGE_BUFFER, "uimageBuffer"),
    GLT_UNIT(GL_UNSIGNED_INT_IMAGE_1D_ARRAY, "uimage1DArray"),
    GLT_UNIT(GL_UNSIGNED_INT_IMAGE_2D_ARRAY, "uimage2DArray"),
    GLT_UNIT(GL_UNSIGNED_INT_IMAGE_CUBE_MAP_ARRAY, "uimageCubeArray"),
    GLT_UNIT(GL_UNSIGNED_INT_IMAGE_2D_MULTISAMPLE, "uimage2DMS"),
    GLT_UNIT(GL_UNSIGNED_INT_IMAGE_2D_MULTISAMPLE_ARRAY, "uimage2DMSArray"),
    // ---------------------------------------------------- component types
    GLT_VALUE(GL_BYTE, C, nullptr, Int, 1, 1, 1),
    GLT_VALUE(GL_UNSIGNED_BYTE, C, nullptr, Uint, 1, 1, 1),
    GLT_VALUE(GL_SHORT, C, nullptr, Int, 1, 1, 2),
    GLT_VALUE(GL_UNSIGNED_SHORT, C, nullptr, Uint, 1, 1, 2),
    GLT_VALUE(GL_HALF_FLOAT, C, nullptr, Float, 1, 1, 2),
    // Packed: `rows` components in one value of `bytes` bytes.
    GLT_VALUE(GL_UNSIGNED_INT_24_8, C, nullptr, Packed, 1, 2, 4),
    GLT_VALUE(GL_FLOAT_32_UNSIGNED_INT_24_8_REV, C, nullptr, Packed, 1, 2, 8),
    GLT_VALUE(GL_UNSIGNED_INT_2_10_10_10_REV, C, nullptr, Packed, 1, 4, 4),
    GLT_VALUE(GL_UNSIGNED_INT_10F_11F_11F_REV, C, nullptr, Packed, 1, 3, 4),
    // ---------------------------------------------------- pixel formats
    GLT_FORMAT(GL_RED, 1),
    GLT_FORMAT(GL_GREEN, 1),
    GLT_FORMAT(GL_BLUE, 1),
    GLT_FORMAT(GL_ALPHA, 1),
    GLT_FORMAT(GL_RG, 2),
    GLT_FORMAT(GL_RGB, 3),
    GLT_FORMAT(GL_BGR, 3),
    GLT_FORMAT(GL_RGBA, 4),
    GLT_FORMAT(GL_BGRA, 4),
    GLT_FORMAT(GL_RED_INTEGER, 1),
    GLT_FORMAT(GL_GREEN_INTEGER, 1),
    GLT_FORMAT(GL_BLUE_INTEGER, 1),
    GLT_FORMAT(GL_RG_INTEGER, 2),
    GLT_FORMAT(GL_RGB_INTEGER, 3),
    GLT_FORMAT(GL_RGBA_INTEGER, 4),
    GLT_FORMAT(GL_BGR_INTEGER, 3),
    GLT_FORMAT(GL_BGRA_INTEGER, 4),
    GLT_FORMAT(GL_DEPTH_COMPONENT, 1),
    GLT_FORMAT(GL_STENCIL_INDEX, 1),
    GLT_FORMAT(GL_DEPTH_STENCIL, 2),
    // ---------------------------------------------------- internal formats
    GLT_STORAGE(GL_R8, Unorm, 1, 1, GL_RED, GL_UNSIGNED_BYTE),
    GLT_STORAGE(GL_RG8, Unorm, 2, 2, GL_RG, GL_UNSIGNED_BYTE),
    GLT_STORAGE(GL_RGB8, Unorm, 3, 3, GL_RGB, GL_UNSIGNED_BYTE),
    GLT_STORAGE(GL_RGBA8, Unorm, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE),
    GLT_STORAGE(GL_SRGB8, Unorm, 3, 3, GL_RGB, GL_UNSIGNED_BYTE),
    GLT_STORAGE(GL_SRGB8_ALPHA8, Unorm, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE),
    GLT_STORAGE(GL_R16, Unorm, 1, 2, GL_RED, GL_UNSIGNED_SHORT),
    GLT_STORAGE(GL_RG16, Unorm, 2, 4, GL_RG, GL_UNSIGNED_SHORT),
    GLT_STORAGE(GL_RGB16, Unorm, 3, 6, GL_RGB, GL_UNSIGNED_SHORT),
    GLT_STORAGE(GL_RGBA16, Unorm, 4, 8, GL_RGBA, GL_UNSIGNED_SHORT),
    GLT_STORAGE(GL_R8_SNORM, Snorm, 1, 1, GL_RED, GL_BYTE),
    GLT_STORAGE(GL_RGBA8_SNORM, Snorm, 4, 4, GL_RGBA, GL_BYTE),
    GLT_STORAGE(GL_R16F, Float, 1, 2, GL_RED, GL_HALF_FLOAT),
    GLT_STORAGE(GL_RG16F, Float, 2, 4, GL_RG, GL_HALF_FLOAT),
    GLT_STORAGE(GL_RGB16F, Float, 3, 6, GL_RGB, GL_HALF_FLOAT),
    GLT_STORAGE(GL_RGBA16F, Float, 4, 8, GL_RGBA, GL_HALF_FLOAT),
    GLT_STORAGE(GL_R32F, Float, 1, 4, GL_RED, GL_FLOAT),
    GLT_STORAGE(GL_RG32F, Float, 2, 8, GL_RG, GL_FLOAT),
    GLT_STORAGE(GL_RGB32F, Float, 3, 12, GL_RGB, GL_FLOAT),
    GLT_STORAGE(GL_RGBA32F, Float, 4, 16, GL_RGBA, GL_FLOAT),
    GLT_STORAGE(GL_R11F_G11F_B10F, Float, 3, 4, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV),
    GLT_STORAGE(GL_RGB10_A2, Unorm, 4, 4, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV),
    GLT_STORAGE(GL_R8I, Int, 1, 1, GL_RED_INTEGER, GL_BYTE),
    GLT_STORAGE(GL_R8UI, Uint, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_BYTE),
    GLT_STORAGE(GL_R16I, Int, 1, 2, GL_RED_INTEGER, GL_SHORT),
    GLT_STORAGE(GL_R16UI, Uint, 1, 2, GL_RED_INTEGER, GL_UNSIGNED_SHORT),
    GLT_STORAGE(GL_R32I, Int, 1, 4, GL_RED_INTEGER, GL_INT),
    GLT_STORAGE(GL_R32UI, Uint, 1, 4, GL_RED_INTEGER, GL_UNSIGNED_INT),
    GLT_STORAGE(GL_RG32I, Int, 2, 8, GL_RG_INTEGER, GL_INT),
    GLT_STORAGE(GL_RG32UI, Uint, 2, 8, GL_RG_INTEGER, GL_UNSIGNED_INT),
    GLT_STORAGE(GL_RGBA8I, Int, 4, 4, GL_RGBA_INTEGER, GL_BYTE),
    GLT_STORAGE(GL_RGBA8UI, Uint, 4, 4, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE),
    GLT_STORAGE(GL_RGBA32I, Int, 4, 16, GL_RGBA_INTEGER, GL_INT),
    GLT_STORAGE(GL_RGBA32UI, Uint, 4, 16, GL_RGBA_INTEGER, GL_UNSIGNED_INT),
    GLT_STORAGE(GL_DEPTH_COMPONENT16, Depth, 1, 2, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT),
    GLT_STORAGE(GL_DEPTH_COMPONENT24, Depth, 1, 4, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT),
    GLT_STORAGE(GL_DEPTH_COMPONENT32, Depth, 1, 4, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT),
    GLT_STORAGE(GL_DEPTH_COMPONENT32F, Depth, 1, 4, GL_DEPTH_COMPONENT, GL_FLOAT),
    GLT_STORAGE(GL_DEPTH24_STENCIL8, DepthStencil, 2, 4, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8),
    GLT_STORAGE(GL_DEPTH32F_STENCIL8, DepthStencil, 2, 8, GL_DEPTH_STENCIL,
                GL_FLOAT_32_UNSIGNED_INT_24_8_REV),
};

#undef GLT_STORAGE
#undef GLT_FORMAT
#undef GLT_UNIT
#undef GLT_VALUE

}  // namespace rows

using rows::kTable;
inline constexpr size_t kCount = sizeof(kTable) / sizeof(kTable[0]);

// The index of the row of `value` serving `use` (any use when `use` is 0),
// or -1. (Indices rather than pointers: constant evaluation under the
// sanitizers refuses comparisons of pointers into the table with null.)
constexpr int index_of(GLenum value, uint8_t use = 0) {
    for (size_t i = 0; i < kCount; ++i)
        if (kTable[i].value == value && (use == 0 || (kTable[i].uses & use) != 0)) return (int)i;
    return -1;
}

// The row of `value` serving `use`, or nullptr.
constexpr const GlType* find(GLenum value, Use use) {
    int i = index_of(value, use);
    return i < 0 ? nullptr : &kTable[i];
}

// The row of `value` whatever its use, or nullptr.
constexpr const GlType* find_any(GLenum value) {
    int i = index_of(value);
    return i < 0 ? nullptr : &kTable[i];
}

// The bytes of one pixel of `format` in `type` (0 when either is unknown or
// they do not fit together): what a row of an upload or read-back takes.
// Pixel data has no 64-bit component, and depth+stencil pixels come only in
// the two packed types made for them (and those types in no other format).
constexpr int pixel_bytes(GLenum format, GLenum type) {
    int fi = index_of(format, pixel_format), ti = index_of(type, component);
    if (fi < 0 || ti < 0) return 0;
    const GlType& f = kTable[fi];
    const GlType& t = kTable[ti];
    if (t.base == Base::Double) return 0;
    const bool depth_stencil_type = t.value == GL_UNSIGNED_INT_24_8 || t.value == GL_FLOAT_32_UNSIGNED_INT_24_8_REV;
    if ((f.value == GL_DEPTH_STENCIL) != depth_stencil_type) return 0;
    if (t.base == Base::Packed) return t.components() == f.components() ? t.bytes : 0;
    return f.components() * t.bytes;
}

// The number of rows that serve `use`.
constexpr size_t count(Use use) {
    size_t n = 0;
    for (const GlType& t : kTable) n += t.is(use) ? 1 : 0;
    return n;
}

// ------------------------------------------------------------------ checks

namespace checks {

constexpr bool same(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Every enumerant appears once.
constexpr bool unique() {
    for (size_t i = 0; i < kCount; ++i)
        for (size_t j = i + 1; j < kCount; ++j)
            if (kTable[i].value == kTable[j].value) return false;
    return true;
}

// A GLSL value's bytes are its components times its component's bytes.
constexpr bool values_sized() {
    for (const GlType& t : kTable) {
        if (!t.is(uniform)) continue;
        int per = t.base == Base::Double ? 8 : 4;
        if (t.bytes != t.components() * per || !t.glsl) return false;
    }
    return true;
}

// An internal format uploads through a known format and type of its own
// channel count, and its texel is exactly one such pixel.
constexpr bool storage_consistent() {
    for (const GlType& t : kTable) {
        if (!t.is(internal_format)) continue;
        int f = index_of(t.format, pixel_format);
        if (f < 0 || kTable[f].components() != t.components()) return false;
        if (pixel_bytes(t.format, t.type) != t.bytes) return false;
    }
    return true;
}

static_assert(unique(), "each enumerant appears in one row");
static_assert(values_sized(), "GLSL value sizes follow their components");
static_assert(storage_consistent(), "internal formats match their pixel format and type");
static_assert(same(kTable[index_of(GL_FLOAT_VEC4, uniform)].glsl, "vec4"));
static_assert(kTable[index_of(GL_R32F, internal_format)].format == GL_RED);
static_assert(pixel_bytes(GL_RGBA, GL_UNSIGNED_BYTE) == 4 && pixel_bytes(GL_RED, GL_FLOAT) == 4);
static_assert(pixel_bytes(GL_RGB, GL_UNSIGNED_BYTE) == 3 && pixel_bytes(GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8) == 4);

}  // namespace checks

}  // namespace glsupport::gl_types
