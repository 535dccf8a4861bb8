// What a void of the sample outlet's part-paid order gives back, on a
// stand-alone till that is the real program (the headless core) against the
// in-memory site with House Accounts on, the bill and refund slips on a fake
// network printer: G8 with Grilled Hammour 68.00, Greek Salad 21.00, Umm Ali
// 20.00 and Water 3.00 (128.80 with VAT), split by item into Bill 1
// (Hammour and Water, 81.65) and Bill 2 (47.15).
//
// - A void confirmed on what its dialog read before Bill 1 was paid (nothing
//   going back) is refused with nothing stored: no return, refund row,
//   outbox event, audit row or X figure moves and no slip prints; so is one
//   that shows the card payment in another mode or as a share held on the
//   bill. The dialog reads again what goes back, and that void returns the
//   card payment, its slip saying it mode by mode.
// - After the receipt's Water line was returned (a return as the till
//   keeps one synced from the server), the dialog, the slip and the return
//   stored give back the same: Card 78.20; with Bill 1 paid 50.00 on Noura
//   Al Harbi's House Account and 31.65 by card, and the Water credited back
//   to her account, 46.55 back on the account and Card 31.65.
//
// Run under scripts/with-keyring: the till keeps its secrets in the
// session's Secret Service.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hub_e2e_support.hpp"
#include "pos_core/json/value.hpp"
#include "sample_order.hpp"
#include "sample_outlet.hpp"
#include "tavelo_testing/fake_printer.hpp"

namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;
using hub_e2e::Answer;
using hub_e2e::by_manager;
using hub_e2e::count_in;
using hub_e2e::floor_of;
using hub_e2e::member;
using hub_e2e::money_of;
using hub_e2e::must_ok;
using hub_e2e::OutletTill;
using hub_e2e::pay_bill_1;
using hub_e2e::refunds_shown;
using hub_e2e::SampleOutlet;
using hub_e2e::text_at;
using hub_e2e::text_in;
using hub_e2e::void_payload;
using hub_e2e::within;

// The printed texts of a job, as the test reads a slip (ESC/POS commands
// dropped, the English side of each line kept).
std::string printed_text(const std::vector<std::uint8_t>& job) {
  std::string out;
  for (const std::uint8_t b : job)
    if (b == '\n' || (b >= 0x20 && b < 0x7F)) out += static_cast<char>(b);
  return out;
}

