// The hub's order reads as paired tills and kitchen screens reach them through
// the linked restaurant hub, over a started service with real orders.
#include "restaurant_core/service/hub/order_methods.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_testing/hub_callers.hpp"
#include "restaurant_testing/service.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
namespace ext = pos_core::extension::hub;

ext::TerminalCaller till(std::optional<std::string> type) { return restaurant_testing::paired_till(std::move(type)); }
using restaurant_testing::grill_screen;

std::string create_payload(std::string_view id) {
  return R"({"local_id":")" + std::string(id) + R"(","order_type":"takeaway",)" +
         R"("items":[{"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5","station":"Grill"}]})";
}

class HubOrderReads : public ::testing::Test {
 protected:
  HubOrderReads()
      : s_(R"({"enabled":1})", [this](::restaurant_core::service::Setup& setup) { hub_ = setup.restaurant_hub; }) {}

  void create(std::string_view id) {
    auto made = order_create(s_.restaurant(), *json::parse(create_payload(id)));
    ASSERT_TRUE(made) << made.error().message;
  }

  // Sets the stored status (and the state's), the state's tickets and the
  // time of the last save, `ago` before the fake clock's now.
  void stored(std::string_view id, std::string_view status, std::string_view kots, std::chrono::seconds ago) {
    const std::string modified = pos_core::clock::iso(s_.clock().now() - ago);
    s_.exec("UPDATE rest_order SET status = '" + std::string(status) + "', modified = '" + modified +
            "', state_json = json_set(state_json, '$.status', '" + std::string(status) + "', '$.kots', json('" +
            std::string(kots) + "')) WHERE local_id = '" + std::string(id) + "'");
  }

  ext::HubResult<json::Value> call(const ext::HubCaller& caller, std::string_view method, std::string_view args) {
    auto parsed = json::parse(args);
    EXPECT_TRUE(parsed) << args;
    return ext::answer_value(hub_->handle(caller, method, parsed ? *parsed : json::Value()));
  }

  // The local ids of an answered list, or the failure as "STATUS MESSAGE".
  std::string ids(const ext::HubCaller& caller, std::string_view method, std::string_view args) {
    auto answer = call(caller, method, args);
    if (!answer) return std::to_string(answer.error().status) + " " + answer.error().message;
    if (!answer->is_array()) return "not a list: " + json::to_string(*answer);
    std::string out;
    for (const json::Value& order : answer->as_array()) {
      if (!out.empty()) out += ",";
      out += order.find("local_id")->as_string();
    }
    return "[" + out + "]";
  }

  std::shared_ptr<const ::restaurant_core::hub::RestaurantHub> hub_;
  restaurant_testing::Service s_;
};

constexpr std::string_view kOpenTicket =
    R"([{"local_id":"K1","line_ids":["L1"],"status":"open","rush":false,"refire":false,"print_count":1}])";
constexpr std::string_view kServedTicket =
    R"([{"local_id":"K1","line_ids":["L1"],"status":"served","rush":false,"refire":false,"print_count":1}])";

// Every caller that may read orders is answered the hub's own record of the
// order; the id is read under "local_id" before "localId".
TEST_F(HubOrderReads, GetOrderByItsIdFromEveryKindOfReader) {
  ASSERT_TRUE(hub_);
  create("O-1");
  auto stored_record = s_.restaurant().get_order_local("O-1");
  ASSERT_TRUE(stored_record);
  const std::string expected = json::to_string(json::to_value(*stored_record));

  const ext::HubCaller readers[] = {till("restaurant_pos"), till("waiter"), till("kds"), till(std::nullopt),
                                    grill_screen()};
  for (const ext::HubCaller& reader : readers) {
    auto answer = call(reader, "get_order", R"({"local_id":"O-1"})");
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(json::to_string(*answer), expected);
  }

  struct Case {
    std::string args;
    std::uint16_t status;  // 0: answered
    std::string message;
  };
  const Case cases[] = {
      {R"({"localId":"O-1"})", 0, ""},
      {R"({"local_id":"O-1","localId":"O-9"})", 0, ""},
      {R"({"local_id":5,"localId":"O-1"})", 417, "localId is required"},
      {R"({"local_id":null,"localId":"O-1"})", 417, "localId is required"},
      {"{}", 417, "localId is required"},
      {R"(["O-1"])", 417, "localId is required"},
      {R"({"local_id":"O-9"})", 404, "Order O-9 not found"},
      {R"({"local_id":" O-1"})", 404, "Order  O-1 not found"},
      {R"({"localId":""})", 404, "Order  not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    auto answer = call(till("restaurant_pos"), "get_order", c.args);
    if (c.status == 0) {
      ASSERT_TRUE(answer) << answer.error().message;
      EXPECT_EQ(json::to_string(*answer), expected);
      continue;
    }
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().status, c.status);
    EXPECT_EQ(answer.error().message, c.message);
  }
}

