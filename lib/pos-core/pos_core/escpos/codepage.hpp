// The single-byte code pages receipt text can be encoded in.
//
// Each page is the standard table of its name for the bytes 0x80 to 0xFF;
// bytes below 0x80 are ASCII and are never looked up. The tables are
// generated from ICU's converters by tools/codepage_gen (never typed by
// hand) and a test compares every byte with ICU. Windows-1252's five
// unassigned positions 81, 8D, 8F, 90 and 9D hold no character.
//
// JSON: a page is the string "cp437", "cp850", "cp858", "cp866" or "cp1252";
// any other string is refused with the reader's unknown-variant text.
//
// Constant tables and pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "pos_core/base/error.hpp"
#include "pos_core/json/record.hpp"

namespace pos_core::escpos {

enum class Codepage { Cp437, Cp850, Cp858, Cp866, Cp1252 };

inline constexpr std::array<Codepage, 5> kAllCodepages = {
    Codepage::Cp437, Codepage::Cp850, Codepage::Cp858, Codepage::Cp866, Codepage::Cp1252};

// The byte 0x80 to 0xFF at which the page holds the character (searching
// upward from 0x80, first match), or none. Meant for characters at or above
// U+0080.
std::optional<std::uint8_t> encode(Codepage page, char32_t c);

// The character of an upper byte (0x80 to 0xFF) of the page, or none for an
// unassigned position; bytes below 0x80 answer themselves.
std::optional<char32_t> decode(Codepage page, std::uint8_t byte);

// "cp437", "cp850", ...
std::string_view codepage_name(Codepage page);

// The name ICU knows the page's converter by ("ibm-437", "windows-1252", ...).
std::string_view icu_converter_name(Codepage page);

// The characters of the bytes 0x80 to 0xFF as ICU's converter decodes them,
// 0 where the page holds none (ICU gives nothing, a substitution character,
// or a C1 control, as Windows-1252's unassigned bytes come out): the source
// of the generated tables, and the check that they are still right. Fails
// (Internal) when ICU has no such converter.
Result<std::array<char16_t, 128>> icu_upper_table(Codepage page);

}  // namespace pos_core::escpos

namespace pos_core::json {
TAVELO_ENUM_TEXT(escpos::Codepage, "Codepage",
                 {{E::Cp437, "cp437"},
                  {E::Cp850, "cp850"},
                  {E::Cp858, "cp858"},
                  {E::Cp866, "cp866"},
                  {E::Cp1252, "cp1252"}});
}  // namespace pos_core::json
