// The outlet's expense settings, read from the "expenses" block the server
// sends inside the outlet's settings, and the small rules every expense
// operation applies first.
//
// What callers may rely on:
// - `settings_of` / `settings_of_block` never fail: anything missing or
//   malformed takes its default (no tax, 1048576 bytes, 1600 pixels, off).
//   `max_bytes` is held to at most 8 MiB, so a photo's request always fits
//   the body limits of the headless core and the outlet hub.
// - `require_enabled` is NotConfigured with the "off" text when the server
//   knows expenses but they are off, else with the host's `not_on_server`.
// - `profile_of` is NotConfigured "Set up this till with an outlet first"
//   on a till without a cached profile.
//
// Pure functions over values (profile_of reads the connection); safe from
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/profile.hpp"

namespace pos_core::expenses {

namespace host {
class ExpenseHost;
}

inline constexpr std::uint64_t kDefaultMaxBytes = 1048576;
inline constexpr std::uint64_t kMaxPhotoBytes = 8u * 1024u * 1024u;
inline constexpr std::uint32_t kDefaultMaxSide = 1600;
inline constexpr std::string_view kNoProfile = "Set up this till with an outlet first";
inline constexpr std::string_view kConsoleHost = "erp.tavelo.app";

struct ExpenseTaxRow {
  std::string account_head;
  std::string description;
  std::string rate;  // as configured, e.g. "15"

  bool operator==(const ExpenseTaxRow&) const = default;
};

struct ExpenseTaxSetting {
  std::string template_name;
  std::vector<ExpenseTaxRow> rows;

  bool operator==(const ExpenseTaxSetting&) const = default;
};

struct ExpenseSettings {
  std::optional<std::string> reason;
  std::optional<std::string> cash_supplier;
  std::optional<ExpenseTaxSetting> tax;
  std::uint64_t max_bytes = kDefaultMaxBytes;
  std::uint32_t max_side = kDefaultMaxSide;
  bool on_server = false;
  bool enabled = false;
  bool needs_pin_to_add = false;

  bool operator==(const ExpenseSettings&) const = default;
};

// The member "expenses" of an object value; defaults for anything else.
ExpenseSettings settings_of(const json::Value& settings);
ExpenseSettings settings_of_block(const json::Value* block);

Result<void> require_enabled(const ExpenseSettings& settings, const host::ExpenseHost& host);

Result<repo::profile::Profile> profile_of(db::Connection& conn);

// The profile's currency precision held to 0..6.
std::uint32_t precision_of(const repo::profile::Profile& profile);

}  // namespace pos_core::expenses
