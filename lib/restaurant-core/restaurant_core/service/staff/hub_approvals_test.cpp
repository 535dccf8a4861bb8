// Manager approvals through the outlet hub: the hub issuing and spending its
// tokens, the paired till's request and hub grants, and the two together.
#include <gtest/gtest.h>

#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/quiet_hub.hpp"
#include "restaurant_testing/scripted_hub.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service::hub_approvals_tests {
namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;
using pos_core::db::Connection;
using pos_core::types::TillRole;
using restaurant_testing::ScriptedHub;
using restaurant_testing::Service;
using tavelo_testing::parsed;

// The setting asks for no manager PIN on voids, so the refusals in these tests follow from a
// change naming an approver, not from the outlet demanding one.
constexpr std::string_view kNoPin = R"({"enabled":1,"void_requires_manager_pin":0})";

// Only the role is set; the other branch fields keep their defaults. The fixtures call this after
// add_staff, so ali unlocks the till before it becomes a hub or a paired till.
void be(Service& s, TillRole role) {
  pos_core::types::BranchStatus branch;
  branch.role = role;
  s.restaurant().observer().set_branch(branch);
}

// A failed ASSERT in here returns from this helper only. When a fixture's SetUp called it,
// GoogleTest then skips the test body because a fatal failure was recorded. Two managers exist so
// that tests can show one manager's approval not covering another's.
void add_staff(Service& s) {
  ASSERT_TRUE(s.restaurant().app().with_db([](Connection& c) -> pos_core::Result<void> {
    tavelo_testing::add_cashier(c, {"boss", "The Boss", "1357", {"Restaurant Manager"}});
    tavelo_testing::add_cashier(c, {"sara", "Sara Khalid", "2468", {"Restaurant Manager"}});
    tavelo_testing::add_cashier(c, {"ali", "Ali Hassan", "1111", {"Restaurant Captain"}});
    return {};
  }));
  s.restaurant().app().refresh_session();
  // A cashier who is not a manager works the till.
  ASSERT_TRUE(s.restaurant().app().unlock("ali", "1111"));
}

// The first value is what rest_hub_approval stores as device_id; the third appears as
// "terminal:t-a" in audit rows and PIN counters. They differ on purpose, so a test notices if one
// is used in place of the other.
const payments::Caller kTillA{"dev-a", "Till A", "t-a"};
const payments::Caller kTillB{"dev-b", "Till B", "t-b"};

// ---- the hub --------------------------------------------------------------------------

class HubIssuedApprovals : public ::testing::Test {
 protected:
  void SetUp() override {
    add_staff(s_);
    be(s_, TillRole::Hub);
  }
  Restaurant& r() { return s_.restaurant(); }
  // Returns an empty string when the hub refuses. EXPECT does not stop the test, so a caller
  // carries on with that empty token and the failure is already on record.
  std::string approve(const payments::Caller& caller, std::string_view user = "boss", std::string_view pin = "1357") {
    auto approval = r().hub_approve(caller, user, pin);
    EXPECT_TRUE(approval) << approval.error().message;
    return approval ? approval->token : std::string();
  }
  // The condition is pasted into the SQL as it is. The default "1" is true for each row, so it
  // counts used and expired tokens as well as open ones.
  std::int64_t tokens(std::string_view where = "1") {
    return s_.count("SELECT COUNT(*) FROM rest_hub_approval WHERE " + std::string(where));
  }

  Service s_{kNoPin};
};

