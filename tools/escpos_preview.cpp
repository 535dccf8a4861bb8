// escpos-preview FILE OUT.png [--dots N] [--font FONT.ttf]: renders the
// ESC/POS stream in FILE as the paper would look and writes it as a PNG.
// The paper is 576 dots wide unless --dots says otherwise; code-page text
// is drawn with the fixed font the build copied beside this tool.
#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "escpos_tools/png.hpp"
#include "escpos_tools/preview.hpp"
#include "pos_core/text_raster/font.hpp"

#ifndef TAVELO_PREVIEW_FONT
#define TAVELO_PREVIEW_FONT "DejaVuSansMono.ttf"
#endif

namespace {

int usage() {
  std::cerr << "usage: escpos-preview FILE OUT.png [--dots N] [--font FONT.ttf]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> plain;
  std::uint32_t dots = 576;
  std::string font_path = TAVELO_PREVIEW_FONT;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--dots" || arg == "--font") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--font") {
        font_path = value;
        continue;
      }
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), dots);
      if (ec != std::errc() || end != value.data() + value.size() || dots < 8 || dots > 4096) {
        std::cerr << "escpos-preview: --dots takes 8 to 4096\n";
        return 2;
      }
    } else {
      plain.push_back(arg);
    }
  }
  if (plain.size() != 2) return usage();

  std::ifstream in(plain[0], std::ios::binary);
  if (!in) {
    std::cerr << "escpos-preview: cannot open " << plain[0] << "\n";
    return 1;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  auto font = pos_core::text_raster::Font::load(font_path);
  if (!font) {
    std::cerr << "escpos-preview: font " << font_path << ": " << font.error().message << "\n";
    return 1;
  }
  auto preview = escpos_tools::Preview::make(std::move(*font));
  if (!preview) {
    std::cerr << "escpos-preview: " << preview.error() << "\n";
    return 1;
  }
  const std::string png = escpos_tools::encode_png(preview->render(bytes, dots));
  std::ofstream out(plain[1], std::ios::binary);
  out << png;
  if (!out.flush()) {
    std::cerr << "escpos-preview: cannot write " << plain[1] << "\n";
    return 1;
  }
  return 0;
}
