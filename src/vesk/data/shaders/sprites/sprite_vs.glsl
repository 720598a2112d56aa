#version 330
// One point per sprite; the geometry stage makes its quad.
// Screen rectangles are in the overlay's pixel coordinates: origin at the
// top-left corner of the camera's rectangle, x to the right, y down.
layout(location = 0) in vec4 a_rect;     // x0, y0, x1, y1 in pixels
layout(location = 1) in vec4 a_texture;  // u0, v0, u1, v1: the texels at (x0, y0) and (x1, y1)
layout(location = 2) in float a_layer;   // atlas layer (texture arrays)
layout(location = 3) in vec4 a_color;    // multiplies the texel (8-bit, normalised)

out SpriteData {
    vec4 rect;
    vec4 texture;
    float layer;
    vec4 color;
} v_sprite;

void main() {
    v_sprite.rect = a_rect;
    v_sprite.texture = a_texture;
    v_sprite.layer = a_layer;
    v_sprite.color = a_color;
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
