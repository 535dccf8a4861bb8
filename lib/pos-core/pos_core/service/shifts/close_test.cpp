/*
 * Runs closings against the test till's database and compares the answered view, the stored rows,
 * the audit detail and the queued document. The fixture opens a shift as u1 and closes it as u2,
 * so opener and closer can be told apart, and its helpers add sales, receipts and paid-outs
 * straight to the shift. The shift gets a fixed local id right after opening, since those helpers
 * and the expected payloads name it. The listing and the application tests at the end use a till
 * of their own and the ids the code gives out.
 */
#include "pos_core/service/shifts/close.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/json/canonical.hpp"
#include "pos_core/service/approvals.hpp"
#include "pos_core/service/shifts/open.hpp"
#include "pos_core/service/shifts/view.hpp"
#include "tavelo_testing/golden_payload.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/retail_till.hpp"

namespace pos_core::service::shifts {
namespace {

using types::ShiftAmount;
// The local id that `open` gives the shift; rows added under another id would not count towards
// it.
constexpr std::string_view kShift = "01890000-0000-7000-8000-00000000051f";

class CloseShiftTest : public ::testing::Test {
 protected:
  // Opens SH-A1-000001 with `opening` and gives it a fixed local id.
  void open(std::string_view opening) {
    // A failed ASSERT in a helper ends only the helper, so the test body would go on without an
    // open shift and fail again further down.
    ASSERT_TRUE(open_shift(till_.conn(), opening, std::string("u1"), till_.clock()));
    // No WHERE is needed while the till has a single shift. The audit row of the opening keeps the
    // id the shift was first given.
    ASSERT_TRUE(till_.conn().execute("UPDATE shift SET local_id = ?1", kShift));
  }
  Result<types::ShiftView> close(const std::vector<ShiftAmount>& counted,
                                 std::optional<std::string_view> notes = std::nullopt) {
    return close_shift(till_.conn(), counted, notes, std::string("u2"), till_.clock());
  }
  // The newest event by sequence number, or an empty text when nothing is queued.
  std::string event_id() { return till_.text("SELECT event_id FROM sync_outbox ORDER BY sequence_no DESC LIMIT 1").value_or(""); }

