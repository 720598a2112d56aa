// The render-state cache: what a RenderState asks for, compared with what
// the context set last; only the differences reach GL.
#include "internal.hpp"

#include "vesk/opengl/render_state/render_state.hpp"
#include "vesk/opengl/render_state/side_ref_ops.hpp"

namespace vesk::context::detail {
namespace {

using namespace vesk::render_state;

// The member at `field` when it is of class `type`; TypeError otherwise
// (a member set to another object by a subclass, or cleared by the
// garbage collector).
template <class T>
const T* member(PyObject* o, PyTypeObject* type, const char* name) {
    // The exact-class test is the fast path; PyObject_TypeCheck still accepts subclasses of the
    // expected class, so only an unrelated object or a cleared member reaches the TypeError.
    if (FRAME_LIKELY(Py_IS_TYPE(o, type) || PyObject_TypeCheck(o, type)))
        return reinterpret_cast<const T*>(o);
    PyErr_Format(PyExc_TypeError, "the render state's %s is %.200s, not %.200s", name,
                 Py_TYPE(o)->tp_name, type->tp_name);
    return nullptr;
}

bool invalid(const char* what, int32_t v) {
    // The value is shown as four hex digits, the way GL enums are written; returning false lets
    // each caller write `return invalid(...)`.
    PyErr_Format(PyExc_ValueError, "the render state asks for %s 0x%04x, which is not one",
                 what, (unsigned)v);
    return false;
}

void enable(GLenum cap, int32_t on) { on ? glEnable(cap) : glDisable(cap); }

// Set a capability when it differs from the cache.
void capability(int32_t* cached, int32_t want, GLenum cap) {
    // Flags hold only 0 or 1 and kUnknown is INT32_MIN, so an unknown entry never matches and the
    // first use after forget always reaches GL.
    if (*cached == want) return;
    enable(cap, want);
    *cached = want;
}

// Blending applies to draw buffer 0, the colour attachment; the other draw
// buffers (the id attachment) are never blended. GL blends every draw buffer
// alike, and a float blend need not give the source back exactly (llvmpipe
// blends SRC_ALPHA / ONE_MINUS_SRC_ALPHA as dst + a * (src - dst)), so an id
// blended over the clear id would come back rounded.
void blend_capability(int32_t* cached, int32_t want) {
    if (*cached == want) return;
    // Disabling without an index clears blending on every draw buffer, including any left on by
    // other code, before index 0 alone is enabled.
    glDisable(GL_BLEND);               // every draw buffer
    if (want) glEnablei(GL_BLEND, 0);  // the colour attachment only
    *cached = want;
}

bool apply_blending(StateCache* c, const StateCache& w) {
    // The capability is switched before the equation and factors are checked, so a bad equation
    // still leaves the new enable state set and cached.
    blend_capability(&c->blend_enabled, w.blend_enabled);
    if (c->blend_equation != w.blend_equation) {
        if (!is_blend_equation(w.blend_equation)) return invalid("the blend equation", w.blend_equation);
        glBlendEquation(static_cast<GLenum>(w.blend_equation));
        c->blend_equation = w.blend_equation;
    }
    const int32_t* f = w.blend_factors;
    if (c->blend_factors[0] != f[0] || c->blend_factors[1] != f[1] || c->blend_factors[2] != f[2] ||
        c->blend_factors[3] != f[3]) {
        // All four factors are checked before any GL call, so a bad factor sets nothing of the
        // blend function and leaves the cached factors as they were.
        for (int i = 0; i < 4; ++i)
            if (!is_blend_factor(f[i])) return invalid("the blend factor", f[i]);
        // The cache holds source rgb, source alpha, destination rgb, destination alpha;
        // glBlendFuncSeparate takes source rgb, destination rgb, source alpha, destination alpha,
        // hence 0, 2, 1, 3. E.g. cached SRC_ALPHA, ONE, ONE_MINUS_SRC_ALPHA, ZERO is passed as
        // SRC_ALPHA, ONE_MINUS_SRC_ALPHA, ONE, ZERO.
        glBlendFuncSeparate(static_cast<GLenum>(f[0]), static_cast<GLenum>(f[2]),
                            static_cast<GLenum>(f[1]), static_cast<GLenum>(f[3]));
        for (int i = 0; i < 4; ++i) c->blend_factors[i] = f[i];
    }
    return true;
}

bool apply_culling(StateCache* c, const StateCache& w) {
    capability(&c->cull_enabled, w.cull_enabled, GL_CULL_FACE);
    if (c->front_face != w.front_face) {
        if (!is_turn_sense(w.front_face)) return invalid("the front-face winding", w.front_face);
        glFrontFace(static_cast<GLenum>(w.front_face));
        c->front_face = w.front_face;
    }
    if (c->cull_face != w.cull_face) {
        if (!is_cull_face(w.cull_face)) return invalid("the culled face", w.cull_face);
        glCullFace(static_cast<GLenum>(w.cull_face));
        c->cull_face = w.cull_face;
    }
    return true;
}

bool apply_depth(StateCache* c, const StateCache& w) {
    capability(&c->depth_test_enabled, w.depth_test_enabled, GL_DEPTH_TEST);
    // Depth clamp comes from the RenderState itself rather than its DepthTest, but is applied with
    // the depth group.
    capability(&c->depth_clamp_enabled, w.depth_clamp_enabled, GL_DEPTH_CLAMP);
    if (c->depth_function != w.depth_function) {
        if (!is_compare_function(w.depth_function))
            return invalid("the depth function", w.depth_function);
        glDepthFunc(static_cast<GLenum>(w.depth_function));
        c->depth_function = w.depth_function;
    }
    if (c->depth_mask != w.depth_mask) {
        // Any nonzero wanted value means writes on; read_render_state and default_state store only
        // 0 or 1 here.
        glDepthMask(w.depth_mask ? GL_TRUE : GL_FALSE);
        c->depth_mask = w.depth_mask;
    }
    return true;
}

bool apply_stencil(StateCache* c, const StateCache& w) {
    capability(&c->stencil_enabled, w.stencil_enabled, GL_STENCIL_TEST);
    const GLenum faces[2] = {GL_FRONT, GL_BACK};
    // Front and back are compared and set separately, so a change on the back face alone costs
    // calls for that face only.
    for (int s = 0; s < 2; ++s) {
        const int32_t* want = w.stencil[s];
        int32_t* have = c->stencil[s];
        // The three operations and the function, reference, mask triple are separate groups: a new
        // reference alone reissues glStencilFuncSeparate but not glStencilOpSeparate.
        if (have[0] != want[0] || have[1] != want[1] || have[2] != want[2]) {
            for (int i = 0; i < 3; ++i)
                if (!is_stencil_op(want[i])) return invalid("the stencil operation", want[i]);
            glStencilOpSeparate(faces[s], static_cast<GLenum>(want[0]), static_cast<GLenum>(want[1]),
                                static_cast<GLenum>(want[2]));
            for (int i = 0; i < 3; ++i) have[i] = want[i];
        }
        if (have[3] != want[3] || have[4] != want[4] || have[5] != want[5]) {
            if (!is_compare_function(want[3])) return invalid("the stencil function", want[3]);
            // The reference is passed signed and the mask reinterpreted as unsigned, so the
            // default mask -1 becomes 0xFFFFFFFF, every bit.
            glStencilFuncSeparate(faces[s], static_cast<GLenum>(want[3]), want[4],
                                  static_cast<GLuint>(want[5]));
            for (int i = 3; i < 6; ++i) have[i] = want[i];
        }
    }
    return true;
}

void apply_color_mask(StateCache* c, const StateCache& w) {
    const int32_t* m = w.color_mask;
    // Channel flags are not validated: any nonzero value means the channel is written.
    if (c->color_mask[0] == m[0] && c->color_mask[1] == m[1] && c->color_mask[2] == m[2] &&
        c->color_mask[3] == m[3])
        return;
    glColorMask(m[0] ? GL_TRUE : GL_FALSE, m[1] ? GL_TRUE : GL_FALSE, m[2] ? GL_TRUE : GL_FALSE,
                m[3] ? GL_TRUE : GL_FALSE);
    for (int i = 0; i < 4; ++i) c->color_mask[i] = m[i];
}

void read_side(const side_ref_ops::SideRefOps* s, int32_t* out) {
    out[0] = s->stencil_fail_operation;
    out[1] = s->depth_fail_stencil_pass_operation;
    out[2] = s->depth_pass_stencil_pass_operation;
    out[3] = s->stencil_test_function;
    out[4] = s->reference_value;
    out[5] = s->mask;
}

// Flags are compared as 0/1 whatever a direct write stored.
int32_t flag(int32_t v) { return v != 0; }

}  // namespace

void forget(StateCache* cache) {
    // Every member of StateCache is an int32_t, arrays included, so the struct is walked as a flat
    // run of 30 values, each set to kUnknown.
    int32_t* v = reinterpret_cast<int32_t*>(cache);
    for (size_t i = 0; i < sizeof(StateCache) / sizeof(int32_t); ++i) v[i] = StateCache::kUnknown;
}

bool read_render_state(PyObject* o, StateCache* w) {
    const auto* rs = reinterpret_cast<const RenderState*>(o);
    const auto* b = member<Blending>(rs->blending, blending_type, "blending");
    if (!b) return false;
    const auto* cull = member<FacetCulling>(rs->facet_culling, culling_type, "facet_culling");
    if (!cull) return false;
    const auto* depth = member<DepthTest>(rs->depth_test, depth_type, "depth_test");
    if (!depth) return false;
    const auto* stencil = member<StencilTest>(rs->stencil_test, stencil_type, "stencil_test");
    if (!stencil) return false;
    const auto* mask = member<ColorMask>(rs->color_mask, mask_type, "color_mask");
    if (!mask) return false;
    const auto* front = member<side_ref_ops::SideRefOps>(stencil->front, side_type, "stencil_test.front");
    if (!front) return false;
    const auto* back = member<side_ref_ops::SideRefOps>(stencil->back, side_type, "stencil_test.back");
    if (!back) return false;

    // All seven members are checked above before any field of `want` is written, so a TypeError
    // leaves `want` as it was.
    w->blend_enabled = flag(b->enabled);
    w->blend_equation = b->equation;
    w->blend_factors[0] = b->source_rgb_factor;
    w->blend_factors[1] = b->source_alpha_factor;
    w->blend_factors[2] = b->destination_rgb_factor;
    w->blend_factors[3] = b->destination_alpha_factor;
    w->cull_enabled = flag(cull->enabled);
    w->front_face = cull->turn_sense;
    w->cull_face = cull->face;
    w->depth_test_enabled = flag(depth->enabled);
    w->depth_function = depth->function;
    w->depth_mask = flag(rs->depth_mask);
    w->depth_clamp_enabled = flag(rs->depth_clamp_enabled);
    w->stencil_enabled = flag(stencil->enabled);
    read_side(front, w->stencil[0]);
    read_side(back, w->stencil[1]);
    w->color_mask[0] = flag(mask->red);
    w->color_mask[1] = flag(mask->green);
    w->color_mask[2] = flag(mask->blue);
    w->color_mask[3] = flag(mask->alpha);
    return true;
}

void default_state(StateCache* w) {
    w->blend_enabled = 0;
    w->blend_equation = GL_FUNC_ADD;
    w->blend_factors[0] = w->blend_factors[1] = GL_ONE;
    w->blend_factors[2] = w->blend_factors[3] = GL_ZERO;
    w->cull_enabled = 0;
    w->front_face = GL_CCW;
    w->cull_face = GL_BACK;
    w->depth_test_enabled = 0;
    w->depth_function = GL_LESS;
    w->depth_mask = 1;
    w->depth_clamp_enabled = 0;
    w->stencil_enabled = 0;
    for (auto& side : w->stencil) {
        side[0] = side[1] = side[2] = GL_KEEP;
        side[3] = GL_ALWAYS;
        side[4] = 0;
        // The -1 stored as the mask reaches GL as all bits set through apply_stencil's unsigned
        // cast.
        side[5] = -1;
    }
    for (int32_t& m : w->color_mask) m = 1;
}

bool apply(StateCache* cache, const StateCache& want) {
    // The groups run in this order and stop at the first invalid value; groups applied before it
    // stay set and cached, later groups are not touched.
    if (!apply_blending(cache, want) || !apply_culling(cache, want) || !apply_depth(cache, want) ||
        !apply_stencil(cache, want))
        return false;
    // Colour masks are flags, not enums, so this last group cannot fail.
    apply_color_mask(cache, want);
    return true;
}

void enable_writes(StateCache* c) {
    // Only depth writes are forced on; the depth test, function and clamp stay as the render state
    // left them.
    if (c->depth_mask != 1) {
        glDepthMask(GL_TRUE);
        c->depth_mask = 1;
    }
    // apply_color_mask reads only color_mask of `all`; its other members stay zero and are never
    // used.
    StateCache all{};
    for (int32_t& m : all.color_mask) m = 1;
    apply_color_mask(c, all);
}

}  // namespace vesk::context::detail
