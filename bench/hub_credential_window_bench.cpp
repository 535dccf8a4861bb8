// How long a new connection to the outlet hub takes to show its credential
// over a slow wireless link, and how many a credential window of a given
// length cuts off.
//
// The hub is the core's HTTPS server in front of an application seeded as
// the hub (the test extension's "echo" method), with its own limits but the
// credential window under test. Paired tills reach it through a relay on
// loopback that holds each chunk of bytes 300 to 800 ms each way (drawn per
// chunk, order kept), as a phone on a busy Wi-Fi sees it. Each connection
// is new: a full TLS handshake (1.3, or 1.2 with the second argument) and
// one call with the till's credential.
//
// BM_SlowLinkCredential/window_ms/tls12: 60 connections, 12 at a time;
// counters "answered" and "cut" (closed before their answer), and the
// times from connecting to the answer: "p50_ms", "p99_ms", "max_ms". The
// hub saw the credential one leg (300 to 800 ms) before the answer came.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pos_core/hub/server.hpp"
#include "tavelo_testing/hub_app.hpp"
#include "tavelo_testing/hub_client.hpp"
#include "tavelo_testing/slow_link.hpp"
#include "timing.hpp"

namespace {

using bench::percentile;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kConnections = 60;
constexpr int kAtOnce = 12;

void BM_SlowLinkCredential(benchmark::State& state) {
  const auto window = std::chrono::milliseconds(state.range(0));
  const bool tls12 = state.range(1) == 1;
  tavelo_testing::HubApp hub;
  const auto till = hub.till("Till 2");
  pos_core::hub::server::Limits limits;
  limits.authenticate = window;
  const std::uint16_t port = hub.serve(limits);
  tavelo_testing::SlowLink air("127.0.0.1", port, 300ms, 800ms, 2026);
  for (auto _ : state) {
    std::vector<double> times;
    std::atomic<int> cut{0};
    std::mutex mu;
    for (int done = 0; done < kConnections; done += kAtOnce) {
      std::vector<std::thread> batch;
      for (int i = 0; i < kAtOnce; ++i)
        batch.emplace_back([&] {
          const auto start = Clock::now();
          tavelo_testing::HubConnectOptions o;
          o.port = air.port();
          o.fingerprint = hub.cert().fingerprint;
          o.timeout = 30s;
          o.tls12 = tls12;
          auto c = tavelo_testing::HubConnection::open(o);
          if (!c) {
            ++cut;
            return;
          }
          auto r = c->request("POST", "/api/method/tavelo_test.api.echo", "{}",
                              {{"Authorization", till.authorization()}, {"Content-Type", "application/json"}}, 30s);
          if (!r || r->status != 200) {
            ++cut;
            return;
          }
          std::lock_guard lock(mu);
          times.push_back(bench::ms(Clock::now() - start));
        });
      for (auto& t : batch) t.join();
    }
    state.counters["answered"] = static_cast<double>(times.size());
    state.counters["cut"] = cut.load();
    state.counters["p50_ms"] = percentile(times, 0.50);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["max_ms"] = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
  }
}
BENCHMARK(BM_SlowLinkCredential)
    ->ArgNames({"window_ms", "tls12"})
    ->Args({2'000, 0})
    ->Args({3'000, 0})
    ->Args({2'000, 1})
    ->Args({4'000, 1})
    ->Args({std::chrono::milliseconds(pos_core::hub::server::kCredentialWindow).count(), 0})
    ->Args({std::chrono::milliseconds(pos_core::hub::server::kCredentialWindow).count(), 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
