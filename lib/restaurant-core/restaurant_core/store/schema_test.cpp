/*
 * Checks the migration set from three sides: its text against pinned checksums, its effect on a
 * database opened through the core, and the query plans that its indexes are there for. Each
 * database test works in its own temporary directory with a fake clock, so no state passes between
 * tests. The upgrade test opens one directory twice, first with a shortened set and then with the
 * full one, to see what the last migration does to rows already there. Appending a migration means
 * updating the pins, the history counts and that shortened set.
 */
#include "restaurant_core/store/schema.hpp"

#include <gtest/gtest.h>

#include "pos_core/db/open.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/outbox.hpp"
#include "restaurant_testing/outlet.hpp"

namespace restaurant_core::store {
namespace {

// Released migrations never change: a failure here means a released text was
// edited. Add a new migration at the end of the list instead.
TEST(RestaurantMigrations, ChecksumsArePinned) {
  // One released migration as it must stay: the version, the name and the checksum of its SQL
  // text.
  struct Pin {
    std::int64_t version;
    std::string_view name;
    std::string_view checksum;
  };
  // Rows are compared with the set by position, so they have to keep the order of the list in
  // schema.cpp. Versions 12 and 13 appear in neither.
  const Pin pins[] = {
      {1, "0001_restaurant", "6f0dd7ead35c65b7d98c783945c3cf66bb673d80941965128671942ff2f354dc"},
      {2, "0002_outbox_chain", "a6081d3cc06bd0ca7af26e60eff97885f4bc7fc75e40dadee20d0db7d6f795eb"},
      {3, "0003_kot_print", "ed00f18d22c8c2b48e854f5982619be387148f070a003e99010e8ccb8009e8a6"},
      {4, "0004_bill_holds", "eab7d55b54a6b516f7e78f1b52decfa0c45c52875f43a3d91537a7916949570e"},
      {5, "0005_charge_checks", "3f32264154829225b2f6226fef69e4e6f06267ff81aac5198a76968bb949406d"},
      {6, "0006_invoice_lines", "9d54d880cb0867386f3f297fa5750680b5f5ab7171544b5f485d3df1aaf50b26"},
      {7, "0007_audit_by_type", "c7eeab8e6dc33230024bf1c10d0c1823dc692b20e981cb8a9d791938ddea2944"},
      {8, "0008_bill_parts", "5d53b56ce8d8d87bd410110da09758ba5c19a29f99d278b4fee35bfef987f599"},
      {9, "0018_credit_cancel", "b4aa8e8cc5a898f0670ede41e0cf6e7402448dd9e53a3454b54e5a13ed9361e6"},
      {10, "0010_expenses", "30024fd79660669a92770079788c51a97e2b6fea1c049a83245124155d2ae3f5"},
      {11, "0011_channel_price_item", "909dc2d8e792922bb3057d12cfbbf6fb769876cbd76c4d671a0d2fb7ca57602e"},
      {14, "0014_qr_requests", "6f4c8ee1785b7b01f5780592b5db73082a80bcb2a08a7bceab28f59dd8ae7bf7"},
      {15, "0015_hub_approvals", "f2ee3c7272c1532e89cd5551d0bdd4cfa39559fbcbbc0e60019179bf8df82745"},
      {16, "0016_order_versions", "13a77419324eafaeda9f96b960e141af942df39bd50edb4be2a00e85b058e2d6"},
      {17, "0017_bill_elsewhere", "412da9724253368ed090eee829b6a5cd2b11eb5391c6e1633107b9a7565588be"},
      {18, "0018_bill_accepted", "83f097c4b6372c28c893ea23e52c41f9eedac4b7fb56ef7d3721fd7fc5db1df1"},
      {19, "0019_bill_hold_split", "399cfa594f068034b5f7c6b16ef47de5dab62ba0f384c1fc28ff46c9a1ca69f8"},
      {20, "0020_asked_sales", "972013b38c3c92fc474f1d08f715d683a79d4569b1eb63fc7712a93657506df7"},
      {21, "0021_conflict_code", "2218314d8c5b6a0887a63f914cefd1b7bc822c8dee2a7db2137276fc42e53f03"},
  };
  auto set = migration_set();
  // The name is written out here instead of using kModule, so that changing the constant fails the
  // test.
  EXPECT_EQ(set.module, "tavelo_restaurant");
  EXPECT_TRUE(pos_core::db::valid_module(set.module));
  // This has to stop the test on a mismatch: the loop indexes the pins by the set's size, and a
  // longer set would read past the end of the array.
  ASSERT_EQ(set.migrations.size(), std::size(pins));
  for (std::size_t i = 0; i < set.migrations.size(); ++i) {
    EXPECT_EQ(set.migrations[i].version, pins[i].version);
    EXPECT_EQ(set.migrations[i].name, pins[i].name);
    // The checksum covers the SQL text itself, so even an edit to spacing or to a comment inside
    // the SQL shows up here under the migration's name.
    EXPECT_EQ(pos_core::db::checksum(set.migrations[i].sql), pins[i].checksum) << set.migrations[i].name;
  }
}

TEST(RestaurantMigrations, AppliedOnceThroughTheCoreRunner) {
  tavelo_testing::TempDir dir;
  tavelo_testing::FakeClock clock;
  {
    // The inner block ends the first connection before the same directory is opened again below.
    auto conn = restaurant_testing::open_restaurant(dir.path(), clock);
    auto rows = conn.query_int64("SELECT COUNT(*) FROM module_migration_history WHERE module = 'tavelo_restaurant'");
    ASSERT_TRUE(rows);
    // One history row for each migration: versions 1 to 11 and 14 to 21 make 11 + 8 = 19. The
    // first star unwraps the result, the second the optional value, which COUNT(*) always fills.
    EXPECT_EQ(**rows, 19);
    // Looking the tables up in sqlite_master shows that the SQL really ran, which the history
    // count alone would not.
    for (std::string_view table : {"rest_order", "rest_bill", "rest_kot_seq", "rest_meta", "rest_master",
                                   "rest_outbox_put_off", "rest_chain", "rest_kot_print",
                                   "rest_kot_dispatch", "rest_bill_hold", "rest_charge_check",
                                   "rest_invoice_lines", "rest_credit_cancel", "rest_expense", "rest_qr",
                                   "rest_hub_approval", "rest_order_version", "rest_asked_sale"}) {
      auto n = conn.query_int64("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", table);
      ASSERT_TRUE(n);
      EXPECT_EQ(**n, 1) << table;
    }
  }
  // A second opening finds nothing pending and keeps one history row each.
  auto again = restaurant_testing::open_restaurant(dir.path(), clock);
  auto rows = again.query_int64("SELECT COUNT(*) FROM module_migration_history WHERE module = 'tavelo_restaurant'");
  ASSERT_TRUE(rows);
  EXPECT_EQ(**rows, 19);
}

// A paired till that held changes the outlet hub refused before the hub
// named a conflict's kind (kept as "validation" with words beginning
// "Conflict: ") finds them marked "conflict" once, after the upgrade; the
// site's answers to a till on its own or to the hub keep their codes, and
// nothing else of a row changes.
TEST(RestaurantMigrations, AHubsOldConflictRefusalsAreMarkedConflictOnAPairedTill) {
  // The outbox row's state before the upgrade and the code expected after it. The flag picks the
  // marking call and with it the expected state, "blocked" or "done".
  struct Row {
    const char* code;
    const char* words;
    bool blocked;
    const char* on_paired_till;  // the code after the upgrade
  };
  // The first two rows are the ones to change. Each later row misses by one condition: the prefix
  // stands mid-sentence, starts in lower case or is absent, the code is not "validation", or the
  // row is not blocked.
  const Row rows[] = {
      {"validation", "Conflict: order O-1 is void", true, "conflict"},
      {"validation", "Conflict: item L1 is with the kitchen (sent); void it with a reason to change its qty", true,
       "conflict"},
      {"validation", "The order O-1 is void. Conflict: none", true, "validation"},
      {"validation", "conflict: order O-1 is void", true, "validation"},
      {"validation", "Payload hash does not match the payload", true, "validation"},
      {"dependency_blocked", "Conflict: order O-1 is void", true, "dependency_blocked"},
      {"permission", "Conflict: order O-1 is void", true, "permission"},
      {"validation", "Conflict: order O-1 is void", false, "validation"},
  };
  // Only "terminal" expects the changed codes; the other two roles run the same rows and expect
  // each code as it was stored.
  for (const char* role : {"terminal", "hub", "standalone"}) {
    SCOPED_TRACE(role);
    tavelo_testing::TempDir dir;
    tavelo_testing::FakeClock clock;
    std::vector<std::string> ids;
    {
      // Builds the database as it was before version 21, so the refusals are already stored when
      // that migration runs.
      auto set = migration_set();
      set.migrations.pop_back();
      // Guards the shortened set: with a version 22 appended, dropping one entry would leave 21 in
      // place, the rows would be stored after it had run, and the test would no longer exercise
      // it.
      ASSERT_EQ(set.migrations.back().version, 20);
      // The file name has to be the one open_restaurant uses, or the look-up by event id after the
      // upgrade would find no rows.
      auto conn = pos_core::db::open_with(dir.path(), "tavelo-restaurant.db", {set}, clock);
      ASSERT_TRUE(conn) << conn.error().message;
      // The profile row must exist first, because an UPDATE that matches no row still succeeds and
      // the role would silently stay unset.
      ASSERT_TRUE(pos_core::repo::device::ensure(*conn, clock.now()));
      ASSERT_TRUE(conn->execute("UPDATE device_profile SET role = ?1 WHERE id = 1", role));
      for (const Row& r : rows) {
        // The events are alike in order and payload, so the returned id is what ties a stored row
        // to its entry in the table above.
        auto id = pos_core::repo::outbox::insert(
            *conn, {"Order 1", std::nullopt, "Tavelo Order", "update", "O-1", pos_core::json::Value::object()},
            clock.now());
        ASSERT_TRUE(id) << id.error().message;
        const pos_core::repo::outbox::EventFailure failure{r.code, r.words, 200};
        auto marked = r.blocked ? pos_core::repo::outbox::mark_blocked(*conn, *id, failure, clock.now())
                                : pos_core::repo::outbox::mark_refused(*conn, *id, failure, clock.now());
        ASSERT_TRUE(marked) << marked.error().message;
        ids.push_back(*id);
      }
    }
    // This opening uses the full set and so applies version 21 to the rows stored above.
    auto conn = restaurant_testing::open_restaurant(dir.path(), clock);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // One string checks four columns together, for example "conflict|Conflict: order O-1 is
      // void|blocked|200". In SQL, joining with a NULL gives NULL, so a lost column reads as empty
      // text and fails the comparison.
      auto kept = conn.query_text(
          "SELECT last_error_code || '|' || last_error_text || '|' || state || '|' || last_http_status "
          "FROM sync_outbox WHERE event_id = ?1",
          ids[i]);
      ASSERT_TRUE(kept);
      // The role is wrapped in a string_view because comparing two C strings with == would compare
      // their addresses.
      const std::string code = std::string_view(role) == "terminal" ? rows[i].on_paired_till : rows[i].code;
      EXPECT_EQ(kept->value_or(""), code + "|" + rows[i].words + "|" + (rows[i].blocked ? "blocked" : "done") + "|200")
          << rows[i].words;
    }
  }
}

// The reports read one kind of audit row over a stretch of time: the index
// finds those rows instead of a pass over the whole trail.
TEST(RestaurantMigrations, AuditRowsOfOneKindAreFoundByKindAndTime) {
  tavelo_testing::TempDir dir;
  tavelo_testing::FakeClock clock;
  auto conn = restaurant_testing::open_restaurant(dir.path(), clock);
  // Two shapes of query have to use the index: a kind over a stretch of time, and the newest row
  // of a kind for one entity.
  for (std::string_view sql : {
           "SELECT detail_json, created_at FROM audit_event WHERE event_type = 'order_voided' AND created_at >= "
           "'2025-01-01' AND created_at < '2025-01-03'",
           "SELECT detail_json FROM audit_event WHERE event_type = 'day_closed' AND entity_id = 'S1' ORDER BY "
           "created_at DESC LIMIT 1",
       }) {
    // EXPLAIN QUERY PLAN describes how SQLite would run the query without running it, so no audit
    // rows are needed.
    auto st = conn.prepare(std::string("EXPLAIN QUERY PLAN ") + std::string(sql));
    ASSERT_TRUE(st);
    std::string plan;
    while (true) {
      auto row = st->step();
      ASSERT_TRUE(row);
      if (!*row) break;
      // Column 3 of a plan row holds its readable detail; the columns before it are numbers.
      plan += st->text(3) + "\n";
    }
    EXPECT_NE(plan.find("USING INDEX rest_audit_event_type_time"), std::string::npos) << sql << "\n" << plan;
  }
}

// An item's channel prices are found through the index on their item code,
// not by reading every channel price.
TEST(RestaurantMigrations, AnItemsChannelPricesAreFoundByTheirItemCode) {
  tavelo_testing::TempDir dir;
  tavelo_testing::FakeClock clock;
  auto conn = restaurant_testing::open_restaurant(dir.path(), clock);
  // SQLite uses an index on an expression only where the query writes the same expression, so a
  // query that should gain from it has to keep this TRIM(json_extract(...)) form.
  auto st = conn.prepare(
      "EXPLAIN QUERY PLAN SELECT record_json FROM rest_master WHERE entity = 'channel_price' "
      "AND TRIM(json_extract(record_json, '$.item_code')) = 'ITEM-1' ORDER BY sort_order, name");
  ASSERT_TRUE(st);
  std::string plan;
  while (true) {
    auto row = st->step();
    ASSERT_TRUE(row);
    if (!*row) break;
    plan += st->text(3) + "\n";
  }
  // A full scan or another index lacks this name and fails, with the plan printed.
  EXPECT_NE(plan.find("USING INDEX rest_master_channel_item"), std::string::npos) << plan;
}

}  // namespace
}  // namespace restaurant_core::store
