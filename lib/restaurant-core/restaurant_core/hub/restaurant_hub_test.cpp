/*
 * Checks how the restaurant hub answers tills and screens: the topics they follow, the screens it
 * admits and the methods they may call. A recorder that echoes the method name takes the place of
 * the method bodies, so a test can see whether a call got past the hub's checks without a real
 * order or database. Refusals come back from `handle` as a status and a text, while accepted calls
 * also show up in the recorder's `calls`.
 */
#include "restaurant_core/hub/restaurant_hub.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "restaurant_core/hub/replies.hpp"
#include "restaurant_testing/hub_callers.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace restaurant_core::hub {
namespace {

namespace json = pos_core::json;
namespace ext = pos_core::extension::hub;

// Bodies that answer every method with its name and record who called.
class RecordingBodies final : public MethodBodies {
 public:
  // A null hold means the service behind the bodies is gone. With `gone` set the hub answers 503
  // and `run` is not reached.
  std::shared_ptr<const void> hold() const override { return gone ? nullptr : alive; }
  ext::HubResult<ext::HubAnswer> run(std::string_view method, const HubCall& call, const json::Value&) const override {
    // An entry reads like "order_update by DEV-2 kitchen till". The tests compare these strings
    // whole, so wording and spacing are part of what they expect.
    calls.push_back(std::string(method) + " by " + call.by + (call.kitchen ? " kitchen" : "") +
                    (call.till ? " till" : " screen"));
    return json::Value(std::string(method));
  }
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  bool gone = false;
  mutable std::vector<std::string> calls;
};

ext::TerminalCaller till(std::optional<std::string> type) { return restaurant_testing::paired_till(std::move(type)); }
using restaurant_testing::grill_screen;

struct Linked {
  std::shared_ptr<entities::Shared> shared = std::make_shared<entities::Shared>();
  RestaurantHub hub{shared};
  std::shared_ptr<RecordingBodies> bodies = std::make_shared<RecordingBodies>();
  Linked() { hub.link(bodies); }
};

// The hub has no shared state here, so the topics depend on the caller alone and not on the pulled
// station list.
TEST(RestaurantHubExtension, TopicsByCaller) {
  RestaurantHub hub;
  struct Case {
    ext::HubCaller caller;
    std::vector<std::string> topics;
  };
  // A station name is percent-encoded, so "Hot Kitchen" becomes "station:Hot%20Kitchen". For the
  // Arabic name the expected topic is the last entry of `order_topics`, after "role:pos", which
  // ties what a screen follows to what an order change is sent to. A station that is not text, or
  // a kind other than "kds", gives no topics.
  const Case cases[] = {
      {till("restaurant_pos"), {"*"}},
      {grill_screen(), {"station:Grill"}},
      {ext::ClientCtx{"hc-4", "tavelo_restaurant", "kds", "H", *json::parse(R"({"station":"Hot Kitchen"})")},
       {"station:Hot%20Kitchen"}},
      {ext::ClientCtx{"hc-5", "tavelo_restaurant", "kds", "A", *json::parse(R"({"station":"المطبخ الحار"})")},
       {*order_topics({"المطبخ الحار"}).rbegin()}},
      {ext::ClientCtx{"hc-2", "tavelo_restaurant", "kds", "G", *json::parse(R"({"station":5})")}, {}},
      {ext::ClientCtx{"hc-3", "tavelo_restaurant", "tv", "G", *json::parse(R"({"station":"Grill"})")}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(hub.topics(c.caller).value(), c.topics);
}

// The texts show the order of the checks: first the kind, then the station in the scope, then
// whether stations were pulled, and last whether this one is enabled.
TEST(RestaurantHubExtension, ScreensItAdmits) {
  Linked l;
  const auto refusal = [&](std::string_view kind, std::string_view scope) {
    auto checked = l.hub.check_client(kind, *json::parse(scope));
    return checked ? std::string("admitted") : checked.error().message;
  };
  EXPECT_EQ(refusal("tv", R"({"station":"Grill"})"), "A restaurant screen is a kitchen display (\"kds\"), not \"tv\"");
  // Missing, blank, non-text and non-object scopes get one answer, even though no stations are
  // pulled at this point.
  for (std::string_view scope : {"{}", R"({"station":"  "})", R"({"station":1})", "[]"})
    EXPECT_EQ(refusal("kds", scope), "Choose the kitchen station the display shows") << scope;
  EXPECT_EQ(refusal("kds", R"({"station":"Grill"})"),
            "The outlet's kitchen stations have not been pulled yet; sync first");
  l.shared->set_kitchen_stations({"Grill", "Bar"});
  EXPECT_EQ(refusal("kds", R"({"station":"Grill"})"), "admitted");
  // The name is compared as given: " Grill" is not trimmed to match "Grill", and the text keeps
  // the space.
  EXPECT_EQ(refusal("kds", R"({"station":" Grill"})"), " Grill is not an enabled kitchen station of this outlet");
  EXPECT_EQ(refusal("kds", R"({"station":"Pastry"})"), "Pastry is not an enabled kitchen station of this outlet");
  EXPECT_EQ(RestaurantHub().check_client("kds", *json::parse(R"({"station":"Grill"})")).error().message,
            "The outlet's kitchen stations have not been pulled yet; sync first");
}

TEST(RestaurantHubExtension, BeforeTheServiceIsLinkedOrAfterItWentEveryCallWaits) {
  RestaurantHub unlinked;
  Linked l;
  l.bodies->gone = true;
  // Both hubs give the same answer for an order method, a reading method and an unknown name, so
  // the link is checked before the name and before the device's confirmation.
  for (const RestaurantHub* hub : {&unlinked, &l.hub})
    for (std::string_view method : {"order_event", "hub_status", "ping"}) {
      auto answer = hub->handle(till(std::nullopt), method, json::Value::object());
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().status, 503);
      EXPECT_TRUE(answer.error().retryable);
      EXPECT_EQ(answer.error().message, "The restaurant is starting");
    }
  EXPECT_TRUE(l.bodies->calls.empty());
}

// Which of the methods each kind of device reaches; the rest are refused
// with the kind's own text.
TEST(RestaurantHubExtension, EachKindOfDeviceCallsItsMethods) {
  const std::vector<std::string> every_kind = {"device_report", "outlet_snapshot", "outlet_version", "hub_status",
                                               "list_orders",   "get_order",       "get_orders"};
  std::vector<std::string> waiter = every_kind;
  for (std::string m : {"printer_settings", "get_bill", "get_holds", "order_event", "order_fire", "print_bill",
                        "print_kots", "qr_list", "qr_approve", "qr_reject", "qr_done", "qr_quote"})
    waiter.push_back(m);
  std::vector<std::string> kitchen = every_kind;
  kitchen.push_back("order_update");
  // A type the hub has no list for, such as "tv" here, gets the common methods plus
  // "printer_settings", and 403 for the rest.
  std::vector<std::string> unknown = every_kind;
  unknown.push_back("printer_settings");
  struct Case {
    std::optional<std::string> type;
    std::vector<std::string> allowed;
    std::string refusal;  // with NAME for the method
  };
  // Taken from the rule table itself, so the "restaurant_pos" case alone would not notice a method
  // added or dropped; the count at the end of the test does.
  std::vector<std::string> all;
  for (const MethodRule& rule : kMethods) all.emplace_back(rule.name);
  const Case cases[] = {
      {"restaurant_pos", all, ""},
      {"waiter", waiter, "A waiter phone cannot do this on the outlet hub (NAME)"},
      {"kds", kitchen, "A kitchen display cannot do this on the outlet hub (NAME)"},
      {"tv", unknown,
       "A manager has not confirmed this device on the outlet hub yet (NAME): confirm it under Settings > Devices on "
       "the hub till"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type.value_or("none"));
    Linked l;
    for (const MethodRule& rule : kMethods) {
      SCOPED_TRACE(std::string(rule.name));
      auto answer = ext::answer_value(l.hub.handle(till(c.type), rule.name, json::Value::object()));
      if (std::find(c.allowed.begin(), c.allowed.end(), rule.name) != c.allowed.end()) {
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ(answer->as_string(), rule.name);
        continue;
      }
      ASSERT_FALSE(answer);
      std::string text = c.refusal;
      // The "restaurant_pos" case has an empty text without NAME, on which this replace would
      // throw, but it allows every rule and never gets here.
      text.replace(text.find("NAME"), 4, rule.name);
      EXPECT_EQ(answer.error().status, 403);
      EXPECT_EQ(answer.error().message, text);
    }
    // Catches refused calls that still ran, and also a misspelled name in `allowed`, which the
    // loop over the table would never visit.
    EXPECT_EQ(l.bodies->calls.size(), c.allowed.size());
  }
  EXPECT_EQ(all.size(), 34u);
}

// Having no type differs from having an unknown one: the status is 503 here, against 403 for "tv"
// above.
TEST(RestaurantHubExtension, AnUnconfirmedTillOnlyReadsAndRefusalsAreLogged) {
  tavelo_testing::LogCapture log;
  Linked l;
  auto refused = l.hub.handle(till(std::nullopt), "order_event", json::Value::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 503);
  EXPECT_EQ(refused.error().message,
            "A manager has not confirmed this device on the branch master yet; it can only set itself up until then");
  EXPECT_EQ(log.matching("hub command refused to a paired device").size(), 1u);
  EXPECT_TRUE(l.hub.handle(till(std::nullopt), "hub_status", json::Value::object()));
  EXPECT_EQ(l.bodies->calls, (std::vector<std::string>{"hub_status by DEV-2 till"}));
}

TEST(RestaurantHubExtension, NamesOutsideTheTableAndScreensOnTillMethods) {
  Linked l;
  struct Case {
    ext::HubCaller caller;
    std::string method;
    std::uint16_t status;
    std::string message;
  };
  // Names must match exactly, including case and spaces. For "ping" a waiter till gets 403 because
  // its own list is checked before the table, while a full till or a screen gets 404. A known
  // method that is for tills only gives a screen 403.
  const Case cases[] = {
      {till("restaurant_pos"), "Order_event", 404, "Unknown command Order_event"},
      {till("restaurant_pos"), "ping", 404, "Unknown command ping"},
      {till("restaurant_pos"), " get_order", 404, "Unknown command  get_order"},
      {till("waiter"), "ping", 403, "A waiter phone cannot do this on the outlet hub (ping)"},
      {grill_screen(), "ping", 404, "Unknown command ping"},
      {grill_screen(), "order_event", 403, "Only a paired till may do this"},
      {grill_screen(), "table_letter", 403, "Only a paired till may do this"},
      {grill_screen(), "printer_settings", 403, "Only a paired till may do this"},
      {grill_screen(), "expense_photo", 403, "Only a paired till may do this"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    auto answer = l.hub.handle(c.caller, c.method, json::Value::object());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().status, c.status);
    EXPECT_EQ(answer.error().message, c.message);
  }
  EXPECT_TRUE(l.bodies->calls.empty());

  // Screens read orders and move kitchen items; a kitchen display paired as
  // a till counts as kitchen as well.
  for (std::string_view method : {"get_order", "order_update", "device_report"})
    EXPECT_TRUE(l.hub.handle(grill_screen(), method, json::Value::object())) << method;
  EXPECT_TRUE(l.hub.handle(till("kds"), "order_update", json::Value::object()));
  EXPECT_TRUE(l.hub.handle(till("restaurant_pos"), "order_update", json::Value::object()));
  // The whole list is compared, so order counts. The two tills differ by the "kitchen" mark alone,
  // which comes from the type "kds".
  EXPECT_EQ(l.bodies->calls,
            (std::vector<std::string>{"get_order by Grill screen kitchen screen",
                                      "order_update by Grill screen kitchen screen",
                                      "device_report by Grill screen kitchen screen",
                                      "order_update by DEV-2 kitchen till", "order_update by DEV-2 till"}));
}

}  // namespace
}  // namespace restaurant_core::hub
