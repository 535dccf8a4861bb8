/*
 * Runs the own-orders rule against a real service and its database, with a scripted hub in place
 * of a live one. The fixture creates two orders; tests then rewrite the role, the kept hub access
 * and the orders' recorded device to reach each branch. Tables of cases cover the device check and
 * the order check separately, and a derived fixture turns on several orders a table to test letter
 * numbering.
 */
#include "restaurant_core/service/live/own_orders.hpp"

#include <gtest/gtest.h>

#include "pos_core/erp/error.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/scripted_hub.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service::live {
namespace {

namespace json = pos_core::json;
using pos_core::types::TillRole;
using restaurant_testing::ScriptedHub;
using restaurant_testing::Service;
using tavelo_testing::parsed;

// `be` has to run before a test relies on a role, and `owned_by` only works on orders that are
// already stored.
class OwnOrdersRule : public ::testing::Test {
 protected:
  explicit OwnOrdersRule(std::string_view settings = R"({"enabled":1})")
      : s_(settings, [hub = hub_](restaurant_core::service::Setup& setup) { setup.hub = hub; }) {}
  // Takeaway orders carry no table, so the letter rules play no part in them. Tests that need a
  // particular owner set it afterwards with `owned_by`.
  void SetUp() override {
    ASSERT_TRUE(order_create(r(), parsed(R"({"local_id":"O-1","order_type":"takeaway","items":[]})")));
    ASSERT_TRUE(order_create(r(), parsed(R"({"local_id":"O-2","order_type":"takeaway","items":[]})")));
  }
  Restaurant& r() { return s_.restaurant(); }
  // Writes the role both to the stored profile and to the branch status given to the observer, so
  // that the two agree. The hub name and address are filled in for every role, which leaves the
  // role as the only difference between cases.
  void be(TillRole role) {
    s_.exec(std::string("UPDATE device_profile SET role = '") +
            (role == TillRole::Terminal ? "terminal" : role == TillRole::Hub ? "hub" : "standalone") +
            "', hub_name = 'Hub', hub_address = '127.0.0.1' WHERE id = 1");
    pos_core::types::BranchStatus branch;
    branch.role = role;
    r().observer().set_branch(branch);
  }
  // Passing no type still writes a record that says confirmed. That differs from having no record,
  // which is refused.
  void confirmed(std::optional<std::string> type) { r().keep_access(hold::HubAccess{true, std::move(type), {}}); }
  // Edits the stored JSON directly, so a test can name any device, even one that this till has
  // never heard of. An empty `device` is written as an empty string and does not remove the
  // member.
  void owned_by(std::string_view order, std::string_view device) {
    s_.exec("UPDATE rest_order SET state_json = json_set(state_json, '$.device', '" + std::string(device) +
            "') WHERE local_id = '" + std::string(order) + "'");
  }