// The user arrives padded as " boss " and must come back, and be stored, as "boss"; later lookups
// by approver depend on that trimmed form.
TEST_F(HubIssuedApprovals, AManagersPinGivesTheCallingTillAOneUseToken) {
  // Capturing starts before the call, because both the expected line and the absence of the PIN
  // are checked on what this call logs.
  tavelo_testing::LogCapture log;
  auto approval = r().hub_approve(kTillA, " boss ", "1357");
  ASSERT_TRUE(approval) << approval.error().message;
  EXPECT_EQ(approval->user, "boss");
  EXPECT_EQ(approval->full_name, "The Boss");
  ASSERT_EQ(approval->token.size(), 32u);
  EXPECT_EQ(approval->token.find_first_not_of("0123456789abcdef"), std::string::npos) << approval->token;
  // Comparing the whole text fixes the field names and their order, and shows that the expiry is
  // not sent to the till.
  EXPECT_EQ(json::to_string(json::to_value(*approval)),
            R"({"token":")" + approval->token + R"(","user":"boss","fullName":"The Boss"})");

  // Read after the approval yet expected to equal created_at, so the test relies on the service
  // clock standing still in between.
  const std::string now = pos_core::clock::iso(s_.clock().now());
  // In SQL, joining NULL to a text gives NULL, so the unused used_at is turned into "-" first;
  // otherwise the whole row would read as NULL. The token lasts 12 hours from its creation.
  EXPECT_EQ(s_.text("SELECT token || '|' || device_id || '|' || approver || '|' || created_at || '|' || expires_at || "
                    "'|' || IFNULL(used_at, '-') FROM rest_hub_approval"),
            approval->token + "|dev-a|boss|" + now + "|" + pos_core::clock::iso(s_.clock().now() + 12h) + "|-");
  EXPECT_EQ(s_.text("SELECT detail_json FROM audit_event WHERE event_type = 'cashier_pin_verified'"),
            R"({"caller":"terminal:t-a","roles":["Restaurant Manager"]})");
  EXPECT_TRUE(log.contains("manager approval for a paired till"));
  // The PIN is compared through the stored hashes and kept nowhere.
  EXPECT_EQ(log.saying("1357"), std::vector<std::string>{});
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM audit_event WHERE detail_json LIKE '%1357%'"), 0);
  EXPECT_EQ(tokens("token || device_id || approver LIKE '%1357%'"), 0);
}

TEST_F(HubIssuedApprovals, RefusalsIssueNoToken) {
  struct Case {
    std::optional<payments::Caller> caller;
    std::string user;
    std::string pin;
    RestError error;
  };
  const RestError choose(ErrorCode::Validation, std::string(kChooseManager));
  // The seven rows cover a missing caller, a blank user, an empty PIN, a 33-byte PIN, a right PIN
  // without the manager role, an unknown user and a wrong PIN. That last PIN, 2468, is sara's, so
  // another manager's valid PIN still counts as wrong for boss.
  const Case cases[] = {
      {std::nullopt, "boss", "1357", RestError(ErrorCode::Permission, "Only a paired till may do this")},
      {kTillA, "  ", "1357", choose},
      {kTillA, "boss", "", choose},
      {kTillA, "boss", std::string(33, '1'), choose},
      {kTillA, "ali", "1111",
       RestError(ErrorCode::Permission, "Ali Hassan may not approve voids (needs the Restaurant Manager role)")},
      {kTillA, "ghost", "1357", RestError(ErrorCode::Auth, "Unknown user")},
      {kTillA, "boss", "2468", RestError(ErrorCode::Auth, "Wrong PIN")},
  };
  // The rows share one database, which is why the token and failure totals are checked after the
  // loop and cover the whole table.
  for (const auto& c : cases) {
    auto refused = r().hub_approve(c.caller, c.user, c.pin);
    ASSERT_FALSE(refused) << c.user << "/" << c.pin;
    EXPECT_EQ(refused.error(), c.error) << c.user << "/" << c.pin;
  }
  EXPECT_EQ(tokens(), 0);
  // Only the one wrong PIN was counted; the over-long one never reached the check.
  EXPECT_EQ(s_.count("SELECT SUM(failures) FROM pin_remote_attempt"), 1);
  // A PIN of 32 bytes is checked (and here wrong).
  EXPECT_EQ(r().hub_approve(kTillA, "boss", std::string(32, '1')).error(), RestError(ErrorCode::Auth, "Wrong PIN"));
}

