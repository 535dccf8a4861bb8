// A kitchen display as the Hot Kitchen page follows its outlet, for the hub's
// end-to-end tests and benchmarks: the screen's event stream (ScreenFeed)
// and, at every "orders://changed" it hears, the hub's kitchen list read
// again ("/hub/x/tavelo_restaurant/rpc/list_orders" with {"scope":"kitchen"})
// over a pinned connection of the screen's own, one read at a time: the
// notices that come while a read is under way lead to one more read, not
// one each (as the page reads).
//
// `reads` and `failed` count the reads; `orders` is how many orders the last
// answer listed; `read_times_ms` the time of each read; `shown(order,
// line_id, since)` the time of the first answer that came at or after
// `since` and showed the order's line sent to the kitchen (its ticket set).
//
// `pair_kitchen_display(outlet, hub)`: a kitchen screen paired with the
// outlet's hub for the Hot Kitchen by a pairing code of the hub's, its
// reader started and its stream open (std::runtime_error when not).
//
// `rss_kib(pid)` is a process's resident memory (VmRSS) in KiB, 0 when it
// cannot be read; `RssWatch` samples it every 200 ms on a thread of its own
// and keeps the most seen.
//
// The accessors may be called from any thread.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "hub_e2e_support.hpp"
#include "hub_stations.hpp"
#include "pos_core/json/value.hpp"
#include "sample_outlet.hpp"
#include "tavelo_testing/hub_client.hpp"

namespace hub_e2e {

inline std::uint64_t rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6));
  return 0;
}

class RssWatch {
 public:
  explicit RssWatch(pid_t pid)
      : pid_(pid), thread_([this] {
          std::unique_lock lock(mu_);
          while (!stop_) {
            const std::uint64_t now = rss_kib(pid_);
            most_ = std::max(most_.load(), now);
            wake_.wait_for(lock, std::chrono::milliseconds(200));
          }
        }) {}
  ~RssWatch() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  RssWatch(const RssWatch&) = delete;
  RssWatch& operator=(const RssWatch&) = delete;

  std::uint64_t now_kib() const { return rss_kib(pid_); }
  std::uint64_t most_kib() const { return most_; }
  void reset_most() { most_ = rss_kib(pid_); }

 private:
  pid_t pid_;
  std::atomic<std::uint64_t> most_{0};
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

class KitchenReader {
 public:
  using Clock = std::chrono::steady_clock;

  KitchenReader(std::uint16_t port, std::string fingerprint, std::string credential)
      : port_(port),
        fingerprint_(std::move(fingerprint)),
        credential_(std::move(credential)),
        feed_(port, fingerprint_, credential_, [this] { notice(); }),
        thread_([this] { run(); }) {}
  ~KitchenReader() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  KitchenReader(const KitchenReader&) = delete;
  KitchenReader& operator=(const KitchenReader&) = delete;

  const ScreenFeed& feed() const { return feed_; }
  std::size_t reads() const { return reads_; }
  std::size_t failed() const { return failed_; }
  std::size_t orders() const { return orders_; }
  std::vector<double> read_times_ms() const {
    std::lock_guard lock(mu_);
    return read_ms_;
  }

  std::optional<Clock::time_point> shown(const std::string& order, const std::string& line_id,
                                         Clock::time_point since) const {
    std::lock_guard lock(mu_);
    for (const auto& [at, key] : shown_)
      if (at >= since && key == order + "\n" + line_id) return at;
    return std::nullopt;
  }

 private:
  void notice() {
    {
      std::lock_guard lock(mu_);
      dirty_ = true;
    }
    wake_.notify_all();
  }

