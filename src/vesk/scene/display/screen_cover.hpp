// vesk.scene.display.screen_cover: one 2-D texture drawn over the whole
// viewport.
//
// ScreenCover keeps no quad: its vertex buffer holds the single point
// (0, 0, 0), and the geometry stage of its program ("screen_cover_vs.glsl",
// "screen_cover_fs.glsl", "screen_cover_gs.glsl") turns that point into the
// quad covering the viewport. Texture coordinates run s 0 .. 1 left to right
// and t 0 .. 1 top to bottom, with texel centres on pixel centres when the
// texture has the viewport's size: the texture's first row (t = 0, the top
// row of an image file as the texture module uploads it) lands on the top
// row of the viewport, so an image shows upright. A texture GL rendered
// into (a frame-buffer attachment, whose first row is the bottom of what was
// drawn) shows upside down. The fragment stage samples the sampler uniform
// "u_s_tex", set to texture unit 0, into fragment output 0.
//
// The render state copies: blending enabled with ONE, ONE (source colour
// and alpha) and ZERO, ZERO (destination), written into the Blending
// member's fields directly; depth test, culling and stencil stay off.
//
// Layout (cross-module contract; the instance size is checked at import):
//
//     PyObject_HEAD
//     ScreenCoverVtab* vtab;
//     PyObject* program;             Program of the three stages
//     PyObject* vertex_buffer;       PosVertexBuffer holding (0, 0, 0)
//     PyObject* render_state;        RenderState (the copy blending above)
//     PyObject* attrib_binding;      AttribBinding of vertex_description, no index buffer
//     PyObject* draw_state;          DrawState(render_state, program, attrib_binding)
//     PyObject* vertex_description;  location 0, three GL_FLOATs at offset 0
// None of the fields is visible from Python.
//
// Method table, in entry order; instance first, skip flag last; with skip 0
// a Python subclass's override of the method of that name runs:
//     0  draw(texture, context, orbit_camera) -> None or nullptr
//            texture a Texture2D, context a Context (TypeError "Argument
//            '...' has incorrect type" otherwise, None included);
//            orbit_camera is not used (it reaches overrides). In order:
//            "u_s_tex" = 0 through the uniform's method table (KeyError
//            when the program has no such uniform); the context's
//            texture_units.set_texture(0, texture); the context's draw
//            entry (GL_POINTS, the buffer's vertex count, draw_state; it
//            reports its own errors); attrib_binding.unbind(). An error of
//            the first, second or last step is returned, and the later
//            steps are not performed.
// Python-visible: "ScreenCover.draw(self, Texture2D texture, Context context, orbit_camera)".
#pragma once

#include "frame/frame.hpp"

namespace vesk::screen_cover {

struct ScreenCover;

struct ScreenCoverVtab {
    PyObject* (*draw)(ScreenCover* self, PyObject* texture, PyObject* context,
                      PyObject* orbit_camera, int skip);
};

struct ScreenCover {
    PyObject_HEAD
    ScreenCoverVtab* vtab;
    PyObject* program;
    PyObject* vertex_buffer;
    PyObject* render_state;
    PyObject* attrib_binding;
    PyObject* draw_state;
    PyObject* vertex_description;
};

inline constexpr const char* kModule = "vesk.scene.display.screen_cover";
inline constexpr const char* kClass = "ScreenCover";
inline constexpr const char* kHeader = "vesk\\scene\\display\\screen_cover.hpp";

// The shader files, in the order Program takes them.
inline constexpr const char* kVertexShader = "screen_cover_vs.glsl";
inline constexpr const char* kFragmentShader = "screen_cover_fs.glsl";
inline constexpr const char* kGeometryShader = "screen_cover_gs.glsl";

}  // namespace vesk::screen_cover
