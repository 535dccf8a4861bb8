/*
 * Runs House Account cancels through the restaurant service on a till's own database, with a fake
 * ERP server and a fake printer where a test needs them. Tests of a till build their own
 * CancelTill, whose constructor leaves one settled bill behind. They then change rows by SQL or
 * switch the till online, call the quote, the cancel or a print, and compare both the answer and
 * the stored rows. A cancel needs an approval bound to that bill's local id, so the approval is
 * made after the till and before the cancel. The slip tests feed kept cancels straight into the
 * layout and read back the blocks or the bytes the printer got.
 */
#include "restaurant_core/service/credit_cancel/cancel.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <thread>

#include "pos_core/json/record.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/credit/facility.hpp"
#include "restaurant_core/service/credit_cancel/slip.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/device/credentials.hpp"
#include "pos_core/erp/pinning.hpp"
#include "pos_core/escpos/profile.hpp"
#include "restaurant_core/admin/http.hpp"
#include "restaurant_core/printing/fonts.hpp"
#include "restaurant_core/printing/printers.hpp"
#include "restaurant_core/service/credit/receipts.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/paper.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/fake_printer.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/scripted_transport.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using credit_cancel::CancelInput;
using pos_core::service::approvals::ApprovalAction;
using tavelo_testing::parsed;

// A till with House Accounts on and the server asking a manager's approval
// of returns; Sara (cashier) signed in, Omar (manager, PIN 1357) may
// approve. Its one sale: O-1 at T1, 16.50, of which 10.00 on Amal's (CUST-A)
// account and 6.50 paid in cash ("Mode 0"), made offline.
class CancelTill {
 public:
  // The steps depend on one another: settings and cashiers are stored, the session is refreshed
  // and the cashier unlocked, and only then is the order made and settled. The approvals policy is
  // a parameter so that a test can build a till whose server does not ask for approval of returns.
  explicit CancelTill(const char* approvals = R"({"approver_roles":["Manager"],"required":["return"]})") {
    using restaurant_testing::catalogue_item_sql;
    s_.exec(catalogue_item_sql("BURGER", "500") + catalogue_item_sql("COLA", "150"));
    s_.exec(restaurant_testing::house_account_customer_sql());
    auto& app = s_.restaurant().app();
    auto ready = app.with_db([&](pos_core::db::Connection& c) -> pos_core::Result<void> {
      restaurant_testing::edit_bootstrap(
          c, s_.clock().now(),
          {{"features", R"({"restaurant_credit":true})"}, {"credit", R"({"enabled":true})"}, {"approvals", approvals}});
      // Both users must be stored before the unlock below. The cashier is the one signed in for
      // the whole test; the manager never signs in and appears only as the approver named in
      // approval().
      tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
      tavelo_testing::add_cashier(c, {"omar", "Omar Haddad", "1357", {"Manager"}});
      return {};
    });
    // The fatal ASSERT macros of googletest cannot be used in a constructor, so a set-up step that
    // fails is recorded with EXPECT and counts against the test that built the till.
    EXPECT_TRUE(ready);
    app.refresh_session();
    EXPECT_TRUE(app.unlock("sara", "2468"));
    s_.drain();
    // The total comes from 3 x 5.00 + 1 x 1.50 = 16.50. The settlement below splits it into 6.50
    // paid and 10 on account, and the two must add up to this total if quantities or rates are
    // changed.
    auto made = order_create(s_.restaurant(),
                             parsed(R"({"local_id":"O-1","order_type":"dine_in","table":"T1","covers":2,"items":[)"
                                    R"({"line_id":"L1","item_code":"BURGER","qty":"3","rate":"5.00"},)"
                                    R"({"line_id":"L2","item_code":"COLA","qty":"1","rate":"1.50"}]})"));
    EXPECT_TRUE(made) << made.error().message;
    auto input = json::read<SettleInput>(
        parsed(R"({"request":{"orderLocalId":"O-1","split":{"mode":"none"}},"partId":"all",)"
               R"("payments":[{"modeOfPayment":"Mode 0","amount":"6.50"}],)"
               R"("credit":{"customerKey":"CUST-A","amount":"10"}})"));
    EXPECT_TRUE(input) << input.error();
    auto paid = s_.restaurant().settle_bill(*input);
    EXPECT_TRUE(paid) << paid.error().message;
    // The till makes up the local id itself, so it is read back rather than written as a constant.
    // At this point the database holds a single sale, which is why the query needs no other
    // condition.
    sale_ = s_.text("SELECT local_id FROM sales_invoice WHERE is_return = 0");
  }

  Restaurant& r() { return s_.restaurant(); }
  restaurant_testing::Service& service() { return s_; }
  const std::string& sale() const { return sale_; }
  // The lower-case prefix is what makes this a local key. Tests that need the server-name form of
  // a key, such as SINV-9, pass the name as it is.
  std::string key() const { return "local:" + sale_; }

  // An approval is bound to its action and subject. The default subject, "invoice " and the sale's
  // local id, is what the cancel looks for; a test passes another subject to get a genuine
  // approval that does not fit this bill. A refused approval is recorded as a test failure and an
  // empty one is returned, so the helper can be used inside an expression.
  pos_core::service::approvals::Approval approval(std::optional<std::string> subject = std::nullopt) {
    CreditApprovalRequest request;
    request.action = ApprovalAction::Return;
    request.subject = subject ? *subject : "invoice " + sale_;
    request.approver = "omar";
    request.pin = "1357";
    auto a = approve_credit(r(), request);
    EXPECT_TRUE(a) << a.error().message;
    return a ? *a : pos_core::service::approvals::Approval{};
  }
  // Carries no approval, which suits both a request that must be refused for the lack of one and a
  // repeat that must be answered from the kept view before approvals are looked at.
  CancelInput input(std::string ref, std::string reason = "Wrong customer") {
    CancelInput in;
    in.bill_key = key();
    in.reason = std::move(reason);
    in.client_ref = std::move(ref);
    return in;
  }
  // Asks for a new approval on each call, so two inputs built with the same reference still carry
  // an approval each and neither depends on what the other used up.
  CancelInput approved(std::string ref) {
    CancelInput in = input(std::move(ref));
    in.approvals.push_back(approval());
    return in;
  }
  // Counts the returns of the whole database, not just those of sale(); with one sale per till, 0
  // means nothing was cancelled and 2 would mean the bill was returned twice.
  std::int64_t returns() { return s_.count("SELECT COUNT(*) FROM sales_invoice WHERE is_return = 1"); }
  // A bill printer on loopback.
  std::unique_ptr<tavelo_testing::FakePrinter> printer() {
    // The fake is started first because its port is known only then and goes into the saved
    // configuration. The caller owns it and has to keep it for as long as slips are printed. A
    // till on which this was not called answers prints with "No bill printer is set up on this
    // device", and several tests count on that text.
    auto paper = tavelo_testing::FakePrinter::start();
    printing::PrinterConfig p;
    p.name = "Counter";
    p.host = "127.0.0.1";
    p.port = paper->port();
    p.profile = pos_core::escpos::preset_80();
    p.receipt = true;
    auto saved = r().db([&](pos_core::db::Connection& c) { return printing::save_printers(c, {p}); });
    EXPECT_TRUE(saved) << saved.error().message;
    return paper;
  }

