/*
 * Checks a printer profile against fixed limits and builds the two presets. The 58 mm preset
 * starts as a copy of the 80 mm one and replaces only paper width, dots and characters, so an edit
 * to another value in `preset_80` changes both.
 */
#include "pos_core/escpos/profile.hpp"

namespace pos_core::escpos {

Result<void> PrinterProfile::validate() const {
  // Zero needs its own test because 0 % 8 is 0; 580 fails on its remainder of 4, and 2056 on the
  // limit.
  if (dots == 0 || dots % 8 != 0 || dots > kMaxProfileDots)
    return error::fail(error::validation("Printer dots per line must be a multiple of 8 up to 2048"));
  if (chars == 0 || chars > 255)
    return error::fail(error::validation("Printer characters per line must be 1 to 255"));
  if (raster_band_rows == 0)
    return error::fail(error::validation("Raster band height must be at least 1 row"));
  if (paper_mm == 0) return error::fail(error::validation("Paper width is required"));
  return {};
}

std::vector<CodepageSlot> epson_codepages() {
  return {{Codepage::Cp437, 0}, {Codepage::Cp858, 19}, {Codepage::Cp1252, 16}, {Codepage::Cp866, 17}};
}

PrinterProfile preset_80() {
  return PrinterProfile{.paper_mm = 80,
                        .dots = 576,
                        .chars = 48,
                        .codepages = epson_codepages(),
                        .raster_band_rows = 128,
                        .native_qr = true,
                        .cut_feed_lines = 4};
}

PrinterProfile preset_58() {
  PrinterProfile p = preset_80();
  p.paper_mm = 58;
  p.dots = 384;
  p.chars = 32;
  return p;
}

}  // namespace pos_core::escpos
