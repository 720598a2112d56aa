// Texture2D.from_file: an image file decoded and uploaded with formats that
// keep its data. The decoder hands the rows over a strip at a time and each
// strip is uploaded while it is still in cache, so the image never exists
// in memory twice.
#include "gl_state.hpp"
#include "image.hpp"
#include "internal.hpp"

#include <cstdio>

namespace vesk::texture::detail {
namespace {

const frame::Scope kScope{"vesk.opengl.buffers.texture.Texture2D",
                          "vesk\\opengl\\buffers\\texture\\load.cpp"};
frame::Function f_from_file{kScope, "from_file", "path, TextureParameter2D parameters"};

// GL formats by channel count (grey, grey+alpha, RGB, RGBA) and depth.
struct Formats {
    GLenum internal8, internal16, pixel;
};
constexpr Formats kFormats[] = {
    {GL_R8, GL_R16, GL_RED},
    {GL_RG8, GL_RG16, GL_RG},
    {GL_RGB8, GL_RGB16, GL_RGB},
    {GL_RGBA8, GL_RGBA16, GL_RGBA},
};
// Grey images sample as grey: (L, L, L, 1) and (L, L, L, A).
constexpr GLint kGrey[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
constexpr GLint kGreyAlpha[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};

// The largest unpack alignment the rows satisfy.
int alignment_of(size_t row_bytes) {
    return row_bytes % 8 == 0 ? 8 : row_bytes % 4 == 0 ? 4 : row_bytes % 2 == 0 ? 2 : 1;
}

// Rows from the decoder straight into level 0 of a new texture. Plain data
// only: it lives across the decoder's longjmp.
struct UploadSink {
    image::Sink sink;
    Texture2D* texture;
    Upload upload;
    bool begun;
    int channels;
};

void begin(image::Sink* s, const image::Image& shape) {
    UploadSink* u = reinterpret_cast<UploadSink*>(s);
    Texture2D* t = u->texture;
    const Formats& formats = kFormats[shape.channels - 1];
    const bool wide = shape.depth == 2;
    t->internal_format = wide ? formats.internal16 : formats.internal8;
    t->pixel_format = formats.pixel;
    t->pixel_type = wide ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE;
    t->base.width = shape.width;
    t->base.height = shape.height;
    u->channels = shape.channels;
    open_upload(&u->upload, GL_TEXTURE_2D, t->base.gl_id, alignment_of(image::row_bytes(shape)));
    u->begun = true;
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)t->internal_format, shape.width, shape.height, 0,
                 t->pixel_format, t->pixel_type, nullptr);
}

void rows(image::Sink* s, int32_t first, int32_t count, const uint8_t* data) {
    Texture2D* t = reinterpret_cast<UploadSink*>(s)->texture;
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, t->base.width, count, t->pixel_format, t->pixel_type,
                    data);
}

}  // namespace

PyObject* texture2d_from_file(PyObject* cls, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_from_file;
    PyObject* path;
    PyObject* parameters;
    if (!frame::parse(f, args, kwds, &path, frame::required(&parameters, &parameter_type)))
        return f.fail(__LINE__);
    if (!glsupport::require_context()) return f.fail(__LINE__);

    // The texture and its name first; its formats and size come with the
    // image's header. A failed load releases it, name and all.
    frame::Ref o = frame::Ref::steal(new_texture2d(reinterpret_cast<PyTypeObject*>(cls), 0, 0, 0, parameters));
    if (!o) return f.fail(__LINE__);
    Texture2D* self = reinterpret_cast<Texture2D*>(o.get());
    UploadSink sink{{begin, rows}, self, {}, false, 0};
    const image::Request request{image::Want::natural, {max_texture_size(), 0, 0}, &sink.sink};
    image::Image im;
    const bool loaded = image::load(path, request, &im);
    if (sink.begun) {
        if (loaded) {
            const GLint* swizzle = sink.channels == 1 ? kGrey : sink.channels == 2 ? kGreyAlpha : nullptr;
            finish_levels(self, im.width, im.height, true, 0, swizzle);
        }
        close_upload(sink.upload);
    }
    if (!loaded) return f.fail(__LINE__);
    char doing[96];
    std::snprintf(doing, sizeof doing, "Texture2D.from_file: uploading a %dx%d image", (int)im.width,
                  (int)im.height);
    if (!check_gl(doing)) return f.fail(__LINE__);
    return o.release();
}

}  // namespace vesk::texture::detail
