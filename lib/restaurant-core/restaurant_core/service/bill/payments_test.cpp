/*
 * Runs the payment holds, releases, overrides, queue reports and owner list of a `Restaurant` as a
 * stand-alone till, as the outlet hub and as a paired till, against one service and its store.
 * Each test starts from order O-1, opened by this till, and picks its role with `be`. On the hub,
 * other devices are played by calling the hub's own operations with invented device ids. On a
 * paired till the scripted hub gives the answers, and a command with no answer set behaves as a
 * hub that cannot be reached. Results are checked four ways: the answer, the rows in the store,
 * the events for the interface and the calls the hub received.
 */
#include "restaurant_core/service/bill/payments.hpp"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_testing/scripted_hub.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;
using pos_core::db::Connection;
using pos_core::types::TillRole;
using restaurant_testing::Service;
using tavelo_testing::parsed;

using restaurant_testing::ScriptedHub;

// GoogleTest builds a new fixture for each test, so no order, hold, grant or scripted answer
// carries over from one test to the next.
class Payments : public ::testing::Test {
 protected:
  // The setup step receives a copy of the shared pointer, so the service and the test work on the
  // same scripted hub: answers set later through `hub_` are the ones the service gets.
  Payments() : s_(R"({"enabled":1})", [hub = hub_](restaurant_core::service::Setup& setup) { setup.hub = hub; }) {}
  void SetUp() override {
    // Two cashiers with different rights: sara is a manager, so her PIN 2468 can approve a release
    // or an override; ali is only a captain.
    ASSERT_TRUE(r().app().with_db([](Connection& conn) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(conn, {"sara", "Sara Khalid", "2468", {"Restaurant Manager"}});
      tavelo_testing::add_cashier(conn, {"ali", "Ali Hassan", "1357", {"Restaurant Captain"}});
      return {};
    }));
    // The cashiers must be stored before ali unlocks the till. He stays signed in, which is why
    // holds made here name him as cashier and manager steps have to pass sara's id and PIN.
    r().app().refresh_session();
    ASSERT_TRUE(r().app().unlock("ali", "1357"));
    // O-1 is created by this till and so counts as its own order. Tests that need another device's
    // order rewrite `$.device` in the stored state.
    ASSERT_TRUE(order_create(r(), parsed(R"({"local_id":"O-1","order_type":"takeaway","items":[]})")));
    me_ = r().device_ident()->first;
    name_ = r().device_ident()->second;
  }

  Restaurant& r() { return s_.restaurant(); }
  // Changes the role of the running service and leaves its store alone, so rows written under one
  // role are still there under the next. Loops over several roles depend on that.
  void be(TillRole role) {
    pos_core::types::BranchStatus branch;
    branch.role = role;
    r().observer().set_branch(branch);
  }
  // The split is pasted into the JSON as it stands and the parsed result is dereferenced
  // unchecked, so it must be a valid split object. The default makes the parts bill-1 and bill-2.
  static bill::BillRequest request(std::string_view split = R"({"mode":"item","bills":2})") {
    return *json::read<bill::BillRequest>(parsed(R"({"orderLocalId":"O-1","split":)" + std::string(split) + "}"));
  }
  // A reservation as another device would send it. It names no cashier, so refusals caused by it
  // read "Till dev-b" without "by ...", and it carries no split unless the test sets one. With
  // `started` true the hold gets no expiry.
  static holds::HoldRequest from(std::string_view device, std::string_view part, bool started = false) {
    return holds::HoldRequest{"O-1", std::string(part), std::string(device), "Till " + std::string(device),
                              std::nullopt, std::nullopt, started};
  }
  // The service clock's time as ISO text, the form in which expiries are stored and answered, so a
  // test can compare them exactly: `at(300s)` is the end of a hold made now.
  std::string at(std::chrono::seconds later = 0s) { return pos_core::clock::iso(s_.clock().now() + later); }
  // Counts stored rows whether or not they have lapsed, so it shows what was really deleted, not
  // merely what still has effect.
  std::int64_t holds_of(std::string_view device) {
    return s_.count("SELECT COUNT(*) FROM rest_bill_hold WHERE device_id = '" + std::string(device) + "'");
  }

  // Must stay declared before `s_`: members are initialised in the order of declaration, and the
  // constructor copies this pointer while it builds the service.
  std::shared_ptr<ScriptedHub> hub_ = std::make_shared<ScriptedHub>();
  Service s_;
  std::string me_, name_;
};

