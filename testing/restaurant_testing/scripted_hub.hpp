// A hub link whose restaurant methods answer as the test says: each call is
// recorded as "<method> <compact JSON arguments>" and answered from
// `answers` by method name (a method without an answer finds the hub
// unreachable); order changes offered to the hub are recorded in `events`
// and left to the till; the manager's PIN is approved with the token
// "tok-1" unless `approves` is false (then the hub is unreachable).
//
// Thread safety: the records are kept under one mutex; the test sets the
// answers before the calls it scripts.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/json/value.hpp"
#include "restaurant_testing/quiet_hub.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_testing {

class ScriptedHub final : public QuietHub {
 public:
  restaurant_core::RestResult<std::optional<pos_core::json::Value>> call(
      std::string_view method, const pos_core::json::Value& args) const override {
    std::lock_guard lock(mu_);
    calls.push_back(std::string(method) + " " + pos_core::json::to_string(args));
    auto it = answers.find(std::string(method));
    if (it == answers.end()) return std::optional<pos_core::json::Value>{};
    return it->second;
  }
  restaurant_core::RestResult<std::optional<restaurant_core::orders::Applied>> order_event(
      const std::optional<std::string>&, std::string_view operation,
      const pos_core::json::Value& payload) const override {
    std::lock_guard lock(mu_);
    events.push_back(std::string(operation) + " " + pos_core::json::to_string(payload));
    return std::optional<restaurant_core::orders::Applied>{};
  }
  restaurant_core::RestResult<restaurant_core::service::HubApproval> hub_approval(std::string_view user,
                                                                                 std::string_view) const override {
    if (!approves)
      return restaurant_core::error::fail(restaurant_core::RestError(restaurant_core::ErrorCode::Offline, "hub down"));
    return restaurant_core::service::HubApproval{"tok-1", std::string(user), std::string(user)};
  }
  void answer(const std::string& method, std::string_view json_text) {
    answers[method] = std::optional<pos_core::json::Value>(tavelo_testing::parsed(json_text));
  }

  mutable std::mutex mu_;
  mutable std::vector<std::string> calls;
  mutable std::vector<std::string> events;
  std::map<std::string, restaurant_core::RestResult<std::optional<pos_core::json::Value>>> answers;
  bool approves = true;
};

}  // namespace restaurant_testing
