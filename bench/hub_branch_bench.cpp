// The outlet hub's branch store under a month of an outlet's sales: a hub
// (PosApp seeded as the hub, on a SQLite file in a temporary folder removed
// at exit) holding 20,000 branch invoices of 8 lines each from four paired
// tills, over a catalogue of 200 stocked items. The hub is seeded once per
// process, in one transaction, through the writers the push itself uses
// (branch event, foreign outbox event, branch invoice with its stock lines);
// all but the newest 300 are then marked as synced with the server. The
// methods are called through `PosApp::hub_dispatch` as the hub's server
// calls them for a paired till (authentication included; no TLS or HTTP).
//
// BM_PushFiftySales: "sync.push_batch" of 50 new 8-line sales (new event and
// document ids every iteration) from one paired till, with the stock
// re-emission of the touched items. Counters "push_p50_ms" / "push_p99_ms"
// (target: the median under 300), "per_event_p50_ms", and "reemit_p50_ms":
// the stock re-emission of the same items alone, run again after the push
// in a transaction that is rolled back (its share of the push).
//
// BM_ListInvoicesSearch: "hub.list_invoices" with a search text and limit
// 50 over the 20,000 (target: under 30 ms). Arg 0 searches an offline number
// that matches one invoice (every row is looked at); arg 1 a customer's name
// that one invoice in twenty has (the newest 50 of them). Counters
// "list_p50_ms", "list_p99_ms", "rows".
//
// BM_GetInvoiceFortyLines: "hub.get_invoice" of a pushed 40-line sale with
// its server totals (target: under 10 ms). Counters "get_p50_ms",
// "get_p99_ms", "lines".
//
// Counter "seed_ms" is the time the seeding took (reported on every run).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/json/canonical.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/repo/relay_log.hpp"
#include "tavelo_testing/hub_app.hpp"
#include "tavelo_testing/sales_till.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "timing.hpp"

namespace {

namespace json = pos_core::json;
namespace repo = pos_core::repo;
using bench::percentile;
using bench::timed_ms;
using pos_core::hub::service::HubReply;
using pos_core::hub::service::HubRequest;
using tavelo_testing::HubApp;
using tavelo_testing::SeededTill;

constexpr int kInvoices = 20'000;
constexpr int kUnsynced = 300;
constexpr int kItems = 200;
constexpr int kTills = 4;
constexpr int kLines = 8;
constexpr int kBatch = 50;
constexpr int kBigLines = 40;
const std::string kBigInvoice = "01890000-0000-7000-8000-b16000000040";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "hub_branch_bench: %s\n", what.c_str());
  std::abort();
}

template <class R>
void must(const R& r, std::string_view what) {
  if (!r) die(std::string(what) + ": " + r.error().message);
}

std::string item_code(int n) { return fmt::format("ITEM-{:03d}", n); }

