#include "restaurant_core/hub/restaurant_hub.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace restaurant_core::hub {
namespace {

namespace json = pos_core::json;
namespace ext = pos_core::extension::hub;

TEST(RestaurantHubExtension, TopicsByCaller) {
  RestaurantHub hub;
  ext::TerminalCaller till;
  till.terminal_id = "ht-1";
  struct Case {
    ext::HubCaller caller;
    std::vector<std::string> topics;
  };
  const Case cases[] = {
      {till, {"*"}},
      {ext::ClientCtx{"hc-1", "tavelo_restaurant", "kds", "G", *json::parse(R"({"station":"Grill"})")},
       {"station:Grill"}},
      {ext::ClientCtx{"hc-2", "tavelo_restaurant", "kds", "G", *json::parse(R"({"station":5})")}, {}},
      {ext::ClientCtx{"hc-3", "tavelo_restaurant", "tv", "G", *json::parse(R"({"station":"Grill"})")}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(hub.topics(c.caller).value(), c.topics);
}

TEST(RestaurantHubExtension, ScreensItAdmitsAndMethodsNotYetServed) {
  RestaurantHub hub;
  EXPECT_TRUE(hub.check_client("kds", *json::parse(R"({"station":"Grill"})")));
  EXPECT_EQ(hub.check_client("tv", json::Value::object()).error().message,
            "A restaurant screen is a kitchen display (\"kds\"), not \"tv\"");
  for (std::string scope : {"{}", R"({"station":"  "})", R"({"station":1})", "[]"})
    EXPECT_EQ(hub.check_client("kds", *json::parse(scope)).error().message,
              "Choose the kitchen station the display shows")
        << scope;
  auto answer = hub.handle(ext::TerminalCaller{}, "get_orders", json::Value::object());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().status, 503);
  EXPECT_TRUE(answer.error().retryable);
  EXPECT_EQ(answer.error().message, "The branch master cannot do this yet");
}

ext::TerminalCaller photo_till(std::optional<std::string> type) {
  ext::TerminalCaller till;
  till.terminal_id = "ht-1";
  till.device_id = "DEV-2";
  till.confirmed_type = std::move(type);
  return till;
}

TEST(RestaurantHubExtension, BillPhotosOnlyFromARestaurantTill) {
  RestaurantHub hub;
  const json::Value args = *json::parse(R"({"local_id":"EXP-1"})");
  // Before the service hands over its relay the method waits like the rest.
  EXPECT_EQ(hub.handle(photo_till("restaurant_pos"), kExpensePhotoMethod, args).error().status, 503);
  std::vector<std::string> relayed;
  hub.serve_photos([&](std::string_view device, const json::Value& a) -> RestResult<json::Value> {
    relayed.push_back(std::string(device) + " " + json::to_string(a));
    if (device == "DEV-9") return error::fail(RestError(ErrorCode::Permission, "This till did not record that expense"));
    return *json::parse(R"({"file":"/f.jpg"})");
  });
  hub.serve_photos([](std::string_view, const json::Value&) -> RestResult<json::Value> { return json::Value(); });
  auto sent = hub.handle(photo_till("restaurant_pos"), kExpensePhotoMethod, args);
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(json::to_string(*sent), R"({"file":"/f.jpg"})");
  EXPECT_EQ(relayed, (std::vector<std::string>{R"(DEV-2 {"local_id":"EXP-1"})"}));

  struct Case {
    ext::HubCaller caller;
    std::uint16_t status;
    std::string message;
  };
  ext::TerminalCaller foreign = photo_till("restaurant_pos");
  foreign.device_id = "DEV-9";
  const Case cases[] = {
      {photo_till("waiter"), 403, "A waiter phone cannot do this on the outlet hub (expense_photo)"},
      {photo_till("kds"), 403, "A kitchen display cannot do this on the outlet hub (expense_photo)"},
      {photo_till(std::nullopt), 403,
       "A manager has not confirmed this device on the outlet hub yet (expense_photo): confirm it under Settings > "
       "Devices on the hub till"},
      {ext::ClientCtx{"hc-1", "tavelo_restaurant", "kds", "G", *json::parse(R"({"station":"Grill"})")}, 403,
       "Only a restaurant till sends bill photos"},
      {foreign, 403, "This till did not record that expense"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto refused = hub.handle(c.caller, kExpensePhotoMethod, args);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().status, c.status);
    EXPECT_EQ(refused.error().message, c.message);
  }
  EXPECT_EQ(relayed.size(), 2u);
}

}  // namespace
}  // namespace restaurant_core::hub
