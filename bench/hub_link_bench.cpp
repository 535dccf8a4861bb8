// A paired till's link to its outlet hub on loopback (real TLS, pinned): the
// hub is a PosApp seeded as the hub and serving HTTPS, the till a PosApp
// paired with it through its own pairing code.
//
// BM_TerminalHubCall: 300 calls of the test extension's "echo" through
// terminal_hub_call. Counters "call_p50_ms" and "call_p99_ms" (targets: under
// 5 and 20). The link does not reuse connections: every call is a new TCP
// connection and TLS handshake (one HTTP handle per request), which is what
// these figures include.
//
// BM_FirstPullTenThousandItems: a first pull of 10,000 item records in pages
// of 500 ("sync.pull_changes"), once from the hub's relay log over the
// paired link and once from a server that holds the same records in memory
// (the fake ERP server, same TLS and page size), side by side. Counters
// "hub_ms", "site_ms" and "ratio" (target: at most 1.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "pos_core/app/hub_calls.hpp"
#include "pos_core/app/hub_link.hpp"
#include "pos_core/erp/pinned_link.hpp"
#include "pos_core/hub/secrets.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/relay_log.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/hub_app.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/scripted_transport.hpp"
#include "tavelo_testing/test_hub_extension.hpp"

namespace {

namespace json = pos_core::json;
using Clock = std::chrono::steady_clock;
using tavelo_testing::HubApp;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

json::Value item(int i) {
  json::Value v = json::Value::object();
  v.push_member("item_code", "ITEM-" + std::to_string(i));
  v.push_member("item_name", "Item number " + std::to_string(i));
  v.push_member("stock_uom", "Nos");
  v.push_member("disabled", 0);
  return v;
}

// A hub and a till paired with it.
struct PairedPair {
  HubApp hub;
  std::shared_ptr<tavelo_testing::ScriptedTransport> erp = std::make_shared<tavelo_testing::ScriptedTransport>();
  tavelo_testing::AppFixture till_fx;
  std::shared_ptr<pos_core::app::PosApp> till;
  std::uint16_t port = 0;
  std::string fingerprint;

  PairedPair() {
    hub.fixture().register_device("https://erp.example.com");
    tavelo_testing::cache_profile(hub.conn(), hub.clock().now());
    tavelo_testing::answer_registrations(*erp);
    hub.app().set_transport(erp);
    port = hub.serve();
    fingerprint = (*pos_core::repo::branch::load_config(hub.conn()))->fingerprint;
    till_fx.extensions().hub_extensions.push_back(std::make_shared<tavelo_testing::TestHubExtension>());
    till_fx.extensions().identifiers.method_prefixes.extra.push_back(std::string(tavelo_testing::kTestPrefix));
    till = *till_fx.start();
    const auto now = hub.clock().now();
    (void)pos_core::repo::branch::insert_code(hub.conn(), pos_core::hub::pairing_code_hash("123456"), std::nullopt,
                                              now + std::chrono::seconds(600), now);
    auto paired = pos_core::app::terminal_pair(*till, "127.0.0.1:" + std::to_string(port), "123456", fingerprint, "Bench");
    if (!paired) throw std::runtime_error(paired.error().message);
  }
};

void BM_TerminalHubCall(benchmark::State& state) {
  PairedPair p;
  const json::Value args = *json::parse(R"({"order":"O-1","lines":3})");
  std::vector<double> times;
  for (auto _ : state) {
    times.clear();
    for (int i = 0; i < 300; ++i) {
      const auto t0 = Clock::now();
      auto r = pos_core::app::terminal_hub_call(*p.till, tavelo_testing::kTestExtension, "echo", args);
      times.push_back(ms(Clock::now() - t0));
      if (!r) state.SkipWithError(r.error().message.c_str());
    }
  }
  state.counters["call_p50_ms"] = percentile(times, 0.5);
  state.counters["call_p99_ms"] = percentile(times, 0.99);
}
BENCHMARK(BM_TerminalHubCall)->Iterations(1)->Unit(benchmark::kMillisecond);

// Pages of `limit` records after `cursor` from `records`, in the server's form.
json::Value site_page(const std::vector<json::Value>& records, std::int64_t cursor, std::int64_t limit) {
  json::Value list = json::Value::array();
  const std::int64_t end = std::min<std::int64_t>(cursor + limit, static_cast<std::int64_t>(records.size()));
  for (std::int64_t i = cursor; i < end; ++i) list.push(records[static_cast<std::size_t>(i)]);
  json::Value page = json::Value::object();
  page.push_member("entity", "item");
  page.push_member("records", std::move(list));
  page.push_member("tombstones", json::Value::array());
  page.push_member("next_cursor", std::to_string(end));
  page.push_member("has_more", end < static_cast<std::int64_t>(records.size()));
  page.push_member("server_time", "2026-12-28 10:00:00");
  return page;
}

// Pulls every page; the number of records read.
std::size_t pull_all(const pos_core::erp::ErpTransport& t) {
  std::string cursor = "0";
  std::size_t read = 0;
  for (int pages = 0; pages < 1000; ++pages) {
    json::Value p = json::Value::object();
    p.push_member("entity", "item");
    p.push_member("cursor", cursor);
    p.push_member("limit", 500);
    auto page = t.call("sync.pull_changes", p);
    if (!page) return read;
    read += page->find("records")->as_array().size();
    const json::Value* next = page->find("next_cursor");
    if (next && next->is_string()) cursor = next->as_string();
    if (!page->find("has_more")->as_bool()) break;
  }
  return read;
}

void BM_FirstPullTenThousandItems(benchmark::State& state) {
  PairedPair p;
  std::vector<json::Value> records;
  for (int i = 0; i < 10'000; ++i) records.push_back(item(i));
  for (int i = 0; i < 10'000; ++i)
    (void)pos_core::repo::branch::relay_put(p.hub.conn(), "item", "ITEM-" + std::to_string(i), records[i],
                                            p.hub.clock().now());
  tavelo_testing::FakeErpServer site;
  site.on(tavelo_testing::FakeErpServer::core("sync.pull_changes"), [&](const tavelo_testing::FakeRequest& r) {
    const json::Value a = r.json();
    const std::int64_t cursor = std::stoll(a.find("cursor")->as_string());
    return tavelo_testing::FakeReply::message(site_page(records, cursor, 500));
  });
  auto site_link = pos_core::erp::pinned_transport_with(site.url(), site.fingerprint(),
                                                        pos_core::erp::TerminalCredentials{"k", "s"}, {});
  if (!site_link) {
    state.SkipWithError("no link to the site");
    return;
  }
  double hub_ms = 0;
  double site_ms = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    const std::size_t from_hub = pull_all(*p.till->transport());
    hub_ms = ms(Clock::now() - t0);
    t0 = Clock::now();
    const std::size_t from_site = pull_all(*site_link->transport);
    site_ms = ms(Clock::now() - t0);
    if (from_hub != 10'000 || from_site != 10'000) state.SkipWithError("a pull did not read every record");
  }
  state.counters["hub_ms"] = hub_ms;
  state.counters["site_ms"] = site_ms;
  state.counters["ratio"] = site_ms > 0 ? hub_ms / site_ms : 0;
}
BENCHMARK(BM_FirstPullTenThousandItems)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
