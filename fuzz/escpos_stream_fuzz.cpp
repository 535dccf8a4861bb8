// Feeds arbitrary bytes as an ESC/POS stream to the stream parser, the dump
// and the paper preview (the readers behind escpos-dump and escpos-preview,
// which read any file). The first byte chooses the paper width (8 to 512
// dots, so each run stays small); the stream is cut to 16 KiB. None of them
// may crash, and the paper must be exactly as wide as asked and no taller
// than the preview's limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "escpos_tools/dump.hpp"
#include "escpos_tools/preview.hpp"
#include "escpos_tools/stream.hpp"

namespace {

const escpos_tools::Preview& preview() {
  static const escpos_tools::Preview p = [] {
    auto font = pos_core::text_raster::Font::load(TAVELO_PREVIEW_FONT);
    if (!font) std::abort();
    auto made = escpos_tools::Preview::make(std::move(*font));
    if (!made) std::abort();
    return std::move(*made);
  }();
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint32_t dots = 8u * (1u + data[0] % 64u);
  std::span<const std::uint8_t> stream(data + 1, std::min<std::size_t>(size - 1, 16 * 1024));
  const auto commands = escpos_tools::parse(stream);
  (void)escpos_tools::dump_lines(stream);
  const auto paper = preview().render(stream, dots);
  if (paper.width != dots) std::abort();
  if (paper.height > escpos_tools::kMaxPaperRows) std::abort();
  (void)commands;
  return 0;
}
