/*
 * Plays the server from tables filled by the test, and records each request before looking for its
 * answer, so failed requests are counted too. JSON calls and raw requests use separate answer
 * tables but share one record. One mutex guards all of it, and readers of the record get copies.
 */
#include "tavelo_testing/scripted_transport.hpp"

namespace tavelo_testing {

using pos_core::erp::ErpError;

void ScriptedTransport::answer(std::string method, Answer answer) {
  std::lock_guard lock(mu_);
  standing_.insert_or_assign(std::move(method), std::move(answer));
}

// Adds to the method's queue, whereas the other setters replace what was there.
void ScriptedTransport::script(std::string method, Answer answer) {
  std::lock_guard lock(mu_);
  once_[std::move(method)].push_back(std::move(answer));
}

void ScriptedTransport::answer_raw(std::string method, pos_core::erp::ErpResult<pos_core::erp::RawAnswer> answer) {
  std::lock_guard lock(mu_);
  raw_.insert_or_assign(std::move(method), std::move(answer));
}

void ScriptedTransport::respond(std::string method, std::function<Answer(const pos_core::json::Value&)> responder) {
  std::lock_guard lock(mu_);
  if (!responder) {
    responders_.erase(method);
    return;
  }
  responders_.insert_or_assign(std::move(method), std::move(responder));
}

std::vector<RecordedCall> ScriptedTransport::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::vector<RecordedCall> ScriptedTransport::calls(std::string_view method) const {
  std::lock_guard lock(mu_);
  std::vector<RecordedCall> out;
  for (const auto& c : calls_)
    if (c.method == method) out.push_back(c);
  return out;
}

std::size_t ScriptedTransport::count(std::string_view method) const { return calls(method).size(); }

// A queued answer is used up by the call that takes it. The responder is copied under the lock and
// run after its release, so it may call this transport again without deadlock; calls from several
// threads can run it at the same time.
ScriptedTransport::Answer ScriptedTransport::call(std::string_view method, const pos_core::json::Value& params) const {
  std::function<Answer(const pos_core::json::Value&)> responder;
  {
    std::lock_guard lock(mu_);
    calls_.push_back(RecordedCall{std::string(method), params});
    // A used-up queue stays in the map, hence the check for empty.
    if (auto q = once_.find(method); q != once_.end() && !q->second.empty()) {
      Answer a = std::move(q->second.front());
      q->second.pop_front();
      return a;
    }
    if (auto r = responders_.find(method); r != responders_.end()) {
      responder = r->second;
    } else if (auto s = standing_.find(method); s != standing_.end()) {
      return s->second;
    } else {
      return std::unexpected(ErpError::not_found("Failed to get method for command " + std::string(method)));
    }
  }
  return responder(params);
}

// Looks only in the raw table, with no fallback to the other answers. The query is not recorded:
// the entry holds a default Value as its parameters.
pos_core::erp::ErpResult<pos_core::erp::RawAnswer> ScriptedTransport::get_raw(
    std::string_view method, const pos_core::erp::QueryPairs&) const {
  std::lock_guard lock(mu_);
  calls_.push_back(RecordedCall{std::string(method), pos_core::json::Value()});
  if (auto s = raw_.find(method); s != raw_.end()) return s->second;
  return std::unexpected(ErpError::not_found("Failed to get method for command " + std::string(method)));
}

// Echoes the device_id it was asked about, so the parameters must contain one as a string.
void answer_registrations(ScriptedTransport& erp) {
  erp.respond("device.register_device", [](const pos_core::json::Value& params) -> ScriptedTransport::Answer {
    pos_core::json::Value v = pos_core::json::Value::object();
    v.push_member("device_id", params.find("device_id")->as_string());
    v.push_member("device_short", "T7");
    v.push_member("pos_profile", "Main POS");
    v.push_member("offline_prefix", "T7-");
    return v;
  });
}

}  // namespace tavelo_testing
