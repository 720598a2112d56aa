// vesk.scene.renderable.scattering_globe: the drawable earth. A WGS 84
// ellipsoid centred at the world origin (z the polar axis, kilometres) with a
// day texture, a night-lights texture and an atmosphere that scatters
// sunlight. Only a cube enclosing the atmosphere goes to GL; the fragment
// stages trace the ray from the eye through each covered pixel against the
// earth and atmosphere ellipsoids, integrate single Rayleigh and Mie
// scattering, and write a logarithmic depth matching the SceneStateBlock's
// (scene_log_depth), so the globe and the objects on it share one depth
// buffer. Two programs: "outer" while the eye is outside the atmosphere
// (|eye| > A strictly), "inner" otherwise.
//
//   ScatteringGlobe()               no arguments (any given are ignored);
//                                   needs a current GL context; compiles both
//                                   programs, uploads the cube, loads
//                                   "earth\day_8192.png" and
//                                   "earth\night_8192.png" (vesk.resource
//                                   resolves them, see its docstring)
//   draw(context, orbit_camera)     orbit_camera: anything with `eye` (a
//                                   Vector3), `projection` and `view`
//                                   (Matrix4), `logz_fcoef` (a number)
//
// The cube is what GL rasterises, and a software rasteriser runs the whole
// fragment stage for every pixel it covers: the outer program's vertex
// stage turns the cube into the square around the atmosphere's silhouette
// (the face z = -A; the rest clipped away or of no area), the inner one
// draws it as it is, with the eye inside, so each pixel is shaded once.
//
// Render state: face culling off (the cube is seen from outside and from
// inside) and the depth test on with GL_LEQUAL: the fragment stages write
// the depth of the surface they hit (the far plane for the sky), which GL
// keeps only with the depth test enabled. The vertex stages place the
// cube's corners so that no face is cut by the camera's near or far plane.
//
// Layout and method table are cross-module contracts (size checked at
// import). Entries take the instance first and the skip flag last; with
// skip 0 a Python subclass's override of the method of that name runs. Each
// returns None (a new reference) or nullptr with an exception set; errors
// propagate and the steps after the failing one do not run.
//     0  _build_mesh_data()                       the cube: 8 corners (PosVertexBuffer),
//                                                 36 indices (IntIndexBuffer), uploaded
//     1  _set_uniform_constants(program)          the 16 fixed uniforms, in table order
//     2  _set_uniform_variable(program, camera)   u_logz_fcoef, u_wvp, v3LightPos,
//                                                 u_eye, u_eye_squared, in that order
//     3  draw(context, orbit_camera)              program by |eye|, both uniform sets,
//                                                 day texture on unit 0, night on 1,
//                                                 one GL_TRIANGLES draw of 36 indices,
//                                                 the binding unbound
// Uniforms are set through the program's own table (Uniform entry 0), looked
// up in its `uniforms` dict: a name the program lacks raises KeyError.
#pragma once

#include "frame/frame.hpp"

#include <cstdint>

namespace vesk::scattering_globe {

struct ScatteringGlobe;

struct ScatteringGlobeVtab {
    PyObject* (*_build_mesh_data)(ScatteringGlobe* self, int skip);
    PyObject* (*_set_uniform_constants)(ScatteringGlobe* self, PyObject* program, int skip);
    PyObject* (*_set_uniform_variable)(ScatteringGlobe* self, PyObject* program, PyObject* orbit_camera,
                                       int skip);
    PyObject* (*draw)(ScatteringGlobe* self, PyObject* context, PyObject* orbit_camera, int skip);
};

// Every field is None until the constructor sets it (and after a GC clear);
// readers check the class before a cast.
struct ScatteringGlobe {
    PyObject_HEAD
    ScatteringGlobeVtab* vtab;
    PyObject* outer_program;  // Program: "earth_ray_traced\earth_ray_outer_{vs,fs}.glsl"
    PyObject* inner_program;  // Program: "earth_ray_traced\earth_ray_inner_{vs,fs}.glsl"
    PyObject* vertex_buffer;  // PosVertexBuffer: the eight cube corners
    PyObject* index_buffer;   // IntIndexBuffer: the 36 cube indices
    PyObject* day_texture;    // Texture2D
    PyObject* night_texture;  // Texture2D
    PyObject* render_state;   // RenderState
    PyObject* binding;        // AttribBinding over description and index_buffer
    PyObject* draw_state;     // DrawState(render_state, outer_program, binding); program switched by draw
    PyObject* description;    // VertexDescription: position, location 0, 3 floats
};

// The model's constants, 32-bit floats fixed at module initialisation. A
// derived value is computed once in the precision given and rounded to 32
// bits; every division first checks its divisor (ZeroDivisionError "float
// division").
struct Constants {
    float a;                       // 6378.137     WGS 84 semi-major axis, km
    float f;                       // 0.0033528106 WGS 84 flattening
    float b;                       // 6356.7524    a * (1 - f), 32-bit
    float atmosphere_scale;        // 1.025
    float outer_a;                 // 6537.5903    A = a * 1.025, 32-bit
    float outer_b;                 // 6515.671     B = b * 1.025, 32-bit
    float a2, b2, outer_a2, outer_b2;  // 40680636, 40408300, 42740088, 42453968: squared in 64 bits
    float wavelength[3];           // 0.65, 0.57, 0.475 (red, green, blue), micrometres
    float inv_wavelength[3];       // 1.5384616, 1.7543860, 2.1052632: 1 / wavelength, 32-bit
    float kr, km, esun;            // 0.0025, 0.001, 20
    float kr_esun, km_esun;        // 0.049999997, 0.020000001: 32-bit products
    float kr_4pi, km_4pi;          // 0.031415924, 0.012566371: k * 4 * 3.1415926, 32-bit
    float g, g2;                   // -0.99, 0.98010004 (g squared in 64 bits)
    float scale;                   // 0.0062714354 = 1 / (A - a), A - a = 159.453125, 32-bit
    float scale_depth;             // 0.25
    float scale_over_scale_depth;  // 0.025085742 = scale / scale depth, 32-bit
    float radii[3];                // (1/a2, 1/a2, 1/b2), 32-bit
    float outer_radii[3];          // (1/A2, 1/A2, 1/B2), 32-bit
};

inline constexpr const char* kModule = "vesk.scene.renderable.scattering_globe";
inline constexpr const char* kClass = "ScatteringGlobe";
inline constexpr const char* kHeader = "vesk\\scene\\renderable\\scattering_globe.hpp";

}  // namespace vesk::scattering_globe
