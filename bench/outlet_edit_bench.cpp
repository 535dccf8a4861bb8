// Outlet edits on a till with a large menu: 2,000 items, 10 service
// providers and 20,000 channel prices (each item on ten of the outlet's 13
// lists), 300 tables on two floors and 50 providers for the editor's data.
//
// BM_ApplyItem: `apply_item` of an item edit (name, default price, the three
// order types and all 10 providers priced, 3 sizes) in its own transaction,
// a different item each time (so each keeps its server copy first), as a
// save does it: "apply_p50_ms" / "apply_p99_ms" (target: median under 5 ms),
// with "channel_read_p50_ms" beside it, one full read of the stored channel
// prices as `store::masters` gives them.
// BM_AdminData: `admin::local_data` with 300 tables and 50 providers
// (target: under 20 ms): "data_p50_ms" / "data_p99_ms".
// BM_DropProvisional: `drop_provisional` of 500 accepted items, each with a
// LOCAL- plain price and three LOCAL- channel rows whose server rows are
// stored, in its transaction (target: under 50 ms): "drop_p50_ms" /
// "drop_p99_ms".
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "pos_core/db/connection.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/admin/local_data.hpp"
#include "restaurant_core/outlet_edit/aggregate.hpp"
#include "restaurant_core/outlet_edit/apply.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_testing/outlet.hpp"
#include "timing.hpp"

