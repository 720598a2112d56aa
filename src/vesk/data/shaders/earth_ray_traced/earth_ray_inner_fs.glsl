// The globe seen with the eye inside the atmosphere (on the ground, from an
// aircraft): the ray starts at the eye and ends on the ground or at the top
// of the atmosphere (the sky).
#version 330

#include_file "earth_ray_traced\earth_ray_common.glsl"

in vec3 v_position;  // a point of the cube on the pixel's ray, world km

void main() {
    shade_globe(true, normalize(v_position - u_eye));
}
