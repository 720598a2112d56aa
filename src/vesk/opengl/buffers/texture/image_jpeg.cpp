// JPEG decoding through libjpeg-turbo, from memory.
//
// libjpeg reports errors through error_exit, which longjmps to the setjmp
// in run(); run() keeps its state in the Job its caller owns and has no
// object with a destructor, and decode_jpeg() cleans up on every path.
// Warnings that mean damaged data (a truncated file, a bad Huffman code)
// are errors here: libjpeg would fill the rest of the image with grey.
#include "image.hpp"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>

namespace vesk::texture::image {
namespace {

struct Job {
    jpeg_error_mgr err;  // first: the library hands it back as cinfo->err
    jmp_buf jump;
    jpeg_decompress_struct cinfo;
    bool created;
    const uint8_t* data;
    size_t size;
    Want want;
    Limits limits;
    JSAMPROW* rows;
    Image* im;
    char* reason;
    size_t reason_size;
};

Job* job_of(j_common_ptr c) { return reinterpret_cast<Job*>(c->err); }

[[noreturn]] void on_error(j_common_ptr c) {
    Job* job = job_of(c);
    char text[JMSG_LENGTH_MAX];
    c->err->format_message(c, text);
    std::snprintf(job->reason, job->reason_size, "%s", text);
    std::longjmp(job->jump, 1);
}

// Warnings that leave the pixels intact.
bool harmless(int code) {
    return code == JWRN_EXTRANEOUS_DATA || code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM ||
           code == JWRN_BOGUS_ICC || code == JWRN_NOT_SEQUENTIAL;
}

void on_message(j_common_ptr c, int level) {
    if (level < 0 && !harmless(c->err->msg_code)) on_error(c);
    // Trace messages and harmless warnings: nothing printed.
}

Status run(Job* job) {
    jpeg_decompress_struct* cinfo = &job->cinfo;
    cinfo->err = jpeg_std_error(&job->err);
    job->err.error_exit = on_error;
    job->err.emit_message = on_message;
    if (setjmp(job->jump)) return Status::failed;
    jpeg_create_decompress(cinfo);
    job->created = true;
    jpeg_mem_src(cinfo, job->data, (unsigned long)job->size);
    jpeg_read_header(cinfo, TRUE);

    Image* im = job->im;
    const Status fits = check_limits(job->limits, cinfo->image_width, cinfo->image_height);
    if (fits != Status::ok) {
        im->width = (int32_t)cinfo->image_width;
        im->height = (int32_t)cinfo->image_height;
        return fits;
    }
    switch (cinfo->jpeg_color_space) {
        case JCS_GRAYSCALE:
            cinfo->out_color_space = job->want == Want::rgba8 ? JCS_EXT_RGBA : JCS_GRAYSCALE;
            break;
        case JCS_YCbCr:
        case JCS_RGB:
            cinfo->out_color_space = job->want == Want::rgba8 ? JCS_EXT_RGBA : JCS_RGB;
            break;
        default:
            std::snprintf(job->reason, job->reason_size,
                          "colour space %d (CMYK or YCCK) is not supported; grey and colour JPEGs are",
                          (int)cinfo->jpeg_color_space);
            return Status::failed;
    }
    jpeg_start_decompress(cinfo);
    im->width = (int32_t)cinfo->output_width;
    im->height = (int32_t)cinfo->output_height;
    im->channels = cinfo->output_components;
    im->depth = 1;
    const size_t stride = row_bytes(*im);
    const size_t h = cinfo->output_height;
    im->pixels = static_cast<uint8_t*>(PyMem_RawMalloc(stride * h != 0 ? stride * h : 1));
    job->rows = static_cast<JSAMPROW*>(PyMem_RawMalloc(sizeof(JSAMPROW) * (h != 0 ? h : 1)));
    if (!im->pixels || !job->rows) return Status::no_memory;
    for (size_t y = 0; y < h; ++y) job->rows[y] = im->pixels + y * stride;
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION y = cinfo->output_scanline;
        jpeg_read_scanlines(cinfo, job->rows + y, cinfo->output_height - y);
    }
    jpeg_finish_decompress(cinfo);
    return Status::ok;
}

}  // namespace

bool is_jpeg(const uint8_t* data, size_t size) {
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

Status decode_jpeg(const uint8_t* data, size_t size, Want want, const Limits& limits, Image* im,
                   char* reason, size_t reason_size) {
    // Large and cleared once; the library's structs are plain C data.
    Job* job = static_cast<Job*>(PyMem_RawCalloc(1, sizeof(Job)));
    if (!job) return Status::no_memory;
    job->data = data;
    job->size = size;
    job->want = want;
    job->limits = limits;
    job->im = im;
    job->reason = reason;
    job->reason_size = reason_size;
    const Status status = run(job);
    if (job->created) jpeg_destroy_decompress(&job->cinfo);
    PyMem_RawFree(job->rows);
    PyMem_RawFree(job);
    if (status != Status::ok) {
        PyMem_RawFree(im->pixels);
        im->pixels = nullptr;
    }
    return status;
}

}  // namespace vesk::texture::image