TEST_F(HubIssuedApprovals, WrongPinsCountAgainstTheCallingTill) {
  std::string last;
  // The loop ends at the first lockout message and gives up after 20 tries, so the test does not
  // depend on the exact number of wrong PINs allowed.
  for (int i = 0; i < 20 && !last.starts_with("Too many wrong PINs from this device"); ++i)
    last = r().hub_approve(kTillA, "boss", "0000").error().message;
  ASSERT_TRUE(last.starts_with("Too many wrong PINs from this device")) << last;
  // Repeated failures add to one row per calling terminal instead of adding a row each time.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM pin_remote_attempt WHERE caller = 'terminal:t-a'"), 1);
  // Locked out even with the right PIN; the other till is not.
  EXPECT_TRUE(r().hub_approve(kTillA, "boss", "1357").error().message.starts_with("Too many wrong PINs"));
  // The same manager with the same PIN still succeeds from till B, so the lockout belongs to the
  // calling till and not to the manager.
  EXPECT_FALSE(approve(kTillB).empty());
  EXPECT_EQ(tokens(), 1);
  EXPECT_EQ(tokens("device_id = 'dev-b'"), 1);
}

TEST_F(HubIssuedApprovals, AVoidOfThePairedTillUsesItsOldestOpenToken) {
  const std::string first = approve(kTillA);
  // One second apart gives the two tokens different creation times, so "oldest" has one clear
  // answer: first must be spent before second.
  s_.clock().advance(1s);
  const std::string second = approve(kTillA);
  const std::string other = approve(kTillB);
  // The approver is padded here while the token rows hold "boss", so the match works only if the
  // name in the change is trimmed.
  const json::Value voided = parsed(R"({"local_id":"O-1","line_ids":["L1"],"approved_by":" boss "})");

  // The caller passes no token. The hub looks for an open one by device and approver, marks it
  // with the event id, and returns the approver's name.
  auto used = r().hub_change_approval("dev-a", "ev-1", "void", voided);
  ASSERT_TRUE(used) << used.error().message;
  EXPECT_EQ(*used, "boss");
  EXPECT_EQ(s_.text("SELECT used_for FROM rest_hub_approval WHERE token = '" + first + "'"), "ev-1");
  EXPECT_TRUE(r().hub_change_approval("dev-a", "ev-2", "void", voided));
  EXPECT_EQ(s_.text("SELECT used_for FROM rest_hub_approval WHERE token = '" + second + "'"), "ev-2");

  // A third void without a new approval; the other till's token is not this till's.
  auto refused = r().hub_change_approval("dev-a", "ev-3", "void", voided);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), RestError(ErrorCode::Validation, std::string(approvals::kChangeNotApproved) + " (boss)"));
  // Till B's token was open all along, so the refusal shows that the search is limited to the
  // device that sent the change.
  EXPECT_EQ(tokens("token = '" + other + "' AND used_at IS NULL"), 1);
  // Another manager's approval does not stand for this one.
  approve(kTillA, "sara", "2468");
  // Till A holds an open token again, but it is sara's. The refused event id ev-3 can be tried
  // again, as a refusal spends nothing.
  EXPECT_FALSE(r().hub_change_approval("dev-a", "ev-3", "void", voided));

  // A price change names its approver in its price op.
  approve(kTillA);
  const json::Value repriced = parsed(R"({"local_id":"O-1","ops":[{"op":"price","line_id":"L1","rate":"3",)"
                                      R"("approved_by":"boss"}]})");
  // Till A now has two open tokens, sara's and a new one of boss. The approver is read from inside
  // the ops list here, not from the top level as with a void.
  EXPECT_TRUE(r().hub_change_approval("dev-a", "ev-4", "update", repriced));
  // A change that names no approver needs none.
  auto plain = r().hub_change_approval("dev-a", "ev-5", "update", parsed(R"({"local_id":"O-1","ops":[]})"));
  // The result has two layers: the call succeeds, and the optional inside it is empty because
  // there is no approver to report.
  ASSERT_TRUE(plain);
  EXPECT_FALSE(*plain);
}

