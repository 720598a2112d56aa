// Texture2D.from_file: an image file decoded and uploaded with formats that
// keep its data.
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
// Indexed by channel count minus one; a natural decode gives 1 to 4 channels, so the index stays
// in range.
constexpr Formats kFormats[] = {
    {GL_R8, GL_R16, GL_RED},
    {GL_RG8, GL_RG16, GL_RG},
    {GL_RGB8, GL_RGB16, GL_RGB},
    {GL_RGBA8, GL_RGBA16, GL_RGBA},
};
// Grey images sample as grey: (L, L, L, 1) and (L, L, L, A).
constexpr GLint kGrey[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
// A two-channel texture keeps alpha in green, which this swizzle moves to alpha.
constexpr GLint kGreyAlpha[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};

// The largest unpack alignment the rows satisfy.
int alignment_of(size_t row_bytes) {
    // For example, 5 RGB8 pixels make 15-byte rows and get 1; 4 RGBA8 pixels make 16 bytes and get
    // 8; 3 RGB16 pixels make 18 bytes and get 2.
    return row_bytes % 8 == 0 ? 8 : row_bytes % 4 == 0 ? 4 : row_bytes % 2 == 0 ? 2 : 1;
}

}  // namespace

PyObject* texture2d_from_file(PyObject* cls, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_from_file;
    PyObject* path;
    PyObject* parameters;
    if (!frame::parse(f, args, kwds, &path, frame::required(&parameters, &parameter_type)))
        return f.fail(__LINE__);
    if (!glsupport::require_context()) return f.fail(__LINE__);

    image::Image im;
    // Width and height 0 ask for no particular size, only the GL_MAX_TEXTURE_SIZE bound.
    if (!image::load(path, image::Want::natural, image::Limits{max_texture_size(), 0, 0}, &im))
        return f.fail(__LINE__);
    const Formats& formats = kFormats[im.channels - 1];
    const bool wide = im.depth == 2;
    frame::Ref o = frame::Ref::steal(new_texture2d(reinterpret_cast<PyTypeObject*>(cls),
                                                   wide ? formats.internal16 : formats.internal8,
                                                   formats.pixel, wide ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE,
                                                   parameters));
    // The decoded pixels belong to this function, so every failure after load() must release them.
    if (!o) {
        image::release(&im);
        return f.fail(__LINE__);
    }
    const GLint* swizzle = im.channels == 1 ? kGrey : im.channels == 2 ? kGreyAlpha : nullptr;
    char doing[96];
    std::snprintf(doing, sizeof doing, "Texture2D.from_file: uploading a %dx%d image", (int)im.width,
                  (int)im.height);
    // previous_levels is 0 because the texture is new; the swizzle is set only for grey images.
    const bool ok = specify_2d(reinterpret_cast<Texture2D*>(o.get()), im.width, im.height, im.pixels,
                               alignment_of(image::row_bytes(im)), 0, swizzle, doing);
    // The pixels are freed whether or not the upload worked; on failure the Ref drops the new
    // texture.
    image::release(&im);
    if (!ok) return f.fail(__LINE__);
    return o.release();
}

}  // namespace vesk::texture::detail
