// The ESC/POS document builder: one print job for one printer profile.
//
// An EscPos turns the content of a job (text lines, two-column lines, rules,
// raster images, QR codes, feeds and the cut) into the bytes of the ESC/POS
// command language for the printer its PrinterProfile describes. The finished
// buffer (`into_bytes`) goes unchanged to a printer connection.
//
// Text is encoded only in the single-byte code pages of the profile: a
// character below U+0080 is written as itself; any other is written in the
// page already selected when that page holds it, else the profile's pages are
// searched from the first and the first page holding it is selected with
// ESC t n. A line holding a character no page holds is refused ("The printer
// cannot print "x" as text; print it as an image"), so document code asks
// `can_print_text` first and draws such text (Arabic above all) as an image.
// Before encoding, tabs become spaces and the other control characters
// (below U+0020, and U+007F to U+009F) are dropped; `line` keeps line feeds,
// `columns` drops them.
//
// Every operation that fails returns a Validation error and leaves the buffer
// and the state exactly as they were. Text is counted in Unicode scalar
// values, one column each; ill-formed UTF-8 bytes count as U+FFFD, which no
// code page holds.
//
// A builder is a plain value used by one task at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/error.hpp"
#include "pos_core/escpos/bitmap.hpp"
#include "pos_core/escpos/profile.hpp"
#include "pos_core/escpos/qr.hpp"

namespace pos_core::escpos {

using Bytes = std::vector<std::uint8_t>;

// The numbers are the ESC a parameter.
enum class Align : std::uint8_t { Left = 0, Center = 1, Right = 2 };

struct QrOptions {
  Align align = Align::Center;
  QrLevel level = QrLevel::M;
  std::uint8_t module = 6;  // dots per module, used clamped to 1 to 16
};

inline constexpr std::size_t kMaxQrBytes = 2953;

class EscPos {
 public:
  // Validates the profile (its first failing text is the error) and starts
  // the job with ESC @.
  static Result<EscPos> make(PrinterProfile profile);

  // GS ! 0, ESC E 0, ESC - 0, ESC a 0: width factor 1, align left; the code
  // page stays selected.
  void normal();
  void align(Align a);
  void bold(bool on);
  // Double height with width factor w: 1 (GS ! 0x01) or 2 (GS ! 0x11); other
  // values count as the nearer of the two. Only `normal` returns to single height.
  void size(std::uint8_t w);
  // ESC d n.
  void feed(std::uint8_t lines);

  // The cleaned, encoded text and a line feed (an empty text: the line feed alone).
  Result<void> line(std::string_view text);
  // Left text, spaces, right text on one line of W characters: the right
  // kept whole (cut only beyond W), the left cut to the room left before it
  // and one space.
  Result<void> columns(std::string_view left, std::string_view right);
  // W hyphen-minus characters.
  Result<void> rule();
  // Whether `line` would accept the text; changes nothing.
  bool can_print_text(std::string_view text) const;

  // The bitmap in GS v 0 bands of at most raster_band_rows rows; refused
  // when wider than the printer's dots.
  Result<void> image(const Bitmap& bitmap);
  // The bitmap placed left, centred or right on a canvas as wide as the paper.
  Result<void> image_aligned(const Bitmap& bitmap, Align a);

  // A QR code of 1 to 2953 bytes: GS ( k for printers that draw QR codes
  // themselves, at the largest module size up to the one asked for whose
  // symbol fits the paper; else, or when even one dot a module is too wide,
  // the encoder's symbol (4-module quiet zone) scaled by the module size, or
  // less to fit, as an aligned image.
  Result<void> qr(std::span<const std::uint8_t> data, const QrOptions& options);
  Result<void> qr(std::string_view data, const QrOptions& options) {
    return qr(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), options);
  }

  // ESC d cut_feed_lines, GS V 1.
  void cut();
  // Bytes appended unchanged (such as the cash-drawer pulse).
  void raw(std::span<const std::uint8_t> bytes);

  Bytes into_bytes() && { return std::move(buf_); }

  const PrinterProfile& profile() const { return profile_; }
  const Bytes& bytes() const { return buf_; }
  // Index into profile().codepages of the page last selected, if any.
  std::optional<std::size_t> slot() const { return slot_; }
  Align current_align() const { return align_; }
  std::uint8_t width_factor() const { return width_factor_; }
  // W: characters per line at the current width factor, at least 1.
  std::size_t line_width() const;

 private:
  explicit EscPos(PrinterProfile profile);

  // The encoded bytes of cleaned text and the page selected after them.
  struct Encoded {
    Bytes bytes;
    std::optional<std::size_t> slot;
  };
  Result<Encoded> encode(std::u32string_view text) const;
  Result<void> append_line(std::u32string_view cleaned);
  void put(std::initializer_list<std::uint8_t> bytes) { buf_.insert(buf_.end(), bytes); }

  PrinterProfile profile_;
  Bytes buf_;
  std::optional<std::size_t> slot_;
  Align align_ = Align::Left;
  std::uint8_t width_factor_ = 1;
};

// The text as characters, with tabs as spaces and control characters
// dropped (line feeds kept when `keep_newlines`).
std::u32string clean_text(std::string_view text, bool keep_newlines);

}  // namespace pos_core::escpos
