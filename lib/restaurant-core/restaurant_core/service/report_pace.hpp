// The pace of a paired till's device report (hold.hpp) when its events loop
// sends it: not at every pass of the loop, which in a busy service turns
// many times a second, but when it has something new to say.
//
// `report_queue_paced(restaurant, pace)` is `Restaurant::report_queue` with
// one more rule: the report is sent when what it says (the unsent order ids
// and the takings, as the request's text) differs from the last report the
// hub answered, when that answer is `kReportEvery` old or older by the
// restaurant's clock, or when no report was answered since the hub was last
// out of reach or refused one. Otherwise nothing is sent, the answer is
// none (nothing learnt), and the kept withdrawals are tried again, as after
// an answered report. The hub counts a waiter device present for 45 s after
// its last report, three paces; the confirmation the answer carries is
// learnt at least once a pace, as a loop at rest always did.
//
// `ReportPace` belongs to its caller (the events loop's state); not shared
// between threads.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "pos_core/base/clock.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/service/hold.hpp"

namespace restaurant_core::service {
class Restaurant;
}

namespace restaurant_core::service::hold {

inline constexpr std::chrono::seconds kReportEvery{15};

// The last device report the hub answered: its request's text and when.
struct ReportPace {
  std::string said;
  std::optional<pos_core::clock::Instant> answered_at;
};

RestResult<std::optional<HubAccess>> report_queue_paced(const Restaurant& restaurant, ReportPace& pace);

}  // namespace restaurant_core::service::hold