 private:
  restaurant_testing::Service s_;
  std::string sale_;
};

// Turns either outcome into text, so a failed comparison shows the refusal's message instead of
// just a missing value.
std::string quote_json(const RestResult<credit_cancel::CancelQuote>& q) {
  return q ? json::to_string(json::to_value(*q)) : "error: " + q.error().message;
}

// The till starts offline, so the full 16.50 goes to the account although 6.50 of it was paid at
// the sale; with a refund of 0.00 there is no refund mode to name. The key is sent with spaces
// around it and comes back trimmed in "billKey".
TEST(CreditCancelQuote, OfflineTheWholeBillGoesBackToTheAccount) {
  CancelTill t;
  const auto q = quote_credit_cancel(t.r(), "  " + t.key() + "  ");
  EXPECT_EQ(quote_json(q), fmt::format(R"({{"billKey":"{}","number":"{}","total":"16.50","offline":true,)"
                                       R"("creditToAccount":"16.50","refund":"0.00","refundMode":null,)"
                                       R"("paidAtSale":"6.50","settled":null,"settledRefund":null,)"
                                       R"("dueAgain":{{"orderLocalId":"O-1","order":"O-1","table":"T1"}},"closedOrder":null}})",
                                       t.key(), t.service().text("SELECT offline_number FROM sales_invoice")));
  // A quote may be asked any number of times before the cancel, so it must leave no return behind.
  EXPECT_EQ(t.returns(), 0);
}

TEST(CreditCancelQuote, OnlineWhatIsOnAccountGoesBackAndTheRestIsRefunded) {
  CancelTill t;
  // Just the online flag is set, with no fake server behind it. That is enough here because the
  // sale has no server name yet, and a quote asks the server about a bill only by that name.
  t.r().app().sync().set_online(true);
  const auto q = quote_credit_cancel(t.r(), t.key());
  ASSERT_TRUE(q) << q.error().message;
  EXPECT_FALSE(q->offline);
  EXPECT_EQ(q->credit_to_account, "10.00");
  EXPECT_EQ(q->refund, "6.50");
  // No mode was asked for, so the refund takes the mode of the sale's first positive payment. The
  // figures split the bill as 10.00 + 6.50 = 16.50.
  EXPECT_EQ(q->refund_mode, "Mode 0");
  EXPECT_EQ(q->paid_at_sale, "6.50");
  // Not on the server yet: nothing asked about what was settled since.
  EXPECT_FALSE(q->settled);
  EXPECT_FALSE(q->settled_refund);
}

// Walks the refusals of the plan as the quote passes them on. The key is a function because the
// local id exists only after the case's till is built, and the arranging step runs before the key
// is taken.
TEST(CreditCancelQuote, Refusals) {
  struct Case {
    const char* what;
    std::function<void(CancelTill&)> arrange;
    std::function<std::string(CancelTill&)> key;
    RestError error;
  };
  // The key of the till's own sale, for the cases in which the bill's rows are changed and not the
  // key.
  const auto own = [](CancelTill& t) { return t.key(); };
  const Case cases[] = {
      {"empty key", {}, [](CancelTill&) { return std::string("   "); },
       RestError(ErrorCode::Validation, "The bill is missing")},
      {"key of 141 characters", {}, [](CancelTill&) { return std::string(141, 'k'); },
       RestError(ErrorCode::Validation, "The bill is missing")},
      {"upper-case prefix is a server name", {}, [](CancelTill& t) { return "LOCAL:" + t.sale(); },
       RestError(ErrorCode::NotFound, "This bill is not on the customer's list: open the House Account again")},
      {"own bill of another outlet",
       [](CancelTill& t) { t.service().exec("UPDATE sales_invoice SET pos_profile = 'Jeddah'"); }, own,
       RestError(ErrorCode::NotThisOutlet, "This bill is not of this outlet: cancel it at its own outlet")},
      {"listed bill of another outlet",
       [](CancelTill& t) {
         // Lists a bill in the customer's cached open bills under another outlet. The till has no
         // sale of that name, so the list alone decides: the bill is found, and then refused for
         // its outlet.
         t.service().exec(
             "INSERT INTO customer_open_invoice (customer_key, key, name, outlet, posting_date, grand_total_minor, "
             "outstanding_minor, fetched_at) VALUES ('CUST-A', 'SINV-9', 'SINV-9', 'Jeddah', '2024-05-01', 100, 100, "
             "'x')");
       },
       [](CancelTill&) { return std::string("SINV-9"); },
       RestError(ErrorCode::NotThisOutlet, "This bill is not of this outlet: cancel it at its own outlet")},
      {"another till's bill offline",
       [](CancelTill& t) {
         // The same listed bill, now of this till's own outlet, so the outlet check passes. Being
         // offline and not the till's own sale, it gets a plan without a return source, and the
         // quote turns that into NeedsConnection.
         t.service().exec(
             "INSERT INTO customer_open_invoice (customer_key, key, name, outlet, posting_date, grand_total_minor, "
             "outstanding_minor, fetched_at) VALUES ('CUST-A', 'SINV-9', 'SINV-9', 'Riyadh Main', '2024-05-01', 100, "
             "100, 'x')");
       },
       [](CancelTill&) { return std::string("SINV-9"); },
       RestError(ErrorCode::NeedsConnection, "This bill is of another till: connect to the server to cancel it")},
      {"a return refused at sync",
       [](CancelTill& t) {
         // A real cancel is made first and its return is then marked as refused at sync. The plan
         // looks for such a return before the general check, which is why the message names the
         // sync and not just an earlier cancel.
         auto done = cancel_credit_bill(t.r(), t.approved("first"));
         EXPECT_TRUE(done) << done.error().message;
         t.service().exec("UPDATE sales_invoice SET sync_state = 'refused' WHERE is_return = 1");
       },
       own,
       RestError(ErrorCode::AlreadyCancelled,
                 "Cancel refused at sync: this bill was already cancelled on another till")},
      {"a line returned in part",
       [](CancelTill& t) {
         // Sends back a quantity of 1 of one line through the core's ordinary return, outside the
         // cancel. Goods are still left to return, but a cancel takes a bill whole or not at all,
         // so one partly returned line is enough to refuse it.
         pos_core::service::returns::ReturnInput in;
         in.source_local_id = t.sale();
         in.lines = {{1, "1"}};
         in.refund_mode = "Mode 0";
         auto done = t.r().app().submit_return_inner(in, t.approval(), true);
         EXPECT_TRUE(done) << done.error().message;
       },
       own, RestError(ErrorCode::AlreadyCancelled, "This bill is already cancelled")},
      {"nothing on account",
       [](CancelTill& t) { t.service().exec("UPDATE sales_invoice SET on_account_minor = 0"); }, own,
       RestError(ErrorCode::NotHouseAccount,
                 "This bill has nothing on House Account: only a House Account bill is cancelled here")},
  };
  // Each case gets a new till because the arranging steps alter the sale or store returns, which
  // would change the outcome of the cases after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CancelTill t;
    // Cases that need no preparation leave this function empty, and calling an empty std::function
    // throws, so it is tested first.
    if (c.arrange) c.arrange(t);
    const auto q = quote_credit_cancel(t.r(), c.key(t));
    ASSERT_FALSE(q) << quote_json(q);
    // Compares the kind and the message together: several cases share a kind, and just the text
    // tells a return refused at sync from a bill already cancelled.
    EXPECT_EQ(q.error(), c.error);
  }
}