  // Declared before `s_` because members are initialised in declaration order and the setup lambda
  // copies this pointer. The other way round, the copy would read a pointer not yet constructed.
  std::shared_ptr<ScriptedHub> hub_ = std::make_shared<ScriptedHub>();
  Service s_;
};

// O-1 is given to another device on purpose: for these roles the device check returns before
// reading anything, and foreign ownership must not matter.
TEST_F(OwnOrdersRule, OnlyAPairedTillIsChecked) {
  owned_by("O-1", "dev-b");
  for (TillRole role : {TillRole::Standalone, TillRole::Hub}) {
    be(role);
    EXPECT_TRUE(may_work_alone(r()));
    // Not cut off: billing any order is fine.
    EXPECT_TRUE(own_order_while_cut_off(r(), "O-1"));
  }
}

TEST_F(OwnOrdersRule, TheDeviceCheck) {
  be(TillRole::Terminal);
  struct Case {
    std::optional<std::optional<std::string>> access;  // none: no record
    bool passes;
  };
  // The first row leaves the outer optional empty, so no record is written. The second holds an
  // empty inner optional: a confirmed record without a type, which passes.
  const Case cases[] = {
      {std::nullopt, false},
      {std::optional<std::string>{}, true},
      {std::optional<std::string>{"waiter"}, true},
      {std::optional<std::string>{"restaurant_pos"}, true},
      {std::optional<std::string>{"kds"}, false},
      {std::optional<std::string>{"bar"}, false},
  };
  for (const auto& c : cases) {
    // Clears the record left by the previous row; without this the row that expects no record
    // would depend on its place in the table.
    s_.exec("DELETE FROM rest_meta WHERE key = 'hub_access'");
    if (c.access) confirmed(*c.access);
    tavelo_testing::LogCapture log;
    auto checked = may_work_alone(r());
    SCOPED_TRACE(c.access && *c.access ? **c.access : "-");
    EXPECT_EQ(checked.has_value(), c.passes);
    if (!c.passes) {
      EXPECT_EQ(checked.error().kind, ErrorCode::Permission);
      EXPECT_EQ(checked.error().message, kNotConfirmed);
      EXPECT_TRUE(log.contains("hub down and this device is not known to be confirmed: refused"));
    }
  }
  // Recorded but not confirmed.
  r().keep_access(hold::HubAccess{false, std::nullopt, {}});
  // The record exists but its flag is false, so having a record is not enough to pass.
  EXPECT_FALSE(may_work_alone(r()));
}

// Guards the order of checks: the kept record alone would let this device through, so the refusal
// has to come from the hub's 401.
TEST_F(OwnOrdersRule, ARemovedDeviceIsRefusedEvenWhenConfirmed) {
  be(TillRole::Terminal);
  confirmed(std::nullopt);
  r().app().on_transport_error(pos_core::erp::ErpError::unauthorized(401, "device removed"));
  // "create" with an unknown id would pass the order check, so a failure here can only come from
  // the device check.
  auto refused = own_orders_only(r(), "create", {"O-9"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorCode::Permission);
  EXPECT_EQ(refused.error().message,
            "This device was removed from the outlet hub: it cannot take orders or print kitchen tickets. A manager "
            "lets it back in on the hub till");
}

TEST_F(OwnOrdersRule, TheOrderCheck) {
  be(TillRole::Terminal);
  confirmed(std::nullopt);
  // Ownership is decided by this till's own identity, so O-1 must carry exactly this id to count
  // as opened here.
  const std::string me = r().device_ident()->first;
  owned_by("O-1", me);
  // Gives dev-b a name that this till can look up. dev-c gets no row, so its refusal uses the
  // nameless wording.
  s_.exec("INSERT INTO branch_device (device_id, name, is_master, updated_at) VALUES ('dev-b', 'Till B', 0, 'now')");
  const std::string nameless = offline_not_own(std::nullopt);
  const std::string named = offline_not_own("Till B");
  EXPECT_EQ(named,
            "This order belongs to Till B. The outlet hub is not reachable: until it is back this device works only on "
            "the orders it opened. Ask at Till B, or open a new order here");
  EXPECT_EQ(nameless,
            "This order was opened on another device. The outlet hub is not reachable: until it is back this device "
            "works only on the orders it opened. Ask at that device, or open a new order here");
  struct Case {
    std::string op;
    std::string o2_device;  // "" : none recorded
    std::vector<std::string> ids;
    std::optional<std::string> refusal;
  };
  // "create" passes although O-2 belongs to dev-b, and O-404 passes because it is not stored here.
  // An empty or blank device counts as another device's order without a name. In the last row O-1
  // passes and O-2 is then refused, which shows that the loop goes past the first id.
  const Case cases[] = {
      {"create", "dev-b", {"O-2"}, std::nullopt},
      {"update", "dev-b", {"O-404"}, std::nullopt},
      {"update", "dev-b", {"O-1"}, std::nullopt},
      {"update", "", {"O-2"}, nameless},
      {"update", "  ", {"O-2"}, nameless},
      {"update", "dev-b", {"O-2"}, named},
      {"update", "dev-c", {"O-2"}, nameless},
      {"bill", "dev-b", {"O-1", "O-2"}, named},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op + " " + c.o2_device);
    owned_by("O-2", c.o2_device);
    tavelo_testing::LogCapture log;
    auto checked = own_orders_only(r(), c.op, c.ids);
    EXPECT_EQ(checked.has_value(), !c.refusal);
    if (c.refusal && !checked) {
      EXPECT_EQ(checked.error().kind, ErrorCode::Offline);
      EXPECT_EQ(checked.error().message, *c.refusal);
      const auto lines = log.matching("another device's order refused: hub down");
      // One line is expected even for two ids, because the check returns at the first refusal.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("order=\"O-2\""), std::string::npos) << lines[0];
    }
  }
  // Checked offline even while the hub answers; only when cut off otherwise.
  owned_by("O-2", "dev-b");
  r().app().sync().set_online(true);
  EXPECT_TRUE(own_order_while_cut_off(r(), "O-2"));
  EXPECT_FALSE(own_orders_only_offline(r(), "O-2"));
  r().app().sync().set_online(false);
  EXPECT_FALSE(own_order_while_cut_off(r(), "O-2"));
}

// Kind and wording are both needed: the second case has the right words with the wrong kind, the
// third the right kind without the words.
TEST(TakenLetters, OnlyTheHubsConflictAboutTheNextLetter) {
  EXPECT_TRUE(letter_taken(RestError(ErrorCode::Conflict, "T1 A is taken: the outlet hub gives the next letter")));
  EXPECT_FALSE(letter_taken(RestError(ErrorCode::Validation, "the outlet hub gives the next letter")));
  EXPECT_FALSE(letter_taken(RestError(ErrorCode::Conflict, "T1 A is taken")));
}

// Reuses the base helpers and both orders, but with the setting that makes numbering at a table
// take effect.
class CutOffLetters : public OwnOrdersRule {
 protected:
  CutOffLetters() : OwnOrdersRule(R"({"enabled":1,"multi_order_tables":1})") {}
  // Returns nothing when the payload comes back without a numeric `table_seq`, which is how a test
  // sees that no letter was given. A failed call also returns nothing, but it fails the test
  // first.
  std::optional<std::int64_t> letter(std::string_view op, std::string_view payload) {
    auto numbered = cut_off_letter(r(), op, parsed(payload));
    EXPECT_TRUE(numbered) << numbered.error().message;
    if (!numbered) return std::nullopt;
    const json::Value* seq = numbered->find("table_seq");
    if (!seq || !seq->is_number()) return std::nullopt;
    // The JSON value keeps unsigned and signed numbers as separate kinds, so each is read with its
    // own accessor.
    return seq->kind() == json::Kind::U64 ? static_cast<std::int64_t>(seq->as_u64()) : seq->as_i64();
  }
};

TEST_F(CutOffLetters, EachCutOffTillTakesItsOwnBlock) {
  const std::string create = R"({"local_id":"O-5","table":"T1","items":[]})";
  struct Case {
    std::string device_short;
    TillRole role;
    std::int64_t first, last;
  };
  // The ranges are 26 numbers wide and start at 26 × k + 1. T7 as a terminal has k = 7, so 183 to
  // 208; T27 has k = 1, so 27 to 52. The same T7 as a standalone till has k = 0, so 1 to 26: the
  // role matters as well as the short name.
  const Case cases[] = {
      {"T7", TillRole::Terminal, 183, 208},
      {"T27", TillRole::Terminal, 27, 52},
      {"T7", TillRole::Standalone, 1, 26},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device_short);
    be(c.role);
    s_.exec("UPDATE device_profile SET device_short = '" + c.device_short + "' WHERE id = 1");
    const auto seq = letter("create", create);
    ASSERT_TRUE(seq);
    EXPECT_GE(*seq, c.first);
    EXPECT_LE(*seq, c.last);
  }
  // A letter already given is kept; an update is never numbered.
  be(TillRole::Terminal);
  // The short name is still T7 from the last row, whose terminal block starts at 183. A 3 coming
  // back therefore proves that the given number was not replaced.
  EXPECT_EQ(letter("create", R"({"local_id":"O-5","table":"T1","table_seq":3})"), 3);
  EXPECT_EQ(letter("update", R"({"local_id":"O-5","table":"T1"})"), std::nullopt);
}

TEST_F(OwnOrdersRule, WithoutSeveralOrdersATableTheLetterStaysAsItWas) {
  be(TillRole::Terminal);
  auto same = cut_off_letter(r(), "create", parsed(R"({"local_id":"O-5","table":"T1","items":[]})"));
  ASSERT_TRUE(same);
  // The text lists members in name order, not in the order they were passed in. Comparing all of
  // it also shows that no `table_seq` was added.
  EXPECT_EQ(json::to_string(*same), R"({"items":[],"local_id":"O-5","table":"T1"})");
}

}  // namespace
}  // namespace restaurant_core::service::live
