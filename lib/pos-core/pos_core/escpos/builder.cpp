/*
 * Turns receipt content into one growing buffer of ESC/POS printer commands. Text is cleaned,
 * encoded into the printer's code pages and appended as a line; pictures are sent as raster bands,
 * and QR codes go either as printer commands or as a drawn picture. The job remembers the
 * alignment, character width and code page it last selected, because later calls depend on them. A
 * change that sends one of these commands must therefore update the matching field as well.
 */
#include "pos_core/escpos/builder.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pos_core/base/utf8.hpp"

namespace pos_core::escpos {

namespace {

constexpr std::uint8_t ESC = 0x1B, GS = 0x1D, LF = 0x0A;

// Low byte first, as the printer expects: 300 goes out as 2C 01. Bits above the sixteenth are
// dropped.
void put_u16(Bytes& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

}  // namespace

// Dropping control characters (below 0x20, and 0x7F to 0x9F) keeps text from starting a printer
// command, since ESC and GS are among them. A tab becomes one space. Without `keep_newlines` a
// newline vanishes with no space in its place, so "a\nb" gives "ab".
std::u32string clean_text(std::string_view text, bool keep_newlines) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::next(text, i);
    i += d.len;
    const char32_t c = d.cp;
    if (c == U'\t') {
      out += U' ';
    } else if (c == U'\n') {
      if (keep_newlines) out += c;
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      continue;
    } else {
      out += c;
    }
  }
  return out;
}

EscPos::EscPos(PrinterProfile profile) : profile_(std::move(profile)) {}

Result<EscPos> EscPos::make(PrinterProfile profile) {
  TRY(profile.validate());
  EscPos job(std::move(profile));
  // ESC @ resets the printer, so settings left by an earlier job do not carry over.
  job.put({ESC, 0x40});
  return job;
}

// Double-width characters take two cells: a 48-character printer has 24 per line at factor 2. The
// floor of 1 keeps callers from getting a zero width.
std::size_t EscPos::line_width() const {
  return std::max<std::size_t>(1, profile_.chars / width_factor_);
}

// Resets size, bold, underline and alignment, but not the code page, so `slot_` is rightly left as
// it is.
void EscPos::normal() {
  put({GS, 0x21, 0x00, ESC, 0x45, 0x00, ESC, 0x2D, 0x00, ESC, 0x61, 0x00});
  width_factor_ = 1;
  align_ = Align::Left;
}

void EscPos::align(Align a) {
  put({ESC, 0x61, static_cast<std::uint8_t>(a)});
  align_ = a;
}

void EscPos::bold(bool on) { put({ESC, 0x45, static_cast<std::uint8_t>(on ? 1 : 0)}); }

// The high half of the size byte is the width and the low half the height, which is double here at
// either width: 2 or more gives 0x11, anything less 0x01.
void EscPos::size(std::uint8_t w) {
  w = w >= 2 ? 2 : 1;
  put({GS, 0x21, static_cast<std::uint8_t>(((w - 1) << 4) | 0x01)});
  width_factor_ = w;
}

void EscPos::feed(std::uint8_t lines) { put({ESC, 0x64, lines}); }

// Works on a local copy of the slot and changes nothing in the job, so a failure partway leaves no
// half line behind. ASCII needs no code page. Other characters try the page in use first, which
// saves switch bytes, then the profile's pages in order; a hit there puts ESC t and the page
// number ahead of the character.
Result<EscPos::Encoded> EscPos::encode(std::u32string_view text) const {
  Encoded out{{}, slot_};
  out.bytes.reserve(text.size());
  for (char32_t c : text) {
    if (c < 0x80) {
      out.bytes.push_back(static_cast<std::uint8_t>(c));
      continue;
    }
    if (out.slot) {
      if (auto b = escpos::encode(profile_.codepages[*out.slot].page, c)) {
        out.bytes.push_back(*b);
        continue;
      }
    }
    bool found = false;
    for (std::size_t i = 0; i < profile_.codepages.size() && !found; ++i) {
      if (auto b = escpos::encode(profile_.codepages[i].page, c)) {
        out.bytes.insert(out.bytes.end(), {ESC, 0x74, profile_.codepages[i].number, *b});
        out.slot = i;
        found = true;
      }
    }
    if (!found)
      return error::fail(error::validation(fmt::format(
          "The printer cannot print \"{}\" as text; print it as an image", utf8::encode(c))));
  }
  return out;
}

Result<void> EscPos::append_line(std::u32string_view cleaned) {
  Encoded e = TRY(encode(cleaned));
  buf_.insert(buf_.end(), e.bytes.begin(), e.bytes.end());
  buf_.push_back(LF);
  // Stored together with the bytes that switched the page; otherwise the next line would be
  // encoded for a page the printer is not on.
  slot_ = e.slot;
  return {};
}

Result<void> EscPos::line(std::string_view text) { return append_line(clean_text(text, true)); }

// Runs the same cleaning and encoding as `line` and discards the bytes, so the two agree on what
// is printable.
bool EscPos::can_print_text(std::string_view text) const {
  return encode(clean_text(text, true)).has_value();
}

Result<void> EscPos::columns(std::string_view left, std::string_view right) {
  const std::size_t w = line_width();
  // The right text (an amount, a time, a number) is kept whole; the left
  // text gives way.
  std::u32string r = clean_text(right, false);
  if (r.size() > w) r.resize(w);
  // Reserves at least one space between the texts. At 48 characters, "12.50" takes 5 and leaves
  // the left text 42. If the right text leaves no room beyond that space, the left text is
  // dropped. Both lengths together never exceed the width, so the padding below cannot underflow.
  const std::size_t room = r.empty() ? w : (w > r.size() + 1 ? w - r.size() - 1 : 0);
  std::u32string l = clean_text(left, false);
  if (l.size() > room) l.resize(room);
  std::u32string text = l;
  text.append(w - l.size() - r.size(), U' ');
  text += r;
  return append_line(text);
}

