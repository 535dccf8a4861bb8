// The outlet hub's HTTPS server on loopback (real TLS, pinned), in front of
// a PosApp seeded as the hub with the test hub extension.
//
// BM_EchoFourTillsKeptAlive: four tills at once, each on one kept-alive TLS
// connection, calling the test extension's "echo" (authenticated by its
// terminal credentials, the caller looked up in SQLite) 500 times. Counters
// "call_p50_ms", "call_p99_ms" (targets: under 2 and 10), and beside them
// "new_connection_p50_ms" / "new_connection_p99_ms" for the same call on a
// new connection each time (TCP and the TLS handshake included), and
// "reuse_ratio" new over kept-alive at the median.
//
// BM_PublishToHundredStreams: 100 screens follow the event stream; one
// publish, 100 times over: the time from the publish until the last of the
// 100 screens has read its frame. Counters "last_frame_p50_ms" (target:
// under 50) and "last_frame_max_ms", and "publish_ms" (the append alone).
//
// BM_StreamCatchesUp10000: a screen that was away while 10,000 events were
// published comes back with its last event id and reads all of them.
// Counter "catch_up_ms" (target: under 2000) and "events_per_s".
//
// BM_PruneADaysLog: the log holds 50,000 events of the last hour, none old
// enough to go, and the hub checks what to prune (as every 128th publish
// does, with the database held): "prune_p50_ms" and "prune_max_ms" over 50
// checks (target: under 1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pos_core/app/pos_app.hpp"
#include "tavelo_testing/hub_app.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tavelo_testing::HubApp;
using tavelo_testing::HubConnection;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

const std::vector<std::pair<std::string, std::string>> kJson = {{"Content-Type", "application/json"}};

