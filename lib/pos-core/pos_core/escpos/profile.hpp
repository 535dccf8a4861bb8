// What one ESC/POS printer can do, and the two presets for 80 mm and 58 mm rolls.
//
// A PrinterProfile gives the paper width, the dots and characters of a line,
// the printer's code pages in order of preference with the ESC t number that
// selects each, the most raster rows one GS v 0 command may carry, whether the
// printer draws QR codes itself, and the lines fed before a cut. Profiles read
// from JSON are not checked until `validate` (which the document builder
// calls); validation looks only at dots, chars, raster_band_rows and paper_mm.
//
// JSON: a CodepageSlot is {"page", "number"} and a PrinterProfile has the
// keys "paper_mm", "dots", "chars", "codepages", "raster_band_rows",
// "native_qr", "cut_feed_lines", written in that order; every key is required
// when reading, unknown keys are skipped, and an array of the values in field
// order reads too.
//
// Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <vector>

#include "pos_core/base/error.hpp"
#include "pos_core/escpos/codepage.hpp"
#include "pos_core/json/record.hpp"

namespace pos_core::escpos {

struct CodepageSlot {
  Codepage page = Codepage::Cp437;
  std::uint8_t number = 0;  // the n of ESC t n on this printer
  bool operator==(const CodepageSlot&) const = default;
};

struct PrinterProfile {
  std::uint16_t paper_mm = 0;
  std::uint16_t dots = 0;   // a multiple of 8, 8 to 2048
  std::uint16_t chars = 0;  // 1 to 255
  std::vector<CodepageSlot> codepages;
  std::uint16_t raster_band_rows = 0;  // at least 1
  bool native_qr = false;
  std::uint8_t cut_feed_lines = 0;

  // The first failing check, in this order: dots, chars, raster band rows,
  // paper width; each a Validation error with its fixed text.
  Result<void> validate() const;

  bool operator==(const PrinterProfile&) const = default;
};

inline constexpr std::uint16_t kMaxProfileDots = 2048;

// The standard slot list (Epson's ESC t numbers): cp437 0, cp858 19,
// cp1252 16, cp866 17.
std::vector<CodepageSlot> epson_codepages();

// 80 mm: 576 dots, 48 characters; 58 mm: 384 dots, 32 characters; both with
// the standard slots, bands of 128 rows, native QR and 4 lines before the cut.
PrinterProfile preset_80();
PrinterProfile preset_58();

}  // namespace pos_core::escpos

namespace pos_core::json {

template <>
struct Record<escpos::CodepageSlot> {
  using T = escpos::CodepageSlot;
  static constexpr std::string_view name = "CodepageSlot";
  static constexpr auto fields = std::tuple{
      field("page", &T::page, Need::Required),
      field("number", &T::number, Need::Required),
  };
};

template <>
struct Record<escpos::PrinterProfile> {
  using T = escpos::PrinterProfile;
  static constexpr std::string_view name = "PrinterProfile";
  static constexpr auto fields = std::tuple{
      field("paper_mm", &T::paper_mm, Need::Required),
      field("dots", &T::dots, Need::Required),
      field("chars", &T::chars, Need::Required),
      field("codepages", &T::codepages, Need::Required),
      field("raster_band_rows", &T::raster_band_rows, Need::Required),
      field("native_qr", &T::native_qr, Need::Required),
      field("cut_feed_lines", &T::cut_feed_lines, Need::Required),
  };
};

}  // namespace pos_core::json
