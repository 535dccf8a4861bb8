// Test support for the service's commands: a real restaurant service over a
// temporary data folder (the outlet "Riyadh Main" seeded, restaurant mode
// on), its events going through `UiSink` and `UiEvents` to a recording
// outlet, and a dispatcher with every command wired, over a pool of four
// threads. Every reply `call` receives is checked against the command's
// description (a failure of the test names each problem).
//
// Used by the commands' tests only; belongs to the test's thread.
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/app/task_pool.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_restaurant_lib/commands/dispatcher.hpp"
#include "tavelo_restaurant_lib/commands/every_command.hpp"
#include "tavelo_restaurant_lib/commands/status_commands.hpp"
#include "tavelo_restaurant_lib/events.hpp"
#include "tavelo_restaurant_lib/ui_sink.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace tavelo_restaurant_lib::commands {

// A reply as a failing test shows it.
inline void PrintTo(const Reply& r, std::ostream* os) { *os << (r.ok ? "ok " : "refused ") << r.json; }

}  // namespace tavelo_restaurant_lib::commands

namespace tavelo_restaurant_lib::commands::testing {

class RecordingOutlet final : public events::EventOutlet {
 public:
  std::expected<void, std::string> deliver(std::string_view event, std::string_view payload) const override {
    std::lock_guard lock(mu_);
    seen_.push_back(std::string(event) + " " + std::string(payload));
    return {};
  }
  std::vector<std::string> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }
  std::vector<std::string> seen_of(std::string_view event) const {
    std::vector<std::string> out;
    for (auto& e : seen())
      if (e.starts_with(std::string(event) + " ")) out.push_back(e);
    return out;
  }

 private:
  mutable std::mutex mu_;
  mutable std::vector<std::string> seen_;
};

class ServiceCommands {
 public:
  explicit ServiceCommands(std::string_view restaurant_settings = R"({"enabled":1})")
      : hub_(make_hub(outlet_)),
        service_(restaurant_settings, [hub = hub_](restaurant_core::service::Setup& s) {
          s.observer = std::make_shared<restaurant_core::hooks::RestaurantObserver>(
              std::make_shared<UiSink>(std::make_shared<events::UiEvents>(hub)), s.shared);
        }) {
    auto state = std::make_shared<AppState>();
    state->restaurant = service_.handle();
    state->pos = state->restaurant->app().shared_from_this();
    managed_->manage_state(state);
    wire_every_command(dispatcher_);
  }

  // The reply of one call, waited for at most 10 s.
  Reply call(std::string_view name, std::string_view args = "{}") {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto reply = promise->get_future();
    dispatcher_.invoke(name, tavelo_testing::parsed(args), [promise](Reply r) { promise->set_value(std::move(r)); });
    if (reply.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
      return Reply{.ok = false, .json = "\"no reply\""};
    Reply r = reply.get();
    if (find_command(name))
      for (const std::string& problem : dispatcher_.contract().reply_problems(name, r.ok, r.json))
        ADD_FAILURE() << name << " answered " << r.json.substr(0, 2000) << "\n  not as described: " << problem;
    return r;
  }

  static Reply error_of(std::string_view code, std::string_view message) {
    pos_core::json::Value v = pos_core::json::Value::object();
    v.push_member("code", code);
    v.push_member("message", message);
    return Reply{.ok = false, .json = pos_core::json::to_string(v)};
  }
  static Reply text_of(std::string_view text) { return Reply{.ok = false, .json = reply_string(text)}; }

  restaurant_testing::Service& service() { return service_; }
  restaurant_core::service::Restaurant& restaurant() { return service_.restaurant(); }
  const RecordingOutlet& outlet() const { return *outlet_; }
  Dispatcher& dispatcher() { return dispatcher_; }

 private:
  static std::shared_ptr<events::EventHub> make_hub(const std::shared_ptr<RecordingOutlet>& outlet) {
    auto hub = std::make_shared<events::EventHub>();
    hub->add(outlet);
    return hub;
  }

  std::shared_ptr<RecordingOutlet> outlet_ = std::make_shared<RecordingOutlet>();
  std::shared_ptr<events::EventHub> hub_;
  restaurant_testing::Service service_;
  std::shared_ptr<pos_core::app::TaskPool> pool_ = std::make_shared<pos_core::app::TaskPool>(4);
  std::shared_ptr<Managed> managed_ = std::make_shared<Managed>(Mode::Pos, "0.11.2");
  Dispatcher dispatcher_{managed_, [pool = pool_](std::string name, std::move_only_function<void()> task) {
                           return pool->post(std::move(name), std::move(task));
                         }};
};

}  // namespace tavelo_restaurant_lib::commands::testing
