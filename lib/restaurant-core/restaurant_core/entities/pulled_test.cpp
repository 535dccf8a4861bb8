/*
 * Runs both pulled entities against a test till's real database and checks the rows, meta values
 * and shared lists they leave behind. The `Pull` fixture holds the till and one `Shared`, builds a
 * fresh context for each call and picks the entity by name. The master tests cover outlet changes,
 * stations, printers and drivers; the order tests cover merging, unsent changes, the paired till
 * and table letters. Steps within a test build on the rows left by the earlier ones.
 */
#include "restaurant_core/entities/pulled.hpp"

#include <gtest/gtest.h>

#include "pos_core/repo/outbox.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/till.hpp"

namespace restaurant_core::entities {
namespace {

namespace json = pos_core::json;

// Records are given as JSON text and must parse, because the parse result is used without a check.
pos_core::erp::wire::PullPage page(std::string_view entity, std::vector<std::string_view> records,
                                   std::vector<std::string> tombstones = {}) {
  pos_core::erp::wire::PullPage p;
  p.entity = std::string(entity);
  for (auto r : records) p.records.push_back(*json::parse(r));
  p.tombstones = std::move(tombstones);
  return p;
}

struct Pull {
  // The 7 among the languages is there to be dropped: only text entries may reach the stored list.
  restaurant_testing::Till till{R"({"outlet":"Riyadh Main","translation_languages":["ar",7,"fr"]})"};
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();

