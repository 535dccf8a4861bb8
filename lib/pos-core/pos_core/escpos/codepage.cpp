/*
 * Converts between characters and the upper bytes of five single-byte code pages by looking them
 * up in fixed 128-entry tables, where entry i stands for byte 0x80 + i. Both directions deal with
 * cp437's micro sign before they reach the table. A separate function builds a table of the same
 * shape from ICU at run time, so the fixed ones can be compared with it.
 */
#include "pos_core/escpos/codepage.hpp"

#include <unicode/ucnv.h>

#include <memory>
#include <string>

namespace pos_core::escpos {

namespace {

// The characters of the bytes 0x80 to 0xFF of each page, 0 for none.
using UpperTable = std::array<char16_t, 128>;
#include "pos_core/escpos/codepage_tables.inc"

const UpperTable& table(Codepage page) {
  switch (page) {
    case Codepage::Cp437: return kCp437;
    case Codepage::Cp850: return kCp850;
    case Codepage::Cp858: return kCp858;
    case Codepage::Cp866: return kCp866;
    case Codepage::Cp1252: return kCp1252;
  }
  return kCp437;
}

}  // namespace

// cp437's 0xE6 is the micro sign of the usual tables (Python's codec and
// most encoders), where ICU gives the Greek mu: both encode there and it
// decodes as the micro sign.
constexpr char32_t kMicro = 0x00B5;
constexpr std::uint8_t kCp437Micro = 0xE6;

std::optional<std::uint8_t> encode(Codepage page, char32_t c) {
  // 0 marks an unassigned entry, so looking it up would match a hole such as cp1252's 0x81. The
  // entries are 16 bits wide and cannot hold anything above U+FFFF.
  if (c == 0 || c > 0xFFFF) return std::nullopt;
  if (page == Codepage::Cp437 && c == kMicro) return kCp437Micro;
  const UpperTable& t = table(page);
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i] == c) return static_cast<std::uint8_t>(0x80 + i);
  return std::nullopt;
}

std::optional<char32_t> decode(Codepage page, std::uint8_t byte) {
  if (byte < 0x80) return byte;
  if (page == Codepage::Cp437 && byte == kCp437Micro) return kMicro;
  const char16_t c = table(page)[byte - 0x80];
  if (c == 0) return std::nullopt;
  return c;
}

std::string_view codepage_name(Codepage page) { return json::enum_text(page); }

std::string_view icu_converter_name(Codepage page) {
  switch (page) {
    case Codepage::Cp437: return "ibm-437";
    case Codepage::Cp850: return "ibm-850";
    case Codepage::Cp858: return "ibm-858";
    case Codepage::Cp866: return "ibm-866";
    case Codepage::Cp1252: return "windows-1252";
  }
  return "";
}

Result<std::array<char16_t, 128>> icu_upper_table(Codepage page) {
  UErrorCode err = U_ZERO_ERROR;
  const std::string name(icu_converter_name(page));
  // A failed open returns null, for which unique_ptr does not call `ucnv_close`, so the error can
  // be checked afterwards.
  std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open(name.c_str(), &err), &ucnv_close);
  if (U_FAILURE(err)) return error::fail(error::internal("ICU has no converter " + name + ": " + u_errorName(err)));
  std::array<char16_t, 128> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const char in = static_cast<char>(0x80 + i);
    UChar out[4];
    // ICU functions return at once when the code already holds a failure; without this, one bad
    // byte would leave all later entries 0.
    err = U_ZERO_ERROR;
    ucnv_reset(conv.get());
    const int32_t n = ucnv_toUChars(conv.get(), out, 4, &in, 1, &err);
    if (U_FAILURE(err) || n != 1) continue;
    const UChar c = out[0];
    if (c == 0xFFFD || c == 0x1A || (c >= 0x80 && c <= 0x9F)) continue;
    table[i] = c;
  }
  return table;
}

}  // namespace pos_core::escpos
