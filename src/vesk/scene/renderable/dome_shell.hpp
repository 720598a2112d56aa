// vesk.scene.renderable.dome_shell: DomeShell, an ellipsoid of revolution
// (a coverage dome, a planet's shell) drawn in one flat colour, translucent,
// with a pick id. It owns a DomeShellMesh in its own frame (centred at the
// origin, the axis of revolution along z) and draws it placed by a
// Transform, whose world matrix reaches the shaders in double-single form,
// combined with the eye relative to the eye: a shell at the scale of the
// earth draws as precisely as one at the origin.
//
//   DomeShell(eccentricity, radius, depth, color)
//       radius the equatorial radius (scene units), depth the subdivision
//       depth (2**depth quads across each quadrant), color a Vector4f
//   draw(context, scene_state, transform, id)   the far-first batch's protocol
//   color                                       read-only: the caller's object
//
// The arguments must give a closed ellipsoid turned outward to a viewer (the
// mesh's triangles clockwise seen from outside, which the render state's
// clockwise front faces show): ValueError unless 0 <= eccentricity < 1,
// 0 < radius < inf and depth >= 1. The mesh's own refusals (a depth whose
// indices pass an index buffer) pass through unchanged.
//
// The mesh's vertex records carry a normal and a texture coordinate after
// the position (locations 2 and 3); the cone shaders read the position
// (locations 0 and 1) only.
//
// Shaders, render state, layout, method table, construction after the mesh
// and draw steps are the translucent mesh renderables'
// (vesk/scene/renderable/_support/translucent_mesh.hpp); `geometry` is a
// DomeShellMesh. Layout and method table are cross-module contracts (size
// checked at import):
//     0  draw(context, scene_state, transform, float id, skip) -> None or nullptr
//        overridable; errors propagate
// Pickling is refused.
#pragma once

#include "vesk/scene/renderable/_support/translucent_mesh.hpp"

namespace vesk::dome_shell {

using DomeShell = translucent_mesh::TranslucentMesh;
using DomeShellVtab = translucent_mesh::TranslucentMeshVtab;

inline constexpr const char* kModule = "vesk.scene.renderable.dome_shell";
inline constexpr const char* kClass = "DomeShell";
inline constexpr const char* kHeader = "vesk\\scene\\renderable\\dome_shell.hpp";

}  // namespace vesk::dome_shell
