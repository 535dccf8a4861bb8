/*
 * Checks the status and sync commands against a real service behind the dispatcher. Two tests
 * compare a reply with the view written directly from the service, so the command layer may
 * neither add nor drop anything. Others create an order first, because one order leaves one unsent
 * change, and that change drives the pending count, the refused reset and the list of sync
 * problems.
 */
#include "tavelo_restaurant_lib/commands/status_commands.hpp"

#include <gtest/gtest.h>

#include "restaurant_core/service/commands.hpp"
#include "tavelo_restaurant_lib/commands/service_fixture.hpp"
#include "tavelo_testing/cashiers.hpp"

namespace tavelo_restaurant_lib::commands {
namespace {

namespace json = pos_core::json;
using testing::ServiceCommands;

// A function that returns a value cannot use googletest's ASSERT macros, so a reply that does not
// parse is recorded as a failure and an empty value is returned.
json::Value value_of(const Reply& r) {
  auto v = json::parse(r.json);
  EXPECT_TRUE(v) << r.json;
  return v ? *v : json::Value();
}

TEST(StatusCommands, HubStatusAnswersTheThirteenKeysInOrder) {
  ServiceCommands c;
  const Reply reply = c.call("hub_status");
  ASSERT_TRUE(reply.ok) << reply.json;
  // The expected keys are not in alphabetical order, so the check needs the keys as they were
  // written.
  auto raw = json::parse(reply.json, json::ParseMode::Raw);
  ASSERT_TRUE(raw) << reply.json;
  const json::Value& status = *raw;
  std::vector<std::string> keys;
  for (const auto& [k, v] : status.as_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"role", "hubReachable", "serverReachable", "hubAddress", "devicesOnline",
                                            "pending", "blocked", "lastSyncedAt", "revoked", "charges", "syncError",
                                            "authRequired", "stalled", "hubProblem"}));
  EXPECT_EQ(status.find("role")->as_string(), "standalone");
  // Comparing the full text also covers the values and their formatting, which the key list leaves
  // open.
  EXPECT_EQ(reply.json, json::to_string(restaurant_core::views::to_json(*c.restaurant().hub_status())));
}

TEST(StatusCommands, PendingChangesShowAndSyncNowWakesTheWorker) {
  ServiceCommands c;
  ASSERT_TRUE(c.call("order_create", R"({"payload":{"local_id":"O-1","order_type":"takeaway","items":[{"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5"}]}})").ok);
  const json::Value status = value_of(c.call("hub_status"));
  EXPECT_EQ(json::to_string(*status.find("pending")), "1");

  // The worker's wake-up is a sticky permit: the change left one; take it.
  auto& wake = c.restaurant().app().sync().wake();
  // A wait of zero seconds returns at once and tells whether a permit was there. The first call
  // uses up the one left by the order, and the second proves that none remains; otherwise the last
  // check would pass without `sync_now` doing anything.
  wake.wait_for(std::chrono::seconds(0), {});
  ASSERT_FALSE(wake.wait_for(std::chrono::seconds(0), {}));
  // The refused call must leave no permit behind, which shows that the arguments are checked
  // before the handler wakes the worker.
  EXPECT_EQ(c.call("sync_now", R"({"ignored":true})"),
            ServiceCommands::text_of("Unknown argument \"ignored\" for sync_now; it takes no arguments"));
  ASSERT_FALSE(wake.wait_for(std::chrono::seconds(0), {}));
  const Reply synced = c.call("sync_now");
  ASSERT_TRUE(synced.ok) << synced.json;
  // The change is still pending after a successful `sync_now`: the command signals the worker and
  // does not send anything itself.
  EXPECT_EQ(json::to_string(*value_of(synced).find("pending")), "1");
  EXPECT_TRUE(wake.wait_for(std::chrono::seconds(0), {}));
}

