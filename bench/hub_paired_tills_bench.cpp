// Ten paired tills, each the real program, changing orders through their
// outlet hub beside the Hot Kitchen display.
//
// The outlet is the sample one (the in-memory site on loopback HTTPS); the
// hub is a till set up against it and made the hub by its manager; each of
// the ten tills is the real program (the headless core) paired with the hub
// by its own commands, through a byte relay whose connections leave from a
// loopback address of the till's own (127.0.0.11 to 127.0.0.20), so the hub
// sees ten devices of the LAN; the Hot Kitchen display is a screen paired
// with the hub following its event stream. Each till signs its manager in and
// opens one order of Chicken Mandi (a Hot Kitchen dish).
//
// BM_TenPairedTills: for TAVELO_BENCH_SECONDS (60 unless set) every till
// changes its order through its command port, one change after another: a
// note, every tenth change a dish added and fired to the kitchen, and every
// fiftieth a new order opened, each timed to the command's answer (the hub
// applied it and answered). Counters:
// "changes_per_s", "p50_ms", "p99_ms" (target: under 100), "max_ms",
// "connections_per_change" (TLS connections the ten tills opened to the hub
// per change, their follow-up polls and fires included),
// "refused" (changes not taken; target 0), "limit_lines" (the hub's "hub
// connection limit reached" lines; target 0), "hub_down_lines" (the tills'
// "outlet hub down" lines; target 0), and for the fires the display's
// "display_p50_ms" and "display_p99_ms" (from sending the fire to the
// display's event naming the order) and "display_missed" (not heard within
// 10 s).
//
// TAVELO_BENCH_CORE names another build's headless core for the hub and the
// tills (a figure before and after a change).
//
// TAVELO_BENCH_TILL_THREADS (1 unless set): changes each till makes side by
// side (a till whose screens and waiter phones change orders at once);
// TAVELO_BENCH_ACTIVE_TILLS (10 unless set): how many of the ten change
// orders (the others only follow the hub); TAVELO_BENCH_PACE_MS (none
// unless set): each till makes a change every that many milliseconds
// instead of one right after the other (the load of a service rather than
// the most the outlet takes).
//
// Run under scripts/with-keyring: the tills keep their secrets in the
// session's Secret Service.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hub_e2e_support.hpp"
#include "hub_stations.hpp"
#include "pos_core/json/value.hpp"
#include "sample_outlet.hpp"
#include "tavelo_testing/hub_client.hpp"
#include "timing.hpp"

namespace {

using bench::ms;
using bench::percentile;

namespace json = pos_core::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using hub_e2e::Answer;
using hub_e2e::OutletTill;
using hub_e2e::SampleOutlet;

constexpr int kTills = 10;
constexpr std::string_view kDish = "CHICKEN-MANDI";
constexpr int kChangesPerOrder = 50;

int env_number(const char* name, int fallback) {
  const char* s = std::getenv(name);
  const int n = s ? std::atoi(s) : 0;
  return n > 0 ? n : fallback;
}

std::size_t lines_saying(const std::string& log, std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
  return n;
}

std::string order_of(const std::string& id, int line) {
  return hub_e2e::station_order(id, "Hot Kitchen", {std::string(kDish), "38", "L" + std::to_string(line)});
}

// The sample outlet with its hub, its Hot Kitchen display and ten paired
// tills, set up once.
struct Outlet {
  Outlet() {
    if (const char* program = std::getenv("TAVELO_BENCH_CORE"); program && *program) outlet.use_program(program);
    outlet.set_up(hub);
    outlet.make_hub(hub);
    pair_display();
    for (int i = 0; i < kTills; ++i) {
      auto till = std::make_unique<OutletTill>();
      till->name = "Till " + std::to_string(i + 1);
      outlet.pair(*till, hub, "127.0.0." + std::to_string(11 + i));
      Answer opened;
      if (!hub_e2e::within(60s, [&] { return (opened = till->call("order_create", order_of("TILL-" + std::to_string(i), 0))).ok; }))
        throw std::runtime_error(till->name + " opened no order: " + opened.message);
      tills.push_back(std::move(till));
    }
  }

  // A kitchen screen paired with the hub for the Hot Kitchen, following its stream.
  void pair_display() {
    const Answer code = hub.call("kds_pairing_code", R"({"station":"Hot Kitchen","name":"Hot Kitchen display"})");
    SampleOutlet::must(hub, code, "kds_pairing_code");
    tavelo_testing::HubConnectOptions o;
    o.port = outlet.hub_port();
    o.fingerprint = outlet.fingerprint();
    auto c = tavelo_testing::HubConnection::open(o);
    if (!c) throw std::runtime_error("the display did not reach the hub: " + c.error());
    json::Value body = json::Value::object();
    body.push_member("code", hub_e2e::text_at(code.value, "code"));
    body.push_member("name", "Hot Kitchen display");
    body.push_member("want_token", true);
    auto paired = c->request("POST", "/hub/session", json::to_string(body), {{"Content-Type", "application/json"}});
    if (!paired || paired->status != 200) throw std::runtime_error("the display did not pair");
    const std::string token = hub_e2e::text_at(paired->json(), "token");
    display = std::make_unique<hub_e2e::ScreenFeed>(outlet.hub_port(), outlet.fingerprint(), token);
    if (!hub_e2e::within(30s, [&] { return display->greeted(); }))
      throw std::runtime_error("the display did not open its stream");
  }

