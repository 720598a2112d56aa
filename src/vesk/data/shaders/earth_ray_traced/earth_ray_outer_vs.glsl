// The globe with the eye outside the atmosphere. Every ray that meets the
// atmosphere lies in the cone from the eye around the centre of half-angle
// asin(R / |eye|), R the atmosphere's equatorial (largest) radius, so the
// cube is reshaped into the square around that cone: its face z = -A
// becomes the square, facing the eye, carrying the world direction of the
// ray through each corner; each corner of the face z = +A is put at the
// same screen point beyond the far plane, so that face is clipped away and
// the four sides, each joining two near corners to their own images, have
// no area (their clipped corners keep the near corners' x, y and w
// exactly). Each pixel of the square is shaded once, and none outside it.
#version 330

#include_file "earth_ray_traced\earth_ray_frame.glsl"

layout(location = 0) in vec3 position;  // a cube corner: its signs pick the corner of the square

uniform mat4 u_wvp;         // projection x view

out vec3 v_ray;  // the world direction of the ray, interpolated perspective-correct

void main() {
    share_frame();
    float distance = length(u_eye);
    vec3 forward = -u_eye / distance;
    vec3 across = abs(forward.z) < 0.9 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
    vec3 right = normalize(cross(forward, across));
    vec3 up = cross(right, forward);
    // tan of the cone's half-angle, with a margin for rounding
    float spread = 1.01 * fOuterRadius / sqrt(max(distance * distance - fOuterRadius * fOuterRadius, 1e-3));
    v_ray = forward + spread * (sign(position.x) * right + sign(position.y) * up);
    // Directions only: the matrix's translation (the eye's) does not enter.
    // The depth is the fragment stage's: z sits mid-range on the near face
    // and past the far plane on the other.
    vec4 clip = u_wvp * vec4(v_ray, 0.0);
    clip.z = position.z < 0.0 ? 0.0 : 2.0 * clip.w;
    gl_Position = clip;
}
