// What the restaurant service keeps for guest QR requests, and the answer
// of an approval.
//
// `QrQuote` is what the bill charges for the dishes an approval would add:
// "itemsTotal", "taxes" (the taxes added to them) and "total" (what the guest
// pays for them), amounts at the money precision, as the bill rounds them. A
// paired till reads the hub's answer back with all three required.
//
// `QrApproveResult` is written "request", "order", "printed", "fireError"
// in that order, all always present. Read back (a paired till reading its
// hub's answer) "request" and "order" are required; a missing "printed"
// reads as [] and a missing or null "fireError" as no error.
//
// `QrState` holds the QR lock (every approval, rejection and completion of
// this device runs under it from its first step to its answer), the feed
// client and the feed cursor (kept in memory only, behind its own mutex).
//
// `QrSleep` is the feed loop's wait: it sleeps the given time or until the
// stop is asked, and answers false once the loop is to stop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "pos_core/json/record.hpp"
#include "restaurant_core/orders/record.hpp"
#include "restaurant_core/printing/kitchen_tickets.hpp"
#include "restaurant_core/qr/view.hpp"
#include "restaurant_core/service/qr/feed.hpp"

namespace restaurant_core::service {

// The paired till's refusal while its outlet hub cannot be reached.
inline constexpr std::string_view kQrHubOffline =
    "QR orders are approved on the outlet hub, which cannot be reached now. Try again when it is back";
inline constexpr std::string_view kQrOff = "QR ordering is not available on this outlet";

struct QrApproveResult {
  qr::QrRequestView request;
  record::OrderRecord order;
  std::vector<printing::PrintedKot> printed;
  std::optional<std::string> fire_error;
  bool operator==(const QrApproveResult&) const = default;
};

struct QrQuote {
  std::string items_total;
  std::string taxes;
  std::string total;
  bool operator==(const QrQuote&) const = default;
};

using QrSleep = std::function<bool(std::chrono::seconds, std::stop_token)>;

struct QrState {
  std::mutex lock;
  mutable std::mutex feed_mu;
  std::shared_ptr<const QrFeed> feed;
  std::optional<std::int64_t> version;
};

}  // namespace restaurant_core::service

namespace pos_core::json {

template <>
struct Record<restaurant_core::service::QrQuote> {
  using T = restaurant_core::service::QrQuote;
  static constexpr std::string_view name = "QrQuote";
  static constexpr auto fields = std::tuple{
      field("itemsTotal", &T::items_total, Need::Required),
      field("taxes", &T::taxes, Need::Required),
      field("total", &T::total, Need::Required),
  };
};

template <>
struct Record<restaurant_core::service::QrApproveResult> {
  using T = restaurant_core::service::QrApproveResult;
  static constexpr std::string_view name = "QrApproveResult";
  static constexpr auto fields = std::tuple{
      field("request", &T::request, Need::Required),
      field("order", &T::order, Need::Required),
      field("printed", &T::printed, Need::Default),
      field("fireError", &T::fire_error, Need::Default),
  };
};

}  // namespace pos_core::json
