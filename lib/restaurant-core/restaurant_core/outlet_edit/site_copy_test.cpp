/*
 * Drives the server's copy of a table or an item through edits, pulls and the answers to those
 * edits, on a test database. `apply_table` and `apply_item` make the copy appear in `rest_meta`;
 * pulled records and tombstones then go through `set_aside`, `set_aside_tombstone` or the core's
 * own pages; the aggregate handlers end it with `on_synced` or `on_dismissed`. Checks before a
 * dismissal look for the edit still standing, and those after it for the server's record. The
 * order matters: a record offered before the edit would not be set aside, since no copy would
 * exist to take it.
 */
#include "restaurant_core/outlet_edit/site_copy.hpp"

#include <gtest/gtest.h>

#include "pos_core/extension/registry.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/outlet_edit/aggregate.hpp"
#include "restaurant_core/outlet_edit/apply.hpp"
#include "restaurant_core/outlet_edit/edits.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_testing/chain_db.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::outlet_edit {
namespace {

namespace json = pos_core::json;
using tavelo_testing::parsed;

// Order types map to price lists here, so a "dine_in" price in an edit lands in a channel price
// row of list "Dine". "default" is no order type in this map; it goes to the item's plain price
// row.
constexpr std::string_view kPricing =
    R"({"enabled":1,"pricing":{"order_type_price_lists":{"dine_in":"Dine","delivery":"Delivery"}}})";

// Seeds one outlet per test and holds one handler for each of the two record types that keep a
// copy. Tests call the handlers directly, so no sync loop has to run.
class SiteCopy : public ::testing::Test {
 protected:
  // The handlers read `clock_`, while `now()` reads the database's clock; moving one does not move
  // the other.
  SiteCopy() {
    restaurant_testing::seed_outlet(conn(), now(), parsed(kPricing));
    items_.set_clock(clock_);
    tables_.set_clock(clock_);
  }
  pos_core::db::Connection& conn() { return db_.conn(); }
  pos_core::clock::Instant now() { return db_.clock().now(); }
  // Puts a record straight into the masters without an edit, so no copy is kept: it stands for
  // what the server sent earlier.
  void master(std::string_view entity, std::string_view record) {
    restaurant_testing::add_master(conn(), entity, record, now());
  }
  // Everything the till holds of item X and table W, as comparable text.
  std::string state() {
    std::string out;
    // The inner selects sort the rows, so rows that were deleted and written again compare equal
    // whatever order they are stored in. The last query takes in the provisional marks and the
    // copies themselves, so text equal to that from before the edits also proves that both are
    // gone.
    for (const char* sql :
         {"SELECT item_name || '|' || stock_uom || '|' || disabled FROM item WHERE item_code = 'X'",
          "SELECT group_concat(name || '=' || price_list_rate_minor, ' ') FROM (SELECT * FROM item_price "
          "WHERE item_code = 'X' ORDER BY name)",
          "SELECT group_concat(name || '=' || record_json, ' ') FROM (SELECT * FROM rest_master WHERE "
          "entity IN ('channel_price', 'modifier_group', 'item_modifier', 'restaurant_table') ORDER BY entity, name)",
          "SELECT group_concat(key || '=' || COALESCE(value, 'NULL'), ' ') FROM rest_meta WHERE key LIKE "
          "'provisional:%' OR key LIKE 'site_copy:%'"}) {
      // No row, a NULL and a failed query all read as "-", which keeps one line per query in the
      // text.
      auto t = conn().query_text(sql);
      out += (t && *t ? **t : std::string("-")) + "\n";
    }
    return out;
  }
  // Calls the handler as a dismissal by a manager would, with a blocked event that carries just an
  // id, a type and the record's local id. What comes back therefore has to be found from type and
  // id alone, not from the edit's payload. The plan is checked for success and not run.
  void dismiss(const OutletEditAggregate& handler, std::string_view type, std::string_view id) {
    pos_core::extension::Dismissal dismissal{conn(), {}, "wrong", "mgr"};
    pos_core::repo::outbox::BlockedEvent blocked;
    blocked.event_id = "e";
    blocked.aggregate_type = std::string(type);
    blocked.aggregate_local_id = std::string(id);
    auto plan = handler.on_dismissed(dismissal, blocked);
    // In a helper this ends the helper, not the test; the checks after the call still run.
    ASSERT_TRUE(plan) << plan.error().message;
  }

