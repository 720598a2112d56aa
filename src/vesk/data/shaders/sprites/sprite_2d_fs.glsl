#version 330
// Sprites from a plain 2-D texture (an IconSheet's atlas): no layers.
uniform sampler2D u_texture;

in vec3 g_texture;
in vec4 g_color;
layout(location = 0) out vec4 frag_color;

void main() {
    frag_color = texture(u_texture, g_texture.xy) * g_color;
}
