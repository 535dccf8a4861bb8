// PosApp::sell of a 20-line priced cart paid with two payments (card and
// cash), on a till holding 200,000 stored invoices.
//
// Each iteration sells once through the application (pricing, shift,
// invoice rows, outbox event, audit row, commit, the view read back) and,
// in the same iteration and database, writes the same rows the sale wrote
// (read back beforehand, untimed, under new keys) in one bare "BEGIN
// IMMEDIATE" transaction with prepared statements, the counter included.
// Counters: sell_p50_us (target: under 2 ms), bare_p50_us and ratio (sell
// over bare, medians, target: within 3x).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/types/invoice.hpp"
#include "pos_core/types/sale.hpp"
#include "tavelo_testing/sale_app.hpp"
#include "tavelo_testing/sample_invoice.hpp"

namespace {

using namespace pos_core;
using Clock = std::chrono::steady_clock;

constexpr int kStored = 200'000;
// Sets the cart size, the number of items stored in the till and the line count a sale must
// return, so the three stay in step.
constexpr int kLines = 20;

// One cell read from a table. The variant keeps SQLite's storage class so that the copy is bound
// with the same type; std::monostate stands for NULL.
struct Column {
  std::string name;
  std::variant<std::monostate, std::int64_t, double, std::string> value;
};
using Row = std::vector<Column>;

// The rows of one table that a sale wrote. A vector of these is written front to back.
struct Copied {
  std::string table;
  std::vector<Row> rows;
};

// The rows of `table` whose `key` column is `id`, without `skip`.
std::vector<Row> read_rows(db::Connection& conn, std::string_view table, std::string_view key, std::string_view id,
                           std::string_view skip) {
  std::vector<Row> out;
  // Identifiers cannot be bound as parameters, so `table` and `key` are pasted into the SQL and
  // must be names fixed in the code. Only `id` is bound.
  auto st = conn.prepare(fmt::format("SELECT * FROM {} WHERE {} = ?1", table, key));
  if (!st || !st->bind_all(id)) return out;
  // An error while stepping ends the loop like the end of the rows, and the rows read so far are
  // returned.
  while (st->step().value_or(false)) {
    Row row;
    for (int c = 0; c < st->column_count(); ++c) {
      Column col{sqlite3_column_name(st->raw(), c), {}};
      // Leaving out the row's own "id" lets the insert omit that column instead of repeating the
      // value of the row it was copied from.
      if (col.name == skip) continue;
      switch (sqlite3_column_type(st->raw(), c)) {
        case SQLITE_INTEGER: col.value = st->int64(c); break;
        case SQLITE_FLOAT: col.value = st->real(c); break;
        // The value already starts as std::monostate, so NULL needs no assignment.
        case SQLITE_NULL: break;
        default: col.value = st->text(c);
      }
      row.push_back(std::move(col));
    }
    out.push_back(std::move(row));
  }
  return out;
}

// Writes the copied rows under new keys: the invoice's local id, its offline
// number and the event id.
bool write_rows(db::Connection& conn, const std::vector<Copied>& copied, const std::string& id,
                const std::string& number, const std::string& event) {
  for (const Copied& c : copied)
    for (const Row& row : c.rows) {
      // Builds the column list and numbered marks side by side: columns a, b, c give "a, b, c" and
      // "?1, ?2, ?3". Parameter i + 1 thus always belongs to row[i].
      std::string cols, marks;
      for (std::size_t i = 0; i < row.size(); ++i) {
        cols += (i ? ", " : "") + row[i].name;
        marks += fmt::format("{}?{}", i ? ", " : "", i + 1);
      }
      auto st = conn.prepare(fmt::format("INSERT INTO {} ({}) VALUES ({})", c.table, cols, marks));
      if (!st) return false;
      for (std::size_t i = 0; i < row.size(); ++i) {
        const int at = static_cast<int>(i + 1);
        const std::string& n = row[i].name;
        Result<void> r;
        // Key columns are recognised by name before the copied value is looked at. One id replaces
        // all four names, so the copied rows still refer to one another and not to the original
        // sale.
        if (n == "local_id" || n == "invoice_local_id" || n == "aggregate_local_id" || n == "entity_id")
          r = st->bind(at, id);
        else if (n == "offline_number")
          r = st->bind(at, number);
        else if (n == "event_id")
          r = st->bind(at, event);
        else if (n == "sequence_no") {
          // Drawn from the outbox counter, as the queue draws it.
          auto seq = conn.query_int64(
              "UPDATE local_counter SET value = value + 1 WHERE name = 'outbox_seq' RETURNING value");
          // No value comes back when the counter row is missing, and the copy then fails instead
          // of writing an event without a number.
          if (!seq || !*seq) return false;
          r = st->bind(at, **seq);
        }
        else if (auto* v = std::get_if<std::int64_t>(&row[i].value))
          r = st->bind(at, *v);
        else if (auto* d = std::get_if<double>(&row[i].value))
          r = st->bind(at, *d);
        else if (auto* s = std::get_if<std::string>(&row[i].value))
          r = st->bind(at, *s);
        else
          r = st->bind(at, nullptr);
        if (!r) return false;
      }
      if (!st->run()) return false;
    }
  // Adds the cost of advancing one more counter. Its row, 'bare_seq', is created by Till's set-up.
  return conn.execute("UPDATE local_counter SET value = value + 1 WHERE name = 'bare_seq'").has_value();
}

// The item codes ITEM-00 to ITEM-19 must match those Till stores. The lines with i = 0, 3, ..., 18
// (seven of them) pass "2" and the other thirteen "1".
types::SaleInput cart() {
  types::SaleInput s;
  for (int i = 0; i < kLines; ++i)
    s.cart.lines.push_back(tavelo_testing::cart_line(fmt::format("ITEM-{:02}", i), i % 3 == 0 ? "2" : "1"));
  s.payments = {{"Card", "100.00", {}, {}}, {"Cash B", "1000", {}, {}}};
  return s;
}

struct Till {
  tavelo_testing::SaleApp till;
  bool ok = false;

