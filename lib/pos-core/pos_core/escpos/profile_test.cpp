/*
 * Pins which profiles pass validation, which error comes first when several checks fail, and how a
 * profile is written to and read from JSON. Two parameterised suites carry the cases: one
 * overwrites numbers in a valid preset and calls `validate`, the other feeds raw text to the JSON
 * reader. In both, an empty error string marks a case that must succeed. Error texts are compared
 * whole, so a reworded message fails here.
 */
#include "pos_core/escpos/profile.hpp"

#include <gtest/gtest.h>

namespace pos_core::escpos {
namespace {

struct ValidateCase {
  const char* name;
  std::uint16_t paper_mm, dots, chars, band;
  const char* error;  // empty when valid
};
// GoogleTest finds this overload by argument type and prints the case name on a failure, where it
// would otherwise dump the raw bytes of the struct.
void PrintTo(const ValidateCase& c, std::ostream* os) { *os << c.name; }

class Validate : public ::testing::TestWithParam<ValidateCase> {};

// The preset supplies valid values for the fields a case does not set, so the four numbers of the
// case alone decide the result.
TEST_P(Validate, FirstFailingCheck) {
  const ValidateCase& c = GetParam();
  PrinterProfile p = preset_80();
  p.paper_mm = c.paper_mm, p.dots = c.dots, p.chars = c.chars, p.raster_band_rows = c.band;
  // The copy is compared at the end to show that validation leaves the profile as it was, whether
  // it passed or failed.
  const PrinterProfile before = p;
  auto r = p.validate();
  if (std::string_view(c.error).empty()) {
    EXPECT_TRUE(r.has_value()) << r.error();
  } else {
    // An ASSERT, because the next line reads the error and there is none to read when the result
    // holds a value.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), error::validation(c.error));
  }
  EXPECT_EQ(p, before);
}

constexpr const char* kDots = "Printer dots per line must be a multiple of 8 up to 2048";
constexpr const char* kChars = "Printer characters per line must be 1 to 255";

// Limits are tried on both sides: 2048 dots pass and 2056 fail, 255 characters pass and 256 fail.
// 580 is within the limit but is 72 * 8 + 4. DotsBeforeChars and BandBeforePaper each break two
// checks at once, so swapping the order of those checks in `validate` makes them fail.
INSTANTIATE_TEST_SUITE_P(
    Profiles, Validate,
    ::testing::Values(ValidateCase{"Dots576", 80, 576, 48, 128, ""}, ValidateCase{"Dots2048", 80, 2048, 48, 128, ""},
                      ValidateCase{"Dots8", 80, 8, 48, 128, ""}, ValidateCase{"Dots580", 80, 580, 48, 128, kDots},
                      ValidateCase{"Dots2056", 80, 2056, 48, 128, kDots}, ValidateCase{"Dots0", 80, 0, 48, 128, kDots},
                      ValidateCase{"Chars255", 80, 576, 255, 128, ""},
                      ValidateCase{"Chars256", 80, 576, 256, 128, kChars},
                      ValidateCase{"Chars0", 80, 576, 0, 128, kChars},
                      ValidateCase{"DotsBeforeChars", 80, 0, 0, 128, kDots},
                      ValidateCase{"Band0", 80, 576, 48, 0, "Raster band height must be at least 1 row"},
                      ValidateCase{"Paper0", 0, 576, 48, 128, "Paper width is required"},
                      ValidateCase{"BandBeforePaper", 0, 576, 48, 0, "Raster band height must be at least 1 row"}),
    [](const auto& info) { return std::string(info.param.name); });

// A profile with no code pages passes because validation does not look at the list.
TEST(Profile, EmptyCodepageListIsValid) {
  PrinterProfile p = preset_58();
  p.codepages.clear();
  EXPECT_TRUE(p.validate().has_value());
}

TEST(Profile, PresetsAsJson) {
  // Comparing the whole text fixes the key order and the lower-case page names as well as the
  // values.
  EXPECT_EQ(json::to_text(preset_80()),
            R"({"paper_mm":80,"dots":576,"chars":48,"codepages":[{"page":"cp437","number":0},)"
            R"({"page":"cp858","number":19},{"page":"cp1252","number":16},{"page":"cp866","number":17}],)"
            R"("raster_band_rows":128,"native_qr":true,"cut_feed_lines":4})");
  const PrinterProfile p58 = preset_58();
  EXPECT_EQ(p58.paper_mm, 58);
  EXPECT_EQ(p58.dots, 384);
  EXPECT_EQ(p58.chars, 32);
  EXPECT_EQ(p58.codepages, epson_codepages());
  EXPECT_EQ(p58.raster_band_rows, 128);
  EXPECT_TRUE(p58.native_qr);
  EXPECT_EQ(p58.cut_feed_lines, 4);
  // Writing and reading back must give an equal profile, which also covers the nested code page
  // list.
  EXPECT_EQ(json::read_text<PrinterProfile>(json::to_text(p58)), p58);
}

struct ReadCase {
  const char* name;
  const char* json;
  const char* error;  // empty when it reads
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadProfile : public ::testing::TestWithParam<ReadCase> {};

// Only reading is tested here; `validate` is not called, so a case that reads is not thereby a
// valid profile.
TEST_P(ReadProfile, Reads) {
  auto r = json::read_text<PrinterProfile>(GetParam().json);
  if (std::string_view(GetParam().error).empty())
    EXPECT_TRUE(r.has_value()) << r.error();
  else
    EXPECT_EQ(r ? std::string() : r.error(), GetParam().error);
}

// The cases cover both JSON shapes. As an object, an unknown key is skipped, but a missing or
// repeated one is an error, and 256 is refused because the slot number is 8 bits wide. As an
// array, values go by position and the count must match: ArrayTooShort has six of the seven
// values, and SlotArrayTooShort gives a slot its page but no number.
INSTANTIATE_TEST_SUITE_P(
    Json, ReadProfile,
    ::testing::Values(
        ReadCase{"ExtraKeyIgnored",
                 R"({"name":"Bar","paper_mm":80,"dots":576,"chars":48,"codepages":[],"raster_band_rows":128,)"
                 R"("native_qr":false,"cut_feed_lines":3})",
                 ""},
        ReadCase{"MissingNativeQr",
                 R"({"paper_mm":80,"dots":576,"chars":48,"codepages":[],"raster_band_rows":128,"cut_feed_lines":3})",
                 "missing field `native_qr`"},
        ReadCase{"CapitalPageName",
                 R"({"paper_mm":80,"dots":576,"chars":48,"codepages":[{"page":"CP437","number":0}],)"
                 R"("raster_band_rows":128,"native_qr":true,"cut_feed_lines":3})",
                 "unknown variant `CP437`, expected one of `cp437`, `cp850`, `cp858`, `cp866`, `cp1252`"},
        ReadCase{"DuplicateKey",
                 R"({"paper_mm":80,"paper_mm":58,"dots":576,"chars":48,"codepages":[],"raster_band_rows":128,)"
                 R"("native_qr":true,"cut_feed_lines":3})",
                 "duplicate field `paper_mm`"},
        ReadCase{"NumberTooWide",
                 R"({"paper_mm":80,"dots":576,"chars":48,"codepages":[{"page":"cp437","number":256}],)"
                 R"("raster_band_rows":128,"native_qr":true,"cut_feed_lines":3})",
                 "invalid value: integer `256`, expected u8"},
        ReadCase{"ArrayForm", R"([58,384,32,[["cp850",2]],128,false,0])", ""},
        ReadCase{"ArrayTooShort", R"([58,384,32,[],128,false])",
                 "invalid length 6, expected struct PrinterProfile with 7 elements"},
        ReadCase{"SlotArrayTooShort", R"([58,384,32,[["cp850"]],128,false,0])",
                 "invalid length 1, expected struct CodepageSlot with 2 elements"}),
    [](const auto& info) { return std::string(info.param.name); });

// The ArrayForm case shows only that the text reads; this one shows that the values land in the
// right fields.
TEST(Profile, ArrayFormValues) {
  auto r = json::read_text<PrinterProfile>(R"([58,384,32,[["cp850",2]],128,false,0])");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->codepages, (std::vector<CodepageSlot>{{Codepage::Cp850, 2}}));
  EXPECT_FALSE(r->native_qr);
}

}  // namespace
}  // namespace pos_core::escpos