class VoidMoney : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(outlet_.set_up(till_));
    // The outlet's tables come with the pulls after the staff.
    ASSERT_TRUE(within(60s, [&] {
      if (count_in(till_.data(), "SELECT COUNT(*) FROM rest_master WHERE name IN ('G8', 'G9')") == 2) return true;
      (void)till_.call("sync_now");
      std::this_thread::sleep_for(100ms);
      return false;
    })) << till_.said();
    const std::string printers =
        R"({"printers":[{"name":"Counter printer","connection":"network","host":"127.0.0.1","port":)" +
        std::to_string(paper_->port()) + R"(,"profile":)" +
        json::to_string(json::to_value(pos_core::escpos::preset_80())) + R"(,"receipt":true}]})";
    ASSERT_NO_THROW(must_ok(till_, "save_printer_settings", printers));
  }

  // The slips printed so far.
  std::vector<std::string> slips() const {
    std::vector<std::string> out;
    for (const auto& c : paper_->connections())
      if (c.closed) out.push_back(printed_text(c.bytes));
    return out;
  }
  // Waits until `n` slips are on paper; the last of them.
  std::string slip(std::size_t n) const {
    EXPECT_TRUE(paper_->wait_closed(n, 30s)) << "slips on paper: " << slips().size();
    const auto all = slips();
    return all.size() >= n ? all[n - 1] : std::string();
  }

  // The return the void stored against `invoice` (not `other`): its refund
  // rows and what it credited back to the account.
  std::string return_of(const std::string& invoice, const std::string& other = "") const {
    const std::string against =
        "r.is_return = 1 AND r.local_id <> '" + other + "' AND (r.return_against_local_id = '" + invoice +
        "' OR r.return_against_erp = (SELECT erp_name FROM sales_invoice WHERE local_id = '" + invoice + "'))";
    return text_in(till_.data(),
                   "SELECT group_concat(p.mode_of_payment || ' ' || printf('%.2f', -p.amount_minor / 100.0) || "
                   "COALESCE(' ref ' || p.reference, ''), ', ') || '; account ' || printf('%.2f', (SELECT "
                   "r.on_account_minor / 100.0 FROM sales_invoice r WHERE " + against + ")) "
                   "FROM sales_invoice_payment p JOIN sales_invoice r ON r.local_id = p.invoice_local_id WHERE " +
                   against);
  }

  // The receipt's Water line returned at the server (a credit note against
  // the sale's server name), as the till holds such a return once synced:
  // 3.45 back by card, or credited back to the account. Answers its id.
  std::string water_returned(const std::string& invoice, bool to_account) const {
    EXPECT_TRUE(hub_e2e::reached_the_site(till_, invoice)) << till_.said();
    auto conn = hub_e2e::database_of(till_.data());
    const std::string id = invoice + "-water-return";
    const std::string sql =
        "BEGIN IMMEDIATE;"
        "INSERT INTO sales_invoice (local_id, offline_number, is_return, return_against_erp, "
        "return_against_display, pos_profile, company, customer, customer_local_id, customer_name, posting_date, "
        "posting_time, currency, currency_precision, taxes_and_charges, total_qty, total_minor, net_total_minor, "
        "total_taxes_minor, grand_total_minor, rounding_adjustment_minor, rounded_total_minor, paid_amount_minor, "
        "change_amount_minor, tax_breakdown_json, cashier, remarks, sync_state, erp_name, created_at, updated_at, "
        "shift_local_id, on_account_minor) "
        "SELECT '" + id + "', 'SRV-RET-" + id + "', 1, erp_name, erp_name, pos_profile, company, customer, "
        "customer_local_id, customer_name, posting_date, posting_time, currency, currency_precision, "
        "taxes_and_charges, '-1', -300, -300, -45, -345, 0, -345, " + (to_account ? "0" : "-345") +
        ", 0, '[]', cashier, 'Water returned at the office', 'synced', 'ACC-SINV-RET-' || erp_name, created_at, "
        "updated_at, shift_local_id, " + (to_account ? "345" : "0") +
        " FROM sales_invoice WHERE local_id = '" + invoice + "';"
        "INSERT INTO sales_invoice_item (invoice_local_id, line_no, item_code, item_name, item_name_ar, qty, uom, "
        "conversion_factor, price_list_rate_minor, discount_percentage, rate_minor, amount_minor, net_amount_minor, "
        "tax_amount_minor, tax_rate, item_tax_template, warehouse, against_line_no, bill_discount_minor, "
        "pricing_rules, is_free_item, tax_code) "
        "SELECT '" + id + "', 1, item_code, item_name, item_name_ar, '-1', uom, conversion_factor, "
        "price_list_rate_minor, discount_percentage, rate_minor, -amount_minor, -net_amount_minor, "
        "-tax_amount_minor, tax_rate, item_tax_template, warehouse, line_no, 0, pricing_rules, is_free_item, "
        "tax_code FROM sales_invoice_item WHERE invoice_local_id = '" + invoice + "' AND item_code = 'WATER';" +
        (to_account ? std::string()
                    : "INSERT INTO sales_invoice_payment (invoice_local_id, idx, mode_of_payment, payment_type, "
                      "amount_minor, tendered_minor, reference) VALUES ('" + id + "', 1, 'Card', 'Bank', -345, "
                      "-345, NULL);") +
        "COMMIT;";
    auto done = conn.exec(sql);
    EXPECT_TRUE(done) << done.error().message;
    return id;
  }

  SampleOutlet outlet_{tavelo_testing::DemoOptions{.house_accounts = true}};
  OutletTill till_{"Counter 1"};
  std::unique_ptr<tavelo_testing::FakePrinter> paper_ = tavelo_testing::FakePrinter::start();
};

const std::string kPaidSince = "Conflict: Part of this order was paid since: look at the void again";

