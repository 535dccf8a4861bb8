// Ten paired tills busy on one outlet hub, and a fired ticket's way to the
// kitchen display.
//
// The hub is the real program (the headless core) on a folder seeded as the
// hub of the sample outlet's stations ("Hot Kitchen", "Cold Kitchen",
// "Drinks Bar") and an Arabic one, with ten paired tills and a paired Hot
// Kitchen display following its event stream. Each till is a thread with a
// till's link to the hub (pinned TLS, the LAN time limits) through a byte
// relay of its own, whose source address is the till's, so the hub sees ten
// peers and the relay counts the TCP connections the till opens.
//
// BM_TenTillsChanging/kept: for TAVELO_BENCH_SECONDS (60 unless set) each
// till changes its own open order ("order_update", a note), one change after
// another, through the link a paired till uses (`erp::lan_link_with`: one
// kept connection, TLS sessions resumed). BM_TenTillsChanging/each_call_new:
// the same over a link that connects anew for every call (how a paired
// till's link worked before it kept its connection), as the baseline.
// Counters: "changes_per_s", "p50_ms", "p99_ms" (target: under 100),
// "connections_per_change" (target: near 0), "refused" (target: 0), and,
// after the load, "after_p99_ms": one till's 200 changes (target: near its
// p99 before the load, "before_p99_ms").
//
// BM_ManagerPinsBesideChanges: while ten tills each send a manager's PIN
// ("approve", a PBKDF2 hash on the hub) one after another, one more till's
// changes: "p99_ms" beside them and "alone_p99_ms" without them (target:
// within a hash's time of each other, not the sum of ten).
//
// BM_FireToDisplay: 30 orders created and fired at the Hot Kitchen on the
// hub's till; the time from sending the fire to the display's event:
// "p50_ms", "p99_ms" (target: under 1,000).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hub_e2e_support.hpp"
#include "hub_stations.hpp"
#include "pos_core/base/clock.hpp"
#include "pos_core/erp/pinned_link.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_testing/hub_folder.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/byte_relay.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/headless_core.hpp"
#include "tavelo_testing/hub_client.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = pos_core::json;
namespace erp = pos_core::erp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kTills = 10;
const std::vector<std::string> kStations = {"Hot Kitchen", "Cold Kitchen", "Drinks Bar", "المطبخ الحار"};
const tavelo_testing::TestCashier kManager{"sara", "Sara", "2468", {"Restaurant Manager"}};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

std::chrono::seconds load_time() {
  const char* s = std::getenv("TAVELO_BENCH_SECONDS");
  const long n = s ? std::atol(s) : 60;
  return std::chrono::seconds(n > 0 ? n : 60);
}