// No role is set, so the till is stand-alone. The part is answered as held, with `until` null, yet
// no row is written and the hub is never called.
TEST_F(Payments, AStandAloneTillReservesNothing) {
  auto held = r().reserve_bill_part(request(), "bill-2");
  ASSERT_TRUE(held) << held.error().message;
  EXPECT_EQ(json::to_string(payments::to_json(*held)),
            R"({"orderLocalId":"O-1","partId":"bill-2","until":null,"hubUnreachable":false})");
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM rest_bill_hold"), 0);
  EXPECT_TRUE(r().release_bill_part(request(), "bill-2"));
  EXPECT_TRUE(hub_->calls.empty());

  // The PIN is right, so the refusal comes from the reason alone: three blanks clean to nothing. A
  // usable reason then succeeds with no grant.
  auto blank = r().override_order_hold("O-1", "sara", "2468", "   ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "Give the reason for billing this order now");
  auto none = r().override_order_hold("O-1", "sara", "2468", "guest leaving");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // The manager is checked even though there is nothing to release: PIN 0000 fails and 2468
  // passes.
  EXPECT_FALSE(r().override_bill_hold("O-1", "bill-2", "sara", "0000"));
  EXPECT_TRUE(r().override_bill_hold("O-1", "bill-2", "sara", "2468"));
}

TEST_F(Payments, TheHubReservesForItselfAndForPairedTills) {
  be(TillRole::Hub);
  s_.sink().clear();
  auto own = r().hold_part(request(), "bill-1", false);
  ASSERT_TRUE(own) << own.error().message;
  // A hold whose payment has not started lasts 300 s from the moment of the reservation.
  EXPECT_EQ(own->until, at(300s));
  EXPECT_FALSE(own->hub_unreachable);
  EXPECT_EQ(s_.text("SELECT cashier || '|' || cashier_name FROM rest_bill_hold"), "ali|Ali Hassan");
  EXPECT_EQ(s_.sink().events_of("orders://changed").size(), 1u);

  // Different parts of one bill can be held by different devices, so bill-2 goes to dev-b beside
  // this till's bill-1. "all" covers the whole bill and meets both holds; the refusal names
  // bill-1.
  ASSERT_TRUE(r().hub_reserve(from("dev-b", "bill-2")));
  auto third = r().hub_reserve(from("dev-c", "all"));
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().message, "Conflict: bill-1 is being paid on " + name_ + " by Ali Hassan");

  // The bill view marks this till's own hold.
  auto bill = r().compute_bill_as(request(), true);
  ASSERT_TRUE(bill) << bill.error().message;
  ASSERT_EQ(bill->first.holds.size(), 2u);
  // `mine` compares the holding device with this till: bill-1 was reserved here and bill-2 by
  // dev-b.
  EXPECT_TRUE(bill->first.holds[0].mine);
  EXPECT_FALSE(bill->first.holds[1].mine);

  // A paired till's request is bound to the device the hub authenticated.
  auto relayed = r().hub_bill_reserve({"dev-d", "Till D"},
                                      parsed(R"({"order_local_id":"O-1","part_id":"bill-2","device_id":"dev-b",)"
                                             R"("device_name":"Till dev-b","cashier":null,"cashier_name":null,)"
                                             R"("started":false})"));
  // The arguments name dev-b, which already holds bill-2 and would only meet its own hold. The
  // refusal shows that the request counted as dev-d's, the authenticated caller.
  ASSERT_FALSE(relayed);
  EXPECT_EQ(relayed.error().message, "Conflict: bill-2 is being paid on Till dev-b");
  // Arguments that cannot be read as a reservation are refused as Validation, naming the missing
  // field, before any hold is looked at.
  auto bad = r().hub_bill_reserve({"dev-d", "Till D"}, parsed(R"({"order_local_id":"O-1"})"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), RestError(ErrorCode::Validation, "bad reservation: missing field `part_id`"));
  // A release of a part the caller does not hold succeeds and removes nothing. Only the same call
  // from dev-b itself deletes the row.
  auto release_other = r().hub_bill_release({"dev-d", "Till D"}, parsed(R"({"local_id":"O-1","part_id":"bill-2"})"));
  ASSERT_TRUE(release_other);
  EXPECT_EQ(holds_of("dev-b"), 1) << "another till's hold stays";
  ASSERT_TRUE(r().hub_bill_release({"dev-b", "Till B"}, parsed(R"({"local_id":"O-1","part_id":"bill-2"})")));
  EXPECT_EQ(holds_of("dev-b"), 0);
}

TEST_F(Payments, TheHubChecksTheOrderAndItsPaidParts) {
  be(TillRole::Hub);
  auto missing = r().hub_reserve(holds::HoldRequest{"O-9", "all", "d", "T", {}, {}, false});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), RestError(ErrorCode::NotFound, "Order O-9 not found"));

  // Writes the bill's progress straight into the store, so parts count as paid without any sale
  // being run. The part id is what matters: bill-1 is refused as paid although its value is empty.
  store::BillProgress progress;
  progress.request = parsed(R"({"orderLocalId":"O-1","split":{"mode":"item","bills":2}})");
  progress.paid = {{"bill-1", ""}};
  progress.paid_amount = "0";
  ASSERT_TRUE(r().db([&](Connection& conn) { return store::save_bill(conn, "O-1", progress, s_.clock().now()); }));
  struct Case {
    std::string part;
    std::optional<std::string> refused;
  };
  // Each hold that goes through is released at once, or it would refuse the next case. That
  // release names neither device nor approver, so it takes the hold of any device. A failed ASSERT
  // here leaves only the lambda, not the whole test.
  auto expect = [&](const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      auto held = r().hub_reserve(from("dev-b", c.part));
      if (c.refused) {
        ASSERT_FALSE(held) << c.part;
        EXPECT_EQ(held.error(), RestError(ErrorCode::Conflict, *c.refused)) << c.part;
      } else {
        EXPECT_TRUE(held) << c.part << ": " << held.error().message;
        ASSERT_TRUE(r().hub_release("O-1", c.part, std::nullopt, std::nullopt));
      }
    }
  };
  // With bill-1 paid, only bill-1 itself is refused; "all", "equal" and bill-2 can still be
  // reserved.
  expect({{"bill-1", "Conflict: bill-1 is already paid"}, {"all", {}}, {"equal", {}}, {"bill-2", {}}});
  // Only the paid entry changes between the two saves; the paid amount stays "0". So it is the
  // paid share part-1 that makes "equal" refused, while "all" still goes.
  progress.paid = {{"part-1", "INV-1"}};
  ASSERT_TRUE(r().db([&](Connection& conn) { return store::save_bill(conn, "O-1", progress, s_.clock().now()); }));
  expect({{"equal", "Conflict: part of this bill is already paid"}, {"all", {}}});

  // Sets the status directly in the stored state, so none of the rules for closing an order run.
  // "all" was accepted just before, which leaves the status as the one cause of the next refusal.
  s_.exec("UPDATE rest_order SET state_json = json_set(state_json, '$.status', 'closed') WHERE local_id = 'O-1'");
  auto closed = r().hub_reserve(from("dev-b", "all"));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message, "Conflict: order O-1 is closed");
}