TEST_F(HubIssuedApprovals, ATokenAtItsExpiryIsRefusedAndGoneWithTheNextApproval) {
  const std::string token = approve(kTillA);
  // This puts the clock exactly on expires_at, the first moment at which the token no longer
  // works.
  s_.clock().advance(12h);
  auto taken = r().hub_take_approval("dev-a", "boss", token, "bill_release:O-1/bill-1");
  ASSERT_TRUE(taken) << taken.error().message;
  // A token that cannot be spent is reported as a successful call holding false; an error is kept
  // for the call itself failing.
  EXPECT_FALSE(*taken);
  EXPECT_FALSE(r().hub_change_approval("dev-a", "ev-1", "void", parsed(R"({"local_id":"O-1","approved_by":"boss"})")));
  // Expiry alone removes nothing: the row is still stored and is merely passed over.
  EXPECT_EQ(tokens(), 1);
  // Issuing a token clears out expired ones, including those of other tills: till B's approval
  // removes till A's old row, which leaves one row again.
  approve(kTillB);
  EXPECT_EQ(tokens("token = '" + token + "'"), 0);
  EXPECT_EQ(tokens(), 1);
}

TEST_F(HubIssuedApprovals, AHoldOverrideSpendsTheCallingTillsToken) {
  ASSERT_TRUE(order_create(r(), parsed(R"({"local_id":"O-1","order_type":"takeaway","items":[]})")));
  // The order is moved to dev-w directly in the database, and the next steps add dev-w as a paired
  // waiter terminal, last seen now, that reports O-1. The override thus concerns another device
  // than the two calling tills.
  s_.exec("UPDATE rest_order SET state_json = json_set(state_json, '$.device', 'dev-w') WHERE local_id = 'O-1'");
  s_.exec("INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, last_seen_at, revoked, "
          "paired_at, updated_at, confirmed_type) VALUES ('t-w', 'Till W', 's', 'h', 'dev-w', '" +
          pos_core::clock::iso(s_.clock().now()) + "', 0, 't', 't', 'waiter')");
  r().shared().holds().report("dev-w", {"O-1"}, s_.clock().now());
  // Each request pads the order id and carries a reason of 250 letters, so a grant also proves
  // trimming and the cut to 200. Text passed as extra goes in before the closing brace and must
  // begin with a comma.
  const auto args = [](std::string_view token, std::string_view extra = "") {
    return parsed(R"({"local_id":" O-1 ","approver":"boss","approval":")" + std::string(token) + R"(","reason":")" +
                  std::string(250, 'r') + "\"" + std::string(extra) + "}");
  };

  const std::string of_b = approve(kTillB);
  const std::string mine = approve(kTillA);
  const RestError not_checked(ErrorCode::Permission, std::string(kHubDidNotCheck));
  // The token is genuine and open but was issued to till B. The error is the same as for an empty
  // token, so the answer does not tell the two cases apart.
  EXPECT_EQ(r().hub_hold_override(kTillA, args(of_b)).error(), not_checked);
  EXPECT_EQ(r().hub_hold_override(kTillA, args("")).error(), not_checked);
  // These two requests have a made-up token or none, yet get a validation error: the required
  // fields and the reason are checked before the approval.
  EXPECT_EQ(r().hub_hold_override(kTillA, parsed(R"({"local_id":"O-1","approval":"x","reason":"r"})")).error(),
            RestError(ErrorCode::Validation, "local_id and approver are required"));
  EXPECT_EQ(r().hub_hold_override(kTillA, parsed(R"({"local_id":"O-1","approver":"boss","reason":" "})")).error(),
            RestError(ErrorCode::Validation, std::string(hold_bill::kReasonNeeded)));

  // A device named in the request changes nothing: the override is for the caller.
  auto granted = r().hub_hold_override(kTillA, args(mine, R"(,"device_id":"dev-b")"));
  ASSERT_TRUE(granted) << granted.error().message;
  // The outer result says the call worked; the optional inside holds the grant and is checked
  // before it is read below.
  ASSERT_TRUE(*granted);
  EXPECT_EQ((*granted)->reason, std::string(200, 'r'));
  EXPECT_EQ(r().shared().holds().granted("O-1", "dev-a", s_.clock().now()), **granted);
  EXPECT_FALSE(r().shared().holds().granted("O-1", "dev-b", s_.clock().now()));
  // The token records what it was spent on, with the trimmed order id. The refused tries above
  // left it open, otherwise this override would have failed.
  EXPECT_EQ(s_.text("SELECT used_for FROM rest_hub_approval WHERE token = '" + mine + "'"), "hold_override:O-1");
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_hold_overridden' AND "
                     "json_extract(detail_json, '$.device') = 'dev-a' AND length(json_extract(detail_json, "
                     "'$.reason')) = 200"),
            1);
  // One use.
  EXPECT_EQ(r().hub_hold_override(kTillA, args(mine)).error(), not_checked);
}

