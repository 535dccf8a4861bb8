// Renders an ESC/POS stream as the paper would look, for eyes and for tests
// that keep pictures.
//
// The paper is `dots` wide. Code-page text prints in Font A cells of 12 x 24
// dots drawn from a fixed (monospaced) font, decoded with the page ESC t
// selected (cp437 from the start), scaled by GS ! like a printer doubles its
// dots, bold by ESC E, underlined by ESC -, aligned by ESC a, wrapped at the
// paper's edge; a line advances 30 dots at single height. Raster bands
// print as drawn (aligned like text when narrower than the paper), native QR
// codes as the encoder draws their stored data at the stored level and
// module size, ESC d feeds 30 dots a line, and a cut shows as a dashed line.
// Commands without a mark on paper (drawer pulse, status requests, unknown
// bytes) leave none. Text still in the buffer at the end is printed.
//
// A Preview is immutable once made; `render` builds its own faces, so it is
// safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "escpos_tools/png.hpp"
#include "pos_core/text_raster/font.hpp"

namespace escpos_tools {

inline constexpr std::uint32_t kCellWidth = 12;
inline constexpr std::uint32_t kCellHeight = 24;
inline constexpr std::uint32_t kLinePitch = 30;
// Streams that would make taller paper are cut off there.
inline constexpr std::uint32_t kMaxPaperRows = 200000;

class Preview {
 public:
  // `font` draws code-page text; fails when it has no digit zero to size the cell by.
  static std::expected<Preview, std::string> make(pos_core::text_raster::Font font);

  // Paper `dots` wide (8 to 4096), black on white.
  GrayImage render(std::span<const std::uint8_t> stream, std::uint32_t dots) const;

 private:
  explicit Preview(pos_core::text_raster::Font font) : font_(std::move(font)) {}
  pos_core::text_raster::Font font_;
};

}  // namespace escpos_tools
