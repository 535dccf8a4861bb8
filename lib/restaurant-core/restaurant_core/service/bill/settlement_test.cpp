/*
 * Drives settlements through a complete till and checks the answer, the stored rows and the bytes
 * sent to the printer against each other. SettleTill builds that till; the helpers input and pay
 * write the request JSON, which SettleTill::settle reads and hands to settle_bill. A test creates
 * an order first, then pays the parts of a split by the ids the split gives them, and the order
 * counts as settled with its last part. The later tests also compare the X report with Books,
 * which adds up the same money straight from the database rows. That comparison needs an open
 * shift, so those tests open the day before they take money.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "pos_core/escpos/profile.hpp"
#include "pos_core/json/record.hpp"
#include "restaurant_core/printing/bill_docs.hpp"
#include "restaurant_core/printing/kitchen_printers.hpp"
#include "restaurant_core/printing/printers.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/bill/settle.hpp"
#include "restaurant_core/engine/update.hpp"
#include "restaurant_core/service/bill/bills.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_testing/kitchen.hpp"
#include "tavelo_testing/fake_printer.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/paper.hpp"
#include "restaurant_core/printing/receipt.hpp"
#include "pos_core/types/receipt_data.hpp"
#include "restaurant_testing/held_printer.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "restaurant_core/day/day_report.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using restaurant_testing::HeldPrinter;
using restaurant_testing::RecordingConnector;
using restaurant_testing::Service;
using tavelo_testing::parsed;

// The service charge and the tip name the items SC and TIP, which the SettleTill constructor adds
// to the catalogue. A test that passes other settings with other item names has to add those items
// too.
constexpr std::string_view kSettings =
    R"({"enabled":1,"service_charge":{"percent":"10","item":"SC"},"tips":{"enabled":true,"item":"TIP"}})";

// A till selling BURGER 5.00 and COLA 1.50, the cashier Sara signed in, and
// every print recorded. Modes of payment: "Mode 0" (cash), "Mode 1" (bank).
// A printer that never takes a job.
class DeadPrinter final : public printing::PrinterConnector {
 public:
  // The message names the printer and not its host. The receipt test compares it word for word
  // with the problem reported to the cashier.
  RestResult<printing::Delivery> send(const printing::PrinterConfig& p, std::span<const std::uint8_t>) const override {
    return error::fail(RestError(ErrorCode::Offline, "Printer " + p.name + " is not reachable"));
  }
  RestResult<printing::PaperStatus> paper_status(const printing::PrinterConfig&) const override {
    return error::fail(RestError(ErrorCode::Offline, "no"));
  }
  RestResult<std::vector<std::string>> installed_printers() const override { return std::vector<std::string>{}; }
};

// Tests talk to the restaurant through this fixture and read its effects back through count, text
// and printed. The recorder sits between the printing code and the connector, so a test sees the
// jobs that were sent even when the printer behind it fails.
class SettleTill {
 public:
  // Without an inner connector the recorder answers the jobs itself and they succeed. A test
  // passes one to make printing block, fail or go over the network.
  explicit SettleTill(std::string_view settings = kSettings,
                      std::shared_ptr<const printing::PrinterConnector> inner = nullptr)
      : recorder_(std::make_shared<RecordingConnector>(std::move(inner))),
        s_(settings, [this](Setup& setup) {
          setup.connector = recorder_;
          setup.fonts = std::make_shared<printing::PrintFonts>(printing::PrintFonts::load_dir(TAVELO_PRINT_FONTS));
        }) {
    using restaurant_testing::catalogue_item_sql;
    // Catalogue prices are in minor units, so "500" is 5.00 and "150" is 1.50. SC and TIP have no
    // price of their own, since their amounts come from the bill.
    s_.exec(catalogue_item_sql("BURGER", "500") + catalogue_item_sql("COLA", "150") +
            catalogue_item_sql("SC", std::nullopt) + catalogue_item_sql("TIP", std::nullopt));
    auto& app = s_.restaurant().app();
    auto added = app.with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
      return {};
    });
    EXPECT_TRUE(added);
    // The cashier was written straight into the database of an app already running, so the session
    // is refreshed before her PIN is tried.
    app.refresh_session();
    EXPECT_TRUE(app.unlock("sara", "2468"));
    s_.drain();
  }

  Restaurant& r() { return s_.restaurant(); }
  Service& service() { return s_; }
  const RecordingConnector& printed() const { return *recorder_; }

  // O-1 at T1: L1 BURGER x1 (seat 1), L2 BURGER x2 (seat 2), L3 COLA x1: 16.50.
  void order(std::string_view id = "O-1", std::string_view table = "T1") {
    // The line ids L1 to L3 are what the splits below assign to bills and what the updates name.
    // The rates and quantities are text, as the command takes decimals, and give 5.00 + 10.00 +
    // 1.50.
    const std::string payload = fmt::format(
        R"({{"local_id":"{}","order_type":"dine_in","table":"{}","covers":2,"items":[)"
        R"({{"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5.00","seat":1}},)"
        R"({{"line_id":"L2","item_code":"BURGER","qty":"2","rate":"5.00","seat":2}},)"
        R"({{"line_id":"L3","item_code":"COLA","qty":"1","rate":"1.50"}}]}})",
        id, table);
    auto made = order_create(r(), parsed(payload));
    ASSERT_TRUE(made) << made.error().message;
  }

  // Turns on the receipt role for one printer called "Counter". The port matters just for a
  // connector that opens a real connection; the loopback tests pass the port of their fake
  // printer.
  void bill_printer(std::uint16_t port = 9100) {
    printing::PrinterConfig p;
    p.name = "Counter";
    p.host = "127.0.0.1";
    p.port = port;
    p.profile = pos_core::escpos::preset_80();
    p.receipt = true;
    auto saved = r().db([&](pos_core::db::Connection& c) { return printing::save_printers(c, {p}); });
    ASSERT_TRUE(saved) << saved.error().message;
  }

  // JSON that does not read as a SettleInput fails the test here and is also returned as an error.
  // So a typing mistake in a test cannot be taken for a refusal by settle_bill. EXPECT is used
  // because ASSERT cannot leave a function that returns a value.
  RestResult<SettleResult> settle(std::string_view input_json) {
    auto input = json::read<SettleInput>(parsed(input_json));
    EXPECT_TRUE(input) << input.error();
    if (!input) return error::fail(RestError(ErrorCode::Validation, input.error()));
    return r().settle_bill(*input);
  }

  std::int64_t count(std::string_view sql) { return s_.count(sql); }
  std::string text(std::string_view sql) { return s_.text(sql); }

  // "boss", a Restaurant Manager with the PIN 1357.
  void manager() {
    auto added = r().app().with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(c, {"boss", "The Boss", "1357", {"Restaurant Manager"}});
      return {};
    });
    ASSERT_TRUE(added);
  }
  // The ops go into the payload unquoted, so the caller passes a whole JSON array, such as one
  // holding a single "add" or "qty" step.
  RestResult<record::OrderRecord> update(std::string_view ops, std::string_view id = "O-1") {
    return order_update(r(), parsed(fmt::format(R"({{"local_id":"{}","ops":{}}})", id, ops)));
  }
  // Computes the bill for a split without paying any of it. The restaurant answers with a pair,
  // and the view in its first half is what the tests read: the parts, the amounts due and the
  // money already taken.
  RestResult<bill::BillView> quote(std::string_view split, std::string_view id = "O-1") {
    auto request = json::read<bill::BillRequest>(
        parsed(fmt::format(R"({{"orderLocalId":"{}","split":{}}})", id, split)));
    EXPECT_TRUE(request) << request.error();
    if (!request) return error::fail(RestError(ErrorCode::Validation, request.error()));
    auto computed = TRY(r().compute_bill_as(*request, true));
    return std::move(computed.first);
  }
  // Every invoice's total, and what their payment rows add up to, in minor units.
  std::int64_t invoiced() { return count("SELECT COALESCE(SUM(rounded_total_minor), 0) FROM sales_invoice"); }
  // Shares held on an unfinished equal split are in neither sum, because they have no invoice yet.
  // Once the order is settled the two sums have to be equal, or an invoice would say more or less
  // than was paid for it. COALESCE turns the NULL of an empty table into 0.
  std::int64_t paid_in() { return count("SELECT COALESCE(SUM(amount_minor), 0) FROM sales_invoice_payment"); }

 private:
  // Declared before s_ because members are built in this order, and the setup callback given to s_
  // hands out the recorder. In the other order it would copy a pointer that does not exist yet.
  std::shared_ptr<RecordingConnector> recorder_;
  Service s_;
};

// Always asks for O-1; tests that pay another order write out their JSON. `extra` follows the
// payments array directly, so it has to begin with a comma, as in ,"tendered":"20". Nothing is
// escaped, which lets a test pass odd part ids as they are.
std::string input(std::string_view split, std::string_view part, std::string_view payments,
                  std::string_view extra = "") {
  return fmt::format(R"({{"request":{{"orderLocalId":"O-1","split":{}}},"partId":"{}","payments":{}{}}})", split,
                     part, payments, extra);
}

constexpr std::string_view kNone = R"({"mode":"none"})";

// Follows one unsplit sale through all that it stores. The bill is 16.50 and the guest hands over
// 20, so the change is 3.50, the payment row holds 1650 with 2000 tendered, and both the order and
// the bill progress point at the one invoice.
TEST(Settlement, AWholeBillInCashBecomesOneInvoiceAndPaysTheOrder) {
  SettleTill t;
  t.order();
  auto paid = t.settle(input(kNone, "all", R"([{"modeOfPayment":"Mode 0","amount":"16.50"}])",
                             R"(,"tendered":"20")"));
  ASSERT_TRUE(paid) << paid.error().message;
  EXPECT_FALSE(paid->invoice_local_id.empty());
  EXPECT_EQ(paid->receipt_no, "T1-000001");
  EXPECT_EQ(paid->change, "3.50");
  EXPECT_TRUE(paid->settled);
  EXPECT_EQ(paid->order.status, "paid");
  EXPECT_EQ(paid->order.sales_invoice, paid->invoice_local_id);
  EXPECT_FALSE(paid->receipt);
  // The cash row carries what was handed over; the sale keeps the change.
  EXPECT_EQ(t.count("SELECT tendered_minor FROM sales_invoice_payment"), 2000);
  EXPECT_EQ(t.count("SELECT amount_minor FROM sales_invoice_payment"), 1650);
  EXPECT_EQ(t.count("SELECT COUNT(*) FROM rest_invoice_lines WHERE order_local_id = 'O-1'"), 1);
  // The stored text is compared as a whole, so an extra part or an empty invoice id would show as
  // well.
  EXPECT_EQ(t.text("SELECT paid_json FROM rest_bill WHERE order_local_id = 'O-1'"),
            R"({"all":")" + paid->invoice_local_id + R"("})");
  // The invoice's outbox event carries the restaurant's block.
  const std::string payload = t.text(
      "SELECT payload_json FROM sync_outbox WHERE aggregate_type = 'Sales Invoice' AND operation = 'submit'");
  auto doc = json::parse(payload);
  ASSERT_TRUE(doc) << payload;
  const json::Value* ext = doc->find("extensions") ? doc->find("extensions")->find("tavelo_restaurant") : nullptr;
  ASSERT_TRUE(ext) << payload;
  EXPECT_EQ(ext->find("order_local_id")->as_string(), "O-1");
  // The flag tells the receiver of the event that this invoice pays off the order, which holds
  // here because the bill has a single part.
  EXPECT_TRUE(ext->find("settles_order")->as_bool());
  EXPECT_EQ(ext->find("bill")->find("receipt_no")->as_string(), "T1-000001");
  EXPECT_EQ(ext->find("bill")->find("part_id")->as_string(), "all");
  // No receipt asked for and no bill printer: the drawer has nowhere to open.
  EXPECT_TRUE(t.printed().jobs().empty());
}

// The cases run against the same order one after another. A refusal that stored something would
// change the answers after it, and the two counts at the end would no longer be zero.
TEST(Settlement, RefusalsComeBeforeAnythingIsStored) {
  SettleTill t;
  t.order();
  const std::string cash = R"([{"modeOfPayment":"Mode 0","amount":"16.50"}])";
  struct Case {
    const char* what;
    std::string input;
    RestError error;
  };
  // A case differs from a good payment in one respect. Mode names are matched by case, so "mode 0"
  // is unknown; 141 characters are one more than a reference may have; and a part has to exist in
  // the split sent with the payment, so "part-3" is not found among two.
  const std::vector<Case> cases = {
      {"third share of two", input(R"({"mode":"equal","parts":2})", "part-3", cash),
       RestError(ErrorCode::NotFound, "Bill part part-3 not found")},
      {"unknown part", input(kNone, "bill-2", cash), RestError(ErrorCode::NotFound, "Bill part bill-2 not found")},
      {"house account", input(kNone, "all", cash, R"(,"credit":{"customerKey":"c1","amount":"1"})"),
       RestError(ErrorCode::CreditOff, "House Account is not switched on for this outlet")},
      {"unknown mode", input(kNone, "all", R"([{"modeOfPayment":"mode 0","amount":"16.50"}])"),
       RestError(ErrorCode::Validation, "mode 0 is not a payment mode of this outlet")},
      {"zero", input(kNone, "all", R"([{"modeOfPayment":"Mode 0","amount":"0"}])"),
       RestError(ErrorCode::Validation, "A payment must be more than zero")},
      {"comma", input(kNone, "all", R"([{"modeOfPayment":"Mode 0","amount":"16,50"}])"),
       RestError(ErrorCode::Validation, R"(Mode 0 is not a valid amount: "16,50")")},
      {"short", input(kNone, "all", R"([{"modeOfPayment":"Mode 0","amount":"16"}])"),
       RestError(ErrorCode::Validation, "Payments 16.00 do not match the amount due 16.50")},
      {"less cash handed over", input(kNone, "all", cash, R"(,"tendered":"10")"),
       RestError(ErrorCode::Validation, "Cash handed over is less than the cash payment")},
      {"change without cash", input(kNone, "all", R"([{"modeOfPayment":"Mode 1","amount":"16.50"}])",
                                    R"(,"tendered":"20")"),
       RestError(ErrorCode::Validation, "Change can only be given when paying with cash")},
      {"long reference", input(kNone, "all",
                               R"([{"modeOfPayment":"Mode 1","amount":"16.50","reference":")" +
                                   std::string(141, 'r') + R"("}])"),
       RestError(ErrorCode::Validation, "A payment reference is at most 140 characters of text")},
      {"provider without provider", input(kNone, "all", cash, R"(,"completeForProvider":true)"),
       RestError(ErrorCode::Validation, "This order has no service provider")},
  };
  for (const Case& c : cases) {
    auto r = t.settle(c.input);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
  EXPECT_EQ(t.count("SELECT COUNT(*) FROM sales_invoice"), 0);
  EXPECT_EQ(t.count("SELECT COUNT(*) FROM rest_bill"), 0);

  // Paid once: a second payment of the part is refused before its payments are looked at.
  ASSERT_TRUE(t.settle(input(kNone, "all", cash)));
  auto again = t.settle(input(kNone, "all", R"([{"modeOfPayment":"nothing","amount":"x"}])"));
  ASSERT_FALSE(again);
  // The refusal names the order and not the part, because the one part paid the whole order. While
  // other parts are still open, the part is named instead, as the next test shows.
  EXPECT_EQ(again.error(), error::conflict("order O-1 is paid"));
}

// The split assigns lines by bill numbers counted from 0, while the part ids count from 1. L1 on
// bill 0 makes bill-1 worth 5.00, and L2 with L3 on bill 1 makes bill-2 worth 10.00 + 1.50 =
// 11.50.
TEST(Settlement, AnAlreadyPaidPartIsRefusedFirst) {
  SettleTill t;
  t.order();
  const std::string item = R"({"mode":"item","bills":2,"assign":{"L1":0,"L2":1,"L3":1}})";
  auto first = t.settle(input(item, "bill-1", R"([{"modeOfPayment":"Mode 0","amount":"5.00"}])"));
  ASSERT_TRUE(first) << first.error().message;
  // One bill of two is paid, so the order stays open. It turns paid with bill-2 below.
  EXPECT_FALSE(first->settled);
  auto again = t.settle(input(item, "bill-1", R"([{"modeOfPayment":"nothing","amount":"x"}])"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), error::conflict("bill-1 is already paid"));
  auto last = t.settle(input(item, "bill-2", R"([{"modeOfPayment":"Mode 1","amount":"11.50"}])"));
  ASSERT_TRUE(last) << last.error().message;
  EXPECT_TRUE(last->settled);
  EXPECT_EQ(last->order.status, "paid");
}

TEST(Settlement, ASharedDishTakesItsShareCountBeforeTheMoney) {
  SettleTill t;
  t.order();
  // The list for L3 names bill 1 twice, which counts once: the cola is divided between two bills,
  // 0.75 each. So bill-1 is 5.00 + 0.75 = 5.75 and bill-2 is 10.00 + 0.75 = 10.75.
  const std::string item = R"({"mode":"item","bills":2,"assign":{"L1":0,"L2":1},"shares":{"L3":[0,1,1]}})";
  auto first = t.settle(input(item, "bill-1", R"([{"modeOfPayment":"Mode 0","amount":"5.75"}])"));
  ASSERT_TRUE(first) << first.error().message;
  // The pointer leads into first->order.lines and stays good as long as `first` does. A missing
  // line gives null, which the ASSERT catches before it is followed.
  const auto* line = [&]() -> const record::OrderLineRecord* {
    for (const auto& l : first->order.lines)
      if (l.line_id == "L3") return &l;
    return nullptr;
  }();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->share_count, 2u);
  ASSERT_EQ(line->shares.size(), 2u);
  // The share taken by bill-1 already names its invoice, while the other one is still to pay. This
  // is how the order knows which part of a divided dish has been sold.
  EXPECT_EQ(line->shares[0].sales_invoice, first->invoice_local_id);
  // Dividing the line changes the order itself, so it is sent as one order update. The count has
  // to stay at 1 after the second payment, which finds the line already divided.
  EXPECT_EQ(t.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo Order' AND operation = 'update'"),
            1);
  // The second bill sends no second split.
  auto second = t.settle(input(item, "bill-2", R"([{"modeOfPayment":"Mode 0","amount":"10.75"}])"));
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_TRUE(second->settled);
  EXPECT_EQ(t.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo Order' AND operation = 'update'"),
            1);
}

TEST(Settlement, RowsOfOneModeAndReferenceBecomeOneInvoiceRow) {
  SettleTill t;
  t.order();
  // Three payments come in and two rows go out. The cash amounts 10 and 5 share a mode and have no
  // reference, so they merge into 1500; the card payment keeps its own row.
  auto paid = t.settle(input(kNone, "all",
                             R"([{"modeOfPayment":"Mode 0","amount":"10"},{"modeOfPayment":"Mode 0","amount":"5"},)"
                             R"({"modeOfPayment":"Mode 1","amount":"1.50","reference":"A1"}])"));
  ASSERT_TRUE(paid) << paid.error().message;
  EXPECT_EQ(t.count("SELECT COUNT(*) FROM sales_invoice_payment"), 2);
  EXPECT_EQ(t.count("SELECT amount_minor FROM sales_invoice_payment WHERE mode_of_payment = 'Mode 0'"), 1500);
  // Two rows of one mode with different references stay two rows: a guest
  // pays with two cards.
  t.order("O-2", "T2");
  auto two_cards = t.r().settle_bill(*json::read<SettleInput>(parsed(
      R"({"request":{"orderLocalId":"O-2","split":{"mode":"none"}},"partId":"all","payments":[)"
      R"({"modeOfPayment":"Mode 1","amount":"10","reference":"A1"},)"
      R"({"modeOfPayment":"Mode 1","amount":"6.50","reference":"B2"}]})")));
  ASSERT_TRUE(two_cards) << two_cards.error().message;
  EXPECT_TRUE(two_cards->settled);
  EXPECT_EQ(t.count("SELECT COUNT(*) FROM sales_invoice"), 2);
  EXPECT_EQ(t.count("SELECT COUNT(*) FROM sales_invoice_payment WHERE invoice_local_id = '" +
                    two_cards->invoice_local_id + "'"),
            2);
  // The inner query sorts by idx before group_concat joins the rows, so the text also checks that
  // the rows keep the order in which the cards were given.
  EXPECT_EQ(t.text("SELECT group_concat(reference || '=' || amount_minor, ',') FROM (SELECT reference, amount_minor "
                   "FROM sales_invoice_payment WHERE invoice_local_id = '" +
                   two_cards->invoice_local_id + "' ORDER BY idx)"),
            "A1=1000,B2=650");
}

// A share of an equal split has no dishes of its own, so it cannot be invoiced alone. Its payment
// waits on the bill, and the last share turns all the payments into one invoice. Here 16.50 in
// three parts is 5.50 each.
TEST(Settlement, AnEqualSplitIsOneInvoiceMadeByItsLastShare) {
  SettleTill t;
  t.order();
  const std::string equal = R"({"mode":"equal","parts":3})";
  auto one = t.settle(input(equal, "part-1", R"([{"modeOfPayment":"Mode 0","amount":"5.50"}])"));
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(one->invoice_local_id, "");
  EXPECT_EQ(one->receipt_no, "");
  EXPECT_FALSE(one->settled);
  auto two = t.settle(input(equal, "part-2", R"([{"modeOfPayment":"Mode 1","amount":"5.50","reference":"R2"}])"));
  ASSERT_TRUE(two) << two.error().message;
  EXPECT_EQ(two->invoice_local_id, "");
  EXPECT_EQ(t.count("SELECT COUNT(*) FROM sales_invoice"), 0);
  // standing_bill can fail, and it can also find no bill. That is why both the result and the
  // optional inside it are tested before use.
  auto progress = t.r().db([](pos_core::db::Connection& c) { return store::standing_bill(c, "O-1"); });
  ASSERT_TRUE(progress && *progress);
  EXPECT_EQ((*progress)->paid_amount, "11.00");
  EXPECT_EQ((*progress)->payments.size(), 2u);
  // A paid share without an invoice is stored with an empty invoice id. The key alone marks it as
  // paid, so the same share cannot be taken twice.
  EXPECT_EQ((*progress)->paid, (std::map<std::string, std::string>{{"part-1", ""}, {"part-2", ""}}));

  auto three = t.settle(input(equal, "part-3", R"([{"modeOfPayment":"Mode 0","amount":"5.50"}])"));
  ASSERT_TRUE(three) << three.error().message;
  EXPECT_TRUE(three->settled);
  EXPECT_EQ(t.count("SELECT COUNT(*) FROM sales_invoice"), 1);
  // Shares 1 and 3 in cash merged, share 2 by card with its reference.
  EXPECT_EQ(t.count("SELECT COUNT(*) FROM sales_invoice_payment"), 2);
  EXPECT_EQ(t.count("SELECT amount_minor FROM sales_invoice_payment WHERE mode_of_payment = 'Mode 0'"), 1100);
  EXPECT_EQ(t.count("SELECT amount_minor FROM sales_invoice_payment WHERE mode_of_payment = 'Mode 1'"), 550);
  progress = t.r().db([](pos_core::db::Connection& c) { return store::standing_bill(c, "O-1"); });
  ASSERT_TRUE(progress && *progress);
  EXPECT_EQ((*progress)->paid_amount, "16.50");
  // The held payments have moved to the invoice and are removed from the bill. If they stayed,
  // reports that add held shares to invoice payments would count the 11.00 twice.
  EXPECT_TRUE((*progress)->payments.empty());
  // The last share fills in the invoice for the earlier ones too, so the three part ids all lead
  // to the same invoice.
  for (const auto& [part, invoice] : (*progress)->paid) EXPECT_EQ(invoice, three->invoice_local_id) << part;
  EXPECT_EQ((*progress)->paid.size(), 3u);
}

TEST(Settlement, CashOpensTheDrawerWhenNoReceiptIsPrinted) {
  SettleTill t;
  t.bill_printer();
  t.order();
  auto paid = t.settle(input(kNone, "all", R"([{"modeOfPayment":"Mode 0","amount":"16.50"}])"));
  ASSERT_TRUE(paid) << paid.error().message;
  const auto jobs = t.printed().jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].printer.name, "Counter");
  // In a job that just opens the drawer, the initialise command comes first and the pulse second.
  // A receipt has them the other way round, and the receipt tests tell the two kinds of job apart
  // by these first bytes.
  const std::vector<std::uint8_t> init_then_pulse{0x1B, 0x40, 0x1B, 0x70, 0x00, 0x19, 0xFA};
  ASSERT_GE(jobs[0].bytes.size(), init_then_pulse.size());
  EXPECT_TRUE(std::equal(init_then_pulse.begin(), init_then_pulse.end(), jobs[0].bytes.begin()));

  // A card payment opens nothing.
  t.order("O-2", "T2");
  auto card = t.r().settle_bill(*json::read<SettleInput>(parsed(
      R"({"request":{"orderLocalId":"O-2","split":{"mode":"none"}},"partId":"all",)"
      R"("payments":[{"modeOfPayment":"Mode 1","amount":"16.50"}]})")));
  ASSERT_TRUE(card) << card.error().message;
  // The count still includes the job of the cash sale. Staying at 1 means the card sale sent
  // nothing.
  EXPECT_EQ(t.printed().jobs().size(), 1u);
}

// The held printer stops the first settlement in the middle of its receipt. That gives the test a
// fixed moment at which to see that the lock is still taken and that a second settlement, even of
// another order, cannot start.
TEST(Settlement, TheSettleLockIsHeldForTheWholeRun) {
  auto held = std::make_shared<HeldPrinter>();
  SettleTill t(kSettings, held);
  t.bill_printer();
  t.order();
  t.order("O-2", "T2");
  EXPECT_FALSE(t.r().settlement_running());
  // Both orders are paid by the same call with a receipt, so both threads end up at the held
  // printer. The result is returned to the future and checked on the test's own thread.
  const auto pay = [&](std::string_view id) {
    return t.r().settle_bill(*json::read<SettleInput>(parsed(fmt::format(
        R"({{"request":{{"orderLocalId":"{}","split":{{"mode":"none"}}}},"partId":"all",)"
        R"("payments":[{{"modeOfPayment":"Mode 0","amount":"16.50"}}],"printReceipt":true}})",
        id))));
  };
  auto first = std::async(std::launch::async, [&] { return pay("O-1"); });
  ASSERT_TRUE(held->wait_for_job(std::chrono::seconds(10)));  // the first is printing its receipt
  EXPECT_TRUE(t.r().settlement_running());
  auto second = std::async(std::launch::async, [&] { return pay("O-2"); });
  // The second waits for the lock: it has stored nothing yet.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // The one invoice belongs to the first settlement. It is already stored while its receipt is
  // still printing, so the sale does not depend on the paper.
  EXPECT_EQ(t.count("SELECT COUNT(*) FROM sales_invoice"), 1);
  held->let_go();
  // The waits have a limit, so a settlement that never gets the lock is reported as a failure by
  // this check.
  ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_FALSE(t.r().settlement_running());
  EXPECT_EQ(t.count("SELECT COUNT(*) FROM sales_invoice"), 2);
}

// Writes a payments array with one entry and leaves the reference out when it is empty, since rows
// are merged by mode and reference together. The result can be given to input as it is.
std::string pay(std::string_view mode, std::string_view amount, std::string_view reference = "") {
  if (reference.empty()) return fmt::format(R"([{{"modeOfPayment":"{}","amount":"{}"}}])", mode, amount);
  return fmt::format(R"([{{"modeOfPayment":"{}","amount":"{}","reference":"{}"}}])", mode, amount, reference);
}

// Two card shares of 5.50 are held on the bill without an invoice, yet the 11.00 has been taken.
// The test follows that money through the shift, the X report and the list of part-paid orders,
// and then into the invoice of the last share.
TEST(Settlement, EqualSharesByCardAreHeldOnTheBillAndCountedInTheDrawer) {
  SettleTill t;
  // A first sale opens the shift.
  t.order("O-9", "T3");
  ASSERT_TRUE(t.r().settle_bill(*json::read<SettleInput>(parsed(
      R"({"request":{"orderLocalId":"O-9","split":{"mode":"none"}},"partId":"all",)"
      R"("payments":[{"modeOfPayment":"Mode 0","amount":"16.50"}]})"))));
  t.order();
  const std::string equal = R"({"mode":"equal","parts":3})";
  ASSERT_TRUE(t.settle(input(equal, "part-1", pay("Mode 1", "5.50", "slip-1"))));
  ASSERT_TRUE(t.settle(input(equal, "part-2", pay("Mode 1", "5.50", "slip-2"))));

  // The 11.00 taken by card is in the drawer's expected amounts, the X
  // report's payments and the part-paid list, with taxes on both sides.
  auto status = t.r().day_status();
  ASSERT_TRUE(status) << status.error().message;
  ASSERT_TRUE(status->shift && status->report);
  // A mode that is not in the list gives the word "none", so a missing row reads differently from
  // a row with the amount 0.00 when the test fails.
  const auto expected_of = [](const std::vector<pos_core::types::ShiftAmount>& rows, std::string_view mode) {
    for (const auto& row : rows)
      if (row.mode_of_payment == mode) return row.amount;
    return std::string("none");
  };
  EXPECT_EQ(expected_of(status->shift->expected, "Mode 1"), "11.00");
  EXPECT_EQ(expected_of(status->report->expected, "Mode 1"), "11.00");
  // The report counts the bill and not the shares: two shares were taken, but they are held on one
  // open bill.
  EXPECT_EQ(status->report->open_bills, 1u);
  EXPECT_EQ(status->report->open_bills_total, "11.00");
  ASSERT_EQ(status->part_paid.size(), 1u);
  EXPECT_EQ(status->part_paid[0].total, "16.50");
  EXPECT_EQ(status->part_paid[0].paid, "11.00");

  // The last share makes the one invoice, with one row per card slip.
  auto last = t.settle(input(equal, "part-3", pay("Mode 1", "5.50", "slip-3")));
  ASSERT_TRUE(last) << last.error().message;
  EXPECT_TRUE(last->settled);
  EXPECT_EQ(t.text("SELECT group_concat(reference, ',') FROM (SELECT reference FROM sales_invoice_payment WHERE "
                   "invoice_local_id = '" + last->invoice_local_id + "' ORDER BY idx)"),
            "slip-1,slip-2,slip-3");
  EXPECT_EQ(t.invoiced(), t.paid_in());
  status = t.r().day_status();
  ASSERT_TRUE(status && status->report);
  EXPECT_EQ(status->report->open_bills, 0u);
  // The total is 16.50, which is the 11.00 taken before plus the last 5.50. If the held shares
  // were counted beside the invoice that now contains them, it would be 27.50.
  EXPECT_EQ(expected_of(status->report->expected, "Mode 1"), "16.50");
}

// Slips with different references cannot be merged, so each needs a row on the final invoice. The
// limit has to be checked when a share is offered; if it were found with the last share, the till
// would hold money for a bill it could not invoice.
TEST(Settlement, AShareThatWouldMakeTheBillUnsellableIsRefusedBeforeItIsTaken) {
  SettleTill t;
  t.order();
  // 16.50 in 11 shares of 1.50: ten card slips fill the invoice's rows.
  const std::string equal = R"({"mode":"equal","parts":11})";
  for (int i = 1; i <= 10; ++i)
    ASSERT_TRUE(t.settle(input(equal, fmt::format("part-{}", i), pay("Mode 1", "1.50", fmt::format("s{}", i)))));
  // The ten slips s1 to s10 already take ten rows, and s11 would need another. The refusal leaves
  // the ten payments on the bill as they were.
  auto eleventh = t.settle(input(equal, "part-11", pay("Mode 1", "1.50", "s11")));
  ASSERT_FALSE(eleventh);
  EXPECT_EQ(eleventh.error().message, tender::kTooManyRows);
  auto progress = t.r().db([](pos_core::db::Connection& c) { return store::standing_bill(c, "O-1"); });
  ASSERT_TRUE(progress && *progress);
  EXPECT_EQ((*progress)->payments.size(), 10u);
  // The same share is accepted with the reference s1, because it merges with the first slip's row.
  // The invoice then has ten rows for eleven payments, and 11 x 1.50 = 16.50 is paid in full.
  auto again = t.settle(input(equal, "part-11", pay("Mode 1", "1.50", "s1")));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(again->settled);
  EXPECT_EQ(t.count("SELECT COUNT(*) FROM sales_invoice_payment"), 10);
  EXPECT_EQ(t.invoiced(), 1650);
  EXPECT_EQ(t.paid_in(), 1650);
}

// One share of 5.50 is held, so closing or plainly voiding the order would lose track of cash in
// the drawer. The refusals come first, and the void that gives the money back has to name the
// manager, carry the PIN and state the refunds.
TEST(Settlement, MoneyTakenHoldsTheOrderUntilAManagerRefundsIt) {
  SettleTill t;
  t.manager();
  t.order();
  const std::string equal = R"({"mode":"equal","parts":3})";
  ASSERT_TRUE(t.settle(input(equal, "part-1", pay("Mode 0", "5.50"))));
  const std::string held = "Conflict: order O-1 has 5.50 taken on its bill: take the rest of the bill, or a manager "
                           "voids it to refund it";
  struct Case {
    const char* what;
    std::string payload;
    RestError error;
  };
  // Naming the manager moves the void past the conflict, but without the PIN it stops with a
  // permission error. A name alone does not approve a refund.
  const std::vector<Case> cases = {
      {"close", R"({"local_id":"O-1"})", RestError(ErrorCode::Conflict, held)},
      {"void", R"({"local_id":"O-1","reason":"left"})", RestError(ErrorCode::Conflict, held)},
      {"void named", R"({"local_id":"O-1","reason":"left","approved_by":"boss"})",
       RestError(ErrorCode::Permission, std::string(kVoidPinNeeded))},
  };
  for (const Case& c : cases) {
    auto done = std::string(c.what) == "close" ? order_close(t.r(), parsed(c.payload)) : order_void(t.r(), parsed(c.payload));
    ASSERT_FALSE(done) << c.what;
    EXPECT_EQ(done.error(), c.error) << c.what;
  }
  // The refused attempts left the held payment as it was, down to its mode and part, and the next
  // check finds no void or close event waiting to be sent.
  EXPECT_EQ(t.text("SELECT payments_json FROM rest_bill WHERE order_local_id = 'O-1'"),
            R"([{"mode_of_payment":"Mode 0","amount":"5.50","reference":null,"part_id":"part-1"}])");
  EXPECT_EQ(t.count("SELECT COUNT(*) FROM sync_outbox WHERE operation IN ('void', 'close')"), 0);

  // The manager's PIN voids the order and records the refund of the share
  // its dialog showed.
  auto voided = order_void(t.r(), parsed(R"({"local_id":"O-1","reason":"left","approved_by":"boss",)"
                                         R"("approver_pin":"1357","refunds":[{"mode":"Mode 0","amount":"5.50"}]})"));
  ASSERT_TRUE(voided) << voided.error().message;
  EXPECT_EQ(voided->status, "void");
  // The void removes the bill progress together with the payment held on it. From then on the
  // audit event is the record of that money, which is why its amount, approver and payments are
  // read next.
  EXPECT_EQ(t.count("SELECT COUNT(*) FROM rest_bill"), 0);
  auto refund = json::parse(t.text("SELECT detail_json FROM audit_event WHERE event_type = 'bill_payments_refunded' "
                                   "AND entity_id = 'O-1'"));
  ASSERT_TRUE(refund);
  EXPECT_EQ(refund->find("amount")->as_string(), "5.50");
  EXPECT_EQ(refund->find("approved_by")->as_string(), "boss");
  EXPECT_EQ(refund->find("payments")->as_array().size(), 1u);
}

// The same split is sent again after L4 was added and does not mention it. Bill-1 is paid and
// closed to new lines, so the cola goes to bill-2, which grows from 11.50 to 13.00.
TEST(Settlement, LinesAddedAfterAPartIsPaidGoToAPartStillToPay) {
  SettleTill t;
  t.order();
  const std::string item = R"({"mode":"item","bills":2,"assign":{"L1":0,"L2":1,"L3":1}})";
  ASSERT_TRUE(t.settle(input(item, "bill-1", pay("Mode 0", "5.00"))));
  ASSERT_TRUE(t.update(R"([{"op":"add","line":{"line_id":"L4","item_code":"COLA","qty":"1","rate":"1.50"}}])"));
  auto view = t.quote(item);
  ASSERT_TRUE(view) << view.error().message;
  ASSERT_EQ(view->parts.size(), 2u);
  ASSERT_EQ(view->parts[0].lines.size(), 1u);
  EXPECT_EQ(view->parts[0].lines[0].line_id, "L1");
  EXPECT_EQ(view->parts[0].quote.payable, "5.00");
  EXPECT_EQ(view->parts[1].quote.payable, "13.00");
  EXPECT_EQ(view->due, "13.00");

  // The paid part's line does not change; more of the dish is a new line.
  auto more = t.update(R"([{"op":"qty","line_id":"L1","qty":"2"}])");
  // A higher quantity on L1 would add a dish to a bill that has its invoice already. The message
  // tells the cashier to add a new line instead.
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error().message,
            "Conflict: item L1 is on a bill part already paid: its qty cannot change; add more as a new item");

  // The amount quoted before the cola was added no longer matches, so a till showing an old bill
  // cannot settle it for too little.
  auto short_paid = t.settle(input(item, "bill-2", pay("Mode 0", "11.50")));
  ASSERT_FALSE(short_paid);
  EXPECT_EQ(short_paid.error().message, "Payments 11.50 do not match the amount due 13.00");
  auto rest = t.settle(input(item, "bill-2", pay("Mode 0", "13.00")));
  ASSERT_TRUE(rest) << rest.error().message;
  EXPECT_TRUE(rest->settled);
  EXPECT_EQ(rest->order.status, "paid");
  EXPECT_EQ(t.invoiced(), 1800);
  EXPECT_EQ(t.paid_in(), 1800);
}

// The first half was paid as 8.25 of 16.50, and then the bill rose to 18.00. The paid share keeps
// its amount and the open one takes all that is left, 18.00 - 8.25 = 9.75. Dividing the new total
// again would give 9.00 each and leave 0.75 unpaid.
TEST(Settlement, TheSharesLeftShareWhatIsStillDue) {
  SettleTill t;
  t.order();
  const std::string equal = R"({"mode":"equal","parts":2})";
  ASSERT_TRUE(t.settle(input(equal, "part-1", pay("Mode 0", "8.25"))));
  ASSERT_TRUE(t.update(R"([{"op":"add","line":{"line_id":"L4","item_code":"COLA","qty":"1","rate":"1.50"}}])"));
  auto view = t.quote(equal);
  ASSERT_TRUE(view) << view.error().message;
  ASSERT_TRUE(view->equal_amounts);
  EXPECT_EQ(*view->equal_amounts, (std::vector<std::string>{"8.25", "9.75"}));
  EXPECT_EQ(view->due, "9.75");
  // The lines the paid share covered keep their quantity.
  EXPECT_FALSE(t.update(R"([{"op":"qty","line_id":"L2","qty":"1"}])"));
  auto second = t.settle(input(equal, "part-2", pay("Mode 0", "9.75")));
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_TRUE(second->settled);
  EXPECT_EQ(t.invoiced(), 1800);
  EXPECT_EQ(t.paid_in(), 1800);
}

// Tries the ways in which a line could change after its bill was paid: quantity, price, removal, a
// void of that line, and sending the order to the kitchen. The line has to stay at two burgers for
// 10.00, or the invoice and the order would disagree.
TEST(Settlement, APaidLineStaysAsItWasPaid) {
  SettleTill t;
  t.order();
  // Bill 2 holds only L2, two burgers.
  const std::string item = R"({"mode":"item","bills":2,"assign":{"L1":0,"L2":1,"L3":0}})";
  ASSERT_TRUE(t.settle(input(item, "bill-2", pay("Mode 0", "10.00"))));
  const std::string paid = "Conflict: item L2 is on a bill part already paid: ";
  struct Case {
    std::string ops;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"([{"op":"qty","line_id":"L2","qty":"10"}])", paid + "its qty cannot change; add more as a new item"},
      {R"([{"op":"price","line_id":"L2","rate":"0.01"}])", paid + "its price cannot change"},
      {R"([{"op":"remove","line_id":"L2"}])", paid + std::string(engine::kRefundPaid)},
  };
  for (const Case& c : cases) {
    auto changed = t.update(c.ops);
    ASSERT_FALSE(changed) << c.ops;
    EXPECT_EQ(changed.error().message, c.message) << c.ops;
  }
  // Voiding the single line gives the same refusal as removing it, so neither command is a way
  // around the other.
  auto voided = order_void(t.r(), parsed(R"({"local_id":"O-1","line_ids":["L2"],"reason":"x"})"));
  ASSERT_FALSE(voided);
  EXPECT_EQ(voided.error().message, paid + std::string(engine::kRefundPaid));
  ASSERT_TRUE(order_fire(t.r(), parsed(R"({"local_id":"O-1"})")));
  auto order = t.r().get_order_local("O-1");
  ASSERT_TRUE(order);
  for (const auto& line : order->lines)
    if (line.line_id == "L2") {
      // Firing is allowed, since a paid dish still has to be cooked, but it must not alter the
      // quantity that was paid for.
      EXPECT_EQ(line.qty, "2");
    }
  // What remains is L1 with 5.00 and L3 with 1.50. With the 10.00 of bill-2 the invoices add up to
  // 16.50 again.
  auto rest = t.settle(input(item, "bill-1", pay("Mode 0", "6.50")));
  ASSERT_TRUE(rest) << rest.error().message;
  EXPECT_TRUE(rest->settled);
  EXPECT_EQ(t.invoiced(), 1650);
}

// A close can name the invoices that are said to pay for the order. The till does not take that on
// trust: the invoice has to belong to this order, and its lines have to cover the dishes.
TEST(Settlement, AnOrderClosesOnlyWhenItsOwnInvoicesPayForIt) {
  SettleTill t;
  t.order();
  t.order("O-2", "T2");
  const std::string item = R"({"mode":"item","bills":2,"assign":{"L1":0,"L2":1,"L3":1}})";
  auto first = t.settle(input(item, "bill-1", pay("Mode 0", "5.00")));
  ASSERT_TRUE(first) << first.error().message;
  // One invoice exists at this point, so the statement without a condition touches just that one.
  // Having a name in erp_name does not make the closes below pass.
  t.service().exec("UPDATE sales_invoice SET erp_name = 'SINV-1'");
  // Bill 1 pays L1: the refusals count the two dishes still to pay.
  const std::string unpaid = "Conflict: order O-1 has 2 unpaid item(s); take payment or void them first";
  struct Case {
    std::string payload;
    std::string message;
  };
  // In the first case an invoice of O-1 is offered for O-2. In the last the invoice is the order's
  // own but pays L1 alone, so L2 and L3 are counted as two items not paid for.
  const std::vector<Case> cases = {
      {R"({"local_id":"O-2","settled_by":[")" + first->invoice_local_id + R"("]})",
       "invoice " + first->invoice_local_id + " is not an invoice of order O-2"},
      {R"({"local_id":"O-1"})", unpaid},
      {R"({"local_id":"O-1","settled_by":[")" + first->invoice_local_id + R"("]})",
       "Conflict: order O-1 has 2 item(s) its invoices do not pay for; take payment or void them first"},
  };
  for (const Case& c : cases) {
    auto closed = order_close(t.r(), parsed(c.payload));
    ASSERT_FALSE(closed) << c.payload;
    EXPECT_EQ(closed.error().message, c.message) << c.payload;
  }
  ASSERT_TRUE(t.settle(input(item, "bill-2", pay("Mode 0", "11.50"))));
  auto closed = order_close(t.r(), parsed(R"({"local_id":"O-1"})"));
  ASSERT_TRUE(closed) << closed.error().message;
  EXPECT_EQ(closed->status, "closed");
}

// Goes through the three roles of a till, and for a paired terminal through both states of its
// connection. The order belongs to another device each time, and just the terminal that is cut off
// has to refuse it.
TEST(Settlement, OnlyAPairedTillCutOffFromItsHubKeepsToItsOwnOrders) {
  for (const auto role : {pos_core::types::TillRole::Standalone, pos_core::types::TillRole::Hub,
                          pos_core::types::TillRole::Terminal}) {
    for (const bool cut_off : {false, true}) {
      if (cut_off && role != pos_core::types::TillRole::Terminal) continue;
      // Makes one number that names the failing round: the tens are the role's value, and the last
      // digit is 1 when the till is cut off.
      SCOPED_TRACE(static_cast<int>(role) * 10 + cut_off);
      SettleTill t;
      t.order();
      // Rewrites the device stored in the order, so that this till sees it as taken on another
      // one.
      t.service().exec(
          "UPDATE rest_order SET state_json = json_set(state_json, '$.device', 'dev-b') WHERE local_id = 'O-1'");
      pos_core::types::BranchStatus branch;
      branch.role = role;
      t.r().observer().set_branch(branch);
      if (role == pos_core::types::TillRole::Terminal) {
        t.r().app().sync().set_online(!cut_off);
        t.r().keep_access(restaurant_core::service::hold::HubAccess{true, std::nullopt, std::nullopt});
      }
      auto request = json::read<bill::BillRequest>(parsed(R"({"orderLocalId":"O-1","split":{"mode":"none"}})"));
      ASSERT_TRUE(request);
      auto printed = t.r().print_bill_as(*request, false);
      if (cut_off) {
        // Printing the bill and taking the money are refused with the same message. A till that
        // cannot reach its hub cannot know whether the other device has already changed or paid
        // the order.
        ASSERT_FALSE(printed);
        EXPECT_EQ(printed.error().message, payments::kOtherDevicesOrder);
        auto settled = t.settle(input(kNone, "all", pay("Mode 0", "16.50")));
        ASSERT_FALSE(settled);
        EXPECT_EQ(settled.error().message, payments::kOtherDevicesOrder);
        EXPECT_EQ(t.count("SELECT COUNT(*) FROM sales_invoice"), 0);
        continue;
      }
      EXPECT_TRUE(printed) << printed.error().message;
      if (role == pos_core::types::TillRole::Terminal) continue;  // its hub reserves the part
      auto settled = t.settle(input(kNone, "all", pay("Mode 0", "16.50")));
      ASSERT_TRUE(settled) << settled.error().message;
      EXPECT_TRUE(settled->settled);
    }
  }
}

// Amounts are checked as they are written, before any sums are made. The refusals cover the
// decimal places, the sign, an upper bound on each amount and the number of parts, and none of
// them may leave an invoice or bill progress behind.
TEST(Settlement, AmountsFitTheCurrencyAndTipsAreNotNegative) {
  SettleTill t;
  t.order();
  struct Case {
    const char* what;
    std::string input;
    std::string message;
  };
  // Several cases add up and are refused all the same. 16.500 equals the bill but has three
  // places; 0.001 + 16.499 is 16.50; and a tip of -1.00 with a payment of 15.50 matches the
  // reduced bill. The payment of 92233720368547758.07 is the largest number of minor units a
  // signed 64-bit integer holds, so the bound has to apply before anything is added to it.
  const std::vector<Case> cases = {
      {"three places", input(kNone, "all", pay("Mode 0", "16.500")), "Use at most 2 decimals"},
      {"a part of a halala", input(kNone, "all", R"([{"modeOfPayment":"Mode 0","amount":"0.001"},)"
                                                 R"({"modeOfPayment":"Mode 1","amount":"16.499"}])"),
       "Use at most 2 decimals"},
      {"tendered", input(kNone, "all", pay("Mode 0", "16.50"), R"(,"tendered":"20.005")"), "Use at most 2 decimals"},
      {"a negative tip",
       R"({"request":{"orderLocalId":"O-1","split":{"mode":"none"},"tips":{"all":"-1.00"}},"partId":"all",)"
       R"("payments":[{"modeOfPayment":"Mode 0","amount":"15.50"}]})",
       std::string(bills::kNegativeTip)},
      {"a tip of three places",
       R"({"request":{"orderLocalId":"O-1","split":{"mode":"none"},"tips":{"all":"1.005"}},"partId":"all",)"
       R"("payments":[{"modeOfPayment":"Mode 0","amount":"17.50"}]})",
       "Use at most 2 decimals"},
      {"a payment beyond the bound", input(kNone, "all", pay("Mode 0", "92233720368547758.07")),
       "Mode 0: more than the till takes (at most 10000000000000.00)"},
      {"cash handed over beyond the bound",
       input(kNone, "all", pay("Mode 0", "16.50"), R"(,"tendered":"10000000000000.01")"),
       "Cash handed over: more than the till takes (at most 10000000000000.00)"},
      {"a tip beyond the bound",
       R"({"request":{"orderLocalId":"O-1","split":{"mode":"none"},"tips":{"all":"20000000000000"}},"partId":"all",)"
       R"("payments":[{"modeOfPayment":"Mode 0","amount":"20000000000016.50"}]})",
       "Tip: more than the till takes (at most 10000000000000.00)"},
      {"too many parts", input(R"({"mode":"equal","parts":51})", "part-1", pay("Mode 0", "1.00")),
       std::string(bill::kTooManyParts)},
      {"too many bills", input(R"({"mode":"item","bills":4000000000})", "bill-1", pay("Mode 0", "1.00")),
       std::string(bill::kTooManyParts)},
  };
  for (const Case& c : cases) {
    auto r = t.settle(c.input);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message, c.message) << c.what;
  }
  EXPECT_EQ(t.count("SELECT COUNT(*) FROM sales_invoice"), 0);
  EXPECT_EQ(t.count("SELECT COUNT(*) FROM rest_bill"), 0);
  // The limit itself is allowed: 50 parts are quoted, while 51 were refused above.
  auto fifty = t.quote(R"({"mode":"equal","parts":50})");
  ASSERT_TRUE(fifty) << fifty.error().message;
  EXPECT_EQ(fifty->equal_amounts->size(), 50u);
}

// A dish of 10.00 over seven bills cannot be divided evenly: 1000 / 7 is about 142.86 minor units.
// The test checks that the seven invoices still sell exactly 1000 of it, and that the quote, the
// invoices and the payments agree after rounding.
TEST(Settlement, ASharedDishDividesItsRateMoreFinelyThanTheCurrency) {
  SettleTill t;
  // The outlet's settings are changed before the order is made, so the order and its bills are
  // worked out with rates of three places.
  t.service().exec("UPDATE profile_cache SET bootstrap_json = json_set(bootstrap_json, '$.settings.rate_precision', 3)");
  t.service().exec("UPDATE item SET stock_uom = 'Portion' WHERE item_code = 'BURGER'");
  auto made = order_create(t.r(), parsed(R"({"local_id":"O-1","order_type":"takeaway","items":[)"
                                         R"({"line_id":"L1","item_code":"BURGER","qty":"1","rate":"10.00"}]})"));
  ASSERT_TRUE(made) << made.error().message;
  const std::string item = R"({"mode":"item","bills":7,"shares":{"L1":[0,1,2,3,4,5,6]}})";
  auto view = t.quote(item);
  ASSERT_TRUE(view) << view.error().message;
  ASSERT_EQ(view->parts.size(), 7u);
  // Each share is sold at a rate of three places (9.595 for the last); the
  // items add up to the dish, each part's payable carries its own cash
  // rounding, and what is shown as due is what the parts are paid.
  std::int64_t payables = 0;
  for (const auto& part : view->parts) {
    ASSERT_EQ(part.lines.size(), 1u);
    // Adds up the payable of each part in whole minor units, so that this sum has no rounding of
    // its own. It is compared with the total shown on the bill and later with what was invoiced
    // and paid.
    payables += *bill::dec(part.quote.payable).to_minor_units(2);
  }
  EXPECT_EQ(view->parts[6].lines[0].rate, "9.595");
  EXPECT_EQ(view->total, view->due);
  EXPECT_EQ(*bill::dec(view->total).to_minor_units(2), payables);
  for (const auto& part : view->parts) {
    auto paid = t.settle(input(item, part.id, pay("Mode 0", part.quote.payable)));
    ASSERT_TRUE(paid) << part.id << ": " << paid.error().message;
    // Six payments leave the order open, and the one for bill-7 settles it. A part that came to
    // nothing or was skipped would move that point.
    EXPECT_EQ(paid->settled, part.id == "bill-7") << part.id;
  }
  EXPECT_EQ(t.count("SELECT SUM(amount_minor) FROM sales_invoice_item WHERE item_code = 'BURGER'"), 1000);
  EXPECT_EQ(t.invoiced(), payables);
  EXPECT_EQ(t.paid_in(), payables);
}

// Copies the bytes one for one, zero bytes included, so that plain text within a print job can be
// searched with find.
std::string bytes_text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Follows one sale through its first receipt, a copy and a receipt without Arabic. The first
// receipt opens the drawer and is not marked; the copy is marked as a reprint and leaves the
// drawer shut.
TEST(Receipts, PrintedAtSettlementWithThePulseAndAgainAsACopy) {
  SettleTill t;
  t.bill_printer();
  t.order();
  auto paid = t.settle(input(kNone, "all", R"([{"modeOfPayment":"Mode 0","amount":"16.50"}])",
                             R"(,"tendered":"20","printReceipt":true)"));
  ASSERT_TRUE(paid) << paid.error().message;
  ASSERT_TRUE(paid->receipt);
  EXPECT_EQ(json::to_string(json::to_value(*paid->receipt)), R"({"ok":true,"printer":"Counter","problem":null})");
  auto jobs = t.printed().jobs();
  ASSERT_EQ(jobs.size(), 1u);  // the receipt carries the pulse: no second job
  // The pulse stands ahead of the initialise command, so the drawer opens at once and does not
  // wait for the paper to be printed.
  const std::vector<std::uint8_t> pulse_then_init{0x1B, 0x70, 0x00, 0x19, 0xFA, 0x1B, 0x40};
  ASSERT_GE(jobs[0].bytes.size(), pulse_then_init.size());
  EXPECT_TRUE(std::equal(pulse_then_init.begin(), pulse_then_init.end(), jobs[0].bytes.begin()));
  // The expected paper is kept under this name, and the dump searched next is read by the same
  // name, so the comparison has to come first.
  restaurant_testing::paper::expect_golden("receipt_bilingual_576", jobs[0].bytes, 576);
  const std::string dump = restaurant_testing::paper::dump_of("receipt_bilingual_576");
  for (std::string_view want : {"Invoice No.", "T1-000001", "Item BURGER", "Cash tendered", "20.00", "Change", "3.50"})
    EXPECT_NE(dump.find(want), std::string::npos) << want;
  EXPECT_EQ(dump.find("REPRINT"), std::string::npos);

  // From the interface: a copy, never the drawer.
  auto copy = t.r().print_receipt(paid->invoice_local_id);
  ASSERT_TRUE(copy) << copy.error().message;
  EXPECT_TRUE(copy->ok);
  jobs = t.printed().jobs();
  ASSERT_EQ(jobs.size(), 2u);
  // The copy begins straight with the initialise command; a pulse would have come before it.
  EXPECT_EQ(jobs[1].bytes[0], 0x1B);
  EXPECT_EQ(jobs[1].bytes[1], 0x40);
  const std::string text = bytes_text(jobs[1].bytes);
  // A missing mark makes find return npos, the largest value there is, so the comparison fails in
  // that case too.
  EXPECT_LT(text.find("REPRINT"), text.find("Invoice No."));

  // An English-only outlet prints no Arabic lines.
  auto data = t.r().app().get_receipt(paid->invoice_local_id, false);
  ASSERT_TRUE(data) << data.error().message;
  auto& c = data->company;
  // Clears the Arabic texts in the receipt data that was loaded, not in the outlet's settings. The
  // document decides from these fields whether it is bilingual, as the check on `bilingual` shows.
  for (auto* ar : {&c.company_name_ar, &c.tax_name_ar, &c.tax_id_label_ar, &c.invoice_title_ar, &c.credit_note_title_ar,
                   &c.receipt_title_ar, &c.receipt_credit_note_title_ar})
    ar->reset();
  auto lines = t.r().db([&](pos_core::db::Connection& conn) {
    return settle::load_invoice_lines(conn, paid->invoice_local_id);
  });
  ASSERT_TRUE(lines && *lines);
  auto order = t.r().get_order_local("O-1");
  ASSERT_TRUE(order);
  auto setup = t.r().db([&](pos_core::db::Connection& conn) {
    return printing::load_setup(conn, t.r().clock(), std::string("T1"), std::nullopt);
  });
  ASSERT_TRUE(setup) << setup.error().message;
  const printing::ReceiptSettings settings;
  const std::optional<std::string> cashier = "Sara";
  const std::optional<record::OrderRecord> found = *order;
  // Builds the document directly from its sources, without going through print_receipt. So the
  // same sale can be laid out in English alone, and no job is sent to a printer.
  const printing::doc::Doc english = printing::receipt_doc({*data, *lines, found, *setup, settings, cashier});
  EXPECT_FALSE(english.bilingual);
  auto job = printing::doc::render_all(pos_core::escpos::preset_80(), {english}, nullptr);
  ASSERT_TRUE(job) << job.error().message;
  restaurant_testing::paper::expect_golden("receipt_english_576", *job, 576);
}

// O-1 settled in cash with its receipt on a network printer on loopback
// that behaves as `kind` says.
struct LoopbackReceipt {
  // Comes before the till because the till needs its port, and because members are destroyed in
  // reverse: the till goes first while the printer is still there. Code that unpacks this struct
  // into names also relies on the order of the members.
  std::unique_ptr<tavelo_testing::FakePrinter> paper;
  // Uses the real network connector behind the recorder, so a test can compare the job that was
  // sent with the bytes that arrived.
  SettleTill t{kSettings, std::make_shared<printing::TcpConnector>()};
  RestResult<SettleResult> paid;

  // The settlement runs while the object is being built, and its result is kept, not checked. A
  // test has to look at `paid` before it uses anything else.
  explicit LoopbackReceipt(tavelo_testing::FakePrinterOptions kind = {})
      : paper(tavelo_testing::FakePrinter::start(kind)) {
    t.bill_printer(paper->port());
    t.order();
    paid = t.settle(input(kNone, "all", R"([{"modeOfPayment":"Mode 0","amount":"16.50"}])",
                          R"(,"tendered":"20","printReceipt":true)"));
  }
};

TEST(Receipts, OnANetworkPrinterOnLoopback) {
  LoopbackReceipt r;
  auto& paper = r.paper;
  const auto& paid = r.paid;
  ASSERT_TRUE(paid) << paid.error().message;
  ASSERT_TRUE(paid->receipt);
  EXPECT_TRUE(paid->receipt->ok) << paid->receipt->problem.value_or("");
  // The bytes are complete once the connection has closed, so the test waits for that before it
  // reads them.
  ASSERT_TRUE(paper->wait_closed(1, std::chrono::seconds(10)));
  const auto conns = paper->connections();
  ASSERT_EQ(conns.size(), 1u);
  const auto& bytes = conns[0].bytes;
  ASSERT_GE(bytes.size(), 7u);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 7),
            (std::vector<std::uint8_t>{0x1B, 0x70, 0x00, 0x19, 0xFA, 0x1B, 0x40}));
  // The received bytes are saved first, because the dump below is made from that file.
  restaurant_testing::paper::write_file(restaurant_testing::paper::artefact("receipt_loopback.escpos"),
                                        std::string(bytes.begin(), bytes.end()));
  const std::string dump = restaurant_testing::paper::dump_of("receipt_loopback");
  for (std::string_view want : {"Invoice No.", "T1-000001", "Change", "3.50", "Cash tendered"})
    EXPECT_NE(dump.find(want), std::string::npos) << want;
}

// The receipt has its own outcome beside the sale's. With no bill printer the answer says so and
// gives no printer name, and the part is settled all the same.
TEST(Receipts, OffOnThisDeviceAndNoBillPrinter) {
  SettleTill t;
  t.order();
  auto paid = t.settle(input(kNone, "all", R"([{"modeOfPayment":"Mode 1","amount":"16.50"}])",
                             R"(,"printReceipt":true)"));
  ASSERT_TRUE(paid) << paid.error().message;
  ASSERT_TRUE(paid->receipt);
  EXPECT_EQ(json::to_string(json::to_value(*paid->receipt)),
            R"({"ok":false,"printer":null,"problem":"No bill printer is set up on this device"})");
  EXPECT_TRUE(paid->settled);  // the sale stands

  auto options = *t.r().print_options();
  options.receipt_mode = printing::ReceiptMode::Never;
  ASSERT_TRUE(t.r().db([&](pos_core::db::Connection& c) { return printing::save_print_options(c, options); }));
  auto off = t.r().print_receipt(paid->invoice_local_id);
  ASSERT_TRUE(off);
  // The message itself contains a closing bracket followed by a quote, which would end a plain raw
  // string too early. The extra x in the delimiter prevents that.
  EXPECT_EQ(json::to_string(json::to_value(*off)),
            R"x({"ok":false,"printer":null,"problem":"Receipts are not printed on this device (Settings, Printers)"})x");
  auto missing = t.r().print_receipt("nope");
  EXPECT_TRUE(missing);  // receipts off: nothing is looked up
}

// The sale is stored before the printer is tried, so a dead printer shows up in the receipt's
// outcome and not as a failed settlement.
TEST(Receipts, APrinterThatFailsLeavesThePartSettled) {
  SettleTill t(kSettings, std::make_shared<DeadPrinter>());
  t.bill_printer();
  t.order();
  auto paid = t.settle(input(kNone, "all", R"([{"modeOfPayment":"Mode 0","amount":"16.50"}])",
                             R"(,"printReceipt":true)"));
  ASSERT_TRUE(paid) << paid.error().message;
  EXPECT_TRUE(paid->settled);
  EXPECT_FALSE(paid->invoice_local_id.empty());
  ASSERT_TRUE(paid->receipt);
  EXPECT_EQ(json::to_string(json::to_value(*paid->receipt)),
            R"({"ok":false,"printer":"Counter","problem":"Printer Counter is not reachable"})");
  // Paying again is refused even though no paper came out. The cashier gets the missing receipt as
  // a copy and does not take the money twice.
  EXPECT_EQ(t.settle(input(kNone, "all", R"([{"modeOfPayment":"Mode 0","amount":"16.50"}])")).error(),
            error::conflict("order O-1 is paid"));
}

// A receipt (the drawer pulse first) to a network printer that takes the
// connection but not the receipt: reported failed, with nothing promised and
// the cause worded as on the kitchen's paper (the printer by its name, never
// its address), and the sale stands.
void expect_receipt_fails_on(tavelo_testing::FakePrinterOptions kind, std::string_view want) {
  LoopbackReceipt r(kind);
  // Gives names to the three members of the struct in the order they are declared. They refer to
  // `r` and do not copy it.
  auto& [paper, t, paid] = r;
  ASSERT_TRUE(paid) << paid.error().message;
  EXPECT_TRUE(paid->settled);
  EXPECT_EQ(t.count("SELECT COUNT(*) FROM sales_invoice"), 1);
  ASSERT_TRUE(paid->receipt);
  EXPECT_FALSE(paid->receipt->ok);
  EXPECT_EQ(paid->receipt->printer, "Counter");
  const std::string problem = paid->receipt->problem.value_or("");
  EXPECT_EQ(problem, want);
  EXPECT_EQ(problem.find("127.0.0.1"), std::string::npos) << problem;
  EXPECT_EQ(problem.find("sent again"), std::string::npos) << problem;
  // One connection means the receipt was tried once. A second attempt could print part of it twice
  // or open the drawer again.
  ASSERT_EQ(paper->connections().size(), 1u);
  // The printer took fewer bytes than the job has, so the failure really came in the middle of the
  // receipt and not after it.
  EXPECT_LT(paper->taken(0), t.printed().jobs().at(0).bytes.size());
}

TEST(Receipts, APrinterThatResetsMidReceiptFailsIt) {
  // The printer drops the connection after 100 bytes, by which time the pulse at the start has
  // already gone out.
  expect_receipt_fails_on({.reset_after = 100}, "Printer Counter: no answer");
}

// Slow: the 10 seconds a printer has to take a job.
TEST(ReceiptsSlow, APrinterThatStopsReadingFailsTheReceipt) {
  expect_receipt_fails_on({.stop_reading = true}, "Printer Counter: the job was not accepted in time");
}

TEST(BillPrinter, OutcomesOfAJob) {
  SettleTill t;
  t.bill_printer();
  auto printer = t.r().db([](pos_core::db::Connection& c) { return printing::bill_printer(c); });
  ASSERT_TRUE(printer && *printer);
  // With a printer but no documents the outcome still names the printer. Without a printer, the
  // next case, the name stays empty. Neither sends a job, not even to open the drawer.
  const auto nothing = t.r().print_docs_with(*printer, {}, true);
  EXPECT_EQ(json::to_string(json::to_value(nothing)), R"({"ok":false,"printer":"Counter","problem":"Nothing to print"})");
  const auto none = t.r().print_docs_with(std::nullopt, {printing::doc::Doc{}}, false);
  EXPECT_EQ(none.problem, std::string(printing::kNoBillPrinter));
  EXPECT_FALSE(none.printer);
  EXPECT_TRUE(t.printed().jobs().empty());
  // An outcome can also be read from an array in the order ok, printer, problem. The fourth value
  // may be left out and then reads as false.
  const auto read = json::read<printing::PrintOutcome>(parsed(R"([true,"Counter",null])"));
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->ok);
  EXPECT_FALSE(read->unconfirmed);
  // `unconfirmed` is written when it is true; the outcomes compared elsewhere in these tests do
  // not show it.
  EXPECT_EQ(json::to_string(json::to_value(printing::PrintOutcome{true, "Counter", std::nullopt, true})),
            R"({"ok":true,"printer":"Counter","problem":null,"unconfirmed":true})");
}

// Of three bills the second is paid, so two papers are printed. They are numbered among
// themselves: bill-1 becomes "Bill 1 of 2" and bill-3 becomes "Bill 2 of 2", and no guest looks
// for a third paper.
TEST(GuestBill, OnePaperPerUnpaidPartNumberedAmongThePapers) {
  SettleTill t;
  t.bill_printer();
  t.order();
  const std::string item = R"({"mode":"item","bills":3,"assign":{"L1":0,"L2":1,"L3":2}})";
  ASSERT_TRUE(t.settle(input(item, "bill-2", R"([{"modeOfPayment":"Mode 0","amount":"10.00"}])")));
  auto request = json::read<bill::BillRequest>(parsed(R"({"orderLocalId":"O-1","split":)" + item + "}"));
  ASSERT_TRUE(request);
  auto printed = t.r().print_bill_as(*request, std::nullopt);
  ASSERT_TRUE(printed) << printed.error().message;
  ASSERT_TRUE(printed->print);
  EXPECT_TRUE(printed->print->ok) << printed->print->problem.value_or("");
  // Printing the guest bill moves the order on to "billed", although one of its parts was already
  // paid.
  EXPECT_EQ(printed->order.status, "billed");
  const auto jobs = t.printed().jobs();
  ASSERT_EQ(jobs.size(), 2u);  // the drawer of the cash payment, then the bills
  const std::string text = bytes_text(jobs[1].bytes);
  const auto first = text.find("Bill 1 of 2");
  const auto second = text.find("Bill 2 of 2");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_EQ(text.find("Bill 3"), std::string::npos);
  EXPECT_NE(text.find("To pay SAR"), std::string::npos);
  EXPECT_NE(text.find("Table"), std::string::npos);
}


// ---- money after each step: the X report against the till's own rows ----

// Minor units of a decimal text.
std::int64_t minor_of(std::string_view text) { return bill::dec(text).to_minor_units(2).value_or(-1); }

// Rows with the same label are added together, so the comparison does not depend on how many rows
// the report uses for a mode. The map also removes any difference in their order.
std::map<std::string, std::int64_t> by_label(const std::vector<day_report::Amount>& rows) {
  std::map<std::string, std::int64_t> out;
  for (const auto& a : rows) out[a.label] += minor_of(a.amount);
  return out;
}

// What the till's rows say, mode by mode: taken (the invoices' payment rows,
// returns negative, and the shares held on bills) and given back (the
// returns' rows and the shares refunded by voids).
struct Books {
  // Both maps go by mode of payment and hold minor units. A return lowers `taken` and raises
  // `back`, so `back` is always a positive amount given out.
  std::map<std::string, std::int64_t> taken, back;
  // This money is also part of `taken`; it is kept apart to be compared with the report's total of
  // open bills.
  std::int64_t held = 0;
};

// Adds up the till's money from three sources: the payment rows of invoices, the shares held on
// bills and the refunds in the audit log. It works without the report's own code, so an error
// there cannot cancel itself out here.
Books books(SettleTill& t) {
  Books b;
  auto rows = t.r().db([&](pos_core::db::Connection& c) -> RestResult<void> {
    // Invoices that were refused when synced are left out, as they do not count as sales.
    auto st = TRY(c.prepare("SELECT p.mode_of_payment, p.amount_minor, s.is_return FROM sales_invoice_payment p JOIN "
                            "sales_invoice s ON s.local_id = p.invoice_local_id WHERE s.sync_state != 'refused'"));
    while (TRY(st.step())) {
      // The rows of a return are negative. A refund of 3.00 is stored as -300, which takes 300 off
      // `taken` here and adds 300 to `back` on the next line.
      b.taken[st.text(0)] += st.int64(1);
      if (st.int64(2)) b.back[st.text(0)] -= st.int64(1);
    }
    auto held = TRY(c.prepare("SELECT payments_json FROM rest_bill"));
    while (TRY(held.step())) {
      const json::Value rows = parsed(held.text(0));
      for (const auto& row : rows.as_array()) {
        // The shares are money in the drawer without an invoice yet, so they count as taken. When
        // the last share is paid they leave this table and come in through the invoice rows, once.
        b.taken[row.find("mode_of_payment")->as_string()] += minor_of(row.find("amount")->as_string());
        b.held += minor_of(row.find("amount")->as_string());
      }
    }
    auto refunded =
        TRY(c.prepare("SELECT detail_json FROM audit_event WHERE event_type = 'bill_payments_refunded'"));
    while (TRY(refunded.step())) {
      const json::Value detail = parsed(refunded.text(0));
      // A void has deleted the bill these shares were held on, so they are no longer in `taken`.
      // They are added to `back` alone; subtracting them from `taken` as well would remove them
      // twice.
      for (const auto& row : detail.find("payments")->as_array())
        b.back[row.find("mode_of_payment")->as_string()] += minor_of(row.find("amount")->as_string());
    }
    return {};
  });
  EXPECT_TRUE(rows) << rows.error().message;
  // A mode whose payments and returns cancel out is dropped, and the report's side gets the same
  // treatment, so it does not matter whether the report lists such a mode with zero. erase gives
  // the next position, which is why the loop steps forward just in the other case.
  for (auto it = b.taken.begin(); it != b.taken.end();) it = it->second == 0 ? b.taken.erase(it) : std::next(it);
  return b;
}

// The X report of the open day, checked against the rows: payments by
// mode, what went back by mode, the held shares and the drawer of the
// card mode (no float).
day_report::DayReport expect_x_adds_up(SettleTill& t, std::string_view step) {
  // Needs an open shift, because without one there is no X report to compare. The report is
  // returned so that a test can check single figures in it.
  auto status = t.r().day_status();
  EXPECT_TRUE(status) << step << ": " << status.error().message;
  if (!status || !status->report) {
    ADD_FAILURE() << step << ": no X report";
    // The failure is already recorded, and an empty report lets the calling test go on to its own
    // checks.
    return {};
  }
  const day_report::DayReport& r = *status->report;
  const Books b = books(t);
  auto payments = by_label(r.payments);
  for (auto it = payments.begin(); it != payments.end();) it = it->second == 0 ? payments.erase(it) : std::next(it);
  EXPECT_EQ(payments, b.taken) << step;
  EXPECT_EQ(by_label(r.refunds_by_mode), b.back) << step;
  EXPECT_EQ(minor_of(r.open_bills_total), b.held) << step;
  const auto expected = [&](std::string_view mode) {
    for (const auto& e : r.expected)
      if (e.mode_of_payment == mode) return minor_of(e.amount);
    return std::int64_t{0};
  };
  // Mode 1 is the card mode and has no float, so the amount expected in the drawer has to equal
  // what was taken. A mode with no row counts as zero on both sides.
  EXPECT_EQ(expected("Mode 1"), b.taken.contains("Mode 1") ? b.taken.at("Mode 1") : 0) << step;
  return r;
}

// The day opened with no float, so that the X report counts from the
// first payment on.
void open_day(SettleTill& t) {
  // With a float of 0 the expected amounts consist of payments alone.
  auto shift = t.r().app().open_shift("0");
  ASSERT_TRUE(shift) << shift.error().message;
}

// O-1 at T1: one dish at `rate`.
void order_of(SettleTill& t, std::string_view rate) {
  // Opens the day as well, so the tests that use this helper do not call open_day themselves. A
  // bill with a single dish makes its total equal to `rate`, which is handy for totals that do not
  // divide evenly.
  open_day(t);
  auto made = order_create(t.r(), parsed(fmt::format(
                                      R"({{"local_id":"O-1","order_type":"dine_in","table":"T1","covers":3,"items":[)"
                                      R"({{"line_id":"L1","item_code":"BURGER","qty":"1","rate":"{}"}}]}})",
                                      rate)));
  ASSERT_TRUE(made) << made.error().message;
}

// 18.40 in three parts is 6.13, 6.13 and 6.14. After the first share is paid, other spellings of
// its id must not be accepted as a fresh share, since the bill would then record the same share
// twice.
TEST(Settlement, AShareIsPaidOnceUnderItsOneSpelling) {
  SettleTill t;
  order_of(t, "18.40");
  const std::string equal = R"({"mode":"equal","parts":3})";
  auto first = t.settle(input(equal, "part-1", pay("Mode 0", "6.13")));
  ASSERT_TRUE(first) << first.error().message;
  struct Case {
    std::string part;
    RestError error;
  };
  // A lenient reading of the number would turn "part-+1" and "part-01" into 1. They have to be
  // unknown parts, while the exact id gets the answer that it is already paid.
  const std::vector<Case> cases = {
      {"part-1", error::conflict("part-1 is already paid")},
      {"part-+1", RestError(ErrorCode::NotFound, "Bill part part-+1 not found")},
      {"part-01", RestError(ErrorCode::NotFound, "Bill part part-01 not found")},
      {"part-001", RestError(ErrorCode::NotFound, "Bill part part-001 not found")},
      {"part-1 ", RestError(ErrorCode::NotFound, "Bill part part-1  not found")},
      {"part--1", RestError(ErrorCode::NotFound, "Bill part part--1 not found")},
      {"part-4", RestError(ErrorCode::NotFound, "Bill part part-4 not found")},
  };
  for (const Case& c : cases) {
    auto again = t.settle(input(equal, c.part, pay("Mode 0", "6.13")));
    ASSERT_FALSE(again) << c.part;
    EXPECT_EQ(again.error(), c.error) << c.part;
    auto request = json::read<bill::BillRequest>(parsed(R"({"orderLocalId":"O-1","split":)" + equal + "}"));
    // Reserving a part checks the id in the same way as paying it, so a wrong spelling cannot hold
    // a part either.
    auto held = t.r().reserve_bill_part(*request, c.part);
    if (c.part == "part-1") continue;  // a share of the bill: reserved (refused at payment)
    ASSERT_FALSE(held) << c.part;
    EXPECT_EQ(held.error(), c.error) << c.part;
  }
  // One share taken: 6.13 in the drawer, nothing more.
  EXPECT_EQ(t.text("SELECT paid_amount FROM rest_bill"), "6.13");
  const auto x = expect_x_adds_up(t, "one share");
  // The drawer holds one share, 613, after all the refused attempts.
  EXPECT_EQ(by_label(x.payments).at("Mode 0"), 613);
  ASSERT_TRUE(t.settle(input(equal, "part-2", pay("Mode 0", "6.13"))));
  auto last = t.settle(input(equal, "part-3", pay("Mode 0", "6.14")));
  ASSERT_TRUE(last) << last.error().message;
  EXPECT_TRUE(last->settled);
  EXPECT_EQ(t.invoiced(), 1840);
  EXPECT_EQ(t.paid_in(), 1840);
  // The three shares add up to the bill exactly, so the invoice has no difference to book as
  // change.
  EXPECT_EQ(t.count("SELECT change_amount_minor FROM sales_invoice"), 0);
  expect_x_adds_up(t, "all shares");
}

TEST(Settlement, TheDrawerOpensOnlyForThisPaymentsCash) {
  SettleTill t;
  open_day(t);
  t.bill_printer();
  t.order();
  const std::string equal = R"({"mode":"equal","parts":2})";
  const std::vector<std::uint8_t> pulse(printing::kDrawerPulse.begin(), printing::kDrawerPulse.end());
  // Counts the jobs that contain the pulse anywhere, so it finds a drawer job and a receipt that
  // carries the pulse alike.
  const auto pulses = [&] {
    std::size_t n = 0;
    for (const auto& job : t.printed().jobs())
      if (std::search(job.bytes.begin(), job.bytes.end(), pulse.begin(), pulse.end()) != job.bytes.end()) ++n;
    return n;
  };
  ASSERT_TRUE(t.settle(input(equal, "part-1", pay("Mode 0", "8.25"))));
  EXPECT_EQ(pulses(), 1u) << "cash opens the drawer";
  // The last share by card with its receipt: the invoice holds the first
  // share's cash too, but this payment takes none.
  auto last = t.settle(input(equal, "part-2", pay("Mode 1", "8.25", "slip-9"), R"(,"printReceipt":true)"));
  ASSERT_TRUE(last) << last.error().message;
  ASSERT_TRUE(last->receipt && last->receipt->ok);
  EXPECT_EQ(pulses(), 1u) << "no pulse for a card share";
  const auto jobs = t.printed().jobs();
  EXPECT_EQ(jobs.back().bytes[0], 0x1B);
  EXPECT_EQ(jobs.back().bytes[1], 0x40);
  expect_x_adds_up(t, "cash then card");
}

// Shares are rounded down and the last one takes the remainder: 51.05 / 3 gives 17.01 twice, and
// 51.05 - 34.02 = 17.03. The amounts quoted at the start have to stay the same while the shares
// are paid.
TEST(Settlement, EqualSharesKeepTheAmountsOfTheBillTotal) {
  SettleTill t;
  order_of(t, "51.05");
  const std::string equal = R"({"mode":"equal","parts":3})";
  const std::vector<std::string> quoted = {"17.01", "17.01", "17.03"};
  auto view = t.quote(equal);
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(view->equal_amounts, quoted);
  for (const std::string part : {"part-1", "part-2"}) {
    auto paid = t.settle(input(equal, part, pay("Mode 0", "17.01")));
    ASSERT_TRUE(paid) << part << ": " << paid.error().message;
    view = t.quote(equal);
    ASSERT_TRUE(view) << view.error().message;
    // Dividing what is left again after the first share would give 34.04 / 2 = 17.02, and the
    // guests would be asked for other amounts than they were told.
    EXPECT_EQ(view->equal_amounts, quoted) << "after " << part;
    expect_x_adds_up(t, part);
  }
  EXPECT_EQ(view->due, "17.03");
  auto last = t.settle(input(equal, "part-3", pay("Mode 0", "17.03")));
  ASSERT_TRUE(last) << last.error().message;
  EXPECT_TRUE(last->settled);
  EXPECT_EQ(t.invoiced(), 5105);
}

TEST(Receipts, AnEqualShareGetsItsPaymentSlipAndTheLastTheReceiptWithChange) {
  // Share 1 is paid with a 10 note; the receipt of the last share shows all
  // the cash handed over on the bill and all the change given.
  struct Case {
    std::string last;  // the second share's payment
    std::string change, tendered, change_on_receipt;
  };
  // The first share adds 10.00 tendered and 1.75 change in both cases. A second share in cash with
  // 20 gives 11.75 back, so the receipt shows 30.00 and 13.50. A second share by card adds
  // nothing, so the receipt keeps 10.00 and 1.75.
  const std::vector<Case> cases = {
      {pay("Mode 0", "8.25") + R"(,"tendered":"20")", "11.75", "30.00", "13.50"},
      {pay("Mode 1", "8.25", "slip-4"), "0.00", "10.00", "1.75"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    SettleTill t;
    t.bill_printer();
    t.manager();
    t.order();
    // The table's waiter is the manager; Sara, signed in, takes the money.
    auto waiter = t.update(R"([{"op":"header","waiter":"boss"}])");
    ASSERT_TRUE(waiter) << waiter.error().message;
    ASSERT_EQ(waiter->waiter, "boss");
    const std::string equal = R"({"mode":"equal","parts":2})";
    auto first = t.settle(input(equal, "part-1", pay("Mode 0", "8.25"), R"(,"tendered":"10","printReceipt":true)"));
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->change, "1.75");
    ASSERT_TRUE(first->receipt);
    EXPECT_TRUE(first->receipt->ok);
    auto jobs = t.printed().jobs();
    ASSERT_EQ(jobs.size(), 1u);
    const std::vector<std::uint8_t> pulse(printing::kDrawerPulse.begin(), printing::kDrawerPulse.end());
    EXPECT_TRUE(std::equal(pulse.begin(), pulse.end(), jobs[0].bytes.begin())) << "the slip carries the pulse";
    const std::string slip = bytes_text(jobs[0].bytes);
    // An equal share has no invoice yet, so its paper is a payment slip: which share it is, the
    // cash and change of this payment, what is still due, and that the receipt follows with the
    // last share.
    for (std::string_view want : {"Payment slip", "Share 1 of 2", "Cash tendered", "10.00", "Change", "1.75",
                                  "Still due", "8.25", "The receipt is printed with the last share", "Cashier",
                                  "Sara"})
      EXPECT_NE(slip.find(want), std::string::npos) << want;
    EXPECT_EQ(slip.find("The Boss"), std::string::npos) << "the slip names the waiter, not who took the money";

    // `last` holds the payments array and perhaps more fields after it. It is cut behind the
    // closing bracket, because input takes the array and the extra fields as two arguments.
    const std::size_t comma = c.last.find("]");
    auto last = t.settle(input(equal, "part-2", c.last.substr(0, comma + 1), c.last.substr(comma + 1) +
                                                                             R"(,"printReceipt":true)"));
    ASSERT_TRUE(last) << last.error().message;
    EXPECT_EQ(last->change, c.change);
    ASSERT_TRUE(last->receipt && last->receipt->ok);
    jobs = t.printed().jobs();
    ASSERT_EQ(jobs.size(), 2u);
    const std::string receipt = bytes_text(jobs[1].bytes);
    for (const std::string& want : {std::string("Cash tendered"), c.tendered, std::string("Change"), c.change_on_receipt,
                                    std::string("Sara")})
      EXPECT_NE(receipt.find(want), std::string::npos) << want;
    EXPECT_EQ(t.invoiced(), 1650);
    EXPECT_EQ(t.paid_in(), 1650);
    // The cash of both shares is merged into one row, and its tendered amount is the sum of the
    // notes handed over: 3000 in the first case and 1000 in the second.
    EXPECT_EQ(t.count("SELECT tendered_minor FROM sales_invoice_payment WHERE mode_of_payment = 'Mode 0'"),
              *bill::dec(c.tendered).to_minor_units(2));
  }
}

// What a void's dialog shows going back (the bill's "taken"), as the void
// carries it: `,"refunds":[...]`.
std::string shown_of(const json::Value& taken) {
  // Turns the bill's own list of money taken into the names the void command reads. The receipt
  // number is sent when there is one, which a held share does not have, and the account flag when
  // it is set. The text starts with a comma, so it can be added to an object that is still open.
  json::Value rows = json::Value::array();
  for (const json::Value& t : taken.as_array()) {
    json::Value r = json::Value::object();
    r.push_member("mode", *t.find("mode"));
    r.push_member("amount", *t.find("amount"));
    if (t.find("receiptNo")->is_string()) r.push_member("receipt_no", *t.find("receiptNo"));
    if (t.find("onAccount")->as_bool()) r.push_member("on_account", true);
    rows.push(std::move(r));
  }
  return R"(,"refunds":)" + json::to_string(rows);
}

// A whole-order void with money taken is its refund: said, recorded, given
// back mode by mode, and counted by the X and Z.
TEST(VoidRefund, SharesHeldOnTheBillGoBackAndAreCountedByMode) {
  SettleTill t;
  open_day(t);
  t.manager();
  t.bill_printer();
  t.order();
  const std::string equal = R"({"mode":"equal","parts":2})";
  ASSERT_TRUE(t.settle(input(equal, "part-1", pay("Mode 1", "8.25", "slip-1"))));
  expect_x_adds_up(t, "share taken");

  // The bill says what was taken, for the void dialog.
  auto view = t.quote(R"({"mode":"none"})");
  ASSERT_TRUE(view) << view.error().message;
  // A held share has neither an invoice nor a receipt number. It is listed although this quote
  // asks for no split, so the void dialog need not know how the bill was divided.
  EXPECT_EQ(json::to_string(view->taken),
            R"([{"mode":"Mode 1","amount":"8.25","reference":"slip-1","cash":false,"invoiceLocalId":null,)"
            R"("receiptNo":null,"onAccount":false,"customer":null}])");
  auto plain = order_void(t.r(), parsed(R"({"local_id":"O-1","reason":"left"})"));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message, "Conflict: order O-1 has 8.25 taken on its bill: take the rest of the bill, or a "
                                   "manager voids it to refund it");

  // The void carries back the list the bill has just shown. The manager thus approves the amounts
  // that were on the screen.
  auto voided = order_void(t.r(), parsed(R"({"local_id":"O-1","reason":"left","approved_by":"boss",)"
                                         R"("approver_pin":"1357")" + shown_of(view->taken) + "}"));
  ASSERT_TRUE(voided) << voided.error().message;
  EXPECT_EQ(voided->status, "void");
  // The share is gone from the bill and so from the money taken, while the refund by mode shows
  // 825 for the card. No bill is open any longer.
  const auto x = expect_x_adds_up(t, "refunded");
  EXPECT_EQ(x.bill_refunds, 1u);
  EXPECT_EQ(x.bill_refunds_total, "8.25");
  EXPECT_EQ(by_label(x.refunds_by_mode), (std::map<std::string, std::int64_t>{{"Mode 1", 825}}));
  EXPECT_EQ(x.open_bills, 0u);
  // The refund slip on the bill printer, with no pulse for a card.
  const auto jobs = t.printed().jobs();
  ASSERT_FALSE(jobs.empty());
  // The refund slip is the last job sent. It gives the card's reference and says the refund is
  // made on its terminal, since the till cannot return card money itself.
  const std::string slip = bytes_text(jobs.back().bytes);
  for (std::string_view want : {"Refund", "Order voided", "Mode 1", "8.25", "slip-1", "Refunded on its terminal",
                                "Approved by", "The Boss", "left", "Total refunded"})
    EXPECT_NE(slip.find(want), std::string::npos) << want;
  EXPECT_EQ(jobs.back().bytes[0], 0x1B);
  EXPECT_EQ(jobs.back().bytes[1], 0x40);
}

// Bill-1 is worth 5.00 and is paid with 3.00 in cash and 2.00 by card. It has an invoice, so the
// void has to reverse it with a return, where a held share needs just an audit event.
TEST(VoidRefund, TheOrdersReceiptsAreReturnedInTheModesTheyWerePaid) {
  SettleTill t;
  open_day(t);
  t.manager();
  t.order();
  const std::string item = R"({"mode":"item","bills":2,"assign":{"L1":0,"L2":1,"L3":1}})";
  auto first = t.settle(input(item, "bill-1",
                              R"([{"modeOfPayment":"Mode 0","amount":"3.00"},)"
                              R"({"modeOfPayment":"Mode 1","amount":"2.00","reference":"slip-7"}])"));
  ASSERT_TRUE(first) << first.error().message;
  expect_x_adds_up(t, "bill 1 paid");
  auto view = t.quote(item);
  ASSERT_TRUE(view) << view.error().message;
  // Two payments made one invoice, so the list has two entries that name the same receipt.
  ASSERT_EQ(view->taken.as_array().size(), 2u);
  EXPECT_EQ(view->taken.as_array()[1].find("receiptNo")->as_string(), "T1-000001");

  auto voided = order_void(t.r(), parsed(R"({"local_id":"O-1","reason":"wrong table","approved_by":"boss",)"
                                         R"("approver_pin":"1357")" + shown_of(view->taken) + "}"));
  ASSERT_TRUE(voided) << voided.error().message;
  EXPECT_EQ(voided->status, "void");
  // One return, against the sale, queued behind it, each mode getting back
  // what it paid.
  EXPECT_EQ(t.count("SELECT COUNT(*) FROM sales_invoice WHERE is_return = 1 AND return_against_local_id = '" +
                    first->invoice_local_id + "'"),
            1);
  // The return repeats the rows of the sale with the sign turned: -300 in cash and -200 by card,
  // which keeps its reference. The dash stands for a row without one.
  EXPECT_EQ(t.text("SELECT group_concat(mode_of_payment || '=' || amount_minor || '/' || COALESCE(reference, '-'), "
                   "',') FROM (SELECT p.* FROM sales_invoice_payment p JOIN sales_invoice s ON s.local_id = "
                   "p.invoice_local_id WHERE s.is_return = 1 ORDER BY p.idx)"),
            "Mode 0=-300/-,Mode 1=-200/slip-7");
  // Follows the dependency from the return's event to the sale's event. The return must not be
  // sent first, because the invoice it refers to would not be known yet.
  EXPECT_EQ(t.count("SELECT COUNT(*) FROM sync_outbox r JOIN sync_outbox s ON r.depends_on_event_id = s.event_id "
                    "JOIN sales_invoice i ON i.local_id = r.aggregate_local_id WHERE i.is_return = 1 AND "
                    "s.aggregate_local_id = '" +
                    first->invoice_local_id + "'"),
            1);
  const auto x = expect_x_adds_up(t, "returned");
  EXPECT_EQ(x.refunds_count, 1u);
  // The total of the returns is negative, like the invoices it comes from, while the amounts by
  // mode are positive.
  EXPECT_EQ(x.refunds_total, "-5.00");
  EXPECT_EQ(by_label(x.refunds_by_mode), (std::map<std::string, std::int64_t>{{"Mode 0", 300}, {"Mode 1", 200}}));
  // Voided once: a second void finds nothing to give back.
  auto again = order_void(t.r(), parsed(R"({"local_id":"O-1","reason":"x"})"));
  // The second void succeeds without a PIN or refunds, because the order has no money left to give
  // back. The number of returns stays at one.
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(t.count("SELECT COUNT(*) FROM sales_invoice WHERE is_return = 1"), 1);
}

}  // namespace
}  // namespace restaurant_core::service