  pos_core::extension::PullCtx ctx(std::string_view entity) {
    pos_core::extension::PullCtx c;
    c.entity = std::string(entity);
    // The profile is loaded again for each call, so a context reflects the database as it is then.
    // If none can be loaded, the context goes out without one.
    auto profile = pos_core::repo::profile::load(till.conn());
    if (profile && *profile) c.profile = std::move(**profile);
    c.now = till.clock().now();
    return c;
  }
  // A new entity object is made for each page, so whatever carries over between pages must sit in
  // the database or in `shared`.
  pos_core::Result<void> apply(std::string_view entity, const pos_core::erp::wire::PullPage& p) {
    if (entity == kOrderEntity) return OrderEntity(shared).apply(till.conn(), p, ctx(entity));
    return MasterEntity(entity, shared).apply(till.conn(), p, ctx(entity));
  }
  std::int64_t count(std::string_view sql) {
    auto n = till.conn().query_int64(sql);
    // A failed query or a missing value gives -1, which no expected count can equal.
    return n && *n ? **n : -1;
  }
  std::string meta(std::string_view key) { return store::meta(till.conn(), key)->value_or("<none>"); }
};

// Walks through the three outlet cases in turn: none stored yet, the same one again, and a
// different one.
TEST(PulledMasters, TheFirstFloorPageKeepsTheOutletAndItsLists) {
  Pull p;
  // One cursor that has to survive the first page and one that has to go.
  ASSERT_TRUE(p.till.conn().execute("INSERT INTO sync_cursor (doctype) VALUES ('expense_category'), ('item_translation')"));
  restaurant_testing::add_master(p.till.conn(), "expense_category", R"({"name":"Gas"})", p.till.clock().now());
  ASSERT_TRUE(p.apply("restaurant_floor", page("restaurant_floor", {R"({"name":"Ground"})"})));
  // The tables and stations of the seeding went with the first outlet; the
  // expense masters and their cursor stay.
  EXPECT_EQ(p.count("SELECT COUNT(*) FROM rest_master WHERE entity = 'restaurant_table'"), 0);
  EXPECT_EQ(p.count("SELECT COUNT(*) FROM rest_master WHERE entity = 'expense_category'"), 1);
  // The new floor is present although the same call cleared the masters, which shows that the
  // clearing comes before the storing.
  EXPECT_EQ(p.count("SELECT COUNT(*) FROM rest_master WHERE entity = 'restaurant_floor'"), 1);
  EXPECT_EQ(p.count("SELECT COUNT(*) FROM sync_cursor WHERE doctype = 'expense_category'"), 1);
  // No language list was stored before, which counts as a change, so the translations' cursor is
  // dropped.
  EXPECT_EQ(p.count("SELECT COUNT(*) FROM sync_cursor WHERE doctype = 'item_translation'"), 0);
  EXPECT_EQ(p.meta("outlet"), "Riyadh Main");
  EXPECT_EQ(p.meta("translation_languages"), R"(["ar","fr"])");
  EXPECT_EQ(p.meta("pricing_price_lists"), "[]");

  // The same outlet again changes nothing of the kind.
  restaurant_testing::add_master(p.till.conn(), "restaurant_table", R"({"name":"T1"})", p.till.clock().now());
  // T1 was added by hand after the first page; it would vanish if the unchanged outlet were taken
  // for a new one.
  ASSERT_TRUE(p.apply("restaurant_floor", page("restaurant_floor", {})));
  EXPECT_EQ(p.count("SELECT COUNT(*) FROM rest_master WHERE entity = 'restaurant_table'"), 1);

  // Another outlet: its expense masters and their cursors go too.
  ASSERT_TRUE(store::set_meta(p.till.conn(), "outlet", "Jeddah"));
  ASSERT_TRUE(p.apply("restaurant_floor", page("restaurant_floor", {})));
  EXPECT_EQ(p.count("SELECT COUNT(*) FROM rest_master WHERE entity = 'expense_category'"), 0);
  EXPECT_EQ(p.count("SELECT COUNT(*) FROM sync_cursor WHERE doctype = 'expense_category'"), 0);
}

TEST(PulledMasters, KitchenStationsAndPrinters) {
  Pull p;
  // "Grill" is not in this page but is expected below: the set has to come from all stored
  // stations, not from the records just pulled.
  ASSERT_TRUE(p.apply("kitchen_station",
                      page("kitchen_station", {R"({"name":"Fry","disabled":1})", R"({"name":"Cold","disabled":-1})",
                                               R"({"name":"Oven","disabled":"1"})", R"({"name":"Wok","disabled":true})"},
                           {"Bar"})));
  // "disabled" is a check field: 1, -1, "1" and true all take a station off.
  EXPECT_EQ(p.shared->kitchen_stations(), (std::set<std::string>{"Grill"}));
  // An empty page rebuilds the set too and must arrive at the same names.
  ASSERT_TRUE(p.apply("kitchen_station", page("kitchen_station", {})));
  EXPECT_EQ(p.shared->kitchen_stations(), (std::set<std::string>{"Grill"}));

  p.shared->set_skip_kitchen_printers(true);
  ASSERT_TRUE(p.apply("kitchen_printer", page("kitchen_printer", {R"({"name":"P1"})"})));
  // The call succeeded, yet P1 was not stored.
  EXPECT_EQ(p.count("SELECT COUNT(*) FROM rest_master WHERE entity = 'kitchen_printer'"), 0);
  EXPECT_TRUE(MasterEntity("kitchen_printer", p.shared).optional());
  EXPECT_FALSE(MasterEntity("restaurant_table", p.shared).optional());
}

TEST(PulledMasters, DeliveryDriversAreWhomADeliveryOrderMayBeGiven) {
  Pull p;
  // D9 is stored first so that the tombstone in the page has a row to delete.
  restaurant_testing::add_master(p.till.conn(), "delivery_driver", R"({"name":"D9","active":1})", p.till.clock().now());
  ASSERT_TRUE(p.apply("delivery_driver",
                      page("delivery_driver",
                           {R"({"name":"D1","employee_name":"Omar Farouk","active":1,"sort_order":2})",
                            R"({"name":"D2","employee_name":"سالم العتيبي","active":1,"sort_order":1})",
                            R"({"name":"D3","employee_name":"Yasir Hamdan","active":0,"sort_order":3})",
                            R"({"name":"D4","employee_name":"No flag","sort_order":4})"},
                           {"D9"})));
  p.till.reload();
  auto stored = store::masters(p.till.conn(), "delivery_driver");
  ASSERT_TRUE(stored);
  std::vector<std::string> kept;
  for (const auto& r : *stored)
    kept.push_back(r.find("name")->as_string() + ":" + r.find("employee_name")->as_string());
  // The order follows `sort_order`, not the page: D2 with 1 comes before D1 with 2. Inactive
  // drivers are stored as well; being inactive matters only when an order is given to one.
  EXPECT_EQ(kept, (std::vector<std::string>{"D2:سالم العتيبي", "D1:Omar Farouk", "D3:Yasir Hamdan", "D4:No flag"}));

  ASSERT_TRUE(p.till.apply("create", R"({"local_id":"O-1","order_type":"delivery","customer_name":"Reem","customer_phone":"+966 5"})"));
  // Two different refusals: D3 and D4 are stored but not active, where a missing flag counts as
  // not active, while D9 is gone from the store.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"D3", "driver D3: is no longer an active delivery driver"},
      {"D4", "driver D4: is no longer an active delivery driver"},
      {"D9", "driver D9: is not a delivery driver of this outlet"},
  };
  for (auto [driver, message] : refused) {
    auto r = p.till.apply("update", R"({"local_id":"O-1","ops":[{"op":"delivery_driver","driver":")" + std::string(driver) + R"("}]})");
    ASSERT_FALSE(r) << driver;
    EXPECT_NE(r.error().message.find(message), std::string::npos) << r.error().message;
  }
  // The three steps go in one update and are applied in order, so the driver is set before the
  // order goes out and is delivered.
  auto given = p.till.apply("update", R"({"local_id":"O-1","ops":[{"op":"delivery_driver","driver":"D2"},)"
                                      R"({"op":"delivery_status","status":"out_for_delivery"},)"
                                      R"({"op":"delivery_status","status":"delivered"}]})");
  ASSERT_TRUE(given) << given.error().message;
  auto doc = store::load_order(p.till.conn(), "O-1");
  ASSERT_TRUE(doc && *doc);
  EXPECT_EQ((*doc)->state.delivery_driver, "D2");
  EXPECT_EQ((*doc)->state.delivery_status, "delivered");
  // Each step must have left its own time.
  EXPECT_TRUE((*doc)->state.delivery_assigned_at && (*doc)->state.out_for_delivery_at && (*doc)->state.delivered_at);
}

// `extra` is placed just before the closing brace, so it has to begin with a comma. The id "O-1"
// gives the server name "RO-O-1", which keeps the two ids apart in the checks.
std::string pulled_order(std::string_view id, std::string_view extra = "") {
  return R"({"name":"RO-)" + std::string(id) + R"(","local_id":")" + std::string(id) +
         R"(","status":"open","source":"pos","order_type":"dine_in","modified":"2026-01-05 10:00:00")" +
         std::string(extra) + "}";
}

