// What the display text of an amount needs to know about a currency.
//
// CurrencyView is plain data filled by the profile store from the outlet's
// currency record, or made with code_only() where only a code and a precision
// are known. money::format_money reads `code`, `symbol`, `symbol_on_right`,
// `precision` and `number_format`; the other fields ride along for screens.
//
// Plain value type; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pos_core::types {

struct CurrencyView {
  // The currency code, trimmed.
  std::string code;
  // The currency symbol; absent when the server gave none or only blanks.
  std::optional<std::string> symbol;
  // The symbol (or code) follows the number instead of preceding it.
  bool symbol_on_right = false;
  // Number of decimals shown.
  std::uint32_t precision = 0;
  // The number-format pattern ("#,###.##"); empty when none.
  std::string number_format;
  // The name of the currency's fraction unit.
  std::optional<std::string> fraction;
  // How many fraction units make one unit; present only when positive.
  std::optional<std::int64_t> fraction_units;
  // The smallest coin as plain decimal text; present only when above zero.
  std::optional<std::string> smallest_fraction;
  // The symbol written in Arabic; absent when the server gave none or only blanks.
  std::optional<std::string> symbol_ar{};

  // `code` trimmed of white space at both ends, `precision` as given, no
  // number format, symbol on the left, every optional field absent.
  static CurrencyView code_only(std::string_view code, std::uint32_t precision);

  bool operator==(const CurrencyView&) const = default;
};

}  // namespace pos_core::types