TEST_F(HubIssuedApprovals, AForcedBillReleaseNeedsTheJsonTrueAndTheCallersToken) {
  ASSERT_TRUE(order_create(r(), parsed(R"({"local_id":"O-1","order_type":"takeaway","items":[]})")));
  // The reservation is made by dev-w, so till A, which makes all the release calls below, never
  // owns it.
  ASSERT_TRUE(r().hub_reserve(holds::HoldRequest{"O-1", "bill-1", "dev-w", "Till W", std::nullopt, std::nullopt, false}));
  const std::string mine = approve(kTillA);
  const std::string of_b = approve(kTillB);
  // The force value is inserted as raw JSON. Passing it with its own quotes gives the text "true",
  // passing it without them gives the boolean.
  const auto release = [&](std::string_view force, std::string_view token) {
    return r().hub_bill_release(kTillA, parsed(R"({"local_id":"O-1","part_id":"bill-1","force":)" + std::string(force) +
                                               R"(,"approver":"boss","approval":")" + std::string(token) + "\"}"));
  };
  const auto held = [&] { return s_.count("SELECT COUNT(*) FROM rest_bill_hold WHERE device_id = 'dev-w'"); };

  // The text "true" is no force: an ordinary release of the caller's own hold.
  ASSERT_TRUE(release(R"("true")", mine));
  // Till A has no hold of its own on this part, so the unforced release succeeds and leaves the
  // one of dev-w in place.
  EXPECT_EQ(held(), 1);
  // Both tokens are still open, because a release without force does not touch the approval, even
  // when the request carries a good one.
  EXPECT_EQ(tokens("used_at IS NULL"), 2);

  const RestError not_checked(ErrorCode::Permission, std::string(kHubDidNotCheck));
  EXPECT_EQ(release("true", of_b).error(), not_checked);
  EXPECT_EQ(release("true", "").error(), not_checked);
  // Without an approver a forced release fails as invalid input, before the question of a token
  // comes up.
  EXPECT_EQ(r().hub_bill_release(kTillA, parsed(R"({"local_id":"O-1","part_id":"bill-1","force":true})")).error(),
            RestError(ErrorCode::Validation, "A manager releases another till's reservation"));
  EXPECT_EQ(held(), 1);

  ASSERT_TRUE(release("true", mine));
  EXPECT_EQ(held(), 0);
  // The purpose joins order and part, so the record shows which reservation the approval released.
  EXPECT_EQ(s_.text("SELECT used_for FROM rest_hub_approval WHERE token = '" + mine + "'"), "bill_release:O-1/bill-1");
  // The audit row names the manager as the actor, not the till that sent the request.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_hold_released' AND actor = 'boss'"), 1);
  // The hold is already gone, yet the answer is still a refusal: the spent token decides before it
  // matters whether anything is left to release.
  EXPECT_EQ(release("true", mine).error(), not_checked);
}

