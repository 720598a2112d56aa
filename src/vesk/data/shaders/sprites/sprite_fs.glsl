#version 330
// Sprites from a texture array: the layer picks the atlas page.
uniform sampler2DArray u_texture;

in vec3 g_texture;
in vec4 g_color;
layout(location = 0) out vec4 frag_color;

void main() {
    frag_color = texture(u_texture, g_texture) * g_color;
}
