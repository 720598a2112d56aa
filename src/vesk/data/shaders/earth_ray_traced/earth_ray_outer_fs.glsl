// The globe seen with the eye outside the atmosphere: the ray enters the
// atmosphere, then meets the ground or leaves again (the limb).
#version 330

#include_file "earth_ray_traced\earth_ray_common.glsl"

in vec3 v_ray;  // world direction of the pixel's ray

void main() {
    shade_globe(false, normalize(v_ray));
}