TEST_F(Payments, ReleasesOnTheHub) {
  be(TillRole::Hub);
  // Equal shares have one hold between them: asking for part-1 reserves the part id "equal". As
  // the payment has started, the hold has no expiry and `until` is empty.
  auto started = r().hold_part(request(R"({"mode":"equal","parts":3})"), "part-1", true);
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ(started->part_id, "equal");
  EXPECT_FALSE(started->until);
  // part-2 stands for the same "equal" hold, so giving it up would drop the hold of the payment
  // started on part-1. A till cannot release its own hold without expiry, and the hold stays.
  auto own = r().release_bill_part(request(R"({"mode":"equal","parts":3})"), "part-2");
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error(),
            RestError(ErrorCode::Conflict, "Conflict: equal parts of this bill are paid on this till: finish the bill here"));

  // A wrong PIN is refused before anything is released; the row is still there afterwards.
  EXPECT_FALSE(r().override_bill_hold("O-1", "equal", "sara", "1111"));
  EXPECT_EQ(holds_of(me_), 1);
  s_.sink().clear();
  // What the till could not do itself, a manager can: the hold without expiry goes, as no shares
  // were taken on this bill.
  ASSERT_TRUE(r().override_bill_hold("O-1", "equal", "sara", "2468"));
  EXPECT_EQ(holds_of(me_), 0);
  // The audit row keeps both people apart: sara as the actor who approved, ali in the detail as
  // the cashier whose hold was taken away.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_hold_released' AND actor = 'sara' "
                     "AND entity_id = 'O-1' AND json_extract(detail_json, '$.part_id') = 'equal' "
                     "AND json_extract(detail_json, '$.cashier') = 'ali'"),
            1);
  EXPECT_EQ(s_.sink().events_of("orders://changed").size(), 1u);

  // A till's own release writes no audit row; nothing released, nothing told.
  ASSERT_TRUE(r().hold_part(request(), "bill-1", false));
  ASSERT_TRUE(r().release_bill_part(request(), "bill-1"));
  EXPECT_EQ(holds_of(me_), 0);
  s_.sink().clear();
  // The second release finds no hold. It still succeeds, so a repeated release does no harm, but
  // no change is announced.
  ASSERT_TRUE(r().release_bill_part(request(), "bill-1"));
  EXPECT_TRUE(s_.sink().events_of("orders://changed").empty());
  // The one row is from sara's release above; the till's own releases added none.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_hold_released'"), 1);
}

// An order with no hold of the part (no such order among them) has nothing
// to release: the release, and its dry run, go and write nothing. The demo
// backend answers the same.
TEST_F(Payments, AReleaseOfAnOrderWithNoHoldGoes) {
  for (TillRole role : {TillRole::Standalone, TillRole::Hub}) {
    SCOPED_TRACE(static_cast<int>(role));
    be(role);
    for (std::string_view order : {"O-1", "O-404"}) {
      auto dry = r().override_bill_hold(order, "bill-2", "", "", true);
      EXPECT_TRUE(dry) << order << ": " << dry.error().message;
      // The real release needs a manager's valid PIN even here, where it finds nothing to remove.
      auto real = r().override_bill_hold(order, "bill-2", "sara", "2468");
      EXPECT_TRUE(real) << order << ": " << real.error().message;
    }
    EXPECT_EQ(s_.count("SELECT COUNT(*) FROM rest_bill_hold"), 0);
    EXPECT_TRUE(hub_->calls.empty());
  }
}

// A manager's release and override asked as dry runs, before any PIN, on
// every kind of till: no manager checked, nothing released, granted,
// audited or told, nothing asked of the hub; a locked till refuses them as
// it refuses the commands.
TEST_F(Payments, DryRunsCheckNoManagerAndKeepNothing) {
  for (TillRole role : {TillRole::Standalone, TillRole::Hub, TillRole::Terminal}) {
    SCOPED_TRACE(static_cast<int>(role));
    be(role);
    // Only the hub's turn adds a hold, and it stays in the store for the paired till's turn. The
    // held count is therefore 0, 1 and 1 over the three roles.
    if (role == TillRole::Hub) {
      ASSERT_TRUE(r().hub_reserve(from("dev-b", "bill-2")));
    }
    s_.sink().clear();
    // The baselines are read after the reservation above, so any later difference can only come
    // from the dry runs.
    const std::int64_t audits = s_.count("SELECT COUNT(*) FROM audit_event");
    const std::int64_t held = s_.count("SELECT COUNT(*) FROM rest_bill_hold");
    // None of the three pairs could approve a real release: no one named, a wrong PIN, and a
    // captain without a PIN.
    for (const auto& [who, pin] : {std::pair<std::string_view, std::string_view>{"", ""}, {"sara", "0000"}, {"ali", ""}}) {
      auto dry = r().override_bill_hold("O-1", "bill-2", who, pin, true);
      EXPECT_TRUE(dry) << who << ": " << dry.error().message;
    }
    // The reason is empty too, which a real override refuses. The dry run answers no grant instead
    // of an error.
    auto none = r().override_order_hold("O-1", "", "", "", true);
    ASSERT_TRUE(none) << none.error().message;
    EXPECT_FALSE(*none);
    EXPECT_FALSE(r().hold_marker("O-1"));
    EXPECT_EQ(s_.count("SELECT COUNT(*) FROM audit_event"), audits);
    EXPECT_EQ(s_.count("SELECT COUNT(*) FROM rest_bill_hold"), held);
    EXPECT_TRUE(s_.sink().events_of("orders://changed").empty());
    EXPECT_TRUE(hub_->calls.empty());
  }
  // A hold that lapsed stays as it is: a dry run prunes nothing.
  be(TillRole::Hub);
  ASSERT_TRUE(r().hub_reserve(from("dev-c", "bill-3")));
  // One second past the 300 s of a hold. The count must be at least 1, or the comparison after the
  // dry run would prove nothing.
  s_.clock().advance(301s);
  const std::int64_t lapsed = s_.count("SELECT COUNT(*) FROM rest_bill_hold");
  ASSERT_GE(lapsed, 1);
  EXPECT_TRUE(r().override_bill_hold("O-1", "bill-3", "", "", true));
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM rest_bill_hold"), lapsed);
  // Unlike a missing manager, a locked till does stop a dry run, since the session is checked
  // first. Both operations answer Locked on the hub and on a paired till.
  r().lock();
  for (TillRole role : {TillRole::Hub, TillRole::Terminal}) {
    be(role);
    auto release = r().override_bill_hold("O-1", "bill-2", "", "", true);
    ASSERT_FALSE(release);
    EXPECT_EQ(release.error().kind, ErrorCode::Locked);
    auto override_ = r().override_order_hold("O-1", "", "", "", true);
    ASSERT_FALSE(override_);
    EXPECT_EQ(override_.error().kind, ErrorCode::Locked);
  }
}

