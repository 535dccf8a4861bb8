/*
 * Draws a receipt stream by playing the printer. The stream is parsed into commands, and each one
 * changes the print state, adds characters to a line buffer or puts ink on the paper at the
 * current vertical position. Text waits in the buffer until a line feed, a full line or a command
 * that needs a fresh line prints it, because alignment and line height depend on the whole line.
 * Ink goes through one clipping routine, and the finished rows are copied into a grey image at the
 * end.
 */
#include "escpos_tools/preview.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "escpos_tools/stream.hpp"
#include "pos_core/escpos/bitmap.hpp"
#include "pos_core/escpos/qr.hpp"
#include "pos_core/text_raster/faces.hpp"
#include "pos_core/text_raster/text_raster.hpp"

namespace escpos_tools {

namespace {

using pos_core::escpos::Bitmap;
using pos_core::escpos::Codepage;
namespace tr = pos_core::text_raster;

constexpr float kBaseline = 19;  // dots from a cell's top

// Style is stored with each character when it arrives, so a later bold or size command does not
// alter text already waiting in the line.
struct Cell {
  char32_t c = ' ';
  bool bold = false;
  unsigned underline = 0;  // dots
  unsigned wf = 1, hf = 1;
};

class Paper {
 public:
  Paper(const tr::Faces& faces, std::uint32_t dots) : faces_(faces), dots_(dots) {
    const auto zero = faces_.glyph_for(0, U'0');
    // Makes the digit zero exactly one cell wide: an advance of 600 font units gives 12 / 600 =
    // 0.02. Preview::make has already refused fonts where this would divide by zero.
    scale_ = static_cast<float>(kCellWidth) / static_cast<float>(faces_.advance(0, zero.value_or(0)));
  }

  void run(std::span<const std::uint8_t> stream) {
    for (const Command& c : parse(stream)) command(c);
    if (!line_.empty()) print_line();
  }

  GrayImage image() const {
    // Leaves up to 8 white rows below the last position. rows_ may be shorter than this, since
    // rows without ink at the end are not stored; they stay white from the image's fill.
    const std::uint32_t height = std::max<std::uint32_t>(1, std::min<std::uint32_t>(y_ + 8, kMaxPaperRows));
    GrayImage out(dots_, height);
    for (std::uint32_t y = 0; y < height && y < rows_.size(); ++y)
      for (std::uint32_t x = 0; x < dots_; ++x)
        if (rows_[y][x]) out.at(x, y) = 0;
    return out;
  }

 private:
  void command(const Command& c) {
    switch (c.op) {
      case Op::Text:
        for (std::uint8_t b : c.data) text(b);
        break;
      case Op::LineFeed: print_line(); break;
      case Op::Init: reset(); break;
      // The remainder accepts both the number 1 and the digit '1' (49). Values that are neither 0
      // to 2 nor their digits mean left.
      case Op::Align: align_ = c.arg % 48 <= 2 ? c.arg % 48 : 0; break;
      case Op::Bold: bold_ = (c.arg & 1) != 0; break;
      case Op::Underline: underline_ = std::min(c.arg % 48, 2u); break;
      case Op::Feed:
        if (!line_.empty()) print_line();
        advance(c.arg * kLinePitch);
        break;
      case Op::Codepage:
        if (auto page = epson_codepage(c.arg)) page_ = *page;
        break;
      case Op::Size:
        // The high half is the width, the low half the height, each stored less one: 0x11 doubles
        // both.
        wf_ = ((c.arg >> 4) & 7) + 1;
        hf_ = (c.arg & 7) + 1;
        break;
      case Op::Cut: cut(); break;
      case Op::Raster: raster(c); break;
      case Op::QrModule: qr_module_ = std::clamp(c.arg, 1u, 16u); break;
      case Op::QrLevel:
        if (c.arg >= 0x30 && c.arg <= 0x33) qr_level_ = static_cast<pos_core::escpos::QrLevel>(c.arg - 0x30);
        // A new level or new data makes the symbol stale. Module size only scales the drawing, so
        // it leaves the encoded symbol alone.
        qr_encoded_ = false;
        break;
      case Op::QrStore:
        qr_data_ = c.data;
        qr_encoded_ = false;
        break;
      case Op::QrPrint: qr(); break;
      case Op::QrModel:
      case Op::QrOther:
      case Op::Pulse:
      case Op::Status:
      case Op::Unknown: break;
    }
  }

