// The globe's bounding cube, eye outer the atmosphere: corners in world
// kilometres; the fragment stage traces the ray through each covered pixel.
#version 330

layout(location = 0) in vec3 position;

uniform mat4 u_wvp;  // projection x view (no world matrix: the globe's frame is the world's)

out vec3 v_position;  // the cube point in world km, interpolated perspective-correct

void main() {
    v_position = position;
    gl_Position = u_wvp * vec4(position, 1.0);
}
