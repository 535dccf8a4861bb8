// The weighing-scale barcode rules of the POS profile: per kind of scale
// label, its leading digits, the length of the item number that follows, what
// the label's value encodes (the server's free text) and its decimals.
//
// No key is required; the profile reads the list "scale_barcode_rules" with
// de::lenient_vec, so an unreadable rule is dropped. Read only; nothing turns
// these into the till's own scale settings.
//
// Plain value; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "pos_core/erp/wire/de.hpp"

namespace pos_core::erp::wire {

struct BootstrapScaleRule {
  std::string prefix;
  std::int64_t plu_length = 0;
  std::string value_type;
  std::optional<std::int64_t> value_decimals;

  bool operator==(const BootstrapScaleRule&) const = default;

  static constexpr std::string_view record_name = "BootstrapScaleRule";
  static constexpr auto record_fields() {
    using T = BootstrapScaleRule;
    return std::tuple{
        de::field<de::string>("prefix", &T::prefix),
        de::field<de::int_>("plu_length", &T::plu_length),
        de::field<de::string>("value_type", &T::value_type),
        de::field<de::opt_int>("value_decimals", &T::value_decimals),
    };
  }
};

}  // namespace pos_core::erp::wire
