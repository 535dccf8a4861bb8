/*
 * Sends JSON update operations through the payload reader and then through apply_update on an
 * order held in memory, and compares the refusal text, the order state and the notes with exact
 * values. Every test begins with the same open dine-in order; a case that needs another situation
 * sets it directly on the order or on the fake environment. Inside a test the state carries over
 * from one run call to the next, so the calls cannot be reordered freely. Messages are compared
 * word for word, so rewording a refusal breaks a test just as changing a rule does.
 */
#include "restaurant_core/engine/update.hpp"

#include <gtest/gtest.h>

#include "restaurant_testing/fake_env.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::engine {
namespace {

using model::Line;
using model::OrderState;
using pos_core::Decimal;
using restaurant_testing::FakeOrderEnv;
using tavelo_testing::parsed;

// The same instant that SetUp gives the environment's clock, written as the engine stores times.
// It is the expected value wherever an operation carries no "at", so the two must change together.
constexpr std::string_view kNow = "2026-01-05T07:08:09Z";

// The ticket argument fills only the line's side of the link. The ticket's own line_ids must be
// filled as well, as SetUp does for L1 and KitchenStatusAndTickets for L3.
Line line(std::string id, std::string status, std::optional<std::string> kot = std::nullopt) {
  Line l;
  l.line_id = std::move(id);
  l.item_code = "BURGER";
  l.qty = Decimal(1);
  l.rate = *Decimal::from_text("5.00");
  l.status = std::move(status);
  l.kot = std::move(kot);
  return l;
}

// googletest builds a new fixture for each test, so nothing leaks between tests, while env, notes
// and s live on through the run calls of one test.
struct UpdateTest : ::testing::Test {
  FakeOrderEnv env;
  Notes notes;
  OrderState s;

  void SetUp() override {
    env.context.now = tavelo_testing::at("2026-01-05T07:08:09.000Z");
    // One enabled station, mapped to the one item code that line() uses: BURGER finds a station by
    // itself, and a station named "Bar" can be refused.
    env.enabled_stations = {"Grill"};
    env.stations = {{"BURGER", "Grill"}};
    s.local_id = "O1";
    s.status = "open";
    s.source = "pos";
    s.order_type = "dine_in";
    s.table = "T1";
    s.covers = 2;
    // L1 is with the kitchen on ticket K1 and L2 has not been sent. Most rules treat these two
    // cases differently, so the tests pick the line by the side they need.
    s.lines = {line("L1", "sent", "K1"), line("L2", "new")};
    model::Kot k;
    k.local_id = "K1";
    k.status = "open";
    k.line_ids = {"L1"};
    s.kots = {k};
  }

