// The sync engine against the fake ERP server on loopback HTTPS (the
// production transport, certificate pinned), in the same run as the calls it
// makes.
//
// BM_Push10000: 10,000 queued events pushed by push phases (batches of 20,
// at most 40 a run) until none is due. Counters: "events_per_s"; "call_ms"
// the time inside the transport's calls (TLS, HTTP, the server's work and
// the answer's parsing), "local_ms" the rest (leasing, recording the results
// and the counts: SQLite and the engine), "local_share" local over total.
//
// BM_DrainBacklog10000: 10,000 queued events drained by the sync worker's
// own steps (one locked sync run, then its wait, slept for real) against
// an instant server, until nothing is queued, beside the same backlog of
// another till pushed by push phases alone, one after the other (its
// calls alone). A backlog used to pause for the whole sync interval after
// every 800 events. Counters: "drain_ms", "push_alone_ms", "ratio" drain
// over pushing alone (target: at most 1.5), "cycles", "waited_ms" the
// worker's sleeps, "push_call_ms" the drain's time inside the push calls,
// "other_call_ms" the cycles' other calls (bootstrap, pulls, e-invoice
// status).
//
// BM_PullItemPage10000New / ...Again: one pulled page of 10,000 items (each
// with two barcodes and two units) as the pull phase takes it: the call,
// reading the answer as a page, applying it with its cursor in one
// transaction — into an empty catalogue (New: inserts) or over the same
// items (Again: updates). Counters: "page_ms" the whole
// step, "call_ms" (TLS, HTTP and parsing the 4 MB answer), "decode_ms",
// "apply_ms" (the local write). Target: under 500 ms.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "pos_core/db/connection.hpp"
#include "pos_core/db/open.hpp"
#include "pos_core/erp/decode.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/sync/pull.hpp"
#include "pos_core/sync/push.hpp"
#include "pos_core/sync/worker.hpp"
#include "tavelo_testing/fake_erp.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/https_till.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/sample_item.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace {

using namespace pos_core;
using Clock = std::chrono::steady_clock;

// Counts the time spent inside the calls of the transport it wraps.
class TimedTransport final : public erp::ErpTransport {
 public:
  explicit TimedTransport(std::shared_ptr<const erp::ErpTransport> inner) : inner_(std::move(inner)) {}
  erp::ErpResult<json::Value> call(std::string_view method, const json::Value& params) const override {
    const auto t0 = Clock::now();
    auto r = inner_->call(method, params);
    const auto spent = (Clock::now() - t0).count();
    spent_ += spent;
    if (method == "sync.push_batch") push_spent_ += spent;
    return r;
  }
  erp::ErpResult<erp::RawAnswer> get_raw(std::string_view method, const erp::QueryPairs& q) const override {
    return inner_->get_raw(method, q);
  }
  double ms() const { return static_cast<double>(spent_.load()) / 1e6; }
  double push_ms() const { return static_cast<double>(push_spent_.load()) / 1e6; }
  void reset() const { spent_ = 0; }

 private:
  std::shared_ptr<const erp::ErpTransport> inner_;
  mutable std::atomic<Clock::rep> spent_{0};
  mutable std::atomic<Clock::rep> push_spent_{0};
};

// A data folder registered for `server` with `events` queued customer
// changes over 500 customers.
void queue_backlog(const std::filesystem::path& dir, const tavelo_testing::FakeErpServer& server,
                   const tavelo_testing::FakeClock& clock, int events, benchmark::State& state) {
  tavelo_testing::HttpsTill::prepare(dir, server.url(), clock);
  auto conn = db::open_file(dir / "tavelo-pos.db");
  auto tx = db::Tx::begin(*conn);
  for (int i = 0; i < events; ++i) {
    repo::outbox::NewEvent e;
    e.label = "sale " + std::to_string(i);
    e.aggregate_type = "Customer";
    e.operation = "submit";
    e.aggregate_local_id = "C-" + std::to_string(i % 500);
    e.payload = json::Value::object();
    e.payload.push_member("customer_name", "Guest " + std::to_string(i));
    e.payload.push_member("mobile_no", "+96650000" + std::to_string(i));
    if (!repo::outbox::insert(*conn, e, clock.now())) state.SkipWithError("queue");
  }
  if (!tx->commit()) state.SkipWithError("commit");
}