TEST(PulledOrders, MergedUnlessChangesAreStillUnsent) {
  Pull p;
  // A pulled record without a local id is stored under its name.
  ASSERT_TRUE(p.apply(kOrderEntity, page(kOrderEntity, {R"({"name":"RO-9","status":"open","source":"pos",)"
                                                        R"("order_type":"takeaway","modified":"x"})"})));
  EXPECT_EQ(p.count("SELECT COUNT(*) FROM rest_order WHERE local_id = 'RO-9' AND sync_state = 'synced'"), 1);

  ASSERT_TRUE(p.till.apply("create", R"({"local_id":"O-1","order_type":"takeaway"})"));
  // This waiting outbox row is what makes O-1 count as having unsent changes.
  ASSERT_TRUE(pos_core::repo::outbox::insert(p.till.conn(),
                                             {"l", std::nullopt, "Tavelo Order", "update", "O-1", json::Value::object()},
                                             p.till.clock().now()));
  ASSERT_TRUE(p.apply(kOrderEntity, page(kOrderEntity, {pulled_order("O-1", R"(,"notes":"from the server")")})));
  // Still 'local': the server's copy with its note was passed over without an error.
  EXPECT_EQ(p.count("SELECT COUNT(*) FROM rest_order WHERE local_id = 'O-1' AND sync_state = 'local'"), 1);
  // With the outbox rows done nothing is unsent, so the next page may replace the order.
  ASSERT_TRUE(p.till.conn().execute("UPDATE sync_outbox SET state = 'done'"));
  // One page both writes O-1 and deletes RO-9.
  ASSERT_TRUE(p.apply(kOrderEntity, page(kOrderEntity, {pulled_order("O-1")}, {"RO-9"})));
  EXPECT_EQ(p.count("SELECT COUNT(*) FROM rest_order WHERE local_id = 'O-1' AND sync_state = 'synced' "
                    "AND erp_name = 'RO-O-1' AND server_modified = '2026-01-05 10:00:00'"),
            1);
  EXPECT_EQ(p.count("SELECT COUNT(*) FROM rest_order WHERE local_id = 'RO-9'"), 0);
  // RO-9 is listed twice, once for being stored and once for its tombstone, since the pull appends
  // without looking for repeats. The O-1 page that was passed over added nothing.
  EXPECT_EQ(p.shared->take_changed(), (std::vector<std::string>{"RO-9", "O-1", "RO-9"}));

  auto bad = p.apply(kOrderEntity, page(kOrderEntity, {R"({"name":5})"}));
  ASSERT_FALSE(bad);
  // Only the start of the message is checked; the rest comes from the record reader.
  EXPECT_TRUE(bad.error().message.starts_with("invalid restaurant_order record: ")) << bad.error().message;
}

TEST(PulledOrders, APairedTillOnlyAsksItsHubAgain) {
  Pull p;
  // Changing the row is enough, because the role is read from the database for each page.
  ASSERT_TRUE(p.till.conn().execute("UPDATE device_profile SET role = 'terminal'"));
  ASSERT_TRUE(p.apply(kOrderEntity, page(kOrderEntity, {pulled_order("O-1")})));
  // The pulled order leaves no row; only its id is kept, for the refresh.
  EXPECT_EQ(p.count("SELECT COUNT(*) FROM rest_order"), 0);
  EXPECT_EQ(p.shared->take_refresh(), std::vector<std::string>{"O-1"});
}

TEST(PulledOrders, LettersAtOneTableAreKeptApart) {
  Pull p;
  // Saved straight into the store, this order holds letter 1 at T1 before the pull brings O-2 with
  // the same one.
  engine::model::OrderState here;
  here.local_id = "O-1";
  here.status = "open";
  here.source = "pos";
  here.order_type = "dine_in";
  here.table = "T1";
  here.table_seq = 1;
  ASSERT_TRUE(store::save_order(p.till.conn(), here, p.till.clock().now()));
  ASSERT_TRUE(p.apply(kOrderEntity,
                      page(kOrderEntity, {pulled_order("O-2", R"(,"table":"T1","table_seq":1,"table_order_label":"T1-A")")})));
  auto row = store::load_order(p.till.conn(), "O-2");
  ASSERT_TRUE(row && *row);
  // With 1 taken, O-2 moves to 2. It had no stored row, so there was no earlier letter to keep.
  EXPECT_EQ((*row)->state.table_seq, 2);
  // The label follows the number: the part before the dash stays and A becomes B.
  EXPECT_EQ((*row)->state.table_order_label, "T1-B");
}

}  // namespace
}  // namespace restaurant_core::entities
