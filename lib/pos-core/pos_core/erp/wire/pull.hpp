// What the server speaks, and one page of pulled master data.
//
// `Capabilities` answers "sync.get_sync_capabilities": the sync protocol
// version, the server's versions, time and time zone, the signed-in user
// (required) and its `Features` (strict: an object or array when present; null
// or any other kind fails). `PullPage` is one page of "sync.pull_changes": the
// entity, its changed records as raw JSON values (decoded later by the
// entity's own reader), the names of deleted records (JSON strings only), the
// next cursor and whether more pages follow. Unknown keys are skipped; a key
// given twice in text fails with the duplicate-field message.
//
// Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "pos_core/erp/wire/de.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::erp::wire {

struct Features {
  bool sales = false;
  bool returns = false;
  bool fawtara = false;
  bool verify_page = false;

  bool operator==(const Features&) const = default;

  static constexpr std::string_view record_name = "Features";
  static constexpr auto record_fields() {
    using T = Features;
    return std::tuple{
        de::field<de::flag>("sales", &T::sales),
        de::field<de::flag>("returns", &T::returns),
        de::field<de::flag>("fawtara", &T::fawtara),
        de::field<de::flag>("verify_page", &T::verify_page),
    };
  }
};

struct Capabilities {
  std::int64_t protocol_version = 0;
  std::optional<std::string> app_version;
  std::optional<std::string> frappe_version;
  std::optional<std::string> erpnext_version;
  std::optional<std::string> server_time;
  std::optional<std::string> site_timezone;
  std::string user;
  Features features;

  bool operator==(const Capabilities&) const = default;

  static constexpr std::string_view record_name = "Capabilities";
  static constexpr auto record_fields() {
    using T = Capabilities;
    return std::tuple{
        de::field<de::int_>("protocol_version", &T::protocol_version),
        de::field<de::opt_string>("app_version", &T::app_version),
        de::field<de::opt_string>("frappe_version", &T::frappe_version),
        de::field<de::opt_string>("erpnext_version", &T::erpnext_version),
        de::field<de::opt_string>("server_time", &T::server_time),
        de::field<de::opt_string>("site_timezone", &T::site_timezone),
        de::field<de::string>("user", &T::user, json::Need::Required),
        de::field<de::record<Features>>("features", &T::features),
    };
  }
};

struct PullPage {
  std::string entity;
  std::vector<json::Value> records;
  std::vector<std::string> tombstones;
  std::optional<std::string> next_cursor;
  bool has_more = false;
  std::optional<std::string> server_time;
  std::optional<std::string> pin_seal_key;

  bool operator==(const PullPage&) const = default;

  static constexpr std::string_view record_name = "PullPage";
  static constexpr auto record_fields() {
    using T = PullPage;
    return std::tuple{
        de::field<de::string>("entity", &T::entity),
        de::field<de::vec_or_null<json::Value>>("records", &T::records),
        de::field<de::vec_or_null<std::string>>("tombstones", &T::tombstones),
        de::field<de::opt_string>("next_cursor", &T::next_cursor),
        de::field<de::flag>("has_more", &T::has_more),
        de::field<de::opt_string>("server_time", &T::server_time),
        de::field<de::opt_string>("pin_seal_key", &T::pin_seal_key),
    };
  }
};

}  // namespace pos_core::erp::wire
