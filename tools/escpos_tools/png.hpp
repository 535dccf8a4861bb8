// A small PNG writer and reader for the ESC/POS preview and its golden
// pictures, over zlib.
//
// Images are grey: one byte per pixel, 0 black to 255 white. `encode_png`
// writes a one-bit greyscale file when every pixel is pure black or white and
// an eight-bit one otherwise (one filter-free row after another), so the same
// pixels always give the same file with the same zlib. `decode_png` reads
// non-interlaced greyscale (1 to 8 bits), palette (1 to 8 bits), RGB and RGBA
// (8 bits) files, with every row filter, and turns colour into grey; other
// forms, bad checksums and images above 64 million pixels are refused with a
// reason.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace escpos_tools {

struct GrayImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // row-major, 0 black .. 255 white

  GrayImage() = default;
  GrayImage(std::uint32_t w, std::uint32_t h, std::uint8_t fill = 255)
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
  std::uint8_t at(std::uint32_t x, std::uint32_t y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  std::uint8_t& at(std::uint32_t x, std::uint32_t y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool operator==(const GrayImage&) const = default;
};

std::string encode_png(const GrayImage& image);
std::expected<GrayImage, std::string> decode_png(std::string_view file);

}  // namespace escpos_tools
