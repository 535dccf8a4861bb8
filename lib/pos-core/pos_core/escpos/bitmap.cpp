/*
 * Refuses any side outside 1 to 8192 dots before the constructor allocates, so the dot buffer
 * starts neither empty nor oversized.
 */
#include "pos_core/escpos/bitmap.hpp"

#include <fmt/format.h>

namespace pos_core::escpos {

Result<Bitmap> Bitmap::make(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > kMaxBitmapDots || height > kMaxBitmapDots)
    return error::fail(error::validation(
        fmt::format("Image size {}x{} is out of range (1 to {} dots)", width, height, kMaxBitmapDots)));
  return Bitmap(width, height);
}

}  // namespace pos_core::escpos