TEST_F(Payments, HoldsOfManyOrders) {
  be(TillRole::Hub);
  ASSERT_TRUE(r().hub_reserve(from("dev-b", "bill-1")));
  std::vector<std::string> ids;
  // 250 ids are 50 more than `kMaxHoldOrders`. O-1 is put at index 3, inside the first 200 that
  // are answered, while X-220 lies beyond them.
  for (int i = 0; i < 250; ++i) ids.push_back("X-" + std::to_string(i));
  ids[3] = "O-1";
  auto many = r().hub_holds_of(ids);
  ASSERT_TRUE(many) << many.error().message;
  // The X orders have no holds and do not exist, yet each id within the limit has an entry of its
  // own.
  EXPECT_EQ(many->as_object().size(), 200u);
  EXPECT_EQ(many->find("O-1")->as_array().size(), 1u);
  EXPECT_FALSE(many->find("X-220"));
  // The answer is keyed by order id, so an id given twice yields one entry.
  auto repeated = r().hub_holds_of({"O-1", "O-1"});
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->as_object().size(), 1u);
}

TEST_F(Payments, APairedTillAsksItsHubAndKeepsTheAnswer) {
  be(TillRole::Terminal);
  hub_->answer("bill_reserve", R"({"orderLocalId":"O-1","partId":"bill-2","deviceId":")" + me_ +
                                   R"(","deviceName":"Me","cashier":"ali","cashierName":null,)"
                                   R"("createdAt":"2026-01-01T10:00:00.000Z","expiresAt":"2026-01-01T10:05:00.000Z"})");
  auto held = r().reserve_bill_part(request(), "bill-2");
  ASSERT_TRUE(held) << held.error().message;
  // The expiry is the hub's and is taken over as it stands, in the answer and in the row kept
  // here; this till's clock plays no part in it.
  EXPECT_EQ(held->until, "2026-01-01T10:05:00.000Z");
  EXPECT_FALSE(held->hub_unreachable);
  ASSERT_EQ(hub_->calls.size(), 1u);
  EXPECT_NE(hub_->calls[0].find(R"("device_id":")" + me_ + R"(")"), std::string::npos) << hub_->calls[0];
  EXPECT_NE(hub_->calls[0].find(R"("cashier_name":"Ali Hassan","started":false)"), std::string::npos);
  EXPECT_EQ(s_.text("SELECT expires_at FROM rest_bill_hold"), "2026-01-01T10:05:00.000Z");

  // A refusal from a hub that answers is final: the till passes it on and does not fall back to
  // reserving on its own, as it may when the hub is unreachable.
  hub_->answers["bill_reserve"] = RestResult<std::optional<json::Value>>(
      std::unexpected(error::conflict("This bill is being paid on Bar")));
  auto busy = r().reserve_bill_part(request(), "bill-1");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message, "Conflict: This bill is being paid on Bar");
  // An answer that is not a hold is an Internal error. It counts neither as a reservation nor as
  // an unreachable hub.
  hub_->answer("bill_reserve", R"({"partId":"x"})");
  auto unreadable = r().reserve_bill_part(request(), "bill-1");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, ErrorCode::Internal);
}

TEST_F(Payments, TheHubDownRule) {
  be(TillRole::Terminal);
  // A manager confirmed this till on the hub: it may work alone.
  r().keep_access(hold::HubAccess{true, std::nullopt, std::nullopt});
  // No answer is set for "bill_reserve", so the till reserves in its own store and says so with
  // `hub_unreachable`.
  auto first = r().reserve_bill_part(request(), "bill-1");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(first->hub_unreachable);
  EXPECT_EQ(first->until, at(300s));

  s_.clock().advance(100s);
  // After 100 s the same part is asked for again and keeps its first end, 200 s away and not 300
  // s.
  auto again = r().reserve_bill_part(request(), "bill-1");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->until, first->until) << "not renewed while the hub is down";
  // Starting the payment removes the expiry from the hold the till already has, even with the hub
  // down.
  auto started = r().hold_part(request(), "bill-1", true);
  ASSERT_TRUE(started);
  EXPECT_FALSE(started->until);

  // A copy of another till's hold on any part of the order refuses.
  s_.exec(
      "INSERT INTO rest_bill_hold (order_local_id, part_id, device_id, device_name, cashier, cashier_name, "
      "created_at, expires_at) VALUES ('O-1', 'bill-9', 'dev-b', 'Bar', NULL, NULL, '" +
      at() + "', NULL)");
  // The till holds bill-1 at this point, but that does not help it to bill-2: another device's
  // hold on the order refuses every part this till does not already hold.
  auto other = r().reserve_bill_part(request(), "bill-2");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message,
            "Conflict: bill-9 is being paid on Bar (as last seen; the outlet hub is not reachable)");
  EXPECT_TRUE(r().reserve_bill_part(request(), "bill-1")) << "its own hold of the part still counts";

  // Only its own orders while cut off.
  s_.exec("UPDATE rest_order SET state_json = json_set(state_json, '$.device', 'dev-b') WHERE local_id = 'O-1'");
  // bill-1 is still held here and was accepted a moment ago. Once the order belongs to dev-b, the
  // ownership rule refuses it all the same.
  auto foreign = r().reserve_bill_part(request(), "bill-1");
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message, payments::kOtherDevicesOrder);
}

