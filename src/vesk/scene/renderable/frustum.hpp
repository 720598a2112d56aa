// vesk.scene.renderable.frustum: Frustum, a view frustum drawn in one flat
// colour, translucent, with a pick id. It owns a ViewPyramidMesh in its own
// frame (apex at the origin, looking along +z) and draws it placed by a
// Transform, whose world matrix reaches the shaders in double-single form
// ("u_world_hi", "u_world_lo") and is combined with the eye relative to the
// eye, so a frustum far from the world origin draws as precisely as one at
// the origin.
//
//   Frustum(left, right, bottom, top, near, far, color)   color a Vector4f
//   Frustum.create_from_fov_aspect(vertical_fov_rad, aspect_ratio, near, far, color)
//   draw(context, scene_state, transform, id)   the far-first batch's protocol
//   color                                       read-only: the caller's object
//
// The shaders "cone\cone_vs.glsl" and "cone\cone_fs.glsl" write the colour
// to colour attachment 0, blended over what is there by its alpha, and the
// id to colour attachment 1 as vec4(id, 0, 0, 1): unblended that is the id;
// blended with SRC_ALPHA / ONE_MINUS_SRC_ALPHA (GL's one blend state for
// every draw buffer) it is id * 1 + destination * 0, exact where the blend
// unit computes it so (llvmpipe computes destination + alpha * (id -
// destination), exact only where that difference is). The render state:
// blending SRC_ALPHA, ONE_MINUS_SRC_ALPHA, ONE, ZERO; culling on with
// clockwise front faces (the mesh's faces turned toward a viewer outside);
// no depth writes; depth clamp on.
//
// The layout, the method table and the construction and draw steps are the
// translucent mesh renderables' (vesk/scene/renderable/_support/
// translucent_mesh.hpp); `geometry` is a ViewPyramidMesh. Layout and method
// table are cross-module contracts (size checked at import):
//     0  draw(context, scene_state, transform, float id, skip) -> None or nullptr
//        overridable; errors propagate
// Pickling is refused.
#pragma once

#include "vesk/scene/renderable/_support/translucent_mesh.hpp"

namespace vesk::frustum {

using Frustum = translucent_mesh::TranslucentMesh;
using FrustumVtab = translucent_mesh::TranslucentMeshVtab;

inline constexpr const char* kModule = "vesk.scene.renderable.frustum";
inline constexpr const char* kClass = "Frustum";
inline constexpr const char* kHeader = "vesk\\scene\\renderable\\frustum.hpp";

}  // namespace vesk::frustum