  void run() {
    std::optional<tavelo_testing::HubConnection> c;
    while (true) {
      {
        std::unique_lock lock(mu_);
        wake_.wait(lock, [&] { return stop_ || dirty_; });
        if (stop_) return;
        dirty_ = false;
      }
      if (!c) {
        tavelo_testing::HubConnectOptions o;
        o.port = port_;
        o.fingerprint = fingerprint_;
        auto opened = tavelo_testing::HubConnection::open(o);
        if (!opened) {
          ++failed_;
          continue;
        }
        c.emplace(std::move(*opened));
      }
      const auto start = Clock::now();
      auto reply = c->request("POST", "/hub/x/tavelo_restaurant/rpc/list_orders", R"({"scope":"kitchen"})",
                              {{"Authorization", "token " + credential_}, {"Content-Type", "application/json"}},
                              std::chrono::seconds(30));
      const auto end = Clock::now();
      if (!reply || reply->status != 200) {
        ++failed_;
        c.reset();  // the next read connects anew
        continue;
      }
      ++reads_;
      keep(*reply, start, end);
    }
  }

  // The answer's orders, and the lines of theirs a ticket holds.
  void keep(const tavelo_testing::HubReply& reply, Clock::time_point start, Clock::time_point end) {
    namespace json = pos_core::json;
    auto list = json::parse(reply.body);
    std::vector<std::string> fired;
    std::size_t n = 0;
    if (list && list->is_array()) {
      n = list->as_array().size();
      for (const json::Value& order : list->as_array()) {
        const json::Value* id = order.find("local_id");
        const json::Value* lines = order.find("lines");
        if (!id || !id->is_string() || !lines || !lines->is_array()) continue;
        for (const json::Value& line : lines->as_array()) {
          const json::Value* kot = line.find("kot");
          const json::Value* line_id = line.find("line_id");
          if (kot && kot->is_string() && line_id && line_id->is_string())
            fired.push_back(id->as_string() + "\n" + line_id->as_string());
        }
      }
    }
    std::lock_guard lock(mu_);
    orders_ = n;
    read_ms_.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    for (std::string& key : fired) {
      if (std::find(seen_.begin(), seen_.end(), key) != seen_.end()) continue;
      seen_.push_back(key);
      shown_.emplace_back(end, std::move(key));
    }
  }

  std::uint16_t port_;
  std::string fingerprint_;
  std::string credential_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  bool dirty_ = true;  // the page reads the list once it opens
  bool stop_ = false;
  std::atomic<std::size_t> reads_{0};
  std::atomic<std::size_t> failed_{0};
  std::atomic<std::size_t> orders_{0};
  std::vector<double> read_ms_;
  std::vector<std::string> seen_;
  std::vector<std::pair<Clock::time_point, std::string>> shown_;
  ScreenFeed feed_;
  std::thread thread_;
};

inline std::unique_ptr<KitchenReader> pair_kitchen_display(const SampleOutlet& outlet, const OutletTill& hub) {
  namespace json = pos_core::json;
  const Answer code = hub.call("kds_pairing_code", R"({"station":"Hot Kitchen","name":"Hot Kitchen display"})");
  SampleOutlet::must(hub, code, "kds_pairing_code");
  tavelo_testing::HubConnectOptions o;
  o.port = outlet.hub_port();
  o.fingerprint = outlet.fingerprint();
  auto c = tavelo_testing::HubConnection::open(o);
  if (!c) throw std::runtime_error("the display did not reach the hub: " + c.error());
  json::Value body = json::Value::object();
  body.push_member("code", text_at(code.value, "code"));
  body.push_member("name", "Hot Kitchen display");
  body.push_member("want_token", true);
  auto paired = c->request("POST", "/hub/session", json::to_string(body), {{"Content-Type", "application/json"}});
  if (!paired || paired->status != 200) throw std::runtime_error("the display did not pair");
  auto display = std::make_unique<KitchenReader>(outlet.hub_port(), outlet.fingerprint(), text_at(paired->json(), "token"));
  if (!within(std::chrono::seconds(30), [&] { return display->feed().greeted(); }))
    throw std::runtime_error("the display did not open its stream");
  return display;
}

}  // namespace hub_e2e