// Cut off from the hub, a paired till holds a part only as the hub's bill it
// last kept allows: nothing paid twice, no part of another split held beside
// its own payment that started.
TEST_F(Payments, TheHubDownRuleKeepsTheBillAsTheHubLastSentIt) {
  be(TillRole::Terminal);
  r().keep_access(hold::HubAccess{true, std::nullopt, std::nullopt});
  const std::string two = R"({"mode":"item","bills":2})", three = R"({"mode":"item","bills":3})";
  struct Case {
    const char* name;
    std::map<std::string, std::string> paid;  // the hub's bill as kept here
    bool started_in_two;                      // this till's own payment of bill-1 started, split in two
    std::string split;
    std::string part;
    std::string refusal;  // empty: held
  } cases[] = {
      {"a part paid on the hub", {{"bill-2", "S-1"}}, false, two, "bill-2",
       "Conflict: bill-2 is already paid (as last seen; the outlet hub is not reachable)"},
      {"another part of the bill", {{"bill-2", "S-1"}}, false, two, "bill-1", ""},
      {"an equal split once a part is paid", {{"bill-2", "S-1"}}, false, R"({"mode":"equal","parts":2})", "part-1",
       "Conflict: part of this bill is already paid (as last seen; the outlet hub is not reachable)"},
      {"another split beside its own payment", {}, true, three, "bill-3",
       "Conflict: bill-1 is being paid on " + name_ +
           " by Ali Hassan: the split cannot change until it is paid or released (as last seen; the outlet hub is not reachable)"},
      {"the same split beside its own payment", {}, true, two, "bill-2", ""},
  };
  for (const Case& c : cases) {
    // Both tables are emptied first, so no hold or paid part of one case decides the next.
    s_.exec("DELETE FROM rest_bill_hold");
    s_.exec("DELETE FROM rest_bill");
    // An empty `paid` means no bill is kept for the order at all, not a bill with nothing paid.
    if (!c.paid.empty()) {
      ASSERT_TRUE(r().db([&](Connection& conn) {
        return store::save_bill(conn, "O-1", {json::to_value(request(two)), c.paid, "125.35", {}, {}},
                                s_.clock().now());
      }));
    }
    if (c.started_in_two) {
      ASSERT_TRUE(r().hold_part(request(two), "bill-1", true)) << c.name;
    }
    // 1 where the till's own payment has started, else 0. A refused case must leave it unchanged.
    const std::int64_t before = s_.count("SELECT COUNT(*) FROM rest_bill_hold");
    // Calls `hold_part` and not `reserve_bill_part`, which would first check that the bill shows
    // the part; the refusals here thus come from the hub-down rule itself.
    auto held = r().hold_part(request(c.split), c.part, false);
    if (c.refusal.empty()) {
      ASSERT_TRUE(held) << c.name << ": " << held.error().message;
      EXPECT_TRUE(held->hub_unreachable) << c.name;
      continue;
    }
    ASSERT_FALSE(held) << c.name;
    EXPECT_EQ(held.error().message, c.refusal) << c.name;
    EXPECT_EQ(s_.count("SELECT COUNT(*) FROM rest_bill_hold"), before) << c.name << ": nothing held";
  }
}

TEST_F(Payments, APairedTillReleases) {
  be(TillRole::Terminal);
  // While the hub is down only a till a manager confirmed holds a part.
  auto unconfirmed = r().reserve_bill_part(request(), "bill-1");
  // An unreachable hub is not enough to work alone. Without the hub's confirmed access the
  // reservation is refused as Permission; `keep_access` then supplies it.
  ASSERT_FALSE(unconfirmed);
  EXPECT_EQ(unconfirmed.error().kind, ErrorCode::Permission);
  r().keep_access(hold::HubAccess{true, std::nullopt, std::nullopt});
  ASSERT_TRUE(r().reserve_bill_part(request(), "bill-1"));  // hub down: a local lapsing hold
  ASSERT_TRUE(r().hold_part(request(), "bill-2", true));    // and one without expiry
  ASSERT_TRUE(r().release_bill_part(request(), "bill-1"));
  ASSERT_TRUE(r().release_bill_part(request(), "bill-2"));
  // Both releases succeed with the hub down, but only the lapsing hold of bill-1 is dropped.
  // bill-2 has no expiry, as its payment started, and stays.
  EXPECT_EQ(s_.text("SELECT part_id FROM rest_bill_hold"), "bill-2");
  EXPECT_EQ(hub_->calls.back(), R"(bill_release {"local_id":"O-1","part_id":"bill-2"})");

  hub_->answers["bill_release"] =
      RestResult<std::optional<json::Value>>(std::unexpected(RestError(ErrorCode::Permission, "no")));
  // When the hub does answer, its refusal reaches the caller with its own kind and words.
  EXPECT_EQ(r().release_bill_part(request(), "bill-2").error().message, "no");

  // A manager's release goes to the hub with its approval.
  hub_->answer("bill_release", "null");
  // bill-7 is not held in this till's store. The hub decides on a manager's release, so the call
  // goes out regardless, with the approval token in place of the PIN.
  ASSERT_TRUE(r().override_bill_hold("O-1", "bill-7", "sara", "2468"));
  EXPECT_EQ(hub_->calls.back(),
            R"(bill_release {"local_id":"O-1","part_id":"bill-7","force":true,"approver":"sara","approval":"tok-1"})");
  // The hub still approves the PIN but no longer answers the release, so the message is about
  // reservations. With `approves` false the earlier step fails and the message is about the PIN.
  hub_->answers.erase("bill_release");
  EXPECT_EQ(r().override_bill_hold("O-1", "bill-7", "sara", "2468").error(),
            RestError(ErrorCode::Offline, "The outlet hub is not reachable: its reservations cannot be released now"));
  hub_->approves = false;
  EXPECT_EQ(r().override_bill_hold("O-1", "bill-7", "sara", "2468").error(),
            RestError(ErrorCode::Offline, std::string(payments::kPinNeedsHub)));
}

