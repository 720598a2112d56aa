// Translucent mesh renderables (frustums, sectors, domes): a mesh in its
// own frame, double-single positions, placed by a double-single world
// matrix and drawn relative to the eye.
//
// The world translation t = hi + lo is taken minus the eye in two-float
// arithmetic (scene_relative_to_eye), so its distance from the world origin
// costs no precision; the rotated local position is added after that. Its
// rounding grows with the mesh's own extent, not with where it stands.
#version 330
#include_file "scene_state_block.glsl"

layout(location = 0) in vec3 position_high;
layout(location = 1) in vec3 position_low;

uniform mat4 u_world_hi;
uniform mat4 u_world_lo;

void main() {
    mat3 rotation_high = mat3(u_world_hi);
    mat3 rotation_low = mat3(u_world_lo);
    // The local position rotated (and scaled): the high product first, the
    // cross terms as its correction; the low-by-low term is below float's
    // reach.
    vec3 local = rotation_high * position_high
                 + (rotation_high * position_low + rotation_low * position_high);
    vec3 origin_to_eye = scene_relative_to_eye(u_world_hi[3].xyz, u_world_lo[3].xyz);
    gl_Position = scene_log_depth(scene_clip_position(origin_to_eye + local));
}
