// The globe with the eye inside the atmosphere, and so inside the cube: each
// pixel is covered by exactly one of the cube's faces (culling is off), and
// the fragment stage traces the ray from the eye through the face's point.
// The depth is the fragment stage's: z sits mid-range, so no face is cut by
// the camera's near or far plane, only where it passes behind the eye.
#version 330

#include_file "earth_ray_traced\earth_ray_frame.glsl"

layout(location = 0) in vec3 position;  // a cube corner, world km

uniform mat4 u_wvp;  // projection x view (no world matrix: the globe's frame is the world's)

out vec3 v_position;  // the cube point in world km, interpolated perspective-correct

void main() {
    share_frame();
    v_position = position;
    gl_Position = u_wvp * vec4(position, 1.0);
    gl_Position.z = 0.0;
}
