// The kitchen print queue at work: the records and small rules of the
// retry loop, the queue views and reprints (the work itself is
// `Restaurant`'s, kitchen_queue.cpp and void_slips.cpp).
//
// - `KitchenQueueView`: the queue as the kitchen screens see it, written
//   {"jobs", "hub"}: this till's rows, then on a paired till the outlet
//   hub's rows (each "onHub"); "hub" says what the hub gave: "none" (not
//   asked: a stand-alone till or the hub itself), "answered", "older" (it
//   does not know the method, or answered something other than a list of
//   jobs) or "unreachable".
// - `next_try_seconds`: seconds until the loop's next pass over a kept slip
//   updated at `updated_at` (an RFC 3339 time), never below 0; none when the
//   time does not read.
// - `kind_of`: a queue kind text as its slip kind ("cancel", "void", else a
//   ticket); `valid_kind` whether a reprint names one of the three exactly.
// - `reason_of`: the class of a kept row's last error when the row stored
//   none, read from its words in lower case as the screens read them:
//   "unsafe_address", "paper_out", "not_set_up" ("not set up", "not
//   configured", "no printer"), "no_answer" ("no answer", "not reachable",
//   "unreachable", "time out", "timed out", "timeout", "refused",
//   "offline", "connect", "the job was not accepted in time"), else
//   "other".
// - The queue view answers every row with its lines (a whole ticket's are
//   the ticket's lines), its class and the seconds to its next try.
// - `KotLoopRound`: what one round of the retry loop did, handed to the
//   loop's watcher (tests, diagnostics) after each round; the watcher first
//   gets a round marked `started` at the instant the loop counts from.
// - `void_groups`: the voided lines of an order that need a void slip,
//   grouped by their printed ticket.
//
// Plain records and pure functions; safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/json/record.hpp"
#include "restaurant_core/kitchen/kot_queue.hpp"
#include "restaurant_core/orders/record.hpp"

namespace restaurant_core::service::kitchen_print {

inline constexpr std::chrono::seconds kRetryEvery{20};

inline constexpr std::string_view kBadKind = "kind must be ticket, cancel or void";
inline constexpr std::string_view kStationOnly =
    "This ticket was kept for its station's printer: it cannot be sent to another";
inline constexpr std::string_view kRefusedWait = "The order's change was refused: waiting for the outlet hub's copy";
inline constexpr std::string_view kHubLacksTicket =
    "The outlet hub does not have this ticket yet: it prints it once the order's change reaches it";
inline constexpr std::string_view kNotOwnOrder =
    "This order was opened on another device. The outlet hub is not reachable: until it is back this device works "
    "only on the orders it opened. Ask at that device, or open a new order here";

struct KitchenQueueView {
  std::vector<kot_queue::KotPrintJob> jobs{};
  std::string hub = "none";
  bool operator==(const KitchenQueueView&) const = default;
};

std::optional<std::int64_t> next_try_seconds(std::string_view updated_at, pos_core::clock::Instant now);

kot_queue::Kind kind_of(std::string_view kind);
bool valid_kind(std::string_view kind);
std::string reason_of(std::string_view last_error);

struct KotLoopRound {
  pos_core::clock::Instant at{};
  bool started = false;
  // The queue read failed (its text), else whether it held rows.
  std::optional<std::string> read_error{};
  bool had_rows = false;
  // A pass ran (only when the queue held rows); its failure, if any.
  bool passed = false;
  std::optional<std::string> pass_error{};
};

// One printed ticket and the ids of its voided lines, in order.
struct VoidGroup {
  record::KotRecord ticket;
  std::vector<std::string> lines;
};
std::vector<VoidGroup> void_groups(const record::OrderRecord& order, std::span<const std::string> voided);

}  // namespace restaurant_core::service::kitchen_print

namespace pos_core::json {

template <>
struct Record<restaurant_core::service::kitchen_print::KitchenQueueView> {
  using T = restaurant_core::service::kitchen_print::KitchenQueueView;
  static constexpr std::string_view name = "KitchenQueueView";
  static constexpr auto fields = std::tuple{
      field("jobs", &T::jobs, Need::Required),
      field("hub", &T::hub, Need::Required),
  };
};

}  // namespace pos_core::json
