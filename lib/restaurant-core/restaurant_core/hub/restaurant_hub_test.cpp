#include "restaurant_core/hub/restaurant_hub.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace restaurant_core::hub
