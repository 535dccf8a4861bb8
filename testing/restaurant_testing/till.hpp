// A configured restaurant till for tests of order events: a migrated
// database with the outlet "Riyadh Main" seeded (tables T1 with 4 seats and
// the label "Patio", T2 with 2 seats, T3 without a seat count; kitchen
// stations Grill and Bar; the cashiers "mgr" (Restaurant Manager) and
// "waiter"), the till context loaded from it, and `apply` running one event
// in its own "BEGIN IMMEDIATE" transaction, committed when it succeeds and
// rolled back otherwise.
//
// One thread at a time, like the connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pos_core/json/value.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/orders/apply.hpp"
#include "restaurant_testing/outlet.hpp"

namespace restaurant_testing {

// A create event of order `id` at table T1 (4 covers) with `lines` lines of
// the Grill, each with a modifier: the order the benchmarks change.
std::string order_with_lines(std::string_view id, int lines);

class Till {
 public:
  explicit Till(std::string_view restaurant_settings = "{}", std::string_view device_short = "T1");

  pos_core::db::Connection& conn() { return db_.conn(); }
  tavelo_testing::FakeClock& clock() { return db_.clock(); }
  const std::filesystem::path& dir() const { return db_.dir(); }
  // The context as last loaded; `reload` loads it again (after the clock
  // moved or masters changed).
  const restaurant_core::env::Ctx& ctx() const { return ctx_; }
  void reload();

  restaurant_core::RestResult<restaurant_core::orders::Applied> apply(std::string_view operation,
                                                                      std::string_view payload_json);
  restaurant_core::RestResult<restaurant_core::orders::Applied> apply_value(std::string_view operation,
                                                                            const pos_core::json::Value& payload);

  // The stored row's state_json, modified and updated_at joined by "|";
  // empty when the order is not stored.
  std::string stored(std::string_view local_id);

  restaurant_core::engine::Notes notes;  // the remarks of the events applied so far

 private:
  RestaurantDb db_;
  restaurant_core::env::Ctx ctx_;
};

}  // namespace restaurant_testing
