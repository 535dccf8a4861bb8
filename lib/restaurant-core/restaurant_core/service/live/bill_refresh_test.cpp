#include "restaurant_core/service/live/bill_refresh.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "pos_core/json/record.hpp"
#include "restaurant_core/bill/ledger.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/live/keep.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/elsewhere.hpp"
#include "restaurant_core/store/orders.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "restaurant_testing/scripted_hub.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service::live {
namespace {

namespace json = pos_core::json;
using pos_core::db::Connection;
using pos_core::types::TillRole;
using restaurant_testing::ScriptedHub;
using restaurant_testing::Service;
using tavelo_testing::parsed;

using Answer = RestResult<std::optional<json::Value>>;

Answer answer(std::string_view text) { return std::optional<json::Value>(parsed(text)); }

store::BillProgress progress(std::map<std::string, std::string> paid, std::string amount,
                             std::string_view payments = "[]") {
  store::BillProgress p;
  p.request = parsed(R"({"orderLocalId":"O-1","split":{"mode":"item","bills":2}})");
  p.paid = std::move(paid);
  p.paid_amount = std::move(amount);
  const json::Value list = parsed(payments);
  for (const json::Value& v : list.as_array()) p.payments.push_back(v);
  return p;
}

// A paired till holding O-1 (two lines) with nothing left to send; the
// hub's methods answer from `answers` (not reached unless told).
class ReadingTheBillFromTheHub : public ::testing::Test {
 protected:
  ReadingTheBillFromTheHub()
      : s_(R"({"enabled":1})", [hub = hub_](restaurant_core::service::Setup& setup) { setup.hub = hub; }) {}
  void SetUp() override {
    ASSERT_TRUE(order_create(r(), parsed(R"({"local_id":"O-1","order_type":"takeaway","items":[)"
                                         R"({"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5"},)"
                                         R"({"line_id":"L2","item_code":"COLA","qty":"2","rate":"2"}]})")));
    sent();
    paired(true);
  }
  Restaurant& r() { return s_.restaurant(); }
  void sent() { s_.exec("UPDATE sync_outbox SET state = 'done'"); }
  void paired(bool yes) {
    pos_core::types::BranchStatus branch;
    branch.role = yes ? TillRole::Terminal : TillRole::Standalone;
    r().observer().set_branch(branch);
  }
  HubRead read() {
    return [this](std::string_view method, const json::Value& args) -> Answer {
      calls_.push_back(std::string(method) + " " + json::to_string(args));
      auto it = answers_.find(std::string(method));
      return it == answers_.end() ? Answer(std::optional<json::Value>{}) : it->second;
    };
  }
  std::optional<store::BillProgress> stored() {
    auto p = r().db([](Connection& conn) { return store::standing_bill(conn, "O-1"); });
    EXPECT_TRUE(p);
    return p ? *p : std::nullopt;
  }
  void store_progress(const store::BillProgress& p) {
    ASSERT_TRUE(r().db([&](Connection& conn) { return store::save_bill(conn, "O-1", p, s_.clock().now()); }));
  }
  // The hub's copy of O-1: the stored one, with `change` applied.
  Answer hub_copy(const std::function<void(record::OrderRecord&)>& change = {}) {
    auto copy = *r().get_order_local("O-1");
    if (change) change(copy);
    json::Value list = json::Value::array();
    list.push(json::to_value(copy));
    return std::optional<json::Value>(std::move(list));
  }

