// The relay log: one entry per record, numbers never given twice, and a
// seeded run of puts, removals and clears pulled in random pages.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "pos_core/repo/relay_log.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::branch {
namespace {

// The highest number now in the log, or 0 when it is empty, which is also the case right after a
// clear.
std::int64_t head_of(db::Connection& conn) {
  return conn.query_int64("SELECT COALESCE(MAX(seq), 0) FROM hub_relay_log").value().value_or(0);
}

// Three puts take the numbers 1, 2 and 3, and the third deletes entry 1, so B at 2 now comes
// before A at 3. After the clear the next put gets 4: were numbering to restart at 1, a till with
// its cursor at 3 would miss the new entries.
TEST(RelayLog, APutReplacesTheEntryAtTheEndAndAClearNeverReusesANumber) {
  tavelo_testing::TestDb db(true);
  auto& conn = db.conn();
  const auto now = db.clock().now();
  ASSERT_TRUE(relay_put(conn, "item", "A", *json::parse(R"({"v":1})"), now));
  ASSERT_TRUE(relay_put(conn, "item", "B", *json::parse(R"({"v":1})"), now));
  ASSERT_TRUE(relay_put(conn, "item", "A", std::nullopt, now));
  auto all = *relay_after(conn, "item", 0, 10);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], (RelayEntry{2, "B", R"({"v":1})", false}));
  EXPECT_EQ(all[1], (RelayEntry{3, "A", std::nullopt, true}));
  EXPECT_EQ(relay_after(conn, "item", 3, 10)->size(), 0u);
  EXPECT_EQ(relay_after(conn, "item", 0, 1)->front().seq, 2);
  ASSERT_TRUE(relay_clear(conn));
  ASSERT_TRUE(relay_put(conn, "item", "A", *json::parse("{}"), now));
  EXPECT_EQ(relay_after(conn, "item", 0, 10)->front().seq, 4);
}

// Each record has to be valid JSON, since the parse result is dereferenced unchecked. It need not
// be an object, which lets tests pass a bare 7.
erp::wire::PullPage page_of(std::string entity, std::vector<std::string> records, std::vector<std::string> tombstones = {}) {
  erp::wire::PullPage p;
  p.entity = entity;
  for (const auto& r : records) p.records.push_back(*json::parse(r));
  p.tombstones = std::move(tombstones);
  return p;
}

// The log by name, with "removed" standing for a tombstone. The order of entries is lost, and only
// the first 1000 are read.
std::map<std::string, std::string> log_of(db::Connection& conn, std::string_view entity) {
  std::map<std::string, std::string> out;
  const auto entries = relay_after(conn, entity, 0, 1000).value();
  for (const auto& e : entries) out[e.name] = e.record_json.value_or("removed");
  return out;
}

TEST(RelayLog, PulledPagesAreLoggedUnderTheirKeysAndStockLessTheUnsyncedSales) {
  tavelo_testing::TestDb db(true);
  auto& conn = db.conn();
  const auto now = db.clock().now();
  // Only the first of the four records has a usable key: the others have a blank code, a "name"
  // where items need "item_code", or are no object. The key is trimmed, but the logged record
  // keeps its spaces.
  ASSERT_TRUE(relay_page(conn, "item",
                         page_of("item", {R"({"item_code":" A-1 ","n":1})", R"({"item_code":"  "})", R"({"name":"x"})", "7"},
                                 {" GONE ", "  "}),
                         std::nullopt, now));
  EXPECT_EQ(log_of(conn, "item"),
            (std::map<std::string, std::string>{{"A-1", R"({"item_code":" A-1 ","n":1})"}, {"GONE", "removed"}}));
  ASSERT_TRUE(relay_page(conn, "customer", page_of("customer", {R"({"name":42})", R"({"name":true})"}), std::nullopt, now));
  EXPECT_EQ(log_of(conn, "customer"), (std::map<std::string, std::string>{{"42", R"({"name":42})"}}));
  // A plain PIN hash never enters the log without a key to seal it.
  ASSERT_TRUE(relay_page(conn, "cashier", page_of("cashier", {R"({"name":"sara","pin_hash":"plain"})"}), std::nullopt, now));
  EXPECT_EQ(log_of(conn, "cashier"), (std::map<std::string, std::string>{{"sara", R"({"name":"sara","pin_hash":null})"}}));

  // Stock: the hub's own figure less what the outlet sold and has not synced.
  ASSERT_TRUE(conn.execute(
      "INSERT INTO stock_snapshot (name, item_code, warehouse, actual_qty, reserved_qty, disabled, as_of) VALUES "
      "('S-A', 'A-1', 'Main', '10', '0', 0, 'x'), ('S-B', 'B-1', 'Main', '4', '0', 1, 'x')"));
  ASSERT_TRUE(conn.execute(
      "INSERT INTO branch_invoice (local_id, device_id, offline_number, currency, grand_total, rounded_total, "
      "posting_date, posting_time, sync_state, payload_json, created_at, updated_at) VALUES "
      "('INV-1', 'dev-2', 'T2-1', 'SAR', '3', '3', '2026-12-28', '10:00:00', 'at_hub', '{}', 'x', 'x')"));
  ASSERT_TRUE(conn.execute(
      "INSERT INTO branch_stock_line (invoice_local_id, line_no, item_code, warehouse, stock_qty) VALUES "
      "('INV-1', 1, 'A-1', 'Main', '3')"));
  // The 99 must not show up in the log. S-A is logged as 10 stored less 3 unsynced, so 7; S-B is
  // disabled in the hub's table and becomes a removal; S-OLD comes from the page's tombstones.
  const auto stock = page_of("stock", {R"({"name":"S-A","item_code":"A-1","warehouse":"Main","actual_qty":99})",
                                       R"({"name":"S-B","item_code":"B-1","warehouse":"Main","actual_qty":4})"},
                             {"S-OLD"});
  ASSERT_TRUE(relay_page(conn, "stock", stock, std::nullopt, now));
  auto logged = log_of(conn, "stock");
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(json::parse(logged["S-A"])->find("actual_qty")->as_string(), "7");
  EXPECT_EQ(logged["S-B"], "removed");
  EXPECT_EQ(logged["S-OLD"], "removed");
  // Once the invoice is synced its 3 units no longer count, but the logged 7 stays until the item
  // is emitted again, this time as 10.
  ASSERT_TRUE(conn.execute("UPDATE branch_invoice SET sync_state = 'synced'"));
  ASSERT_TRUE(reemit_stock(conn, {"A-1"}, now));
  EXPECT_EQ(json::parse(log_of(conn, "stock")["S-A"])->find("actual_qty")->as_string(), "10");

  // One unreadable stock record logs nothing of the page.
  const std::int64_t head = head_of(conn);
  // The record lacks its other fields, so decoding fails before the first write. The unchanged
  // head shows that not even a partial entry was added.
  auto bad = relay_page(conn, "stock", page_of("stock", {R"({"name":"S-A"})"}), std::nullopt, now);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("invalid stock record: ")) << bad.error().message;
  EXPECT_EQ(head_of(conn), head);
}

