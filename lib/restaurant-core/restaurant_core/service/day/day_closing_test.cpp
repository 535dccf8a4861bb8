// Closing the business day on a started restaurant service: a real database
// in a temporary folder, the fake clock, the outlet "Riyadh Main" (cash mode
// "Mode 0"), the cashier Sara and the manager Maha.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "pos_core/base/utf8.hpp"
#include "pos_core/escpos/profile.hpp"
#include "restaurant_core/printing/printers.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/held_printer.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using namespace day_close;
using pos_core::types::ShiftAmount;
using restaurant_testing::HeldPrinter;
using restaurant_testing::Service;
using tavelo_testing::parsed;

// With no open_orders_at_day_close in them, these settings let a close carry open orders over when
// its input asks for it. The blocking fixture below sets that key and refuses them even then.
constexpr std::string_view kCarry = R"({"enabled":1})";

// Each test starts with the manager signed in and no shift open, so a test that needs one calls
// open_shift first. Signing in as "sara" replaces the manager. That is how the tests about
// approval and roles switch the person who closes.
class ClosingTheDay : public ::testing::Test {
 protected:
  // Both arguments have defaults because TEST_F needs a fixture it can build without arguments.
  // Derived fixtures pass other settings or a printer from their own default constructors. The
  // settings are handed over while the service is built, so a test that needs different ones needs
  // its own fixture.
  explicit ClosingTheDay(std::string_view settings = kCarry,
                         std::shared_ptr<const printing::PrinterConnector> printer = nullptr)
      : s_(settings, [printer](service::Setup& setup) {
          // Without a printer the connector already in the setup stays. The lambda holds its own
          // copy of the shared pointer, so the printer outlives the constructor's argument.
          if (printer) setup.connector = printer;
          setup.fonts = std::make_shared<printing::PrintFonts>(printing::PrintFonts::load_dir(TAVELO_PRINT_FONTS));
        }) {
    using restaurant_testing::catalogue_item_sql;
    // The codes must be the ones order() sends in its item lines.
    s_.exec(catalogue_item_sql("BURGER", "500") + catalogue_item_sql("COLA", "150"));
    auto& app = s_.restaurant().app();
    // The two PINs and roles are what the permission tests rest on: "sara" with 2468 has the
    // Cashier role, "mgr" with 1357 the Restaurant Manager role. The full name "Maha Saleh" is
    // what notes and reports print, while the audit record keeps the id "mgr".
    auto added = app.with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
      tavelo_testing::add_cashier(c, {"mgr", "Maha Saleh", "1357", {"Restaurant Manager"}});
      return {};
    });
    // EXPECT and not ASSERT, because a fatal assertion returns from the function and GoogleTest
    // does not allow that in a constructor.
    EXPECT_TRUE(added);
    app.refresh_session();
    // With the manager signed in, a close that differs from the expected cash needs a reason but
    // no PIN, which keeps most tests below short.
    EXPECT_TRUE(app.unlock("mgr", "1357"));
    s_.drain();
  }

  Restaurant& r() { return s_.restaurant(); }

  // With no sales in the shift the expected cash equals the opening amount, so a count of 10
  // closes a default shift without a reason. The ASSERT inside ends only this helper: the test is
  // marked failed but goes on.
  void open_shift(std::string_view opening = "10") {
    auto shift = r().app().open_shift(opening);
    ASSERT_TRUE(shift) << shift.error().message;
  }

  // A dine-in order at `table` (or a takeaway without one): BURGER x2, COLA x1.
  void order(std::string_view id, std::optional<std::string_view> table = "T1") {
    // A table order comes to 2 x 5.00 + 1 x 1.50 = 11.50. The takeaway payload has the burger line
    // alone and comes to 10.00. Doubled braces are how fmt writes one literal brace.
    const std::string payload =
        table ? fmt::format(R"({{"local_id":"{}","order_type":"dine_in","table":"{}","covers":2,"items":[)"
                            R"({{"line_id":"L1","item_code":"BURGER","qty":"2","rate":"5.00"}},)"
                            R"({{"line_id":"L2","item_code":"COLA","qty":"1","rate":"1.50"}}]}})",
                            id, *table)
              : fmt::format(R"({{"local_id":"{}","order_type":"takeaway","items":[)"
                            R"({{"line_id":"L1","item_code":"BURGER","qty":"2","rate":"5.00"}}]}})",
                            id);
    // The local id comes from the test, so later steps can address the order by a known name such
    // as "O-1".
    auto made = order_create(r(), parsed(payload));
    ASSERT_TRUE(made) << made.error().message;
  }

  // The label goes into the JSON exactly as given, blanks included, so a test can check how the
  // floor treats them. It is not escaped: a quote or a backslash in it would break the payload.
  void table_master(std::string_view name, std::string_view label) {
    auto saved = r().db([&](pos_core::db::Connection& c) {
      return store::upsert_master(c, "restaurant_table",
                                  parsed(fmt::format(R"({{"name":"{}","table_label":"{}"}})", name, label)),
                                  s_.clock().now());
    });
    ASSERT_TRUE(saved) << saved.error().message;
  }

  // Stores bill progress directly, without taking a payment: one of two equal parts is marked
  // paid. The request inside names the order "x", yet the floor lists the bill under `id`, so the
  // key it is saved under decides which order it belongs to.
  void part_paid(std::string_view id) {
    store::BillProgress progress;
    progress.request = parsed(R"({"orderLocalId":"x","split":{"mode":"equal","parts":2}})");
    progress.paid = {{"p1", ""}};
    progress.paid_amount = "0";
    auto saved = r().db([&](pos_core::db::Connection& c) { return store::save_bill(c, id, progress, s_.clock().now()); });
    ASSERT_TRUE(saved) << saved.error().message;
  }

  // The status is held twice, in the column and inside state_json, and both are changed so that
  // they agree whichever one is read. No command runs, so an order set to "paid" here has no
  // invoice behind it.
  void set_status(std::string_view id, std::string_view status) {
    s_.exec(fmt::format("UPDATE rest_order SET status = '{}', state_json = json_set(state_json, '$.status', '{}') "
                        "WHERE local_id = '{}'",
                        status, status, id));
  }

  // Keeps the order of the list, so comparing the result also checks how the floor sorts.
  std::vector<std::string> ids(const std::vector<OpenOrderView>& list) {
    std::vector<std::string> out;
    for (const auto& o : list) out.push_back(o.local_id);
    return out;
  }

  // The close's reply, then the shift it closed.
  RestResult<DayReportResult> close_reply(std::string_view input_json) {
    // Reading the input from JSON puts the key names, such as modeOfPayment and carryOver, under
    // test along with the close itself.
    auto input = json::read<CloseDayInput>(parsed(input_json));
    EXPECT_TRUE(input) << input.error();
    return r().close_day(*input);
  }
  // TRY hands a refused close straight back as the error. The last closed shift is read only after
  // a success, otherwise an earlier shift could be mistaken for the result.
  RestResult<pos_core::types::ShiftView> close(std::string_view input_json) {
    TRY(close_reply(input_json));
    auto last = TRY(r().last_closed());
    EXPECT_TRUE(last);
    return *last;
  }

  // Gives the text the open shift expects for the cash mode, or an empty text when it has no row
  // for it. A caller should check for empty before relying on the amount.
  std::string expected_cash() {
    auto shift = r().current_shift();
    EXPECT_TRUE(shift && *shift);
    for (const auto& row : (*shift)->expected)
      if (row.mode_of_payment == "Mode 0") return row.amount;
    return "";
  }

  // Settles O-1 whole in cash.
  RestResult<SettleResult> settle_o1() {
    // 11.50 is the whole of a table order without tax or service charge, so this suits an "O-1"
    // made by order() at a table on untaxed settings. The lock tests call it from a second thread.
    return r().settle_bill(*json::read<SettleInput>(
        parsed(R"({"request":{"orderLocalId":"O-1","split":{"mode":"none"}},"partId":"all",)"
               R"("payments":[{"modeOfPayment":"Mode 0","amount":"11.50"}]})")));
  }

  // Takes the newest event by id, so after two closes it describes the later one.
  std::string close_detail() {
    return s_.text("SELECT detail_json FROM audit_event WHERE event_type = 'day_closed' ORDER BY id DESC LIMIT 1");
  }

  Service s_;
};

