/*
 * Runs the outlet edit handlers and drop_provisional against a test database seeded with an
 * outlet, and checks the rows, marks, log lines and plans they leave. OutletEditHandler holds the
 * database and one handler per document type; HubAccept extends it with staff for the approver
 * check. Tests put marks and masters in place through the store, call a handler directly, and read
 * the result back with SQL or through the store. Outbox events are queued only where a test needs
 * them for dismissal or dependencies.
 */
#include "restaurant_core/outlet_edit/aggregate.hpp"

#include <gtest/gtest.h>

#include "pos_core/repo/outbox.hpp"
#include "restaurant_core/outlet_edit/edits.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_testing/chain_db.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::outlet_edit {
namespace {

namespace json = pos_core::json;
namespace ext = pos_core::extension;
using tavelo_testing::parsed;

class OutletEditHandler : public ::testing::Test {
 protected:
  OutletEditHandler() {
    restaurant_testing::seed_outlet(conn(), now(), parsed(R"({"enabled":1})"));
    // The handlers share clock_, while now() in the tests reads the database's own clock, so the
    // two times are independent of each other.
    for (auto* h : {&tables_, &items_, &providers_}) h->set_clock(clock_);
  }
  pos_core::db::Connection& conn() { return db_.conn(); }
  pos_core::clock::Instant now() { return db_.clock().now(); }
  std::optional<std::string> meta(std::string_view key) { return *store::meta(conn(), key); }
  void exec(const std::string& sql) { ASSERT_TRUE(conn().exec(sql)) << sql; }
  // A query without a value gives -1, so it cannot pass for an expected count of 0.
  std::int64_t count(const std::string& sql) { return conn().query_int64(sql)->value_or(-1); }
  // Passes a JSON text as the server's result; nothing is queued, so the handler finds no unsent
  // edit unless the test adds one.
  pos_core::Result<void> synced(const OutletEditAggregate& h, std::string_view id, std::string_view result) {
    ext::SyncedDoc doc;
    doc.result = parsed(result);
    return h.on_synced(conn(), id, doc, now());
  }

