// The outlet's currency as the bootstrap describes it: code and symbol (and
// "symbol_ar", the symbol written in Arabic, when the server has one), where
// the symbol stands, the fraction unit, the number format and the smallest
// coin, carried as the server sent them.
//
// No key is required. Only "smallest_currency_fraction_value" can fail the
// record (a value that is no decimal); the bootstrap reads the member with
// de::lenient_opt, so such a failure only leaves the bootstrap without a
// currency. Read only.
//
// Plain value; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "pos_core/base/decimal.hpp"
#include "pos_core/erp/wire/de.hpp"

namespace pos_core::erp::wire {

struct BootstrapCurrency {
  std::string code;
  std::optional<std::string> symbol;
  bool symbol_on_right = false;
  std::optional<std::string> fraction;
  std::optional<std::int64_t> fraction_units;
  std::optional<std::string> number_format;
  std::optional<std::int64_t> precision;
  std::optional<Decimal> smallest_currency_fraction_value;
  std::optional<std::string> symbol_ar{};

  bool operator==(const BootstrapCurrency&) const = default;

  static json::ReadResult<BootstrapCurrency> deserialize(const json::Value& v);
  static json::ReadResult<BootstrapCurrency> deserialize_text(std::string_view text);

  static constexpr std::string_view record_name = "BootstrapCurrency";
  static constexpr auto record_fields() {
    using T = BootstrapCurrency;
    return std::tuple{
        de::field<de::string>("code", &T::code),
        de::field<de::opt_string>("symbol", &T::symbol),
        de::field<de::flag>("symbol_on_right", &T::symbol_on_right),
        de::field<de::opt_string>("fraction", &T::fraction),
        de::field<de::opt_int>("fraction_units", &T::fraction_units),
        de::field<de::opt_string>("number_format", &T::number_format),
        de::field<de::opt_int>("precision", &T::precision),
        de::field<de::opt_dec>("smallest_currency_fraction_value", &T::smallest_currency_fraction_value),
        de::field<de::opt_string>("symbol_ar", &T::symbol_ar),
    };
  }
};

}  // namespace pos_core::erp::wire
