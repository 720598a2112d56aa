// Translucent mesh renderables: one flat colour to colour attachment 0 and
// the pick id to colour attachment 1.
//
// The render state blends with SRC_ALPHA / ONE_MINUS_SRC_ALPHA. Where that
// reaches the id attachment too (one blend state for every draw buffer),
// the id leaving as vec4(id, 0, 0, 1) makes the blend id * 1 + destination
// * 0 (the id target keeps only the red channel). A blend unit that computes
// destination + alpha * (source - destination) instead, as llvmpipe does,
// rounds the difference: exact ids need the id attachment left unblended,
// blending enabled on draw buffer 0 only.
#version 330

uniform vec4 u_color;
uniform float u_id;

layout(location = 0) out vec4 frag_color;
layout(location = 1) out vec4 frag_id;

void main() {
    frag_color = u_color;
    frag_id = vec4(u_id, 0.0, 0.0, 1.0);
}