// A printer that refuses every job.
class RefusingPrinter final : public printing::PrinterConnector {
 public:
  RestResult<printing::Delivery> send(const printing::PrinterConfig& p, std::span<const std::uint8_t>) const override {
    // Counted before the refusal, so a test can tell a job that was tried and refused from one
    // that was not sent at all.
    ++jobs;
    return error::fail(RestError(ErrorCode::Offline, "Printer " + p.name + " refused the job"));
  }
  RestResult<printing::PaperStatus> paper_status(const printing::PrinterConfig&) const override {
    return error::fail(RestError(ErrorCode::Offline, "no"));
  }
  RestResult<std::vector<std::string>> installed_printers() const override { return std::vector<std::string>{}; }
  // Mutable because send() is const in the interface, and atomic so that the count stays right if
  // a job is sent from another thread than the test's.
  mutable std::atomic<int> jobs{0};
};

// Stores one network printer named "Counter". Both fixtures that call this pass in their own
// connector, which receives the job together with this configuration. The name comes back in the
// print outcome and in the refusal text.
void add_bill_printer(Restaurant& r) {
  printing::PrinterConfig p;
  p.name = "Counter";
  p.host = "127.0.0.1";
  p.port = 9100;
  p.profile = pos_core::escpos::preset_80();
  // This flag is what makes it the bill printer. Without such a printer a close reports that none
  // is set up.
  p.receipt = true;
  auto saved = r.db([&](pos_core::db::Connection& c) { return printing::save_printers(c, {p}); });
  EXPECT_TRUE(saved) << saved.error().message;
}

// The printer comes first, so the service can be given it.
struct WithHeldPrinter {
  std::shared_ptr<HeldPrinter> held_ = std::make_shared<HeldPrinter>();
};

// Bases are built in the order they are listed, so held_ exists before ClosingTheDay's constructor
// receives it. As a member of this class it would be built after the base and be passed before its
// life began. Swapping the two bases would bring that back.
class ClosingTheDayHeldPrint : protected WithHeldPrinter, public ClosingTheDay {
 protected:
  ClosingTheDayHeldPrint() : ClosingTheDay(kCarry, held_) { add_bill_printer(r()); }
};

class ClosingTheDayRefusedPrint : public ClosingTheDay {
 protected:
  ClosingTheDayRefusedPrint() : ClosingTheDay(kCarry, refusing_) { add_bill_printer(r()); }
  // Static, so it exists before the base constructor is given it. The price is that one printer
  // serves all tests of this fixture and its job count carries on, so a test has to compare with
  // the count it started from.
  static inline std::shared_ptr<RefusingPrinter> refusing_ = std::make_shared<RefusingPrinter>();
};

class ClosingTheDayBlocking : public ClosingTheDay {
 protected:
  // The blanks and capitals are deliberate: the rule has to be recognised after trimming and
  // whatever its case.
  ClosingTheDayBlocking() : ClosingTheDay(R"({"enabled":1,"open_orders_at_day_close":"  BLOCK "})") {}
};

class ClosingTheDayWithProviders : public ClosingTheDay {
 protected:
  // Names "Mode 1" as the provider mode. A close then takes that mode's amount from the shift and
  // not from what was typed.
  ClosingTheDayWithProviders() : ClosingTheDay(R"({"enabled":1,"service_provider_mode":"Mode 1"})") {}
};

// ---- the floor ---------------------------------------------------------------

TEST_F(ClosingTheDay, TheFloorLabelsEachOrderByTheBestNameItHas) {
  // Saved with blanks around it and expected as "Terrace 1". The second label is nothing but
  // blanks, so that order falls back to its table name, "T2".
  table_master("T1", "  Terrace 1 ");
  table_master("T2", "   ");
  order("O-1", "T1");
  order("O-2", "T2");
  order("O-3", std::nullopt);
  auto floor = r().floor();
  ASSERT_TRUE(floor) << floor.error().message;
  ASSERT_EQ(floor->open_orders.size(), 3u);
  EXPECT_EQ(floor->open_orders[0].label, "Terrace 1");
  EXPECT_EQ(floor->open_orders[1].label, "T2");  // a blank label is no label
  const OpenOrderView& takeaway = floor->open_orders[2];
  // Only checked for being filled here. The next test pins the exact text of such labels.
  EXPECT_NE(takeaway.label, "");
  EXPECT_EQ(takeaway.table, std::nullopt);
  EXPECT_EQ(takeaway.order_type, "takeaway");
  EXPECT_EQ(floor->open_orders[0].lines, 2u);
  EXPECT_EQ(floor->open_orders[0].held_by, std::nullopt);  // not the outlet hub
  // Fixes the names and the order of the keys sent to the screen, and that an absent holder is
  // written as null rather than left out. The total is 2 x 5.00 + 1.50 = 11.50.
  EXPECT_EQ(json::to_text(floor->open_orders[1]),
            R"({"localId":"O-2","label":"T2","table":"T2","orderType":"dine_in","status":"open","lines":2,)"
            R"("total":"11.50","paid":"0.00","heldBy":null})");
}

