// Building a 30-line sale's "Sales Invoice" document and queuing it.
//
// BM_QueueInvoiceDocument: each iteration builds the document with
// payload::invoice_payload and its label, and queues it with
// repo::outbox::insert (canonical form, SHA-256, the "outbox_seq" number,
// the row) in one "BEGIN IMMEDIATE" transaction with its commit; in the same
// iteration and database it inserts the same canonical bytes and digest as
// an outbox row with one bare prepared statement (id, number and digest
// ready) in a transaction of its own. Counters: both times as min / median /
// max in microseconds, "queue_p50_us" / "queue_p99_us" and "bare_p50_us" /
// "bare_p99_us", and "ratio" of the medians (target: at most 2). The
// benchmarks after it time the build, the canonical text, the digest and
// the outbox insert alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/canonical.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/service/payload/invoice.hpp"
#include "sample_stats.hpp"
#include "timing.hpp"
#include "tavelo_testing/sample_invoice.hpp"
#include "tavelo_testing/test_db.hpp"

namespace {

using namespace pos_core;
using Clock = std::chrono::steady_clock;

Decimal D(std::string_view t) { return *Decimal::from_text(t); }

repo::invoice::NewInvoice thirty_lines() {
  auto inv = tavelo_testing::sample_sale("01890000-0000-7000-8000-000000000001", "T1-000001");
  inv.shift_local_id = "01890000-0000-7000-8000-0000000000aa";
  inv.taxes_and_charges = "VAT 15%";
  for (std::uint32_t i = 1; i <= 30; ++i) {
    repo::invoice::NewInvoiceItem it;
    it.line_no = i;
    it.item_code = "ITEM-" + std::to_string(i);
    it.item_name = "Grilled chicken plate " + std::to_string(i);
    it.uom = "Nos";
    it.qty = D("2");
    it.conversion_factor = D("1");
    it.price_list_rate = it.rate = D("12.50");
    it.discount_percentage = D("0");
    it.amount = D("25.00");
    it.item_tax_template = "VAT 15";
    it.pricing_rules = {"PR-" + std::to_string(i % 4)};
    if (i % 5 == 0) it.note = "no onions";
    inv.items.push_back(std::move(it));
  }
  inv.totals.net_total = D("750");
  inv.totals.total_taxes = D("112.5");
  inv.totals.grand_total = inv.totals.rounded_total = D("862.5");
  inv.paid_amount = D("862.5");
  for (const char* mode : {"Cash B", "Card"}) {
    repo::invoice::NewInvoicePayment p;
    p.mode_of_payment = mode;
    p.amount = p.tendered = D("431.25");
    inv.payments.push_back(p);
  }
  return inv;
}

void BM_QueueInvoiceDocument(benchmark::State& state) {
  tavelo_testing::TestDb db;
  auto& conn = db.conn();
  const auto inv = thirty_lines();
  const types::CurrencyView currency{};
  const std::string bytes = json::canonical::to_string(service::payload::invoice_payload(inv, std::nullopt));
  const std::string digest = json::canonical::sha256_hex(bytes);
  const std::string at = clock::iso(db.clock().now());
  std::int64_t bare_seq = 1'000'000'000;
  bench::Samples queue_times, bare_times;
  std::vector<double> queue_us, bare_us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    {
      auto tx = db::Tx::begin(conn);
      auto id = repo::outbox::insert(
          conn,
          {service::payload::invoice_label(inv, currency), std::nullopt,
           std::string(service::payload::kInvoiceAggregate), std::string(service::payload::kSubmit), inv.local_id,
           service::payload::invoice_payload(inv, std::nullopt)},
          db.clock().now());
      if (!tx || !id || !tx->commit()) state.SkipWithError("queuing the document");
    }
    const auto t1 = Clock::now();
    {
      ++bare_seq;
      auto tx = db::Tx::begin(conn);
      auto r = conn.execute(
          "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, operation, payload_json, "
          "payload_hash, sequence_no, label, state, attempt_count, created_at, updated_at) "
          "VALUES (?1, 'Sales Invoice', 'bare', 'submit', ?2, ?3, ?4, 'T1-000001', 'pending', 0, ?5, ?5)",
          "bare-" + std::to_string(bare_seq), bytes, digest, bare_seq, at);
      if (!tx || !r || !tx->commit()) state.SkipWithError("bare insert");
    }
    const auto t2 = Clock::now();
    queue_times.add(t1 - t0);
    bare_times.add(t2 - t1);
    queue_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    bare_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  state.counters["document_bytes"] = static_cast<double>(bytes.size());
  queue_times.report(state, "queue", "us", 1e6);
  bare_times.report(state, "bare", "us", 1e6);
  state.counters["ratio"] = queue_times.median() / bare_times.median();
  state.counters["queue_p50_us"] = bench::percentile(queue_us, 0.5);
  state.counters["queue_p99_us"] = bench::percentile(queue_us, 0.99);
  state.counters["bare_p50_us"] = bench::percentile(bare_us, 0.5);
  state.counters["bare_p99_us"] = bench::percentile(bare_us, 0.99);
}
BENCHMARK(BM_QueueInvoiceDocument)->Unit(benchmark::kMicrosecond);

// The parts of the queuing, one at a time (where the time goes).
void BM_DocumentBuild(benchmark::State& state) {
  const auto inv = thirty_lines();
  for (auto _ : state) benchmark::DoNotOptimize(service::payload::invoice_payload(inv, std::nullopt));
}
BENCHMARK(BM_DocumentBuild)->Unit(benchmark::kMicrosecond);

void BM_DocumentCanonicalText(benchmark::State& state) {
  const auto doc = service::payload::invoice_payload(thirty_lines(), std::nullopt);
  for (auto _ : state) benchmark::DoNotOptimize(json::canonical::to_string(doc));
}
BENCHMARK(BM_DocumentCanonicalText)->Unit(benchmark::kMicrosecond);

void BM_DocumentDigest(benchmark::State& state) {
  const auto text = json::canonical::to_string(service::payload::invoice_payload(thirty_lines(), std::nullopt));
  for (auto _ : state) benchmark::DoNotOptimize(json::canonical::sha256_hex(text));
}
BENCHMARK(BM_DocumentDigest)->Unit(benchmark::kMicrosecond);

// repo::outbox::insert of the built document with its commit.
void BM_OutboxInsertOfTheDocument(benchmark::State& state) {
  tavelo_testing::TestDb db;
  auto& conn = db.conn();
  const auto doc = service::payload::invoice_payload(thirty_lines(), std::nullopt);
  for (auto _ : state) {
    auto tx = db::Tx::begin(conn);
    auto id = repo::outbox::insert(conn, {"T1-000001", std::nullopt, std::string(service::payload::kInvoiceAggregate),
                                          std::string(service::payload::kSubmit), "inv-1", doc},
                                   db.clock().now());
    if (!tx || !id || !tx->commit()) state.SkipWithError("outbox insert");
  }
}
BENCHMARK(BM_OutboxInsertOfTheDocument)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