TEST(CreditCancel, OfflineOneReturnCreditsTheWholeBillAndKeepsTheAnswer) {
  CancelTill t;
  // The reference is sent with spaces around it. It is stored trimmed, as the row read below
  // shows, and so the plain "ref-1" sent later finds the same kept answer.
  auto view = cancel_credit_bill(t.r(), t.approved(" ref-1 "));
  ASSERT_TRUE(view) << view.error().message;
  const std::string returned = t.service().text("SELECT local_id FROM sales_invoice WHERE is_return = 1");
  // No printer is set up, so "print" reports a problem while the cancel itself succeeds. The
  // return is stored before the slip is tried, and a failed print does not undo it.
  EXPECT_EQ(json::to_string(json::to_value(*view)),
            fmt::format(R"({{"returnLocalId":"{}","creditedToAccount":"16.50","refunded":"0.00","refundMode":null,)"
                        R"("offline":true,"approver":"omar","reason":"Wrong customer","print":{{"ok":false,)"
                        R"("printer":null,"problem":"No bill printer is set up on this device"}}}})",
                        returned));
  auto& s = t.service();
  EXPECT_EQ(t.returns(), 1);
  // The credited part of a return is stored as a positive amount in minor units: 16.50 is 1650.
  // With nothing refunded, the return has no payment rows at all, which the next check confirms.
  EXPECT_EQ(s.count("SELECT on_account_minor FROM sales_invoice WHERE is_return = 1"), 1650);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sales_invoice_payment p JOIN sales_invoice i ON i.local_id = "
                    "p.invoice_local_id WHERE i.is_return = 1"),
            0);
  EXPECT_EQ(s.text("SELECT client_ref || '|' || bill_key || '|' || return_local_id FROM rest_credit_cancel"),
            "ref-1|" + t.key() + "|" + returned);
  // The return's document goes out after its sale's.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox r JOIN sync_outbox s ON s.aggregate_local_id = '" + t.sale() +
                    "' WHERE r.aggregate_local_id = '" + returned + "' AND r.sequence_no > s.sequence_no"),
            1);

  // The same reference again, with another reason and no approval: the first
  // answer without "print", and no second return.
  auto again = cancel_credit_bill(t.r(), t.input("ref-1", "other"));
  // Answered from the kept row, so neither the missing approval nor the changed reason matters;
  // the reason that comes back is the first one.
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_FALSE(again->print);
  EXPECT_EQ(again->reason, "Wrong customer");
  EXPECT_EQ(again->return_local_id, returned);
  EXPECT_EQ(t.returns(), 1);
  // A fresh reference for the cancelled bill is refused by the plan.
  auto fresh = cancel_credit_bill(t.r(), t.approved("ref-2"));
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error(), RestError(ErrorCode::AlreadyCancelled, "This bill is already cancelled"));
  EXPECT_EQ(t.returns(), 1);
}

TEST(CreditCancel, OnlineTheAccountPartGoesBackAndThePaidPartIsRefunded) {
  CancelTill t;
  t.r().app().sync().set_online(true);
  auto view = cancel_credit_bill(t.r(), t.approved("ref-1"));
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_FALSE(view->offline);
  EXPECT_EQ(view->credited_to_account, "10.00");
  EXPECT_EQ(view->refunded, "6.50");
  EXPECT_EQ(view->refund_mode, "Mode 0");
  auto& s = t.service();
  // Just the part still on account, 10.00, is credited here, against 1650 for the same bill
  // cancelled offline.
  EXPECT_EQ(s.count("SELECT on_account_minor FROM sales_invoice WHERE is_return = 1"), 1000);
  // Payment rows of a return hold negative amounts, so the sum is negated: a stored -650 reads as
  // the 650 refunded.
  EXPECT_EQ(s.count("SELECT -SUM(p.amount_minor) FROM sales_invoice_payment p JOIN sales_invoice i ON i.local_id = "
                    "p.invoice_local_id WHERE i.is_return = 1"),
            650);
}

