// A restaurant database for tests of the outbox chain: migrated, with the
// outbox rules installed (unless told not to), events queued and moved
// through their states with the core's own outbox functions, and the
// columns the chain keeps read back.
//
// Bills are "Sales Invoice" events "S-<order>" naming the order in their
// payload; prepared events are order changes "P-<n>" stored under a number
// drawn earlier with `reserve`. Failed steps throw std::runtime_error.
//
// One thread at a time, like the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "restaurant_testing/outlet.hpp"

namespace restaurant_testing {

class ChainDb {
 public:
  explicit ChainDb(bool with_rules = true);

  pos_core::db::Connection& conn() { return db_.conn(); }
  tavelo_testing::FakeClock& clock() { return db_.clock(); }

  std::string queue(std::string_view type, std::string_view local_id, std::string_view payload_json,
                    std::optional<std::string> depends_on = std::nullopt);
  // An order change of `order` (payload {"local_id": order} unless given).
  std::string change(std::string_view order, std::string_view payload_json = "");
  std::string bill(std::string_view order, std::optional<std::string> depends_on = std::nullopt);
  std::int64_t reserve();
  std::string prepared(std::string_view order, std::int64_t sequence_no);

  void lease(const std::string& event_id);
  void done(const std::string& event_id);
  void block(const std::string& event_id, std::string_view code = "validation",
             std::string_view words = "refused");
  void dismiss(const std::string& event_id);
  void retry_now(const std::string& event_id);
  // A 200 answer asking for a later try at `next_attempt` (UTC text).
  void put_off(const std::string& event_id, std::string_view next_attempt);
  // A failed push tried again in a minute.
  void fail(const std::string& event_id);

  std::optional<std::string> dep(const std::string& event_id);
  std::string state(const std::string& event_id);
  std::string next_attempt(const std::string& event_id);
  // "answers|first_at|last_at", empty without a row.
  std::string put_off_row(const std::string& event_id);
  // The first column of every row of `sql`.
  std::vector<std::string> ids(const std::string& sql);

 private:
  RestaurantDb db_;
  int prepared_ = 0;
};

}  // namespace restaurant_testing