  std::shared_ptr<ScriptedHub> hub_ = std::make_shared<ScriptedHub>();
  Service s_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> calls_;
};

TEST_F(ReadingTheBillFromTheHub, ATillThatIsNotPairedAsksNothing) {
  paired(false);
  answers_["get_bill"] = answer(R"({"holds":[],"progress":null})");
  EXPECT_TRUE(refresh_bill_from_hub(r(), read(), "O-1").empty());
  EXPECT_TRUE(copy_is_complete(r(), read(), "O-1"));
  EXPECT_TRUE(calls_.empty());
}

TEST_F(ReadingTheBillFromTheHub, TheHubsHoldsReplaceTheHeldCopies) {
  const std::string hold =
      R"({"orderLocalId":"O-1","partId":"bill-1","deviceId":"dev-b","deviceName":"Bar","createdAt":"a"})";
  answers_["get_bill"] = answer(R"({"holds":[)" + hold + R"(],"progress":null})");
  auto held = refresh_bill_from_hub(r(), read(), "O-1");
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].device_name, "Bar");
  EXPECT_EQ(calls_, std::vector<std::string>{R"(get_bill {"local_id":"O-1"})"});
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM rest_bill_hold WHERE order_local_id = 'O-1'"), 1);
  EXPECT_FALSE(stored()) << "a null progress stores nothing";

  // Not reached or refused: nothing answered, the copies stay.
  answers_.erase("get_bill");
  EXPECT_TRUE(refresh_bill_from_hub(r(), read(), "O-1").empty());
  tavelo_testing::LogCapture log;
  answers_["get_bill"] = Answer(std::unexpected(RestError(ErrorCode::Permission, "not yours")));
  EXPECT_TRUE(refresh_bill_from_hub(r(), read(), "O-1").empty());
  EXPECT_TRUE(log.contains("hub bill: not yours"));
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM rest_bill_hold WHERE order_local_id = 'O-1'"), 1);

  // Answered without holds, or with holds that do not read: none are held.
  for (const char* text : {R"({"progress":null})", R"({"holds":[{"partId":"x"}]})"}) {
    answers_["get_bill"] = answer(text);
    EXPECT_TRUE(refresh_bill_from_hub(r(), read(), "O-1").empty()) << text;
    EXPECT_EQ(s_.count("SELECT COUNT(*) FROM rest_bill_hold WHERE order_local_id = 'O-1'"), 0) << text;
    answers_["get_bill"] = answer(R"({"holds":[)" + hold + "]}");
    refresh_bill_from_hub(r(), read(), "O-1");
  }
}

// What a stored progress becomes when the hub's differs: a part this till
// holds as paid is never undone by a hub that has not heard of it, only by
// one that knows its invoice was given back in full.
TEST_F(ReadingTheBillFromTheHub, TheHubsProgressIsKeptUnlessItLacksAPaidPart) {
  struct Case {
    std::string name;
    std::optional<store::BillProgress> stored;
    store::BillProgress hub;
    bool written;
    std::set<std::string> returned = {};  // the invoices the hub knows were returned in full
    std::optional<store::BillProgress> kept = std::nullopt;  // what is stored after, when neither as before nor the hub's
  };
  const auto one = progress({{"bill-1", "INV-1"}}, "5.00");
  // Bill 2 paid here by this till's sale; at the hub Bill 2 by the hub's
  // own sale, and Bill 1 too: this till keeps its Bill 2 and takes Bill 1.
  const auto with_parts = [](store::BillProgress p, std::vector<store::PaidPart> parts) {
    p.parts = std::move(parts);
    return p;
  };
  const store::PaidPart bill1{"bill-1", "5.00", {}}, bill2{"bill-2", "4.00", {}}, hub_bill2{"bill-2", "4.00", {}};
  const auto two_here = with_parts(progress({{"bill-2", "INV-A"}}, "4.00"), {bill2});
  const auto both_at_hub = with_parts(progress({{"bill-1", "INV-H1"}, {"bill-2", "INV-H2"}}, "9.00"), {hub_bill2, bill1});
  const auto merged = with_parts(progress({{"bill-1", "INV-H1"}, {"bill-2", "INV-A"}}, "9.00"), {bill2, bill1});
  auto other_split = both_at_hub;
  other_split.request = parsed(R"({"orderLocalId":"O-1","split":{"mode":"none"}})");
  const Case cases[] = {
      {"nothing stored", std::nullopt, one, true},
      {"equal", one, one, false},
      {"another part paid at the hub", one, progress({{"bill-1", "INV-1"}, {"bill-2", "INV-2"}}, "9.00"), true},
      {"a payment taken at the hub", one, progress({{"bill-1", "INV-1"}}, "5.00", R"([{"amount":"1.00"}])"), true},
      {"the hub lacks a part paid here", progress({{"bill-1", "INV-1"}, {"bill-2", "INV-2"}}, "9.00"), one, false},
      {"the hub knows no payment yet", one, progress({}, "0"), false},
      {"the hub has the part paid by another invoice", one, progress({{"bill-1", "INV-7"}}, "5.00"), false},
      {"the part's invoice given back, as the hub knows", one, progress({}, "0"), true, {"INV-1"}},
      {"given back and paid anew at the hub", one, progress({{"bill-1", "INV-7"}}, "5.00"), true, {"INV-1"}},
      {"only another part's invoice given back", progress({{"bill-1", "INV-1"}, {"bill-2", "INV-2"}}, "9.00"),
       progress({}, "0"), false, {"INV-2"}},
      {"a part paid here, another paid at the hub", two_here, both_at_hub, true, {}, merged},
      {"the hub's bill in another split", two_here, other_split, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s_.exec("DELETE FROM rest_bill");
    if (c.stored) store_progress(*c.stored);
    s_.clock().advance(std::chrono::seconds(1));
    const std::string before = s_.text("SELECT IFNULL(MAX(updated_at), '-') FROM rest_bill");
    auto written =
        r().db([&](Connection& conn) { return ledger::keep_hub_progress(conn, "O-1", c.hub, s_.clock().now(), c.returned); });
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, c.written);
    EXPECT_EQ(stored(), c.kept ? c.kept : c.written ? c.hub : c.stored);
    if (!c.written) {
      EXPECT_EQ(s_.text("SELECT IFNULL(MAX(updated_at), '-') FROM rest_bill"), before);
    }
  }
}

