// Guest QR speed on a started restaurant service (real database in a
// temporary directory).
//
// BM_QrListFiveHundred: `Restaurant::qr_list` over 500 stored requests of 10
// lines each, the purge included (target: under 20 ms).
// BM_QrFeedPassTwoHundred: one `Restaurant::qr_feed_once` storing 200 changed
// requests from an in-process feed (target: under 50 ms).
// BM_QrApproveTwentyLines: `Restaurant::qr_approve` of a 20-line request into
// a new order with its fire, no kitchen printer (target: under 50 ms).
// Counters: p50 / p99 in ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "restaurant_core/qr/record.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/service.hpp"
#include "timing.hpp"

namespace {

namespace json = pos_core::json;
using bench::percentile;
using bench::timed_ms;
using restaurant_core::RestResult;

constexpr std::string_view kQrOutlet = R"({"enabled":1,"qr":{"enabled":true,"watch_key":"k","max_qty":10}})";

// Builds one request record as JSON text. The pieces passed to fmt::format double their literal
// braces, while the closing piece is appended unformatted and uses single ones. `version` lands in
// "modified" ("m1", "m2", ...), so the same name with a higher version is a changed record.
std::string qr_request(const std::string& name, int lines, int version) {
  std::string out = fmt::format(R"({{"name":"{}","kind":"order","status":"pending","request_no":1,"table":"T1",)"
                                R"("modified":"m{}","guest_name":"Guest","lines":[)",
                                name, version);
  // Line numbers start at 1, and the comma goes in front of each line but the first, so no
  // trailing comma breaks the JSON.
  for (int i = 1; i <= lines; ++i)
    out += fmt::format(R"({}{{"line_no":{},"item_code":"TEA","item_name":"Tea","qty":"1","rate":"1.5","amount":"1.5",)"
                       R"("modifiers":[{{"group":"Size","option":"Large","price_delta":0.5,"qty":1}}]}})",
                       i > 1 ? "," : "", i);
  return out + R"(],"subtotal":"15","total":"15"})";
}

// Aborts on text that does not parse: the input is built in this file, so a failure is a mistake
// in the builders and not something to measure.
json::Value parsed(const std::string& text) {
  auto v = json::parse(text);
  if (!v) std::abort();
  return std::move(*v);
}

// Seeds one request through the service's own connection, stamped with the service's clock. False
// means the database step failed, and callers then stop the benchmark.
bool store(restaurant_testing::Service& s, const std::string& text) {
  auto r = s.restaurant().db([&](pos_core::db::Connection& c) {
    return restaurant_core::qr::upsert(c, parsed(text), s.clock().now());
  });
  return r.has_value();
}

// Answers each fetch with a copy of `next`, whatever the arguments ask for. The benchmark keeps a
// shared pointer to the feed it hands the service, so it can replace `next` between passes.
class ScriptFeed final : public restaurant_core::service::QrFeed {
 public:
  RestResult<json::Value> fetch(std::string_view, std::string_view, std::string_view,
                                std::optional<std::int64_t>) const override {
    return next;
  }
  json::Value next;
};

void BM_QrListFiveHundred(benchmark::State& state) {
  restaurant_testing::Service s(kQrOutlet);
  for (int i = 0; i < 500; ++i)
    if (!store(s, qr_request(fmt::format("QR-{:04}", i), 10, 1))) return state.SkipWithError("seed failed");
  std::vector<double> times;
  for (auto _ : state) {
    std::size_t listed = 0;
    times.push_back(timed_ms([&] {
      if (auto v = s.restaurant().qr_list()) listed = v->size();
    }));
    // `listed` stays 0 when the call fails, so this one check catches both an error and a short
    // list.
    if (listed != 500) return state.SkipWithError("qr_list did not list 500");
  }
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["p99_ms"] = percentile(times, 0.99);
}

void BM_QrFeedPassTwoHundred(benchmark::State& state) {
  restaurant_testing::Service s(kQrOutlet);
  auto feed = std::make_shared<ScriptFeed>();
  s.restaurant().set_qr_feed(feed);
  std::vector<double> times;
  int version = 0;
  for (auto _ : state) {
    ++version;
    std::string answer = R"({"ok":true,"v":)" + std::to_string(version) + R"(,"requests":[)";
    // The names QR-0000 to QR-0199 repeat in each pass with a new "modified". The first pass
    // therefore meets an empty store, and later passes bring changes to requests already there.
    for (int i = 0; i < 200; ++i) answer += (i ? "," : "") + qr_request(fmt::format("QR-{:04}", i), 3, version);
    feed->next = parsed(answer + "]}");
    bool ok = false;
    // Only the feed pass is inside timed_ms. Building and parsing the answer still counts in the
    // library's own time column, so read the p50 and p99 counters for the pass itself.
    times.push_back(timed_ms([&] { ok = s.restaurant().qr_feed_once().has_value(); }));
    if (!ok) return state.SkipWithError("the feed pass failed");
  }
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["p99_ms"] = percentile(times, 0.99);
}

void BM_QrApproveTwentyLines(benchmark::State& state) {
  restaurant_testing::Service s(kQrOutlet);
  std::vector<double> times;
  int n = 0;
  for (auto _ : state) {
    // A fresh name each round (QR-A0, QR-A1, ...) keeps a request approved earlier from being
    // approved again.
    const std::string name = fmt::format("QR-A{}", n++);
    state.PauseTiming();
    // Each approval opens a new order at the table, so the table is emptied between rounds.
    s.exec("DELETE FROM rest_order");
    const bool seeded = store(s, qr_request(name, 20, 1));
    state.ResumeTiming();
    if (!seeded) return state.SkipWithError("seed failed");
    // Carries the error text out of the timed lambda, where the result itself is destroyed.
    std::optional<std::string> failed;
    times.push_back(timed_ms([&] {
      auto r = s.restaurant().qr_approve({name, std::nullopt, std::nullopt, 2});
      if (!r) failed = r.error().message;
    }));
    if (failed) return state.SkipWithError(("qr_approve failed: " + *failed).c_str());
  }
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["p99_ms"] = percentile(times, 0.99);
}

// With a fixed count the library does not rerun the function to find one, which would repeat the
// seeding of 500 requests.
BENCHMARK(BM_QrListFiveHundred)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_QrFeedPassTwoHundred)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_QrApproveTwentyLines)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
