// The outlet hub's site sync after a rush: 1,000 sales invoices of the
// sample outlet's order (ten tills' worth) queued on the outbox of the till
// that speaks to the site, drained by the sync worker's own
// steps (one locked sync run, then its wait, slept for real) to the
// in-memory site on loopback HTTPS, through the production transport as the
// till builds it: unpinned, the system's authorities with the site's own
// certificate trusted beside them (as an administrator's extra bundle), the
// host name checked.
//
// Two ways to the site, side by side in one run: "kept" (the transport keeps
// its connections and TLS sessions, one certificate store per transport)
// and "one_per_call" (a new connection, handshake and certificate store for
// every call, as the transport did before it kept them); each straight to
// the site on loopback (second argument 0) and through a relay that holds
// every chunk 20 ms each way (20: a site in the cloud, about 40 ms a round
// trip, `SlowLink`).
//
// Counters: "drain_ms" (queued to nothing left), "calls" and "calls_per_s"
// (every call to the site: pushes, the bootstrap, pulls, status checks),
// "push_calls", "invoices_per_s", "connections" (opened at the site),
// "resumed" (of them, TLS sessions resumed), "waited_ms" (the worker's
// sleeps between runs), "cycles". Goal: a rush of ten tills at the site
// within a minute.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "pos_core/db/connection.hpp"
#include "pos_core/db/open.hpp"
#include "pos_core/erp/authorities.hpp"
#include "pos_core/erp/http.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/sync/worker.hpp"
#include "tavelo_testing/demo_outlet.hpp"
#include "tavelo_testing/fake_erp.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/https_till.hpp"
#include "tavelo_testing/sample_invoice.hpp"
#include "tavelo_testing/slow_link.hpp"
#include "tavelo_testing/temp_dir.hpp"
#include "tavelo_testing/test_cert.hpp"

namespace {

using namespace pos_core;
using Clock = std::chrono::steady_clock;

constexpr int kInvoices = 1000;

// Counts the calls of the transport it wraps.
class CountedTransport final : public erp::ErpTransport {
 public:
  explicit CountedTransport(std::shared_ptr<const erp::ErpTransport> inner) : inner_(std::move(inner)) {}
  erp::ErpResult<json::Value> call(std::string_view method, const json::Value& params) const override {
    ++calls_;
    if (method == "sync.push_batch") ++pushes_;
    auto r = inner_->call(method, params);
    if (!r) ++failed_;
    return r;
  }
  erp::ErpResult<erp::RawAnswer> get_raw(std::string_view method, const erp::QueryPairs& q) const override {
    ++calls_;
    return inner_->get_raw(method, q);
  }
  std::size_t calls() const { return calls_.load(); }
  std::size_t pushes() const { return pushes_.load(); }
  std::size_t failed() const { return failed_.load(); }