TEST(RelayLog, PagesPulledFromAnyCursorConvergeOnTheLatestRecords) {
  tavelo_testing::TestDb db(true);
  auto& conn = db.conn();
  const auto now = db.clock().now();
  // A fixed seed makes each run take the same steps, so a failure can be repeated.
  std::mt19937 rng(20261228);
  const std::vector<std::string> entities = {"item", "customer", "cashier"};
  // What the log should say: entity -> name -> version (-1 a removal).
  std::map<std::string, std::map<std::string, int>> truth;
  // What a till learnt, with its cursor per entity.
  std::map<std::string, std::map<std::string, int>> seen;
  std::map<std::string, std::int64_t> cursor;
  std::int64_t highest = 0;
  int version = 0;
  // Plays a till pulling one page of 1 to 4 entries from its own cursor. A failed ASSERT in here
  // returns from the lambda only, which is why each caller checks HasFatalFailure afterwards.
  auto pull_some = [&](const std::string& entity) {
    const std::int64_t limit = 1 + static_cast<std::int64_t>(rng() % 4);
    auto page = *relay_after(conn, entity, cursor[entity], limit);
    for (const auto& e : page) {
      ASSERT_GT(e.seq, cursor[entity]);
      const int v = e.tombstone ? -1 : static_cast<int>(json::parse(*e.record_json)->find("v")->as_u64());
      // Never an older copy after a newer one.
      if (v >= 0 && seen[entity].count(e.name)) {
        ASSERT_GT(v, seen[entity][e.name]);
      }
      // A removal is remembered as -1, so any version put later counts as newer, while a removal
      // itself is accepted after any version.
      seen[entity][e.name] = v;
      cursor[entity] = e.seq;
    }
  };
  for (int step = 0; step < 600; ++step) {
    const std::string& entity = entities[rng() % entities.size()];
    const std::string name = "r" + std::to_string(rng() % 8);
    // Out of 20 values, 0 clears the log, 1 to 4 log a removal, 5 to 13 put a new record, and 14
    // to 19 pull a page.
    const unsigned what = rng() % 20;
    if (what == 0) {
      ASSERT_TRUE(relay_clear(conn));
      truth.clear();
      // A till starts again from the beginning after the hub's log is new.
      seen.clear();
      cursor.clear();
    } else if (what < 5) {
      ASSERT_TRUE(relay_put(conn, entity, name, std::nullopt, now));
      truth[entity][name] = -1;
    } else if (what < 14) {
      json::Value rec = json::Value::object();
      // One counter serves all names and entities, so for any name the larger version is the later
      // one.
      rec.push_member("v", static_cast<unsigned long long>(++version));
      ASSERT_TRUE(relay_put(conn, entity, name, rec, now));
      truth[entity][name] = version;
    } else {
      pull_some(entity);
      if (HasFatalFailure()) return;
    }
    // After a clear the head is 0 and says nothing, so it is skipped. highest is kept across
    // clears on purpose: the next number must not fall below it. Steps that only pull leave the
    // head as it was, hence GE and not GT.
    const std::int64_t head = head_of(conn);
    if (head != 0) {
      ASSERT_GE(head, highest);
      highest = head;
    }
  }
  for (const auto& entity : entities) {
    // Drains what the till has not pulled yet. The bound ends the loop if a cursor stops moving,
    // and the comparison below then reports the difference.
    for (int i = 0; i < 1000 && !relay_after(conn, entity, cursor[entity], 1)->empty(); ++i) {
      pull_some(entity);
      if (HasFatalFailure()) return;
    }
    // Removals count too: both maps must hold -1 for a removed name, even for one the till never
    // saw as a record.
    EXPECT_EQ(seen[entity], truth[entity]) << entity;
  }
}

}  // namespace
}  // namespace pos_core::repo::branch
