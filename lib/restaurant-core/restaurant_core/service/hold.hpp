// A paired till's standing on its outlet hub: whether a manager confirmed
// it, and as what, as the hub last said (`HubAccess`, kept in `rest_meta`
// under "hub_access" so the till knows it while the hub is away), and the
// device report that tells the hub which orders still have changes queued
// here (the hub's bill holds rest on it) and is answered with the confirmed
// type.
//
// `Restaurant` operations (hold.cpp):
// - `hub_access`: the stored record, none when there is none or its text
//   does not read (an object with "confirmed" and optional "confirmedType",
//   "checkedAt" in any order, other keys skipped, or an array of the three);
//   fails only when the database read fails.
// - `keep_access`: stamps `checked_at` with the clock's time and stores the
//   record; a failure is logged ("hub confirmation not kept: ...") only.
// - `learn_from_refusal`: a hub refusal saying it "has not confirmed this
//   device" keeps confirmed = false, no type; any other error changes
//   nothing.
// - `report_queue`: on a paired till only (none elsewhere, nothing sent):
//   "device_report" {"unsent": [`unsent_orders`]} to the hub (an empty list
//   too), with "taken" {order: amount} of its sales not yet at the hub when
//   it has any (Restaurant::copy_takings). An answer is read as `ReportAnswer` (Internal "serialization
//   error: ..." when it does not read) and kept: confirmed exactly when the
//   hub named a type. An unreachable hub is no news (none, nothing
//   written); the not-confirmed refusal is kept and answered as that
//   record; any other refusal is returned.
// - `call_hub` (restaurant.hpp) learns from every refusal of the hub.
// - `unsent_orders`: the local ids of orders with events still in the
//   restaurant's outbox chain, oldest first event first.
//
// Plain values; the operations may be called from any thread (two
// `keep_access` calls race; the last write wins).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pos_core/json/record.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::service::hold {

inline constexpr std::string_view kAccessKey = "hub_access";
inline constexpr std::string_view kNotConfirmed = "has not confirmed this device";
inline constexpr std::string_view kReportMethod = "device_report";

struct HubAccess {
  bool confirmed = false;
  std::optional<std::string> confirmed_type;
  std::optional<std::string> checked_at;
  bool operator==(const HubAccess&) const = default;
};

// The hub's answer to the device report.
struct ReportAnswer {
  std::optional<std::string> confirmed_type;
};

// A stored record's text; none when it does not read.
std::optional<HubAccess> read_access(std::string_view text);

}  // namespace restaurant_core::service::hold

namespace pos_core::json {

template <>
struct Record<restaurant_core::service::hold::HubAccess> {
  using T = restaurant_core::service::hold::HubAccess;
  static constexpr std::string_view name = "HubAccess";
  static constexpr auto fields = std::tuple{
      field("confirmed", &T::confirmed, Need::Required),
      field("confirmedType", &T::confirmed_type, Need::Optional),
      field("checkedAt", &T::checked_at, Need::Optional),
  };
};

template <>
struct Record<restaurant_core::service::hold::ReportAnswer> {
  using T = restaurant_core::service::hold::ReportAnswer;
  static constexpr std::string_view name = "ReportAnswer";
  static constexpr auto fields = std::tuple{
      field("confirmedType", &T::confirmed_type, Need::Optional),
  };
};

}  // namespace pos_core::json