// ---- the paired till ------------------------------------------------------------------

class PairedTillApprovals : public ::testing::Test {
 protected:
  void SetUp() override {
    add_staff(s_);
    be(s_, TillRole::Terminal);
  }
  Restaurant& r() { return s_.restaurant(); }

  // Must stay above s_: members are initialised in the order they are declared, and the setup
  // function given to s_ copies this pointer.
  std::shared_ptr<ScriptedHub> hub_ = std::make_shared<ScriptedHub>();
  Service s_{kNoPin, [hub = hub_](restaurant_core::service::Setup& setup) { setup.hub = hub; }};
};

TEST_F(PairedTillApprovals, TheHubChecksThePinAndTheTillKeepsItsTokenFor300Seconds) {
  auto approved = r().verify_manager_pin(" boss ", "1357");
  ASSERT_TRUE(approved) << approved.error().message;
  EXPECT_EQ(approved->user, "boss");
  ASSERT_FALSE(hub_->calls.empty());
  // The exact text shows that the user is trimmed before sending and that the PIN travels to the
  // hub as typed.
  EXPECT_EQ(hub_->calls.back(), R"(approve {"user":"boss","pin":"1357"})");
  // "tok-1" is the token in the scripted hub's default approval. hub_grant only looks at it;
  // asking does not use it up.
  EXPECT_EQ(r().hub_grant("boss"), "tok-1");

  // A second approval of the same manager replaces the first.
  s_.clock().advance(200s);
  // The unknown field "extra" must not make the till reject the answer.
  hub_->answer("approve", R"({"token":"tok-2","user":"boss","fullName":"The Boss","extra":1})");
  ASSERT_TRUE(r().verify_manager_pin("boss", "1357"));
  // 299 seconds after the second approval is 499 after the first, so the 300 seconds count from
  // the newer one. One second more and the grant is gone.
  s_.clock().advance(299s);
  EXPECT_EQ(r().hub_grant("boss"), "tok-2");
  s_.clock().advance(1s);
  EXPECT_FALSE(r().hub_grant("boss"));
}

TEST_F(PairedTillApprovals, RefusalsAndAnUnreachableHubKeepNoGrant) {
  struct Case {
    std::string pin;
    // Three layers: whether the row scripts an answer at all, whether that answer is a value or an
    // error, and whether the value is present.
    std::optional<RestResult<std::optional<json::Value>>> answer;  // none: the default approval
    bool reachable;
    RestError error;
  };
  const Case cases[] = {
      // No self-approval and no local check on a paired till.
      {"", std::nullopt, true, RestError(ErrorCode::Validation, std::string(kChooseManager))},
      {std::string(33, '1'), std::nullopt, true, RestError(ErrorCode::Validation, std::string(kChooseManager))},
      {"1357", std::nullopt, false, RestError(ErrorCode::Offline, std::string(payments::kPinNeedsHub))},
      {"1357", RestResult<std::optional<json::Value>>(std::unexpected(RestError(ErrorCode::Auth, "Wrong PIN"))), true,
       RestError(ErrorCode::Auth, "Wrong PIN")},
      {"1357", RestResult<std::optional<json::Value>>(std::optional<json::Value>(parsed(R"({"token":"t","user":"boss"})"))),
       true, RestError(ErrorCode::Internal, "serialization error: missing field `fullName`")},
  };
  for (const auto& c : cases) {
    hub_->approves = c.reachable;
    // The script outlives a row, so the answer of an earlier row has to be removed before a row
    // that relies on the default.
    hub_->answers.erase("approve");
    if (c.answer) hub_->answers["approve"] = *c.answer;
    auto refused = r().verify_manager_pin("boss", c.pin);
    ASSERT_FALSE(refused) << c.pin;
    EXPECT_EQ(refused.error(), c.error) << c.pin;
    // The rows share one till, so a grant kept by mistake in one row would also show up in the
    // rows after it.
    EXPECT_FALSE(r().hub_grant("boss")) << c.pin;
  }
  // Nothing was checked on this till.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM audit_event WHERE event_type LIKE 'cashier_pin%'"), 0);
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM pin_attempt"), 0);
}

