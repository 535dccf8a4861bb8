/*
 * Compares the fixed code page tables with the ICU converters and pins down single conversions and
 * the JSON names. The full comparison runs each upper byte of each page through `decode` and each
 * assigned character back through `encode`, so a wrong, missing or duplicated entry shows up in
 * one direction or the other.
 */
#include "pos_core/escpos/codepage.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pos_core::escpos {
namespace {

TEST(Codepage, EveryUpperByteMatchesIcu) {
  for (Codepage page : kAllCodepages) {
    SCOPED_TRACE(std::string(codepage_name(page)));
    const auto icu = icu_upper_table(page);
    ASSERT_TRUE(icu.has_value()) << icu.error();
    int assigned = 0;
    for (int b = 0x80; b <= 0xFF; ++b) {
      const char32_t expected = (*icu)[b - 0x80];
      const auto got = decode(page, static_cast<std::uint8_t>(b));
      // ICU's cp437 has the Greek mu at 0xE6, the usual tables the micro sign.
      const bool micro = page == Codepage::Cp437 && b == 0xE6;
      EXPECT_EQ(got.value_or(0), micro ? U'\u00B5' : expected) << "byte " << std::hex << b;
      // The way back uses ICU's character, so cp437's 0xE6 is tried here with the Greek mu, which
      // is found through the table.
      if (expected != 0) {
        ++assigned;
        // Every character of a page encodes back to its own byte.
        EXPECT_EQ(encode(page, expected), std::optional<std::uint8_t>(static_cast<std::uint8_t>(b)));
      }
    }
    // cp1252 has 128 - 5 holes = 123 characters; the other pages are full.
    EXPECT_EQ(assigned, page == Codepage::Cp1252 ? 123 : 128);
  }
}

TEST(Codepage, Cp1252HolesHoldNothing) {
  for (std::uint8_t b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_FALSE(decode(Codepage::Cp1252, b).has_value());
  // U+0081 is the control character ICU gives for cp1252's byte 81; it must not count as a
  // character of the page.
  EXPECT_FALSE(encode(Codepage::Cp1252, 0x81).has_value());
}

struct EncodeCase {
  Codepage page;
  char32_t c;
  std::optional<std::uint8_t> byte;
};

// Byte D5 is ı in cp850 but € in cp858, so mixing up these two pages shows. The emoji lies above
// U+FFFF, beyond what a table entry can hold.
TEST(Codepage, Examples) {
  for (const EncodeCase& e : {
           EncodeCase{Codepage::Cp437, U'é', 0x82},
           EncodeCase{Codepage::Cp858, U'€', 0xD5},
           EncodeCase{Codepage::Cp437, U'€', std::nullopt},
           EncodeCase{Codepage::Cp1252, U'€', 0x80},
           EncodeCase{Codepage::Cp866, U'Ж', 0x86},
           EncodeCase{Codepage::Cp850, U'À', 0xB7},
           EncodeCase{Codepage::Cp858, U'À', 0xB7},
           EncodeCase{Codepage::Cp850, U'€', std::nullopt},
           EncodeCase{Codepage::Cp850, U'ı', 0xD5},
           EncodeCase{Codepage::Cp437, U'م', std::nullopt},
           EncodeCase{Codepage::Cp437, U'😀', std::nullopt},
           EncodeCase{Codepage::Cp437, U'\u00B5', 0xE6},  // micro sign
           EncodeCase{Codepage::Cp437, U'\u03BC', 0xE6},  // Greek mu
       }) {
    EXPECT_EQ(encode(e.page, e.c), e.byte) << codepage_name(e.page) << " U+" << std::hex << std::uint32_t(e.c);
  }
}

TEST(Codepage, Cp437MicroSignDecodes) { EXPECT_EQ(decode(Codepage::Cp437, 0xE6), U'\u00B5'); }

TEST(Codepage, JsonNames) {
  for (Codepage page : kAllCodepages) {
    const json::Value v = json::Codec<Codepage>::write(page);
    EXPECT_EQ(v.as_string(), codepage_name(page));
    EXPECT_EQ(json::Codec<Codepage>::read(v), page);
  }
  // Names are matched with their case, so capitals are refused.
  EXPECT_EQ(json::Codec<Codepage>::read(json::Value("CP437")).error(),
            "unknown variant `CP437`, expected one of `cp437`, `cp850`, `cp858`, `cp866`, `cp1252`");
}

}  // namespace
}  // namespace pos_core::escpos