  tavelo_testing::RetailTill till_;
};

// Cash sales, a card sale, paid-outs (one cancelled) and receipts on
// account in cash and by card.
TEST_F(CloseShiftTest, ExpectedAmountsPerMode) {
  open("100");
  // The last text is the tax. The three sales sum to 6.52 - 1.30 = 5.22, the card sale adding
  // none.
  till_.sale(kShift, "s1", "50", {{"Cash B", "50"}}, "6.52");
  till_.sale(kShift, "s2", "30", {{"Card", "30"}});
  till_.sale(kShift, "r1", "-10", {{"Cash B", "-10"}}, "-1.30", true);
  till_.paid_out(kShift, "e1", "Cash B", "7.25");
  till_.paid_out(kShift, "e2", "Cash B", "99", true);
  // Receipts are given in minor units, 2000 being 20.00, while sales and paid-outs take decimal
  // texts.
  till_.receipt(kShift, "rc1", "Cash B", 2000);
  till_.receipt(kShift, "rc2", "Card", 1500);

  auto open_view = current_view(till_.conn());
  ASSERT_TRUE(open_view && *open_view);
  const auto& v = **open_view;
  // 100 + 50 - 10 + 20 - 7.25; the card receipt raises nothing.
  EXPECT_EQ(v.expected, (std::vector<ShiftAmount>{{"Cash B", "152.75"}, {"Card", "30.00"}, {"Cash A", "0.00"}}));
  // The cancelled 99 is left out of the amount, yet the expense count below is 2: it counts both
  // entries.
  EXPECT_EQ(v.paid_out, (std::vector<ShiftAmount>{{"Cash B", "7.25"}}));
  EXPECT_EQ(v.received, (std::vector<ShiftAmount>{{"Cash B", "20.00"}, {"Card", "15.00"}}));
  EXPECT_EQ(v.expense_count, 2u);
  ASSERT_TRUE(v.on_account);
  // No sale was made on account, so the first three fields are zero; the two receipts give 20 + 15
  // = 35.00.
  EXPECT_EQ(*v.on_account, (types::OnAccountSummary{0, "0.00", "0.00", 2, "35.00"}));
  // The return is already taken off the net total: 50 + 30 - 10 = 70.
  EXPECT_EQ(v.net_total, "70.00");
  EXPECT_EQ(v.returns_total, "-10.00");
  EXPECT_EQ(v.tax_total, "5.22");

  // The spaces around the mode and the notes must be trimmed away. A negative card count is
  // accepted, and Cash A can be left out because nothing was expected in it.
  auto closed = close({{" Cash B ", "150"}, {"Card", "-5"}}, "  drawer short  ");
  ASSERT_TRUE(closed) << closed.error().message;
  EXPECT_EQ(closed->status, types::ShiftStatus::Closed);
  EXPECT_EQ(closed->sync_state, types::DocSyncState::Queued);
  EXPECT_EQ(closed->notes, "drawer short");
  EXPECT_EQ(closed->counted, (std::vector<ShiftAmount>{{"Cash B", "150.00"}, {"Card", "-5.00"}, {"Cash A", "0.00"}}));
  // 150 - 152.75 = -2.75 for the cash and -5 - 30 = -35 for the card, in the order of the expected
  // rows.
  EXPECT_EQ(closed->difference,
            (std::vector<ShiftAmount>{{"Cash B", "-2.75"}, {"Card", "-35.00"}, {"Cash A", "0.00"}}));
  EXPECT_EQ(closed->paid_out, v.paid_out);
  EXPECT_EQ(closed->received, v.received);
  EXPECT_EQ(closed->on_account, v.on_account);
  // Here the modes stand in byte order, Card before Cash A before Cash B, unlike the lists of the
  // view.
  EXPECT_EQ(till_.text("SELECT detail_json FROM audit_event WHERE event_type = 'shift_closed'"),
            R"({"cashier":"u1","closed_by":"u2","difference":{"Card":"-35.00","Cash A":"0.00","Cash B":"-2.75"},)"
            R"("event_id":")" + event_id() + R"(","shift_number":"SH-A1-000001"})");

  // The answer, made from what was written, is the stored shift's view.
  const auto profile = till_.profile();
  EXPECT_EQ(*closed, *view(till_.conn(), **repo::shift::get(till_.conn(), kShift), &profile));

  // A closed shift's view comes from the closing, not from later rows.
  till_.sale(kShift, "late", "5", {{"Cash B", "5"}});
  auto again = repo::shift::get(till_.conn(), kShift);
  auto later = view(till_.conn(), **again, nullptr);
  ASSERT_TRUE(later);
  // Worked out afresh, the late sale would raise Cash B to 157.75; the closed shift keeps 152.75.
  EXPECT_EQ(later->expected, closed->expected);
  // Without its document the lists are empty.
  ASSERT_TRUE(till_.conn().exec("UPDATE sync_outbox SET aggregate_local_id = 'gone'"));
  // Renaming the aggregate id cuts the link between shift and document, which is where the view of
  // a closed shift gets these three values.
  later = view(till_.conn(), **again, nullptr);
  EXPECT_TRUE(later->paid_out.empty());
  EXPECT_TRUE(later->received.empty());
  EXPECT_EQ(later->on_account, std::nullopt);
}

// A sale the server refused is no sale of the shift, but its money is in
// the drawer: the expected amounts hold it, the activity keeps it apart.
TEST_F(CloseShiftTest, ARefusedSaleIsStillInTheDrawer) {
  open("100");
  till_.sale(kShift, "s1", "50", {{"Cash B", "50"}});
  till_.sale(kShift, "s2", "30", {{"Card", "30"}});
  // The state is set directly, after the sale has been stored with its payment row, so the refusal
  // changes nothing but the state.
  ASSERT_TRUE(till_.conn().exec("UPDATE sales_invoice SET sync_state = 'refused' WHERE local_id = 's2'"));
  auto open_view = current_view(till_.conn());
  ASSERT_TRUE(open_view && *open_view);
  // Card still expects 30.00 although the count and total below cover only s1.
  EXPECT_EQ((*open_view)->expected,
            (std::vector<ShiftAmount>{{"Cash B", "150.00"}, {"Card", "30.00"}, {"Cash A", "0.00"}}));
  EXPECT_EQ((*open_view)->sales_count, 1u);
  EXPECT_EQ((*open_view)->sales_total, "50.00");
  auto activity = repo::shift::activity(till_.conn(), kShift);
  ASSERT_TRUE(activity);
  EXPECT_EQ(activity->refused_count, 1u);
  EXPECT_EQ(activity->refused_total, Decimal(30));
  // The refused sale shows up in the refused count and total, and its id stays out of the list of
  // invoices.
  EXPECT_EQ(activity->invoices, (std::vector<std::string>{"s1"}));
  // Counting the card slip closes the shift without a difference.
  auto closed = close({{"Cash B", "150"}, {"Card", "30"}});
  ASSERT_TRUE(closed) << closed.error().message;
  EXPECT_EQ(closed->difference,
            (std::vector<ShiftAmount>{{"Cash B", "0.00"}, {"Card", "0.00"}, {"Cash A", "0.00"}}));
}

TEST_F(CloseShiftTest, RefusalsInOrderAndNothingStays) {
  // The card sale makes Card a mode that expects money, so leaving it out can be refused further
  // down.
  open("10");
  till_.sale(kShift, "s1", "30", {{"Card", "30"}});
  // One row more than `kMaxCountedRows`.
  const std::vector<ShiftAmount> many(21, ShiftAmount{"Cash B", "1"});
  struct Case {
    std::vector<ShiftAmount> counted;
    std::string notes;
    std::string refusal;
  };
  // Each entry trips one check. The Voucher case has a bad cash amount after it, showing that the
  // first row decides; 1.005 is refused rather than rounded; " Cash B" is a repeat only once
  // trimmed; the last two leave out one required mode each.
  const Case cases[] = {
      {many, "", "Too many counted rows"},
      {{{"Cash B", "1"}}, std::string(501, 'n'), "Notes is limited to 500 characters"},
      {{{"Cash B", "1"}}, "a\x01", "Notes contains invalid characters"},
      {{{"Voucher", "1"}, {"Cash B", "-1"}}, "", "Mode of payment \"Voucher\" is not used on this POS Profile"},
      {{{"Cash B", "1.005"}}, "", "Cash B: more than 2 decimals"},
      {{{"Cash B", "x"}}, "", "Cash B: invalid number \"x\""},
      {{{"Cash B", "-0.01"}}, "", "Counted cash must not be negative"},
      {{{"Cash B", "1"}, {" Cash B", "2"}}, "", "Cash B entered twice"},
      {{{"Cash B", "10"}}, "", "Enter the counted amount for Card"},
      {{{"Card", "30"}}, "", "Enter the counted amount for Cash B"},
  };
  // All cases run against the same open shift, so a refusal that closed it would turn the later
  // answers into "No shift is open".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    EXPECT_EQ(close(c.counted, c.notes).error(), error::validation(c.refusal));
  }
  EXPECT_EQ(till_.count("SELECT COUNT(*) FROM shift WHERE status = 'open'"), 1);
  EXPECT_EQ(till_.count("SELECT COUNT(*) FROM shift_payment"), 0);
  // The helper's sales queue no events, so zero here means that no refused closing left its
  // document behind.
  EXPECT_EQ(till_.count("SELECT COUNT(*) FROM sync_outbox"), 0);
  EXPECT_EQ(till_.audits("shift_closed"), 0);