// The day close names each order as the paper does: by its table, else by
// the number its kitchen ticket shows and its guest; never by its local id,
// in the list the screen shows and in the note the Z report prints.
TEST_F(ClosingTheDay, OrdersWithoutATableAreNamedByTheirNumberAndGuestNeverByTheirId) {
  open_shift("10");
  table_master("G11", "G11 Majlis Corner Booth");
  order("O-1", "G11");
  for (const char* payload :
       {R"({"local_id":"ORD-my99f97n-655ef42e5d26","order_type":"takeaway","customer_name":"Noura Saleh",)"
        R"("items":[{"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5.00"}]})",
        R"({"local_id":"ORD-my99f97n-7a1c9e0b23ad","order_type":"delivery","customer_name":"ريم الدوسري",)"
        R"("customer_phone":"+966 501230002","delivery_address_text":"Villa 7, Tahlia Street",)"
        R"("items":[{"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5.00"}]})",
        R"({"local_id":"ORD-my99f97n-0000000000e1","order_type":"takeaway",)"
        R"("items":[{"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5.00"}]})"}) {
    auto made = order_create(r(), parsed(payload));
    ASSERT_TRUE(made) << made.error().message;
  }
  auto floor = r().floor();
  ASSERT_TRUE(floor) << floor.error().message;
  std::vector<std::string> labels;
  for (const auto& o : floor->open_orders) labels.push_back(o.label);
  // The number is "#" and the last four characters of the local id in capitals, so
  // "...655ef42e5d26" gives "#5D26", followed by the guest when there is one. The clock does not
  // move between the orders, and they come out by local id and not by creation: "...0000000000e1"
  // was made last but stands second.
  EXPECT_EQ(labels, (std::vector<std::string>{"G11 Majlis Corner Booth", "#00E1", "#5D26 Noura Saleh",
                                              "#23AD ريم الدوسري"}));

  auto closed = close(R"({"counted":[{"modeOfPayment":"Mode 0","amount":"10"}],"carryOver":true})");
  ASSERT_TRUE(closed) << closed.error().message;
  // The count equals the opening 10, so the note starts without a reason. The orders stand in the
  // same sequence as on the floor.
  EXPECT_EQ(closed->notes, "Carried to the next day: 4 open orders (G11 Majlis Corner Booth, #00E1, #5D26 Noura Saleh, "
                           "#23AD ريم الدوسري). Closed with the approval of Maha Saleh");
  // All three ids without a table start with "ORD-", so this one search would catch any of them
  // reaching the note.
  EXPECT_EQ(closed->notes->find("ORD-"), std::string::npos);
}

// The outlet's VAT, 15 % added on top of the prices.
void exclusive_vat(Service& s) {
  // Changes the outlet's stored tax table. With included_in_print_rate 0 the 15 % goes on top:
  // 11.50 of dishes carry 1.725 of tax before rounding. Call it before making orders, as the test
  // below does.
  auto edited = s.restaurant().app().with_db([&](pos_core::db::Connection& c) -> pos_core::Result<void> {
    restaurant_testing::edit_bootstrap(
        c, s.clock().now(),
        {{"taxes", R"([{"idx":1,"charge_type":"On Net Total","account_head":"VAT - AF","description":"VAT",)"
                   R"("rate":"15","included_in_print_rate":0,"cost_center":"Main - AF"}])"}});
    return {};
  });
  ASSERT_TRUE(edited) << edited.error().message;
}

// Every total of an order on the screens is what its bill asks of the guest,
// taxes included: the floor and Day Close's open orders, and the order lists.
TEST_F(ClosingTheDay, OpenOrdersShowWhatTheGuestPaysWithTax) {
  exclusive_vat(s_);
  order("O-1", "T1");
  order("O-2", std::nullopt);
  std::map<std::string, std::string> billed;
  for (const char* id : {"O-1", "O-2"}) {
    // The bill is computed with the service charge on, and the settlement further down asks for it
    // too. If the two differed, the amount paid would not match the amount billed.
    bill::BillRequest whole;
    whole.order_local_id = id;
    whole.service_charge = true;
    auto bill = r().compute_bill_as(whole, true);
    ASSERT_TRUE(bill) << bill.error().message;
    billed[id] = bill->first.total;
  }
  // Guards the comparisons that follow. If the tax edit had no effect they would still agree, but
  // they would prove nothing about tax.
  EXPECT_NE(billed["O-1"], "11.50");  // the VAT is on top of the 11.50 of dishes

  auto floor = r().floor();
  ASSERT_TRUE(floor) << floor.error().message;
  ASSERT_EQ(floor->open_orders.size(), 2u);
  // Compared as texts, so the number of decimals has to agree as well as the value.
  for (const auto& o : floor->open_orders) EXPECT_EQ(o.total, billed[o.local_id]) << o.local_id;

  auto listed = list_orders(r(), "active");
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 2u);
  for (const auto& o : *listed) {
    EXPECT_EQ(o.grand_total, billed[o.local_id]) << o.local_id;
    // The subtotal stays the dishes before tax: 11.50 for the table order and 10.00 for the
    // takeaway, which has no cola.
    EXPECT_EQ(o.subtotal, o.local_id == "O-1" ? "11.50" : "10.00");
    // The body is checked apart from the field, because it is the JSON text the order is sent as
    // and could differ from the struct.
    EXPECT_NE(o.body().find(R"("grand_total":")" + billed[o.local_id] + "\""), std::string::npos);
  }
  // The kitchen's list prices nothing.
  auto kitchen = list_orders(r(), "kitchen");
  ASSERT_TRUE(kitchen) << kitchen.error().message;
  // An empty list would let the loop below pass without checking a single order.
  ASSERT_FALSE(kitchen->empty());
  for (const auto& o : *kitchen) EXPECT_EQ(o.grand_total, std::nullopt) << o.local_id;

  // Paid, an order shows what its invoice took (O-1, settled), or as its
  // bill prices it when no invoice says (O-2, marked paid by hand); both
  // stay listed.
  open_shift();
  // Pays exactly the billed total with tax, since 11.50 would leave part of it open. The shift
  // opened just before is the one the invoice belongs to.
  ASSERT_TRUE(r().settle_bill(*json::read<SettleInput>(parsed(
      fmt::format(R"({{"request":{{"orderLocalId":"O-1","split":{{"mode":"none"}},"serviceCharge":true}},)"
                  R"("partId":"all","payments":[{{"modeOfPayment":"Mode 0","amount":"{}"}}]}})",
                  billed["O-1"])))));
  set_status("O-2", "paid");
  auto after = list_orders(r(), "active");
  ASSERT_TRUE(after) << after.error().message;
  std::map<std::string, std::optional<std::string>> listed_total;
  for (const auto& o : *after) {
    EXPECT_EQ(o.status, "paid") << o.local_id;
    listed_total[o.local_id] = o.grand_total;
  }
  // Makes sure neither order has dropped out. Reading a missing key from the map below would
  // create an empty entry and give a less clear failure.
  ASSERT_EQ(listed_total.size(), 2u);
  EXPECT_EQ(listed_total["O-1"], billed["O-1"]);
  EXPECT_EQ(listed_total["O-2"], billed["O-2"]);
  // A void order asks nothing.
  set_status("O-2", "void");
  auto voided = list_orders(r(), "recent");
  ASSERT_TRUE(voided) << voided.error().message;
  // Without this flag the test would pass if the void order were missing from the list, as the
  // check inside the loop would not run.
  bool seen = false;
  for (const auto& o : *voided)
    if (o.local_id == "O-2") {
      seen = true;
      EXPECT_EQ(o.grand_total, std::nullopt);
    }
  EXPECT_TRUE(seen) << "the void order is not in the recent list";
}

