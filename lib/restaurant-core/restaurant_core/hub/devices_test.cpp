// The restaurant's device rules on its outlet hub: what each confirmed type
// may call and push, who may be confirmed as a till, the suggested type and
// the name a manager types.
#include "restaurant_core/hub/devices.hpp"

#include <gtest/gtest.h>

#include "pos_core/json/value.hpp"

namespace restaurant_core::devices {
namespace {

// The type is matched by its exact text: "waiter" may push a batch while "Waiter" and an empty
// type may not, so a confirmed type stored in another case loses its rights.
TEST(DeviceAccessRules, CoreMethodsAndPushesByType) {
  const RestaurantAccess rules;
  // The comparison covers order as well as content, so reordering the list fails here even when
  // the same three types remain.
  EXPECT_EQ(rules.device_types(), (std::vector<std::string>{"restaurant_pos", "waiter", "kds"}));
  struct Case {
    const char* type;
    const char* method;
    bool allowed;
  } calls[] = {
      {"waiter", "sync.push_batch", true},        {"waiter", "credit.get_status", false},
      {"restaurant_pos", "credit.get_status", true}, {"restaurant_pos", "hub.list_shifts", true},
      {"kds", "sync.push_batch", true},           {"kds", "hub.held.list", false},
      {"Waiter", "sync.push_batch", false},        {"", "sync.push_batch", false},
  };
  for (const Case& c : calls) EXPECT_EQ(rules.may_call(c.type, c.method), c.allowed) << c.type << " " << c.method;
  // A push is judged on type, aggregate and operation together: a waiter may close an order but
  // not void it, and a kitchen display may update one but not fire it.
  struct Push {
    const char* type;
    const char* aggregate;
    const char* operation;
    bool allowed;
  } pushes[] = {
      {"waiter", "Tavelo Order", "close", true}, {"waiter", "Tavelo Order", "void", false},
      {"waiter", "Sales Invoice", "create", false}, {"kds", "Tavelo Order", "update", true},
      {"kds", "Tavelo Order", "fire", false},     {"restaurant_pos", "Sales Invoice", "create", true},
      {"Waiter", "Tavelo Order", "create", false},
  };
  for (const Push& p : pushes)
    EXPECT_EQ(rules.may_push(p.type, p.aggregate, p.operation), p.allowed) << p.type << " " << p.operation;
}

// The type text first goes through access_for, and the resulting access is what may_call_method
// judges, the same two steps RestaurantHub::handle takes for a paired till.
TEST(DeviceAccessRules, RestaurantMethodsAndTheirRefusals) {
  struct Case {
    // nullopt is a device with no confirmed type. It still gets outlet_snapshot and
    // printer_settings, the latter refused to a confirmed kitchen display, so confirming a type
    // can also take a method away.
    std::optional<std::string_view> type;
    const char* method;
    bool allowed;
  } cases[] = {
      {std::nullopt, "outlet_snapshot", true}, {std::nullopt, "printer_settings", true},
      {std::nullopt, "get_bill", false},       {"Waiter", "order_event", false},
      {"waiter", "order_event", true},         {"waiter", "order_update", false},
      {"kds", "order_update", true},           {"kds", "get_bill", false},
      {"kds", "printer_settings", false},      {"restaurant_pos", "anything_at_all", true},
      {"restaurant_pos", "credit_invoice_outstanding", true}, {"waiter", "credit_invoice_outstanding", false},
      {"waiter", "receive_credit_payment", false},
  };
  // "anything_at_all" passes for restaurant_pos because the till rule does not check that a method
  // exists; an unknown name is turned away later, when RestaurantHub::handle looks it up with
  // find_method.
  for (const Case& c : cases)
    EXPECT_EQ(may_call_method(access_for(c.type), c.method), c.allowed) << c.type.value_or("-") << " " << c.method;
  // The refusal carries the method name in parentheses, and the whole sentence is compared, so any
  // change of wording has to be made here too.
  EXPECT_EQ(refusal(DeviceAccess::Kitchen, "get_bill"), "A kitchen display cannot do this on the outlet hub (get_bill)");
  EXPECT_EQ(refusal(DeviceAccess::Waiter, "order_update"),
            "A waiter phone cannot do this on the outlet hub (order_update)");
  EXPECT_EQ(refusal(DeviceAccess::Unknown, "get_bill"),
            "A manager has not confirmed this device on the outlet hub yet (get_bill): confirm it under Settings > "
            "Devices on the hub till");
}

// may_confirm answers with the refusal text, or with nullopt when nothing stands in the way of
// confirming the device.
TEST(DeviceAccessRules, APhoneIsNeverConfirmedAsATill) {
  const RestaurantAccess rules;
  // The "platform" key is present in each case; without a platform it holds a default-constructed
  // value, so the rule has to cope with a member that is not text.
  auto details = [](std::optional<std::string> platform) {
    pos_core::json::Value d = pos_core::json::Value::object();
    d.push_member("platform", platform ? pos_core::json::Value(*platform) : pos_core::json::Value());
    return d;
  };
  const std::string phone = "A phone or tablet cannot be confirmed as a restaurant till: confirm it as a waiter phone";
  EXPECT_EQ(phone.size(), 88u);
  // "  ANDROID " is refused like "android" would be, which requires trimming and ignoring case
  // before the platform is compared.
  EXPECT_EQ(rules.may_confirm("restaurant_pos", details("  ANDROID ")), phone);
  EXPECT_EQ(rules.may_confirm("restaurant_pos", details("iOS")), phone);
  // The platform only limits the till type: the same Android device passes as a waiter phone and
  // as a kitchen display.
  EXPECT_EQ(rules.may_confirm("waiter", details("android")), std::nullopt);
  EXPECT_EQ(rules.may_confirm("kds", details("android")), std::nullopt);
  EXPECT_EQ(rules.may_confirm("restaurant_pos", details("linux")), std::nullopt);
  // A device that reports no platform is not held to be a phone, so it may become a till.
  EXPECT_EQ(rules.may_confirm("restaurant_pos", details(std::nullopt)), std::nullopt);
}

// A claimed type is kept when it is known and fits the platform: "ios" with "kds" stays "kds", but
// "ios" with "restaurant_pos" becomes "waiter". An unknown claim such as "toaster" counts like
// none, and the platform decides: "linux" gives "restaurant_pos", "android" gives "waiter".
TEST(DeviceAccessRules, TheSuggestedType) {
  struct Case {
    std::optional<std::string_view> platform;
    std::optional<std::string_view> claimed;
    const char* suggested;
  } cases[] = {
      {"ios", "kds", "kds"},           {"ios", "restaurant_pos", "waiter"}, {"iOS", "restaurant_pos", "waiter"},
      {"linux", "toaster", "restaurant_pos"}, {"linux", std::nullopt, "restaurant_pos"},
      {"linux", "kds", "kds"},         {std::nullopt, "waiter", "waiter"},  {"android", std::nullopt, "waiter"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(suggested_type(c.platform, c.claimed), c.suggested)
        << c.platform.value_or("-") << " " << c.claimed.value_or("-");
}

// The limit of 64 counts characters, not bytes. The Arabic letter takes two bytes in UTF-8, so 64
// of them are 128 bytes and pass, while one more letter is refused. A check on std::string::size()
// would wrongly refuse the first. Control characters include U+0085, which lies above the ASCII
// range, so a test for bytes below 0x20 would miss it.
TEST(DeviceNames, WhatAManagerMayCallADevice) {
  std::string arabic64;
  for (int i = 0; i < 64; ++i) arabic64 += "\u0628";
  struct Case {
    std::string typed;
    std::string answer;  // the kept name, or the refusal
    bool ok;
  } cases[] = {
      {"  Bar till ", "Bar till", true},
      {"   ", "Enter a name for the device", false},
      {arabic64, arabic64, true},
      {arabic64 + "\u0628", "A device name is at most 64 characters", false},
      {"Bar\ttill", "A device name cannot contain control characters", false},
      {"Bar\u0085till", "A device name cannot contain control characters", false},
  };
  for (const Case& c : cases) {
    auto name = device_name(c.typed);
    if (c.ok) {
      // ASSERT leaves the test on failure, so the name is not dereferenced when the result holds
      // an error.
      ASSERT_TRUE(name) << c.typed;
      EXPECT_EQ(*name, c.answer);
    } else {
      ASSERT_FALSE(name) << c.typed;
      EXPECT_EQ(name.error().message, c.answer);
      EXPECT_EQ(name.error().kind, ErrorCode::Validation);
    }
  }
}

}  // namespace
}  // namespace restaurant_core::devices