// The dialog opened before Bill 1 was paid shows nothing going back; its
// void, confirmed with the manager's PIN after the payment, is refused and
// stores nothing. Read again, the dialog shows the card payment's return,
// and that void gives it back.
TEST_F(VoidMoney, AVoidConfirmedAfterAPaymentItDidNotShowIsRefusedThenShownAndConfirmed) {
  ASSERT_NO_THROW(hub_e2e::sample_order(till_, "G8-1", "G8"));
  const std::string opened = refunds_shown(till_, "G8-1");
  EXPECT_EQ(opened, R"(,"refunds":[])");

  std::string invoice;
  ASSERT_NO_THROW(invoice = pay_bill_1(
                      till_, "G8-1",
                      R"("payments":[{"modeOfPayment":"Card","amount":"81.65","reference":"slip 7"}])"));
  const std::string receipt =
      text_in(till_.data(), "SELECT offline_number FROM sales_invoice WHERE local_id = '" + invoice + "'");
  const std::size_t printed = slips().size();
  struct Case {
    const char* what;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"what the dialog showed before the payment", opened},
      {"nothing said of the money", ""},
      {"the payment in another mode",
       R"(,"refunds":[{"mode":"Cash","amount":"81.65","receipt_no":")" + receipt + R"("}])"},
      {"the payment as a share held on the bill", R"(,"refunds":[{"mode":"Card","amount":"81.65"}])"},
      {"less of it", R"(,"refunds":[{"mode":"Card","amount":"80.00","receipt_no":")" + receipt + R"("}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = money_of(till_);
    const Answer refused = till_.call("order_void", void_payload("G8-1", by_manager() + c.shown));
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, kPaidSince);
    EXPECT_EQ(money_of(till_), before);
    EXPECT_EQ(floor_of(till_, "G8-1"), "status open; openOrders G8 open paid 81.65");
  }
  EXPECT_EQ(slips().size(), printed);

  // The dialog reads again what goes back; that void gives it back.
  const std::string shown = refunds_shown(till_, "G8-1");
  EXPECT_EQ(shown, R"(,"refunds":[{"mode":"Card","amount":"81.65","receipt_no":")" + receipt + R"("}])");
  const std::string before = money_of(till_);
  const Answer voided = till_.call("order_void", void_payload("G8-1", by_manager() + shown));
  ASSERT_TRUE(voided.ok) << voided.message;
  EXPECT_EQ(text_at(voided.value, "status"), "void");
  const std::string after = money_of(till_);
  EXPECT_NE(after.find("returns 1, refund rows 1,"), std::string::npos) << after;
  EXPECT_NE(after.find("refunds 1 -81.65, Cash 0.00, Card 0.00, back Card \"81.65\""), std::string::npos) << after;
  EXPECT_NE(after.find("; voids 4 "), std::string::npos) << before << "\n" << after;
  EXPECT_EQ(return_of(invoice), "Card 81.65 ref slip 7; account 0.00");
  const std::string refund = slip(printed + 1);
  for (std::string_view want : {"Refund", "Order voided", "Card", "81.65", "slip 7", "Refunded on its terminal",
                                "Return", "Total refunded"})
    EXPECT_NE(refund.find(want), std::string::npos) << want << " in\n" << refund;
}

// After the receipt's Water line was returned, what goes back is what is
// left of the receipt, by mode: the dialog's rows, the slip and the return
// stored agree; the House Account part goes back as what is left of it on
// the account.
TEST_F(VoidMoney, AfterAPartialReturnTheDialogTheSlipAndTheReturnAgree) {
  struct Case {
    const char* what;
    std::string tender;
    bool water_to_account;
    std::string taken;  // the dialog's rows: mode amount (account) ...
    std::string stored;
    std::vector<std::string> slip;
  };
  const std::vector<Case> cases = {
      {"paid by card", R"("payments":[{"modeOfPayment":"Card","amount":"81.65","reference":"slip 7"}])", false,
       "Card 78.20", "Card 78.20 ref slip 7; account 0.00",
       {"Card", "78.20", "Refunded on its terminal", "Total refunded", "78.20"}},
      {"50.00 on Noura Al Harbi's House Account and 31.65 by card",
       R"("payments":[{"modeOfPayment":"Card","amount":"31.65","reference":"slip 9"}],)"
       R"("credit":{"customerKey":"CUST-0001","amount":"50.00"})",
       true, "House Account 46.55 (Noura Al Harbi), Card 31.65", "Card 31.65 ref slip 9; account 46.55",
       {"House Account", "46.55", "Back on Noura Al Harbi's account", "Card", "31.65", "Total refunded", "78.20"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string order = "G9-" + std::to_string(++n);
    ASSERT_NO_THROW(hub_e2e::sample_order(till_, order, "G9"));
    std::string invoice;
    ASSERT_NO_THROW(invoice = pay_bill_1(till_, order, c.tender));
    const std::string water = water_returned(invoice, c.water_to_account);

    // What the dialog shows going back.
    std::string taken;
    const json::Value rows = hub_e2e::taken_of(till_, order);
    for (const json::Value& row : rows.as_array()) {
      if (!taken.empty()) taken += ", ";
      taken += text_at(row, "mode") + " " + text_at(row, "amount");
      const json::Value* account = member(row, "onAccount");
      if (account && account->is_bool() && account->as_bool()) taken += " (" + text_at(row, "customer") + ")";
    }
    EXPECT_EQ(taken, c.taken);

    const std::size_t printed = slips().size();
    const Answer voided = till_.call("order_void", void_payload(order, by_manager() + refunds_shown(till_, order)));
    ASSERT_TRUE(voided.ok) << voided.message;
    EXPECT_EQ(text_at(voided.value, "status"), "void");
    EXPECT_EQ(return_of(invoice, water), c.stored);
    const std::string refund = slip(printed + 1);
    std::size_t at = 0;
    for (const std::string& want : c.slip) {
      at = refund.find(want, at);
      EXPECT_NE(at, std::string::npos) << want << " (in this order) in\n" << refund;
      if (at == std::string::npos) break;
    }
    EXPECT_EQ(refund.find("81.65"), std::string::npos) << refund;
  }
}

}  // namespace