// Push phases one after another until nothing is queued: the time of the
// pushing alone, in milliseconds.
double push_alone_ms(tavelo_testing::HttpsTill& till, const erp::ErpTransport& transport, benchmark::State& state) {
  const auto t0 = Clock::now();
  for (int runs = 0; runs < 100; ++runs) {
    if (sync::push_phase(till.ctx(), transport, "DEV-1")) {
      state.SkipWithError("a push stopped");
      break;
    }
    if (till.app().sync().snapshot().pending == 0) break;
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// One till over a fresh data folder with the backlog queued.
struct BacklogTill {
  BacklogTill(const tavelo_testing::FakeErpServer& server, int events, benchmark::State& state)
      : clock(std::make_shared<tavelo_testing::FakeClock>()) {
    queue_backlog(dir.path(), server, *clock, events, state);
    till = std::make_unique<tavelo_testing::HttpsTill>(dir.path(), server.url(), server.fingerprint(), clock);
    timed = std::make_shared<TimedTransport>(till->app().transport());
    till->app().set_transport(timed);
  }
  tavelo_testing::TempDir dir;
  std::shared_ptr<tavelo_testing::FakeClock> clock;
  std::unique_ptr<tavelo_testing::HttpsTill> till;
  std::shared_ptr<TimedTransport> timed;
};

void BM_DrainBacklog10000(benchmark::State& state) {
  constexpr int kEvents = 10'000;
  for (auto _ : state) {
    state.PauseTiming();
    tavelo_testing::FakeErpServer server;
    tavelo_testing::FakeErp erp(server);
    BacklogTill alone(server, kEvents, state);
    BacklogTill worker(server, kEvents, state);
    state.ResumeTiming();

    const double alone_ms = push_alone_ms(*alone.till, *alone.timed, state);
    // The worker's loop: a locked run, then its wait, slept for real.
    const auto t0 = Clock::now();
    int cycles = 0;
    std::chrono::nanoseconds waited{0};
    while (cycles < 100) {
      ++cycles;
      const auto status = sync::sync_cycle(worker.till->ctx());
      if (status.pending == 0) break;
      const auto wait = sync::next_wait(worker.till->ctx());
      waited += wait;
      std::this_thread::sleep_for(wait);
    }
    const double drain_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

    state.PauseTiming();
    if (erp.accepted().size() != static_cast<std::size_t>(2 * kEvents)) state.SkipWithError("not every event arrived");
    state.counters["drain_ms"] = drain_ms;
    state.counters["push_alone_ms"] = alone_ms;
    state.counters["ratio"] = drain_ms / alone_ms;
    state.counters["cycles"] = cycles;
    state.counters["waited_ms"] = std::chrono::duration<double, std::milli>(waited).count();
    state.counters["push_call_ms"] = worker.timed->push_ms();
    state.counters["other_call_ms"] = worker.timed->ms() - worker.timed->push_ms();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DrainBacklog10000)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_Push10000(benchmark::State& state) {
  constexpr int kEvents = 10'000;
  for (auto _ : state) {
    state.PauseTiming();
    tavelo_testing::FakeErpServer server;
    tavelo_testing::FakeErp erp(server);
    BacklogTill backlog(server, kEvents, state);
    state.ResumeTiming();

    const double total_ms = push_alone_ms(*backlog.till, *backlog.timed, state);

    state.PauseTiming();
    if (erp.accepted().size() != static_cast<std::size_t>(kEvents)) state.SkipWithError("not every event arrived");
    state.counters["events_per_s"] = kEvents / (total_ms / 1000.0);
    state.counters["total_ms"] = total_ms;
    state.counters["call_ms"] = backlog.timed->ms();
    state.counters["local_ms"] = total_ms - backlog.timed->ms();
    state.counters["local_share"] = (total_ms - backlog.timed->ms()) / total_ms;
    state.counters["calls"] = static_cast<double>(erp.calls("sync.push_batch"));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Push10000)->Iterations(3)->Unit(benchmark::kMillisecond);

// A till with the cached profile, over its own data folder.
struct PullTill {
  PullTill(const tavelo_testing::FakeErpServer& server) : clock(std::make_shared<tavelo_testing::FakeClock>()) {
    tavelo_testing::HttpsTill::prepare(dir.path(), server.url(), *clock);
    auto conn = db::open_file(dir.path() / "tavelo-pos.db");
    tavelo_testing::cache_profile(*conn, clock->now());
    till = std::make_unique<tavelo_testing::HttpsTill>(dir.path(), server.url(), server.fingerprint(), clock);
  }
  tavelo_testing::TempDir dir;
  std::shared_ptr<tavelo_testing::FakeClock> clock;
  std::unique_ptr<tavelo_testing::HttpsTill> till;
};

// One pulled page of 10,000 items; `fresh`: into a new till each iteration
// (inserts), else the same page again into the same till (updates).
void pull_item_page(benchmark::State& state, bool fresh) {
  constexpr int kItems = 10'000;
  tavelo_testing::FakeErpServer server;
  tavelo_testing::FakeErp erp(server);
  std::vector<json::Value> items;
  items.reserve(kItems);
  for (int i = 0; i < kItems; ++i) items.push_back(tavelo_testing::sample_item(i));
  erp.set_records("item", std::move(items));
  erp.set_page_size(kItems);
  auto till = std::make_unique<PullTill>(server);
  json::Value params = json::Value::object();
  params.push_member("device_id", "DEV-1");
  params.push_member("entity", "item");
  params.push_member("cursor", json::Value());
  params.push_member("limit", sync::kPullPageLimit);
  double call_ms = 0, decode_ms = 0, apply_ms = 0;
  int round = 0;  // state.iterations() stays 0 inside the loop
  for (auto _ : state) {
    if (fresh && round++ > 0) {
      state.PauseTiming();
      till.reset();
      till = std::make_unique<PullTill>(server);
      state.ResumeTiming();
    }
    app::PosApp& app = till->till->app();
    auto transport = app.transport();
    // What the pull phase does for one page: the call, reading the page,
    // then applying it with its cursor in one transaction.
    const auto t0 = Clock::now();
    auto answer = transport->call("sync.pull_changes", params);
    const auto t1 = Clock::now();
    auto page = answer ? erp::decode<erp::wire::PullPage>(std::move(*answer))
                       : erp::ErpResult<erp::wire::PullPage>(std::unexpected(answer.error()));
    const auto t2 = Clock::now();
    if (!page || page->records.size() != static_cast<std::size_t>(kItems)) {
      state.SkipWithError("the page did not arrive");
      break;
    }
    extension::PullCtx ctx;
    ctx.now = till->clock->now();
    auto applied = app.with_db([&](db::Connection& c) -> Result<std::optional<std::size_t>> {
      const auto mark = TRY(repo::outbox::pull_mark(c, "item"));
      return sync::apply_page(c, app.registry(), "item", *page, ctx, "bench-run", nullptr, mark);
    });
    const auto t3 = Clock::now();
    if (!applied) state.SkipWithError(applied.error().message.c_str());
    else if (!*applied) state.SkipWithError("the page was not applied");
    call_ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    decode_ms += std::chrono::duration<double, std::milli>(t2 - t1).count();
    apply_ms += std::chrono::duration<double, std::milli>(t3 - t2).count();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["page_ms"] = (call_ms + decode_ms + apply_ms) / n;
  state.counters["call_ms"] = call_ms / n;
  state.counters["decode_ms"] = decode_ms / n;
  state.counters["apply_ms"] = apply_ms / n;
  auto count = till->till->app().with_db([](db::Connection& c) { return c.query_int64("SELECT COUNT(*) FROM item"); });
  if (!count || **count != kItems) state.SkipWithError("the items were not stored");
}

void BM_PullItemPage10000New(benchmark::State& state) { pull_item_page(state, true); }
void BM_PullItemPage10000Again(benchmark::State& state) { pull_item_page(state, false); }
BENCHMARK(BM_PullItemPage10000New)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PullItemPage10000Again)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
