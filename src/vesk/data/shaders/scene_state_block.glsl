// The scene state every shader of the package sees, written once per pass
// by Context.set_scene_state into the scene state's uniform buffer.
// Include it after the #version line:   #include_file "scene_state_block.glsl"
//
// Positions are drawn relative to the eye: a world position given in
// double-single form (high + low, two vec3) is taken minus the eye in two
// floats per component, so coordinates far from the origin keep their
// precision near the eye; view_projection_rte then maps the difference to
// clip space (it is the projection times the view rotation: the view's
// translation is the eye, already subtracted).
#ifndef VESK_SCENE_STATE_BLOCK
#define VESK_SCENE_STATE_BLOCK

layout(std140) uniform SceneStateBlock {
    mat4 view_projection_rte;  // offset   0: projection * view rotation
    mat4 view_rotation;        // offset  64: the view matrix without its translation
    mat4 projection;           // offset 128
    vec4 eye_high;             // offset 192: xyz, the eye rounded to float
    vec4 eye_low;              // offset 208: xyz, what the rounding left
    vec4 viewport;             // offset 224: x, y, width, height in pixels
    float logz_fcoef;          // offset 240: 2 / log2(far + 1)
    float near_plane;          // offset 244
    float far_plane;           // offset 248
} scene;

// high + low - eye, in two-float arithmetic (the eye split the same way).
vec3 scene_relative_to_eye(vec3 high, vec3 low) {
    vec3 t1 = low - scene.eye_low.xyz;
    vec3 e = t1 - low;
    vec3 t2 = ((-scene.eye_low.xyz - e) + (low - (t1 - e))) + high - scene.eye_high.xyz;
    vec3 high_difference = t1 + t2;
    vec3 low_difference = t2 - (high_difference - t1);
    return high_difference + low_difference;
}

// Clip-space position of a point given relative to the eye.
vec4 scene_clip_position(vec3 relative_to_eye) {
    return scene.view_projection_rte * vec4(relative_to_eye, 1.0);
}

// Logarithmic depth: z grows with log2(1 + w), so near and far objects
// many orders of magnitude apart keep depth resolution.
vec4 scene_log_depth(vec4 clip) {
    clip.z = (log2(max(1e-6, 1.0 + clip.w)) * scene.logz_fcoef - 1.0) * clip.w;
    return clip;
}

#endif
