/*
 * Judges a picture by its content in two steps: the leading bytes choose the type, then libjpeg or
 * libpng reads the header and the dimensions are checked. Pixels are not decoded, so a picture
 * damaged after its header can still pass.
 */
#include "restaurant_core/item_images/pictures.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

namespace restaurant_core::item_images {

namespace {

constexpr unsigned char kPictureSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The product is taken in 64 bits and cannot overflow once both sides are within `kMaxSide`. The
// total needs its own check, since 8192 x 8192 is 67,108,864 pixels.
bool picture_size_ok(std::uint64_t width, std::uint64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

bool picture_png_ok(std::string_view bytes) {
  png_image image{};
  // libpng's simplified API requires a zeroed structure with the version set before reading
  // begins.
  image.version = PNG_IMAGE_VERSION;
  const bool read = png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) != 0;
  const bool ok = read && picture_size_ok(image.width, image.height);
  png_image_free(&image);
  return ok;
}

// libjpeg reports a fatal error through error_exit, which must not return:
// it jumps back into `picture_jpeg_ok`, which holds no object with a destructor.
struct JpegFailure {
  // Must stay the first member: `jpeg_fail` gets a pointer to `mgr` and casts it to the whole
  // structure to reach `back`.
  jpeg_error_mgr mgr;
  std::jmp_buf back;
};

void jpeg_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->back, 1); }
void jpeg_quiet(j_common_ptr, int) {}
void jpeg_no_output(j_common_ptr) {}

bool picture_jpeg_ok(const unsigned char* data, unsigned long size) {
  jpeg_decompress_struct info{};
  JpegFailure failure{};
  info.err = jpeg_std_error(&failure.mgr);
  failure.mgr.error_exit = jpeg_fail;
  failure.mgr.emit_message = jpeg_quiet;
  failure.mgr.output_message = jpeg_no_output;
  // Set before the decompressor is created, so errors from there on land here. `info` was zeroed,
  // so destroying it works even if creation did not finish.
  if (setjmp(failure.back)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, size);
  const bool header = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
  const bool ok = header && picture_size_ok(info.image_width, info.image_height);
  jpeg_destroy_decompress(&info);
  return ok;
}

}  // namespace

std::optional<std::string_view> mime_of(std::string_view b) {
  // The bytes are compared as unsigned, because a plain char may be signed and would then never
  // equal 0xFF.
  if (b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8 &&
      static_cast<unsigned char>(b[2]) == 0xFF)
    return kJpeg;
  if (b.size() >= 8 && std::equal(b.begin(), b.begin() + 8, std::begin(kPictureSignature),
                                  [](char c, unsigned char s) { return static_cast<unsigned char>(c) == s; }))
    return kPng;
  return std::nullopt;
}

std::optional<std::string_view> readable(std::string_view bytes) {
  const auto mime = mime_of(bytes);
  if (!mime) return std::nullopt;
  const bool ok = *mime == kJpeg ? picture_jpeg_ok(reinterpret_cast<const unsigned char*>(bytes.data()),
                                           static_cast<unsigned long>(bytes.size()))
                                 : picture_png_ok(bytes);
  if (!ok) return std::nullopt;
  return mime;
}

}  // namespace restaurant_core::item_images
