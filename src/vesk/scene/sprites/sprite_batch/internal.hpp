// Private to the sprite_batch module: the SpriteVertexBuffer class (its own
// translation unit) as the SpriteBatch code uses it.
#pragma once

#include "vesk/scene/sprites/sprite_batch.hpp"

namespace vesk::sprite_batch::detail {

extern PyTypeObject buffer_type;

inline SpriteVertexBuffer* as_buffer(PyObject* o) { return reinterpret_cast<SpriteVertexBuffer*>(o); }

// Upload the records (GL_STREAM_DRAW, through GL_COPY_WRITE_BUFFER, whose
// binding is restored). 0, or -1 with RuntimeError when the buffer's
// context is not current.
int upload(SpriteVertexBuffer* self);

// Import VertexBuffer (the base must be known at registration) and register
// SpriteVertexBuffer in `module`. 0 or -1.
int register_vertex_buffer(PyObject* module);

}  // namespace vesk::sprite_batch::detail
