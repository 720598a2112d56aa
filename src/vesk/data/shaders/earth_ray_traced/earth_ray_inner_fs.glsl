// The globe seen with the eye inside the atmosphere (on the ground, from an
// aircraft): the ray starts at the eye and ends on the ground or at the top
// of the atmosphere (the sky).
#version 330

#include_file "earth_ray_traced\earth_ray_common.glsl"

void main() {
    shade_globe(true);
}
