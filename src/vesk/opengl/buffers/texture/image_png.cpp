// PNG decoding through libpng, from memory.
//
// libpng reports errors by longjmp to the setjmp in run(). run() keeps all
// its state in the Job its caller owns, so nothing it changed is lost to
// the jump, and it has no object with a destructor; decode_png() cleans up
// after it returns, on every path.
#include "image.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace vesk::texture::image {
namespace {

struct Job {
    const uint8_t* data;
    size_t size;
    size_t pos;
    Want want;
    Limits limits;
    png_structp png;
    png_infop info;
    png_bytep* rows;
    Image* im;
    char* reason;
    size_t reason_size;
};

void on_error(png_structp png, png_const_charp message) {
    Job* job = static_cast<Job*>(png_get_error_ptr(png));
    std::snprintf(job->reason, job->reason_size, "%s", message);
    png_longjmp(png, 1);
}

// Warnings concern data libpng recovers from (an unknown chunk, a known
// incorrect sRGB profile): the image is complete, so they are not reported.
void on_warning(png_structp, png_const_charp) {}

void read_data(png_structp png, png_bytep out, size_t n) {
    Job* job = static_cast<Job*>(png_get_io_ptr(png));
    if (n > job->size - job->pos) png_error(png, "truncated file (the data ends early)");
    std::memcpy(out, job->data + job->pos, n);
    job->pos += n;
}

// The transformations that give the wanted channels and depth.
void set_transforms(Job* job, int color, int depth) {
    png_structp png = job->png;
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, job->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (job->want == Want::rgba8) {
        if (depth == 16) png_set_scale_16(png);
        if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);  // only where there is no alpha yet
    } else if (depth == 16) {
        png_set_swap(png);  // PNG stores big-endian; GL wants host order
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, job->info);
}

Status run(Job* job) {
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, on_error, on_warning);
    if (!job->png) return Status::no_memory;
    job->info = png_create_info_struct(job->png);
    if (!job->info) return Status::no_memory;
    if (setjmp(png_jmpbuf(job->png))) return Status::failed;

    png_set_read_fn(job->png, job, read_data);
    // The size is checked against the caller's limits below, where the
    // message can name both sizes.
    png_set_user_limits(job->png, 0x7fffffff, 0x7fffffff);
    // A damaged chunk is an error, ancillary ones included: a dropped tRNS
    // would change the pixels.
    png_set_crc_action(job->png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_read_info(job->png, job->info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, color = 0;
    png_get_IHDR(job->png, job->info, &w, &h, &depth, &color, nullptr, nullptr, nullptr);
    Image* im = job->im;
    const Status fits = check_limits(job->limits, w, h);
    if (fits != Status::ok) {
        im->width = (int32_t)w;
        im->height = (int32_t)h;
        return fits;
    }
    set_transforms(job, color, depth);

    im->width = (int32_t)w;
    im->height = (int32_t)h;
    im->channels = png_get_channels(job->png, job->info);
    im->depth = png_get_bit_depth(job->png, job->info) == 16 ? 2 : 1;
    const size_t stride = row_bytes(*im);
    if (png_get_rowbytes(job->png, job->info) != stride) png_error(job->png, "unexpected row size");
    im->pixels = static_cast<uint8_t*>(PyMem_RawMalloc(stride * h != 0 ? stride * h : 1));
    job->rows = static_cast<png_bytep*>(PyMem_RawMalloc(sizeof(png_bytep) * (h != 0 ? h : 1)));
    if (!im->pixels || !job->rows) return Status::no_memory;
    for (png_uint_32 y = 0; y < h; ++y) job->rows[y] = im->pixels + y * stride;
    png_read_image(job->png, job->rows);
    // The rest of the file, up to IEND: its checksums are checked too.
    png_read_end(job->png, nullptr);
    return Status::ok;
}

}  // namespace

bool is_png(const uint8_t* data, size_t size) { return size >= 8 && png_sig_cmp(data, 0, 8) == 0; }

Status decode_png(const uint8_t* data, size_t size, Want want, const Limits& limits, Image* im,
                  char* reason, size_t reason_size) {
    Job job{data, size, 0, want, limits, nullptr, nullptr, nullptr, im, reason, reason_size};
    const Status status = run(&job);
    png_destroy_read_struct(&job.png, &job.info, nullptr);
    PyMem_RawFree(job.rows);
    if (status != Status::ok) {
        PyMem_RawFree(im->pixels);
        im->pixels = nullptr;
    }
    return status;
}

}  // namespace vesk::texture::image