TEST_F(ClosingTheDay, PaidTablesAndPartPaidBillsGoToTheirLists) {
  order("O-1", "T1");
  order("O-2", "T2");
  order("O-3", "T3");
  order("O-4", std::nullopt);
  set_status("O-2", "paid");
  part_paid("O-3");
  set_status("O-4", "closed");
  auto floor = r().floor();
  ASSERT_TRUE(floor) << floor.error().message;
  // O-3 is in two lists at once: a part-paid bill is still an open order. O-2, paid, only waits
  // for its table to be cleared, and O-4, closed, shows up in none of the three.
  EXPECT_EQ(ids(floor->open_orders), (std::vector<std::string>{"O-1", "O-3"}));
  EXPECT_EQ(ids(floor->tables_to_clear), (std::vector<std::string>{"O-2"}));
  EXPECT_EQ(ids(floor->part_paid), (std::vector<std::string>{"O-3"}));
}

// ---- the pure steps ----------------------------------------------------------------

TEST(DayCloseSteps, TheReasonIsCleanedAndHeldTo300Characters) {
  // The result holds an optional: one star opens the result, a second the text. No reason and a
  // blank reason both succeed with an empty optional, so callers have a single case for "none
  // given". Runs of white space inside a reason become one space.
  EXPECT_EQ(*clean_reason(std::nullopt), std::nullopt);
  EXPECT_EQ(*clean_reason(" \t\n "), std::nullopt);
  EXPECT_EQ(*clean_reason("  short \n  count  "), "short count");
  // Exactly 300 is still accepted. One more is refused with an error, not cut.
  EXPECT_EQ(**clean_reason(std::string(300, 'a')), std::string(300, 'a'));
  std::string arabic;
  for (int i = 0; i < 300; ++i) arabic += "\u0639";
  EXPECT_TRUE(clean_reason(arabic));  // 600 bytes, 300 letters
  auto long_one = clean_reason(std::string(301, 'a'));
  ASSERT_FALSE(long_one);
  EXPECT_EQ(long_one.error().kind, ErrorCode::Validation);
  EXPECT_EQ(long_one.error().message, "The reason is longer than 300 characters");
}

TEST(DayCloseSteps, CountsCompareAsNumbersByTrimmedMode) {
  // Card is expected at 0 and has no row in any case below, so a mode that is missing from the
  // count has to compare as zero.
  const std::vector<ShiftAmount> expected{{"Cash", "10"}, {"Card", "0"}};
  struct Case {
    std::vector<ShiftAmount> counted;
    bool differs;
  };
  // "10.00" equals "10" as a number. An empty count differs because Cash then stands at 0 against
  // 10. Of two Cash rows the first, 10, is compared and the 3 is ignored, and a mode the shift
  // does not expect, such as Other with 50, makes no difference.
  const Case cases[] = {
      {{{"Cash", "10.00"}}, false},
      {{{" Cash ", "10"}}, false},
      {{{"Cash", "9.99"}}, true},
      {{}, true},
      {{{"Cash", "10"}, {"Cash", "3"}}, false},  // the first row of a mode counts
      {{{"Cash", "10"}, {"Other", "50"}}, false},
  };
  for (const auto& c : cases) {
    auto differs = count_differs(expected, c.counted);
    ASSERT_TRUE(differs) << differs.error().message;
    EXPECT_EQ(*differs, c.differs) << c.counted.size() << " rows";
  }
  // An unreadable amount is an error that names its mode. Treating it as a difference would ask
  // the cashier for a reason instead of a correct number.
  auto bad = count_differs(expected, {{"Cash", "ten"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Cash: not an amount");
}

TEST(DayCloseSteps, TheProviderModeClosesAtItsExpectedAmount) {
  const std::vector<ShiftAmount> expected{{"Cash", "10"}, {"Talabat", "42.00"}};
  // The typed 1 is replaced by the expected 42.00, and the row takes the expected spelling of the
  // mode, without blanks. The Cash row passes through unchanged.
  EXPECT_EQ(counted_rows({{"Cash", "10"}, {" Talabat ", "1"}}, "Talabat", expected),
            (std::vector<ShiftAmount>{{"Cash", "10"}, {"Talabat", "42.00"}}));
  // With no provider mode set the rows come back exactly as typed, blanks included.
  EXPECT_EQ(counted_rows({{" Talabat ", "1"}}, std::nullopt, expected),
            (std::vector<ShiftAmount>{{" Talabat ", "1"}}));
  // An empty count stays empty: the provider mode replaces a row that was entered and does not add
  // one here.
  EXPECT_EQ(counted_rows({}, "Jahez", expected), std::vector<ShiftAmount>{});
}

TEST(DayCloseSteps, TheNoteNamesTheReasonTheCarriedOrdersAndTheManager) {
  OpenOrderView t1, t2;
  t1.label = "T1";
  t2.label = "T2";
  // The parts keep this sequence and are joined by a full stop and a space. A part that is missing
  // takes its separator with it, as the next check shows.
  EXPECT_EQ(close_note("short", {t1, t2}, "Maha"),
            "short. Carried to the next day: 2 open orders (T1, T2). Closed with the approval of Maha");
  EXPECT_EQ(close_note(std::nullopt, {}, "Maha"), "Closed with the approval of Maha");
  std::string name;
  for (int i = 0; i < 600; ++i) name += "\u0645";
  const std::string note = close_note(std::nullopt, {}, name);
  // The words before the name take 28 characters, so 472 of its 600 letters remain. The limit
  // counts characters: each of these letters is two bytes, and a cut by bytes would come out far
  // shorter.
  EXPECT_EQ(pos_core::utf8::count(note), 500u);  // cut inside the name, on a letter
  EXPECT_EQ(pos_core::utf8::valid(note), note);
}

TEST(DayCloseSteps, WhatIsLeftToPayOnCarriedOrdersIgnoresUnreadableTexts) {
  OpenOrderView a, b;
  a.total = "11.50";
  a.paid = "5.00";
  b.total = "x";
  b.paid = "1";
  // The first order leaves 11.50 - 5.00 = 6.50. The second has a total that cannot be read and
  // counts as 0, but its paid 1 is still taken off, which brings the sum to 5.5. An unreadable
  // text therefore zeroes that one amount and not the whole order.
  EXPECT_EQ(carried_amount({a, b}).normalize().to_string(), "5.5");
  EXPECT_EQ(carried_amount({}).normalize().to_string(), "0");
}

// ---- closing the day ----------------------------------------------------------------

TEST_F(ClosingTheDay, WithoutAnOpenShiftThereIsNothingToCloseBeforeTheFloorIsRead) {
  order("O-1");
  part_paid("O-1");  // the floor would refuse
  // Both the missing shift and the part-paid bill are grounds for refusal. Getting the message
  // about the shift shows that it is checked first.
  auto closed = close(R"({"counted":[]})");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind, ErrorCode::Validation);
  EXPECT_EQ(closed.error().message, kNothingToClose);
}

TEST_F(ClosingTheDay, OnlyAManagerClosesTheDay) {
  open_shift();
  ASSERT_TRUE(r().app().unlock("sara", "2468"));
  // The count matches the expected cash, so the role is the one thing left to refuse. Sara has not
  // had the settings opened for her here, unlike in the tests on short and over counts.
  auto closed = close(R"({"counted":[{"modeOfPayment":"Mode 0","amount":"10"}]})");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind, ErrorCode::Permission);
  // Two checks in one: the shift could be read, and there is one. The first half alone would also
  // hold with no shift open.
  EXPECT_TRUE(r().current_shift() && *r().current_shift());
}

TEST_F(ClosingTheDay, ACountEqualAsANumberUnderATrimmedModeNeedsNoReason) {
  open_shift("10");
  const std::string cash = expected_cash();
  ASSERT_FALSE(cash.empty());
  // The typed mode has blanks around it and the amount has three decimals, so neither the name nor
  // the amount matches as text.
  auto closed = close(R"({"counted":[{"modeOfPayment":" Mode 0 ","amount":"10.000"}]})");
  ASSERT_TRUE(closed) << closed.error().message << " (expected " << cash << ")";
  EXPECT_EQ(closed->status, pos_core::types::ShiftStatus::Closed);
  EXPECT_EQ(closed->notes, "Closed with the approval of Maha Saleh");
  // Compares the whole record, so a new or renamed key fails here first. The keys stand in
  // alphabetical order. Approver and closer are both "mgr", because the manager signed in also
  // approves.
  EXPECT_EQ(close_detail(),
            fmt::format(R"({{"approved_by":"mgr","carried":[],"carried_amount":"0","carried_orders":0,)"
                        R"("carry_over":false,"closed_by":"mgr","reason":null,"shift_number":"{}"}})",
                        closed->shift_number));
  auto again = close(R"({"counted":[]})");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, kNothingToClose);
}

