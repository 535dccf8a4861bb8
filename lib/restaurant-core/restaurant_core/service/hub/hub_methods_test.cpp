// The restaurant's hub methods as the started service links them: the
// calling till is who the hub authenticated, refusals keep their texts.
#include "restaurant_core/service/hub/hub_methods.hpp"

#include <gtest/gtest.h>

#include "restaurant_testing/service.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
namespace ext = pos_core::extension::hub;

class HubMethodsLinked : public ::testing::Test {
 protected:
  HubMethodsLinked()
      : s_(R"({"enabled":1})", [this](::restaurant_core::service::Setup& setup) { hub_ = setup.restaurant_hub; }) {}

  ext::HubResult<json::Value> call(std::string_view method, std::string_view args) {
    ext::TerminalCaller till;
    till.terminal_id = "ht-1";
    till.name = "Bar till";
    till.device_id = "DEV-2";
    till.confirmed_type = "restaurant_pos";
    return hub_->handle(till, method, *json::parse(args));
  }

  std::shared_ptr<const ::restaurant_core::hub::RestaurantHub> hub_;
  restaurant_testing::Service s_;
};

TEST_F(HubMethodsLinked, TheServiceAnswersThroughTheHub) {
  ASSERT_TRUE(hub_);
  auto holds = call("get_holds", R"({"local_ids":["A",7,"B","A"]})");
  ASSERT_TRUE(holds) << holds.error().message;
  EXPECT_EQ(json::to_string(*holds), R"({"A":[],"B":[]})");
  auto none = call("get_holds", R"({"local_ids":"A"})");
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(json::to_string(*none), "{}");

  struct Case {
    std::string method, args;
    std::uint16_t status;
    std::string message;
  };
  const Case cases[] = {
      {"bill_reserve", R"({"local_id":"O-1"})", 417, ""},
      {"print_kots", R"({"kot_ids":[]})", 417, "local_id is required"},
      {"reprint_slip", "{}", 417, "kot is required"},
      {"order_event", "{}", 503, "The branch master cannot do this yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    auto refused = call(c.method, c.args);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().status, c.status);
    if (!c.message.empty()) {
      EXPECT_EQ(refused.error().message, c.message);
    }
  }
  EXPECT_TRUE(call("bill_reserve", R"({"local_id":"O-1"})").error().message.starts_with("bad reservation: "));
}

}  // namespace
}  // namespace restaurant_core::service