// This till's own equal share of O-1 (part-1 by card), taken before the
// bill's invoice: its drawer holds the money.
constexpr std::string_view kMyShare = R"([{"mode_of_payment":"Card","amount":"4.50","reference":null,"part_id":"part-1"}])";

store::BillProgress my_share() {
  store::BillProgress p;
  p.request = parsed(R"({"orderLocalId":"O-1","split":{"mode":"equal","parts":2}})");
  p.paid = {{"part-1", ""}};
  p.paid_amount = "4.50";
  p.payments = parsed(kMyShare).as_array();
  p.parts = {store::PaidPart{"part-1", "4.50", {}}};
  return p;
}

// The hub's bill as this till reads it, paid whole by the hub's invoice
// INV-H; its part-1 carries `carried`.
store::BillProgress paid_at_hub(std::string_view carried) {
  store::BillProgress p = my_share();
  p.payments.clear();
  p.paid = {{"part-1", "INV-H"}, {"part-2", "INV-H"}};
  p.paid_amount = "9.00";
  p.parts = {store::PaidPart{"part-1", "4.50", {}, parsed(carried).as_array()}, store::PaidPart{"part-2", "4.50", {}}};
  return p;
}

// A question that writes nothing reads the hub's holds alone: neither the
// holds nor a progress the hub answers are stored, and nothing is sent to
// the hub (a share this till holds that the hub's progress lacks stays
// unsent).
TEST_F(ReadingTheBillFromTheHub, TheHubsHoldsReadForAQuestionStoreNothing) {
  const store::BillProgress mine = my_share();
  store_progress(mine);
  const std::string hold =
      R"({"orderLocalId":"O-1","partId":"bill-2","deviceId":"dev-b","deviceName":"Bar","createdAt":"a"})";
  answers_["get_bill"] = answer(R"({"holds":[)" + hold + R"(],"progress":)" +
                                json::to_string(json::to_value(paid_at_hub("[]"))) + "}");
  const auto held = hub_bill_holds(r(), read(), "O-1");
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].device_name, "Bar");
  EXPECT_EQ(calls_, std::vector<std::string>{R"(get_bill {"local_id":"O-1"})"});
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM rest_bill_hold"), 0);
  EXPECT_EQ(stored(), mine);
  EXPECT_EQ(std::count_if(hub_->calls.begin(), hub_->calls.end(),
                          [](const std::string& c) { return c.starts_with("bill_share"); }),
            0);
  // The same answer read to be kept stores both and sends the share.
  refresh_bill_from_hub(r(), read(), "O-1");
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM rest_bill_hold"), 1);
  EXPECT_EQ(std::count_if(hub_->calls.begin(), hub_->calls.end(),
                          [](const std::string& c) { return c.starts_with("bill_share"); }),
            1);
  calls_.clear();

  // Not reached: none; not paired: nothing asked.
  answers_.erase("get_bill");
  EXPECT_TRUE(hub_bill_holds(r(), read(), "O-1").empty());
  EXPECT_EQ(calls_, std::vector<std::string>{R"(get_bill {"local_id":"O-1"})"});
  paired(false);
  calls_.clear();
  EXPECT_TRUE(hub_bill_holds(r(), read(), "O-1").empty());
  EXPECT_TRUE(calls_.empty());
}