// A sale as a till pushes it: `lines` lines of catalogue items chosen from
// `seed`, paid in cash, for `customer`.
json::Value sale_payload(const std::string& local_id, const std::string& number, int lines, int seed,
                         const std::string& customer, const std::string& iso_time) {
  json::Value items = json::Value::array();
  std::int64_t net_minor = 0;
  for (int l = 0; l < lines; ++l) {
    const int item = (seed * 7 + l * 13) % kItems;
    const int qty = 1 + (seed + l) % 3;
    const std::int64_t rate_minor = 500 + item * 25;
    net_minor += qty * rate_minor;
    json::Value line = json::Value::object();
    line.push_member("against_line_no", json::Value());
    line.push_member("against_row_name", json::Value());
    line.push_member("amount", fmt::format("{}.{:02d}", qty * rate_minor / 100, qty * rate_minor % 100));
    line.push_member("conversion_factor", "1");
    line.push_member("discount_percentage", "0");
    line.push_member("is_free_item", false);
    line.push_member("item_code", item_code(item));
    line.push_member("item_name", "Item " + item_code(item));
    line.push_member("item_tax_template", json::Value());
    line.push_member("line_no", static_cast<std::int64_t>(l + 1));
    line.push_member("price_list_rate", fmt::format("{}.{:02d}", rate_minor / 100, rate_minor % 100));
    line.push_member("pricing_rules", json::Value::array());
    line.push_member("qty", std::to_string(qty));
    line.push_member("rate", fmt::format("{}.{:02d}", rate_minor / 100, rate_minor % 100));
    line.push_member("uom", "Nos");
    items.push(std::move(line));
  }
  const std::int64_t tax_minor = net_minor * 15 / 100;
  const std::int64_t grand_minor = net_minor + tax_minor;
  auto money = [](std::int64_t m) { return fmt::format("{}.{:02d}", m / 100, m % 100); };
  json::Value totals = json::Value::object();
  totals.push_member("grand_total", money(grand_minor));
  totals.push_member("net_total", money(net_minor));
  totals.push_member("paid_amount", money(grand_minor));
  totals.push_member("rounded_total", money(grand_minor));
  totals.push_member("rounding_adjustment", "0.00");
  totals.push_member("total_taxes", money(tax_minor));
  json::Value cash = json::Value::object();
  cash.push_member("amount", money(grand_minor));
  cash.push_member("mode_of_payment", "Cash");
  json::Value payments = json::Value::array();
  payments.push(std::move(cash));

  json::Value p = json::Value::object();
  p.push_member("cashier", "u1");
  p.push_member("client_totals", std::move(totals));
  p.push_member("company", "Tavelo Foods");
  p.push_member("currency", "SAR");
  p.push_member("customer", customer);
  p.push_member("customer_local_id", json::Value());
  p.push_member("is_return", false);
  p.push_member("items", std::move(items));
  p.push_member("local_id", local_id);
  p.push_member("offline_number", number);
  p.push_member("payments", std::move(payments));
  p.push_member("pos_profile", "Main POS");
  p.push_member("posting_date", iso_time.substr(0, 10));
  p.push_member("posting_time", iso_time.substr(11, 8));
  p.push_member("remarks", json::Value());
  p.push_member("return_against", json::Value());
  p.push_member("return_against_local_id", json::Value());
  p.push_member("taxes_and_charges", "VAT 15% - AF");
  return p;
}

// One sale in twenty for a named customer (twenty of them), the rest walk-in.
std::string customer_of(int n) {
  return n % 20 == 0 ? fmt::format("Amal Haddad {}", (n / 20) % 20) : "Walk-in Customer";
}

// An event of the till's outbox carrying `payload`.
json::Value push_event(const std::string& event_id, json::Value payload, std::int64_t sequence) {
  std::string canonical;
  json::canonical::write_value(payload, canonical);
  json::Value e = json::Value::object();
  e.push_member("event_id", event_id);
  e.push_member("aggregate_type", "Sales Invoice");
  e.push_member("operation", "submit");
  e.push_member("local_id", payload.find("local_id")->as_string());
  e.push_member("payload", std::move(payload));
  e.push_member("payload_hash", json::canonical::sha256_hex(canonical));
  e.push_member("sequence_no", sequence);
  return e;
}

struct SeededHub {
  HubApp hub;
  std::vector<SeededTill> tills;
  double seed_ms = 0;
  int pushed = 0;

