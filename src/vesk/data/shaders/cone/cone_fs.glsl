// Translucent mesh renderables: one flat colour to colour attachment 0 and
// the pick id to colour attachment 1.
//
// The render state blends with SRC_ALPHA / ONE_MINUS_SRC_ALPHA, and GL
// applies that to every draw buffer. The id leaves as vec4(id, 0, 0, 1):
// its alpha 1 makes the blend id * 1 + destination * 0, which is the id
// exactly (the id target keeps only the red channel).
#version 330

uniform vec4 u_color;
uniform float u_id;

layout(location = 0) out vec4 frag_color;
layout(location = 1) out vec4 frag_id;

void main() {
    frag_color = u_color;
    frag_id = vec4(u_id, 0.0, 0.0, 1.0);
}