// Checks that each refused cancel leaves neither a return nor a kept answer. Cases that are not
// about approvals carry a valid one, so the refusal can come only from the value the case spoils.
// The empty message of the approval cases is a placeholder filled in inside the loop.
TEST(CreditCancel, RefusalsLeaveNoReturn) {
  struct Case {
    const char* what;
    std::function<CancelInput(CancelTill&)> input;
    RestError error;
  };
  const auto v = [](const char* text) { return RestError(ErrorCode::Validation, text); };
  // Each of these letters takes two bytes in UTF-8, so the text is 280 bytes but 140 characters.
  // It passes only if the limit counts characters; a byte count would refuse it.
  const std::string arabic140 = [] {
    std::string s;
    for (int i = 0; i < 140; ++i) s += "ب";
    return s;
  }();
  const Case cases[] = {
      {"empty reference", [](CancelTill& t) { return t.approved("  "); }, v("The cancel is missing its reference")},
      {"reference of 141 characters", [](CancelTill& t) { return t.approved(std::string(141, 'r')); },
       v("The cancel is missing its reference")},
      {"bill key of 141 characters",
       [](CancelTill& t) {
         auto in = t.approved("r");
         in.bill_key = std::string(141, 'k');
         return in;
       },
       v("The bill is missing")},
      {"a bad bill before the reason",
       [](CancelTill& t) {
         // Both the bill and the reason are wrong here. The answer must be about the bill, which
         // fixes the order: the plan comes before the reason.
         auto in = t.approved("r");
         in.bill_key = "SINV-404";
         in.reason = "";
         return in;
       },
       RestError(ErrorCode::NotFound, "This bill is not on the customer's list: open the House Account again")},
      {"reason of spaces",
       [](CancelTill& t) {
         auto in = t.approved("r");
         in.reason = "   ";
         return in;
       },
       RestError(ErrorCode::ReasonRequired, "Give a reason for the cancel")},
      {"reason of 141 characters",
       [arabic140](CancelTill& t) {
         // 140 letters and one more make 141 characters, one over the limit. The kind is the same
         // as for an empty reason, but the text differs so that the cashier knows to shorten it.
         auto in = t.approved("r");
         in.reason = arabic140 + "x";
         return in;
       },
       RestError(ErrorCode::ReasonRequired, "Keep the reason to 140 characters")},
      {"a mode the outlet does not have",
       [](CancelTill& t) {
         auto in = t.approved("r");
         in.refund_mode = "Gold";
         return in;
       },
       v(R"(Mode of payment "Gold" is not allowed on this POS Profile)")},
      {"no approval", [](CancelTill& t) { return t.input("r"); },
       RestError(ErrorCode::ApprovalRequired, "")},
      {"an approval of another invoice",
       [](CancelTill& t) {
         // The approval is a genuine one by the manager, but for another subject. It counts as
         // none, and the error asks for the approval of this bill.
         auto in = t.input("r");
         in.approvals.push_back(t.approval("invoice other"));
         return in;
       },
       RestError(ErrorCode::ApprovalRequired, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CancelTill t;
    const auto in = c.input(t);
    auto view = cancel_credit_bill(t.r(), in);
    ASSERT_FALSE(view);
    RestError want = c.error;
    // The message holds the sale's local id, which is not known when the table is built, so it is
    // completed here once the till exists.
    if (want.kind == ErrorCode::ApprovalRequired) want.message = "return@invoice " + t.sale();
    EXPECT_EQ(view.error(), want);
    EXPECT_EQ(t.returns(), 0);
    EXPECT_EQ(t.service().count("SELECT COUNT(*) FROM rest_credit_cancel"), 0);
  }
  // 140 Arabic letters pass.
  CancelTill t;
  auto in = t.approved("r");
  // With its spaces the text is 143 characters long; it passes because it is trimmed to 140 before
  // it is counted, and the trimmed text is what the view returns.
  in.reason = "  " + arabic140 + " ";
  auto view = cancel_credit_bill(t.r(), in);
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(view->reason, arabic140);
}

TEST(CreditCancel, AServerPolicyWithoutReturnApprovalIsRefused) {
  // The manager's role stays in the policy, so the approval can still be given, but "return" is no
  // longer required. The cancel is refused even though its input carries that approval: what
  // counts is that the server asks for one.
  CancelTill t(R"({"approver_roles":["Manager"],"required":[]})");
  auto view = cancel_credit_bill(t.r(), t.approved("r"));
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error(), RestError(ErrorCode::Validation,
                                    "This till's server does not ask for a manager's approval of a cancel: update "
                                    "the server, then sync the till"));
  EXPECT_EQ(t.returns(), 0);
}

TEST(CreditCancel, TwoCancelsWithOneNewReferenceMakeOneReturn) {
  CancelTill t;
  // Both inputs are made before the threads start, each with its own approval, so the threads race
  // on the cancel alone.
  const CancelInput first = t.approved("same");
  const CancelInput second = t.approved("same");
  // Both results start as failures, so a thread that never stored its answer would fail the checks
  // below instead of passing unnoticed.
  RestResult<credit_cancel::CancelView> a = error::fail(RestError()), b = error::fail(RestError());
  {
    // Each thread writes only its own result, and std::jthread joins at the end of the block, so
    // both results can be read afterwards without a lock.
    std::jthread one([&] { a = cancel_credit_bill(t.r(), first); });
    std::jthread two([&] { b = cancel_credit_bill(t.r(), second); });
  }
  ASSERT_TRUE(a) << a.error().message;
  ASSERT_TRUE(b) << b.error().message;
  // Whichever cancel takes the lock first makes the return and keeps the answer; the other finds
  // that answer under the same reference and gives back the same return id.
  EXPECT_EQ(a->return_local_id, b->return_local_id);
  EXPECT_NE(a->print.has_value(), b->print.has_value());  // only the one that made it printed
  EXPECT_EQ(t.returns(), 1);
  EXPECT_EQ(t.service().count("SELECT COUNT(*) FROM rest_credit_cancel"), 1);
}

// The return is stored but its answer is not kept (the till stopped between
// the two): the request sent again finds the bill returned and makes no
// second return.
TEST(CreditCancel, ALostAnswerIsNeverASecondReturn) {
  CancelTill t;
  ASSERT_TRUE(cancel_credit_bill(t.r(), t.approved("kept")));
  // Without the kept row the reference means nothing to the till, so the repeated request goes on
  // to the plan. The stored return is what stops it there.
  t.service().exec("DELETE FROM rest_credit_cancel");
  auto lost = cancel_credit_bill(t.r(), t.approved("kept"));
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), RestError(ErrorCode::AlreadyCancelled, "This bill is already cancelled"));
  EXPECT_EQ(t.returns(), 1);
}

// The return and its kept answer are one change: when the answer cannot be
// kept, no return is stored, nothing is queued and the approval goes back.
TEST(CreditCancel, AnAnswerThatCannotBeKeptLeavesNoReturn) {
  CancelTill t;
  auto& s = t.service();
  // The settled sale may already have rows in the outbox, so the count is taken beforehand and
  // compared afterwards instead of expecting zero.
  const std::int64_t outbox = s.count("SELECT COUNT(*) FROM sync_outbox");
  // The trigger makes just the insert of the kept answer fail. In SQLite, ABORT undoes the failing
  // statement and leaves earlier work of the transaction in place, so the return is gone
  // afterwards only if the cancel rolls back its whole transaction.
  s.exec("CREATE TRIGGER no_room BEFORE INSERT ON rest_credit_cancel BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  CancelInput in = t.approved("ref-1");
  auto refused = cancel_credit_bill(t.r(), in);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorCode::Internal);
  EXPECT_EQ(t.returns(), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox"), outbox);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM audit_event WHERE event_type IN ('return_submitted', 'approval_used')"), 0);
  // Once it can be kept, the same request cancels the bill with the approval given back.
  s.exec("DROP TRIGGER no_room");
  // Sends the very same input, approval included. It can succeed only if the failed attempt did
  // not use that approval up.
  auto done = cancel_credit_bill(t.r(), in);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(t.returns(), 1);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM rest_credit_cancel"), 1);
}