  restaurant_testing::ChainDb db_;
  std::shared_ptr<tavelo_testing::FakeClock> clock_ = std::make_shared<tavelo_testing::FakeClock>();
  OutletEditAggregate items_{kItemType};
  OutletEditAggregate tables_{kTableType};
};

// Two edits in a row, then one dismissal. The copy must date from before the first edit: if the
// second one kept it anew, "Renamed" would come back instead of the name the item was seeded with.
TEST_F(SiteCopy, DismissalGivesBackTheServersRecordsWhole) {
  ASSERT_TRUE(conn().exec(restaurant_testing::catalogue_item_sql("X", "500")));
  master("channel_price", R"({"name":"S-D","price_list":"Dine","item_code":"X","price_list_rate":"6"})");
  master("restaurant_table", R"({"name":"W","table_label":"Window","active":1,"x":"3"})");
  // Taken before any edit, while there is neither a copy nor a provisional mark.
  const std::string before = state();

  const auto profile = **pos_core::repo::profile::load(conn());
  // Between them the edits change the item row, add a delivery price and sizes, and move the
  // existing Dine row S-D from 6 to 4. The restore thus has to remove rows, rewrite rows and put
  // back fields.
  for (std::string_view edit :
       {R"({"local_id":"X","item_name":"Renamed","uom":"Nos","disabled":1,"prices":{"default":"9","delivery":"8"},)"
        R"("sizes":[{"name":"S","price":"9","isDefault":true},{"name":"L","price":"11"}]})",
        R"({"local_id":"X","item_name":"Again","uom":"Kg","prices":{"default":"10","dine_in":"4"}})"}) {
    auto applied = apply_item(conn(), profile, parsed(kPricing), parsed(edit), now());
    ASSERT_TRUE(applied) << applied.error().message;
  }
  ASSERT_TRUE(apply_table(conn(), parsed(R"({"local_id":"W","table_label":"Gone","active":0})"), now()));
  // Guards the final comparison, which would also hold if the edits had changed nothing.
  ASSERT_NE(state(), before);

  // The item and the table have separate copies, so each needs its own dismissal.
  dismiss(items_, kItemType, "X");
  dismiss(tables_, kTableType, "W");
  EXPECT_EQ(state(), before);
}

// With no copy to put back, the record's id decides. T-A-1 and M-A-1 are switched off and not
// deleted; Srv and SRV, which came from the server, stay on.
TEST_F(SiteCopy, WithoutACopyOnlyTheTillsOwnRecordsAreSwitchedOff) {
  master("restaurant_table", R"({"name":"T-A-1","table_label":"New","active":1})");
  master("restaurant_table", R"({"name":"Srv","table_label":"Server","active":1})");
  ASSERT_TRUE(conn().exec(restaurant_testing::catalogue_item_sql("M-A-1", "100") +
                          restaurant_testing::catalogue_item_sql("SRV", "100")));
  dismiss(tables_, kTableType, "T-A-1");
  dismiss(tables_, kTableType, "Srv");
  dismiss(items_, kItemType, "M-A-1");
  dismiss(items_, kItemType, "SRV");
  // Reads the `disabled` column of the stored row. The inner select fixes the order, so Srv comes
  // before T-A-1 in the joined text.
  EXPECT_EQ(*conn().query_text("SELECT group_concat(name || '=' || disabled) FROM (SELECT * FROM rest_master "
                               "WHERE entity = 'restaurant_table' ORDER BY name)"),
            "Srv=0,T-A-1=1");
  EXPECT_EQ(*conn().query_text("SELECT group_concat(item_code || '=' || disabled) FROM (SELECT * FROM item "
                               "WHERE item_code IN ('M-A-1', 'SRV') ORDER BY item_code)"),
            "M-A-1=1,SRV=0");
}

// No Dine price row exists when the item is edited, so the pulled S-D is new to this till and must
// still be held back.
TEST_F(SiteCopy, APulledRecordWaitsBesideAnUnsentEdit) {
  master("restaurant_table", R"({"name":"W","table_label":"Window","active":1})");
  ASSERT_TRUE(conn().exec(restaurant_testing::catalogue_item_sql("X", "500")));
  ASSERT_TRUE(apply_table(conn(), parsed(R"({"local_id":"W","table_label":"Patio","active":1})"), now()));
  const auto profile = **pos_core::repo::profile::load(conn());
  ASSERT_TRUE(apply_item(conn(), profile, parsed(kPricing), parsed(R"({"local_id":"X","uom":"Nos","prices":{"dine_in":"4"}})"),
                         now()));
  // `aside` is the expected answer: true where the record belongs to a table or item with a kept
  // copy.
  struct Case {
    std::string entity;
    std::string record;
    bool aside;
  };
  // A channel price is matched by its "item_code", not its name: S-D belongs to the edited X and
  // waits, S-Y belongs to Y and does not. A floor has no copy to wait in.
  const Case cases[] = {
      {"restaurant_table", R"({"name":"W","table_label":"Window 2","active":1})", true},
      {"restaurant_table", R"({"name":"Other","table_label":"Other"})", false},
      {"channel_price", R"({"name":"S-D","price_list":"Dine","item_code":"X","price_list_rate":"7"})", true},
      {"channel_price", R"({"name":"S-Y","price_list":"Dine","item_code":"Y","price_list_rate":"7"})", false},
      {"restaurant_floor", R"({"name":"F1"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    auto aside = set_aside(conn(), c.entity, parsed(c.record));
    ASSERT_TRUE(aside) << aside.error().message;
    EXPECT_EQ(*aside, c.aside);
  }
  // Setting aside must leave the masters alone: the table still has the edited label and S-D is
  // not written yet.
  EXPECT_EQ((*store::master(conn(), "restaurant_table", "W"))->find("table_label")->as_string(), "Patio");
  EXPECT_FALSE(*store::master(conn(), "channel_price", "S-D"));
  dismiss(tables_, kTableType, "W");
  dismiss(items_, kItemType, "X");
  // The restore gives the label pulled during the edit, "Window 2", not the "Window" that was kept
  // first.
  EXPECT_EQ((*store::master(conn(), "restaurant_table", "W"))->find("table_label")->as_string(), "Window 2");
  auto row = *store::master(conn(), "channel_price", "S-D");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->find("price_list_rate")->as_string(), "7");
  // The till's own Dine row must not stay beside the server's S-D, or X would have two prices in
  // one list.
  EXPECT_FALSE(*store::master(conn(), "channel_price", "LOCAL-X-Dine"));
}

// No event is queued for W, so nothing unsent is left when the edit is accepted and the copy can
// go.
TEST_F(SiteCopy, AnAcceptedEditForgetsTheCopy) {
  master("restaurant_table", R"({"name":"W","table_label":"Window","active":1})");
  ASSERT_TRUE(apply_table(conn(), parsed(R"({"local_id":"W","table_label":"Patio","active":1})"), now()));
  ASSERT_EQ(*conn().query_int64("SELECT COUNT(*) FROM rest_meta WHERE key = 'site_copy:Tavelo Table:W'"), 1);
  ASSERT_TRUE(tables_.on_synced(conn(), "W", {}, now()));
  EXPECT_EQ(*conn().query_int64("SELECT COUNT(*) FROM rest_meta WHERE key = 'site_copy:Tavelo Table:W'"), 0);
  // With the copy gone, a dismissal has nothing to put back and the accepted label stays.
  dismiss(tables_, kTableType, "W");
  EXPECT_EQ((*store::master(conn(), "restaurant_table", "W"))->find("table_label")->as_string(), "Patio");
}

// A record the server deleted while an edit of it is unsent: the edit stays,
// the copy loses the record, and a dismissal leaves it deleted.
TEST_F(SiteCopy, APulledTombstoneLeavesTheEditAndEmptiesTheCopy) {
  master("restaurant_table", R"({"name":"W","table_label":"Window","active":1})");
  master("channel_price", R"({"name":"S-D","price_list":"Dine","item_code":"X","price_list_rate":"6"})");
  ASSERT_TRUE(conn().exec(restaurant_testing::catalogue_item_sql("X", "500")));
  ASSERT_TRUE(apply_table(conn(), parsed(R"({"local_id":"W","table_label":"Patio","active":1})"), now()));
  const auto profile = **pos_core::repo::profile::load(conn());
  ASSERT_TRUE(apply_item(conn(), profile, parsed(kPricing), parsed(R"({"local_id":"X","uom":"Nos","prices":{"dine_in":"4"}})"),
                         now()));
  // A tombstone brings a name and no "item_code", so a channel price has to be recognised by its
  // name in a kept copy. S-D is in X's copy; NOPE is in none, and table Other has no copy at all.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"restaurant_table", "W"}, {"channel_price", "S-D"}, {"channel_price", "NOPE"}, {"restaurant_table", "Other"}};
  // Expected answers, matched to `cases` by index.
  const bool aside[] = {true, true, false, false};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto r = set_aside_tombstone(conn(), cases[i].first, cases[i].second);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, aside[i]) << cases[i].second;
  }
  EXPECT_EQ((*store::master(conn(), "restaurant_table", "W"))->find("table_label")->as_string(), "Patio");
  // S-D existed before the edit, so the edit changed that row in place from 6 to 4, and the
  // tombstone must not remove it yet.
  EXPECT_EQ((*store::master(conn(), "channel_price", "S-D"))->find("price_list_rate")->as_string(), "4");
  dismiss(tables_, kTableType, "W");
  dismiss(items_, kItemType, "X");
  // Putting the copy back now means deleting: it no longer holds W or S-D, so the edited rows go.
  EXPECT_FALSE(*store::master(conn(), "restaurant_table", "W"));
  EXPECT_FALSE(*store::master(conn(), "channel_price", "S-D"));
}

