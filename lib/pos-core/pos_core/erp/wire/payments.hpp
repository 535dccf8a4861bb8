// The payment methods and card payment terminals of the bootstrap.
//
// `BootstrapPayment` is one payment method of the POS profile ("mode_of_payment"
// required, "mode_of_payment_ar" its name in Arabic when the server has one); the bootstrap reads their list strictly (de::vec_or_null), so one
// bad method fails the bootstrap. `BootstrapPaymentTerminal` is one configured
// card terminal ("name" required); their list is lenient (de::lenient_vec), so
// an unreadable terminal is dropped. "config" is kept as the JSON value the
// server sent, uninterpreted (null when absent). Read only, never written.
//
// Plain values; safe to copy between threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "pos_core/erp/wire/de.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::erp::wire {

struct BootstrapPayment {
  std::string mode_of_payment;
  std::string type;
  bool is_default = false;  // the key "default"
  std::optional<std::string> mode_of_payment_ar{};

  bool operator==(const BootstrapPayment&) const = default;

  static json::ReadResult<BootstrapPayment> deserialize(const json::Value& v);

  static constexpr std::string_view record_name = "BootstrapPayment";
  static constexpr auto record_fields() {
    using T = BootstrapPayment;
    return std::tuple{
        de::field<de::string>("mode_of_payment", &T::mode_of_payment, json::Need::Required),
        de::field<de::string>("type", &T::type),
        de::field<de::flag>("default", &T::is_default),
        de::field<de::opt_string>("mode_of_payment_ar", &T::mode_of_payment_ar),
    };
  }
};

struct BootstrapPaymentTerminal {
  std::string name;
  std::string provider;
  std::string mode_of_payment;
  std::string label;
  bool needs_internet = false;
  json::Value config;

  bool operator==(const BootstrapPaymentTerminal&) const = default;

  static json::ReadResult<BootstrapPaymentTerminal> deserialize(const json::Value& v);

  static constexpr std::string_view record_name = "BootstrapPaymentTerminal";
  static constexpr auto record_fields() {
    using T = BootstrapPaymentTerminal;
    return std::tuple{
        de::field<de::string>("name", &T::name, json::Need::Required),
        de::field<de::string>("provider", &T::provider),
        de::field<de::string>("mode_of_payment", &T::mode_of_payment),
        de::field<de::string>("label", &T::label),
        de::field<de::flag>("needs_internet", &T::needs_internet),
        de::field<de::json_value>("config", &T::config),
    };
  }
};

}  // namespace pos_core::erp::wire