  // Waiting text is dropped, not printed. The paper, the position and the QR settings and data
  // stay.
  void reset() {
    line_.clear();
    align_ = 0, bold_ = false, underline_ = 0, wf_ = 1, hf_ = 1;
    page_ = Codepage::Cp437;
  }

  void text(std::uint8_t b) {
    const char32_t c = pos_core::escpos::decode(page_, b).value_or(U'?');
    // Wraps before adding: at 576 dots, 48 single cells fit and the 49th starts a new line. The
    // empty test lets a cell wider than the paper through instead of printing a blank line first.
    if (line_width() + kCellWidth * wf_ > dots_ && !line_.empty()) print_line();
    line_.push_back({c, bold_, underline_, wf_, hf_});
  }

  std::uint32_t line_width() const {
    std::uint32_t w = 0;
    for (const Cell& c : line_) w += kCellWidth * c.wf;
    return w;
  }

  std::uint32_t left_for(std::uint32_t width) const {
    // Also guards the unsigned subtractions below. On 576 dots, a width of 60 starts at 258
    // centred and at 516 on the right.
    if (width >= dots_) return 0;
    if (align_ == 1) return (dots_ - width) / 2;
    if (align_ == 2) return dots_ - width;
    return 0;
  }

  void print_line() {
    // A blank line has no cells to measure, so it takes the current height.
    unsigned hf = line_.empty() ? hf_ : 1;
    for (const Cell& c : line_) hf = std::max(hf, c.hf);
    std::uint32_t x = left_for(line_width());
    for (const Cell& c : line_) {
      const Bitmap& glyph = cell(c.c, c.bold);
      // Cells of different heights share a bottom edge: a single-height cell beside a double one
      // starts 24 dots lower.
      const std::uint32_t top = y_ + (hf - c.hf) * kCellHeight;
      for (std::uint32_t gy = 0; gy < kCellHeight; ++gy)
        for (std::uint32_t gx = 0; gx < kCellWidth; ++gx) {
          // The underline belongs to the unscaled cell, so it grows with the character's height
          // and also shows under spaces.
          const bool ink = glyph.get(gx, gy) || (c.underline && gy >= kCellHeight - c.underline);
          if (ink) fill(x + gx * c.wf, top + gy * c.hf, c.wf, c.hf);
        }
      x += kCellWidth * c.wf;
    }
    line_.clear();
    // Only the cell is scaled, not the 6-dot gap: 30 dots at single height, 54 at double.
    advance(hf * kCellHeight + (kLinePitch - kCellHeight));
  }

  void raster(const Command& c) {
    if (!line_.empty()) print_line();
    const unsigned sx = (c.arg & 1) ? 2 : 1, sy = (c.arg & 2) ? 2 : 1;
    const std::uint32_t width = c.width_bytes * 8;
    const std::uint32_t x0 = left_for(width * sx);
    for (std::uint32_t row = 0; row < c.rows; ++row)
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t byte = c.data[static_cast<std::size_t>(row) * c.width_bytes + x / 8];
        // The leftmost dot is the highest bit: x = 10 tests 0x20 in byte 1 of the row.
        if (byte & (0x80u >> (x % 8))) fill(x0 + x * sx, y_ + row * sy, sx, sy);
      }
    advance(c.rows * sy);
  }