TEST_F(ClosingTheDay, ADifferentCountNeedsAReasonAndWhiteSpaceIsNone) {
  open_shift("10");
  // Three ways to be refused: no row for the cash, the same with a reason of blanks only, and 9
  // against 10 with no reason. A refusal leaves the shift open, which is what lets the loop try
  // the next input.
  for (std::string_view input : {R"({"counted":[]})", R"({"counted":[],"reason":"   "})",
                                 R"({"counted":[{"modeOfPayment":"Mode 0","amount":"9"}]})"}) {
    auto closed = close(input);
    ASSERT_FALSE(closed) << input;
    EXPECT_EQ(closed.error().message, kGiveTheReason);
  }
  // The drawer is short by 1, but the manager is the one closing, so the reason is enough. It is
  // stored cleaned, as "one short".
  auto closed = close(R"({"counted":[{"modeOfPayment":"Mode 0","amount":"9"}],"reason":"  one   short "})");
  ASSERT_TRUE(closed) << closed.error().message;
  EXPECT_EQ(closed->notes, "one short. Closed with the approval of Maha Saleh");
}

// A short count is approved at the close: by the manager's PIN typed for
// it, or by the manager signed in who closes; never by the settings a
// manager opened for a cashier earlier.
TEST_F(ClosingTheDay, AShortCountNeedsAManagersPinAtTheClose) {
  open_shift("10");
  ASSERT_TRUE(r().app().unlock("sara", "2468"));
  // Opening the settings gets Sara as far as the close, which the cashier in the earlier test was
  // refused outright. It does not count as approval of a short count.
  ASSERT_TRUE(r().settings_unlock("mgr", "1357"));
  // A piece of JSON without its outer braces, so that each case can append its own approval. 7
  // against the expected 10 is a shortage of 3.
  const std::string short_count = R"("counted":[{"modeOfPayment":"Mode 0","amount":"7"}],"reason":"drawer short")";
  struct Case {
    std::string approval;
    RestError error;
  };
  // A missing approval and an empty PIN get the same answer. Sara's PIN is correct but her role
  // may not approve, hence Permission. A wrong PIN for the manager is Auth. An empty message in a
  // case means that only the kind of error is compared.
  const std::vector<Case> refused = {
      {"", RestError(ErrorCode::Permission, std::string(kShortNeedsPin))},
      {R"(,"approval":{"approver":"mgr","pin":""})", RestError(ErrorCode::Permission, std::string(kShortNeedsPin))},
      {R"(,"approval":{"approver":"sara","pin":"2468"})", RestError(ErrorCode::Permission, "")},
      {R"(,"approval":{"approver":"mgr","pin":"0000"})", RestError(ErrorCode::Auth, "")},
  };
  for (const Case& c : refused) {
    auto closed = close("{" + short_count + c.approval + "}");
    ASSERT_FALSE(closed) << c.approval;
    EXPECT_EQ(closed.error().kind, c.error.kind) << c.approval << ": " << closed.error().message;
    if (!c.error.message.empty()) {
      EXPECT_EQ(closed.error().message, c.error.message) << c.approval;
    }
    // The cases share one shift, so this also confirms that the next case starts from an open one.
    ASSERT_TRUE(r().current_shift() && *r().current_shift()) << "still open after " << c.approval;
  }
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'day_closed'"), 0);
  auto reply = close_reply("{" + short_count + R"(,"approval":{"approver":"mgr","pin":"1357"}})");
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->report.kind, "Z");
  // The report prints the approver's full name while the audit record stores ids. The record also
  // keeps the two people apart: "mgr" approved, "sara" closed.
  EXPECT_EQ(reply->report.approved_by, "Maha Saleh");
  EXPECT_NE(close_detail().find(R"("approved_by":"mgr")"), std::string::npos) << close_detail();
  EXPECT_NE(close_detail().find(R"("closed_by":"sara")"), std::string::npos) << close_detail();
}

TEST_F(ClosingTheDay, ACountOverWhatWasExpectedNeedsOnlyItsReason) {
  open_shift("10");
  ASSERT_TRUE(r().app().unlock("sara", "2468"));
  ASSERT_TRUE(r().settings_unlock("mgr", "1357"));
  // 12 against 10 is 2 over. Sara closes with a reason and no PIN, so the approval rule depends on
  // the direction of the difference and not merely on there being one.
  auto closed = close(R"({"counted":[{"modeOfPayment":"Mode 0","amount":"12"}],"reason":"tip left in the drawer"})");
  ASSERT_TRUE(closed) << closed.error().message;
}

