// What the translation units of vesk.opengl.buffers.frame_buffer share.
// Private to the module.
#pragma once

#include "../frame_buffer.hpp"
#include "frame/function.hpp"

namespace vesk::frame_buffer::detail {

inline constexpr const char* kBackBufferDotted = "vesk.opengl.buffers.frame_buffer.BackBuffer";

// The draw frame buffer binding, replaced for set-up work and put back when
// the scope ends.
class DrawScratch {
public:
    explicit DrawScratch(GLuint framebuffer) {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous_);
        changed_ = (GLuint)previous_ != framebuffer;
        if (changed_) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    }
    ~DrawScratch() {
        if (changed_) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)previous_);
    }
    DrawScratch(const DrawScratch&) = delete;
    DrawScratch& operator=(const DrawScratch&) = delete;

private:
    GLint previous_ = 0;
    bool changed_ = false;
};

// Whether the frame buffer bound to GL_DRAW_FRAMEBUFFER is complete;
// otherwise RuntimeError "<what> is incomplete: GL_FRAMEBUFFER_..." and false.
bool check_draw_status(const char* what);

// Bind the default frame buffer (draw and read) and set its draw buffer:
// GL_BACK, or GL_FRONT when it has no back buffer, GL_NONE when it has
// neither. Which one is asked once per context.
void bind_default();

// Register BackBuffer into the module.
int register_back_buffer(PyObject* module);

}  // namespace vesk::frame_buffer::detail
