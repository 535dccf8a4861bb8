/*
 * Renders small documents on the 80 mm preset and searches the ESC/POS bytes for the text and
 * commands that show which layout was chosen. `render` wraps the blocks in one `Doc` and `text_of`
 * makes the bytes searchable, while the wording helpers are compared by value. Passing a null
 * rasteriser takes the path without fonts.
 */
#include "restaurant_core/printing/doc.hpp"

#include <gtest/gtest.h>

#include "restaurant_core/printing/fonts.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace restaurant_core::printing::doc {
namespace {

using pos_core::escpos::Bytes;
using pos_core::escpos::preset_80;

// Built from an iterator range, so zero bytes inside the job do not end the string early.
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Loaded on first use and shared by the tests. At least one font must load from the folder, since
// `raster` gives none for an empty list.
const pos_core::text_raster::TextRaster& fonts() {
  static const auto raster = *PrintFonts::load_dir(TAVELO_PRINT_FONTS).raster();
  return raster;
}

// A failed job marks the test as failed and yields empty bytes, so the later searches still run.
Bytes render(std::vector<Block> blocks, bool bilingual = false, const pos_core::text_raster::TextRaster* r = &fonts()) {
  auto job = render_all(preset_80(), {Doc{std::move(blocks), bilingual}}, r);
  EXPECT_TRUE(job) << job.error().message;
  return job ? *job : Bytes{};
}

TEST(Doc, EmptyJobs) {
  // No document means the reset alone: neither feed nor cut.
  EXPECT_EQ(*render_all(preset_80(), {}, nullptr), (Bytes{0x1B, 0x40}));
  EXPECT_EQ(*render_all(preset_80(), {Doc{}}, nullptr),
            (Bytes{0x1B, 0x40, 0x1B, 0x64, 0x01, 0x1B, 0x64, 0x04, 0x1D, 0x56, 0x01}));
}

// The line holds 48 columns: 30 + 17 = 47 leaves one space between label and amount, while 30 + 18
// = 48 leaves none and moves the amount to its own right-aligned line.
TEST(Doc, RowSharesALineOnlyWhenBothFit) {
  const std::string label(30, 'L');
  const std::string one = text_of(render({row(BiText{label, {}}, std::string(17, '9'))}));
  EXPECT_NE(one.find(label + " " + std::string(17, '9') + "\n"), std::string::npos);
  const std::string two = text_of(render({row(BiText{label, {}}, std::string(18, '9'))}));
  EXPECT_NE(two.find(label + "\n\x1B\x61\x02" + std::string(18, '9') + "\n\x1B\x61\x00"), std::string::npos);
}

// Double width doubles the columns: 24 letters fill 48 exactly and keep GS ! 0x11. 25 would need
// 50, so the title falls back to double height alone, GS ! 0x01.
TEST(Doc, BigTitleWidth) {
  const std::string w24 = text_of(render({Title{BiText{std::string(24, 'T'), {}}, true, true}}));
  EXPECT_NE(w24.find("\x1D\x21\x11"), std::string::npos);
  const std::string w25 = text_of(render({Title{BiText{std::string(25, 'T'), {}}, true, true}}));
  EXPECT_NE(w25.find("\x1D\x21\x01"), std::string::npos);
  EXPECT_EQ(w25.find("\x1D\x21\x11"), std::string::npos);
}

TEST(Doc, ValuesNoCodePageHoldsAreDrawn) {
  // A Z report's "Closed by" name or a House Account customer in Arabic.
  const std::string job = text_of(render({row(BiText{"Closed by", {}}, "سارة")}));
  EXPECT_NE(job.find("Closed by\n\x1B\x61\x02"), std::string::npos);
  EXPECT_NE(job.find("\x1D\x76\x30"), std::string::npos);  // raster band
  // Without fonts the job must still succeed: the label stays, and the value is replaced by a
  // warning in the log.
  tavelo_testing::LogCapture log;
  const std::string bare = text_of(render({row(BiText{"Closed by", {}}, "سارة")}, false, nullptr));
  EXPECT_NE(bare.find("Closed by"), std::string::npos);
  EXPECT_TRUE(log.contains("text left off a print: no font for"));
}

TEST(Doc, ArabicOnlyWhenBilingual) {
  // The English is plain ASCII, so a raster band in the job can come from the Arabic line alone.
  const std::vector<Block> blocks = {Text{bi("Thank you", "شكراً")}};
  EXPECT_EQ(text_of(render(blocks, false)).find("\x1D\x76\x30"), std::string::npos);
  EXPECT_NE(text_of(render(blocks, true)).find("\x1D\x76\x30"), std::string::npos);
}

TEST(Doc, TextHelpers) {
  struct Case {
    std::string got, want;
  };
  const std::vector<Case> cases = {
      {money("5", 2), "5.00"},          {money("abc", 2), "abc"},       {money("12.345", 2), "12.345"},
      {money("-3", 2), "-3.00"},        {trim_zeros("2.500"), "2.5"},   {trim_zeros("-0.00"), "0"},
      {signed_amount("3.00"), "-3.00"}, {signed_amount("0.00"), "0.00"}, {signed_amount("-1"), "-1"},
      {day_text("2025-03-07"), "07/03/2025"}, {day_text("07/03/2025"), "07/03/2025"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // An empty text counts as zero.
  EXPECT_TRUE(is_zero(""));
  EXPECT_FALSE(is_zero("0.01"));
  EXPECT_EQ(channel_text("delivery", std::string(" QR ")), bi("QR", "طلبات QR"));
  EXPECT_EQ(channel_text("delivery", std::string("   ")), bi("Delivery", "توصيل"));
  pos_core::types::CompanyView company;
  company.invoice_title = "Tax Invoice";
  company.invoice_title_ar = "فاتورة ضريبية";
  // A blank receipt title counts as unset and takes the invoice title in both languages. The
  // Arabic invoice title is enough to make the company bilingual.
  company.receipt_title = "  ";
  const Wording w = wording(company);
  EXPECT_EQ(w.receipt, w.invoice);
  EXPECT_TRUE(bilingual(company));
}

}  // namespace
}  // namespace restaurant_core::printing::doc