// A share this till took leaves its rows only when the hub's bill carries
// it as this till took it: by its part, money and mode.
TEST_F(ReadingTheBillFromTheHub, AShareThisTillTookLeavesOnlyWhenTheHubsBillCarriesIt) {
  store::BillProgress held_with_bar = my_share();
  held_with_bar.paid["part-2"] = "";
  held_with_bar.paid_amount = "9.00";
  held_with_bar.elsewhere = parsed(R"([{"mode_of_payment":"Cash","amount":"4.50","part_id":"part-2",)"
                                   R"("device_id":"dev-b","device_name":"Bar"}])")
                                .as_array();
  store::BillProgress bar_has_it = my_share();
  bar_has_it.payments.clear();
  bar_has_it.elsewhere = parsed(R"([{"mode_of_payment":"Card","amount":"4.50","part_id":"part-1",)"
                                R"("device_id":"dev-b","device_name":"Bar"}])")
                             .as_array();
  struct Case {
    std::string name;
    store::BillProgress hub;
    bool written;
  };
  const Case cases[] = {
      {"the hub holds it as taken here, the rest taken at the bar", held_with_bar, true},
      {"the bill's one invoice carries it", paid_at_hub(kMyShare), true},
      {"the hub took the part itself in its invoice", paid_at_hub("[]"), false},
      {"the invoice carries another amount",
       paid_at_hub(R"([{"mode_of_payment":"Card","amount":"4.00","part_id":"part-1"}])"), false},
      {"the invoice carries another mode",
       paid_at_hub(R"([{"mode_of_payment":"Cash","amount":"4.50","part_id":"part-1"}])"), false},
      {"another device's share of the part at the hub", bar_has_it, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s_.exec("DELETE FROM rest_bill");
    store_progress(my_share());
    auto written = r().db([&](Connection& conn) { return ledger::keep_hub_progress(conn, "O-1", c.hub, s_.clock().now()); });
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, c.written);
    EXPECT_EQ(stored(), c.written ? c.hub : my_share());
  }
}

// The hub took the whole bill in its invoice while this till took share 1
// by card: the share stays here, paid, named among the sync problems, until
// a manager's void of the paid order gives it back (the hub told); once the
// hub's invoice carries it, it leaves as ever.
TEST_F(ReadingTheBillFromTheHub, AShareTheHubsInvoiceDoesNotCarryStaysHereUntilItIsGivenBack) {
  ASSERT_TRUE(r().app().with_db([](Connection& conn) -> pos_core::Result<void> {
    tavelo_testing::add_cashier(conn, {"boss", "The Boss", "1357", {"Restaurant Manager"}});
    return {};
  }));
  ASSERT_TRUE(r().db([&](Connection& conn) -> RestResult<void> {
    auto row = TRY(store::load_order(conn, "O-1"));
    row->state.status = "paid";
    TRY(store::save_order(conn, row->state, s_.clock().now()));
    return {};
  }));
  store_progress(my_share());
  const std::string hub_paid =
      R"({"holds":[],"progress":)" + json::to_string(json::to_value(paid_at_hub("[]"))) + "}";
  answers_["get_bill"] = answer(hub_paid);
  hub_->answer("get_bill", hub_paid);
  refresh_bill_from_hub(r(), read(), "O-1");
  EXPECT_EQ(stored(), my_share());
  EXPECT_EQ(store::taken(*stored()).to_string(), "4.50") << "still in this till's drawer";

  auto problems = r().sync_problems();
  ASSERT_TRUE(problems) << problems.error().message;
  ASSERT_EQ(problems->size(), 1u);
  const views::SyncProblem& p = problems->front();
  EXPECT_EQ(p.kind, "held");
  EXPECT_EQ(p.event_id, "held:O-1:" + r().device_ident()->first);
  EXPECT_EQ(p.error, "This till holds 4.50 by Card of this order's bill (part-1), which was paid on another device "
                     "without it: void the order on this till to give it back");
  EXPECT_FALSE(p.dismissible);
  EXPECT_EQ(json::to_string(*p.held),
            R"({"deviceName":")" + r().device_ident()->second +
                R"(","amount":"4.50","modes":["Card"],"here":true,"paidElsewhere":true})");

  // A manager's void gives the share back: only what the dialog showed.
  ASSERT_TRUE(r().verify_manager_pin("boss", "1357", std::string(kVoidAction), std::string("O-1")));
  auto wrong = order_void(r(), parsed(R"({"local_id":"O-1","approved_by":"boss","reason":"Guest paid twice",)"
                                      R"("refunds":[{"mode":"Card","amount":"9.00"}]})"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(stored(), my_share()) << "a refused give-back writes nothing";
  // The refused void took the manager's approval with it: the next asks again.
  auto unapproved = order_void(r(), parsed(R"({"local_id":"O-1","approved_by":"boss","reason":"Guest paid twice",)"
                                           R"("refunds":[{"mode":"Card","amount":"4.50"}]})"));
  ASSERT_FALSE(unapproved);
  EXPECT_EQ(stored(), my_share());
  ASSERT_TRUE(r().verify_manager_pin("boss", "1357", std::string(kVoidAction), std::string("O-1")));
  auto given = order_void(r(), parsed(R"({"local_id":"O-1","approved_by":"boss","reason":"Guest paid twice",)"
                                      R"("refunds":[{"mode":"Card","amount":"4.50"}]})"));
  ASSERT_TRUE(given) << given.error().message;
  EXPECT_EQ(given->status, "paid") << "the order's invoice stands";
  EXPECT_FALSE(stored());
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'bill_payments_refunded' AND detail_json "
                     "LIKE '%4.50%'"),
            1);
  EXPECT_EQ(std::count(hub_->calls.begin(), hub_->calls.end(), R"(bill_share_returned {"local_id":"O-1"})"), 1);
  problems = r().sync_problems();
  ASSERT_TRUE(problems);
  EXPECT_TRUE(problems->empty());

  // The ordinary road: the hub's invoice carries the share, which leaves.
  store_progress(my_share());
  const store::BillProgress carried = paid_at_hub(kMyShare);
  answers_["get_bill"] = answer(R"({"holds":[],"progress":)" + json::to_string(json::to_value(carried)) + "}");
  refresh_bill_from_hub(r(), read(), "O-1");
  EXPECT_EQ(stored(), carried);
  EXPECT_EQ(store::taken(*stored()).to_string(), "0");
  problems = r().sync_problems();
  ASSERT_TRUE(problems);
  EXPECT_TRUE(problems->empty());
}

