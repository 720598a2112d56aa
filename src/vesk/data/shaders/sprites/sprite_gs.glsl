#version 330
// The quad of one sprite, as a triangle strip in clip space. u_screen is the
// camera's rectangle (x, y, width, height) in pixels: an orthographic
// projection with y growing downward.
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

uniform vec4 u_screen;

in SpriteData {
    vec4 rect;
    vec4 texture;
    float layer;
    vec4 color;
} v_sprite[];

out vec3 g_texture;  // u, v, layer
out vec4 g_color;

void corner(vec2 pixel, vec2 uv) {
    vec2 unit = (pixel - u_screen.xy) / u_screen.zw;
    gl_Position = vec4(unit.x * 2.0 - 1.0, 1.0 - unit.y * 2.0, 0.0, 1.0);
    g_texture = vec3(uv, v_sprite[0].layer);
    g_color = v_sprite[0].color;
    EmitVertex();
}

void main() {
    vec4 r = v_sprite[0].rect;
    vec4 t = v_sprite[0].texture;
    corner(r.xy, t.xy);
    corner(r.xw, t.xw);
    corner(r.zy, t.zy);
    corner(r.zw, t.zw);
    EndPrimitive();
}
