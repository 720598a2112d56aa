// Screen cover, geometry stage: from the one input point, the quad that
// covers the viewport (clip space -1 .. 1 at depth 0), as a strip of two
// counter-clockwise triangles.
//
// Texture coordinates: s runs 0 .. 1 from left to right, t 0 .. 1 from the
// top of the viewport down, so the texture's first row (the top row of an
// image file as the texture module uploads it) lies on the viewport's top
// row and an image shows upright. With a texture of the viewport's size,
// pixel centre (i + 0.5, j + 0.5) samples texel centre i, (height - 1 - j):
// the texture maps 1:1.
#version 330

layout(points) in;
layout(triangle_strip, max_vertices = 4) out;

out vec2 v_tex_coord;

void corner(float x, float y) {
    gl_Position = vec4(x, y, 0.0, 1.0);
    v_tex_coord = vec2(0.5 * (x + 1.0), 0.5 * (1.0 - y));
    EmitVertex();
}

void main() {
    corner(-1.0, -1.0);
    corner(1.0, -1.0);
    corner(-1.0, 1.0);
    corner(1.0, 1.0);
    EndPrimitive();
}
