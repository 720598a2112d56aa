// What the translation units of vesk.opengl.context share: the classes it
// binds to, the render-state cache and the texture units. Private to the
// module.
#pragma once

#include "../context.hpp"
#include "frame/function.hpp"
#include "glsupport/glsupport.hpp"

namespace vesk::context::detail {

inline constexpr const char* kContextDotted = "vesk.opengl.context.Context";
inline constexpr const char* kUnitsDotted = "vesk.opengl.context.TextureUnits";

// Registered here.
extern PyTypeObject context_type;
extern PyTypeObject units_type;

// Imported at init (each with the size check of its header).
extern PyTypeObject* render_state_type;
extern PyTypeObject* blending_type;
extern PyTypeObject* culling_type;
extern PyTypeObject* depth_type;
extern PyTypeObject* stencil_type;
extern PyTypeObject* mask_type;
extern PyTypeObject* side_type;
extern PyTypeObject* draw_state_type;
extern PyTypeObject* program_type;
extern PyTypeObject* binding_type;
extern PyTypeObject* index_buffer_type;
extern PyTypeObject* texture_type;
extern PyTypeObject* scene_state_type;
extern PyTypeObject* clear_state_type;
extern PyTypeObject* uniform_buffer_type;
extern PyTypeObject* camera_type;
extern PyTypeObject* vector4f_type;

int import_types();

// True when `t` is the current context; otherwise RuntimeError ("no
// current OpenGL context", or "<what> belongs to another OpenGL context").
bool usable(const glsupport::ContextToken& t, const char* what);

// ------------------------------------------------------------------ state cache

// Mark every state unknown.
void forget(StateCache* cache);
// The states a RenderState asks for, into `want` (same layout as the
// cache). TypeError when a member is missing or of the wrong class.
bool read_render_state(PyObject* render_state, StateCache* want);
// GL's initial state.
void default_state(StateCache* want);
// Set every state of `want` that differs from `cache`, recording it; the
// values are checked first (ValueError, nothing of that state set).
bool apply(StateCache* cache, const StateCache& want);
// Colour and depth writes on, as a clear needs them.
void enable_writes(StateCache* cache);

// ------------------------------------------------------------------ texture units

int register_units(PyObject* module);
// A new TextureUnits for the current context (GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS read).
PyObject* make_units(const glsupport::ContextToken& context);
// Unbind every texture the units bound, then forget them.
void unbind_units(TextureUnits* units);
// Forget what the units bound (no GL call).
void forget_units(TextureUnits* units);

}  // namespace vesk::context::detail
