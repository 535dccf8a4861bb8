// A paired till's road to its hub as a test scripts it (see the class).
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pos_core/json/value.hpp"
#include "restaurant_core/service/live/route.hpp"

namespace restaurant_testing {

// The hub as each test scripts it: event answers are taken in turn (none
// left: the hub is not reached), queued pushes answer by local id (Clear
// unless told), methods by name (not reached unless told). With `silent`,
// a call the hub does not answer ran out its time limit: the till's sync
// status marks the hub silent, as the core does.
class ScriptedCalls final : public restaurant_core::service::live::HubCalls {
 public:
  pos_core::Result<pos_core::json::Value> call(pos_core::app::PosApp& app, std::string_view method,
                                               const pos_core::json::Value& args) const override {
    std::lock_guard lock(mu_);
    calls.push_back(std::string(method) + " " + pos_core::json::to_string(args));
    auto it = methods.find(std::string(method));
    if (it == methods.end()) return unreached(app);
    return it->second;
  }
  Sent call_event(pos_core::app::PosApp& app, std::string_view method,
                  const pos_core::repo::outbox::PreparedEvent& event) const override {
    std::lock_guard lock(mu_);
    sent.push_back(std::string(method) + " " + event.event_id + " " + std::to_string(event.sequence_no));
    envelopes.push_back(event.envelope());
    if (events.empty()) return Sent{unreached(app), lost_answers || silent};
    Sent next = events.front();
    events.pop_front();
    return next;
  }
  pos_core::Result<pos_core::app::QueuedFirst> send_queued(pos_core::app::PosApp&, std::string_view,
                                                           std::string_view local_id) const override {
    std::lock_guard lock(mu_);
    pushed.push_back(std::string(local_id));
    auto it = queued.find(std::string(local_id));
    return it == queued.end() ? pos_core::app::QueuedFirst{} : it->second;
  }
  void reset() {
    std::lock_guard lock(mu_);
    events.clear();
    methods.clear();
    queued.clear();
    lost_answers = false;
    silent = false;
    calls.clear();
    sent.clear();
    pushed.clear();
    envelopes.clear();
  }
  static pos_core::Result<pos_core::json::Value> unreached() {
    return std::unexpected(pos_core::error::offline("The branch master is not reachable"));
  }
  pos_core::Result<pos_core::json::Value> unreached(pos_core::app::PosApp& app) const {
    if (silent) app.sync().set_silent();
    return unreached();
  }

  mutable std::mutex mu_;
  mutable std::deque<Sent> events;
  std::map<std::string, pos_core::Result<pos_core::json::Value>> methods;
  std::map<std::string, pos_core::app::QueuedFirst> queued;
  bool lost_answers = false;
  bool silent = false;
  mutable std::vector<std::string> calls, sent, pushed;
  mutable std::vector<pos_core::json::Value> envelopes;
};

}  // namespace restaurant_testing
