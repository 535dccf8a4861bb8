/*
 * Encodes flat grey pictures in memory and rewrites the size in a finished picture's header.
 * with_size leaves the compressed pixels as they were, so a small file can claim huge dimensions,
 * and for a PNG the local helpers renew the header checksum.
 */
#include "restaurant_testing/pictures.hpp"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace restaurant_testing {

namespace {

std::uint32_t test_crc32(const unsigned char* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The mask is all ones when the low bit is set and zero otherwise, which applies the
    // polynomial without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put_be32(std::string& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v >> 24);
  s[at + 1] = static_cast<char>(v >> 16);
  s[at + 2] = static_cast<char>(v >> 8);
  s[at + 3] = static_cast<char>(v);
}

}  // namespace

std::string png_picture(std::uint32_t width, std::uint32_t height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_GRAY;
  const std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height, 0x80);
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed; the second call does the writing.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
    throw std::runtime_error("png size");
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr))
    throw std::runtime_error("png write");
  out.resize(size);
  return out;
}

std::string jpeg_picture(std::uint32_t width, std::uint32_t height) {
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(width, 0x80);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  // jpeg_mem_dest allocated this buffer, and jpeg_destroy_compress does not free it.
  std::free(buffer);
  return out;
}

std::string with_size(std::string p, std::uint32_t width, std::uint32_t height) {
  if (p.size() > 33 && p.compare(12, 4, "IHDR") == 0) {
    put_be32(p, 16, width);
    put_be32(p, 20, height);
    // The CRC covers the chunk type and its 13 data bytes, 17 from offset 12, so both sizes must
    // be in place first.
    put_be32(p, 29, test_crc32(reinterpret_cast<const unsigned char*>(p.data()) + 12, 17));
    return p;
  }
  for (std::size_t i = 2; i + 9 < p.size(); ++i) {
    const auto marker = static_cast<unsigned char>(p[i + 1]);
    if (static_cast<unsigned char>(p[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
      // After the two marker bytes come a two-byte length and one precision byte, then height
      // before width. Each field holds 16 bits: 70000 would be stored as 4464.
      p[i + 5] = static_cast<char>(height >> 8);
      p[i + 6] = static_cast<char>(height);
      p[i + 7] = static_cast<char>(width >> 8);
      p[i + 8] = static_cast<char>(width);
      return p;
    }
  }
  throw std::runtime_error("with_size: no header found");
}

}  // namespace restaurant_testing
