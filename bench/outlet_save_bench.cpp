// The outlet editor's saves through the restaurant service on a till with a
// large menu: 2,000 items, 10 service providers, 20,000 channel prices and
// 300 tables, a manager signed in.
//
// BM_SaveItem: `admin_save_item` of an existing item with every provider
// priced and 3 sizes (checks, local copy, outbox event, commit), a
// different item each time: "save_p50_ms" / "save_p99_ms" (target: median
// under 15 ms).
// BM_SaveTable: `admin_save_table` changing one of the 300 tables:
// "table_p50_ms" / "table_p99_ms" (target: under 5 ms).
// BM_ItemImages: `item_images` with 300 kept thumbnails of about 30 KB:
// "images_p50_ms" / "images_p99_ms" (target: under 150 ms).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "pos_core/base/base64.hpp"
#include "pos_core/db/connection.hpp"
#include "restaurant_core/item_images/item_images.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/pictures.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "timing.hpp"

namespace {

namespace json = pos_core::json;
namespace admin = restaurant_core::admin;
using bench::percentile;
using bench::timed_ms;
using pos_core::db::Connection;

// Measures editor saves and the thumbnail read through the restaurant service, so each sample
// includes whatever the service does around the database work. The two save benchmarks share
// `seed_till`, which writes the menu directly to the database, refreshes the session and signs in
// a manager before any save is timed. The thumbnail benchmark fills only its own pictures and
// needs neither the menu nor the sign-in. Inputs are built outside the timed lambda, and any
// failure ends the process.
constexpr int kItems = 2000;
constexpr int kProviders = 10;
constexpr int kTables = 300;
constexpr std::string_view kSettings =
    R"({"enabled":1,"schema_version":7,"pricing":{"default_price_list":"Standard Selling",)"
    R"("order_type_price_lists":{"dine_in":"Dine","takeaway":"Take","delivery":"Delivery"}}})";

// Aborts, so the code after a failed check can rely on having a value.
[[noreturn]] void save_bench_fail(const std::string& what) {
  fmt::print(stderr, "outlet_save_bench: {}\n", what);
  std::abort();
}

void save_bench_must(const pos_core::Result<void>& r, const char* what) {
  if (!r) save_bench_fail(std::string(what) + ": " + r.error().message);
}

// The till with its menu, tables and a signed-in manager.
void seed_till(restaurant_testing::Service& s) {
  // Seeding runs inside `with_db`, on the application's own connection. TRY leaves the lambda at
  // the first failed statement, perhaps with the transaction still open; that does no harm here,
  // because `save_bench_must` then ends the process.
  auto seeded = s.restaurant().app().with_db([&](Connection& conn) -> pos_core::Result<void> {
    const auto now = s.clock().now();
    tavelo_testing::add_cashier(conn, {"mgr", "Maha", "1357", {"Restaurant Manager"}});
    // The edits in `item_input` carry three sizes, so the item_sizes feature is switched on for
    // this till.
    restaurant_testing::edit_bootstrap(conn, now, {{"features", R"({"item_sizes":true})"}});
    // The group that every seeded item and every edit names. Its lft 1 and rgt 2 are the nested
    // set bounds of a group with no children.
    TRY(conn.exec("INSERT INTO item_group (name, lft, rgt, updated_at) VALUES ('Mains', 1, 2, 't')"));
    restaurant_testing::add_master(conn, "restaurant_floor", R"({"name":"Ground"})", now);
    std::vector<std::string> lists = {"Dine", "Take", "Delivery"};
    for (int p = 0; p < kProviders; ++p) {
      restaurant_testing::add_master(
          conn, "service_provider",
          fmt::format(R"({{"name":"PROV-{0}","provider_name":"Provider {0}","price_list":"Provider {0} Prices",)"
                      R"("enabled":1,"sort_order":{0}}})",
                      p),
          now);
      // Appended in provider order after the three order type lists, so provider p's list sits at
      // position 3 + p.
      lists.push_back(fmt::format("Provider {} Prices", p));
    }
    // Tables, items and channel prices share one transaction, which spares a commit for each of
    // more than 20,000 rows.
    TRY(conn.exec("BEGIN"));
    for (int t = 0; t < kTables; ++t)
      restaurant_testing::add_master(
          conn, "restaurant_table",
          fmt::format(R"({{"name":"TB-{0}","table_label":"Table {0}","floor":"Ground","seats":4,"active":1}})", t),
          now);
    for (int i = 0; i < kItems; ++i) {
      TRY(conn.exec(fmt::format(
          "INSERT INTO item (item_code, item_name, item_group, stock_uom, is_stock_item, updated_at) "
          "VALUES ('ITEM-{0:04}', 'Menu item {0}', 'Mains', 'Nos', 0, 't');"
          "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, currency, updated_at) "
          "VALUES ('P-{0:04}', 'ITEM-{0:04}', 'Nos', {1}, 'SAR', 't');",
          i, 500 + i)));
      // Each item is priced on ten of the 13 lists, starting at i % 13 and wrapping. Item 12
      // starts on the last provider's list and goes on with positions 0 to 8, so the rows spread
      // evenly over the lists.
      for (int k = 0; k < 10; ++k)
        restaurant_testing::add_master(
            conn, "channel_price",
            fmt::format(R"({{"name":"CP-{0:04}-{1}","price_list":"{2}","item_code":"ITEM-{0:04}","uom":"Nos",)"
                        R"("price_list_rate":"{3}","currency":"SAR","valid_from":null,"valid_upto":null}})",
                        i, k, lists[(i + k) % lists.size()], 6 + k),
            now);
    }
    return conn.exec("COMMIT");
  });
  save_bench_must(seeded, "seed");
  // These steps depend on their order: the rows went in behind the running application, so the
  // session is refreshed and the service drained before the sign-in, which needs the cashier added
  // above.
  s.restaurant().app().refresh_session();
  s.drain();
  if (!s.restaurant().app().unlock("mgr", "1357")) save_bench_fail("manager sign-in");
}

// Prices are decimal text, not minor units. The `i` must be a seeded index below kItems for the
// save to hit an existing item, and the four-digit padding has to match the seed: 7 gives
// ITEM-0007.
admin::AdminItemInput item_input(int i) {
  admin::AdminItemInput in;
  in.item_code = fmt::format("ITEM-{:04}", i);
  in.item_name = fmt::format("Edited item {}", i);
  in.item_group = "Mains";
  in.uom = "Nos";
  in.prices.default_price = "12.00";
  in.prices.dine_in = "12.00";
  in.prices.takeaway = "11.00";
  in.prices.delivery = "13.00";
  // Every seeded provider gets a price, from 9.50 for PROV-0 to 18.50 for PROV-9. The keys are the
  // providers' "name" values, not their display names.
  for (int p = 0; p < kProviders; ++p) in.prices.providers[fmt::format("PROV-{}", p)] = fmt::format("{}.50", 9 + p);
  // Regular is the one size flagged true, and its 12.00 equals the item's default price set above.
  in.sizes = std::vector<restaurant_core::sizes::SizeInput>{
      {"Small", std::nullopt, "10.00", false}, {"Regular", std::nullopt, "12.00", true}, {"Large", std::nullopt, "15.00", false}};
  return in;
}

void BM_SaveItem(benchmark::State& state) {
  restaurant_testing::Service s(kSettings);
  seed_till(s);
  std::vector<double> took;
  int next = 0;
  for (auto _ : state) {
    // Built before the clock starts. The 200 iterations save ITEM-0000 to ITEM-0199, each once.
    const auto in = item_input(next++ % kItems);
    took.push_back(timed_ms([&] {
      auto saved = s.restaurant().admin_save_item(in);
      if (!saved) save_bench_fail("admin_save_item: " + saved.error().message);
    }));
  }
  state.counters["save_p50_ms"] = percentile(took, 0.5);
  state.counters["save_p99_ms"] = percentile(took, 0.99);
}
BENCHMARK(BM_SaveItem)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_SaveTable(benchmark::State& state) {
  restaurant_testing::Service s(kSettings);
  seed_till(s);
  std::vector<double> took;
  int next = 0;
  for (auto _ : state) {
    const int t = next++ % kTables;
    admin::AdminTableInput in;
    in.name = fmt::format("TB-{}", t);
    in.table_label = fmt::format("Table {}", t);
    in.floor = "Ground";
    // `next` has already moved on by one here, so TB-0 is saved with 3 seats and TB-5 with 2; the
    // values stay between 2 and 7.
    in.seats = 2 + next % 6;
    took.push_back(timed_ms([&] {
      auto saved = s.restaurant().admin_save_table(in);
      if (!saved) save_bench_fail("admin_save_table: " + saved.error().message);
    }));
  }
  state.counters["table_p50_ms"] = percentile(took, 0.5);
  state.counters["table_p99_ms"] = percentile(took, 0.99);
}
BENCHMARK(BM_SaveTable)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_ItemImages(benchmark::State& state) {
  restaurant_testing::Service s(kSettings);
  const std::string base = restaurant_testing::jpeg_picture(64, 64);
  // Zero bytes after the JPEG bring it to 30,000 bytes without changing the picture data in front.
  // The picture must not be longer than that, as the subtraction is unsigned. Base64 turns each
  // thumbnail into 40,000 characters, so one read handles about 12 MB of text.
  const std::string thumbnail = base + std::string(30'000 - base.size(), '\0');
  auto kept = s.restaurant().app().with_db([&](Connection& conn) -> pos_core::Result<void> {
    for (int i = 0; i < 300; ++i) {
      json::Value r = json::Value::object();
      r.push_member("name", fmt::format("ITEM-{:04}", i));
      r.push_member("version", "1");
      r.push_member("thumbnail", pos_core::base64::encode(thumbnail));
      auto applied = restaurant_core::item_images::apply(conn, r, s.clock().now());
      // `apply` reports the restaurant's own error type, while this lambda returns a pos_core
      // result, so the error has to be converted.
      if (!applied) return std::unexpected(restaurant_core::error::to_core(applied.error()));
    }
    return {};
  });
  save_bench_must(kept, "pictures");
  std::vector<double> took;
  std::size_t count = 0;
  for (auto _ : state) {
    took.push_back(timed_ms([&] {
      auto images = s.restaurant().item_images();
      if (!images) save_bench_fail("item_images: " + images.error().message);
      // The last read's size becomes the "images" counter; 300 shows that every kept picture was
      // returned.
      count = images->size();
    }));
  }
  state.counters["images"] = static_cast<double>(count);
  state.counters["images_p50_ms"] = percentile(took, 0.5);
  state.counters["images_p99_ms"] = percentile(took, 0.99);
}
// Fewer iterations than the saves, as each one reads all the pictures again.
BENCHMARK(BM_ItemImages)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