// The core's item and price pages through its seam: the edited item and its
// plain price stay as edited, the server's rows wait in the copy and come
// back on dismissal; other items are written as pulled.
TEST_F(SiteCopy, TheCoresItemAndPricePagesWaitBesideAnUnsentEdit) {
  ASSERT_TRUE(conn().exec(restaurant_testing::catalogue_item_sql("X", "500")));
  const auto profile = **pos_core::repo::profile::load(conn());
  ASSERT_TRUE(apply_item(conn(), profile, parsed(kPricing),
                         parsed(R"({"local_id":"X","item_name":"Edited","uom":"Nos","prices":{"default":"9"}})"), now()));
  // The hold takes part through the registry, so the test covers the core's pages asking it and
  // not just its answer.
  pos_core::extension::Extensions e;
  e.record_hold = std::make_shared<PulledItemHold>();
  auto registry = pos_core::extension::Registry::build(e);
  ASSERT_TRUE(registry);
  // Builds one page and hands it to the entity's own handler. `ctx` borrows the registry as a
  // plain pointer, so the registry has to outlive the call.
  auto pull = [&](std::string_view entity, std::string_view records) {
    pos_core::erp::wire::PullPage page;
    page.entity = std::string(entity);
    const json::Value list = parsed(records);
    for (const json::Value& v : list.as_array()) page.records.push_back(v);
    pos_core::extension::PullCtx ctx;
    ctx.entity = std::string(entity);
    ctx.registry = registry->get();
    ctx.profile = profile;
    ctx.now = now();
    auto applied = (*registry)->entity(entity)->apply(conn(), page, ctx);
    ASSERT_TRUE(applied) << applied.error().message;
  };
  pull("item", R"([{"item_code":"X","item_name":"Site name","stock_uom":"Nos"},
                   {"item_code":"Y","item_name":"Other","stock_uom":"Nos"}])");
  pull("item_price", R"([{"name":"P-X","item_code":"X","price_list_rate":"6"},
                         {"name":"P-Y","item_code":"Y","price_list_rate":"3"}])");
  // A second page for the same price while the edit is still unsent: the later rate has to win in
  // the copy.
  pull("item_price", R"([{"name":"P-X","item_code":"X","price_list_rate":"7"}])");
  auto read = [&](const char* sql) { return conn().query_text(sql)->value_or("-"); };
  // X keeps the edited name and the edited price, 9 stored as 900 minor units, while Y in the same
  // pages is written at once.
  EXPECT_EQ(read("SELECT item_name FROM item WHERE item_code = 'X'"), "Edited");
  EXPECT_EQ(read("SELECT price_list_rate_minor FROM item_price WHERE name = 'P-X'"), "900");
  EXPECT_EQ(read("SELECT item_name FROM item WHERE item_code = 'Y'"), "Other");
  EXPECT_EQ(read("SELECT price_list_rate_minor FROM item_price WHERE name = 'P-Y'"), "300");

  dismiss(items_, kItemType, "X");
  EXPECT_EQ(read("SELECT item_name FROM item WHERE item_code = 'X'"), "Site name");
  // 700 comes from the last page; 600 would be the first page and 500 the seeded price. The joined
  // text also shows that no second price row is left for X.
  EXPECT_EQ(read("SELECT group_concat(name || '=' || price_list_rate_minor) FROM item_price WHERE item_code = 'X'"),
            "P-X=700");
  EXPECT_EQ(read("SELECT COUNT(*) FROM rest_meta WHERE key LIKE 'site_copy:%' OR key LIKE 'provisional:%'"), "0");
}

