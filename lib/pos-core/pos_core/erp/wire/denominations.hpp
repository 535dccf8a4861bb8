// The cash denominations and telephone country codes of the bootstrap.
//
// `BootstrapDenomination` (value, label, kind; "value" required) and
// `BootstrapPhoneCode` (iso, name, code; "code" required) are read only. The
// bootstrap reads both lists leniently (de::lenient_vec): an element that does
// not read is dropped and the others are kept in order. The texts are kept as
// sent; turning them into the interface's views (trimming, kinds, dialling
// code normalisation) is the profile store's.
//
// Plain values; safe to copy between threads.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "pos_core/base/decimal.hpp"
#include "pos_core/erp/wire/de.hpp"

namespace pos_core::erp::wire {

struct BootstrapDenomination {
  Decimal value;
  std::string label;
  std::string kind;  // "note" or "coin", in any case and with blanks, as sent

  bool operator==(const BootstrapDenomination&) const = default;

  static json::ReadResult<BootstrapDenomination> deserialize(const json::Value& v);

  static constexpr std::string_view record_name = "BootstrapDenomination";
  static constexpr auto record_fields() {
    using T = BootstrapDenomination;
    return std::tuple{
        de::field<de::dec>("value", &T::value, json::Need::Required),
        de::field<de::string>("label", &T::label),
        de::field<de::string>("kind", &T::kind),
    };
  }
};

struct BootstrapPhoneCode {
  std::string iso;
  std::string name;
  std::string code;

  bool operator==(const BootstrapPhoneCode&) const = default;

  static json::ReadResult<BootstrapPhoneCode> deserialize(const json::Value& v);

  static constexpr std::string_view record_name = "BootstrapPhoneCode";
  static constexpr auto record_fields() {
    using T = BootstrapPhoneCode;
    return std::tuple{
        de::field<de::string>("iso", &T::iso),
        de::field<de::string>("name", &T::name),
        de::field<de::string>("code", &T::code, json::Need::Required),
    };
  }
};

}  // namespace pos_core::erp::wire