TEST_F(HubOrderReads, GetOrdersAnswersTheFoundOnesInTheOrderAskedAndLooksUpAtMost200) {
  for (std::string_view id : {"O-1", "O-2", "O-3"}) create(id);
  // An order whose stored state no longer reads is left out like a missing one.
  s_.exec("UPDATE rest_order SET state_json = '{' WHERE local_id = 'O-3'");

  std::string unknown_200, unknown_199;
  for (int i = 0; i < 200; ++i) {
    const std::string id = "\"X-" + std::to_string(i) + "\",";
    unknown_200 += id;
    if (i < 199) unknown_199 += id;
  }
  struct Case {
    std::string args, ids;
  };
  const Case cases[] = {
      {R"({"local_ids":["O-2","O-9","O-1",7,"O-3","O-2"]})", "[O-2,O-1,O-2]"},
      {R"({"localIds":["O-1"]})", "[O-1]"},
      {R"({"local_ids":["O-2"],"localIds":["O-1"]})", "[O-2]"},
      // A "local_ids" that is not a list is no list, whatever "localIds" holds.
      {R"({"local_ids":"O-1","localIds":["O-1"]})", "[]"},
      {R"({"local_ids":[]})", "[]"},
      {"{}", "[]"},
      {"null", "[]"},
      // Only the first 200 ids are looked up; entries that are not ids do not count.
      {"{\"local_ids\":[" + unknown_200 + "\"O-1\"]}", "[]"},
      {"{\"local_ids\":[" + unknown_199 + "1,2,{},\"O-1\",\"O-2\"]}", "[O-1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.substr(0, 80));
    EXPECT_EQ(ids(till("restaurant_pos"), "get_orders", c.args), c.ids);
  }
  EXPECT_EQ(ids(grill_screen(), "get_orders", R"({"local_ids":["O-1","O-2"]})"), "[O-1,O-2]");
  EXPECT_EQ(ids(till("kds"), "get_orders", R"({"local_ids":["O-1","O-2"]})"), "[O-1,O-2]");

  // Read one by one, the broken order fails on its own.
  auto broken = call(till("restaurant_pos"), "get_order", R"({"local_id":"O-3"})");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().status, 500);
  EXPECT_TRUE(broken.error().message.starts_with("serialization error: ")) << broken.error().message;
}

// What each scope lists: the live orders; "recent" adds what changed in the
// last 24 hours; "kitchen" keeps, of those, what a kitchen screen still
// shows (a ticket still open, or a void or cancelled ticket of the last 30
// minutes).
TEST_F(HubOrderReads, ListOrdersByScope) {
  using std::chrono::minutes;
  for (std::string_view id : {"A-open", "B-closed-ticket-open", "C-void-fresh", "D-void-old", "E-closed-served",
                              "F-closed-long-ago"})
    create(id);
  stored("B-closed-ticket-open", "closed", kOpenTicket, std::chrono::hours(3));
  stored("C-void-fresh", "void", kServedTicket, minutes(10));
  stored("D-void-old", "void", kServedTicket, minutes(40));
  stored("E-closed-served", "closed", kServedTicket, minutes(5));
  stored("F-closed-long-ago", "closed", kOpenTicket, std::chrono::hours(25));

  const std::string live = "[A-open]";
  const std::string recent = "[A-open,B-closed-ticket-open,C-void-fresh,D-void-old,E-closed-served]";
  const std::string kitchen = "[A-open,B-closed-ticket-open,C-void-fresh]";
  struct Case {
    std::string args, ids;
  };
  const Case cases[] = {
      {"{}", live},
      {"null", live},
      {R"({"scope":"active"})", live},
      {R"({"scope":7})", live},
      {R"({"scope":"Recent"})", live},
      {R"({"scope":"recent"})", recent},
      {R"({"scope":"kitchen"})", kitchen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(ids(till("restaurant_pos"), "list_orders", c.args), c.ids);
  }
  EXPECT_EQ(ids(grill_screen(), "list_orders", R"({"scope":"kitchen"})"), kitchen);
  EXPECT_EQ(ids(till("kds"), "list_orders", R"({"scope":"kitchen"})"), kitchen);
  EXPECT_EQ(ids(till(std::nullopt), "list_orders", "{}"), live);

  // A day later only the live order is left in every scope.
  s_.clock().advance(std::chrono::hours(24));
  for (std::string_view scope : {R"({"scope":"recent"})", R"({"scope":"kitchen"})"})
    EXPECT_EQ(ids(grill_screen(), "list_orders", scope), live) << scope;
}

TEST_F(HubOrderReads, AStoredOrderThatDoesNotReadFailsTheWholeList) {
  create("O-1");
  create("O-2");
  s_.exec("UPDATE rest_order SET state_json = '{' WHERE local_id = 'O-2'");
  auto answer = call(till("restaurant_pos"), "list_orders", "{}");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().status, 500);
  EXPECT_TRUE(answer.error().retryable);
  EXPECT_TRUE(answer.error().message.starts_with("serialization error: ")) << answer.error().message;
}