  // Applies one update payload's operations; the refusal's message or "".
  std::string run(std::string_view ops) {
    // Going through the reader means that apply_update sees operations in their read form, with
    // decimals parsed and times in UTC. A payload the reader refuses is a mistake in the test
    // itself: the expectation fails, and the returned text matches no expected refusal.
    auto data = validate::validate_update(parsed(R"({"local_id":"O1","ops":)" + std::string(ops) + "}"));
    EXPECT_TRUE(data) << (data ? "" : data.error().message);
    if (!data) return "bad test payload";
    // Edits s in place and adds to notes. Nothing is rolled back after a refusal, so the next call
    // sees whatever the refused one left behind.
    auto r = apply_update(s, data->ops, env, notes);
    return r ? "" : r.error().message;
  }
};

TEST_F(UpdateTest, AddLines) {
  // The payload names no station, status or source; the three values checked below are filled in
  // while the line is applied.
  EXPECT_EQ(run(R"([{"op":"add","line":{"line_id":"L3","item_code":"BURGER","qty":"2","rate":"5"}}])"), "");
  ASSERT_EQ(s.lines.size(), 3u);
  EXPECT_EQ(s.lines[2].station, "Grill");
  EXPECT_EQ(s.lines[2].status, "new");
  EXPECT_EQ(s.lines[2].source, "pos");
  // The same line again: a remark, nothing else; with another qty: a conflict.
  EXPECT_EQ(run(R"([{"op":"add","line":{"line_id":"L3","item_code":"BURGER","qty":"2.00","rate":"5.0"}}])"), "");
  // "2.00" and "5.0" differ from the stored "2" and "5" only as text. The comparison is by value,
  // so sending the same add again is harmless.
  EXPECT_EQ(notes.back(), "Item L3 is already on the order");
  EXPECT_EQ(run(R"([{"op":"add","line":{"line_id":"L3","item_code":"BURGER","qty":"3","rate":"5"}}])"),
            "Conflict: item L3 is already on order O1 with different details");
  // The list of removed ids outlives the line, so an add that arrives after the removal cannot
  // bring the line back.
  s.removed = {"L9"};
  EXPECT_EQ(run(R"([{"op":"add","line":{"line_id":"L9","item_code":"B","qty":"1","rate":"1"}}])"), "");
  EXPECT_EQ(notes.back(), "Item L9 was removed earlier; add ignored");
  EXPECT_EQ(run(R"([{"op":"add","line":{"line_id":"L4","item_code":"B","qty":"1","rate":"1","station":"Bar"}}])"),
            "station Bar is not an enabled kitchen station of this outlet");
  // The status is set by hand, so the test needs no payment to reach a paid order.
  s.status = "paid";
  EXPECT_EQ(run(R"([{"op":"add","line":{"line_id":"L5","item_code":"B","qty":"1","rate":"1"}}])"),
            "Conflict: order O1 is paid; add items on a new order");
  s.status = "closed";
  EXPECT_EQ(run(R"([{"op":"remove","line_id":"L2"}])"), "Conflict: order O1 is closed; it cannot be changed");
}

// What the kitchen was told to cook is frozen once a line is sent: quantity and notes. Seat and
// course may still change.
TEST_F(UpdateTest, ItemsWithTheKitchen) {
  EXPECT_EQ(run(R"([{"op":"qty","line_id":"L1","qty":"2"}])"),
            "Conflict: item L1 is with the kitchen (sent); void it with a reason to change its qty");
  EXPECT_EQ(run(R"([{"op":"notes","line_id":"L1","notes":"x"}])"),
            "Conflict: item L1 is with the kitchen (sent); void it with a reason to change its notes");
  EXPECT_EQ(run(R"([{"op":"qty","line_id":"L1","qty":"1.0"}])"), "");  // the same value is accepted
  EXPECT_EQ(run(R"([{"op":"seat","line_id":"L1","seat":3},{"op":"course","line_id":"L1","course":"main"}])"), "");
  EXPECT_EQ(s.lines[0].seat, 3);
  s.lines[0].status = "cancelled";
  // The seat is already 3 and the call is still refused: on a cancelled line even an unchanged
  // value is turned down, unlike the unchanged qty of a sent line above.
  EXPECT_EQ(run(R"([{"op":"seat","line_id":"L1","seat":3}])"), "Conflict: item L1 is void");
  EXPECT_EQ(run(R"([{"op":"remove","line_id":"L1"}])"), "Conflict: item L1 is void");
}

// Tells two kinds of absent line apart. L2 is in the removed list, so removing it again is
// accepted and changing it is a conflict; L7 was never seen, so it counts as not synced yet and
// its message has no "Conflict:" prefix.
TEST_F(UpdateTest, RemoveTwiceAndUnknown) {
  EXPECT_EQ(run(R"([{"op":"remove","line_id":"L2"},{"op":"remove","line_id":"L2"}])"), "");
  EXPECT_EQ(s.removed, (std::vector<std::string>{"L2"}));
  EXPECT_EQ(run(R"([{"op":"remove","line_id":"L7"}])"), "item L7 of order O1 has not synced yet");
  EXPECT_EQ(run(R"([{"op":"qty","line_id":"L2","qty":"4"}])"), "Conflict: item L2 was removed from order O1");
}

TEST_F(UpdateTest, BilledOrderReopensOnItemChanges) {
  s.status = "billed";
  // A seat does not alter the bill, so the order stays billed. The exact comparison of notes at
  // the end also proves that this step added no remark.
  EXPECT_EQ(run(R"([{"op":"seat","line_id":"L2","seat":1}])"), "");
  EXPECT_EQ(s.status, "billed");
  EXPECT_EQ(run(R"([{"op":"qty","line_id":"L2","qty":"3"}])"), "");
  EXPECT_EQ(s.status, "open");
  EXPECT_EQ(notes, (Notes{"Bill reopened: the order changed after the bill was printed"}));
}

TEST_F(UpdateTest, KitchenStatusAndTickets) {
  s.lines.push_back(line("L3", "ready", "K1"));
  s.kots[0].line_ids.push_back("L3");
  // K1 holds L1 and L3, and the ticket is bumped once both are ready, with the operation's own
  // time. L1 jumps from sent to ready, so the steps between may be skipped.
  EXPECT_EQ(run(R"([{"op":"status","line_ids":["L3","L1"],"status":"ready","at":"2026-01-05T08:00:00Z"}])"), "");
  EXPECT_EQ(s.kots[0].status, "bumped");
  EXPECT_EQ(s.kots[0].bumped_at, "2026-01-05T08:00:00Z");
  EXPECT_EQ(s.lines[0].ready_at, "2026-01-05T08:00:00Z");
  EXPECT_EQ(run(R"([{"op":"status","line_ids":["L1"],"status":"served"}])"), "");
  EXPECT_EQ(s.lines[0].served_at, std::string(kNow));
  // Served is final for this move, whereas a ready line may go back to preparing, as L3 does
  // below.
  EXPECT_EQ(run(R"([{"op":"status","line_ids":["L1"],"status":"ready"}])"),
            "Conflict: item L1 is served; it cannot become ready");
  EXPECT_EQ(run(R"([{"op":"status","line_ids":["L2"],"status":"ready"}])"),
            "Conflict: item L2 has not been sent to the kitchen");
  // A line back in the kitchen reopens the ticket.
  EXPECT_EQ(run(R"([{"op":"status","line_ids":["L3"],"status":"preparing"}])"), "");
  // L1 is still served; one line back in work is enough to open the ticket again and clear its
  // bump time.
  EXPECT_EQ(s.kots[0].status, "open");
  EXPECT_EQ(s.kots[0].bumped_at, std::nullopt);
  s.status = "void";
  EXPECT_EQ(run(R"([{"op":"status","line_ids":["L3"],"status":"ready"}])"), "Conflict: order O1 is void");
}

TEST_F(UpdateTest, TicketActions) {
  EXPECT_EQ(run(R"([{"op":"kot_recall","kot":"K1"}])"), "");  // not bumped: nothing
  EXPECT_EQ(s.kots[0].status, "open");
  // The second bump carries no time. Had it been applied, bumped_at would now be kNow, so 08:00
  // shows that a repeated bump changes nothing.
  EXPECT_EQ(run(R"([{"op":"kot_bump","kot":"K1","at":"2026-01-05T08:00:00Z"},{"op":"kot_bump","kot":"K1"}])"), "");
  EXPECT_EQ(s.kots[0].bumped_at, "2026-01-05T08:00:00Z");
  EXPECT_EQ(s.lines[0].status, "ready");
  EXPECT_EQ(run(R"([{"op":"kot_recall","kot":"K1"}])"), "");
  EXPECT_EQ(s.lines[0].status, "preparing");
  EXPECT_EQ(s.lines[0].ready_at, std::nullopt);
  // Both prints are counted, but printed_at keeps the time of the first, kNow, although the second
  // brings a later one.
  EXPECT_EQ(run(R"([{"op":"kot_printed","kot":"K1"},{"op":"kot_printed","kot":"K1","at":"2026-01-05T09:00:00Z"}])"), "");
  EXPECT_EQ(s.kots[0].print_count, 2);
  EXPECT_EQ(s.kots[0].printed_at, std::string(kNow));
  EXPECT_EQ(run(R"([{"op":"kot_rush","kot":"K1","rush":0}])"), "");
  EXPECT_FALSE(s.kots[0].rush);
  EXPECT_EQ(run(R"([{"op":"kot_bump","kot":"K9"}])"), "kitchen ticket K9 of order O1 has not synced yet");
  s.kots[0].status = "cancelled";
  EXPECT_EQ(run(R"([{"op":"kot_bump","kot":"K1"}])"), "Conflict: kitchen ticket K1 is void");
}

TEST_F(UpdateTest, OrderStatusOperations) {
  // Here the later time wins, unlike a repeated bump: a bill printed again moves billed_at.
  EXPECT_EQ(run(R"([{"op":"bill"},{"op":"bill","at":"2026-01-05T09:00:00Z"}])"), "");
  EXPECT_EQ(s.status, "billed");
  EXPECT_EQ(s.billed_at, "2026-01-05T09:00:00Z");
  EXPECT_EQ(run(R"([{"op":"reopen"},{"op":"reopen"}])"), "");
  EXPECT_EQ(s.status, "open");
  s.status = "paid";
  EXPECT_EQ(run(R"([{"op":"bill"}])"), "");
  EXPECT_EQ(notes.back(), "Bill printed again for a paid order");
  EXPECT_EQ(run(R"([{"op":"reopen"}])"), "Conflict: order O1 is paid; only a billed order can be reopened");
  s.status = "draft";
  EXPECT_EQ(run(R"([{"op":"bill"}])"), "Conflict: order O1 waits for confirmation; confirm it before billing");
  EXPECT_EQ(run(R"([{"op":"confirm"}])"), "");
  EXPECT_EQ(s.status, "open");
  s.status = "void";
  EXPECT_EQ(run(R"([{"op":"confirm"}])"), "Conflict: order O1 is void; it cannot be confirmed");
  EXPECT_EQ(run(R"([{"op":"bill"}])"), "Conflict: order O1 is void");
}

TEST_F(UpdateTest, Header) {
  env.disabled_users = {"gone"};
  EXPECT_EQ(run(R"([{"op":"header","waiter":"gone"}])"), "waiter gone is not an enabled user");
  // Naming the table the order already has is no move, so it passes; another table or none is
  // refused below.
  EXPECT_EQ(run(R"([{"op":"header","table":"T1","covers":4,"waiter":"w"}])"), "");
  EXPECT_EQ(s.covers, 4);
  // A null covers leaves the stored 4 as it is.
  EXPECT_EQ(run(R"([{"op":"header","covers":null}])"), "");
  EXPECT_EQ(s.covers, 4);
  EXPECT_EQ(run(R"([{"op":"header","table":"T2"}])"), "use the transfer operation to move the order to another table");
  EXPECT_EQ(run(R"([{"op":"header","table":null}])"), "a dine_in order needs a table");
  // Clearing the table is a move too.
  EXPECT_EQ(run(R"([{"op":"header","order_type":"takeaway","table":null}])"),
            "use the transfer operation to move the order to another table");
  // Cleared by hand, since the header operation refuses to take an order off its table.
  s.table.reset();
  s.order_type = "takeaway";
  EXPECT_EQ(run(R"([{"op":"header","order_type":"delivery"}])"), "a delivery order needs the customer's name and phone");
  // A source_platform stands in for the customer's name and phone, so the change refused just
  // above now passes.
  EXPECT_EQ(run(R"([{"op":"header","order_type":"delivery","source_platform":"Talabat"}])"), "");
  EXPECT_EQ(s.order_type, "delivery");
  env.providers["Keeta"] = ProviderAnswer::NotUsable;
  EXPECT_EQ(run(R"([{"op":"header","source_platform":"Keeta"}])"), "unknown service provider Keeta");
  // The external id belongs to the platform it came from, so from here on the platform is fixed.
  s.external_order_id = "X-1";
  EXPECT_EQ(run(R"([{"op":"header","source_platform":"Other"}])"),
            "order O1 is Talabat order X-1; its source_platform cannot change");
}

TEST_F(UpdateTest, SplitAndPrice) {
  // Fractions allowed, three decimal places. Sharing 1 by 3 gives 0.333 twice and 0.334 last: the
  // last share takes the remainder so that the shares add up to the quantity.
  env.rules = QtyRules{"Kg", false, 3};
  s.lines[1].qty = Decimal(1);
  EXPECT_EQ(run(R"([{"op":"split","line_id":"L2","shares":3}])"), "");
  EXPECT_EQ(s.lines[1].share_count, 3u);
  ASSERT_EQ(s.lines[1].share_qtys.size(), 3u);
  EXPECT_EQ(s.lines[1].share_qtys[2].to_string(), "0.334");
  EXPECT_EQ(run(R"([{"op":"qty","line_id":"L2","qty":"2"}])"), "");
  // A new quantity recomputes the shares: 2 / 3 is cut to 0.666, not rounded to 0.667.
  EXPECT_EQ(s.lines[1].share_qtys[0].to_string(), "0.666");
  // One share means no split, stored as a count of 0 with no share quantities.
  EXPECT_EQ(run(R"([{"op":"split","line_id":"L2","shares":1}])"), "");
  EXPECT_EQ(s.lines[1].share_count, 0u);
  EXPECT_TRUE(s.lines[1].share_qtys.empty());
  env.rules = QtyRules{"Nos", true, 0};
  EXPECT_EQ(run(R"([{"op":"split","line_id":"L2","shares":3}])"),
            "item L2: UOM Nos allows whole numbers only, so a quantity of 2 cannot be shared equally by 3 bills. "
            "Sell the item in a fractional UOM such as Portion to share one dish between bills.");
  s.lines[1].share_count = 2;
  s.lines[1].paid_shares = {{1, "SINV-1"}};
  EXPECT_EQ(run(R"([{"op":"split","line_id":"L2","shares":3}])"),
            "Conflict: item L2: 1 of its 2 shares are already invoiced; the split cannot change");
  EXPECT_EQ(run(R"([{"op":"price","line_id":"L2","rate":"4"}])"),
            "Conflict: item L2 has a share a bill already paid; its price cannot change");
  // The rate equals the stored 5.00, so the paid share does not stand in the way this time, but
  // the approver is checked all the same.
  EXPECT_EQ(run(R"([{"op":"price","line_id":"L2","rate":"5","approved_by":"waiter"}])"),
            "waiter may not approve price changes at this outlet (needs the Restaurant Manager role and to work at the "
            "outlet)");
  env.approvers = {"mgr"};
  // L1 is already with the kitchen; that does not hold its price.
  EXPECT_EQ(run(R"([{"op":"price","line_id":"L1","rate":"4.50","approved_by":"mgr"}])"), "");
  EXPECT_EQ(s.lines[0].rate.to_string(), "4.50");
}

TEST_F(UpdateTest, Delivery) {
  EXPECT_EQ(run(R"([{"op":"delivery_address","address":"A1"}])"),
            "order O1 is not a delivery order; it has no delivery address");
  // Set directly, so the contact rule of the header operation does not apply here.
  s.order_type = "delivery";
  env.driver_problems["D9"] = "is not a delivery driver of this outlet";
  EXPECT_EQ(run(R"([{"op":"delivery_driver","driver":"D9"}])"), "driver D9: is not a delivery driver of this outlet");
  EXPECT_EQ(run(R"([{"op":"delivery_status","status":"out_for_delivery"}])"), "Conflict: order O1 has no driver; assign one first");
  EXPECT_EQ(run(R"([{"op":"delivery_driver","driver":"D1","at":"2026-01-05T08:00:00Z"}])"), "");
  EXPECT_EQ(s.delivery_status, "assigned");
  EXPECT_EQ(s.delivery_assigned_at, "2026-01-05T08:00:00Z");
  // Taking the driver off also clears the delivery status, so the order can be assigned afresh.
  EXPECT_EQ(run(R"([{"op":"delivery_driver","driver":null}])"), "");
  EXPECT_EQ(s.delivery_status, std::nullopt);
  // The driver comes with the status, so assigning and sending out take one operation.
  EXPECT_EQ(run(R"([{"op":"delivery_status","status":"out_for_delivery","driver":"D1"}])"), "");
  EXPECT_EQ(s.out_for_delivery_at, std::string(kNow));
  EXPECT_EQ(run(R"([{"op":"delivery_driver","driver":null}])"),
            "Conflict: order O1 is out_for_delivery with driver D1; mark it returned before changing the driver");
  EXPECT_EQ(run(R"([{"op":"delivery_status","status":"delivered"}])"), "");
  EXPECT_EQ(run(R"([{"op":"delivery_status","status":"returned"}])"),
            "Conflict: order O1 is delivered; it cannot become returned");
  s.status = "draft";
  EXPECT_EQ(run(R"([{"op":"delivery_status","status":"assigned"}])"),
            "Conflict: order O1 waits for confirmation; confirm it before dispatch");
}

// A refused update stops at the refusal; the caller throws the state away.
TEST_F(UpdateTest, FirstRefusalEndsTheUpdate) {
  EXPECT_EQ(run(R"([{"op":"seat","line_id":"L2","seat":5},{"op":"remove","line_id":"L7"},{"op":"seat","line_id":"L2","seat":6}])"),
            "item L7 of order O1 has not synced yet");
  // 5 and not 6: the first operation stays applied and the third is not reached.
  EXPECT_EQ(s.lines[1].seat, 5);
}

// A line on a bill part already paid keeps its quantity, price, options and
// place on the order; its notes and seat may change, and the line beside it
// is free.
TEST_F(UpdateTest, ALineOnAPaidPartStaysAsItWasPaid) {
  env.paid = {"L2"};
  const std::string paid = "item L2 is on a bill part already paid: ";
  struct Case {
    std::string ops;
    std::string refusal;
  };
  // An empty refusal means the operation must pass. Raising and lowering the quantity are both
  // refused, while sending the stored quantity of 1 is not a change.
  const Case cases[] = {
      {R"([{"op":"qty","line_id":"L2","qty":"3"}])", paid + "its qty cannot change; add more as a new item"},
      {R"([{"op":"qty","line_id":"L2","qty":"0.5"}])", paid + "its qty cannot change; add more as a new item"},
      {R"([{"op":"price","line_id":"L2","rate":"0.01"}])", paid + "its price cannot change"},
      {R"([{"op":"remove","line_id":"L2"}])", paid + std::string(engine::kRefundPaid)},
      {R"([{"op":"modifiers","line_id":"L2","modifiers":[{"group":"G","option":"O","price_delta":"1","qty":"1"}]}])",
       paid + "its options cannot change"},
      {R"([{"op":"qty","line_id":"L2","qty":"1"}])", ""},
      {R"([{"op":"notes","line_id":"L2","notes":"no onions"}])", ""},
      {R"([{"op":"seat","line_id":"L2","seat":2}])", ""},
  };
  for (const Case& c : cases) {
    // run edits s in place, so each case works from a saved copy that is put back afterwards;
    // otherwise one case's notes or seat would reach the next.
    const OrderState before = s;
    const std::string refusal = run(c.ops);
    EXPECT_EQ(refusal, c.refusal.empty() ? "" : "Conflict: " + c.refusal) << c.ops;
    if (!c.refusal.empty()) {
      EXPECT_EQ(s.line("L2")->qty, before.line("L2")->qty) << c.ops;
    }
    s = before;
  }
  // A share paid holds its line the same way.
  env.paid.clear();
  // With env.paid cleared, the invoiced share is the only thing left that can hold the line.
  s.line("L2")->share_count = 2;
  s.line("L2")->share_qtys = {*Decimal::from_text("0.5"), *Decimal::from_text("0.5")};
  s.line("L2")->paid_shares = {{1, "inv-1"}};
  EXPECT_EQ(run(R"([{"op":"qty","line_id":"L2","qty":"2"}])"),
            "Conflict: " + paid + "its qty cannot change; add more as a new item");
}

}  // namespace
}  // namespace restaurant_core::engine