TEST_F(PairedTillApprovals, AVoidNamingAManagerNeedsThatManagersHubGrantOnce) {
  // With kotMode set to manual the test fires the order itself, before any void is tried.
  s_.exec(R"(INSERT OR REPLACE INTO rest_meta (key, value) VALUES ('print_options', '{"kotMode":"manual"}'))");
  // Two lines are needed: L1 is the one that gets voided, while L2 stays available for the later
  // refusals and for the void with a PIN.
  ASSERT_TRUE(order_create(r(), parsed(R"({"local_id":"O-1","table":"T1","covers":2,"items":[)"
                                       R"({"line_id":"L1","item_code":"BURGER","qty":"2","rate":"5","station":"Grill"},)"
                                       R"({"line_id":"L2","item_code":"COLA","qty":"1","rate":"1.5","station":"Bar"}]})")));
  ASSERT_TRUE(order_fire(r(), parsed(R"({"local_id":"O-1"})")));
  const auto void_of = [](std::string_view line) {
    return parsed(R"({"local_id":"O-1","line_ids":[")" + std::string(line) + R"("],"approved_by":" boss ","reason":"x"})");
  };
  const RestError again(ErrorCode::Permission, std::string(kGrantNeeded));
  EXPECT_EQ(order_void(r(), void_of("L1")).error(), again);

  ASSERT_TRUE(r().verify_manager_pin("boss", "1357"));
  // Another manager's grant does not stand for this one.
  ASSERT_TRUE(r().verify_manager_pin("sara", "2468"));
  auto voided = order_void(r(), void_of("L1"));
  ASSERT_TRUE(voided) << voided.error().message;
  // The void spent the grant of the manager it named and left the other one alone, so grants are
  // kept per manager.
  EXPECT_FALSE(r().hub_grant("boss"));
  EXPECT_TRUE(r().hub_grant("sara"));
  // The till sends no token with the void: the hub finds its own.
  ASSERT_FALSE(hub_->events.empty());
  EXPECT_EQ(hub_->events.back().find("tok-1"), std::string::npos) << hub_->events.back();
  EXPECT_EQ(order_void(r(), void_of("L2")).error(), again);

  // 301 s after the approval the till asks for the PIN again.
  ASSERT_TRUE(r().verify_manager_pin("boss", "1357"));
  s_.clock().advance(301s);
  EXPECT_EQ(order_void(r(), void_of("L2")).error(), again);
  // Of the four tries so far only the void of L1 was queued; a refusal for want of a grant leaves
  // nothing behind to be sent.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'void'"), 1);

  // The PIN given with the void goes to the hub, never into the change.
  auto with_pin = order_void(r(), parsed(R"({"local_id":"O-1","line_ids":["L2"],"approved_by":"boss",)"
                                         R"("approver_pin":"1357","reason":"x"})"));
  ASSERT_TRUE(with_pin) << with_pin.error().message;
  // The earlier grant had run out, so this void depended on its own PIN. The approval it fetched
  // was spent in the same call and is not left for another void.
  EXPECT_FALSE(r().hub_grant("boss"));
  EXPECT_EQ(hub_->events.back().find("1357"), std::string::npos) << hub_->events.back();
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sync_outbox WHERE payload_json LIKE '%1357%'"), 0);
}

