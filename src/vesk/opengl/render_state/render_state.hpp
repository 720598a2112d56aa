// vesk.opengl.render_state.render_state: the fixed-function state one draw
// asks for. A RenderState only stores values; the Context applies them
// (vesk/opengl/context.hpp), diffing against what it applied last.
//
//   Blending      glEnable(GL_BLEND), glBlendEquation, glBlendFuncSeparate
//   FacetCulling  glEnable(GL_CULL_FACE), glFrontFace, glCullFace
//   DepthTest     glEnable(GL_DEPTH_TEST), glDepthFunc
//   StencilTest   glEnable(GL_STENCIL_TEST), glStencilFuncSeparate and
//                 glStencilOpSeparate per face, from two SideRefOps
//   ColorMask     glColorMask
//   RenderState   the members above, plus glDepthMask and
//                 glEnable(GL_DEPTH_CLAMP)
//
// Defaults are GL's own: blending off with ONE/ZERO and FUNC_ADD, culling
// off with counter-clockwise front faces and the back face culled, depth
// test off with LESS, depth writes on, depth clamp off, stencil test off
// with SideRefOps defaults (ALWAYS, 0, all bits; KEEP), all colour channels
// written.
//
// Layouts are cross-module contracts (sizes are checked at import). The
// int32 fields hold GL enumerants or 0/1 flags and may be written directly
// by other modules: the five Blending fields after `equation` are, in this
// order, source_rgb_factor, source_alpha_factor, destination_rgb_factor,
// destination_alpha_factor, enabled (writing 1, 1, 0, 0, 1 gives an opaque
// copy: ONE, ONE, ZERO, ZERO, enabled). Python setters check enumerants
// (ValueError) and member classes (TypeError); the Context checks every
// value it applies, so a bad direct write fails the draw instead of
// leaving a GL error. The classes have no C-level method table.
//
// Object fields (RenderState's members, StencilTest's faces) are never None
// after construction except after a garbage-collector clear; readers check
// the class before the cast.
#pragma once

#include "frame/frame.hpp"

#include <cstdint>

namespace vesk::render_state {

struct Blending {
    PyObject_HEAD
    int32_t equation;                  // GL_FUNC_ADD; blend equation of RGB and alpha
    int32_t source_rgb_factor;         // GL_ONE
    int32_t source_alpha_factor;       // GL_ONE
    int32_t destination_rgb_factor;    // GL_ZERO
    int32_t destination_alpha_factor;  // GL_ZERO
    int32_t enabled;                   // 0
};

struct FacetCulling {
    PyObject_HEAD
    int32_t enabled;     // 0
    int32_t turn_sense;  // winding of front faces: GL_CCW (Python: a TurnSense member)
    int32_t face;        // the culled face: GL_BACK (GL_FRONT, GL_FRONT_AND_BACK)
};

struct DepthTest {
    PyObject_HEAD
    int32_t enabled;   // 0
    int32_t function;  // GL_LESS
};

struct StencilTest {
    PyObject_HEAD
    int32_t enabled;  // 0
    PyObject* front;  // side_ref_ops::SideRefOps of front faces
    PyObject* back;   // side_ref_ops::SideRefOps of back faces
};

struct ColorMask {
    PyObject_HEAD
    int32_t red;  // 1: the channel is written
    int32_t green;
    int32_t blue;
    int32_t alpha;
};

struct RenderState {
    PyObject_HEAD
    PyObject* blending;           // Blending
    PyObject* facet_culling;      // FacetCulling
    PyObject* depth_test;         // DepthTest
    int32_t depth_mask;           // 1: depth writes on
    int32_t depth_clamp_enabled;  // 0
    PyObject* stencil_test;       // StencilTest
    PyObject* color_mask;         // ColorMask
};

// ------------------------------------------------------------------ values

constexpr bool is_blend_equation(int32_t v) {
    return v == 0x8006 || v == 0x8007 || v == 0x8008 || v == 0x800A || v == 0x800B;
}
// ZERO, ONE, the colour/alpha factors 0x300-0x308, the constant factors
// and the dual-source factors.
constexpr bool is_blend_factor(int32_t v) {
    return v == 0 || v == 1 || (v >= 0x300 && v <= 0x308) || (v >= 0x8001 && v <= 0x8004) ||
           v == 0x8589 || (v >= 0x88F9 && v <= 0x88FB);
}
constexpr bool is_turn_sense(int32_t v) { return v == 0x0900 || v == 0x0901; }
constexpr bool is_cull_face(int32_t v) { return v == 0x0404 || v == 0x0405 || v == 0x0408; }
// NEVER .. ALWAYS: depth and stencil comparison functions.
constexpr bool is_compare_function(int32_t v) { return v >= 0x0200 && v <= 0x0207; }
constexpr bool is_stencil_op(int32_t v) {
    return v == 0 || v == 0x1E00 || v == 0x1E01 || v == 0x1E02 || v == 0x1E03 || v == 0x150A ||
           v == 0x8507 || v == 0x8508;
}

inline constexpr const char* kModule = "vesk.opengl.render_state.render_state";
inline constexpr const char* kHeader = "vesk\\opengl\\render_state\\render_state.hpp";
inline constexpr const char* kBlending = "Blending";
inline constexpr const char* kFacetCulling = "FacetCulling";
inline constexpr const char* kDepthTest = "DepthTest";
inline constexpr const char* kStencilTest = "StencilTest";
inline constexpr const char* kColorMask = "ColorMask";
inline constexpr const char* kRenderState = "RenderState";

}  // namespace vesk::render_state