TEST_F(ClosingTheDay, OpenOrdersAreRefusedUnlessCarriedAndCarriedOrdersStayOpen) {
  open_shift("10");
  order("O-1", "T1");
  order("O-2", "T2");
  set_status("O-2", "billed");
  order("O-3", "T3");
  set_status("O-3", "paid");  // a paid table never blocks
  // "open" and "billed" both hold up the close, so T1 and T2 are named and the paid T3 is not.
  auto refused = close(R"({"counted":[{"modeOfPayment":"Mode 0","amount":"10"}]})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorCode::Conflict);
  EXPECT_EQ(refused.error().message,
            "Conflict: 2 orders are still open: T1, T2. Bill them, or carry them to the next day");

  auto closed = close(R"({"counted":[{"modeOfPayment":"Mode 0","amount":"10"}],"carryOver":true})");
  ASSERT_TRUE(closed) << closed.error().message;
  EXPECT_EQ(closed->notes,
            "Carried to the next day: 2 open orders (T1, T2). Closed with the approval of Maha Saleh");
  // Each carried order still owes 11.50, which adds up to 23, written without trailing zeros. The
  // record lists local ids, whereas the note for people uses table labels.
  const std::string detail = close_detail();
  EXPECT_NE(detail.find(R"("carried":["O-1","O-2"],"carried_amount":"23","carried_orders":2,"carry_over":true)"),
            std::string::npos)
      << detail;
  auto floor = r().floor();
  ASSERT_TRUE(floor);
  // Carrying changes nothing on the orders: they are still on the floor for the next shift to
  // bill.
  EXPECT_EQ(ids(floor->open_orders), (std::vector<std::string>{"O-1", "O-2"}));
}

TEST_F(ClosingTheDay, APartPaidBillBlocksEvenWhenCarrying) {
  open_shift("10");
  order("O-1", "T1");
  part_paid("O-1");
  // The count is right and carrying is asked for, so the half-finished bill alone stops the close.
  // Its wording about equal parts fits the split that part_paid() stores.
  auto closed = close(R"({"counted":[{"modeOfPayment":"Mode 0","amount":"10"}],"carryOver":true})");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message, "Conflict: Finish the bill paid in equal parts first: T1");
}

TEST_F(ClosingTheDayBlocking, TheBlockRuleRefusesOpenOrdersEvenWhenCarrying) {
  open_shift("10");
  order("O-1", "T1");
  auto closed = close(R"({"counted":[{"modeOfPayment":"Mode 0","amount":"10"}],"carryOver":true})");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message, "Conflict: 1 orders are still open: T1. Void or tender them to continue");
}

TEST_F(ClosingTheDay, TheShiftCloseRefusesAModeEnteredTwice) {
  open_shift("10");
  // The first row already matches the expected 10, and count_differs looks at the first row of a
  // mode, so the difference check lets this through. The refusal comes from closing the shift
  // itself, and it leaves the shift open.
  auto closed = close(
      R"({"counted":[{"modeOfPayment":"Mode 0","amount":"10"},{"modeOfPayment":"Mode 0","amount":"3"}]})");
  ASSERT_FALSE(closed);
  EXPECT_NE(closed.error().message.find("entered twice"), std::string::npos) << closed.error().message;
  EXPECT_TRUE(r().current_shift() && *r().current_shift());
}

TEST_F(ClosingTheDayWithProviders, TheProviderModeIsClosedAtWhatTheShiftExpects) {
  open_shift("10");
  // The provider mode is typed with a leading blank and a wrong amount. The close succeeds without
  // a reason, so the 999 must be replaced before the count is compared.
  auto closed = close(
      R"({"counted":[{"modeOfPayment":"Mode 0","amount":"10"},{"modeOfPayment":" Mode 1","amount":"999"}]})");
  ASSERT_TRUE(closed) << closed.error().message;
  ASSERT_TRUE(closed->counted);
  for (const auto& row : *closed->counted) EXPECT_NE(row.amount, "999") << row.mode_of_payment;
}

// ---- the report of a close and of a shift ------------------------------------------

TEST_F(ClosingTheDay, TheCloseAnswersWithTheZReportAndNoPrintUnlessAsked) {
  open_shift("10");
  // Without an id the report is that of the open shift, kind "X". Once the shift is closed the
  // same report becomes kind "Z".
  auto x = r().day_report(std::nullopt, false);
  ASSERT_TRUE(x) << x.error().message;
  EXPECT_EQ(x->report.kind, "X");
  // Taken before the close, because afterwards there is no current shift to ask.
  const std::string open_id = (*r().current_shift())->local_id;
  auto reply = close_reply(R"({"counted":[{"modeOfPayment":"Mode 0","amount":"10"}]})");
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->report.kind, "Z");
  // The input has no "print" key, and that is different from a print that failed: here the outcome
  // is absent, there it is present with ok false.
  EXPECT_EQ(reply->print, std::nullopt);
  EXPECT_TRUE(reply->body().starts_with(R"({"report":{)"));
  EXPECT_TRUE(reply->body().ends_with(R"(,"print":null})"));
  // Blanks around the id are trimmed. The report read again later has to equal the one the close
  // answered with, which is what the last check compares.
  auto z = r().day_report("  " + open_id + " ", false);
  ASSERT_TRUE(z) << z.error().message;
  EXPECT_EQ(z->report.kind, "Z");
  EXPECT_EQ(z->report, reply->report);
}

// The day's record of its close is written with the close: when it cannot
// be, the day stays open with nothing of the close stored.
TEST_F(ClosingTheDay, ACloseWhoseRecordCannotBeWrittenLeavesTheDayOpen) {
  open_shift("10");
  const std::int64_t outbox = s_.count("SELECT COUNT(*) FROM sync_outbox");
  // The trigger lets all other inserts through and aborts just the day_closed event. Whatever the
  // close had written before it, such as the shift_closed event and its outbox rows, then has to
  // be rolled back, and the counts below check that.
  s_.exec("CREATE TRIGGER no_room BEFORE INSERT ON audit_event WHEN NEW.event_type = 'day_closed' "
          "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  auto refused = close_reply(R"({"counted":[{"modeOfPayment":"Mode 0","amount":"10"}]})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorCode::Internal);
  EXPECT_TRUE(*r().current_shift());
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sync_outbox"), outbox);
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM audit_event WHERE event_type IN ('shift_closed', 'day_closed')"), 0);
  // With the trigger gone the same input succeeds, which shows that the failed attempt left a
  // shift that can still be closed.
  s_.exec("DROP TRIGGER no_room");
  ASSERT_TRUE(close_reply(R"({"counted":[{"modeOfPayment":"Mode 0","amount":"10"}]})"));
  EXPECT_FALSE(*r().current_shift());
  EXPECT_NE(close_detail().find(R"("shift_number":"SH-)"), std::string::npos) << close_detail();
}

TEST_F(ClosingTheDay, TheDayReportFindsOnlyAnExactShiftOrTheOpenOne) {
  // An id of blanks counts as no id, so the open shift is looked for. There is none yet, which
  // makes this a Validation error and not NotFound.
  auto none = r().day_report("   ", false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorCode::Validation);
  EXPECT_EQ(none.error().message, "No bill since the last day close");
  open_shift("10");
  std::string id = (*r().current_shift())->local_id;
  // Swaps the case of each letter, so the id differs from the real one in case alone. std::islower
  // is given an unsigned char because a negative value other than EOF is undefined there.
  for (auto& c : id) c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c));
  auto other_case = r().day_report(id, false);
  ASSERT_FALSE(other_case);
  EXPECT_EQ(other_case.error().kind, ErrorCode::NotFound);
  EXPECT_EQ(other_case.error().message, "Shift " + id + " not found");
}

