// One loaded print font: the font file's bytes and the face index inside it.
//
// A Font is checked when it is made (the face exists, has glyphs, a head
// table and a character map), so later users can parse it without failing.
// Copies share the same immutable bytes, so fonts are cheap to pass around
// and safe to use from any number of threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "pos_core/base/error.hpp"

namespace pos_core::text_raster {

// Fonts larger than this are refused before they are read.
inline constexpr std::uintmax_t kMaxFontBytes = 64u << 20;

class Font {
 public:
  // Fails with Validation "The font data is not a usable OpenType font".
  static Result<Font> from_bytes(std::string bytes, std::uint32_t index = 0);
  // Reads the file and checks it; an unreadable file fails with an io error
  // naming it, bad contents with the text above.
  static Result<Font> load(const std::filesystem::path& path, std::uint32_t index = 0);

  std::string_view bytes() const { return *bytes_; }
  std::uint32_t index() const { return index_; }

 private:
  Font(std::shared_ptr<const std::string> bytes, std::uint32_t index)
      : bytes_(std::move(bytes)), index_(index) {}

  std::shared_ptr<const std::string> bytes_;
  std::uint32_t index_ = 0;
};

}  // namespace pos_core::text_raster