 private:
  std::shared_ptr<const erp::ErpTransport> inner_;
  mutable std::atomic<std::size_t> calls_{0}, pushes_{0}, failed_{0};
};

// One line of the sample order.
json::Value line(std::string_view code, std::string_view name, std::string_view name_ar, std::string_view rate) {
  json::Value l = json::Value::object();
  l.push_member("item_code", std::string(code));
  l.push_member("item_name", std::string(name));
  l.push_member("item_name_ar", std::string(name_ar));
  l.push_member("qty", "1");
  l.push_member("rate", std::string(rate));
  l.push_member("amount", std::string(rate));
  return l;
}

// The sample order's invoice as the till queues it.
json::Value invoice_payload(int i) {
  json::Value p = json::Value::object();
  p.push_member("offline_invoice_number", fmt::format("T{:02}-A{:05}", 1 + i % 10, i));
  p.push_member("customer", "Walk-in Customer");
  p.push_member("posting_date", "2026-01-05");
  json::Value items = json::Value::array();
  items.push(line("GRILLED-HAMMOUR", "Grilled Hammour", "هامور مشوي", "68.00"));
  items.push(line("GREEK-SALAD", "Greek Salad", "سلطة يونانية", "21.00"));
  items.push(line("UMM-ALI", "Umm Ali", "أم علي", "20.00"));
  items.push(line("WATER", "Water", "ماء", "3.00"));
  p.push_member("items", std::move(items));
  json::Value taxes = json::Value::array();
  json::Value vat = json::Value::object();
  vat.push_member("account_head", "VAT 15% - OB");
  vat.push_member("rate", "15");
  vat.push_member("tax_amount", "16.80");
  taxes.push(std::move(vat));
  p.push_member("taxes", std::move(taxes));
  json::Value payments = json::Value::array();
  json::Value card = json::Value::object();
  card.push_member("mode_of_payment", "Card");
  card.push_member("amount", "128.80");
  payments.push(std::move(card));
  p.push_member("payments", std::move(payments));
  p.push_member("grand_total", "128.80");
  return p;
}

// The rush: the invoices of ten tills on the hub, each queued for the site.
void queue_rush(tavelo_testing::HttpsTill& hub, benchmark::State& state) {
  auto done = hub.app().with_db([&](db::Connection& c) -> Result<void> {
    for (int i = 0; i < kInvoices; ++i)
      TRY(repo::invoice::insert(c, tavelo_testing::sample_sale(fmt::format("SINV-{:05}", i), fmt::format("T01-{}", i)),
                                hub.clock().now()));
    return {};
  });
  if (!done) state.SkipWithError("the invoices were not stored");
  for (int i = 0; i < kInvoices; i += 50) {
    auto r = hub.app().enqueue_with([&](app::EventTx& tx) -> Result<void> {
      for (int j = i; j < i + 50; ++j) {
        repo::outbox::NewEvent e;
        e.label = fmt::format("Sale T01-{}", j);
        e.aggregate_type = "Sales Invoice";
        e.operation = "submit";
        e.aggregate_local_id = fmt::format("SINV-{:05}", j);
        e.payload = invoice_payload(j);
        TRY(tx.enqueue(e));
      }
      return {};
    });
    if (!r) state.SkipWithError("the rush was not queued");
  }
}

// The site's certificate as an extra bundle of the system's authorities,
// for the whole program (before any request, as the till does at start).
const tavelo_testing::TestCert& trusted_site_cert() {
  static const tavelo_testing::TestCert cert = [] {
    tavelo_testing::TestCert c = tavelo_testing::make_test_cert("Olaya Bistro (sample site)");
    static tavelo_testing::TempDir dir;
    const auto path = dir / "site-authority.pem";
    std::ofstream(path, std::ios::binary) << c.cert_pem;
    if (!erp::authorities::trust_extra_bundle(path.string())) std::abort();
    return c;
  }();
  return cert;
}

void BM_SiteRush(benchmark::State& state) {
  const auto connections =
      state.range(0) == 0 ? erp::http::SiteConnections::Kept : erp::http::SiteConnections::OnePerCall;
  const std::chrono::milliseconds one_way{state.range(1)};
  state.SetLabel(fmt::format("{} rtt {} ms", connections == erp::http::SiteConnections::Kept ? "kept" : "one_per_call",
                             2 * one_way.count()));
  for (auto _ : state) {
    state.PauseTiming();
    tavelo_testing::FakeErpServer::Options options;
    options.cert = trusted_site_cert();
    tavelo_testing::FakeErpServer server(options);
    tavelo_testing::FakeErp site(server);
    site.set_bootstrap(tavelo_testing::demo_bootstrap("DEV-1", tavelo_testing::kDemoProfile));
    std::unique_ptr<tavelo_testing::SlowLink> link;
    std::string url = server.url();
    if (one_way.count() > 0) {
      link = std::make_unique<tavelo_testing::SlowLink>("127.0.0.1", server.port(), one_way, one_way);
      url = fmt::format("https://127.0.0.1:{}", link->port());
    }
    tavelo_testing::TempDir dir;
    auto clock = std::make_shared<tavelo_testing::FakeClock>();
    tavelo_testing::HttpsTill::prepare(dir.path(), url, *clock);
    tavelo_testing::HttpsTill hub(dir.path(), url, server.fingerprint(), clock);
    // The production factory's transport, unpinned as to a real site.
    erp::http::HttpTransportFactory factory(erp::MethodPrefixes{}, {}, std::nullopt, connections);
    auto made = factory.create(url, {"KEY", "SECRET"});
    if (!made) {
      state.SkipWithError("no transport");
      break;
    }
    auto counted = std::make_shared<CountedTransport>(*made);
    hub.app().set_transport(counted);
    queue_rush(hub, state);
    const auto opened_before = server.connections();
    const auto resumed_before = server.resumed_handshakes();
    state.ResumeTiming();

    const auto t0 = Clock::now();
    int cycles = 0;
    std::chrono::nanoseconds waited{0};
    while (cycles < 200) {
      ++cycles;
      const auto status = sync::sync_cycle(hub.ctx());
      if (status.pending == 0) break;
      const auto wait = sync::next_wait(hub.ctx());
      waited += wait;
      std::this_thread::sleep_for(wait);
    }
    const double drain_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

    state.PauseTiming();
    if (site.accepted().size() != static_cast<std::size_t>(kInvoices)) state.SkipWithError("not every invoice arrived");
    if (counted->failed() != 0) state.SkipWithError("a call failed");
    state.counters["drain_ms"] = drain_ms;
    state.counters["calls"] = static_cast<double>(counted->calls());
    state.counters["calls_per_s"] = static_cast<double>(counted->calls()) / (drain_ms / 1000.0);
    state.counters["push_calls"] = static_cast<double>(counted->pushes());
    state.counters["invoices_per_s"] = kInvoices / (drain_ms / 1000.0);
    state.counters["connections"] = static_cast<double>(server.connections() - opened_before);
    state.counters["resumed"] = static_cast<double>(server.resumed_handshakes() - resumed_before);
    state.counters["waited_ms"] = std::chrono::duration<double, std::milli>(waited).count();
    state.counters["cycles"] = cycles;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SiteRush)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 20})
    ->Args({0, 20})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