void BM_EchoFourTillsKeptAlive(benchmark::State& state) {
  HubApp hub;
  std::vector<tavelo_testing::SeededTill> tills;
  for (int i = 0; i < 4; ++i) tills.push_back(hub.till("Till " + std::to_string(i)));
  hub.serve();
  const std::string target = "/api/method/tavelo_test.api.echo";
  const std::string body = R"({"order":"O-1","lines":3})";
  constexpr int kCalls = 500;
  std::vector<double> kept;
  std::vector<double> fresh;
  std::mutex mu;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        auto headers = kJson;
        headers.emplace_back("Authorization", tills[t].authorization());
        std::vector<double> mine;
        auto c = hub.connect("127.0.0." + std::to_string(t + 2));
        if (!c) return;
        for (int i = 0; i < kCalls; ++i) {
          const auto start = Clock::now();
          auto r = c->request("POST", target, body, headers);
          if (!r || r->status != 200) return;
          mine.push_back(ms(Clock::now() - start));
        }
        std::vector<double> fresh_mine;
        for (int i = 0; i < kCalls / 10; ++i) {
          const auto start = Clock::now();
          auto one = hub.connect("127.0.0." + std::to_string(t + 2));
          if (!one) return;
          auto r = one->request("POST", target, body, headers);
          if (!r || r->status != 200) return;
          fresh_mine.push_back(ms(Clock::now() - start));
        }
        std::lock_guard lock(mu);
        kept.insert(kept.end(), mine.begin(), mine.end());
        fresh.insert(fresh.end(), fresh_mine.begin(), fresh_mine.end());
      });
    for (auto& t : threads) t.join();
  }
  if (kept.size() != 4u * kCalls * static_cast<std::size_t>(state.iterations())) state.SkipWithError("calls failed");
  state.counters["call_p50_ms"] = percentile(kept, 0.5);
  state.counters["call_p99_ms"] = percentile(kept, 0.99);
  state.counters["new_connection_p50_ms"] = percentile(fresh, 0.5);
  state.counters["new_connection_p99_ms"] = percentile(fresh, 0.99);
  state.counters["reuse_ratio"] = percentile(fresh, 0.5) / std::max(percentile(kept, 0.5), 1e-9);
}
BENCHMARK(BM_EchoFourTillsKeptAlive)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PublishToHundredStreams(benchmark::State& state) {
  pos_core::hub::server::Limits limits;
  limits.max_per_peer = 128;
  HubApp hub;
  hub.serve(limits);
  auto screen = hub.screen("Grill");
  // One screen credential per stream: 100 screens.
  std::vector<HubConnection> streams;
  for (int i = 0; i < 100; ++i) {
    auto s = hub.screen("Grill");
    auto c = hub.connect("127.0.0." + std::to_string(2 + i % 50));
    if (!c) return state.SkipWithError("connect");
    auto head = c->open_stream("/hub/x/tavelo_test/events", {{"Authorization", "token " + s.credential()}});
    if (!head || head->status != 200) return state.SkipWithError("stream");
    // Greeting, hello, first ping.
    for (int k = 0; k < 3; ++k)
      if (!c->next_event(5s)) return state.SkipWithError("greeting");
    streams.push_back(std::move(*c));
  }
  std::vector<double> last;
  std::vector<double> publish;
  for (auto _ : state) {
    for (int round = 0; round < 100; ++round) {
      std::atomic<int> pending{100};
      std::vector<double> got(100, 0);
      const auto start = Clock::now();
      pos_core::json::Value data = pos_core::json::Value::object();
      data.push_member("localIds", pos_core::json::Value::array());
      auto seq = hub.app().hub_publish(
          pos_core::hub::push::PushEvent{"tavelo_test", "orders://changed", {"role:pos", "station:Grill"}, data});
      publish.push_back(ms(Clock::now() - start));
      if (!seq) return state.SkipWithError("publish");
      // Each stream read on a thread of its own share.
      std::vector<std::thread> readers;
      for (int part = 0; part < 4; ++part)
        readers.emplace_back([&, part] {
          for (int i = part; i < 100; i += 4) {
            while (true) {
              auto e = streams[i].next_event(5s);
              if (!e) break;
              if (e->event == "orders://changed") {
                got[i] = ms(Clock::now() - start);
                break;
              }
            }
            --pending;
          }
        });
      for (auto& t : readers) t.join();
      last.push_back(*std::max_element(got.begin(), got.end()));
    }
  }
  state.counters["last_frame_p50_ms"] = percentile(last, 0.5);
  state.counters["last_frame_max_ms"] = percentile(last, 1.0);
  state.counters["publish_ms"] = percentile(publish, 0.5);
}
BENCHMARK(BM_PublishToHundredStreams)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamCatchesUp10000(benchmark::State& state) {
  HubApp hub;
  hub.serve();
  auto screen = hub.screen("Grill");
  pos_core::json::Value data = pos_core::json::Value::object();
  data.push_member("localIds", pos_core::json::Value::array());
  for (int i = 0; i < 10'000; ++i)
    if (!hub.app().hub_publish(pos_core::hub::push::PushEvent{"tavelo_test", "orders://changed", {"station:Grill"}, data}))
      return state.SkipWithError("publish");
  double took = 0;
  for (auto _ : state) {
    auto c = hub.connect();
    if (!c) return state.SkipWithError("connect");
    const auto start = Clock::now();
    auto head = c->open_stream("/hub/x/tavelo_test/events",
                               {{"Authorization", "token " + screen.credential()}, {"Last-Event-ID", "0"}});
    if (!head || head->status != 200) return state.SkipWithError("stream");
    int got = 0;
    while (got < 10'000) {
      auto e = c->next_event(10s);
      if (!e) return state.SkipWithError("stream ended");
      if (e->event == "orders://changed") ++got;
    }
    took = ms(Clock::now() - start);
  }
  state.counters["catch_up_ms"] = took;
  state.counters["events_per_s"] = took > 0 ? 10'000 / (took / 1000) : 0;
}
BENCHMARK(BM_StreamCatchesUp10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PruneADaysLog(benchmark::State& state) {
  HubApp hub;
  pos_core::json::Value data = pos_core::json::Value::object();
  data.push_member("localIds", pos_core::json::Value::array());
  const pos_core::hub::push::PushEvent event{"tavelo_test", "orders://changed", {"station:Grill"}, data};
  const auto now = hub.app().deps().clock->now();
  auto filled = hub.app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    TRY(conn.exec("BEGIN"));
    for (int i = 0; i < 50'000; ++i) TRY(pos_core::hub::push::append(conn, event, now - std::chrono::seconds(i % 3600)));
    TRY(conn.exec("COMMIT"));
    return {};
  });
  if (!filled) return state.SkipWithError("the log was not filled");
  std::vector<double> checks;
  for (auto _ : state) {
    for (int i = 0; i < 50; ++i) {
      const auto start = Clock::now();
      auto pruned = hub.app().hub_prune_events();
      checks.push_back(ms(Clock::now() - start));
      if (!pruned || *pruned != 0) return state.SkipWithError("pruned what it should keep");
    }
  }
  state.counters["prune_p50_ms"] = percentile(checks, 0.5);
  state.counters["prune_max_ms"] = checks.empty() ? 0 : *std::max_element(checks.begin(), checks.end());
}
BENCHMARK(BM_PruneADaysLog)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
