/*
 * Checks the error mapping, the argument readers and the topic builder against tables of literal
 * cases. Errors are compared as whole HubError values, so message, type, code, status and the
 * retryable flag are all pinned together. The texts and topic spellings here are what a client
 * sees, and changing one in the code fails the matching case.
 */
#include "restaurant_core/hub/replies.hpp"

#include <gtest/gtest.h>

#include "pos_core/hub/router.hpp"

namespace restaurant_core::hub {
namespace {

namespace json = pos_core::json;

// The last four kinds have no case of their own in hub_error and show what its default gives: 417,
// validation, not retryable.
TEST(RestaurantHubReplies, ErrorsByKind) {
  using C = ErrorCode;
  struct Case {
    C kind;
    std::string code, exc_type;
    std::uint16_t status;
    bool retryable;
  };
  const Case cases[] = {
      {C::Conflict, "conflict", "ValidationError", 409, false},
      {C::NotFound, "not_found", "DoesNotExistError", 404, false},
      {C::Offline, "unavailable", "ServiceUnavailable", 503, true},
      {C::Server, "unavailable", "ServiceUnavailable", 503, true},
      {C::NeedsConnection, "unavailable", "ServiceUnavailable", 503, true},
      {C::Auth, "auth", "AuthenticationError", 401, false},
      {C::Permission, "permission", "PermissionError", 403, false},
      {C::ApprovalRequired, "permission", "PermissionError", 403, false},
      {C::Internal, "internal", "InternalError", 500, true},
      {C::PairingCode, "pairing_code", "PairingCodeError", 417, false},
      {C::Locked, "validation", "ValidationError", 417, false},
      {C::NotConfigured, "validation", "ValidationError", 417, false},
      {C::CreditOff, "validation", "ValidationError", 417, false},
      {C::CashNotAllowed, "validation", "ValidationError", 417, false},
  };
  for (const auto& c : cases) {
    const HubError e = hub_error(RestError(c.kind, "Wrong PIN"));
    EXPECT_EQ(e, (HubError{"Wrong PIN", c.exc_type, c.code, c.status, c.retryable})) << c.code;
  }
  // "_server_messages" is JSON text inside JSON text: a string holding an array whose one element
  // is again a string holding an object. Each level escapes the quotes once more, hence the runs
  // of backslashes.
  EXPECT_EQ(pos_core::hub::server::error_body(hub_error(RestError(C::Auth, "Wrong PIN"))),
            R"({"_server_messages":"[\"{\\\"indicator\\\":\\\"red\\\",\\\"message\\\":\\\"Wrong PIN\\\"}\"]",)"
            R"("error":{"code":"auth","message":"Wrong PIN","retryable":false},"exc_type":"AuthenticationError"})");
}

// An empty or padded text is returned untouched, so a method that needs a non-blank id must check
// that itself. A present but non-text "local_id" fails even though "localId" is good, and an array
// in place of an object fails like an empty one.
TEST(RestaurantHubReplies, TextArguments) {
  struct Case {
    std::string args;
    std::optional<std::string> got;
  };
  const Case cases[] = {
      {R"({"local_id":"a","localId":"b"})", "a"},
      {R"({"localId":"b"})", "b"},
      {R"({"local_id":""})", ""},
      {R"({"local_id":" x "})", " x "},
      {R"({"local_id":5,"localId":"b"})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& c : cases) {
    // The answer is a view into the arguments: they outlive it.
    const json::Value args = *json::parse(c.args);
    auto got = str_arg(args, "local_id", "localId");
    if (c.got) {
      ASSERT_TRUE(got) << c.args;
      EXPECT_EQ(*got, *c.got);
    } else {
      ASSERT_FALSE(got) << c.args;
      // The error names the second key even when the first was the one with the wrong type.
      EXPECT_EQ(got.error(), HubError::validation("localId is required"));
    }
  }
}

// Each refused case passes the checks before the one it is meant for, so the expected text shows
// which check stopped it. "Fire" fails as an unknown operation because case counts, while "fire"
// without the fire flag is a known operation sent through the wrong method.
TEST(RestaurantHubReplies, TillEvents) {
  struct Case {
    std::string args;
    bool fire;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {R"({"event":{"aggregate_type":"Tavelo Order","operation":"create"}})", false, std::nullopt},
      {R"({"event":{"aggregate_type":"Tavelo Order","operation":"fire"}})", true, std::nullopt},
      {R"({})", false, "The till's change is missing"},
      {R"({"event":[]})", false, "The till's change is missing"},
      {R"({"event":{"aggregate_type":"Sales Invoice","operation":"create"}})", false, "Not an order change"},
      {R"({"event":{"aggregate_type":"Tavelo Order","operation":"Fire"}})", false, "op must be an order operation"},
      {R"({"event":{"aggregate_type":"Tavelo Order","operation":"fire"}})", false, "A fire goes with order_fire"},
      {R"({"event":{"aggregate_type":"Tavelo Order","operation":"void"}})", true, "order_fire sends a fire"},
  };
  for (const auto& c : cases) {
    // Kept in a named variable because the returned event points into it.
    auto args = *json::parse(c.args);
    auto got = till_event(args, c.fire);
    if (!c.refusal) {
      ASSERT_TRUE(got) << c.args;
      // Only the presence of an operation is checked here, not that it equals the one sent.
      EXPECT_FALSE(got->operation.empty());
    } else {
      ASSERT_FALSE(got) << c.args;
      EXPECT_EQ(got.error(), HubError::validation(*c.refusal));
    }
  }
}

// Topics keep the order of the stations, after "role:pos". Names are percent-encoded byte by byte
// from UTF-8, so a space becomes %20 and each Arabic letter two such groups.
TEST(RestaurantHubReplies, OrderTopicsAndData) {
  std::vector<std::string> forty;
  // The names run from S0 to S39. With "role:pos" in the first of 32 places, 31 stations fit, S0
  // to S30, and the last nine are cut.
  for (int i = 0; i < 40; ++i) forty.push_back("S" + std::to_string(i));
  auto topics = order_topics(forty);
  ASSERT_EQ(topics.size(), 32u);
  EXPECT_EQ(topics.front(), "role:pos");
  EXPECT_EQ(topics.back(), "station:S30");
  EXPECT_EQ(order_topics({"Grill", "Grill"}), (std::vector<std::string>{"role:pos", "station:Grill"}));
  // The sample outlet's stations and an Arabic one: each its own topic; a
  // name too long for a topic leaves only that topic out.
  EXPECT_EQ(order_topics({"Hot Kitchen", "Drinks Bar", std::string(200, 'x'), "Cold Kitchen", "المطبخ الحار",
                          "Hot Kitchen"}),
            (std::vector<std::string>{"role:pos", "station:Hot%20Kitchen", "station:Drinks%20Bar",
                                      "station:Cold%20Kitchen",
                                      "station:%D8%A7%D9%84%D9%85%D8%B7%D8%A8%D8%AE%20%D8%A7%D9%84%D8%AD%D8%A7%D8%B1"}));
  // When no station yields a topic the tills are still told, since "role:pos" does not depend on
  // the list.
  EXPECT_EQ(order_topics({std::string(200, 'x')}), std::vector<std::string>{"role:pos"});
  // An empty list of ids is written as an empty array, not left out.
  EXPECT_EQ(json::to_string(orders_changed_data({})), R"({"localIds":[]})");
}

}  // namespace
}  // namespace restaurant_core::hub