TEST(StatusCommands, AppStatusAnswersTheStatusView) {
  ServiceCommands c;
  const Reply reply = c.call("app_status");
  ASSERT_TRUE(reply.ok) << reply.json;
  auto raw = json::parse(reply.json, json::ParseMode::Raw);
  ASSERT_TRUE(raw) << reply.json;
  std::vector<std::string> keys;
  for (const auto& [k, v] : raw->as_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"configured", "device", "outlet", "session", "hub", "appVersion",
                                            "defaultServerUrl"}));
  // Two separate readings must give the same text, so nothing in the view may change between them.
  EXPECT_EQ(reply.json, json::to_string(restaurant_core::views::to_json(
                            *restaurant_core::service::app_status(c.restaurant()))));
}

TEST(StatusCommands, ResetDeviceRefusesWhileChangesAreUnsent) {
  ServiceCommands c;
  ASSERT_TRUE(c.call("order_create", R"({"payload":{"local_id":"O-1","order_type":"takeaway","items":[{"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5"}]}})").ok);
  const Reply reply = c.call("reset_device");
  EXPECT_FALSE(reply.ok) << reply.json;
  EXPECT_EQ(value_of(reply).as_object().size(), 2u) << reply.json;
  // The refusal must come before anything is deleted, so both the order and its unsent change are
  // still there.
  EXPECT_EQ(c.service().count("SELECT COUNT(*) FROM rest_order"), 1);
  EXPECT_EQ(c.service().count("SELECT COUNT(*) FROM sync_outbox"), 1);
}

TEST(StatusCommands, TheRefusedChangeCommandsReadTheirArgumentsAndAnswerTheirShapes) {
  ServiceCommands c;
  ASSERT_TRUE(c.restaurant().app().with_db([](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    tavelo_testing::add_cashier(conn, {"sara", "Sara", "2468", {"Restaurant Manager"}});
    return {};
  }));
  // Once a cashier with a PIN exists the till locks, so the session is refreshed and unlocked
  // before the order is created.
  c.restaurant().app().refresh_session();
  ASSERT_TRUE(c.call("unlock", R"({"user":"sara","pin":"2468"})").ok);
  ASSERT_TRUE(c.call("order_create", R"({"payload":{"local_id":"O-1","order_type":"takeaway","items":[{"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5"}]}})").ok);
  ASSERT_TRUE(c.restaurant().app().with_db([](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    // Puts the order's change into the state of one the server has refused, without needing a
    // server. The error text set here is the one the list must show below.
    TRY(conn.exec("UPDATE sync_outbox SET state = 'blocked', last_error_code = 'validation', "
                  "last_error_text = 'Unknown table'"));
    return {};
  }));
  const json::Value list = value_of(c.call("sync_problems"));
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.as_array().size(), 1u);
  // The id is made at run time, so it is read from the list and built into the later calls.
  const std::string id = list.as_array()[0].find("eventId")->as_string();
  EXPECT_EQ(list.as_array()[0].find("error")->as_string(), "Unknown table");

  EXPECT_EQ(c.call("retry_sync_event", R"({"approver":"sara","pin":"2468"})"),
            ServiceCommands::text_of("invalid args `eventId` for command `retry_sync_event`: command "
                                     "retry_sync_event missing required key eventId"));
  // The reason is required as well: a valid event, approver and PIN are not enough to dismiss a
  // change.
  EXPECT_EQ(c.call("dismiss_sync_event", "{\"eventId\":\"" + id + "\",\"approver\":\"sara\",\"pin\":\"2468\"}"),
            ServiceCommands::text_of("invalid args `reason` for command `dismiss_sync_event`: command "
                                     "dismiss_sync_event missing required key reason"));
  // A blank approver is present as a key, so it passes the argument check and is refused by the
  // service. Nothing is retried, which is why the next call still finds the event.
  EXPECT_EQ(c.call("retry_all_sync_events", R"({"approver":" ","pin":"2468"})"),
            ServiceCommands::error_of("validation", "Choose a manager and enter the PIN"));
  EXPECT_EQ(c.call("retry_sync_event", "{\"eventId\":\"" + id + "\",\"approver\":\"sara\",\"pin\":\"2468\"}"),
            (Reply{true, "{\"retried\":[\"" + id + "\"]}"}));
  // The retried change is no longer blocked, so it leaves the list even though it has not been
  // sent.
  EXPECT_EQ(c.call("sync_problems"), (Reply{true, "[]"}));
}

}  // namespace
}  // namespace tavelo_restaurant_lib::commands
