// Feeds arbitrary bytes as text, with arbitrary style values, to the receipt
// text rasteriser. The first eight bytes choose the style and the width
// (boundary values included, out-of-range ones too), the rest is the text,
// not necessarily valid UTF-8. A render must either give a bitmap exactly
// as wide as asked, at least one dot tall, with no dot past the width, or
// fail with one of its own Validation texts; out-of-range input must always
// be refused, and the layout's lines must cover the text in order.
//
// The text is cut to 4096 bytes and the width to 2048 dots (the widest
// printer) so that each run stays short; the checks of the 10000-character
// bound are unit tests.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/text_raster/text_raster.hpp"

using namespace pos_core;
using namespace pos_core::text_raster;

namespace {

const TextRaster& fonts() {
  static const TextRaster raster = [] {
    std::vector<Font> list;
    for (const char* name : {"/NotoSansArabic-Regular.ttf", "/NotoSans-Regular.ttf"}) {
      auto f = Font::load(std::string(TAVELO_PRINT_FONT_DIR) + name);
      if (!f) std::abort();
      list.push_back(std::move(*f));
    }
    return *TextRaster::make(std::move(list));
  }();
  return raster;
}

float pick(std::uint8_t b, const float* table, std::size_t n, float lo, float hi) {
  if (b < n) return table[b];
  return lo + (hi - lo) * static_cast<float>(b - n) / static_cast<float>(255 - n);
}

bool own_message(const std::string& m) {
  return m == "Text size must be 4 to 512 dots" || m == "Line spacing must be 0.5 to 4" ||
         m == "Invalid paper width" || m == "Text is too long to render" ||
         (m.starts_with("Image size ") && m.ends_with(" is out of range (1 to 8192 dots)"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  static const float sizes[] = {4, 512, 3.99f, 512.5f, NAN, INFINITY, -4, 0, 12, 24, 48};
  static const float spacings[] = {0.5f, 4, 0.49f, 4.01f, NAN, 1, 2};
  TextStyle style;
  style.size = pick(data[0], sizes, std::size(sizes), 4, 160);
  style.line_spacing = pick(data[1], spacings, std::size(spacings), 0.5f, 4);
  style.align = data[2];
  style.bold = (data[3] & 1) != 0;
  std::uint32_t width = static_cast<std::uint32_t>(data[4] | (data[5] << 8)) % 2049;  // 0 included
  if (data[6] == 0xFF) width = 8193;
  const std::string_view text(reinterpret_cast<const char*>(data + 8), std::min<std::size_t>(size - 8, 4096));

  const bool in_range = style.size >= 4 && style.size <= 512 && style.line_spacing >= 0.5f &&
                        style.line_spacing <= 4 && width >= 1 && width <= 8192;
  auto bitmap = fonts().render(text, style, width);
  if (!bitmap) {
    if (bitmap.error().kind != ErrorKind::Validation || !own_message(bitmap.error().message)) std::abort();
    if (in_range && !bitmap.error().message.starts_with("Image size ")) std::abort();
    return 0;
  }
  if (!in_range) std::abort();
  if (bitmap->width() != width || bitmap->height() < 1) std::abort();
  const std::uint32_t row = bitmap->row_bytes();
  if (width % 8 != 0)
    for (std::uint32_t y = 0; y < bitmap->height(); ++y)
      if (bitmap->data()[static_cast<std::size_t>(y) * row + row - 1] & (0xFFu >> (width % 8))) std::abort();

  // The lines cover the text in order, each within it.
  const Faces faces = fonts().faces();
  auto layout = lay_out(faces, text, style, width);
  if (!layout) std::abort();
  std::size_t at = 0;
  for (const Line& line : layout->lines) {
    if (line.text_start < at || line.text_end < line.text_start) std::abort();
    at = line.text_end;
    if (!(line.ascent >= 0 && line.descent >= 0 && std::isfinite(line.width))) std::abort();
  }
  return 0;
}