TEST_F(Payments, ABillHoldOverrideOnTheHub) {
  be(TillRole::Hub);
  // A bill hold needs another device behind the order, so O-1 is given to dev-w, which the next
  // statement adds as a paired terminal seen just now.
  s_.exec("UPDATE rest_order SET state_json = json_set(state_json, '$.device', 'dev-w') WHERE local_id = 'O-1'");
  s_.exec("INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, last_seen_at, revoked, "
          "paired_at, updated_at, confirmed_type) VALUES ('t-1', 'Till 2', 's', 'h', 'dev-w', '" + at() +
          "', 0, 't', 't', 'waiter')");
  // dev-w has reported no unsent changes yet, so nothing holds the bill and there is nothing to
  // override.
  auto free = r().override_order_hold("O-1", "sara", "2468", "no reason to");
  ASSERT_TRUE(free) << free.error().message;
  EXPECT_FALSE(*free) << "not held: nothing granted";

  // This report is what holds the bill: dev-w still has changes to O-1 to send. The refusal names
  // it "Till 2", from its terminal row.
  r().shared().holds().report("dev-w", {"O-1"}, s_.clock().now());
  auto refused = r().hold_part(request(), "all", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), RestError(ErrorCode::Conflict,
                                       "Till 2 has changes to this order that have not reached the outlet hub yet. Try "
                                       "again in a moment, or a manager overrides with a PIN and a reason"));
  // A reason longer than 200 characters is cut, not refused: 250 go in and 200 are kept in the
  // grant.
  std::string reason(250, 'r');
  auto granted = r().override_order_hold("O-1", "sara", "2468", reason);
  ASSERT_TRUE(granted) << granted.error().message;
  ASSERT_TRUE(*granted);
  EXPECT_EQ(json::to_string(hold_bill::to_json(*granted)),
            R"({"devices":["dev-w"],"approved_by":"sara","reason":")" + std::string(200, 'r') + R"("})");
  // The detail names both sides: `held_by` is the till whose hold was overridden and `device` the
  // one now allowed to bill.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_hold_overridden' AND actor = 'sara' "
                     "AND json_extract(detail_json, '$.held_by') = 'Till 2' AND json_extract(detail_json, '$.device') = '" +
                     me_ + "'"),
            1);
  EXPECT_TRUE(r().hold_part(request(), "all", false));
  // The grant lasts 900 s and is already over at exactly 900 s. The report of dev-w still counts
  // then, so the bill is held again.
  s_.clock().advance(900s);
  EXPECT_FALSE(r().hold_part(request(), "all", false)) << "the override lapsed";
}

TEST_F(Payments, AnOverrideFromAPairedTill) {
  be(TillRole::Terminal);
  auto offline = r().override_order_hold("O-1", "sara", "2468", "why");
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), RestError(ErrorCode::Offline, std::string(payments::kPinNeedsHub)));
  hub_->answer("hold_override", "null");
  // The reason is cleaned before it is sent: outer blanks go and the double space inside becomes
  // one.
  auto none = r().override_order_hold("O-1", "sara", "2468", " guest  leaving ");
  ASSERT_TRUE(none) << none.error().message;
  // A null answer means that the hub found nothing to override, so this till keeps no grant
  // either.
  EXPECT_FALSE(*none);
  EXPECT_EQ(hub_->calls.back(),
            R"(hold_override {"local_id":"O-1","approver":"sara","approval":"tok-1","reason":"guest leaving"})");
  EXPECT_FALSE(r().hold_marker("O-1"));

  hub_->answer("hold_override", R"({"devices":["dev-w"],"approved_by":"sara","reason":"guest leaving"})");
  auto granted = r().override_order_hold("O-1", "sara", "2468", "guest leaving");
  ASSERT_TRUE(granted) << granted.error().message;
  ASSERT_TRUE(*granted);
  // The hub's grant is also kept on this till, where later operations on the order find it.
  EXPECT_EQ(r().hold_marker("O-1"), *granted);

  // The grant travels with a whole-order void and over to a merge target.
  ASSERT_TRUE(order_create(r(), parsed(R"({"local_id":"O-2","order_type":"takeaway","items":[]})")));
  ASSERT_TRUE(order_transfer(r(), parsed(R"({"local_id":"O-1","merge_into":"O-2"})")));
  EXPECT_EQ(r().hold_marker("O-2"), *granted);
  (void)r().order_event(std::string("ali"), "void", parsed(R"({"local_id":"O-2","line_ids":[]})"));
  // The outcome of the void is ignored on purpose; what counts is the event sent to the hub, which
  // must carry the grant O-2 took over from O-1.
  ASSERT_FALSE(hub_->events.empty());
  EXPECT_NE(hub_->events.back().find(R"("hold_override":{"devices":["dev-w"])"), std::string::npos)
      << hub_->events.back();
}

TEST_F(Payments, QueueReportsFeedTheBillHold) {
  be(TillRole::Hub);
  // Without an authenticated caller there is no device to file the report under, so it is refused.
  EXPECT_EQ(r().hub_queue_report(std::nullopt, parsed(R"({"unsent":["O-1"]})")).error(),
            RestError(ErrorCode::Permission, "Only a paired device reports its queue"));
  json::Value many = json::Value::array();
  many.push(7);
  // 600 order ids exceed the 500 of `kMaxUnsentReported`. The number 7 pushed before them is not
  // text and is skipped, so 600 of the 601 entries remain, from X-0 to X-599.
  for (int i = 0; i < 600; ++i) many.push("X-" + std::to_string(i));
  json::Value args = json::Value::object();
  args.push_member("unsent", std::move(many));
  // The device id is trimmed and its case ignored: a report from " DEV-W " is found under "dev-w",
  // and a later one under "DEV-W".
  ASSERT_TRUE(r().hub_queue_report(payments::Caller{" DEV-W ", "Till 2"}, args));
  const auto report = r().shared().holds().report_of("dev-w");
  ASSERT_TRUE(report);
  // A long report is kept whole: no order it names is dropped for want of room.
  ASSERT_EQ(report->unsent.size(), 600u);
  EXPECT_EQ(report->unsent.front(), "X-0");
  EXPECT_EQ(report->unsent.back(), "X-599");
  // An older till sends no "taken"; a newer one names its money per order
  // (amounts only: anything else is left out).
  EXPECT_TRUE(report->taken.empty());
  ASSERT_TRUE(r().hub_queue_report(
      payments::Caller{"dev-w", "Till 2"},
      parsed(R"({"unsent":[],"taken":{"O-1":"125.35","O-2":"lots","O-3":7,"O 4":"64.40"}})")));
  const auto newer = r().shared().holds().report_of("DEV-W");
  ASSERT_TRUE(newer);
  // "lots" is not an amount and 7 is not text, so O-2 and O-3 are left out. The order id "O 4" is
  // kept with its space.
  EXPECT_EQ(newer->taken, (std::map<std::string, std::string, std::less<>>{{"O 4", "64.40"}, {"O-1", "125.35"}}));
  // Money a till took on 600 orders not yet at the hub: every order kept.
  json::Value took = json::Value::object();
  for (int i = 0; i < 600; ++i) took.push_member("T-" + std::to_string(i), "64.40");
  json::Value owed = json::Value::object();
  owed.push_member("unsent", json::Value::array());
  owed.push_member("taken", std::move(took));
  ASSERT_TRUE(r().hub_queue_report(payments::Caller{"dev-w", "Till 2"}, owed));
  const auto long_one = r().shared().holds().report_of("dev-w");
  ASSERT_TRUE(long_one);
  EXPECT_EQ(long_one->taken.size(), 600u);
  EXPECT_EQ(long_one->taken.count("T-599"), 1u);
}