TEST(CreditCancel, ReadingTheServersOutstanding) {
  struct Case {
    const char* answer;
    // Written as the outstanding amount, a "|", then for each settlement its amount, its mode or
    // "-" when absent, and 1 or 0 for whether a till took it, with "|" between settlements.
    std::string want;
  };
  // The first case mixes the accepted shapes: an object with a numeric flag, an array in the order
  // mode, flag, amount, and an object with an amount alone, which reads as "5 - 0". An empty
  // object means nothing owed and no settlements, while null is a missing invoice and plain text
  // cannot be read.
  const Case cases[] = {
      {R"({"name":"SINV-1","grand_total":100,"outstanding":"20.5","settlements":[)"
       R"({"allocated":"30","mode_type":"Cash","from_till":1},["Card",true,"10"],{"allocated":5}]})",
       "20.5|30 Cash 1|10 Card 1|5 - 0"},
      {R"([12,null])", "12|"},
      {R"({})", "0|"},
      {R"({"outstanding":-3,"settlements":null})", "-3|"},
      {"null", "not_found Invoice SINV-1 not found on server"},
      {R"("garbage")", "internal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    auto got = credit_cancel::read_outstanding(parsed(c.answer), "SINV-1");
    std::string text;
    if (!got) {
      text = std::string(code_text(got.error().kind));
      // Just the start of an internal message is fixed, since the rest comes from the reader and
      // depends on what it tripped over.
      if (got.error().kind != ErrorCode::Internal) text += " " + got.error().message;
      else EXPECT_TRUE(got.error().message.starts_with("serialization error: ")) << got.error().message;
    } else {
      text = (*got)->outstanding.to_string() + "|";
      for (std::size_t i = 0; i < (*got)->settlements.size(); ++i) {
        const auto& s = (*got)->settlements[i];
        if (i) text += "|";
        text += fmt::format("{} {} {}", s.allocated.to_string(), s.mode_type.value_or("-"), s.from_till ? 1 : 0);
      }
    }
    EXPECT_EQ(text, c.want);
  }
}

TEST(CreditCancel, SlipTimesAreReadAsRfc3339) {
  struct Case {
    const char* text;
    const char* iso;  // nullptr: not a time
  };
  // An accepted time is compared as UTC with milliseconds, so 13:05 at +03:00 must come out as
  // 10:05. A date and time with a space between them and no offset is refused, as its moment
  // cannot be known.
  const Case cases[] = {
      {"2024-05-01T10:05:00Z", "2024-05-01T10:05:00.000Z"},
      {" 2024-05-01T10:05:00.123Z ", "2024-05-01T10:05:00.123Z"},
      {"2024-05-01T13:05:00+03:00", "2024-05-01T10:05:00.000Z"},
      {"2024-05-01 10:05:00", nullptr},
      {"yesterday", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto at = credit_cancel::rfc3339(c.text);
    if (!c.iso) {
      EXPECT_FALSE(at);
      continue;
    }
    ASSERT_TRUE(at);
    EXPECT_EQ(pos_core::clock::iso(*at), c.iso);
  }
}

// The server's view of a bill, asked straight from a stand-alone till over
// HTTPS on loopback with the till's own credentials.
// Points the till's direct server calls at `server`, with the till's key.
void ask_server(CancelTill& t, const tavelo_testing::FakeErpServer& server) {
  // The fake server's certificate is trusted by its fingerprint, which the client pins, so the
  // HTTPS call needs no certificate authority.
  t.r().shared().admin().set_http(admin::AdminHttp{
      server.url(), true,
      pos_core::erp::pinning::client_config(pos_core::erp::pinning::PinnedVerifier::pinned(server.fingerprint()))});
  // The credentials are filed under the server address held in the device profile, not under the
  // fake server's own address.
  const std::string site = t.service().text("SELECT server_url FROM device_profile");
  EXPECT_TRUE(t.service().secrets().set(site, pos_core::device::credentials::encode_credentials({"k3y", "s3cr3t"})));
}

TEST(CreditCancelOutstanding, AskedOfTheServer) {
  CancelTill t;
  tavelo_testing::FakeErpServer server;
  ask_server(t, server);
  const std::string method(credit_cancel::kOutstandingMethod);

  server.answer(method, tavelo_testing::FakeReply::message(
                            parsed(R"({"outstanding":"20.00","settlements":[["Cash",true,"15"],)"
                                   R"({"allocated":"25","mode_type":"Bank","from_till":false}]})")));
  // Two layers are checked: the outer result fails when the server's answer is a refusal or
  // unreadable, and the inner value is empty when no answer came at all.
  auto io = invoice_outstanding(t.r(), "SINV-1");
  ASSERT_TRUE(io) << io.error().message;
  ASSERT_TRUE(*io);
  EXPECT_EQ(pos_core::money::fmt((*io)->outstanding, 2), "20.00");
  // Only cash taken at a till counts. The 15 is cash from a till; the 25 went to the bank and not
  // through a till, so it is left out and the sum is 15.00.
  EXPECT_EQ(pos_core::money::fmt(credit_cancel::till_cash_settled((*io)->settlements), 2), "15.00");
  const auto asked = server.requests();
  ASSERT_EQ(asked.size(), 1u);
  const json::Value body = asked[0].json();
  EXPECT_EQ(body.find("invoice")->as_string(), "SINV-1");
  EXPECT_EQ(body.find("device_id")->as_string(), t.service().text("SELECT device_id FROM device_profile"));

  server.answer(method, tavelo_testing::FakeReply::message(json::Value()));
  auto missing = invoice_outstanding(t.r(), "SINV-2");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), RestError(ErrorCode::NotFound, "Invoice SINV-2 not found on server"));
  server.answer(method, tavelo_testing::FakeReply::message(json::Value("garbage")));
  auto garbage = invoice_outstanding(t.r(), "SINV-3");
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(garbage.error().message.starts_with("serialization error: ")) << garbage.error().message;

  // A server that cannot be reached gives no answer, and the quote goes on
  // without the settled part.
  t.r().shared().admin().set_http(admin::AdminHttp{"https://127.0.0.1:9", false, std::nullopt});
  // An unreachable server is a success without a value, unlike the null answer above, which is an
  // error. Callers have to tell the two apart, because a quote may go on after the first but not
  // after the second.
  auto gone = invoice_outstanding(t.r(), "SINV-1");
  ASSERT_TRUE(gone) << gone.error().message;
  EXPECT_FALSE(*gone);
}

// The sale is on the server as SINV-1 and the server says 4.00 of its 10.00
// on account is still owed: 6.00 was settled since the sale.
TEST(CreditCancelOutstanding, ThePartSettledSinceTheSale) {
  CancelTill t;
  // Gives the sale its server name and marks it synced. The quote asks the server about a bill
  // only when it has such a name, so without this the settled part would stay empty.
  t.service().exec("UPDATE sales_invoice SET erp_name = 'SINV-1', sync_state = 'synced' WHERE is_return = 0");
  t.r().app().set_transport(std::make_shared<tavelo_testing::ScriptedTransport>());
  t.r().app().sync().set_online(true);
  tavelo_testing::FakeErpServer server;
  ask_server(t, server);
  const std::string method(credit_cancel::kOutstandingMethod);
  struct Case {
    const char* settlements;
    bool cash_allowed;
  };
  // Both cases use the same till and the same single bill, so the order counts: the refused one
  // comes first and leaves the bill standing, and the second cancels it. In the first, 6 was cash
  // but not taken at a till and 6 was taken at a till but by bank, so no till cash covers the
  // refund.
  for (const Case c : {Case{R"([["Cash",false,"6"],["Bank",true,"6"]])", false}, Case{R"([["Cash",true,"6"]])", true}}) {
    SCOPED_TRACE(c.settlements);
    server.answer(method, tavelo_testing::FakeReply::message(
                              parsed(std::string(R"({"outstanding":"4.00","settlements":)") + c.settlements + "}")));
    const auto q = quote_credit_cancel(t.r(), t.key());
    ASSERT_TRUE(q) << q.error().message;
    // These figures still describe the plain cancel. The settled part is 10.00 on account less
    // 4.00 still owed, 6.00. Refunding it as well moves it from one side to the other: 4.00 to the
    // account and 6.50 + 6.00 = 12.50 refunded, again 16.50 in all.
    EXPECT_EQ(q->credit_to_account, "10.00");
    EXPECT_EQ(q->refund, "6.50");
    EXPECT_EQ(q->settled, "6.00");
    ASSERT_TRUE(q->settled_refund);
    EXPECT_EQ(json::to_string(json::to_value(*q->settled_refund)),
              fmt::format(R"({{"creditToAccount":"4.00","refund":"12.50","cashAllowed":{}}})", c.cash_allowed));
    // Refunding the settled part in cash goes only as far as cash came in.
    auto in = t.approved(std::string("settled-") + (c.cash_allowed ? "a" : "b"));
    in.refund_settled = true;
    auto view = cancel_credit_bill(t.r(), in);
    if (!c.cash_allowed) {
      ASSERT_FALSE(view);
      EXPECT_EQ(view.error().kind, ErrorCode::CashNotAllowed);
      EXPECT_EQ(t.returns(), 0);
      continue;
    }
    ASSERT_TRUE(view) << view.error().message;
    EXPECT_EQ(view->credited_to_account, "4.00");
    EXPECT_EQ(view->refunded, "12.50");
    EXPECT_EQ(view->refund_mode, "Mode 0");
    EXPECT_EQ(t.returns(), 1);
  }
}