TEST_F(ReadingTheBillFromTheHub, AProgressThatDoesNotReadLeavesTheStoredOneAndKeepsTheHolds) {
  const auto mine = progress({{"bill-1", "INV-1"}}, "5.00");
  store_progress(mine);
  tavelo_testing::LogCapture log;
  answers_["get_bill"] =
      answer(R"({"holds":[{"orderLocalId":"O-1","partId":"bill-2","deviceId":"d","deviceName":"B","createdAt":"a"}],)"
             R"("progress":{"paid":{}}})");
  EXPECT_EQ(refresh_bill_from_hub(r(), read(), "O-1").size(), 1u);
  EXPECT_EQ(log.matching("hub bill unreadable: ").size(), 1u);
  EXPECT_EQ(stored(), mine);
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM rest_bill_hold WHERE order_local_id = 'O-1'"), 1);

  // Read through the answer, the paid-part rule holds as well.
  answers_["get_bill"] = answer(R"({"holds":[],"progress":{"request":{},"paid":{},"paid_amount":"0","payments":[]}})");
  refresh_bill_from_hub(r(), read(), "O-1");
  EXPECT_EQ(stored(), mine);
}

TEST_F(ReadingTheBillFromTheHub, ACopyIsCompleteWhenItChargesWhatTheHubsDoes) {
  // This till's own create still unsent: complete, even with the hub away.
  s_.exec("UPDATE sync_outbox SET state = 'pending' WHERE operation = 'create'");
  EXPECT_TRUE(copy_is_complete(r(), read(), "O-1"));
  sent();
  EXPECT_FALSE(copy_is_complete(r(), read(), "O-1")) << "no hub copy";
  answers_["get_orders"] = answer(R"([{"local_id":"O-1"}])");
  EXPECT_FALSE(copy_is_complete(r(), read(), "O-1")) << "a hub copy that does not read";

  answers_["get_orders"] = hub_copy();
  EXPECT_TRUE(copy_is_complete(r(), read(), "O-1"));
  EXPECT_EQ(calls_.back(), R"(get_orders {"local_ids":["O-1"]})");

  // The hub's copy charges more (a line added, a quantity raised); while
  // this till's own change waits, its copy is not replaced and falls short.
  ASSERT_TRUE(order_update(r(), parsed(R"({"local_id":"O-1","ops":[{"op":"header","notes":"mine"}]})")));
  struct Case {
    std::string name;
    std::function<void(record::OrderRecord&)> change;
    bool complete;
  };
  const Case cases[] = {
      {"the same lines", {}, true},
      {"a line added at the hub",
       [](record::OrderRecord& o) {
         record::OrderLineRecord l = o.lines.at(0);
         l.line_id = "L9";
         o.lines.push_back(l);
       },
       false},
      {"more of a line", [](record::OrderRecord& o) { o.lines.at(1).qty = "3"; }, false},
      {"a line voided at the hub", [](record::OrderRecord& o) { o.lines.at(1).status = "cancelled"; }, true},
      {"merged into another order",
       [](record::OrderRecord& o) {
         o.status = "void";
         o.merged_into = "O-2";
       },
       false},
  };
  for (const auto& c : cases) {
    answers_["get_orders"] = hub_copy(c.change);
    EXPECT_EQ(copy_is_complete(r(), read(), "O-1"), c.complete) << c.name;
  }
  EXPECT_EQ(r().get_order_local("O-1")->lines.size(), 2u) << "the waiting change keeps this till's copy";

  // With nothing left to send the hub's copy is kept, and then it is complete.
  sent();
  answers_["get_orders"] = hub_copy([](record::OrderRecord& o) { o.lines.at(1).qty = "3"; });
  EXPECT_TRUE(copy_is_complete(r(), read(), "O-1"));
  EXPECT_EQ(r().get_order_local("O-1")->lines.at(1).qty, "3");
}