  SeededHub() {
    const auto t0 = std::chrono::steady_clock::now();
    auto& conn = hub.conn();
    const auto now = hub.clock().now();
    tavelo_testing::cache_profile(conn, now, 2, [](json::Value& raw) { tavelo_testing::sales_profile(raw, false); });
    auto profile = repo::profile::load(conn);
    must(profile, "load profile");
    if (!*profile) die("no profile");
    const std::string warehouse = (*profile)->bootstrap.profile.warehouse;
    for (int t = 0; t < kTills; ++t) tills.push_back(hub.till(fmt::format("Till {}", t + 1), "till"));

    must(conn.exec("BEGIN IMMEDIATE"), "begin");
    int rows = 0;
    for (int i = 0; i < kItems; ++i) {
      tavelo_testing::TestItem item(item_code(i), fmt::format("{}.{:02d}", (500 + i * 25) / 100, (500 + i * 25) % 100));
      tavelo_testing::insert_item(conn, item.stocked(), 2, rows);
      must(conn.execute("INSERT INTO stock_snapshot (name, item_code, warehouse, actual_qty, reserved_qty, as_of) "
                        "VALUES (?1, ?2, ?3, '5000', '0', '2026-01-01T00:00:00.000Z')",
                        "STK-" + item_code(i), item_code(i), warehouse),
           "stock");
    }
    for (int i = 0; i < kInvoices; ++i) {
      const SeededTill& till = tills[static_cast<std::size_t>(i % kTills)];
      const auto at = now - std::chrono::minutes(2 * (kInvoices - i));
      const std::string iso = pos_core::clock::iso(at);
      const std::string local_id = fmt::format("01890000-0000-7000-8000-{:012d}", i);
      const std::string number = fmt::format("T{}-{:06d}", i % kTills + 1, i / kTills + 1);
      record(till, fmt::format("seed-{}", i), sale_payload(local_id, number, kLines, i, customer_of(i), iso),
             i / kTills + 1, fmt::format("T{}", i % kTills + 1), at);
    }
    // The 40-line sale, with the server's totals on a later event.
    record(tills[0], "seed-big", sale_payload(kBigInvoice, "T1-900001", kBigLines, 7, "Walk-in Customer",
                                              pos_core::clock::iso(now - std::chrono::minutes(1))),
           900001, "T1", now - std::chrono::minutes(1));
    must(conn.execute("INSERT INTO branch_event (event_id, device_id, aggregate_type, local_id, sequence_no, "
                      "payload_hash, status, erp_name, totals_json, received_at, updated_at) VALUES ('seed-big-2', ?1, "
                      "'Sales Invoice', ?2, 900002, 'h', 'synced', 'ACC-SINV-2026-99999', "
                      "'{\"grand_total\":\"1000.00\",\"rounded_total\":\"1000.00\"}', ?3, ?3)",
                      tills[0].device_id, kBigInvoice, pos_core::clock::iso(now)),
         "server totals");
    // What the server has taken: all but the newest.
    const std::string cut = fmt::format("01890000-0000-7000-8000-{:012d}", kInvoices - kUnsynced);
    must(conn.execute("UPDATE branch_invoice SET sync_state = 'synced', erp_name = 'ACC-SINV-2026-' || "
                      "substr(local_id, -5) WHERE local_id < ?1",
                      cut),
         "synced invoices");
    must(conn.execute("UPDATE branch_event SET status = 'synced', erp_name = 'ACC-SINV-2026-' || substr(local_id, -5) "
                      "WHERE local_id < ?1",
                      cut),
         "synced events");
    must(conn.execute("UPDATE sync_outbox SET state = 'done' WHERE aggregate_local_id < ?1", cut), "done events");
    must(conn.exec("COMMIT"), "commit");
    hub.app().refresh_counts();
    seed_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }

  // One sale stored as an accepted push stores it.
  void record(const SeededTill& till, const std::string& event_id, const json::Value& payload, std::int64_t sequence,
              const std::string& device_short, pos_core::clock::Instant at) {
    std::string canonical;
    json::canonical::write_value(payload, canonical);
    const std::string hash = json::canonical::sha256_hex(canonical);
    const std::string local_id = payload.find("local_id")->as_string();
    auto& conn = hub.conn();
    must(repo::branch::insert_event(
             conn, {event_id, till.device_id, till.terminal_id, "Sales Invoice", local_id, sequence, hash}, at),
         "branch event");
    must(repo::outbox::insert_foreign(conn,
                                      {payload.find("offline_number")->as_string() + " · Sale", std::nullopt, event_id,
                                       "Sales Invoice", "submit", local_id, canonical, hash, till.device_id,
                                       sequence},
                                      at),
         "outbox event");
    repo::branch::BranchInvoiceInput in;
    in.device_short = device_short;
    in.event_id = event_id;
    in.device_id = till.device_id;
    in.payload = canonical;
    in.with_stock_lines = true;
    must(repo::branch::record_invoice(conn, in, at), "branch invoice");
  }

  HubReply call(const SeededTill& till, std::string method, json::Value params) {
    HubRequest r;
    r.method = std::move(method);
    r.authorization = till.authorization();
    r.params = std::move(params);
    r.peer = pos_core::hub::IpAddress::parse("10.0.0.5");
    return hub.app().hub_dispatch(r);
  }
};

std::unique_ptr<SeededHub> g_hub;

SeededHub& seeded() {
  if (!g_hub) g_hub = std::make_unique<SeededHub>();
  return *g_hub;
}