// The rows and notes of a slip as "label=amount" and "note" lines.
std::string slip_text(const printing::doc::Doc& d) {
  std::string out;
  // Takes the English texts in the order of the blocks and skips blocks of other kinds, so a
  // comparison with this text also checks the order of rows, notes and titles.
  for (const auto& b : d.blocks) {
    if (const auto* row = std::get_if<printing::doc::Row>(&b)) out += row->label.en + "=" + row->amount + "\n";
    if (const auto* t = std::get_if<printing::doc::Text>(&b)) out += "[" + t->text.en + "]\n";
    if (const auto* t = std::get_if<printing::doc::Title>(&b)) out += "#" + t->text.en + "\n";
  }
  return out;
}

// The dump of the job the printer got in its `n`th connection.
std::string printed(const tavelo_testing::FakePrinter& paper, std::size_t n, const std::string& name) {
  // Connections are counted from 0, so the job in connection n is complete once n + 1 connections
  // have closed. Reading earlier could give half a slip.
  EXPECT_TRUE(paper.wait_closed(n + 1, std::chrono::seconds(10)));
  const auto conns = paper.connections();
  // With too few connections the result is an empty text, so the caller's searches for wanted
  // words fail instead of the index running past the end.
  if (conns.size() <= n) return {};
  const auto& bytes = conns[n].bytes;
  // The dump is asked for by name only, so the bytes have to be written under that name first.
  restaurant_testing::paper::write_file(restaurant_testing::paper::artefact(name + ".escpos"),
                                        std::string(bytes.begin(), bytes.end()));
  return restaurant_testing::paper::dump_of(name);
}

TEST(CreditCancelSlip, PrintedAfterTheCancelAndReprintedWithReprintOnTop) {
  CancelTill t;
  // The printer is set up before the cancel because the cancel prints its slip itself. From here
  // each print is one more connection, which the 0, 1 and 2 below count.
  auto paper = t.printer();
  auto view = cancel_credit_bill(t.r(), t.approved("ref-1"));
  ASSERT_TRUE(view) << view.error().message;
  ASSERT_TRUE(view->print);
  EXPECT_TRUE(view->print->ok) << view->print->problem.value_or("");
  // The slip shows the approver's full name although the approval holds only the user id. Made
  // offline and without a printable balance, it sends the customer to the statement instead of
  // naming a figure.
  const std::string first = printed(*paper, 0, "credit_cancel_fresh");
  for (std::string_view want : {"CANCELLED", "HOUSE ACCOUNT BILL", "Credit note No.", "Original bill", "Reason",
                                "Wrong customer", "Approved by", "Omar Haddad", "Credited to House Account", "16.50",
                                "Made offline", "Outstanding: see statement"})
    EXPECT_NE(first.find(want), std::string::npos) << want;
  EXPECT_EQ(first.find("REPRINT"), std::string::npos);

  auto again = print_credit_cancel(t.r(), "  " + t.key() + " ");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(again->ok) << again->problem.value_or("");
  const std::string second = printed(*paper, 1, "credit_cancel_reprint");
  EXPECT_NE(second.find("REPRINT"), std::string::npos);
  EXPECT_NE(second.find("Omar Haddad"), std::string::npos);
  EXPECT_EQ(t.returns(), 1);  // a reprint changes nothing

  // Nothing kept: the slip is rebuilt from the return, its approver from the
  // return's document.
  t.service().exec("DELETE FROM rest_credit_cancel");
  auto rebuilt = print_credit_cancel(t.r(), t.key());
  ASSERT_TRUE(rebuilt) << rebuilt.error().message;
  const std::string third = printed(*paper, 2, "credit_cancel_rebuilt");
  for (std::string_view want : {"REPRINT", "Omar Haddad", "Wrong customer", "16.50"})
    EXPECT_NE(third.find(want), std::string::npos) << want;
}