TEST_F(ClosingTheDay, WithoutABillPrinterTheDayStillCloses) {
  open_shift("10");
  // This fixture stores no printer. The failed print is therefore part of a successful reply, and
  // the shift is closed all the same.
  auto reply = close_reply(R"({"counted":[{"modeOfPayment":"Mode 0","amount":"10"}],"print":true})");
  ASSERT_TRUE(reply) << reply.error().message;
  ASSERT_TRUE(reply->print);
  EXPECT_FALSE(reply->print->ok);
  EXPECT_EQ(reply->print->printer, std::nullopt);
  EXPECT_EQ(reply->print->problem, "No bill printer is set up on this device");
  EXPECT_FALSE(reply->print->unconfirmed);
  // Checks the end of the body because the report comes before it and is long. A failure shows the
  // last 200 characters for the same reason.
  EXPECT_TRUE(reply->body().ends_with(
      R"("print":{"ok":false,"printer":null,"problem":"No bill printer is set up on this device","unconfirmed":false}})"))
      << reply->body().substr(reply->body().size() - 200);
  EXPECT_FALSE(*r().current_shift());
}

TEST_F(ClosingTheDayRefusedPrint, APrinterRefusingTheJobUndoesNeitherTheCloseNorTheReport) {
  open_shift("10");
  // The printer is shared by the fixture's tests, so its count may not start at 0.
  const int before = refusing_->jobs;
  auto reply = close_reply(R"({"counted":[{"modeOfPayment":"Mode 0","amount":"10"}],"print":true})");
  ASSERT_TRUE(reply) << reply.error().message;
  // Exactly one job: a refusal is not followed by a second attempt within the close.
  EXPECT_EQ(refusing_->jobs, before + 1);
  EXPECT_EQ(reply->report.kind, "Z");
  ASSERT_TRUE(reply->print);
  EXPECT_FALSE(reply->print->ok);
  EXPECT_EQ(reply->print->printer, "Counter");
  EXPECT_NE(reply->print->problem.value_or("").find("refused the job"), std::string::npos);
  EXPECT_FALSE(*r().current_shift());
  // The day_closed record is there in spite of the refusal, so a failed print does not roll back
  // the close.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'day_closed'"), 1);
  // The report command prints the same way: the outcome, never an error.
  auto again = r().day_report((*r().last_closed())->local_id, true);
  ASSERT_TRUE(again) << again.error().message;
  ASSERT_TRUE(again->print);
  EXPECT_FALSE(again->print->ok);
}

TEST_F(ClosingTheDayHeldPrint, TheSettlementLockIsHeldUntilTheReportIsPrinted) {
  open_shift("10");
  order("O-1", "T1");
  // Runs on its own thread because the held printer keeps the close waiting. std::launch::async is
  // needed: a deferred call would not start until someone waited for its result.
  auto closing = std::async(std::launch::async, [&] {
    return close_reply(R"({"counted":[{"modeOfPayment":"Mode 0","amount":"10"}],"carryOver":true,"print":true})");
  });
  ASSERT_TRUE(held_->wait_for_job(std::chrono::seconds(10)));  // the shift is closed; its report is printing
  EXPECT_FALSE(*r().current_shift());
  // The shift is already closed at this point, yet the settlement lock is still taken. The lock
  // thus covers the printing as well as the change in the database.
  EXPECT_TRUE(r().settlement_running());
  auto settling = std::async(std::launch::async, [&] {
    return settle_o1();
  });
  // A timeout is the wanted outcome: the settlement is still waiting. Together with the empty
  // sales_invoice table it shows that nothing was settled while the report was printing.
  EXPECT_EQ(settling.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sales_invoice"), 0);
  // Both threads wait on this, the close directly and the settlement through the lock, so it has
  // to come before either result is awaited.
  held_->let_go();
  ASSERT_EQ(closing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(settling.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto reply = closing.get();
  ASSERT_TRUE(reply) << reply.error().message;
  ASSERT_TRUE(reply->print);
  EXPECT_TRUE(reply->print->ok);
  (void)settling.get();
  // Whether the late settlement succeeds is left open. What counts is that no invoice belongs to
  // the closed shift.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sales_invoice WHERE shift_local_id = (SELECT local_id FROM shift WHERE "
                     "status = 'closed')"),
            0);
}

// ---- the day status ---------------------------------------------------------------------

TEST_F(ClosingTheDay, TheStatusWithoutAShiftStillShowsTheFloorAndTheOutbox) {
  order("O-1", "T1");
  order("O-2", "T2");
  set_status("O-2", "paid");
  // Making the orders may have queued rows for sending. Marking them done gives the counts below a
  // known start of zero.
  s_.exec("UPDATE sync_outbox SET state = 'done'");
  auto status = r().day_status();
  ASSERT_TRUE(status) << status.error().message;
  // The shift, its report and its date are empty together, while the floor, the cash mode and
  // today's business date are still filled.
  EXPECT_EQ(status->shift, std::nullopt);
  EXPECT_EQ(status->report, std::nullopt);
  EXPECT_EQ(status->shift_business_date, std::nullopt);
  EXPECT_EQ(ids(status->open_orders), (std::vector<std::string>{"O-1"}));
  EXPECT_EQ(ids(status->tables_to_clear), (std::vector<std::string>{"O-2"}));
  EXPECT_EQ(status->unsynced, 0u);
  EXPECT_EQ(status->refused, 0u);
  EXPECT_EQ(status->cash_mode, "Mode 0");
  EXPECT_FALSE(status->business_date.empty());
  const std::string text = json::to_text(*status);
  EXPECT_TRUE(text.starts_with(R"({"shift":null,"report":null,"businessDate":")")) << text;
}

TEST_F(ClosingTheDay, TheStatusOfAnOpenShiftCarriesItsXReportAndTheOutboxCounts) {
  open_shift("10");
  order("O-1", "T1");
  // The next steps need at least one row to lease. Without it the counts would fail for a reason
  // that has nothing to do with the status.
  ASSERT_GE(s_.count("SELECT COUNT(*) FROM sync_outbox"), 1);
  s_.exec("UPDATE sync_outbox SET state = 'done'");
  // Leaves exactly one row that is not done, so unsynced has to be 1 however many rows the shift
  // and the order queued.
  s_.exec("UPDATE sync_outbox SET state = 'leased' WHERE rowid = (SELECT MIN(rowid) FROM sync_outbox)");
  auto status = r().day_status();
  ASSERT_TRUE(status) << status.error().message;
  ASSERT_TRUE(status->shift);
  ASSERT_TRUE(status->report);
  EXPECT_EQ(status->report->kind, "X");
  EXPECT_TRUE(status->shift_business_date);
  EXPECT_EQ(status->unsynced, 1u);  // a leased row is not sent yet
  EXPECT_EQ(status->refused, 0u);
  // The same row moves from one count to the other: "blocked" is counted as refused and no longer
  // as unsynced.
  s_.exec("UPDATE sync_outbox SET state = 'blocked' WHERE state = 'leased'");
  status = r().day_status();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->unsynced, 0u);
  EXPECT_EQ(status->refused, 1u);
}

TEST_F(ClosingTheDay, TheStatusOfALockedTillIsTheLockRefusal) {
  r().lock();
  auto status = r().day_status();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, ErrorCode::Locked);
}