  void qr() {
    if (!line_.empty()) print_line();
    if (qr_data_.empty()) return;
    // The stored symbol is encoded once, not on every print command.
    if (!qr_encoded_) {
      auto encoded = pos_core::escpos::encode_qr(qr_data_, qr_level_);
      qr_symbol_ = encoded ? std::optional(std::move(*encoded)) : std::nullopt;
      // Set after a failure as well, so data that cannot be encoded prints nothing and is not
      // tried again until the data or level changes.
      qr_encoded_ = true;
    }
    const auto& symbol = qr_symbol_;
    if (!symbol) return;
    const std::uint32_t side = static_cast<std::uint32_t>(symbol->size) * qr_module_;
    const std::uint32_t x0 = left_for(side);
    for (int my = 0; my < symbol->size; ++my)
      for (int mx = 0; mx < symbol->size; ++mx)
        if (symbol->at(mx, my))
          fill(x0 + static_cast<std::uint32_t>(mx) * qr_module_, y_ + static_cast<std::uint32_t>(my) * qr_module_,
               qr_module_, qr_module_);
    advance(side);
  }

  void cut() {
    if (!line_.empty()) print_line();
    advance(6);
    // Dashes of 8 dots with gaps of 8, two rows thick.
    for (std::uint32_t x = 0; x < dots_; ++x)
      if ((x / 8) % 2 == 0) fill(x, y_, 1, 2);
    advance(8);
  }

  // Keyed by character and weight only, since size and underline are applied while printing. The
  // returned reference stays valid as the cache grows, because map insertions do not move
  // elements.
  const Bitmap& cell(char32_t c, bool bold) {
    const auto key = std::make_pair(c, bold);
    auto it = cells_.find(key);
    if (it != cells_.end()) return it->second;
    Bitmap bmp = *Bitmap::make(kCellWidth, kCellHeight);
    if (c != U' ') {
      const std::uint32_t glyph = faces_.glyph_for(0, c).value_or(0);
      const float advance = static_cast<float>(faces_.advance(0, glyph)) * scale_;
      tr::draw_glyph(faces_, 0, glyph, (static_cast<float>(kCellWidth) - advance) / 2, kBaseline, scale_, bold, bmp);
    }
    return cells_.emplace(key, std::move(bmp)).first->second;
  }

  // Every mark is clipped here, at the right edge and at kMaxPaperRows, so callers may pass shapes
  // wider than the paper. Rows come into being when first inked; 1 means ink, the reverse of the
  // image's 0 for black.
  void fill(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    for (std::uint32_t yy = y; yy < y + h && yy < kMaxPaperRows; ++yy) {
      if (yy >= rows_.size()) rows_.resize(yy + 1, std::vector<std::uint8_t>(dots_, 0));
      for (std::uint32_t xx = x; xx < x + w && xx < dots_; ++xx) rows_[yy][xx] = 1;
    }
  }

  void advance(std::uint32_t dots) { y_ = std::min<std::uint32_t>(y_ + dots, kMaxPaperRows); }

  const tr::Faces& faces_;
  std::uint32_t dots_;
  float scale_ = 1;
  std::vector<std::vector<std::uint8_t>> rows_;
  std::uint32_t y_ = 0;
  std::vector<Cell> line_;
  unsigned align_ = 0;
  bool bold_ = false;
  unsigned underline_ = 0;
  unsigned wf_ = 1, hf_ = 1;
  Codepage page_ = Codepage::Cp437;
  unsigned qr_module_ = 3;
  pos_core::escpos::QrLevel qr_level_ = pos_core::escpos::QrLevel::L;
  std::vector<std::uint8_t> qr_data_;
  bool qr_encoded_ = false;
  std::optional<pos_core::escpos::QrSymbol> qr_symbol_;
  std::map<std::pair<char32_t, bool>, Bitmap> cells_;
};

}  // namespace

std::expected<Preview, std::string> Preview::make(tr::Font font) {
  const tr::Font fonts[] = {font};
  const tr::Faces faces{std::span<const tr::Font>(fonts)};
  const auto zero = faces.glyph_for(0, U'0');
  if (!zero || faces.advance(0, *zero) <= 0) return std::unexpected("the preview font has no digit zero");
  return Preview(std::move(font));
}

GrayImage Preview::render(std::span<const std::uint8_t> stream, std::uint32_t dots) const {
  dots = std::clamp<std::uint32_t>(dots, 8, 4096);
  const tr::Font fonts[] = {font_};
  const tr::Faces faces{std::span<const tr::Font>(fonts)};
  Paper paper(faces, dots);
  paper.run(stream);
  return paper.image();
}

}  // namespace escpos_tools
