// Applying pulled master data, measured against bare SQLite in the same run.
//
// BM_ApplyItemPage500: one iteration is what the pull phase does for a page
// of 500 items followed by the page of their 500 prices: inside one
// PosApp::with_db, BEGIN IMMEDIATE, the item entity's apply (each item with
// two barcodes and two units), the item_price entity's apply, COMMIT. The
// records are new in the first iteration and updates afterwards (the server
// resends changed records). Counters: "page_ms" the whole step,
// "mutex_held_ms" the time the connection mutex is held (the with_db call),
// "bare_ms" a bare BEGIN / 1,000 INSERTs of the same number of rows /
// COMMIT on a second file with the same settings, "ratio" page over bare.
// Target: under 50 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/db/open.hpp"
#include "pos_core/extension/builtin/entity.hpp"
#include "pos_core/repo/profile.hpp"
#include "tavelo_testing/fake_app.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/sample_item.hpp"

namespace {

using namespace pos_core;
using Clock = std::chrono::steady_clock;

erp::wire::PullPage item_page(int n) {
  erp::wire::PullPage page;
  page.entity = "item";
  for (int i = 0; i < n; ++i) page.records.push_back(tavelo_testing::sample_item(i));
  return page;
}

erp::wire::PullPage price_page(int n) {
  erp::wire::PullPage page;
  page.entity = "item_price";
  for (int i = 0; i < n; ++i) {
    json::Value p = json::Value::object();
    p.push_member("name", "PRICE-" + std::to_string(i));
    p.push_member("item_code", "ITEM-" + std::to_string(i));
    p.push_member("uom", "Nos");
    p.push_member("price_list_rate", std::to_string(i % 97) + ".25");
    p.push_member("currency", "SAR");
    p.push_member("modified", "2026-01-05 10:00:00");
    page.records.push_back(std::move(p));
  }
  return page;
}

void BM_ApplyItemPage500(benchmark::State& state) {
  tavelo_testing::AppFixture f;
  tavelo_testing::cache_profile(f.conn(), f.clock().now(), 2);
  auto started = f.start();
  if (!started) {
    state.SkipWithError("application");
    return;
  }
  auto app = *started;
  auto bare = db::open_file(f.dir() / "bare.db");
  if (!bare || !bare->exec("CREATE TABLE t (k TEXT PRIMARY KEY, a TEXT, b TEXT, c INTEGER)")) {
    state.SkipWithError("bare database");
    return;
  }
  const auto items = item_page(500);
  const auto prices = price_page(500);
  auto item_entity = app->registry().entity("item");
  auto price_entity = app->registry().entity("item_price");
  extension::PullCtx item_ctx, price_ctx;
  item_ctx.entity = "item";
  price_ctx.entity = "item_price";
  item_ctx.registry = price_ctx.registry = &app->registry();
  Clock::duration page_time{}, held_time{}, bare_time{};
  std::int64_t round = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // What the pull phase reads before it takes the connection.
    auto profile = app->with_db([](db::Connection& c) { return repo::profile::load(c); });
    if (!profile || !*profile) state.SkipWithError("profile");
    price_ctx.profile = std::move(**profile);
    item_ctx.now = price_ctx.now = f.clock().now();
    auto h0 = Clock::now();
    auto r = app->with_db([&](db::Connection& c) -> Result<void> {
      auto tx = TRY(db::Tx::begin(c));
      TRY(item_entity->apply(c, items, item_ctx));
      TRY(price_entity->apply(c, prices, price_ctx));
      return tx.commit();
    });
    auto t1 = Clock::now();
    if (!r) state.SkipWithError(r.error().message.c_str());
    {
      auto tx = db::Tx::begin(*bare);
      for (int i = 0; i < 1000; ++i) {
        auto ok = bare->execute(
            "INSERT INTO t (k, a, b, c) VALUES (?1, ?2, ?3, ?4) ON CONFLICT(k) DO UPDATE SET a = excluded.a, "
            "b = excluded.b, c = excluded.c",
            "K-" + std::to_string(i), "Item number " + std::to_string(i), "Nos", round);
        if (!ok) state.SkipWithError("bare insert");
      }
      if (!tx || !tx->commit()) state.SkipWithError("bare commit");
    }
    auto t2 = Clock::now();
    page_time += t1 - t0;
    held_time += t1 - h0;
    bare_time += t2 - t1;
    ++round;
    f.clock().advance(std::chrono::seconds(1));
  }
  const double n = static_cast<double>(state.iterations());
  auto ms = [&](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count() / n; };
  state.counters["page_ms"] = ms(page_time);
  state.counters["mutex_held_ms"] = ms(held_time);
  state.counters["bare_ms"] = ms(bare_time);
  state.counters["ratio"] = ms(page_time) / ms(bare_time);
}
BENCHMARK(BM_ApplyItemPage500)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
