// The bootstrap: the configuration of the till's POS profile that the server
// sends for "device.get_bootstrap", and its small member records.
//
// `Bootstrap` requires "device", "profile" and "company" (whole records, read
// strictly; a null there fails); "payment_methods", "taxes" and
// "item_tax_templates" are strict lists; "currency", "settings" and
// "approvals" are lenient records (an unreadable one is absent) and
// "phone_country_codes", "cash_denominations" and "payment_terminals" lenient
// lists. Members it does not name ("features", app sections) are skipped and
// live on only in the raw JSON that the profile store keeps. The first
// failure ends the read with its message unchanged ("missing field `device`",
// a nested record's message, ...), and no record results.
//
// One reader serves the server's answer (a parsed value: `read_bootstrap`, or
// erp::decode<Bootstrap>) and the cached text (`read_bootstrap_text`, parsed
// in raw mode so a key given twice is reported); both give the same record.
// Nothing here is ever written back to JSON.
//
// Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/erp/wire/company.hpp"
#include "pos_core/erp/wire/currency.hpp"
#include "pos_core/erp/wire/de.hpp"
#include "pos_core/erp/wire/denominations.hpp"
#include "pos_core/erp/wire/payments.hpp"
#include "pos_core/erp/wire/profile.hpp"
#include "pos_core/erp/wire/taxes.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::erp::wire {

struct BootstrapDevice {
  std::string device_id;
  std::string device_short;
  std::string pos_profile;

  bool operator==(const BootstrapDevice&) const = default;

  static constexpr std::string_view record_name = "BootstrapDevice";
  static constexpr auto record_fields() {
    using T = BootstrapDevice;
    return std::tuple{
        de::field<de::string>("device_id", &T::device_id),
        de::field<de::string>("device_short", &T::device_short),
        de::field<de::string>("pos_profile", &T::pos_profile),
    };
  }
};

struct BootstrapSettings {
  std::optional<std::int64_t> qty_precision;
  std::optional<std::int64_t> rate_precision;

  bool operator==(const BootstrapSettings&) const = default;

  static constexpr std::string_view record_name = "BootstrapSettings";
  static constexpr auto record_fields() {
    using T = BootstrapSettings;
    return std::tuple{
        de::field<de::opt_int>("qty_precision", &T::qty_precision),
        de::field<de::opt_int>("rate_precision", &T::rate_precision),
    };
  }
};

struct ApprovalLabel {
  std::string action;
  std::string label;
  std::string label_ar;

  bool operator==(const ApprovalLabel&) const = default;

  static constexpr std::string_view record_name = "ApprovalLabel";
  static constexpr auto record_fields() {
    using T = ApprovalLabel;
    return std::tuple{
        de::field<de::string>("action", &T::action, json::Need::Required),
        de::field<de::string>("label", &T::label),
        de::field<de::string>("label_ar", &T::label_ar),
    };
  }
};

struct BootstrapApprovals {
  std::vector<std::string> approver_roles;
  std::optional<Decimal> max_discount_percent;
  // Action keys as the server sent them, known or not.
  std::vector<std::string> required;
  std::vector<ApprovalLabel> labels;

  bool operator==(const BootstrapApprovals&) const = default;

  static constexpr std::string_view record_name = "BootstrapApprovals";
  static constexpr auto record_fields() {
    using T = BootstrapApprovals;
    return std::tuple{
        de::field<de::lenient_vec<std::string>>("approver_roles", &T::approver_roles),
        de::field<de::opt_dec>("max_discount_percent", &T::max_discount_percent),
        de::field<de::lenient_vec<std::string>>("required", &T::required),
        de::field<de::lenient_vec<ApprovalLabel>>("labels", &T::labels),
    };
  }
};

struct Bootstrap {
  BootstrapDevice device;
  BootstrapProfile profile;
  BootstrapCompany company;
  std::vector<BootstrapPayment> payment_methods;
  std::vector<BootstrapTax> taxes;
  std::vector<ItemTaxTemplate> item_tax_templates;
  std::optional<std::string> server_time;
  std::optional<BootstrapCurrency> currency;
  std::vector<BootstrapPhoneCode> phone_country_codes;
  std::vector<BootstrapDenomination> cash_denominations;
  std::optional<std::string> site_timezone;
  std::optional<BootstrapSettings> settings;
  std::vector<BootstrapPaymentTerminal> payment_terminals;
  std::optional<std::string> date_format;
  std::optional<BootstrapApprovals> approvals;

  bool operator==(const Bootstrap&) const = default;

  static constexpr std::string_view record_name = "Bootstrap";
  static constexpr auto record_fields() {
    using T = Bootstrap;
    using json::Need;
    return std::tuple{
        de::field<de::record<BootstrapDevice>>("device", &T::device, Need::Required),
        de::field<de::record<BootstrapProfile>>("profile", &T::profile, Need::Required),
        de::field<de::record<BootstrapCompany>>("company", &T::company, Need::Required),
        de::field<de::vec_or_null<BootstrapPayment>>("payment_methods", &T::payment_methods),
        de::field<de::vec_or_null<BootstrapTax>>("taxes", &T::taxes),
        de::field<de::vec_or_null<ItemTaxTemplate>>("item_tax_templates", &T::item_tax_templates),
        de::field<de::opt_string>("server_time", &T::server_time),
        de::field<de::lenient_opt<BootstrapCurrency>>("currency", &T::currency),
        de::field<de::lenient_vec<BootstrapPhoneCode>>("phone_country_codes", &T::phone_country_codes),
        de::field<de::lenient_vec<BootstrapDenomination>>("cash_denominations", &T::cash_denominations),
        de::field<de::opt_string>("site_timezone", &T::site_timezone),
        de::field<de::lenient_opt<BootstrapSettings>>("settings", &T::settings),
        de::field<de::lenient_vec<BootstrapPaymentTerminal>>("payment_terminals", &T::payment_terminals),
        de::field<de::opt_string>("date_format", &T::date_format),
        de::field<de::lenient_opt<BootstrapApprovals>>("approvals", &T::approvals),
    };
  }
};

// The bootstrap from the server's answer value.
json::ReadResult<Bootstrap> read_bootstrap(const json::Value& v);
// The bootstrap from its cached JSON text.
json::ReadResult<Bootstrap> read_bootstrap_text(std::string_view text);

}  // namespace pos_core::erp::wire
