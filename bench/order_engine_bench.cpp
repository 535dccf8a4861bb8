// Order engine speed: the two steps every order change starts with.
//
// BM_ValidateUpdate50: validates an update event of 50 line operations
// (adds with modifiers, quantity, note and status changes) from its parsed
// payload.
// BM_StateFromRecord100: reads a 100-line order state (with modifiers and
// tickets) from its order document (record::state_from_record).
// BM_ValidateAndStateFromRecord: both in one iteration; target under 200 us.
// BM_ReadStoredState100: the same state read from its stored JSON text (the
// order store's load: the text parsed in raw mode, then the record tables).
#include <benchmark/benchmark.h>

#include <string>

#include "pos_core/json/value.hpp"
#include "restaurant_core/engine/model.hpp"
#include "restaurant_core/engine/validate.hpp"
#include "restaurant_core/orders/record.hpp"

namespace {

using namespace restaurant_core;
namespace json = pos_core::json;
using pos_core::Decimal;

// Builds the JSON text by hand, one operation per line id L0 to L49, so no two operations touch
// the same line. The remainder of i by 4 picks the kind: i = 4 gives an add of L4, i = 5 a
// quantity change of L5. Over 50 that makes 13 adds, 13 quantity, 12 note and 12 status changes.
std::string update_payload() {
  std::string s = R"({"local_id":"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b","ops":[)";
  for (int i = 0; i < 50; ++i) {
    if (i) s += ',';
    std::string id = "L" + std::to_string(i);
    switch (i % 4) {
      case 0:
        // One modifier carries a qty and the other leaves it out, so both shapes pass through
        // validation.
        s += R"({"op":"add","line":{"line_id":")" + id + R"(","item_code":"ITEM-)" + std::to_string(i) +
             R"(","item_name":"Grilled chicken burger","qty":"2","rate":"12.50","uom":"Nos","notes":"no onion",)"
             R"("modifiers":[{"group":"Extras","option":"Cheese","price_delta":"1.50","qty":"1"},)"
             R"({"group":"Size","option":"Large","price_delta":"3"}],"seat":2,"course":"main","station":"Grill"}})";
        break;
      case 1: s += R"({"op":"qty","line_id":")" + id + R"(","qty":"3"})"; break;
      case 2: s += R"({"op":"notes","line_id":")" + id + R"(","notes":"extra sauce on the side"})"; break;
      default:
        // Unlike the other kinds, a status change names its lines in an array, and its time
        // carries an offset of +03:00.
        s += R"({"op":"status","line_ids":[")" + id + R"("],"status":"ready","at":"2024-05-01 12:30:00+03:00"})";
    }
  }
  return s + "]}";
}

// Lines and tickets are built in separate loops that must agree on which line belongs to which
// ticket. Pass a multiple of ten: tickets are made only for full tens, while a line's ticket id
// comes from its own index.
engine::model::OrderState order_of(int lines) {
  engine::model::OrderState s;
  s.local_id = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  s.outlet = "Riyadh Main";
  s.status = "open";
  s.source = "pos";
  s.order_type = "dine_in";
  s.table = "T12";
  s.covers = 4;
  s.waiter = "waiter@example.com";
  s.opened_at = "2024-05-01T09:30:00Z";
  s.invoiced_total = Decimal(0);
  for (int i = 0; i < lines; ++i) {
    engine::model::Line l;
    l.line_id = "L" + std::to_string(i);
    l.item_code = "ITEM-" + std::to_string(i);
    l.item_name = "Grilled chicken burger";
    l.qty = Decimal(2);
    l.rate = *Decimal::from_text("12.50");
    l.uom = "Nos";
    // The values fill the modifier's members by position, so their order here must follow the
    // declaration.
    l.modifiers = {{"Extras", "Cheese", "Cheese", *Decimal::from_text("1.50"), std::nullopt, Decimal(1)}};
    l.station = "Grill";
    l.status = i % 2 ? "sent" : "new";
    // Odd lines are already sent and point at the ticket of their ten: L37 goes to K3. Even lines
    // stay new and have no ticket.
    if (i % 2) {
      l.kot = "K" + std::to_string(i / 10);
      l.sent_at = "2024-05-01T09:35:00Z";
    }
    s.lines.push_back(std::move(l));
  }
  for (int k = 0; k < lines / 10; ++k) {
    engine::model::Kot kot;
    kot.local_id = "K" + std::to_string(k);
    kot.station = "Grill";
    kot.status = "open";
    // Takes the odd lines of the ticket's ten, the mirror of the rule above: K3 lists L31, L33,
    // L35, L37 and L39.
    for (int i = k * 10 + 1; i < k * 10 + 10; i += 2) kot.line_ids.push_back("L" + std::to_string(i));
    kot.printed_no = "T1-" + std::to_string(k + 1);
    kot.kot_no = k + 1;
    s.kots.push_back(std::move(kot));
  }
  return s;
}

void BM_ValidateUpdate50(benchmark::State& state) {
  // Parsed once before the loop, so the time is that of validation alone.
  const json::Value payload = *json::parse(update_payload());
  for (auto _ : state) {
    auto r = engine::validate::validate("update", payload);
    if (!r) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ValidateUpdate50)->Unit(benchmark::kMicrosecond);

void BM_ReadStoredState100(benchmark::State& state) {
  const std::string text = engine::model::to_text(order_of(100));
  for (auto _ : state) {
    auto s = engine::model::read_state(text);
    if (!s) state.SkipWithError(s.error().c_str());
    benchmark::DoNotOptimize(s);
  }
  // Size of the stored text, to set the time against when the order's shape changes.
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadStoredState100)->Unit(benchmark::kMicrosecond);

void BM_StateFromRecord100(benchmark::State& state) {
  // The document is built outside the loop; only reading it back is timed.
  const auto record = *record::order_record(order_of(100), 2, std::nullopt, "2024-05-01T09:40:00.000Z");
  for (auto _ : state) {
    auto s = record::state_from_record(record, std::string("Riyadh Main"));
    if (!s) state.SkipWithError(s.error().message.c_str());
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_StateFromRecord100)->Unit(benchmark::kMicrosecond);

void BM_ValidateAndStateFromRecord(benchmark::State& state) {
  const json::Value payload = *json::parse(update_payload());
  const auto record = *record::order_record(order_of(100), 2, std::nullopt, "2024-05-01T09:40:00.000Z");
  for (auto _ : state) {
    // Same inputs as the two separate benchmarks, so this time can be held against their sum.
    auto r = engine::validate::validate("update", payload);
    auto s = record::state_from_record(record, std::string("Riyadh Main"));
    if (!r || !s) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_ValidateAndStateFromRecord)->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main, which runs the benchmarks registered above during static initialisation.
BENCHMARK_MAIN();
