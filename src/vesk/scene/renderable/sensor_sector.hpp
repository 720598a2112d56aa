// vesk.scene.renderable.sensor_sector: SensorSector, the volume a sensor
// sees (azimuth, elevation and range limits, rounded or capped) drawn in one
// flat colour, translucent, with a pick id. It owns a SensorSectorMesh in
// its own frame (the sensor at the origin; azimuth 0 along -x, pi/2 along
// +z, elevation pi/2 along +y) and draws it placed by a Transform, whose
// world matrix reaches the shaders in double-single form, combined with the
// eye relative to the eye: a sector at the scale of the earth draws as
// precisely as one at the origin.
//
//   SensorSector(az_min, az_max, el_min, el_max, near_range, far_range,
//                az_precision, el_precision, is_rounded, color)
//       angles in radians, ranges in scene units, the precisions the steps
//       across the azimuth and elevation spans (el_precision unused when
//       capped), color a Vector4f
//   draw(context, scene_state, transform, id)   the far-first batch's protocol
//   color                                       read-only: the caller's object
//
// The limits must give a closed volume turned outward to a viewer (the
// mesh's triangles clockwise seen from outside, which the render state's
// clockwise front faces show): ValueError unless
//     az_min < az_max <= az_min + 2*pi (+1e-7: a full turn may round up),
//     -pi/2 <= el_min < el_max <= pi/2,
//     0 <= near_range < far_range < inf,
//     az_precision >= 1, and el_precision >= 1 when rounded,
//     el_max < 0 or el_min > -el_max when capped (the flat caps lie at the
//     height r*sin(el_max) and span the horizontal radii r*cos(el_max) to
//     r*cos(el_min): above the horizon with cos(el_min) <= cos(el_max) the
//     mesh turns inside out, at el_max = 0 it is flat).
// The mesh's own refusals (an index count beyond an index buffer) pass
// through unchanged.
//
// Shaders, render state, layout, method table, construction after the mesh
// and draw steps are the translucent mesh renderables'
// (vesk/scene/renderable/_support/translucent_mesh.hpp); `geometry` is a
// SensorSectorMesh. Layout and method table are cross-module contracts (size
// checked at import):
//     0  draw(context, scene_state, transform, float id, skip) -> None or nullptr
//        overridable; errors propagate
// Pickling is refused.
#pragma once

#include "vesk/scene/renderable/_support/translucent_mesh.hpp"

namespace vesk::sensor_sector {

using SensorSector = translucent_mesh::TranslucentMesh;
using SensorSectorVtab = translucent_mesh::TranslucentMeshVtab;

inline constexpr const char* kModule = "vesk.scene.renderable.sensor_sector";
inline constexpr const char* kClass = "SensorSector";
inline constexpr const char* kHeader = "vesk\\scene\\renderable\\sensor_sector.hpp";

}  // namespace vesk::sensor_sector