namespace {

namespace json = pos_core::json;
using bench::percentile;
using bench::timed_ms;
using pos_core::db::Connection;

// Times three outlet operations straight on a test database, with each benchmark creating its own
// RestaurantDb so that no rows pass from one to another. Seeding and JSON parsing happen before
// the loop or while the timer is paused; inside it `timed_ms` wraps the call under test and yields
// one sample per iteration, and percentiles of those samples become the counters. A failed seed or
// call goes through `must` or `fail` and ends the process, so no figures come from a half-built
// menu. Price lists are tied to order types, providers and channel rows only by the spelling of
// their names.
constexpr int kItems = 2000;
constexpr int kProviders = 10;

// Dine, Take and Delivery must match the first three entries of `lists` in `seed_menu`. Renaming
// one in a single place would leave its channel rows on a list that no order type points to.
std::string settings_text() {
  return R"({"enabled":1,"pricing":{"default_price_list":"Standard Selling",)"
         R"("order_type_price_lists":{"dine_in":"Dine","takeaway":"Take","delivery":"Delivery"}}})";
}

// Ends the process instead of returning, so callers can dereference a result right after checking
// it.
[[noreturn]] void fail(const std::string& what) {
  fmt::print(stderr, "outlet_edit_bench: {}\n", what);
  std::abort();
}

json::Value bench_json(std::string_view text) {
  auto v = json::parse(text);
  if (!v) fail("json: " + v.error().message);
  return std::move(*v);
}

// For results that carry no value. Calls whose value is needed afterwards are checked in place and
// go to `fail` themselves.
void must(const pos_core::Result<void>& r, const char* what) {
  if (!r) fail(std::string(what) + ": " + r.error().message);
}

// The large menu: items, plain prices, providers and their channel rows.
void seed_menu(Connection& conn, pos_core::clock::Instant now, int providers) {
  restaurant_testing::seed_outlet(conn, now, bench_json(settings_text()));
  // The rotation below works on positions: 0 to 2 are the order type lists, and the providers'
  // lists follow from 3, so ten providers give 13 lists.
  std::vector<std::string> lists = {"Dine", "Take", "Delivery"};
  for (int p = 0; p < providers; ++p) {
    restaurant_testing::add_master(
        conn, "service_provider",
        fmt::format(R"({{"name":"PROV-{0}","provider_name":"Provider {0}","price_list":"Provider {0} Prices",)"
                    R"("enabled":1,"sort_order":{0}}})",
                    p),
        now);
    lists.push_back(fmt::format("Provider {} Prices", p));
  }
  // One transaction spans all 2,000 items, each with two plain rows and ten channel rows. Without
  // it every statement would commit by itself and seeding would take far longer.
  must(conn.exec("BEGIN"), "begin");
  for (int i = 0; i < kItems; ++i) {
    // The rate is in minor units, so 500 + i runs from 5.00 for ITEM-0000 to 24.99 for ITEM-1999.
    must(conn.exec(fmt::format(
             "INSERT INTO item (item_code, item_name, item_group, stock_uom, is_stock_item, updated_at) "
             "VALUES ('ITEM-{0:04}', 'Menu item {0}', 'Mains', 'Nos', 0, 't');"
             "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, currency, updated_at) "
             "VALUES ('P-{0:04}', 'ITEM-{0:04}', 'Nos', {1}, 'SAR', 't');",
             i, 500 + i)),
         "item");
    // Ten of the 13 lists, shifted per item.
    for (int k = 0; k < 10; ++k) {
      // Item i takes ten neighbouring lists starting at i % 13 and wraps at the end. Item 5 gets
      // positions 5 to 12, then 0 and 1, and has no row on 2, 3 and 4, so the edits meet items
      // both with and without a stored price on a given list.
      const std::string& list = lists[(i + k) % lists.size()];
      restaurant_testing::add_master(
          conn, "channel_price",
          fmt::format(R"({{"name":"CP-{0:04}-{1}","price_list":"{2}","item_code":"ITEM-{0:04}","uom":"Nos",)"
                      R"("price_list_rate":"{3}","currency":"SAR","valid_from":null,"valid_upto":null}})",
                      i, k, list, 6 + k),
          now);
    }
  }
  must(conn.exec("COMMIT"), "commit");
}

// Builds the edit as JSON text. The provider members are joined first, with a comma before each
// but the first, giving "PROV-0":"9.50" up to "PROV-9":"18.50"; they then go in as one argument,
// where the doubled braces around {1} become the literal braces of the object.
std::string item_edit(int i) {
  std::string providers;
  for (int p = 0; p < kProviders; ++p) providers += fmt::format(R"({}"PROV-{}":"{}.50")", p ? "," : "", p, 9 + p);
  return fmt::format(
      R"({{"local_id":"ITEM-{0:04}","item_name":"Edited item {0}","item_group":"Mains","uom":"Nos",)"
      R"("prices":{{"default":"12.00","dine_in":"12.00","takeaway":"11.00","delivery":"13.00","providers":{{{1}}}}},)"
      R"("sizes":[{{"name":"Small","price":"10.00"}},{{"name":"Regular","price":"12.00","isDefault":true}},)"
      R"({{"name":"Large","price":"15.00"}}]}})",
      i, providers);
}

void BM_ApplyItem(benchmark::State& state) {
  restaurant_testing::RestaurantDb db;
  Connection& conn = db.conn();
  const auto now = db.clock().now();
  seed_menu(conn, now, kProviders);
  auto loaded = pos_core::repo::profile::load(conn);
  // Two separate cases stop the run: the load failed, or it succeeded and found no profile. Only
  // after both checks is the double dereference below valid.
  if (!loaded || !*loaded) fail("no profile");
  const auto profile = **loaded;
  // A profile without the "restaurant" extension gives a JSON null here, not a failure.
  const json::Value settings = profile.extension("restaurant").value_or(json::Value(nullptr));
  std::vector<json::Value> edits;
  // All edits are parsed ahead of the loop, so building and parsing JSON stays out of the samples.
  for (int i = 0; i < kItems; ++i) edits.push_back(bench_json(item_edit(i)));
  std::vector<double> apply, read;
  int next = 0;
  for (auto _ : state) {
    // The 200 registered iterations use items 0 to 199 once each. The modulo keeps the index in
    // range if the count is raised above 2,000, but items would then repeat and no longer be first
    // edits.
    const json::Value& edit = edits[static_cast<std::size_t>(next++ % kItems)];
    apply.push_back(timed_ms([&] {
      // BEGIN IMMEDIATE takes SQLite's write lock at once, not at the first write. Begin and
      // commit are both inside the sample, so it covers the whole cost of making the edit durable.
      must(conn.exec("BEGIN IMMEDIATE"), "begin");
      auto applied = restaurant_core::outlet_edit::apply_item(conn, profile, settings, edit, now);
      if (!applied) fail("apply_item: " + applied.error().message);
      must(conn.exec("COMMIT"), "commit");
    }));
    // Kept in its own samples, because the benchmark's own time per iteration adds the apply and
    // this read together. It runs after the commit and so reads the prices with the edit in place.
    read.push_back(timed_ms([&] {
      auto rows = restaurant_core::store::masters(conn, "channel_price");
      if (!rows) fail("channel prices: " + rows.error().message);
      benchmark::DoNotOptimize(rows);
    }));
  }
  state.counters["apply_p50_ms"] = percentile(apply, 0.5);
  state.counters["apply_p99_ms"] = percentile(apply, 0.99);
  state.counters["channel_read_p50_ms"] = percentile(read, 0.5);
  state.counters["channel_read_p99_ms"] = percentile(read, 0.99);
}
// With 200 samples the 99th percentile rests on the slowest few, so it varies more between runs
// than the median.
BENCHMARK(BM_ApplyItem)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_AdminData(benchmark::State& state) {
  restaurant_testing::RestaurantDb db;
  Connection& conn = db.conn();
  const auto now = db.clock().now();
  restaurant_testing::seed_outlet(conn, now, bench_json(settings_text()));
  restaurant_testing::add_master(conn, "restaurant_floor", R"({"name":"Ground","floor_name":"Ground","sort_order":1})", now);
  restaurant_testing::add_master(conn, "restaurant_floor", R"({"name":"Roof","floor_name":"Roof","sort_order":2})", now);
  must(conn.exec("BEGIN"), "begin");
  // Odd tables go to Roof and even ones to Ground, 150 on each. The floor text has to equal a
  // floor's "name" seeded above.
  for (int t = 0; t < 300; ++t)
    restaurant_testing::add_master(
        conn, "restaurant_table",
        fmt::format(R"({{"name":"TB-{0}","table_label":"Table {0}","floor":"{1}","seats":4,"active":1}})", t,
                    t % 2 ? "Roof" : "Ground"),
        now);
  for (int p = 0; p < 50; ++p)
    restaurant_testing::add_master(
        conn, "service_provider",
        fmt::format(R"({{"name":"PROV-{0}","provider_name":"Provider {0}","price_list":"Provider {0} Prices",)"
                    R"("enabled":1,"sort_order":{0}}})",
                    p),
        now);
  must(conn.exec("COMMIT"), "commit");
  std::vector<double> took;
  std::size_t providers = 0;
  for (auto _ : state) {
    took.push_back(timed_ms([&] {
      auto data = restaurant_core::admin::local_data(conn, db.clock());
      if (!data) fail("local_data: " + data.error().message);
      // Kept from the last iteration and reported as a counter, so a run that got back fewer than
      // the 50 seeded providers shows up beside its timings.
      providers = data->providers.size();
      benchmark::DoNotOptimize(data);
    }));
  }
  state.counters["providers"] = static_cast<double>(providers);
  state.counters["data_p50_ms"] = percentile(took, 0.5);
  state.counters["data_p99_ms"] = percentile(took, 0.99);
}
BENCHMARK(BM_AdminData)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_DropProvisional(benchmark::State& state) {
  restaurant_testing::RestaurantDb db;
  Connection& conn = db.conn();
  const auto now = db.clock().now();
  restaurant_testing::seed_outlet(conn, now, bench_json(settings_text()));
  std::vector<double> took;
  for (auto _ : state) {
    // The drop uses up its rows, so every iteration seeds again. Pausing keeps this out of the
    // benchmark's own time; the `took` samples exclude it anyway, as they cover only the lambda.
    state.PauseTiming();
    must(conn.exec("BEGIN"), "begin");
    for (int i = 0; i < 500; ++i) {
      // OR REPLACE is needed because each iteration writes the same names and keys again, while
      // rows such as P-M-0 may remain from the one before. Each item gets a LOCAL- price, its
      // server counterpart and the 'accepted' mark.
      must(conn.exec(fmt::format(
               "INSERT OR REPLACE INTO item_price (name, item_code, uom, price_list_rate_minor, currency, updated_at) "
               "VALUES ('LOCAL-M-{0}-default', 'M-{0}', 'Nos', 900, 'SAR', 't'), "
               "('P-M-{0}', 'M-{0}', 'Nos', 900, 'SAR', 't');"
               "INSERT OR REPLACE INTO rest_meta (key, value) VALUES ('provisional:M-{0}', 'accepted');",
               i)),
           "rows");
      for (const char* list : {"Dine", "Take", "Delivery"}) {
        restaurant_testing::add_master(
            conn, "channel_price",
            fmt::format(R"({{"name":"LOCAL-M-{0}-{1}","price_list":"{1}","item_code":"M-{0}","price_list_rate":"9"}})",
                        i, list),
            now);
        // The server row for the same item and list as the LOCAL- row above. Over 500 items this
        // makes 1,500 channel pairs, besides the 500 plain price pairs.
        restaurant_testing::add_master(
            conn, "channel_price",
            fmt::format(R"({{"name":"CP-M-{0}-{1}","price_list":"{1}","item_code":"M-{0}","price_list_rate":"9"}})", i,
                        list),
            now);
      }
    }
    must(conn.exec("COMMIT"), "commit");
    state.ResumeTiming();
    took.push_back(timed_ms([&] {
      must(conn.exec("BEGIN IMMEDIATE"), "begin");
      auto dropped = restaurant_core::outlet_edit::drop_provisional(conn);
      if (!dropped) fail("drop_provisional: " + dropped.error().message);
      must(conn.exec("COMMIT"), "commit");
    }));
  }
  // Counted once after the last drop: 0 means every mark was cleared, and -1 means the count
  // itself could not be read.
  auto left = conn.query_int64("SELECT COUNT(*) FROM rest_meta WHERE key LIKE 'provisional:%'");
  state.counters["marks_left"] = static_cast<double>(left ? left->value_or(-1) : -1);
  state.counters["drop_p50_ms"] = percentile(took, 0.5);
  state.counters["drop_p99_ms"] = percentile(took, 0.99);
}
// Few iterations, since each one seeds thousands of rows first. With 20 samples the 99th
// percentile is close to the single slowest drop.
BENCHMARK(BM_DropProvisional)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