// The hub's copy of O-1 and its bill kept in one step, the copy read again
// after the bill: the hub pays the whole bill, then gives it back (a House
// Account bill cancelled there) while this till reads. Each case is what
// the hub answers in turn: its copy of O-1 after each bill read, and the
// bills; what this till keeps is the last pair read with the same copy on
// both sides of its bill, at most three bill reads.
TEST_F(ReadingTheBillFromTheHub, AnOrderIsKeptWithTheBillReadWhileItStoodSo) {
  const auto paid_copy = [this] {
    return hub_copy([](record::OrderRecord& o) {
      o.status = "paid";
      o.invoiced_total = "9.00";
      o.sales_invoice = "SI-1";
    });
  };
  const auto billed_copy = [this] {
    return hub_copy([](record::OrderRecord& o) {
      o.status = "billed";
      o.invoiced_total = "9.00";
      o.sales_invoice = "SI-1";
    });
  };
  const std::string request = R"({"orderLocalId":"O-1","split":{"mode":"none"}})";
  const std::string paid_bill = R"({"holds":[],"progress":{"request":)" + request +
                                R"(,"paid":{"all":"SI-1"},"paid_amount":"9.00","payments":[]}})";
  const std::string given_back = R"({"holds":[],"progress":{"request":)" + request +
                                 R"(,"paid":{},"paid_amount":"0","payments":[]},"returned":["SI-1"]})";
  struct Case {
    std::string name;
    std::vector<Answer> copies;  // get_orders, after each bill read
    std::vector<std::string> bills;
    std::string kept;  // the status and what its bill holds paid
    std::size_t bill_reads;
  };
  const Case cases[] = {
      {"nothing changes meanwhile", {paid_copy()}, {paid_bill}, "paid 9.00", 1},
      {"given back before the bill is read", {billed_copy(), billed_copy()}, {given_back, given_back}, "billed 0", 2},
      {"given back after the bill is read", {billed_copy(), billed_copy()}, {paid_bill, given_back}, "billed 0", 2},
      {"paid again and given back at every read",
       {billed_copy(), paid_copy(), billed_copy()},
       {paid_bill, given_back, paid_bill},
       "billed 9.00",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s_.exec("DELETE FROM rest_bill");
    s_.exec("UPDATE rest_order SET state_json = json_set(state_json, '$.status', 'open', '$.invoiced_total', '0')");
    std::size_t copies = 0, bills = 0;
    const HubRead read = [&](std::string_view method, const json::Value&) -> Answer {
      if (method == "get_orders") return copies < c.copies.size() ? c.copies[copies++] : c.copies.back();
      if (method == "get_bill") return answer(bills < c.bills.size() ? c.bills[bills++] : c.bills.back());
      return std::optional<json::Value>{};
    };
    auto kept = keep_with_bills(r(), read, *record::read_orders(*paid_copy().value()));
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(bills, c.bill_reads);
    EXPECT_EQ(kept->billed, std::vector<std::string>{"O-1"});
    const auto bill = stored();
    EXPECT_EQ(r().get_order_local("O-1")->status + " " + (bill ? bill->paid_amount : std::string("none")), c.kept);
  }
}

}  // namespace
}  // namespace restaurant_core::service::live