TEST(CreditCancelSlip, Refusals) {
  CancelTill t;
  struct Case {
    std::string key;
    RestError error;
  };
  // The last key is a valid one of a bill that exists but was never cancelled, so there is no slip
  // to print again; an absent cancel is NotFound, not a print problem.
  const Case cases[] = {
      {"  ", RestError(ErrorCode::Validation, "The bill is missing")},
      {std::string(141, 'k'), RestError(ErrorCode::Validation, "The bill is missing")},
      {t.key(), RestError(ErrorCode::NotFound, "This bill was not cancelled at this till")},
  };
  for (const auto& c : cases) {
    auto got = print_credit_cancel(t.r(), c.key);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
  // Even a kept cancel whose return does not exist gets an answer with a problem in it instead of
  // an error, because a print must never fail the cancel it follows.
  credit_cancel::KeptCancel kept;
  kept.view.return_local_id = "nothing";
  EXPECT_EQ(json::to_string(json::to_value(print_cancel(t.r(), kept, false))),
            R"({"ok":false,"printer":null,"problem":"No bill printer is set up on this device"})");
}

// A kept cancel of bill SINV-0001 (A-17 of 2024-03-05, Amal's), cancelled
// on 2024-05-01 at 14:40: 120 back to the account, 25 refunded in cash.
credit_cancel::KeptCancel kept_cancel() {
  credit_cancel::KeptCancel kept;
  // This id matches no stored sale, so the layout has to work from the kept fields alone. The
  // amounts fit together, 120 + 25 = 145.00, and are kept without fixed decimals so that the
  // slip's formatting is tested too.
  kept.view.return_local_id = "not-a-return";
  kept.view.credited_to_account = "120";
  kept.view.refunded = "25";
  kept.view.refund_mode = "Cash";
  kept.view.reason = " Wrong bill ";
  kept.view.new_outstanding = "120.5";
  kept.view.as_of = "2024-05-01 14:32";
  credit_cancel::SlipInfo slip;
  slip.bill.key = "SINV-0001";
  slip.bill.name = "SINV-0001";
  slip.bill.number = "A-17";
  slip.bill.posting_date = "2024-03-05";
  slip.bill.total = "145.00";
  slip.customer = "Amal";
  slip.date = "2024-05-01 14:40";
  kept.slip = slip;
  return kept;
}

TEST(CreditCancelSlip, Layout) {
  CancelTill t;
  credit_cancel::KeptCancel kept = kept_cancel();
  auto built = cancel_doc(t.r(), kept, false);
  ASSERT_TRUE(built) << built.error().message;
  // The comparison starts at the document's title and leaves out what is printed above it. Amounts
  // gain two decimals, the reason loses its spaces, and the balance shows just its time, 14:32,
  // because it is of the same day as the slip.
  EXPECT_EQ(slip_text(built->second).substr(slip_text(built->second).find("#Credit Note")),
            "#Credit Note\n#CANCELLED – HOUSE ACCOUNT BILL\nOriginal bill=SINV-0001\nInvoice No.=A-17\n"
            "Original date=2024-03-05\nDate=2024-05-01 14:40\nCustomer=Amal\nReason=Wrong bill\n"
            "Total=145.00\nCredited to House Account=120.00\nRefunded (Cash)=25.00\n"
            "New outstanding (as of 14:32)=120.50\n");
  // Offline with nothing refunded, a bill named only by its number, no slip.
  kept.view.offline = true;
  kept.view.refunded = "0";
  kept.view.new_outstanding.reset();
  // With the number equal to the bill's name, a second row would repeat the first, so "Invoice
  // No." is left out. An empty posting date drops its row in the same way.
  kept.slip->bill.number = "SINV-0001";
  kept.slip->bill.posting_date = "";
  auto offline = cancel_doc(t.r(), kept, false);
  ASSERT_TRUE(offline);
  const std::string text = slip_text(offline->second);
  EXPECT_EQ(text.find("Invoice No."), std::string::npos);
  EXPECT_EQ(text.find("Refunded"), std::string::npos);
  EXPECT_NE(text.find("[Outstanding: see statement]\n[Made offline: the whole bill went to the House Account]"),
            std::string::npos);
  // With no slip data the bill's row stays, with nothing beside it, while the dates and the
  // customer drop out. Online, the refund row is printed even for zero, but without the mode in
  // its label, although the view still names one.
  kept.slip.reset();
  kept.view.offline = false;
  auto bare = cancel_doc(t.r(), kept, false);
  ASSERT_TRUE(bare);
  const std::string none = slip_text(bare->second);
  EXPECT_NE(none.find("Original bill=\n"), std::string::npos);
  EXPECT_NE(none.find("Refunded=0.00"), std::string::npos);
  for (std::string_view absent : {"Original date", "Date=", "Customer="})
    EXPECT_EQ(none.find(absent), std::string::npos) << absent;
}

// One date form on the slip, and a balance of another day with its date: the
// sample outlet's refund mode in Arabic under the English.
TEST(CreditCancelSlip, DatesAndTheRefundModeInThePapersLanguages) {
  CancelTill t;
  // Gives the outlet's methods an Arabic name each, so the label can show the refund mode in the
  // language of each side of the paper.
  auto edited = t.r().db([&](pos_core::db::Connection& c) -> RestResult<void> {
    restaurant_testing::edit_bootstrap(
        c, t.r().clock().now(),
        {{"payment_methods", R"([{"mode_of_payment":"Cash","mode_of_payment_ar":"نقدًا","type":"Cash","default":1},)"
                             R"({"mode_of_payment":"Card","mode_of_payment_ar":"بطاقة","type":"Bank","default":0}])"}});
    return {};
  });
  ASSERT_TRUE(edited);
  credit_cancel::KeptCancel kept = kept_cancel();
  kept.view.new_outstanding = "485.2";
  // The balance is of another day than the slip, so a time alone would mislead and the row shows
  // the full date as well.
  kept.view.as_of = "2026-01-05 10:08";
  kept.slip->bill.number = "T01-000118";
  kept.slip->bill.posting_date = "2026-12-30";
  kept.slip->customer = "Noura Al Harbi";
  kept.slip->date = "2026-12-30 00:58";
  auto built = cancel_doc(t.r(), kept, false);
  ASSERT_TRUE(built) << built.error().message;
  const std::string text = slip_text(built->second);
  EXPECT_NE(text.find("Original date=2026-12-30\nDate=2026-12-30 00:58\n"), std::string::npos) << text;
  EXPECT_NE(text.find("New outstanding (as of 2026-01-05 10:08)=485.20\n"), std::string::npos) << text;
  for (const auto& b : built->second.blocks) {
    const auto* row = std::get_if<printing::doc::Row>(&b);
    if (row && row->label.en == "Refunded (Cash)") {
      EXPECT_EQ(row->label.ar, "المبلغ المسترد (نقدًا)");
    }
  }
  // The loop above passes when it meets no such row, so this check is the one that proves the
  // refund row is there.
  EXPECT_NE(text.find("Refunded (Cash)=25.00"), std::string::npos) << text;

  // Changes the balance's time to the slip's own day, which brings back the short form with just
  // the time.
  kept.view.as_of = "2026-12-30 00:55";
  auto today = cancel_doc(t.r(), kept, false);
  ASSERT_TRUE(today);
  EXPECT_NE(slip_text(today->second).find("New outstanding (as of 00:55)=485.20\n"), std::string::npos);
}

// The cancel slip as paper at 80 and 58 mm, bilingual: a cancel with its
// figures but without the return's receipt data, and an offline one.
TEST(CreditCancelSlip, GoldenPictures) {
  CancelTill t;
  // Static, so the fonts are loaded and prepared once and then shared by the four pictures.
  static const auto raster = *printing::PrintFonts::load_dir(TAVELO_PRINT_FONTS).raster();
  credit_cancel::KeptCancel kept;
  kept.view.return_local_id = "not-a-return";
  kept.view.credited_to_account = "10";
  kept.view.refunded = "6.5";
  kept.view.refund_mode = "Mode 0";
  kept.view.approver = "omar";
  kept.view.reason = "فاتورة خاطئة";
  kept.view.new_outstanding = "120.5";
  kept.view.as_of = "2024-05-01 14:32";
  credit_cancel::SlipInfo slip;
  slip.bill.key = "SINV-0001";
  slip.bill.name = "SINV-0001";
  slip.bill.number = "A-17";
  slip.bill.posting_date = "2024-03-05";
  slip.bill.total = "16.50";
  slip.customer = "Amal";
  slip.date = "2024-05-01 14:40";
  kept.slip = slip;
  // Copied after the slip data is filled in, so both pictures describe the same bill. Offline the
  // 10 on account and the 6.5 paid become one credit of 16.5, and the refund, its mode and the
  // balance go.
  credit_cancel::KeptCancel offline = kept;
  offline.view.offline = true;
  offline.view.credited_to_account = "16.5";
  offline.view.refunded = "0";
  offline.view.refund_mode.reset();
  offline.view.new_outstanding.reset();
  // Two cancels at two paper widths give four pictures, each named by the cancel and the width in
  // dots, such as credit_cancel_576.
  for (const auto& [name, cancel] : {std::pair{"credit_cancel", kept}, std::pair{"credit_cancel_offline", offline}})
    for (const auto& profile : {pos_core::escpos::preset_80(), pos_core::escpos::preset_58()}) {
      auto built = cancel_doc(t.r(), cancel, false);
      ASSERT_TRUE(built) << built.error().message;
      auto job = printing::doc::render_all(profile, {built->second}, &raster);
      ASSERT_TRUE(job) << job.error().message;
      restaurant_testing::paper::expect_golden(fmt::format("{}_{}", name, profile.dots), *job, profile.dots);
    }
  // Reads the dumps of the pictures made above, so it has to follow the loop. The view names the
  // approver only by user id; the full name on paper shows that it was looked up among the till's
  // users.
  for (const char* dots : {"576", "384"}) {
    const std::string dump =
        restaurant_testing::paper::read_file(restaurant_testing::paper::artefact(fmt::format("credit_cancel_{}.dump.txt", dots)));
    EXPECT_NE(dump.find("Omar Haddad"), std::string::npos) << dots;
  }
}

TEST(CreditReceiptSlip, ReprintsAPaymentOnAccount) {
  CancelTill t;
  pos_core::types::ReceiptInput in;
  in.customer_key = "CUST-A";
  in.mode_of_payment = "Mode 0";
  in.amount = "4.00";
  in.client_ref = "pay-1";
  auto receipt = receive_credit_payment(t.r(), in);
  ASSERT_TRUE(receipt) << receipt.error().message;
  const std::string id = json::to_value(*receipt).find("localId")->as_string();
  // Asked before any printer is set up, the reprint is still a success whose answer carries the
  // problem. The id is sent with spaces around it to show that it is trimmed.
  EXPECT_EQ(json::to_string(json::to_value(*print_credit_receipt(t.r(), " " + id + " "))),
            R"({"ok":false,"printer":null,"problem":"No bill printer is set up on this device"})");
  // Recorded at 10:05 UTC; the outlet (Asia/Riyadh) is three hours ahead.
  t.service().exec("UPDATE account_receipt SET created_at = '2024-05-01T10:05:00Z'");
  auto paper = t.printer();
  auto printed_ok = print_credit_receipt(t.r(), id);
  ASSERT_TRUE(printed_ok) << printed_ok.error().message;
  EXPECT_TRUE(printed_ok->ok) << printed_ok->problem.value_or("");
  const std::string dump = printed(*paper, 0, "credit_receipt_reprint");
  for (std::string_view want : {"4.00", "Amal", "2024-05-01 13:05"}) EXPECT_NE(dump.find(want), std::string::npos) << want;
  // Text that is empty once trimmed is a missing receipt, which differs from an id that names no
  // stored one.
  for (const auto& [given, error] :
       {std::pair<std::string, RestError>{"   ", RestError(ErrorCode::Validation, "The receipt is missing")},
        {"no-such-receipt", RestError(ErrorCode::NotFound, "Receipt not found")}}) {
    auto got = print_credit_receipt(t.r(), given);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), error);
  }
}

