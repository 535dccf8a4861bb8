/*
 * Covers the action keys and error texts, the ten-minute limit, the JSON form of an approval, the
 * policy drawn from a bootstrap and the store-control row. The first three groups work on plain
 * values. The last two use a test database, because the policy is read from a cached profile and
 * the control row is written as an audit event.
 */
#include "pos_core/service/approvals.hpp"

#include <gtest/gtest.h>

#include "pos_core/repo/profile.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::service::approvals {
namespace {

using namespace std::chrono_literals;
using tavelo_testing::at;

TEST(ApprovalActions, KeysAndRequiredTexts) {
  EXPECT_EQ(key(ApprovalAction::PriceChange), "price_change");
  EXPECT_EQ(key(ApprovalAction::CreditFacility), "credit_facility");
  // Only the space around a key is forgiven; the two lines below show that case and spelling must
  // match.
  EXPECT_EQ(from_key("  line_void\n"), ApprovalAction::LineVoid);
  EXPECT_EQ(from_key("Line_Void"), std::nullopt);
  EXPECT_EQ(from_key("voids"), std::nullopt);
  EXPECT_EQ(required(ApprovalAction::Return, "invoice INV-1"),
            error::make(ErrorKind::ApprovalRequired, "return@invoice INV-1"));
  EXPECT_EQ(required(ApprovalAction::Return, std::nullopt).message, "return");
  EXPECT_EQ(required(ApprovalAction::Return, "").message, "return@");
}

// Pins both ends of the range: the grant instant itself and 599.999 s later are fresh, while 600 s
// later and 1 ms earlier are not.
TEST(ApprovalFreshness, LastsTenMinutesFromItsTime) {
  const clock::Instant given = at("2026-01-05T07:08:09.000Z");
  const std::string t = clock::iso(given);
  EXPECT_TRUE(fresh(t, given));
  EXPECT_TRUE(fresh(t, given + 599'999ms));
  EXPECT_FALSE(fresh(t, given + 600s));
  EXPECT_FALSE(fresh(t, given - 1ms));
  // Without an offset the text names no definite instant, so it is refused although the clock time
  // would fit.
  EXPECT_FALSE(fresh("2026-01-05T07:08:09", given + 1s));
  EXPECT_FALSE(fresh("yesterday", given));
  // 10:08:09 at +03:00 is 07:08:09 UTC, the grant time itself, so this is one second old.
  EXPECT_TRUE(fresh("2026-01-05T10:08:09+03:00", given + 1s));
}

TEST(ApprovalRecords, ReadFromObjectsAndArrays) {
  // The extra member x is ignored on reading, and the text written at the end of this test no
  // longer has it.
  auto a = json::read<Approval>(tavelo_testing::parsed(
      R"({"action":"price_change","subject":"line 1 rate 5","approver":"omar","at":"2026-01-05T07:08:09.000Z","x":1})"));
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, (Approval{ApprovalAction::PriceChange, "line 1 rate 5", "omar", "2026-01-05T07:08:09.000Z"}));
  auto b = json::read<Approval>(tavelo_testing::parsed(R"(["no_sale",null,"omar","t"])"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->subject, std::nullopt);
  // An unknown action fails the whole read here, unlike in a policy, where it is merely dropped.
  // The next line fails because the approver is missing.
  EXPECT_FALSE(json::read<Approval>(tavelo_testing::parsed(R"({"action":"voids","approver":"o","at":"t"})")));
  EXPECT_FALSE(json::read<Approval>(tavelo_testing::parsed(R"({"action":"no_sale","at":"t"})")));
  EXPECT_EQ(json::to_text(*a),
            R"({"action":"price_change","subject":"line 1 rate 5","approver":"omar","at":"2026-01-05T07:08:09.000Z"})");
}

TEST(ApprovalPolicies, FromTheBootstrapAndTheProfile) {
  tavelo_testing::TestDb db;
  // Caches a bootstrap changed by edit, loads it back and derives the policy, so each case takes
  // the path from stored data through for_profile.
  auto policy_of = [&](const std::function<void(json::Value&)>& edit) {
    tavelo_testing::cache_profile(db.conn(), db.clock().now(), 2, edit);
    auto p = repo::profile::load(db.conn());
    EXPECT_TRUE(p && *p);
    return ApprovalPolicy::for_profile(**p);
  };
  auto p = policy_of([](json::Value& raw) {
    raw.set("approvals", tavelo_testing::parsed(
                             R"({"approver_roles":[" Manager ","","Manager"],"required":["no_sale","price_change","nope","no_sale"],"max_discount_percent":"12.5"})"));
  });
  // The blank role is gone and " Manager " is trimmed, yet the repeat stays because roles are a
  // list. The required actions are a set, so the second no_sale vanishes along with the unknown
  // nope.
  EXPECT_EQ(p.approver_roles, (std::vector<std::string>{"Manager", "Manager"}));
  EXPECT_EQ(p.required, (std::set<ApprovalAction>{ApprovalAction::PriceChange, ApprovalAction::NoSale}));
  EXPECT_EQ(p.max_discount_percent->to_string(), "12.5");
  // No approvals section with credit sales on: the credit limit needs the default role.
  p = policy_of([](json::Value& raw) { raw.as_object().erase(std::remove_if(raw.as_object().begin(), raw.as_object().end(),
                                                                            [](const json::Member& m) { return m.key == "approvals"; }),
                                                             raw.as_object().end()); });
  EXPECT_EQ(p.required, (std::set<ApprovalAction>{ApprovalAction::CreditOverLimit}));
  EXPECT_EQ(p.approver_roles, (std::vector<std::string>{std::string(kDefaultApproverRole)}));
  // An approvals section that lists nothing adds nothing.
  p = policy_of([](json::Value& raw) { raw.set("approvals", json::Value::object()); });
  EXPECT_TRUE(p.required.empty());
  EXPECT_TRUE(p.approver_roles.empty());
}

TEST(StoreControls, CarryTheOpenShift) {
  tavelo_testing::TestDb db;
  json::Value detail = json::Value::object();
  detail.push_member("action", json::Value("no_sale"));
  ASSERT_TRUE(record_control(db.conn(), "approval_used", detail, "omar", db.clock().now()));
  // Joining the columns lets one comparison cover the whole row. The shift is null because no
  // shift was opened in this database, and the entity id repeats the event name.
  EXPECT_EQ(**db.conn().query_text("SELECT entity_type || '|' || entity_id || '|' || detail_json || '|' || actor "
                                   "FROM audit_event"),
            R"(Store Control|approval_used|{"action":"no_sale","shift":null}|omar)");
}

}  // namespace
}  // namespace pos_core::service::approvals