// ---- the paired till and the hub together -----------------------------------------------

// The paired till's link to a hub service in the same process: "approve"
// reaches the hub's own check, as the till `caller` the hub authenticated.
class HubInProcess final : public restaurant_testing::QuietHub {
 public:
  // Other methods, and calls made before hub is set, get an empty answer. The arguments must
  // contain "user"; a "pin" that is missing or not text becomes an empty PIN, which hub_approve
  // refuses.
  RestResult<std::optional<json::Value>> call(std::string_view method, const json::Value& args) const override {
    if (method != "approve" || !hub) return std::optional<json::Value>{};
    const json::Value* pin = args.find("pin");
    auto approval = hub->hub_approve(caller, args.find("user")->as_string(),
                                     pin && pin->is_string() ? std::string_view(pin->as_string()) : "");
    // The hub's error is passed on unchanged, so the till can show the same code and message that
    // the hub produced.
    if (!approval) return std::unexpected(approval.error());
    return std::optional<json::Value>(json::to_value(*approval));
  }
  // Filled in after construction, because the till's setup needs the link before the test connects
  // it to the hub service.
  std::shared_ptr<Restaurant> hub;
  payments::Caller caller;
};

TEST(HubAndPairedTill, ATillsApprovalIsSpentOnceByItsVoidOnTheHub) {
  auto link = std::make_shared<HubInProcess>();
  Service hub(kNoPin);
  Service till(kNoPin, [link](restaurant_core::service::Setup& setup) { setup.hub = link; });
  add_staff(hub);
  add_staff(till);
  be(hub, TillRole::Hub);
  be(till, TillRole::Terminal);
  link->hub = hub.handle();
  // The till's real device id is used, so tokens issued over this link are stored under the id
  // that the later checks pass in.
  link->caller = payments::Caller{till.restaurant().device_ident()->first, "Till", "t-1"};

  // A wrong PIN is the hub's refusal and counts there, against this till.
  EXPECT_EQ(till.restaurant().verify_manager_pin("boss", "0000").error(), RestError(ErrorCode::Auth, "Wrong PIN"));
  EXPECT_EQ(hub.count("SELECT failures FROM pin_remote_attempt WHERE caller = 'terminal:t-1'"), 1);
  // The till keeps no count of its own; a wrong PIN is recorded only where it was checked.
  EXPECT_EQ(till.count("SELECT COUNT(*) FROM pin_remote_attempt"), 0);

  auto approved = till.restaurant().verify_manager_pin("boss", "1357");
  ASSERT_TRUE(approved) << approved.error().message;
  EXPECT_EQ(approved->full_name, "The Boss");
  const auto token = till.restaurant().hub_grant("boss");
  ASSERT_TRUE(token);
  // Both sides hold the same token: the hub stored it under this till's device, the till keeps it
  // under the manager's name.
  EXPECT_EQ(hub.text("SELECT token FROM rest_hub_approval WHERE device_id = '" + link->caller.device_id + "'"), *token);

  const json::Value voided = parsed(R"({"local_id":"O-1","line_ids":["L1"],"approved_by":"boss"})");
  EXPECT_TRUE(hub.restaurant().hub_change_approval(link->caller.device_id, "ev-1", "void", voided));
  // Same device, manager and payload as before, but the single token went to ev-1, so a second
  // event needs a new approval.
  EXPECT_FALSE(hub.restaurant().hub_change_approval(link->caller.device_id, "ev-2", "void", voided));
  // A device id the request names is not the caller.
  ASSERT_TRUE(till.restaurant().verify_manager_pin("boss", "1357"));
  // The approval just given is open, so only the differing device id can be the cause of this
  // refusal.
  EXPECT_FALSE(hub.restaurant().hub_change_approval("dev-other", "ev-3", "void", voided));
}

}  // namespace
}  // namespace restaurant_core::service::hub_approvals_tests
