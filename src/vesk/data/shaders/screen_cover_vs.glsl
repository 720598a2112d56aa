// Screen cover, vertex stage: the one point passes through; the geometry
// stage makes the quad.
#version 330

layout(location = 0) in vec3 position;

void main() {
    gl_Position = vec4(position, 1.0);
}