TEST_F(Payments, OrdersOtherDevicesOpened) {
  auto alone = r().order_owners();
  ASSERT_TRUE(alone);
  EXPECT_EQ(json::to_string(payments::to_json(*alone)), R"({"cutOff":false,"elsewhere":[]})");
  be(TillRole::Terminal);
  ASSERT_TRUE(order_create(r(), parsed(R"({"local_id":"O-2","order_type":"takeaway","items":[]})")));
  ASSERT_TRUE(order_create(r(), parsed(R"({"local_id":"O-3","table":"T2","covers":1,"items":[]})")));
  // All three orders were created on this till. O-2 is now given to dev-b and O-3 loses its
  // device, while O-1 stays the till's own and must not be listed.
  s_.exec("UPDATE rest_order SET state_json = json_set(state_json, '$.device', 'dev-b') WHERE local_id = 'O-2'");
  s_.exec("UPDATE rest_order SET state_json = json_remove(state_json, '$.device') WHERE local_id = 'O-3'");
  auto owners = r().order_owners();
  ASSERT_TRUE(owners) << owners.error().message;
  EXPECT_EQ(json::to_string(payments::to_json(*owners)),
            R"({"cutOff":false,"elsewhere":[{"localId":"O-2","table":null,"deviceId":"dev-b","name":null},)"
            R"({"localId":"O-3","table":"T2","deviceId":null,"name":null}]})");
  // The outlet's device directory names the other device.
  s_.exec("INSERT INTO branch_device (device_id, name, is_master, updated_at) VALUES ('DEV-B', 'Bar till', 0, 't')");
  // The directory has the id as "DEV-B" and the order as "dev-b"; they match regardless of case.
  // O-3 has no device to look up and stays without a name.
  owners = r().order_owners();
  ASSERT_TRUE(owners) << owners.error().message;
  ASSERT_EQ(owners->elsewhere.size(), 2u);
  EXPECT_EQ(owners->elsewhere[0].name, "Bar till");
  EXPECT_EQ(owners->elsewhere[1].name, std::nullopt);
}

TEST_F(Payments, AManagersReleaseAndItsAuditRowStandOrFallTogether) {
  be(TillRole::Hub);
  ASSERT_TRUE(r().hub_reserve(from("dev-b", "bill-1")));
  // The trigger makes every insert into the audit table fail. The hold must then survive as well,
  // since a release without its audit row would leave no trace of who approved it.
  s_.exec("CREATE TRIGGER no_audit BEFORE INSERT ON audit_event BEGIN SELECT RAISE(ABORT, 'audit is full'); END");
  auto failed = r().override_bill_hold("O-1", "bill-1", "sara", "2468");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("audit is full"), std::string::npos) << failed.error().message;
  EXPECT_EQ(holds_of("dev-b"), 1) << "the hold is still there, as the failure says";
  s_.exec("DROP TRIGGER no_audit");
  // With the trigger gone the same release succeeds, so the failed attempt left nothing behind
  // that blocks it.
  ASSERT_TRUE(r().override_bill_hold("O-1", "bill-1", "sara", "2468"));
  EXPECT_EQ(holds_of("dev-b"), 0);
}

TEST_F(Payments, TheHubsOwnChangesFollowTheOwnerRule) {
  be(TillRole::Hub);
  // The line has to be added while the order is still this till's own; after the next statement
  // the owner rule would stand in the way.
  ASSERT_TRUE(order_update(r(), parsed(R"({"local_id":"O-1","ops":[{"op":"add","line":)"
                                       R"({"line_id":"L1","item_code":"TEA","qty":"1","rate":"1"}}]})")));
  s_.exec("UPDATE rest_order SET state_json = json_set(state_json, '$.device', 'dev-w') WHERE local_id = 'O-1'");
  s_.exec("INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, last_seen_at, revoked, "
          "paired_at, updated_at, confirmed_type) VALUES ('t-1', 'Till 2', 's', 'h', 'dev-w', '" + at(-121s) +
          "', 0, 't', 't', 'restaurant_pos')");
  // Changing the quantity of another till's order is refused even on the hub, and even though that
  // till was last seen 121 s ago.
  auto qty = order_update(r(), parsed(R"({"local_id":"O-1","ops":[{"op":"qty","line_id":"L1","qty":"2"}]})"));
  ASSERT_FALSE(qty);
  EXPECT_EQ(qty.error(), RestError(ErrorCode::Conflict, owners::owner_refusal("Till 2")));
  // A note on the same line is let through, so the owner rule depends on the kind of change and
  // not on the order alone.
  auto notes = order_update(r(), parsed(R"({"local_id":"O-1","ops":[{"op":"notes","line_id":"L1","notes":"window"}]})"));
  EXPECT_TRUE(notes) << notes.error().message;
}