Result<void> EscPos::rule() { return append_line(std::u32string(line_width(), U'-')); }

Result<void> EscPos::image(const Bitmap& bitmap) {
  if (bitmap.width() > profile_.dots)
    return error::fail(error::validation(
        fmt::format("Image is {} dots wide; this printer prints {}", bitmap.width(), profile_.dots)));
  const std::size_t row_bytes = bitmap.row_bytes();
  // The picture is cut into bands, each with its own 8-byte header: 600 rows in bands of 256 go
  // out as 256, 256 and 88. The band size must be above 0, as it divides here and advances the
  // loop.
  const std::size_t band = profile_.raster_band_rows;
  const auto& data = bitmap.data();
  buf_.reserve(buf_.size() + data.size() + 8 * (bitmap.height() / band + 1));
  for (std::size_t top = 0; top < bitmap.height(); top += band) {
    const std::size_t rows = std::min<std::size_t>(band, bitmap.height() - top);
    put({GS, 0x76, 0x30, 0x00});
    put_u16(buf_, row_bytes);
    put_u16(buf_, rows);
    const auto first = data.begin() + static_cast<std::ptrdiff_t>(top * row_bytes);
    buf_.insert(buf_.end(), first, first + static_cast<std::ptrdiff_t>(rows * row_bytes));
  }
  return {};
}

Result<void> EscPos::image_aligned(const Bitmap& bitmap, Align a) {
  if (profile_.dots < bitmap.width())
    return error::fail(error::validation(
        fmt::format("Image is {} dots wide; the paper takes {}", bitmap.width(), profile_.dots)));
  // The position is drawn into a canvas as wide as the paper instead of being left to the
  // alignment command. A centred 376-dot image on 576 dots has 200 to spare and starts at dot 100.
  Bitmap canvas = TRY(Bitmap::make(profile_.dots, bitmap.height()));
  const std::uint32_t spare = profile_.dots - bitmap.width();
  const std::uint32_t x0 = a == Align::Left ? 0 : a == Align::Center ? spare / 2 : spare;
  for (std::uint32_t y = 0; y < bitmap.height(); ++y)
    for (std::uint32_t x = 0; x < bitmap.width(); ++x)
      if (bitmap.get(x, y)) canvas.set(x0 + x, y);
  return image(canvas);
}

Result<void> EscPos::qr(std::span<const std::uint8_t> data, const QrOptions& options) {
  if (data.empty() || data.size() > kMaxQrBytes)
    return error::fail(error::validation("QR data must be 1 to 2953 bytes"));
  const std::uint8_t wanted = std::clamp<std::uint8_t>(options.module, 1, 16);

  // The module size is the largest, up to the one asked for, whose symbol
  // fits the paper; a symbol too wide even at one dot a module is drawn as
  // an image (scaled to fit) instead.
  auto symbol = encode_qr(data, options.level);
  if (!symbol) return error::fail(error::validation("QR code: " + symbol.error().message));
  const std::uint32_t fit = profile_.dots / static_cast<std::uint32_t>(symbol->size);
  if (profile_.native_qr && fit >= 1) {
    const std::uint8_t m = static_cast<std::uint8_t>(std::min<std::uint32_t>(wanted, fit));
    // Restored after printing, so the caller's own alignment still applies to what follows.
    const Align before = align_;
    align(options.align);
    put({GS, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00});  // model 2
    put({GS, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, m});           // module size
    put({GS, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45,
         static_cast<std::uint8_t>(0x30 + static_cast<std::uint8_t>(options.level))});
    put({GS, 0x28, 0x6B});
    // The length also counts the three bytes sent before the data: 100 bytes of data are announced
    // as 103.
    put_u16(buf_, data.size() + 3);
    put({0x31, 0x50, 0x30});
    buf_.insert(buf_.end(), data.begin(), data.end());           // store the data
    put({GS, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30});         // print it
    align(before);
    return {};
  }

  const std::uint32_t n = static_cast<std::uint32_t>(symbol->size);
  const std::uint32_t side = n + 8;  // four modules of quiet zone on every side
  if (side > profile_.dots) return error::fail(error::validation("The QR code is too large for this paper"));
  // With 57 modules the side is 65, so 384 dots allow a scale of 5 even if 8 was asked for.
  const std::uint32_t scale = std::max<std::uint32_t>(1, std::min<std::uint32_t>(wanted, profile_.dots / side));
  Bitmap big = TRY(Bitmap::make(side * scale, side * scale));
  for (std::uint32_t row = 0; row < n; ++row)
    for (std::uint32_t col = 0; col < n; ++col) {
      if (!symbol->at(static_cast<int>(col), static_cast<int>(row))) continue;
      // Each dark module becomes a square of `scale` dots, moved in by the quiet zone: at scale 5
      // the first one starts at dot 20.
      for (std::uint32_t dy = 0; dy < scale; ++dy)
        for (std::uint32_t dx = 0; dx < scale; ++dx) big.set((col + 4) * scale + dx, (row + 4) * scale + dy);
    }
  return image_aligned(big, options.align);
}

// Feeds first, so that the last printed lines are past the blade before the partial cut.
void EscPos::cut() { put({ESC, 0x64, profile_.cut_feed_lines, GS, 0x56, 0x01}); }

void EscPos::raw(std::span<const std::uint8_t> bytes) { buf_.insert(buf_.end(), bytes.begin(), bytes.end()); }

}  // namespace pos_core::escpos