// The payment slip names each bill it cleared by the number the bill list
// showed: one bill another till made (listed by the server with that till's
// number) and one of this till not synced when paid. By the time the slip
// prints the list no longer holds the first (the payment cleared it), the
// second has its server name, and the server's booking names both by their
// server names: the slip still prints the numbers.
TEST(CreditReceiptSlip, NamesEachBillByTheNumberTheListShowed) {
  CancelTill t;
  auto& s = t.service();
  // The server settles chosen bills.
  ASSERT_TRUE(t.r().app().with_db([&](pos_core::db::Connection& c) -> pos_core::Result<void> {
    restaurant_testing::edit_bootstrap(c, s.clock().now(),
                                       {{"features", R"({"restaurant_credit":true,"credit_settle_invoices":true})"}});
    return {};
  }));
  // Puts another till's bill on the customer's cached list with 500 in minor units, 5.00, still
  // owed. Its till number comes with it, and the slip must show that number later.
  s.exec(
      "INSERT INTO customer_open_invoice_head (customer_key, outstanding_minor, advance_minor, more, as_of, fetched_at) "
      "VALUES ('CUST-A', 500, 0, 0, '2024-05-01T09:00:00Z', '2024-05-01T09:00:00Z');"
      "INSERT INTO customer_open_invoice (customer_key, key, name, offline_number, outlet, posting_date, "
      "grand_total_minor, outstanding_minor, fetched_at) VALUES ('CUST-A', 'SINV-7', 'SINV-7', 'T03-A000002', "
      "'Riyadh Main', '2024-04-30', 500, 500, '2024-05-01T09:00:00Z')");
  const std::string own_number = s.text("SELECT offline_number FROM sales_invoice WHERE is_return = 0");
  pos_core::types::ReceiptInput in;
  in.customer_key = "CUST-A";
  in.mode_of_payment = "Mode 0";
  // Covers both bills exactly: 5.00 of the listed one and 10.00 on account of the till's own sale.
  // That is why both planned rows below have nothing left.
  in.amount = "15.00";
  in.client_ref = "pay-2";
  in.invoices = {"SINV-7", t.key()};
  auto receipt = receive_credit_payment(t.r(), in);
  ASSERT_TRUE(receipt) << receipt.error().message;
  const std::string id = json::to_value(*receipt).find("localId")->as_string();
  // The plan stored with the receipt keeps each bill's number beside its key, in the order the
  // bills were chosen. The slip can therefore name them after the list has changed.
  const auto planned = json::parse(s.text("SELECT planned FROM account_receipt"));
  ASSERT_TRUE(planned);
  EXPECT_EQ(json::to_string(*planned->find("rows")),
            fmt::format(R"([{{"allocatedMinor":500,"key":"SINV-7","leftMinor":0,"number":"T03-A000002"}},)"
                        R"({{"allocatedMinor":1000,"key":"{}","leftMinor":0,"number":"{}"}}])",
                        t.key(), own_number));

  // Clears the bill from the list and, below, gives the own sale a server name, so neither number
  // can be found any longer by looking up the list or by the planned key's old state alone.
  s.exec("DELETE FROM customer_open_invoice WHERE key = 'SINV-7'");
  s.exec(fmt::format("UPDATE sales_invoice SET erp_name = 'SINV-8', sync_state = 'synced' WHERE local_id = '{}'",
                     t.sale()));
  auto paper = t.printer();
  // The first round prints from the plan, the second after the server's allocation is stored,
  // which names both bills by their server names. The rounds are the printer's connections 0 and
  // 1.
  for (const bool booked : {false, true}) {
    SCOPED_TRACE(booked ? "booked by the server" : "as planned");
    if (booked)
      s.exec(R"(UPDATE account_receipt SET allocation = '{"invoices":["SINV-7","SINV-8"],"allocated":"15.00",)"
             R"("unallocated":"0"}')");
    auto printed_ok = print_credit_receipt(t.r(), id);
    ASSERT_TRUE(printed_ok) << printed_ok.error().message;
    EXPECT_TRUE(printed_ok->ok) << printed_ok->problem.value_or("");
    const std::string dump = printed(*paper, booked ? 1 : 0, booked ? "credit_receipt_booked" : "credit_receipt_planned");
    for (const std::string& want : {std::string("T03-A000002"), own_number})
      EXPECT_NE(dump.find(want), std::string::npos) << want;
    // Neither the server names nor a local key may reach the paper, since the customer saw only
    // the numbers.
    for (std::string_view unwanted : {"SINV-7", "SINV-8", "local:"})
      EXPECT_EQ(dump.find(unwanted), std::string::npos) << unwanted;
  }
}

}  // namespace
}  // namespace restaurant_core::service