  // Twenty rows are read (the repeats are refused only as repeats).
  const std::vector<ShiftAmount> twenty(20, ShiftAmount{"Cash B", "1"});
  // The count limit is inclusive: twenty rows pass it and fail only at the second row.
  EXPECT_EQ(close(twenty).error(), error::validation("Cash B entered twice"));
  // A card with no activity may be left out; Cash A is counted 0.
  ASSERT_TRUE(close({{"Cash B", "10"}, {"Card", "30"}}));
  // One row for each expected mode, the uncounted Cash A among them.
  EXPECT_EQ(till_.count("SELECT COUNT(*) FROM shift_payment"), 3);
  // The second attempt is refused and the outbox still holds the one event of the first.
  EXPECT_EQ(close({{"Cash B", "10"}}).error(), error::validation("No shift is open"));
  EXPECT_EQ(till_.count("SELECT COUNT(*) FROM sync_outbox"), 1);
}

// What the caller records with the closing is written in its transaction:
// when it fails the shift stays open with nothing of the closing stored.
TEST_F(CloseShiftTest, TheCallersRecordIsPartOfTheClosing) {
  open("10");
  std::string given;
  // Builds a callback that notes its arguments in `given`, writes an audit row and then fails or
  // succeeds as asked. The row is written before the failure so that the rollback has something of
  // the caller's to undo.
  const auto record = [&](bool fail) {
    return [&given, fail](db::Connection& conn, std::string_view shift, std::string_view number) -> Result<void> {
      given = std::string(shift) + " " + std::string(number);
      TRY(conn.execute("INSERT INTO audit_event (event_type, entity_type, entity_id, detail_json, created_at) "
                       "VALUES ('caller_closed', 'Test', ?1, '{}', 'now')",
                       shift));
      if (fail) return error::fail(error::internal("database error: disk full"));
      return {};
    };
  };
  // The callback's own error comes back unchanged, not wrapped as a validation error.
  EXPECT_EQ(close_shift(till_.conn(), {{"Cash B", "10"}}, std::nullopt, std::string("u2"), till_.clock(), record(true))
                .error(),
            error::internal("database error: disk full"));
  // `given` lives outside the database, so it shows that the callback ran even though its row was
  // rolled back.
  EXPECT_EQ(given, std::string(kShift) + " SH-A1-000001");
  EXPECT_EQ(till_.count("SELECT COUNT(*) FROM shift WHERE status = 'open'"), 1);
  EXPECT_EQ(till_.count("SELECT COUNT(*) FROM shift_payment"), 0);
  EXPECT_EQ(till_.count("SELECT COUNT(*) FROM sync_outbox"), 0);
  EXPECT_EQ(till_.audits("shift_closed"), 0);
  // The callback's insert had succeeded, so its absence shows that it shared the closing's
  // transaction.
  EXPECT_EQ(till_.audits("caller_closed"), 0);

  // The same shift closes at the second attempt, so the failed one left it fully open.
  ASSERT_TRUE(close_shift(till_.conn(), {{"Cash B", "10"}}, std::nullopt, std::string("u2"), till_.clock(), record(false)));
  EXPECT_EQ(till_.count("SELECT COUNT(*) FROM shift WHERE status = 'open'"), 0);
  EXPECT_EQ(till_.audits("shift_closed"), 1);
  EXPECT_EQ(till_.audits("caller_closed"), 1);
}

TEST_F(CloseShiftTest, TheShiftDocumentAsQueued) {
  // The clock is set before opening and moved nine hours before closing, which fixes both time
  // stamps; the golden comparison needs them to be the same on each run.
  till_.clock().set(tavelo_testing::at("2026-12-27T08:00:00.250Z"));
  open("100");
  till_.sale(kShift, "01890000-0000-7000-8000-0000000000s1", "40", {{"Cash B", "40"}}, "5.22");
  till_.clock().advance(std::chrono::hours(9));
  // The float of 100 and the cash sale of 40 make 140, so the document has no difference.
  auto closed = close({{"Cash B", "140"}});
  ASSERT_TRUE(closed) << closed.error().message;
  const std::string id = event_id();
  tavelo_testing::expect_queued_golden(till_.conn(), id, std::filesystem::path(TAVELO_PAYLOAD_TESTDATA) / "shift_cash_only.json");
  // The label shows the sales of 40.00, not the 140 in the drawer.
  EXPECT_EQ(till_.text("SELECT label FROM sync_outbox"), "SH-A1-000001 \u00b7 Shift \u00b7 40.00 SR");
  EXPECT_EQ(till_.text("SELECT aggregate_type || '/' || operation || '/' || aggregate_local_id FROM sync_outbox"),
            "Tavelo POS Shift/submit/" + std::string(kShift));
  // The shift's event waits for no other event.
  EXPECT_EQ(till_.count("SELECT COUNT(*) FROM sync_outbox WHERE depends_on_event_id IS NULL"), 1);
}

// Which payment rows the document keeps, and what each carries.
TEST_F(CloseShiftTest, TheDocumentsPaymentRows) {
  open("0");
  till_.receipt(kShift, "rc1", "Card", 1500);
  till_.paid_out(kShift, "e1", "Cash A", "3");
  // The void is tied to the shift only by the "shift" member of its detail, as its entity id is
  // just the control's name. Its amount "2.5" must come out as "2.50" in the document.
  ASSERT_TRUE(till_.conn().exec(
      "INSERT INTO audit_event (event_type, entity_type, entity_id, detail_json, created_at) VALUES "
      "('line_voided', 'Store Control', 'line_voided', '{\"amount\":\"2.5\",\"shift\":\"" + std::string(kShift) +
      "\"}', 't')"));
  // Cash A expects 0 - 3 = -3 and may be counted negative, since only the shift's own cash mode,
  // Cash B, may not be. Card is left out: its receipt of 15 raised no expected amount.
  ASSERT_TRUE(close({{"Cash B", "0"}, {"Cash A", "-3"}}));
  const auto doc = tavelo_testing::parsed(tavelo_testing::queued_payload(till_.conn(), event_id()));
  // Card keeps its row with expected and counted both 0.00 because of the receipt, and carries
  // `received` where the cash rows carry `paid_out`, even at 0.00.
  EXPECT_EQ(*doc.find("payments"), tavelo_testing::parsed(R"([
      {"counted":"0.00","difference":"0.00","expected":"0.00","mode_of_payment":"Cash B","paid_out":"0.00"},
      {"counted":"0.00","difference":"0.00","expected":"0.00","mode_of_payment":"Card","received":"15.00"},
      {"counted":"-3.00","difference":"0.00","expected":"-3.00","mode_of_payment":"Cash A","paid_out":"3.00"}])"));
  EXPECT_EQ(*doc.find("on_account"), tavelo_testing::parsed(R"({"received_amount":"15.00","received_count":1,
      "returned_amount":"0.00","sales_amount":"0.00","sales_count":0})"));
  EXPECT_EQ(*doc.find("store_controls"), tavelo_testing::parsed(R"({"approvals":0,
      "bill_clears":{"amount":"0.00","count":0},"line_voids":{"amount":"2.50","count":1},"no_sales":0})"));
}

TEST(ShiftList, NewestFirstAndBounded) {
  tavelo_testing::RetailTill till;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(open_shift(till.conn(), "0", std::string("u1"), till.clock()));
    // No signed-in user is passed, and the closing goes through all the same.
    ASSERT_TRUE(close_shift(till.conn(), {{"Cash B", "0"}}, std::nullopt, std::nullopt, till.clock()));
    if (i == 0) till.clock().advance(std::chrono::seconds(1));  // the last two share a time stamp
  }
  auto all = list_shifts(till.conn(), 500);
  ASSERT_TRUE(all);
  std::vector<std::string> numbers;
  for (const auto& v : *all) numbers.push_back(v.shift_number);
  // The second and third shift opened at the same instant, so their order depends on a tie-break
  // that still puts the newer one first.
  EXPECT_EQ(numbers, (std::vector<std::string>{"SH-A1-000003", "SH-A1-000002", "SH-A1-000001"}));
  // A limit of 0 is raised to 1 instead of giving an empty list.
  EXPECT_EQ(list_shifts(till.conn(), 0)->size(), 1u);
  // With the three above this makes 204 shifts, enough to go past the upper bound.
  for (int i = 0; i < 201; ++i) {
    ASSERT_TRUE(till.conn().execute(
        "INSERT INTO shift (local_id, shift_number, pos_profile, company, cashier, status, opened_at, currency, "
        "currency_precision, cash_mode, opening_float_minor, sync_state, created_at, updated_at) VALUES "
        "(?1, ?1, 'P', 'C', 'u', 'closed', '2020-01-01', 'SAR', 2, 'Cash', 0, 'queued', 't', 't')",
        "old-" + std::to_string(i)));
  }
  // 500 are asked for and 200 come back, so a larger limit is cut down without an error.
  EXPECT_EQ(list_shifts(till.conn(), 500)->size(), 200u);
}

TEST(PosAppCloseShift, ClosesQueuesAndWakes) {
  tavelo_testing::RetailTill till;
  auto app = till.start_app();
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->open_shift("25"));
  auto closed = app->close_shift({{"Cash B", "25"}}, std::nullopt);
  ASSERT_TRUE(closed) << closed.error().message;
  // The test clock stands still unless moved, so the time of closing equals the time read now.
  EXPECT_EQ(closed->closed_at, clock::iso(till.clock().now()));
  // One event is pending after opening and closing, the closing's: opening a shift queues nothing.
  EXPECT_EQ(app->sync().snapshot().pending, 1);
  EXPECT_EQ(app->close_shift({{"Cash B", "25"}}, std::nullopt).error(), error::validation("No shift is open"));
  // The listing reads the shift back from the database and must give the same view as the
  // closing's answer.
  EXPECT_EQ(app->list_shifts(10)->front(), *closed);
}

}  // namespace
}  // namespace pos_core::service::shifts
