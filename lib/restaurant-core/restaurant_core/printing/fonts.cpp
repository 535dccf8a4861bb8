/*
 * Reads the font files into memory, parses each one and keeps those that work, in fallback order.
 * `load_dir` turns a `load_font` error into a warning, so a bad file costs that font and not the
 * start-up. `raster` then builds a rasteriser from the kept list.
 */
#include "restaurant_core/printing/fonts.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "pos_core/logging/log.hpp"

namespace restaurant_core::printing {

namespace {
constexpr pos_core::logging::Target kLog{"restaurant_core::printing"};
}

std::expected<pos_core::text_raster::Font, std::string> load_font(const std::filesystem::path& path) {
  // Binary mode keeps the font bytes unchanged on platforms that translate line ends.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("Font " + path.string() + " not readable: " + std::strerror(errno));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected("Font " + path.string() + " not readable: " + std::strerror(errno));
  auto font = pos_core::text_raster::Font::from_bytes(std::move(bytes), 0);
  if (!font) return std::unexpected(std::string("Not a usable TrueType/OpenType font"));
  return std::move(*font);
}

PrintFonts PrintFonts::load_dir(const std::filesystem::path& resource_dir) {
  std::vector<pos_core::text_raster::Font> fonts;
  // The order is kept in the list, so the Arabic font comes first when both load.
  for (const char* name : {"NotoSansArabic-Regular.ttf", "NotoSans-Regular.ttf"}) {
    auto font = load_font(resource_dir / "fonts" / name);
    if (!font) {
      kLog.warn(fmt::format("print font {} not loaded: {}", name, font.error()));
      continue;
    }
    fonts.push_back(std::move(*font));
  }
  return PrintFonts(std::move(fonts));
}

std::optional<pos_core::text_raster::TextRaster> PrintFonts::raster() const {
  // An empty list gives no rasteriser, which callers must check before dereferencing.
  if (fonts_.empty()) return std::nullopt;
  return pos_core::text_raster::TextRaster::make(fonts_);
}

}  // namespace restaurant_core::printing