TEST_F(HubOrderReads, AHubWithoutAnOutletCannotAnswerOrders) {
  create("O-1");
  s_.exec("DELETE FROM profile_cache");
  for (std::string_view method : {"get_order", "list_orders"}) {
    auto answer = call(till("restaurant_pos"), method, R"({"local_id":"O-1"})");
    ASSERT_FALSE(answer) << method;
    EXPECT_EQ(answer.error().status, 417);
    EXPECT_EQ(answer.error().message, "Set up this till with an outlet first");
  }
  EXPECT_EQ(ids(till("restaurant_pos"), "get_orders", R"({"local_ids":["O-1"]})"), "[]");
}

// The lists are the records kept written by each order's version: after
// every kind of write of the orders, each scope answers exactly what the
// store's own reading of its rows gives (the same orders, records and
// order, byte for byte), so a kept record is never one the row has left.
TEST_F(HubOrderReads, KeptRecordsAnswerExactlyWhatTheStoreGivesAfterEveryWrite) {
  const Restaurant& r = s_.restaurant();
  auto expected = [&](std::string_view scope) {
    auto orders = r.list_orders_local(scope);
    EXPECT_TRUE(orders) << orders.error().message;
    json::Value list = json::Value::array();
    for (const auto& o : orders ? *orders : std::vector<record::OrderRecord>{}) list.push(json::to_value(o));
    json::sort_keys(list);
    return json::to_string(list);
  };
  auto same_everywhere = [&](std::string_view step) {
    SCOPED_TRACE(step);
    for (std::string_view scope : {"kitchen", "recent", "active"}) {
      auto written = r.written_list(scope);
      ASSERT_TRUE(written) << written.error().message;
      EXPECT_EQ(written->text(), expected(scope)) << scope;
    }
    auto asked = r.written_orders({"O-2", "missing", "O-1", "O-2"});
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->value().as_array().size(), 3u);
  };
  auto update = [&](std::string_view id, std::string_view ops) {
    auto done = order_update(r, *json::parse(R"({"local_id":")" + std::string(id) + R"(","ops":)" + std::string(ops) +
                                            "}"));
    ASSERT_TRUE(done) << done.error().message;
  };
  create("O-1");
  create("O-2");
  create("O-3");
  same_everywhere("created");
  // Two changes of one order within one millisecond of the clock: the same
  // saved time, another state.
  update("O-1", R"([{"op":"header","notes":"بدون بصل"}])");
  same_everywhere("changed once");
  update("O-1", R"([{"op":"add","line":{"line_id":"L2","item_code":"BURGER","qty":"2","rate":"5","station":"Grill"}}])");
  same_everywhere("changed again at the same time");
  // Writes by other paths than this service's changes.
  stored("O-2", "void", kServedTicket, std::chrono::minutes(5));
  same_everywhere("written by another path");
  s_.exec("UPDATE rest_order SET erp_name = 'ORD-0002' WHERE local_id = 'O-3'");
  same_everywhere("its server name set");
  s_.exec("DELETE FROM rest_order WHERE local_id = 'O-3'");
  same_everywhere("deleted");
  create("O-3");
  same_everywhere("written again after it was deleted");
  s_.clock().advance(std::chrono::minutes(40));
  same_everywhere("the kitchen window moved on");
}

}  // namespace
}  // namespace restaurant_core::service
