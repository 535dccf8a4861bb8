// A hub link whose restaurant methods answer as the test says: each call is
// recorded as "<method> <compact JSON arguments>" and answered from
// `answers` by method name (a method without an answer finds the hub
// unreachable); order changes offered to the hub are recorded in `events`
// and left to the till; "approve" without a scripted answer approves the
// manager's PIN with the token "tok-1" (user and full name the user sent)
// unless `approves` is false (then the hub is unreachable).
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
    if (it != answers.end()) return it->second;
    if (method == "approve" && approves && args.is_object() && args.find("user")) {
      pos_core::json::Value approval = pos_core::json::Value::object();
      approval.push_member("token", "tok-1");
      approval.push_member("user", *args.find("user"));
      approval.push_member("fullName", *args.find("user"));
      return std::optional<pos_core::json::Value>(std::move(approval));
    }
    return std::optional<pos_core::json::Value>{};
  }
  restaurant_core::RestResult<std::optional<restaurant_core::orders::Applied>> order_event(
      const std::optional<std::string>&, std::string_view operation,
      const pos_core::json::Value& payload) const override {
    std::lock_guard lock(mu_);
    events.push_back(std::string(operation) + " " + pos_core::json::to_string(payload));
    return std::optional<restaurant_core::orders::Applied>{};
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
