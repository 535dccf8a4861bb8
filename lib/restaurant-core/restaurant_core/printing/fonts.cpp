#include "restaurant_core/printing/fonts.hpp"

#include <fmt/format.h>

#include "pos_core/logging/log.hpp"

namespace restaurant_core::printing {

namespace {
constexpr pos_core::logging::Target kLog{"restaurant_core::printing"};
}

PrintFonts PrintFonts::load_dir(const std::filesystem::path& resource_dir) {
  std::vector<pos_core::text_raster::Font> fonts;
  for (const char* name : {"NotoSansArabic-Regular.ttf", "NotoSans-Regular.ttf"}) {
    auto font = pos_core::text_raster::Font::load(resource_dir / "fonts" / name);
    if (!font) {
      kLog.warn(fmt::format("print font {} not loaded: {}", name, font.error().message));
      continue;
    }
    fonts.push_back(std::move(*font));
  }
  return PrintFonts(std::move(fonts));
}

std::optional<pos_core::text_raster::TextRaster> PrintFonts::raster() const {
  if (fonts_.empty()) return std::nullopt;
  return pos_core::text_raster::TextRaster::make(fonts_);
}

}  // namespace restaurant_core::printing
