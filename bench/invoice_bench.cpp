// Sales invoice storage and views over a till holding 200,000 stored
// invoices of 5 lines each (each with two payments and one tax row).
//
// BM_StoreOneSale: each iteration stores one more sale with its 5 lines, 2
// payments and 1 tax row through repo::invoice::insert in one "BEGIN
// IMMEDIATE" transaction, and, in the same iteration and the same database,
// inserts the same rows (values already converted) with bare prepared
// statements in one transaction. The counter "ratio" is store time over bare
// time (target: within 3x).
//
// BM_LoadView: repo::invoice::load_view of one stored invoice by local id,
// a different one each iteration (target: under 1 ms).
//
// BM_ListPage/<filter>: one invoice list page of 50 rows through
// repo::invoice::list with the filters of the list screen (target: under
// 10 ms).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/invoice_view.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/temp_dir.hpp"
#include "tavelo_testing/test_db.hpp"

namespace {

using namespace pos_core;
using Clock = std::chrono::steady_clock;

// Stored invoices are numbered 0 to kStored - 1. BM_LoadView wraps its numbers at this bound and
// Till::next starts from it, so new sales never reuse a stored number.
constexpr int kStored = 200'000;

// Dereferences the parse result unchecked, so the text must be a valid decimal; the callers here
// pass literals only.
Decimal D(std::string_view t) { return *Decimal::from_text(t); }

// Pads n to 12 digits, so 42 ends in "000000000042". The same n gives the same id, which lets
// BM_LoadView find an invoice without querying for its id first.
std::string id_of(long n) { return fmt::format("0190a1b2-c3d4-7e5f-8a9b-{:012}", n); }

// Only the id, offline number, customer name and item codes vary with n; the amounts are fixed and
// must agree with each other. Five lines of 12.50 make 62.50, 15% of that is 9.375, stored as
// 9.38, and the grand total is 71.88. The adjustment of 0.12 brings it to 72.00, which the
// payments of 50 and 22 cover.
repo::invoice::NewInvoice sale(long n) {
  repo::invoice::NewInvoice inv;
  inv.local_id = id_of(n);
  inv.offline_number = fmt::format("OFF-{:08}", n);
  inv.pos_profile = "Main POS";
  inv.company = "Tavelo Trading LLC";
  inv.customer_name = n % 7 == 0 ? fmt::format("Customer {}", n % 1000) : "Walk-in Customer";
  inv.posting_date = "2026-01-05";
  inv.posting_time = "12:30:00";
  inv.currency = "SAR";
  inv.cashier = "cashier@example.com";
  inv.currency_precision = 2;
  inv.taxes_and_charges = "KSA VAT 15%";
  inv.totals.total_qty = D("10");
  inv.totals.total = D("62.50");
  inv.totals.net_total = D("62.50");
  inv.totals.total_taxes = D("9.38");
  inv.totals.grand_total = D("71.88");
  inv.totals.rounding_adjustment = D("0.12");
  inv.totals.rounded_total = D("72.00");
  inv.totals.groups = {{"VAT 15%", D("15"), D("62.50"), D("9.38")}};
  inv.totals.tax_lines = {{"VAT 15%", "VAT 15% - T", 0, D("15"), D("62.50"), D("9.38")}};
  inv.paid_amount = D("72.00");
  for (std::uint32_t i = 1; i <= 5; ++i) {
    repo::invoice::NewInvoiceItem it;
    it.line_no = i;
    // Sale 0 uses codes 1 to 5 and sale 1 uses 6 to 10. The codes start over after 4,000 sales, so
    // each one appears on many invoices.
    it.item_code = fmt::format("ITEM-{:05}", (n * 5 + i) % 20000);
    it.item_name = "Chicken shawarma plate";
    it.item_name_ar = "\xd8\xb4\xd8\xa7\xd9\x88\xd8\xb1\xd9\x85\xd8\xa7";
    it.uom = "Nos";
    it.qty = D("2");
    it.conversion_factor = D("1");
    it.discount_percentage = D("0");
    it.tax_rate = D("15");
    it.price_list_rate = D("6.25");
    it.rate = D("6.25");
    it.amount = D("12.50");
    it.net_amount = D("12.50");
    // Kept unrounded: five times 1.875 is 9.375, while the invoice totals carry the rounded 9.38.
    // bare_insert writes this line value as 188 minor units.
    it.tax_amount = D("1.875");
    it.warehouse = "Stores - T";
    it.tax_code = "S";
    inv.items.push_back(std::move(it));
  }
  inv.taxes = {{1, "On Net Total", "VAT 15% - T", "VAT 15%", D("15"), D("9.38"), false}};
  repo::invoice::NewInvoicePayment cash{"Cash", "Cash", std::nullopt, std::nullopt, std::nullopt, D("50"), D("50")};
  repo::invoice::NewInvoicePayment card{"Card", "Bank", std::string("AUTH1"), std::string("4242"), std::nullopt,
                                        D("22"), D("22")};
  inv.payments = {cash, card};
  return inv;
}

// The same rows as repo::invoice::insert writes for sale(n), values ready.
bool bare_insert(db::Connection& c, long n, const std::string& ts) {
  // Opens no transaction itself, so the caller must hold one; otherwise each of the nine
  // statements would commit on its own and the comparison with the store would not be like for
  // like.
  const std::string id = id_of(n);
  auto ok = [](const auto& r) { return r.has_value(); };
  // Money goes in as integer minor units at precision 2, so 62.50 is 6250. The single timestamp ?3
  // fills both created_at and updated_at.
  if (!ok(c.execute(
          "INSERT INTO sales_invoice (local_id, offline_number, is_return, pos_profile, company, customer_name, "
          "posting_date, posting_time, currency, currency_precision, taxes_and_charges, total_qty, total_minor, "
          "net_total_minor, total_taxes_minor, grand_total_minor, rounding_adjustment_minor, rounded_total_minor, "
          "paid_amount_minor, change_amount_minor, tax_breakdown_json, cashier, sync_state, created_at, updated_at, "
          "tax_rows_json) VALUES (?1, ?2, 0, 'Main POS', 'Tavelo Trading LLC', 'Walk-in Customer', '2026-01-05', "
          "'12:30:00', 'SAR', 2, 'KSA VAT 15%', '10', 6250, 6250, 938, 7188, 12, 7200, 7200, 0, "
          "'[{\"label\":\"VAT 15%\",\"rate\":\"15\",\"taxable\":\"62.50\",\"tax\":\"9.38\"}]', "
          "'cashier@example.com', 'queued', ?3, ?3, "
          "'[{\"label\":\"VAT 15%\",\"accountHead\":\"VAT 15% - T\",\"rate\":\"15\",\"taxable\":\"62.50\","
          "\"tax\":\"9.38\"}]')",
          id, fmt::format("OFF-{:08}", n), ts)))
    return false;
  // Uses the same item code formula as sale(), so both sides of the comparison spread their codes
  // alike.
  for (int i = 1; i <= 5; ++i) {
    if (!ok(c.execute("INSERT INTO sales_invoice_item (invoice_local_id, line_no, item_code, item_name, "
                      "item_name_ar, qty, uom, conversion_factor, price_list_rate_minor, discount_percentage, "
                      "rate_minor, amount_minor, net_amount_minor, tax_amount_minor, tax_rate, warehouse, "
                      "pricing_rules, tax_code) VALUES (?1, ?2, ?3, 'Chicken shawarma plate', ?4, '2', 'Nos', '1', "
                      "625, '0', 625, 1250, 1250, 188, '15', 'Stores - T', '[]', 'S')",
                      id, i, fmt::format("ITEM-{:05}", (n * 5 + i) % 20000),
                      "\xd8\xb4\xd8\xa7\xd9\x88\xd8\xb1\xd9\x85\xd8\xa7")))
      return false;
  }
  if (!ok(c.execute("INSERT INTO sales_invoice_tax (invoice_local_id, idx, charge_type, account_head, description, "
                    "rate, included_in_print_rate, tax_amount_minor) VALUES (?1, 1, 'On Net Total', 'VAT 15% - T', "
                    "'VAT 15%', '15', 0, 938)",
                    id)))
    return false;
  // The card row is tried only after the cash row succeeds. 5000 and 2200 add up to the 7200 in
  // paid_amount_minor.
  return ok(c.execute("INSERT INTO sales_invoice_payment (invoice_local_id, idx, mode_of_payment, payment_type, "
                      "amount_minor, tendered_minor) VALUES (?1, 1, 'Cash', 'Cash', 5000, 5000)",
                      id)) &&
         ok(c.execute("INSERT INTO sales_invoice_payment (invoice_local_id, idx, mode_of_payment, payment_type, "
                      "amount_minor, tendered_minor, reference, card_last4) VALUES (?1, 2, 'Card', 'Bank', 2200, "
                      "2200, 'AUTH1', '4242')",
                      id));
}

// Shared by the plan check in Till and by BM_ListPage, so the queries checked are the ones timed.
// A number outside 0 to 3 gives the same unfiltered page as 0.
types::InvoiceFilter list_filter(int which) {
  types::InvoiceFilter f;
  f.limit = 50;
  switch (which) {
    case 0:  // everything
      break;
    case 1:  // sales only, still queued
      f.kind = types::InvoiceKind::Sales;
      f.sync_state = types::DocSyncState::Queued;
      break;
    case 2:  // search by customer name
      f.query = "customer";
      break;
    case 3:  // search by a number prefix shared by many recent invoices
      // Offline numbers have eight digits, so this matches OFF-00190000 to OFF-00199999, 10,000 of
      // the stored invoices. Sales added later by BM_StoreOneSale start at OFF-00200000 and do not
      // match, so a newest-first walk passes them before its first hit.
      f.query = "-0019";
      f.kind = types::InvoiceKind::Sales;
      break;
  }
  return f;
}

// conn is declared after tmp and clock because its initializer uses both, and members are built in
// declaration order. ok turns true only at the end of the constructor; an early return leaves it
// false and the benchmarks skip.
struct Till {
  tavelo_testing::TempDir tmp;
  tavelo_testing::FakeClock clock;
  db::Connection conn;
  long next = kStored;
  bool ok = false;

