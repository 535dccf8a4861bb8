// Print fonts and sample print jobs for tests and benchmarks.
//
// `print_raster` loads the print fonts the build copied into its resource
// folder (NotoSansArabic-Regular.ttf, then NotoSans-Regular.ttf) and aborts
// the test program when they are missing. `sample_bill` builds a bilingual
// guest bill for a profile: an Arabic and English header, item lines with
// amounts in English (code-page text) and Arabic (drawn text, mixed with
// digits and Latin), totals, a QR code and the cut; `sample_receipt` builds a
// receipt of `items` items, each an English line and an Arabic line.
//
// The fonts are immutable; the functions may run on any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "pos_core/base/error.hpp"
#include "pos_core/escpos/builder.hpp"
#include "pos_core/text_raster/text_raster.hpp"

namespace tavelo_testing {

std::filesystem::path print_font_dir();
const pos_core::text_raster::TextRaster& print_raster();

// Text drawn as an image as wide as the paper.
pos_core::Result<void> print_drawn(pos_core::escpos::EscPos& job, const pos_core::text_raster::TextRaster& raster,
                                   std::string_view text, const pos_core::text_raster::TextStyle& style);

pos_core::Result<pos_core::escpos::Bytes> sample_bill(const pos_core::escpos::PrinterProfile& profile,
                                                      const pos_core::text_raster::TextRaster& raster);

pos_core::Result<pos_core::escpos::Bytes> sample_receipt(const pos_core::escpos::PrinterProfile& profile,
                                                         const pos_core::text_raster::TextRaster& raster,
                                                         std::size_t items);

}  // namespace tavelo_testing
