// vesk.opengl.render_state.draw_state: what one draw call needs besides its
// mode and count: the render state to apply, the program to draw with and
// the vertex array (an AttribBinding, with or without index buffer). The
// Context reads the three fields directly on every draw.
//
// DrawState(render_state, program, binding): each argument of its class or
// None (a draw with a None field raises). `program` is settable (a Program
// or None, TypeError otherwise); `render_state` and `binding` are read-only.
// No C-level method table; pickling refused.
#pragma once

#include "frame/frame.hpp"

namespace vesk::draw_state {

struct DrawState {
    PyObject_HEAD
    PyObject* render_state;  // render_state::RenderState or None
    PyObject* program;       // program::Program or None
    PyObject* binding;       // attrib_binding::AttribBinding or None
};

inline constexpr const char* kModule = "vesk.opengl.render_state.draw_state";
inline constexpr const char* kClass = "DrawState";
inline constexpr const char* kHeader = "vesk\\opengl\\render_state\\draw_state.hpp";

}  // namespace vesk::draw_state