// ---- the list of closes ------------------------------------------------------------------

class DayCloses : public ClosingTheDay {
 protected:
  // The business day starts at 06:00, so an hour before that belongs to the date before. The test
  // times are in UTC, and Riyadh is three hours ahead.
  DayCloses() : ClosingTheDay(R"({"enabled":1,"business_day_start":"06:00"})") {}
  void now(std::string_view iso) { s_.clock().set(tavelo_testing::at(iso)); }
  // Counts the cash at 10, so it fits a shift opened with 10 and without sales. Another opening
  // amount would make the close ask for a reason.
  void close_now() {
    auto closed = close(R"({"counted":[{"modeOfPayment":"Mode 0","amount":"10"}]})");
    ASSERT_TRUE(closed) << closed.error().message;
  }
};

TEST_F(DayCloses, EachCloseShowsItsBusinessDatesLocalTimesAndApprover) {
  now("2025-03-08T22:00:00.000Z");  // 01:00 in Riyadh: still the 8th's business day
  open_shift("10");
  now("2025-03-09T04:30:00.000Z");  // 07:30: the 9th's
  close_now();
  now("2025-03-09T05:00:00.000Z");
  open_shift("10");
  now("2025-03-09T06:00:00.000Z");
  // Closes the shift through the app and not through close_day(), so no day_closed event is
  // written. That is why its row has no approver further down.
  auto plain = r().app().close_shift({{"Mode 0", "10"}}, std::nullopt);  // a shift closed without a day close
  ASSERT_TRUE(plain) << plain.error().message;

  auto rows = r().day_closes(10);
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 2u);
  // The newest close comes first. It ran from 05:00 to 06:00 UTC, which is 08:00 to 09:00 in
  // Riyadh, so both of its business dates are the 9th.
  const DayCloseRow& newest = (*rows)[0];
  EXPECT_EQ(newest.business_date_from, "2025-03-09");
  EXPECT_EQ(newest.business_date_to, "2025-03-09");
  EXPECT_EQ(newest.opened_at, "2025-03-09 08:00");
  EXPECT_EQ(newest.closed_at, "2025-03-09 09:00");
  EXPECT_EQ(newest.approved_by, std::nullopt);
  const DayCloseRow& first = (*rows)[1];
  // Opened at 01:00 local time on the 9th, before 06:00, so it counts for the 8th. Closed at
  // 07:30, it ends on the 9th. The two dates differ although the local calendar date is the same.
  EXPECT_EQ(first.business_date_from, "2025-03-08");
  EXPECT_EQ(first.business_date_to, "2025-03-09");
  EXPECT_EQ(first.opened_at, "2025-03-09 01:00");
  EXPECT_EQ(first.closed_at, "2025-03-09 07:30");
  EXPECT_EQ(first.approved_by, "Maha Saleh");
  const std::string text = json::to_text(first);
  EXPECT_NE(text.find(R"("businessDateFrom":"2025-03-08","businessDateTo":"2025-03-09","openedAt":"2025-03-09 01:00",)"
                      R"("closedAt":"2025-03-09 07:30","approvedBy":"Maha Saleh"})"),
            std::string::npos)
      << text;
}

TEST_F(DayCloses, TheLimitCountsTheOpenShiftAndUnreadableTimesAreShownAsStored) {
  now("2025-03-08T09:00:00.000Z");
  open_shift("10");
  close_now();
  now("2025-03-08T10:00:00.000Z");
  open_shift("10");
  // The limit applies to the shifts looked at, before the open one is left out. With two shifts
  // and a limit of 1 the open one is taken and the list is empty.
  auto one = r().day_closes(1);
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_TRUE(one->empty());  // the open shift takes the one place
  auto zero = r().day_closes(0);
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->empty());
  // Spoils the opening time and, in the next statement, the approver's id, to see how the list
  // deals with values it cannot resolve.
  s_.exec("UPDATE shift SET opened_at = 'yesterday' WHERE status = 'closed'");
  s_.exec("UPDATE audit_event SET detail_json = '{\"approved_by\":\"ghost\"}' WHERE event_type = 'day_closed'");
  auto rows = r().day_closes(1000);
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].opened_at, "yesterday");
  // One unreadable time blanks both business dates, though the closing time was not touched. The
  // spoiled time itself and the unknown approver "ghost" are shown as stored, and the row is not
  // dropped.
  EXPECT_EQ((*rows)[0].business_date_from, "");
  EXPECT_EQ((*rows)[0].business_date_to, "");
  EXPECT_EQ((*rows)[0].approved_by, "ghost");
}

TEST_F(DayCloses, OnlyAManagerListsTheCloses) {
  ASSERT_TRUE(r().app().unlock("sara", "2468"));
  auto rows = r().day_closes(10);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().kind, ErrorCode::Permission);
}

// A close holds the settlement lock from its start: a bill settled while the
// close waits for the day lock waits for the whole close and never lands in
// the closed shift.
TEST_F(ClosingTheDay, NoBillIsSettledIntoAShiftBeingClosed) {
  open_shift("10");
  order("O-1", "T1");
  // Filled and emptied by the holder thread, so the day lock is taken and released on the same
  // thread. The optional lets that happen at chosen moments rather than at the end of a scope.
  std::optional<DayLocks::Held> day_held;
  std::promise<void> taken, let_go;
  std::thread holder([&] {
    day_held.emplace(r().day_locks().day());
    taken.set_value();
    let_go.get_future().wait();
    day_held.reset();
  });
  // Waits until the day lock is really held. Started earlier, the close could get the lock first
  // and finish before the settlement is tried.
  taken.get_future().wait();
  auto closing = std::async(std::launch::async, [&] {
    return close(R"({"counted":[{"modeOfPayment":"Mode 0","amount":"10"}],"carryOver":true})");
  });
  // The close holds the settlement lock while it waits for the day lock.
  for (int i = 0; i < 1000 && !r().settlement_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The loop above polls for up to 1000 x 5 ms, about five seconds, as the close needs a moment to
  // start on its thread. The settlement must not begin before this holds, or it could take the
  // lock ahead of the close.
  ASSERT_TRUE(r().settlement_running());
  auto settling = std::async(std::launch::async, [&] {
    return settle_o1();
  });
  // Still waiting after 300 ms, with no invoice written: the settlement is held back by a close
  // that has not yet got the day lock itself.
  EXPECT_EQ(settling.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sales_invoice"), 0);
  // Releases the chain in order: the holder gives up the day lock, the close finishes and frees
  // the settlement lock, and then the settlement goes on.
  let_go.set_value();
  holder.join();
  ASSERT_EQ(closing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(settling.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto closed = closing.get();
  ASSERT_TRUE(closed) << closed.error().message;
  (void)settling.get();  // with the day closed the bill may be refused or go to a new shift
  // Looks for the closed shift by its own id, so an invoice that went to a later shift would not
  // fail the test.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sales_invoice WHERE shift_local_id = '" + closed->local_id + "'"), 0);
}

}  // namespace
}  // namespace restaurant_core::service