  // Static because it runs in the constructor's initialiser list, before the members exist. The
  // application stays unstarted until the rows are stored.
  static tavelo_testing::SaleAppOptions unstarted() {
    tavelo_testing::SaleAppOptions o;
    o.start = false;
    return o;
  }

  Till() : till(unstarted()) {
    for (int i = 0; i < kLines; ++i) till.item(tavelo_testing::TestItem(fmt::format("ITEM-{:02}", i), "7.25"));
    std::fprintf(stderr, "storing %d invoices...\n", kStored);
    auto& conn = till.conn();
    // One transaction spans all the inserts; without it each statement would commit on its own and
    // the set-up would take far longer. An early return leaves `ok` false, which the benchmark
    // reports.
    if (!conn.exec("BEGIN IMMEDIATE")) return;
    for (long n = 0; n < kStored; ++n) {
      auto inv = tavelo_testing::sample_sale(fmt::format("0190a1b2-c3d4-7e5f-8a9b-{:012}", n),
                                             fmt::format("OLD-{:08}", n));
      inv.items.resize(5);
      for (std::uint32_t i = 0; i < 5; ++i) {
        inv.items[i].line_no = i + 1;
        // Spreads the five lines over the stored items, wrapping at the end: n = 18 gives ITEM-18,
        // ITEM-19, ITEM-00, ITEM-01, ITEM-02.
        inv.items[i].item_code = fmt::format("ITEM-{:02}", (n + i) % kLines);
        inv.items[i].item_name = "Item";
        inv.items[i].uom = "Nos";
        inv.items[i].qty = Decimal(1);
      }
      inv.payments = {{"Cash B", "Cash", {}, {}, {}, Decimal(5), Decimal(5)}};
      if (!repo::invoice::insert(conn, inv, till.clock().now())) return;
    }
    // ANALYZE runs after the commit so that the query planner's statistics describe the filled
    // tables.
    if (!conn.exec("COMMIT") || !conn.exec("ANALYZE") ||
        !conn.exec("INSERT INTO local_counter (name, value) VALUES ('bare_seq', 0)"))
      return;
    till.start_app();
    ok = true;
  }
};

// Sorts the caller's vector in place, so the order of the iterations is lost. With 400 samples it
// returns index 200, the upper of the two middle values; with none, 0.
double p50_us(std::vector<Clock::duration>& v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : std::chrono::duration<double, std::micro>(v[v.size() / 2]).count();
}

void BM_Sell(benchmark::State& state) {
  static Till* t = new Till();  // built once: 200,000 invoices take a while
  if (!t->ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  const types::SaleInput sale = cart();
  std::vector<Clock::duration> sells, bares;
  long n = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto sold = t->till.app().sell(sale, json::Value(), {});
    const auto t1 = Clock::now();
    if (!sold || sold->lines.size() != kLines) {
      state.SkipWithError(sold ? "lines" : sold.error().message.c_str());
      return;
    }
    // Keeps the reading back out of the library's own time. The sell and bare counters come from
    // t0 to t3 and do not depend on this pause.
    state.PauseTiming();
    auto& conn = t->till.conn();
    const std::string& id = sold->summary.local_id;
    // The invoice row comes first, so it is written before the rows that carry its id.
    std::vector<Copied> copied = {
        {"sales_invoice", read_rows(conn, "sales_invoice", "local_id", id, "")},
        {"sales_invoice_item", read_rows(conn, "sales_invoice_item", "invoice_local_id", id, "id")},
        {"sales_invoice_tax", read_rows(conn, "sales_invoice_tax", "invoice_local_id", id, "id")},
        {"sales_invoice_payment", read_rows(conn, "sales_invoice_payment", "invoice_local_id", id, "id")},
        {"sync_outbox", read_rows(conn, "sync_outbox", "aggregate_local_id", id, "")},
        {"audit_event", read_rows(conn, "audit_event", "entity_id", id, "id")},
    };
    ++n;
    // The prefix 0190ffff and the number prefix BARE- differ from those of the seeded invoices,
    // and `n` grows each round, so the copies do not collide with these or with each other.
    const std::string bare_id = fmt::format("0190ffff-c3d4-7e5f-8a9b-{:012}", n);
    state.ResumeTiming();
    const auto t2 = Clock::now();
    // The chain stops at the first failure, so COMMIT runs only when all rows were written.
    bool bare_ok = conn.exec("BEGIN IMMEDIATE").has_value() &&
                   write_rows(conn, copied, bare_id, fmt::format("BARE-{:08}", n), bare_id) &&
                   conn.exec("COMMIT").has_value();
    const auto t3 = Clock::now();
    if (!bare_ok) {
      state.SkipWithError("bare");
      return;
    }
    // Both times are stored only after both halves succeeded, so the two vectors cover the same
    // iterations.
    sells.push_back(t1 - t0);
    bares.push_back(t3 - t2);
  }
  const double sell = p50_us(sells), bare = p50_us(bares);
  state.counters["sell_p50_us"] = sell;
  state.counters["bare_p50_us"] = bare;
  // Guards the division when no sample was taken. For example, medians of 1,800 and 900 give a
  // ratio of 2.
  state.counters["ratio"] = bare > 0 ? sell / bare : 0;
}
// Each iteration adds two invoices, the sale and its copy, so 400 iterations grow the till by 800,
// or 0.4% of the stored 200,000, and late samples stay comparable with early ones.
BENCHMARK(BM_Sell)->Unit(benchmark::kMicrosecond)->Iterations(400);

}  // namespace

BENCHMARK_MAIN();