// The hub, its display and the tills' seeds, made once for every benchmark.
struct Outlet {
  Outlet() {
    const fs::path data = home.path() / "data" / "com.tavelo.restaurant";
    port = hub_e2e::unused_loopback_port();
    seeded = restaurant_testing::seed_hub_folder(data, port, kTills + 1, {"Hot Kitchen"});
    {
      auto conn = hub_e2e::database_of(data);
      restaurant_testing::add_display_stations(conn, kStations);
      tavelo_testing::add_cashier(conn, kManager);
      // The manager's PIN as the site hashes it (PBKDF2, 120,000 rounds), not a test's cheap hash.
      if (!conn.execute("UPDATE cashier SET pin_hash = ?1 WHERE user = ?2",
                        tavelo_testing::server_pin_hash(*kManager.pin, 120'000), kManager.user))
        throw std::runtime_error("the manager's PIN was not stored");
    }
    tavelo_testing::CoreOptions o;
    o.home = home.path();
    o.env = {{"TAVELO_HUB_LISTEN", "127.0.0.1"}};
    auto launched = tavelo_testing::HeadlessCore::launch(TAVELO_HEADLESS_CORE, o);
    if (!launched) throw std::runtime_error(launched.error());
    hub.emplace(std::move(*launched));
    if (!hub_e2e::within(30s, [&] {
          tavelo_testing::HubConnectOptions c;
          c.port = port;
          c.fingerprint = seeded.cert.fingerprint;
          return tavelo_testing::HubConnection::open(c).has_value();
        }))
      throw std::runtime_error("the hub did not serve: " + hub->stderr_text());
    const auto& screen = seeded.screens.front().screen;
    display = std::make_unique<hub_e2e::ScreenFeed>(port, seeded.cert.fingerprint,
                                                    screen.client_id + ":" + screen.secret);
    if (!hub_e2e::within(30s, [&] { return display->greeted(); }))
      throw std::runtime_error("the display did not open its stream");
    // The manager signs in on the hub's till; the restaurant takes orders
    // once it has started beside the core.
    if (!call("unlock", R"({"user":"sara","pin":"2468"})").ok) throw std::runtime_error("the manager did not sign in");
    for (int i = 0; i < kTills + 1; ++i) {
      hub_e2e::Answer taken;
      const std::string args = hub_e2e::station_order("TILL-" + std::to_string(i), kStations[i % kStations.size()]);
      if (!hub_e2e::within(30s, [&] { return (taken = call("order_create", args)).ok; }))
        throw std::runtime_error("an order was not taken: " + taken.message);
    }
  }

  hub_e2e::Answer call(std::string_view name, const std::string& args) { return hub_e2e::answer_of(hub->call(name, args)); }

  tavelo_testing::TempDir home;
  std::uint16_t port = 0;
  restaurant_testing::HubFolder seeded;
  std::optional<tavelo_testing::HeadlessCore> hub;
  std::unique_ptr<hub_e2e::ScreenFeed> display;
};

Outlet& outlet() {
  static Outlet o;
  return o;
}

// The outlet, or none with the benchmark skipped: a failed start is
// unwound here, so the hub's program it started is stopped.
Outlet* outlet_for(benchmark::State& state) {
  try {
    return &outlet();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return nullptr;
  }
}

// One paired till: its relay (its own source address) and its link.
struct TillLink {
  TillLink(int n, bool kept) : relay("127.0.0.1", outlet().port, "127.0.0." + std::to_string(20 + n)) {
    const auto& seed = outlet().seeded.tills[static_cast<std::size_t>(n)];
    erp::MethodPrefixes prefixes;
    prefixes.extra = {"tavelo_restaurant.api."};
    const std::string url = "https://127.0.0.1:" + std::to_string(relay.port());
    const erp::TerminalCredentials credentials{seed.terminal_id, seed.secret};
    erp::LanLimits lan;
    erp::http::Timeouts each;
    each.connect = lan.connect;
    each.call = lan.call;
    auto made = kept ? erp::lan_link_with(url, outlet().seeded.cert.fingerprint, credentials, prefixes)
                     : erp::pinned_transport_with(url, outlet().seeded.cert.fingerprint, credentials, prefixes, each);
    if (made) link = std::move(*made);  // none: every change counts as refused
    order = "TILL-" + std::to_string(n);
  }

  // One change: its time, or none when it was refused.
  std::optional<double> change(int n) const {
    json::Value op = json::Value::object();
    op.push_member("op", "header");
    op.push_member("notes", "change " + std::to_string(n));
    json::Value ops = json::Value::array();
    ops.push(std::move(op));
    json::Value payload = json::Value::object();
    payload.push_member("local_id", order);
    payload.push_member("ops", std::move(ops));
    json::Value args = json::Value::object();
    args.push_member("payload", std::move(payload));
    if (!link.transport) return std::nullopt;
    const auto start = Clock::now();
    auto answer = link.transport->call("tavelo_restaurant.api.order_update", args);
    if (!answer) return std::nullopt;
    return ms(Clock::now() - start);
  }

  tavelo_testing::ByteRelay relay;
  erp::PinnedLink link;
  std::string order;
};

struct Run {
  std::vector<double> times;
  std::size_t refused = 0;
};

// One till's changes one after another, `count` of them or until `until`.
Run changes(const TillLink& till, std::size_t count, Clock::time_point until) {
  Run r;
  for (std::size_t i = 0; i < count && Clock::now() < until; ++i) {
    if (auto t = till.change(static_cast<int>(i))) r.times.push_back(*t);
    else ++r.refused;
  }
  return r;
}

void BM_TenTillsChanging(benchmark::State& state) {
  const bool kept = state.range(0) == 1;
  if (!outlet_for(state)) return;
  std::vector<std::unique_ptr<TillLink>> tills;
  for (int i = 0; i < kTills; ++i) tills.push_back(std::make_unique<TillLink>(i, kept));
  const TillLink honest(kTills, kept);
  for (auto _ : state) {
    const Run before = changes(honest, 200, Clock::now() + 60s);
    const auto started = Clock::now();
    const auto until = started + load_time();
    std::vector<Run> runs(kTills);
    std::vector<std::thread> threads;
    for (int i = 0; i < kTills; ++i)
      threads.emplace_back([&, i] { runs[static_cast<std::size_t>(i)] = changes(*tills[static_cast<std::size_t>(i)], SIZE_MAX, until); });
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const Run after = changes(honest, 200, Clock::now() + 60s);
    std::vector<double> all;
    std::size_t refused = 0, connections = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      all.insert(all.end(), runs[i].times.begin(), runs[i].times.end());
      refused += runs[i].refused;
      connections += tills[i]->relay.accepted();
    }
    const double done = static_cast<double>(all.size() + refused);
    state.counters["changes_per_s"] = static_cast<double>(all.size()) / seconds;
    state.counters["p50_ms"] = percentile(all, 0.50);
    state.counters["p99_ms"] = percentile(all, 0.99);
    state.counters["connections_per_change"] = done > 0 ? static_cast<double>(connections) / done : 0;
    state.counters["refused"] = static_cast<double>(refused + before.refused + after.refused);
    state.counters["before_p99_ms"] = percentile(before.times, 0.99);
    state.counters["after_p99_ms"] = percentile(after.times, 0.99);
  }
}
BENCHMARK(BM_TenTillsChanging)->ArgName("kept")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ManagerPinsBesideChanges(benchmark::State& state) {
  if (!outlet_for(state)) return;
  std::vector<std::unique_ptr<TillLink>> tills;
  for (int i = 0; i < kTills; ++i) tills.push_back(std::make_unique<TillLink>(i, true));
  const TillLink honest(kTills, true);
  json::Value approve = json::Value::object();
  approve.push_member("user", kManager.user);
  approve.push_member("pin", *kManager.pin);
  for (auto _ : state) {
    const Run alone = changes(honest, 200, Clock::now() + 60s);
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> checks{0}, refusals{0};
    std::vector<std::thread> threads;
    for (auto& t : tills)
      threads.emplace_back([&, till = t.get()] {
        while (!stop && till->link.transport) {
          auto answer = till->link.transport->call("tavelo_restaurant.api.approve", approve);
          ++(answer ? checks : refusals);
        }
      });
    // The checks under way.
    hub_e2e::within(30s, [&] { return checks + refusals >= 2 * kTills; });
    const Run beside = changes(honest, 200, Clock::now() + 60s);
    stop = true;
    for (auto& t : threads) t.join();
    state.counters["alone_p99_ms"] = percentile(alone.times, 0.99);
    state.counters["p99_ms"] = percentile(beside.times, 0.99);
    state.counters["p50_ms"] = percentile(beside.times, 0.50);
    state.counters["pin_checks"] = static_cast<double>(checks.load());
    state.counters["pin_refusals"] = static_cast<double>(refusals.load());
    state.counters["refused"] = static_cast<double>(alone.refused + beside.refused);
  }
}
BENCHMARK(BM_ManagerPinsBesideChanges)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FireToDisplay(benchmark::State& state) {
  Outlet* found = outlet_for(state);
  if (!found) return;
  Outlet& o = *found;
  for (auto _ : state) {
    std::vector<double> times;
    std::size_t missed = 0;
    static int run = 0;
    ++run;
    for (int i = 0; i < 30; ++i) {
      const std::string id = "FIRE-" + std::to_string(run) + "-" + std::to_string(i);
      const auto created = Clock::now();
      if (!o.call("order_create", hub_e2e::station_order(id, "Hot Kitchen")).ok) {
        state.SkipWithError("an order was not taken");
        return;
      }
      // The order's own event first, so the one timed is the fire's.
      if (!hub_e2e::within(10s, [&] { return o.display->heard(id, created).has_value(); })) ++missed;
      const auto fired = Clock::now();
      if (!o.call("order_fire", R"({"payload":{"local_id":")" + id + R"("}})").ok) {
        state.SkipWithError("a fire was not taken");
        return;
      }
      std::optional<Clock::time_point> shown;
      if (hub_e2e::within(10s, [&] { return (shown = o.display->heard(id, fired)).has_value(); }))
        times.push_back(ms(*shown - fired));
      else
        ++missed;
    }
    state.counters["p50_ms"] = percentile(times, 0.50);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["missed"] = static_cast<double>(missed);
  }
}
BENCHMARK(BM_FireToDisplay)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