  restaurant_testing::ChainDb db_;
  std::shared_ptr<tavelo_testing::FakeClock> clock_ = std::make_shared<tavelo_testing::FakeClock>();
  // A handler keeps only a view of its type, so the text has to outlive it, as these constants do.
  OutletEditAggregate tables_{kTableType};
  OutletEditAggregate items_{kItemType};
  OutletEditAggregate providers_{kProviderType};
};

TEST_F(OutletEditHandler, AcceptanceMarksTheRecords) {
  ASSERT_TRUE(store::set_meta(conn(), "provisional:M-1", "pending"));
  ASSERT_TRUE(store::set_meta(conn(), "provider_pending:Jahez", "1"));
  ASSERT_TRUE(synced(items_, "M-1", "{}"));
  // M-2 has no mark beforehand; its acceptance must succeed without creating one.
  ASSERT_TRUE(synced(items_, "M-2", "{}"));
  // The local id and the name differ on purpose: the mark to clear is found by the name in the
  // result.
  ASSERT_TRUE(synced(providers_, "P-x", R"({"name":"Jahez"})"));
  EXPECT_EQ(meta("provisional:M-1"), "accepted");
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_meta WHERE key = 'provisional:M-2'"), 0);
  EXPECT_EQ(meta("provider_pending:Jahez"), std::nullopt);
}

TEST_F(OutletEditHandler, TheNewestFiftyNotesAreKept) {
  tavelo_testing::LogCapture log;
  // The number makes the stored list unusable, so the handler must start a new list rather than
  // fail.
  ASSERT_TRUE(store::set_meta(conn(), "outlet_edit_notes", R"(["old",5])"));
  for (int batch = 0; batch < 6; ++batch) {
    json::Value notes = json::Value::array();
    for (int i = 0; i < 10; ++i) notes.push("note " + std::to_string(batch * 10 + i));
    json::Value result = json::Value::object();
    result.push_member("notes", notes);
    ext::SyncedDoc doc;
    doc.result = result;
    ASSERT_TRUE(tables_.on_synced(conn(), "T-1", doc, now()));
  }
  auto kept = json::parse(*meta("outlet_edit_notes"));
  ASSERT_TRUE(kept && kept->is_array());
  ASSERT_EQ(kept->as_array().size(), 50u);
  // Six batches of ten give notes 0 to 59; keeping 50 drops 0 to 9, so the list starts at 10.
  EXPECT_EQ(kept->as_array().front().as_string(), "note 10");
  EXPECT_EQ(kept->as_array().back().as_string(), "note 59");
  // The limit applies to the stored list only; all 60 notes are still logged.
  EXPECT_EQ(log.matching("ERPNext: note ").size(), 60u);
}

TEST_F(OutletEditHandler, DismissedTablesAndItems) {
  restaurant_testing::add_master(conn(), "restaurant_table", R"({"name":"T-T1-1","active":1})", now());
  exec(restaurant_testing::catalogue_item_sql("M-T1-1", "100"));
  auto t1 = db_.queue("Tavelo Table", "T-T1-1", "{}");
  auto t1_again = db_.queue("Tavelo Table", "T-T1-1", "{}");
  auto other = db_.queue("Tavelo Table", "T-T1-2", "{}");
  // Same local id as the dismissed table but another type, so a comparison by id alone would
  // wrongly take it along.
  auto item = db_.queue("Tavelo Menu Item", "T-T1-1", "{}");
  ext::Dismissal dismissal{conn(), {{t1_again}, {other}, {item}}, "wrong", "mgr"};
  pos_core::repo::outbox::BlockedEvent blocked;
  blocked.event_id = t1;
  blocked.aggregate_type = "Tavelo Table";
  blocked.aggregate_local_id = "T-T1-1";
  auto plan = tables_.on_dismissed(dismissal, blocked);
  ASSERT_TRUE(plan) << plan.error().message;
  // t1_again shares type and id with the dismissed event and is therefore missing from release;
  // the other table and the item edit are spared.
  EXPECT_EQ(plan->release, (std::set<std::string>{other, item}));
  // The handler writes active 0 into the record, which shows up as 1 in the disabled column of the
  // master row.
  EXPECT_EQ(count("SELECT disabled FROM rest_master WHERE entity = 'restaurant_table' AND name = 'T-T1-1'"), 1);

  blocked.aggregate_type = "Tavelo Menu Item";
  blocked.aggregate_local_id = "M-T1-1";
  // The item dismissal stands alone, without the table's later events.
  dismissal.later.clear();
  ASSERT_TRUE(items_.on_dismissed(dismissal, blocked));
  EXPECT_EQ(count("SELECT disabled FROM item WHERE item_code = 'M-T1-1'"), 1);

  blocked.aggregate_type = "Tavelo Table";
  // No such table is stored, and dismissing it still succeeds.
  blocked.aggregate_local_id = "T-gone";
  EXPECT_TRUE(tables_.on_dismissed(dismissal, blocked));
  // The event still says table, but the handler goes by its own type, so the refusal names the
  // provider.
  auto provider = providers_.on_dismissed(dismissal, blocked);
  ASSERT_FALSE(provider);
  EXPECT_EQ(provider.error().message,
            "A refused Tavelo Service Provider cannot be dismissed; fix it in tavelo erp and retry it");
}

TEST_F(OutletEditHandler, LocalRowsGoOnceTheSitesRowsAreStored) {
  // X-Y is there because its local row names begin with "LOCAL-X-", the prefix of X's rows;
  // cleaning up X must not reach them.
  for (std::string_view code : {"X", "X-Y", "Z"}) exec(restaurant_testing::catalogue_item_sql(code, std::nullopt));
  // Adds an undated local row named after item and list, such as "LOCAL-X-Dine" for X and Dine.
  auto local_row = [&](std::string_view code, std::string_view list) {
    restaurant_testing::add_master(conn(), "channel_price",
                                   R"({"name":"LOCAL-)" + std::string(code) + "-" + std::string(list) +
                                       R"(","price_list":")" + std::string(list) + R"(","item_code":")" +
                                       std::string(code) + R"(","price_list_rate":"1"})",
                                   now());
  };
  exec("INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, currency, updated_at) VALUES "
       "('LOCAL-X-default', 'X', 'Nos', 100, 'SAR', 'x'), ('LOCAL-Z-default', 'Z', 'Nos', 100, 'SAR', 'x')");
  local_row("X", "Dine");
  local_row("X", "Delivery");
  local_row("X-Y", "Dine");
  local_row("Z", "Dine");
  // Only X is accepted. X-Y and Z are still pending, so their rows must stay whatever the server
  // has sent.
  ASSERT_TRUE(store::set_meta(conn(), "provisional:X", "accepted"));
  ASSERT_TRUE(store::set_meta(conn(), "provisional:X-Y", "pending"));
  ASSERT_TRUE(store::set_meta(conn(), "provisional:Z", "pending"));
  // The site's rows of X: plain price and the dine-in list so far.
  exec("INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, currency, updated_at) VALUES "
       "('IP-X', 'X', 'Nos', 200, 'SAR', 'x')");
  restaurant_testing::add_master(conn(), "channel_price",
                                 R"({"name":"CP-X-D","price_list":"Dine","item_code":"X","price_list_rate":"2"})", now());
  ASSERT_TRUE(drop_provisional(conn()));
  // IP-X replaces LOCAL-X-default, while LOCAL-Z-default remains because Z is not accepted.
  EXPECT_EQ(count("SELECT COUNT(*) FROM item_price WHERE name LIKE 'LOCAL-%'"), 1);  // Z's
  auto names = db_.ids("SELECT name FROM rest_master WHERE entity = 'channel_price' ORDER BY name");
  // Of X's two local channel rows, Dine has its server row CP-X-D and goes; Delivery has none yet
  // and stays.
  EXPECT_EQ(names, (std::vector<std::string>{"CP-X-D", "LOCAL-X-Delivery", "LOCAL-X-Y-Dine", "LOCAL-Z-Dine"}));
  // The remaining Delivery row keeps the mark, so the next run looks at X again.
  EXPECT_EQ(meta("provisional:X"), "accepted");
  // The delivery row arrives with a later page: the last local row goes, and the mark.
  restaurant_testing::add_master(conn(), "channel_price",
                                 R"({"name":"CP-X-DL","price_list":"Delivery","item_code":"X","price_list_rate":"3"})",
                                 now());
  ASSERT_TRUE(drop_provisional(conn()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_master WHERE name = 'LOCAL-X-Delivery'"), 0);
  // With no local row left for X, the second run removes the mark itself.
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_meta WHERE key = 'provisional:X'"), 0);
  EXPECT_EQ(meta("provisional:X-Y"), "pending");
}

class HubAccept : public OutletEditHandler {
 protected:
  // One approver with the required role and one without it, so that refusals can be told apart
  // from an unknown name.
  HubAccept() {
    restaurant_testing::add_cashier(conn(), "mgr", true, {"Restaurant Manager"});
    restaurant_testing::add_cashier(conn(), "sara", true, {"Cashier"});
    restaurant_testing::add_master(conn(), "restaurant_floor", R"({"name":"F1"})", now());
  }
  // The type defaults to a restaurant till; a test passes another one, or nullopt for a device
  // that gave none.
  ext::PushedEvent pushed(std::string_view payload, std::optional<std::string> type = "restaurant_pos") {
    ext::PushedEvent e;
    e.event_id = "ev-1";
    e.operation = "upsert";
    e.local_id = "T-A-1";
    e.payload = parsed(payload);
    e.device_id = "dev-a";
    e.device_short = "A";
    e.device_type = std::move(type);
    return e;
  }
};

TEST_F(HubAccept, ATillsTableEditIsAppliedAndChained) {
  auto first = tables_.hub_accept(conn(), pushed(R"({"local_id":"T-A-1","table_label":"Patio","approved_by":"mgr"})"));
  ASSERT_TRUE(first) << first.error().message;
  // The handler appends the pushing till's short code, here "A", to the label made from type and
  // payload.
  EXPECT_EQ(first->label, "Table Patio · upsert · A");
  EXPECT_EQ(first->depends_on, std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_master WHERE entity = 'restaurant_table' AND name = 'T-A-1'"), 1);
  auto queued = db_.queue("Tavelo Table", "T-A-1", "{}");
  db_.lease(queued);
  // The failed event is not done, so it is still the one the next push has to wait for.
  db_.fail(queued);
  auto second = tables_.hub_accept(conn(), pushed(R"({"local_id":"T-A-1","table_label":"Patio","approved_by":"mgr"})"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->depends_on, queued);
  db_.lease(queued);
  db_.done(queued);
  // Once the queued event is done, the same document no longer has a dependency.
  EXPECT_EQ(tables_.hub_accept(conn(), pushed(R"({"local_id":"T-A-1","approved_by":"mgr"})"))->depends_on,
            std::nullopt);
}

// Each case breaks one condition: the device type is wrong or absent, or the approver lacks the
// role, is unknown or is not given. Without an approver the message starts with a blank, since the
// name before it is empty.
TEST_F(HubAccept, Refusals) {
  struct Case {
    std::optional<std::string> type;
    std::string payload;
    std::string text;
  };
  const Case cases[] = {
      {"waiter", R"({"local_id":"T-A-1","approved_by":"mgr"})",
       "Only a restaurant till changes tables, menu items and service providers"},
      {std::nullopt, R"({"local_id":"T-A-1","approved_by":"mgr"})",
       "Only a restaurant till changes tables, menu items and service providers"},
      {"restaurant_pos", R"({"local_id":"T-A-1","approved_by":"sara"})",
       "sara may not change the outlet's tables and menu (needs the Restaurant Manager role)"},
      {"restaurant_pos", R"({"local_id":"T-A-1","approved_by":"ghost"})",
       "ghost may not change the outlet's tables and menu (needs the Restaurant Manager role)"},
      {"restaurant_pos", R"({"local_id":"T-A-1"})",
       " may not change the outlet's tables and menu (needs the Restaurant Manager role)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    auto got = tables_.hub_accept(conn(), pushed(c.payload, c.type));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, pos_core::ErrorKind::Validation);
    EXPECT_EQ(got.error().message, c.text);
  }
  // The checks come before the edit is applied, so none of the refused pushes may leave a table
  // behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM rest_master WHERE entity = 'restaurant_table' AND name = 'T-A-1'"), 0);
}

}  // namespace
}  // namespace restaurant_core::outlet_edit
