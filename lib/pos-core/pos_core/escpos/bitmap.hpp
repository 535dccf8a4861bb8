// The one-bit image that receipts print and that the text rasteriser draws into.
//
// A Bitmap is 1 to 8192 dots each way, stored as `height` rows of
// ceil(width / 8) bytes, top row first; within a byte the most significant bit
// is the leftmost dot, a 1 bit is a printed (black) dot, and the bits past
// `width` in a row's last byte stay 0. Dots are only ever set, never cleared;
// `set` and `get` ignore coordinates outside the image.
//
// A plain value: copy it freely; use one from one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "pos_core/base/error.hpp"

namespace pos_core::escpos {

inline constexpr std::uint32_t kMaxBitmapDots = 8192;

class Bitmap {
 public:
  // An all-white image; fails with "Image size {w}x{h} is out of range (1 to
  // 8192 dots)" when either side is 0 or above 8192.
  static Result<Bitmap> make(std::uint32_t width, std::uint32_t height);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint32_t row_bytes() const { return (width_ + 7) / 8; }
  const std::vector<std::uint8_t>& data() const { return data_; }

  // Makes one dot black; does nothing outside the image. Signed coordinates
  // so that drawing code can pass positions left of or above the image.
  void set(std::int64_t x, std::int64_t y) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    data_[static_cast<std::size_t>(y) * row_bytes() + static_cast<std::size_t>(x) / 8] |=
        static_cast<std::uint8_t>(0x80u >> (x % 8));
  }
  // Whether a dot is black; false outside the image.
  bool get(std::int64_t x, std::int64_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    return (data_[static_cast<std::size_t>(y) * row_bytes() + static_cast<std::size_t>(x) / 8] &
            (0x80u >> (x % 8))) != 0;
  }

  bool operator==(const Bitmap&) const = default;

 private:
  Bitmap(std::uint32_t width, std::uint32_t height)
      : width_(width), height_(height), data_(static_cast<std::size_t>(row_bytes()) * height, 0) {}

  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::vector<std::uint8_t> data_;
};

}  // namespace pos_core::escpos