  SampleOutlet outlet;
  OutletTill hub{"Counter 1"};
  std::vector<std::unique_ptr<OutletTill>> tills;
  std::unique_ptr<hub_e2e::ScreenFeed> display;
};

struct Run {
  std::vector<double> times;
  std::vector<std::pair<std::string, Clock::time_point>> fires;  // order, sent at
  std::size_t refused = 0;
};

// One till's changes one after another until `until`: on the first lane
// each order takes 50 changes (every tenth a fire of the dish added just
// before, a note the others), then the till opens its next order; the other
// lanes change the notes of the till's first order.
Run changes(const OutletTill& till, int n, int lane, Clock::time_point until, std::chrono::milliseconds pace) {
  Run r;
  std::string id = "TILL-" + std::to_string(n);
  auto next = Clock::now();
  for (int i = 1; Clock::now() < until; ++i) {
    if (pace.count() > 0) {
      // A change every `pace`, as a till's staff make them.
      next += pace;
      std::this_thread::sleep_until(next);
    }
    if (lane == 0 && i % kChangesPerOrder == 0) {
      id = "TILL-" + std::to_string(n) + "-" + std::to_string(i / kChangesPerOrder);
      const auto start = Clock::now();
      const Answer opened = till.call("order_create", order_of(id, i));
      if (!opened.ok) ++r.refused;
      else r.times.push_back(ms(Clock::now() - start));
      continue;
    }
    const bool fire = lane == 0 && i % 10 == 0;
    const bool add = lane == 0 && i % 10 == 9;
    std::string ops = R"([{"op":"header","notes":"change )" + std::to_string(lane) + "." + std::to_string(i) + R"("}])";
    if (add)
      ops = R"([{"op":"add","line":{"line_id":"L)" + std::to_string(i) + R"(","item_code":")" + std::string(kDish) +
            R"(","qty":"1","rate":"38","station":"Hot Kitchen"}}])";
    const std::string args = fire ? R"({"payload":{"local_id":")" + id + R"("}})"
                                  : R"({"payload":{"local_id":")" + id + R"(","ops":)" + ops + "}}";
    const auto start = Clock::now();
    const Answer done = till.call(fire ? "order_fire" : "order_update", args);
    const auto end = Clock::now();
    if (!done.ok) {
      ++r.refused;
      if (r.refused <= 3) std::fprintf(stderr, "%s: %s refused: %s\n", till.name.c_str(), fire ? "fire" : "change",
                                       done.message.c_str());
      continue;
    }
    r.times.push_back(ms(end - start));
    if (fire) r.fires.emplace_back(id, start);
  }
  return r;
}

void BM_TenPairedTills(benchmark::State& state) {
  std::unique_ptr<Outlet> o;
  try {
    o = std::make_unique<Outlet>();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const int lanes = env_number("TAVELO_BENCH_TILL_THREADS", 1);
  const int active = std::min(kTills, env_number("TAVELO_BENCH_ACTIVE_TILLS", kTills));
  const auto pace = std::chrono::milliseconds(env_number("TAVELO_BENCH_PACE_MS", 0));
  const auto seconds = std::chrono::seconds(env_number("TAVELO_BENCH_SECONDS", 60));
  for (auto _ : state) {
    const std::size_t limit_before = lines_saying(hub_e2e::program_log(o->hub.home.path()), "hub connection limit reached");
    std::size_t connections_before = 0;
    for (const auto& t : o->tills) connections_before += t->relay->accepted();
    std::vector<std::size_t> down_before;
    for (const auto& t : o->tills) down_before.push_back(lines_saying(hub_e2e::program_log(t->home.path()), "outlet hub down"));
    const auto started = Clock::now();
    const auto until = started + seconds;
    std::vector<Run> runs(static_cast<std::size_t>(active * lanes));
    std::vector<std::thread> threads;
    for (int i = 0; i < active; ++i)
      for (int lane = 0; lane < lanes; ++lane)
        threads.emplace_back([&, i, lane] {
          runs[static_cast<std::size_t>(i * lanes + lane)] = changes(*o->tills[static_cast<std::size_t>(i)], i, lane, until, pace);
        });
    for (auto& t : threads) t.join();
    const double took = std::chrono::duration<double>(Clock::now() - started).count();
    std::vector<double> all, shown;
    std::size_t refused = 0, missed = 0;
    for (const Run& r : runs) {
      all.insert(all.end(), r.times.begin(), r.times.end());
      refused += r.refused;
      for (const auto& [order, at] : r.fires) {
        std::optional<Clock::time_point> heard;
        if (hub_e2e::within(10s, [&] { return (heard = o->display->heard(order, at)).has_value(); }))
          shown.push_back(ms(*heard - at));
        else
          ++missed;
      }
    }
    std::size_t down = 0;
    for (std::size_t i = 0; i < o->tills.size(); ++i)
      down += lines_saying(hub_e2e::program_log(o->tills[i]->home.path()), "outlet hub down") - down_before[i];
    std::size_t connections = 0;
    for (const auto& t : o->tills) connections += t->relay->accepted();
    state.counters["changes_per_s"] = static_cast<double>(all.size()) / took;
    state.counters["connections_per_change"] =
        all.empty() ? 0 : static_cast<double>(connections - connections_before) / static_cast<double>(all.size());
    state.counters["p50_ms"] = percentile(all, 0.50);
    state.counters["p99_ms"] = percentile(all, 0.99);
    state.counters["max_ms"] = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
    state.counters["refused"] = static_cast<double>(refused);
    state.counters["limit_lines"] = static_cast<double>(
        lines_saying(hub_e2e::program_log(o->hub.home.path()), "hub connection limit reached") - limit_before);
    state.counters["hub_down_lines"] = static_cast<double>(down);
    state.counters["display_p50_ms"] = percentile(shown, 0.50);
    state.counters["display_p99_ms"] = percentile(shown, 0.99);
    state.counters["display_missed"] = static_cast<double>(missed);
  }
}
BENCHMARK(BM_TenPairedTills)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