  Till() : conn(tavelo_testing::open_migrated(tmp.path(), clock)) {
    std::fprintf(stderr, "storing %d invoices...\n", kStored);
    // One transaction spans the whole load, since a commit per invoice would make the set-up far
    // slower.
    auto tx = db::Tx::begin(conn);
    if (!tx) return;
    for (long n = 0; n < kStored; ++n) {
      if (!repo::invoice::insert(conn, sale(n), clock.now())) return;
      // Gives each invoice a later creation time than the one before; the whole load spans 300,000
      // seconds, about three and a half days.
      clock.advance(std::chrono::milliseconds(1500));
    }
    if (!tx->commit()) return;
    // Runs after the load so that the planner's statistics describe the full tables when the plans
    // below are read.
    if (!conn.exec("ANALYZE")) return;
    // Every list page walks the creation-time index newest first.
    bool uses_index = true;
    // The bound must match the cases in list_filter and the DenseRange of BM_ListPage.
    for (int i = 0; i < 4; ++i) {
      // EXPLAIN QUERY PLAN returns the plan's steps without running the list itself; column 3
      // holds the readable detail.
      auto plan = conn.prepare("EXPLAIN QUERY PLAN " + repo::invoice::list_statement(list_filter(i)));
      if (!plan) return;
      bool found = false;
      // A failed step ends the loop just as the last row does, so found stays false unless the
      // index was already seen.
      while (plan->step().value_or(false)) {
        const std::string detail = plan->text(3);
        std::fprintf(stderr, "list %d query plan: %s\n", i, detail.c_str());
        if (detail.find("idx_sales_invoice_created") != std::string::npos) found = true;
      }
      // One filter without the index settles the result, but the loop goes on so that the
      // remaining plans are printed too.
      uses_index = uses_index && found;
    }
    ok = uses_index;
  }
};

// The benchmarks share this one database, so rows added by BM_StoreOneSale are still there for
// those that run after it.
Till& till() {
  static Till* t = new Till();  // built once: 200,000 invoices take a while
  return *t;
}

void BM_StoreOneSale(benchmark::State& state) {
  Till& t = till();
  if (!t.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  // The braces matter: a duration declared without them would start with an indeterminate value.
  Clock::duration store_time{}, bare_time{};
  for (auto _ : state) {
    // Two numbers per iteration keep the stored and the bare sale from colliding on local_id. The
    // counter lives in Till because the library may call this function several times, and a local
    // one would repeat ids.
    const long a = t.next++;
    const long b = t.next++;
    const auto inv = sale(a);  // building the record is the caller's work
    // Formatted before the clock starts, as the bare side is meant to have its values ready.
    const std::string ts = clock::iso(t.clock.now());
    auto t0 = Clock::now();
    {
      auto tx = db::Tx::begin(t.conn);
      // Each step runs only if the one before succeeded. The enclosing block ends tx before t1 is
      // read, so its clean-up counts as store time and the second transaction starts after it.
      if (!tx || !repo::invoice::insert(t.conn, inv, t.clock.now()) || !tx->commit()) state.SkipWithError("store");
    }
    auto t1 = Clock::now();
    {
      auto tx = db::Tx::begin(t.conn);
      if (!tx || !bare_insert(t.conn, b, ts) || !tx->commit()) state.SkipWithError("bare");
    }
    auto t2 = Clock::now();
    store_time += t1 - t0;
    bare_time += t2 - t1;
    t.clock.advance(std::chrono::seconds(1));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["store_us"] = std::chrono::duration<double, std::micro>(store_time).count() / n;
  state.counters["bare_us"] = std::chrono::duration<double, std::micro>(bare_time).count() / n;
  // A ratio of summed times, not a mean of ratios: 600 us of storing against 300 us bare gives 2.
  state.counters["ratio"] = std::chrono::duration<double>(store_time) / std::chrono::duration<double>(bare_time);
}
// The time the library reports covers the whole loop body, both inserts and sale() included; the
// counters tell them apart.
BENCHMARK(BM_StoreOneSale)->Unit(benchmark::kMicrosecond);

void BM_LoadView(benchmark::State& state) {
  Till& t = till();
  if (!t.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  long n = 0;
  for (auto _ : state) {
    // 7919 shares no factor with 200,000, so every invoice is read once before any repeats. After
    // 197975 comes 205894, which wraps to 5894.
    n = (n + 7919) % kStored;
    auto v = repo::invoice::load_view(t.conn, id_of(n));
    // Three separate failures: the load itself, no invoice under that id, and a view without its
    // five lines.
    if (!v || !*v || (*v)->lines.size() != 5) state.SkipWithError("view");
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_LoadView)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_ListPage(benchmark::State& state) {
  Till& t = till();
  if (!t.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  const types::InvoiceFilter f = list_filter(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto page = repo::invoice::list(t.conn, f);
    // The page must be full, so a filter that matches too few rows is reported instead of being
    // timed on less work.
    if (!page || page->size() != 50) state.SkipWithError("list");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_ListPage)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
