// What the outlet hub's tests and benchmarks of its kitchen stations share.
//
// `ScreenFeed`, a kitchen screen: its event stream ("/hub/x/tavelo_restaurant/events", over a pinned TLS
// connection to the hub on loopback, with the screen's credential) read by a
// thread of its own, each "orders://changed" kept with the time it came
// (and `on_change`, when given, called on that thread as each comes).
//
// `greeted` once the stream said hello; `heard(order, since)` the time of
// the first event naming the order that came at or after `since`.
//
// The accessors may be called from any thread.
//
// `station_order(id, station)`: the arguments of "order_create" for a
// takeaway order of one Burger at 5 sent to `station`; `dish` names another
// dish, its rate and its line.
//
// `kMenuDishes`: dishes of the sample menu for each of its stations, which a
// busy outlet's tills add in turn; `add_dish(id, line_id, dish)` the
// arguments of "order_update" adding one to an order. `busy_change(base, i,
// per_order)`: the `i`-th change of a busy till whose orders are named
// `base` and a number: every `per_order`-th opens a new takeaway (a Chicken
// Mandi for the Hot Kitchen), each other adds the next dish of the menu to
// it, so the live orders pile up as in a busy evening.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "pos_core/json/value.hpp"
#include "tavelo_testing/hub_client.hpp"

namespace hub_e2e {

class ScreenFeed {
 public:
  using Clock = std::chrono::steady_clock;

  ScreenFeed(std::uint16_t port, std::string fingerprint, std::string credential,
             std::function<void()> on_change = {})
      : on_change_(std::move(on_change)),
        thread_([this, port, fingerprint = std::move(fingerprint), credential = std::move(credential)] {
          run(port, fingerprint, credential);
        }) {}
  ~ScreenFeed() {
    stop_ = true;
    thread_.join();
  }
  ScreenFeed(const ScreenFeed&) = delete;
  ScreenFeed& operator=(const ScreenFeed&) = delete;

  bool greeted() const { return greeted_; }
  std::optional<Clock::time_point> heard(std::string_view order, Clock::time_point since) const {
    std::lock_guard lock(mu_);
    const std::string quoted = "\"" + std::string(order) + "\"";
    for (const auto& [at, data] : heard_)
      if (at >= since && data.find(quoted) != std::string::npos) return at;
    return std::nullopt;
  }

 private:
  void run(std::uint16_t port, const std::string& fingerprint, const std::string& credential) {
    tavelo_testing::HubConnectOptions o;
    o.port = port;
    o.fingerprint = fingerprint;
    auto c = tavelo_testing::HubConnection::open(o);
    if (!c) return;
    auto head = c->open_stream("/hub/x/tavelo_restaurant/events", {{"Authorization", "token " + credential}});
    if (!head || head->status != 200) return;
    while (!stop_) {
      auto e = c->next_event(std::chrono::milliseconds(200));
      if (!e) continue;
      if (e->event == "hub://hello") greeted_ = true;
      if (e->event != "orders://changed") continue;
      {
        std::lock_guard lock(mu_);
        heard_.emplace_back(Clock::now(), e->data);
      }
      if (on_change_) on_change_();
    }
  }

  std::function<void()> on_change_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> greeted_{false};
  mutable std::mutex mu_;
  std::vector<std::pair<Clock::time_point, std::string>> heard_;
  std::thread thread_;
};

struct StationDish {
  std::string item_code = "BURGER";
  std::string rate = "5";
  std::string line_id = "L1";
};

inline std::string station_order(const std::string& id, const std::string& station, const StationDish& dish = {}) {
  namespace json = pos_core::json;
  json::Value line = json::Value::object();
  line.push_member("line_id", dish.line_id);
  line.push_member("item_code", dish.item_code);
  line.push_member("qty", "1");
  line.push_member("rate", dish.rate);
  line.push_member("station", station);
  json::Value items = json::Value::array();
  items.push(std::move(line));
  json::Value payload = json::Value::object();
  payload.push_member("local_id", id);
  payload.push_member("order_type", "takeaway");
  payload.push_member("items", std::move(items));
  json::Value args = json::Value::object();
  args.push_member("payload", std::move(payload));
  return json::to_string(args);
}

struct MenuDish {
  std::string_view code, rate, station;
};
inline constexpr MenuDish kMenuDishes[] = {
    {"HUMMUS", "15", "Hot Kitchen"},        {"FATTOUSH", "18", "Cold Kitchen"}, {"KARAK-CHAI", "6", "Drinks Bar"},
    {"CHICKEN-MANDI", "38", "Hot Kitchen"}, {"KUNAFA", "22", "Cold Kitchen"},   {"SHISH-TAWOOK", "42", "Hot Kitchen"},
    {"LAMB-KABSA", "55", "Hot Kitchen"},    {"ARABIC-COFFEE", "9", "Drinks Bar"},
};

inline std::string add_dish(const std::string& id, const std::string& line_id, const MenuDish& dish) {
  return R"({"payload":{"local_id":")" + id + R"(","ops":[{"op":"add","line":{"line_id":")" + line_id +
         R"(","item_code":")" + std::string(dish.code) + R"(","qty":"1","rate":")" + std::string(dish.rate) +
         R"(","station":")" + std::string(dish.station) + R"("}}]}})";
}

struct TillChange {
  std::string_view command;
  std::string order;
  std::string args;
};

inline TillChange busy_change(const std::string& base, int i, int per_order = 8) {
  std::string id = base + std::to_string(i / per_order);
  const std::string line = "L" + std::to_string(i);
  if (i % per_order == 0) {
    std::string args = station_order(id, "Hot Kitchen", {"CHICKEN-MANDI", "38", line});
    return {"order_create", std::move(id), std::move(args)};
  }
  std::string args = add_dish(id, line, kMenuDishes[static_cast<std::size_t>(i) % std::size(kMenuDishes)]);
  return {"order_update", std::move(id), std::move(args)};
}

}  // namespace hub_e2e
