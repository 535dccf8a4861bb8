// The outlet hub's pairing and device administration: its HTTPS server on
// loopback (real TLS, pinned) in front of a PosApp seeded as the hub, the
// ERP server an in-memory one that answers at once.
//
// BM_PairOneTill: a till pairs ("hub.pair") with a fresh code on a new
// connection, as a till does once, 200 times. Counters "pair_p50_ms",
// "pair_p99_ms" (target: p50 under 50).
//
// BM_TwentyTillsTwentyCodesAtOnce: twenty tills, each with a code of its
// own, pair at the same moment from twenty loopback addresses; the time
// until the last has its credentials, 10 rounds. Counters "all_paired_p50_ms",
// "all_paired_max_ms" (target: all within 2000).
//
// BM_HeartbeatWithDirectory500: "hub.heartbeat" from one till on a kept-alive
// connection while 500 devices are paired (the answer carries the device
// directory), 500 calls. Counters "heartbeat_p50_ms", "heartbeat_p99_ms"
// (target: p50 under 5).
//
// BM_PairedDevices500: the paired-device list of 500 rows the settings page
// shows (`hub_paired_terminals`), 200 times. Counters "list_p50_ms",
// "list_p99_ms" (target: under 10).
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
#include "pos_core/hub/secrets.hpp"
#include "pos_core/repo/branch.hpp"
#include "tavelo_testing/hub_app.hpp"
#include "tavelo_testing/scripted_transport.hpp"

namespace {

namespace json = pos_core::json;
using Clock = std::chrono::steady_clock;
using tavelo_testing::HubApp;
using tavelo_testing::HubConnection;
using tavelo_testing::ScriptedTransport;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

const std::vector<std::pair<std::string, std::string>> kJson = {{"Content-Type", "application/json"}};
const std::string kPair = "/api/method/tavelo_pos_api.api.hub.pair";
const std::string kHeartbeat = "/api/method/tavelo_pos_api.api.hub.heartbeat";

// A hub whose ERP server registers every till at once, with the device
// directory on.
class PairingHub {
 public:
  PairingHub()
      : hub_(true, nullptr, {}, nullptr,
             [](pos_core::extension::Extensions& e) { e.device_directory = true; }) {
    hub_.fixture().register_device("https://erp.example.com");
    tavelo_testing::answer_registrations(*erp_);
    hub_.app().set_transport(erp_);
    hub_.serve();
  }
  HubApp& hub() { return hub_; }

  // A live code, stored as the hub stores the codes it issues.
  std::string code() {
    const std::string digits = pos_core::hub::new_pairing_code();
    const auto now = hub_.clock().now();
    if (!pos_core::repo::branch::insert_code(hub_.conn(), pos_core::hub::pairing_code_hash(digits), std::nullopt,
                                             now + std::chrono::seconds(600), now))
      return {};
    return digits;
  }

  static std::string pair_body(const std::string& code, const std::string& device_id) {
    json::Value a = json::Value::object();
    a.push_member("code", code);
    a.push_member("device_id", device_id);
    a.push_member("device_name", "Till " + device_id);
    a.push_member("app_version", "1.4.0");
    a.push_member("platform", "linux");
    a.push_member("device_type", "restaurant_pos");
    return json::to_string(a);
  }

  // One pairing on a new connection; false when it did not pair.
  bool pair(const std::string& code, const std::string& device_id, const std::optional<std::string>& source) {
    auto c = hub_.connect(source);
    if (!c) return false;
    auto r = c->request("POST", kPair, pair_body(code, device_id), kJson);
    return r && r->status == 200;
  }

 private:
  HubApp hub_;
  std::shared_ptr<ScriptedTransport> erp_ = std::make_shared<ScriptedTransport>();
};

void BM_PairOneTill(benchmark::State& state) {
  PairingHub hub;
  std::vector<double> took;
  int n = 0;
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) {
      const std::string code = hub.code();
      const auto start = Clock::now();
      if (!hub.pair(code, "dev-one-" + std::to_string(n++), std::nullopt)) return state.SkipWithError("pairing failed");
      took.push_back(ms(Clock::now() - start));
    }
  }
  state.counters["pair_p50_ms"] = percentile(took, 0.5);
  state.counters["pair_p99_ms"] = percentile(took, 0.99);
}
BENCHMARK(BM_PairOneTill)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TwentyTillsTwentyCodesAtOnce(benchmark::State& state) {
  PairingHub hub;
  std::vector<double> rounds;
  int n = 0;
  for (auto _ : state) {
    for (int round = 0; round < 10; ++round) {
      std::vector<std::string> codes;
      for (int i = 0; i < 20; ++i) codes.push_back(hub.code());
      std::atomic<int> paired{0};
      std::vector<std::thread> tills;
      const auto start = Clock::now();
      for (int i = 0; i < 20; ++i)
        tills.emplace_back([&, i, id = "dev-" + std::to_string(n + i)] {
          if (hub.pair(codes[i], id, "127.0.0." + std::to_string(2 + i))) ++paired;
        });
      for (auto& t : tills) t.join();
      rounds.push_back(ms(Clock::now() - start));
      n += 20;
      if (paired != 20) return state.SkipWithError("a till did not pair");
    }
  }
  state.counters["all_paired_p50_ms"] = percentile(rounds, 0.5);
  state.counters["all_paired_max_ms"] = percentile(rounds, 1.0);
}
BENCHMARK(BM_TwentyTillsTwentyCodesAtOnce)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HeartbeatWithDirectory500(benchmark::State& state) {
  PairingHub hub;
  std::vector<tavelo_testing::SeededTill> tills;
  for (int i = 0; i < 500; ++i) tills.push_back(hub.hub().till("Till " + std::to_string(i), "restaurant_pos"));
  auto c = hub.hub().connect();
  if (!c) return state.SkipWithError("connect");
  auto headers = kJson;
  headers.emplace_back("Authorization", tills[7].authorization());
  std::vector<double> took;
  for (auto _ : state) {
    for (int i = 0; i < 500; ++i) {
      const auto start = Clock::now();
      auto r = c->request("POST", kHeartbeat, R"({"pending":3})", headers);
      if (!r || r->status != 200) return state.SkipWithError("heartbeat failed");
      if (i == 0 && r->body.find(tills[499].device_id) == std::string::npos)
        return state.SkipWithError("the directory is not in the answer");
      took.push_back(ms(Clock::now() - start));
    }
  }
  state.counters["heartbeat_p50_ms"] = percentile(took, 0.5);
  state.counters["heartbeat_p99_ms"] = percentile(took, 0.99);
}
BENCHMARK(BM_HeartbeatWithDirectory500)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PairedDevices500(benchmark::State& state) {
  PairingHub hub;
  for (int i = 0; i < 500; ++i) hub.hub().till("Till " + std::to_string(i), "restaurant_pos");
  std::vector<double> took;
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) {
      const auto start = Clock::now();
      auto list = hub.hub().app().hub_paired_terminals();
      if (!list || list->size() != 500) return state.SkipWithError("listing failed");
      took.push_back(ms(Clock::now() - start));
    }
  }
  state.counters["list_p50_ms"] = percentile(took, 0.5);
  state.counters["list_p99_ms"] = percentile(took, 0.99);
}
BENCHMARK(BM_PairedDevices500)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
