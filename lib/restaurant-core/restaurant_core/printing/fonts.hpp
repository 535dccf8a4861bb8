// The print fonts, loaded once at start-up from the resource folder's
// "fonts" subfolder: "NotoSansArabic-Regular.ttf", then
// "NotoSans-Regular.ttf" (the fallback order of drawn text). A file that
// cannot be read or is not a usable font is logged ("print font NAME not
// loaded: WHY") and skipped; the list may end empty.
//
// `raster` gives each print job its own rasteriser over the shared, immutable
// font bytes (none when no font loaded). Read-only after loading; safe from
// any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <optional>
#include <vector>

#include "pos_core/text_raster/text_raster.hpp"

namespace restaurant_core::printing {

// One font file, face 0: "Font PATH not readable: WHY" or "Not a usable
// TrueType/OpenType font".
std::expected<pos_core::text_raster::Font, std::string> load_font(const std::filesystem::path& path);

class PrintFonts {
 public:
  PrintFonts() = default;
  explicit PrintFonts(std::vector<pos_core::text_raster::Font> fonts) : fonts_(std::move(fonts)) {}
  static PrintFonts load_dir(const std::filesystem::path& resource_dir);

  std::optional<pos_core::text_raster::TextRaster> raster() const;
  const std::vector<pos_core::text_raster::Font>& fonts() const { return fonts_; }

 private:
  std::vector<pos_core::text_raster::Font> fonts_;
};

}  // namespace restaurant_core::printing
