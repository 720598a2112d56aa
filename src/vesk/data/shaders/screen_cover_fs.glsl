// Screen cover, fragment stage: the texture on unit 0 into output 0.
#version 330

uniform sampler2D u_s_tex;

in vec2 v_tex_coord;

layout(location = 0) out vec4 frag_color;

void main() {
    frag_color = texture(u_s_tex, v_tex_coord);
}
