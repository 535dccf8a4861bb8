// An in-process ErpTransport for tests that need no network.
//
// Answers are scripted per method name (the name as passed to `call`, without
// prefix): one-shot answers are used first, in order, then the method's
// responder (a function of the parameters, run outside the lock), then its
// standing answer; a method with none of them fails with ErpError::NotFound
// "Failed to get method for command <name>". Every call is recorded (method
// and parameters); `count` gives the calls of one method. An empty responder
// takes the method's responder away.
//
// Thread safety: every method may be called from any thread.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/erp/error.hpp"
#include "pos_core/erp/transport.hpp"
#include "pos_core/json/value.hpp"

namespace tavelo_testing {

struct RecordedCall {
  std::string method;
  pos_core::json::Value params;
};

class ScriptedTransport final : public pos_core::erp::ErpTransport {
 public:
  using Answer = pos_core::erp::ErpResult<pos_core::json::Value>;

  void answer(std::string method, Answer answer);
  void script(std::string method, Answer answer);
  void answer_raw(std::string method, pos_core::erp::ErpResult<pos_core::erp::RawAnswer> answer);
  void respond(std::string method, std::function<Answer(const pos_core::json::Value&)> responder);

  std::vector<RecordedCall> calls() const;
  std::vector<RecordedCall> calls(std::string_view method) const;
  std::size_t count(std::string_view method) const;

  Answer call(std::string_view method, const pos_core::json::Value& params) const override;
  pos_core::erp::ErpResult<pos_core::erp::RawAnswer> get_raw(std::string_view method,
                                                               const pos_core::erp::QueryPairs& query) const override;

 private:
  mutable std::mutex mu_;
  std::map<std::string, Answer, std::less<>> standing_;
  std::map<std::string, std::function<Answer(const pos_core::json::Value&)>, std::less<>> responders_;
  mutable std::map<std::string, std::deque<Answer>, std::less<>> once_;
  std::map<std::string, pos_core::erp::ErpResult<pos_core::erp::RawAnswer>, std::less<>> raw_;
  mutable std::vector<RecordedCall> calls_;
};

// The server's answer to "device.register_device" for every device asked
// about, as the hub tests give it: short code "T7", profile "Main POS",
// offline prefix "T7-".
void answer_registrations(ScriptedTransport& erp);

}  // namespace tavelo_testing