TEST_F(Payments, APairedTillsBillShowsTheHubsHolds) {
  be(TillRole::Terminal);
  // An old copy of a hold, which the hub's next answer has to replace.
  s_.exec(
      "INSERT INTO rest_bill_hold (order_local_id, part_id, device_id, device_name, cashier, cashier_name, "
      "created_at, expires_at) VALUES ('O-1', 'bill-9', 'dev-x', 'Old', NULL, NULL, '" +
      at() + "', NULL)");
  auto down = r().compute_bill_as(request(), true);
  ASSERT_TRUE(down) << down.error().message;
  // The stored copy could be out of date, so it is not shown while the hub cannot confirm it; the
  // bill itself is still computed.
  EXPECT_TRUE(down->first.holds.empty()) << "the hub is down: no holds shown";
  hub_->answer("get_bill", R"({"holds":[{"orderLocalId":"O-1","partId":"bill-1","deviceId":")" + me_ +
                               R"(","deviceName":"Me","cashier":"ali","createdAt":"a"},)"
                               R"({"orderLocalId":"O-1","partId":"bill-2","deviceId":"dev-b","deviceName":"Bar",)"
                               R"("createdAt":"b"}],"progress":null})");
  auto bill = r().compute_bill_as(request(), true);
  ASSERT_TRUE(bill) << bill.error().message;
  ASSERT_EQ(bill->first.holds.size(), 2u);
  EXPECT_TRUE(bill->first.holds[0].mine);
  // The hub's hold gives no cashier name, so the cashier's id is shown in its place.
  EXPECT_EQ(bill->first.holds[0].cashier_name, "ali");
  EXPECT_FALSE(bill->first.holds[1].mine);
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM rest_bill_hold"), 2) << "the copies replace the old ones";
  // "holds" is text here and not a list. The bill still succeeds, and the copies are removed
  // rather than kept as if they were current.
  hub_->answer("get_bill", R"({"holds":"nope"})");
  ASSERT_TRUE(r().compute_bill_as(request(), true));
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM rest_bill_hold"), 0) << "an answer without readable holds clears them";
}

// Every device's bill shows the split a part held on another device keeps,
// with the words another split meets, read from the hub's holds.
TEST_F(Payments, TheBillShowsTheSplitAHeldPartKeeps) {
  // A split by item that puts line L1 on the first bill and L4 on the second. The whole split has
  // to come back from the hold, not only its mode.
  const std::string water_alone = R"({"mode":"item","bills":2,"assign":{"L1":0,"L4":1},"shares":{}})";
  const bill::SplitRequest kept = request(water_alone).split;
  be(TillRole::Hub);
  auto other = from("dev-b", "bill-2");
  // `from` sets no split. Without this line the hold would have none to show as the split it
  // keeps.
  other.split = kept;
  ASSERT_TRUE(r().hub_reserve(other));
  auto bill = r().compute_bill_as(request(R"({"mode":"equal","parts":2})"), true);
  ASSERT_TRUE(bill) << bill.error().message;
  // The bill was asked for in equal parts, but `held_split` reports the split of dev-b's hold, so
  // the screen can show which one stands.
  EXPECT_EQ(bill->first.held_split, kept);
  EXPECT_EQ(bill->first.split_stays,
            "bill-2 is being paid on Till dev-b: the split cannot change until it is paid or released");
  // Another split is refused in the same words.
  auto mine = r().hold_part(request(R"({"mode":"equal","parts":2})"), "part-1", false);
  ASSERT_FALSE(mine);
  // The words shown beforehand and the refusal must agree: the error is `split_stays` with
  // "Conflict: " before it.
  EXPECT_EQ(mine.error().message, "Conflict: " + *bill->first.split_stays);
  ASSERT_TRUE(r().hub_bill_release({"dev-b", "Till B"}, parsed(R"({"local_id":"O-1","part_id":"bill-2"})")));
  bill = r().compute_bill_as(request(R"({"mode":"equal","parts":2})"), true);
  ASSERT_TRUE(bill);
  EXPECT_EQ(bill->first.held_split, std::nullopt) << "released";
  EXPECT_EQ(bill->first.split_stays, std::nullopt);

  // A paired till reads it from the hub's holds; its own lapsing hold keeps nothing for it.
  be(TillRole::Terminal);
  // `expires` is pasted as raw JSON, so the caller passes either a time with its quotes or the
  // bare word null for a hold without expiry.
  const auto hold = [&](std::string_view device, std::string_view part, std::string_view expires) {
    return R"({"orderLocalId":"O-1","partId":")" + std::string(part) + R"(","deviceId":")" + std::string(device) +
           R"(","deviceName":"Hub","cashierName":"Sara Khalid","createdAt":"a","expiresAt":)" + std::string(expires) +
           R"(,"split":)" + water_alone + "}";
  };
  // The only hold is this till's own and ends in 300 s. The till may still change its mind about
  // the split, so none is reported as kept.
  hub_->answer("get_bill", R"({"holds":[)" + hold(me_, "bill-2", "\"" + at(300s) + "\"") + R"(],"progress":null})");
  bill = r().compute_bill_as(request(), true);
  ASSERT_TRUE(bill) << bill.error().message;
  EXPECT_EQ(bill->first.held_split, std::nullopt) << "its own lapsing hold";
  // The same part, now held by another device and without expiry, does keep its split. This hold
  // has a cashier name, so the text also says "by Sara Khalid".
  hub_->answer("get_bill", R"({"holds":[)" + hold("dev-hub", "bill-2", "null") + R"(],"progress":null})");
  bill = r().compute_bill_as(request(), true);
  ASSERT_TRUE(bill) << bill.error().message;
  EXPECT_EQ(bill->first.held_split, kept);
  EXPECT_EQ(bill->first.split_stays,
            "bill-2 is being paid on Hub by Sara Khalid: the split cannot change until it is paid or released");
}

}  // namespace
}  // namespace restaurant_core::service