void BM_PushFiftySales(benchmark::State& state) {
  SeededHub& h = seeded();
  const SeededTill& till = h.tills[1];
  std::vector<double> push, per_event, reemit;
  for (auto _ : state) {
    state.PauseTiming();
    const int run = h.pushed++;
    json::Value events = json::Value::array();
    std::vector<std::string> codes;
    for (int e = 0; e < kBatch; ++e) {
      const int n = run * kBatch + e;
      json::Value payload =
          sale_payload(fmt::format("01890000-0000-7000-8000-7{:011d}", n), fmt::format("T2-{:06d}", 500000 + n),
                       kLines, n, customer_of(n), pos_core::clock::iso(h.hub.clock().now()));
      for (const auto& line : payload.find("items")->as_array()) codes.push_back(line.find("item_code")->as_string());
      events.push(push_event(fmt::format("ev-push-{}", n), std::move(payload), 100000 + n));
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    json::Value params = json::Value::object();
    params.push_member("device_id", till.device_id);
    params.push_member("events", std::move(events));
    state.ResumeTiming();

    HubReply reply{json::Value()};
    const double ms = timed_ms([&] { reply = h.call(till, "sync.push_batch", std::move(params)); });

    state.PauseTiming();
    if (const auto* e = reply.error()) return state.SkipWithError(("push: " + e->message).c_str());
    for (const auto& r : reply.json()->as_array())
      if (r.find("status")->as_string() != "ok") return state.SkipWithError("an event was not taken");
    push.push_back(ms);
    per_event.push_back(ms / kBatch);
    auto& conn = h.hub.conn();
    must(conn.exec("BEGIN IMMEDIATE"), "begin");
    reemit.push_back(timed_ms([&] { must(repo::branch::reemit_stock(conn, codes, h.hub.clock().now()), "reemit"); }));
    must(conn.exec("ROLLBACK"), "rollback");
    state.ResumeTiming();
  }
  state.counters["push_p50_ms"] = percentile(push, 0.5);
  state.counters["push_p99_ms"] = percentile(push, 0.99);
  state.counters["per_event_p50_ms"] = percentile(per_event, 0.5);
  state.counters["reemit_p50_ms"] = percentile(reemit, 0.5);
  state.counters["seed_ms"] = h.seed_ms;
  state.SetLabel("target: push median under 300 ms");
}

void BM_ListInvoicesSearch(benchmark::State& state) {
  SeededHub& h = seeded();
  const std::string query = state.range(0) == 0 ? "t3-002345" : "amal";
  std::vector<double> times;
  std::size_t rows = 0;
  for (auto _ : state) {
    json::Value filter = json::Value::object();
    filter.push_member("kind", "all");
    filter.push_member("limit", static_cast<std::int64_t>(50));
    filter.push_member("query", query);
    json::Value params = json::Value::object();
    params.push_member("filter", std::move(filter));
    HubReply reply{json::Value()};
    times.push_back(timed_ms([&] { reply = h.call(h.tills[0], "hub.list_invoices", std::move(params)); }));
    if (const auto* e = reply.error()) return state.SkipWithError(("list: " + e->message).c_str());
    rows = reply.json()->as_array().size();
  }
  if (rows == 0) return state.SkipWithError("the search found nothing");
  state.counters["list_p50_ms"] = percentile(times, 0.5);
  state.counters["list_p99_ms"] = percentile(times, 0.99);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["seed_ms"] = h.seed_ms;
  state.SetLabel("\"" + query + "\", target: under 30 ms");
}

void BM_GetInvoiceFortyLines(benchmark::State& state) {
  SeededHub& h = seeded();
  std::vector<double> times;
  std::size_t lines = 0;
  for (auto _ : state) {
    json::Value params = json::Value::object();
    params.push_member("local_id", kBigInvoice);
    HubReply reply{json::Value()};
    times.push_back(timed_ms([&] { reply = h.call(h.tills[2], "hub.get_invoice", std::move(params)); }));
    if (const auto* e = reply.error()) return state.SkipWithError(("get: " + e->message).c_str());
    lines = reply.json()->find("invoice")->find("lines")->as_array().size();
  }
  if (lines != static_cast<std::size_t>(kBigLines)) return state.SkipWithError("not the 40 lines");
  state.counters["get_p50_ms"] = percentile(times, 0.5);
  state.counters["get_p99_ms"] = percentile(times, 0.99);
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["seed_ms"] = h.seed_ms;
  state.SetLabel("target: under 10 ms");
}

BENCHMARK(BM_PushFiftySales)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_ListInvoicesSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_GetInvoiceFortyLines)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The hub and its temporary folder go before the program's statics.
  g_hub.reset();
  return 0;
}
