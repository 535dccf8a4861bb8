// A scripted outlet hub behind the hub link: like QuietHub for order events
// and publications, and for each restaurant method a test names ("print_kots",
// "kot_queue", "reprint_slip", "printer_settings", ...) one scripted reply:
// a JSON value, an error of a kind (an older hub: NotFound "Unknown command
// ..."), or unreachable (no answer). A method without a script is
// unreachable. Every call is recorded as (method, arguments).
//
// `answer_with` lets a test run a function for a method instead (a second
// `Restaurant` acting as the hub, for example); its result is the reply.
//
// Thread safety: scripts and the record sit behind one mutex; calls may come
// from any thread (the retry loop, commands).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pos_core/json/value.hpp"
#include "restaurant_testing/quiet_hub.hpp"

namespace restaurant_testing {

class FakeHub : public QuietHub {
 public:
  using Reply = restaurant_core::RestResult<std::optional<pos_core::json::Value>>;
  struct Unreachable {};
  using Script = std::variant<Unreachable, pos_core::json::Value, restaurant_core::RestError,
                              std::function<Reply(const pos_core::json::Value&)>>;
  struct Call {
    std::string method;
    pos_core::json::Value args;
  };

  void answer(std::string_view method, pos_core::json::Value value) { set(method, std::move(value)); }
  void fail(std::string_view method, restaurant_core::ErrorCode kind, std::string message) {
    set(method, restaurant_core::RestError(kind, std::move(message)));
  }
  // The method as an older hub answers it.
  void unknown(std::string_view method) {
    fail(method, restaurant_core::ErrorCode::NotFound, "Unknown command: tavelo_restaurant.api." + std::string(method));
  }
  void unreachable(std::string_view method) { set(method, Unreachable{}); }
  void answer_with(std::string_view method, std::function<Reply(const pos_core::json::Value&)> f) {
    set(method, std::move(f));
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::vector<Call> calls_of(std::string_view method) const {
    std::lock_guard lock(mu_);
    std::vector<Call> out;
    for (const Call& c : calls_)
      if (c.method == method) out.push_back(c);
    return out;
  }
  void clear_calls() {
    std::lock_guard lock(mu_);
    calls_.clear();
  }

  Reply call(std::string_view method, const pos_core::json::Value& args) const override {
    Script script;
    {
      std::lock_guard lock(mu_);
      calls_.push_back(Call{std::string(method), args});
      auto it = scripts_.find(method);
      if (it == scripts_.end()) return std::optional<pos_core::json::Value>{};
      script = it->second;
    }
    if (auto* v = std::get_if<pos_core::json::Value>(&script)) return std::optional<pos_core::json::Value>(*v);
    if (auto* e = std::get_if<restaurant_core::RestError>(&script)) return std::unexpected(*e);
    if (auto* f = std::get_if<std::function<Reply(const pos_core::json::Value&)>>(&script)) return (*f)(args);
    return std::optional<pos_core::json::Value>{};
  }

 private:
  void set(std::string_view method, Script script) {
    std::lock_guard lock(mu_);
    scripts_.insert_or_assign(std::string(method), std::move(script));
  }

  mutable std::mutex mu_;
  std::map<std::string, Script, std::less<>> scripts_;
  mutable std::vector<Call> calls_;
};

}  // namespace restaurant_testing