// An accepted edit with a later edit of the same record still unsent keeps
// the copy: a refusal of the later edit can still give the record back.
TEST_F(SiteCopy, AnAcceptedEditKeepsTheCopyWhileALaterEditIsUnsent) {
  master("restaurant_table", R"({"name":"W","table_label":"Window","active":1})");
  ASSERT_TRUE(apply_table(conn(), parsed(R"({"local_id":"W","table_label":"Patio","active":1})"), now()));
  // Two events for the same table. The first is done before `on_synced` runs, so the later one is
  // what keeps the copy alive.
  const std::string first = db_.queue(kTableType, "W", R"({"local_id":"W","table_label":"Patio"})");
  const std::string later = db_.queue(kTableType, "W", R"({"local_id":"W","table_label":"Porch"})");
  db_.lease(first);
  db_.done(first);
  ASSERT_TRUE(tables_.on_synced(conn(), "W", {}, now()));
  EXPECT_EQ(*conn().query_int64("SELECT COUNT(*) FROM rest_meta WHERE key = 'site_copy:Tavelo Table:W'"), 1);
  // The server's record after accepting the first edit. It replaces "Window" in the copy, so
  // dismissing the later edit goes back to "Patio" and not to the label from before both.
  ASSERT_TRUE(set_aside(conn(), "restaurant_table", parsed(R"({"name":"W","table_label":"Patio","active":1})")));
  db_.lease(later);
  db_.block(later);
  dismiss(tables_, kTableType, "W");
  EXPECT_EQ((*store::master(conn(), "restaurant_table", "W"))->find("table_label")->as_string(), "Patio")
      << "the server's record as it now is";
}

}  // namespace
}  // namespace restaurant_core::outlet_edit
