// One day of a till taken through the service as staff take it (cash, card,
// an equal split paid in both, a House Account sale, a return, another House
// Account sale returned to the account, a bill voided with a share paid and
// refunded), then every figure of money taken
// recomputed from the day's own table and compared, figure by figure, with
// the sales report (each tab and the printed payments), the X report and
// the Z report of the close: they count the same sales, refunds of returns,
// refunds of voided bills (by mode) and sales on account, and each table's
// lines add up to its total.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "pos_core/base/money.hpp"
#include "pos_core/service/returns/plan.hpp"
#include "restaurant_core/printing/report_docs.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/doc_lines.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using pos_core::Decimal;
using tavelo_testing::parsed;

Decimal dec(std::string_view text) {
  auto d = Decimal::from_text(text);
  EXPECT_TRUE(d) << text;
  return d ? *d : Decimal();
}
std::string money(const Decimal& d) { return pos_core::money::fmt(d, 2); }

// The outlet "Riyadh Main" with VAT 15 % on top, House Accounts on (the
// customer Amal, c-a), the cashier Sara signed in and the manager Maha
// (PIN 1357). "Mode 0" is cash, "Mode 1" a card.
class DayTill {
 public:
  DayTill() {
    using restaurant_testing::catalogue_item_sql;
    s_.exec(catalogue_item_sql("BURGER", "500") + catalogue_item_sql("COLA", "150"));
    s_.exec(restaurant_testing::house_account_customer_sql());
    auto& app = s_.restaurant().app();
    auto ready = app.with_db([&](pos_core::db::Connection& c) -> pos_core::Result<void> {
      restaurant_testing::edit_bootstrap(
          c, s_.clock().now(),
          {{"features", R"({"restaurant_credit":true})"},
           {"credit", R"({"enabled":true})"},
           {"taxes", R"([{"idx":1,"charge_type":"On Net Total","account_head":"VAT - AF","description":"VAT",)"
                     R"("rate":"15","included_in_print_rate":0,"cost_center":"Main - AF"}])"}});
      tavelo_testing::add_cashier(c, {"sara", "Sara Haddad", "2468", {"Cashier"}});
      tavelo_testing::add_cashier(c, {"maha", "Maha Saleh", "1357", {"Restaurant Manager"}});
      return {};
    });
    EXPECT_TRUE(ready);
    app.refresh_session();
    EXPECT_TRUE(app.unlock("sara", "2468"));
    s_.drain();
    auto shift = app.open_shift("0");
    EXPECT_TRUE(shift) << shift.error().message;
  }

  Restaurant& r() { return s_.restaurant(); }
  restaurant_testing::Service& service() { return s_; }

  void order(std::string_view id, std::string_view items, std::optional<std::string_view> table) {
    const std::string where = table ? fmt::format(R"("order_type":"dine_in","table":"{}","covers":2)", *table)
                                    : std::string(R"("order_type":"takeaway")");
    auto made = order_create(r(), parsed(fmt::format(R"({{"local_id":"{}",{},"items":{}}})", id, where, items)));
    ASSERT_TRUE(made) << made.error().message;
  }

  bill::BillView quote(std::string_view id, std::string_view split) {
    auto request = json::read<bill::BillRequest>(
        parsed(fmt::format(R"({{"orderLocalId":"{}","split":{}}})", id, split)));
    EXPECT_TRUE(request) << request.error();
    auto computed = r().compute_bill_as(*request, true);
    EXPECT_TRUE(computed) << computed.error().message;
    return computed ? computed->first : bill::BillView{};
  }

  void settle(std::string_view id, std::string_view split, std::string_view part, std::string_view payments,
              std::string_view extra = "") {
    auto input = json::read<SettleInput>(parsed(fmt::format(
        R"({{"request":{{"orderLocalId":"{}","split":{}}},"partId":"{}","payments":{}{}}})", id, split, part,
        payments, extra)));
    ASSERT_TRUE(input) << input.error();
    auto paid = r().settle_bill(*input);
    ASSERT_TRUE(paid) << id << " " << part << ": " << paid.error().message;
  }

  std::string invoice_of(std::string_view order) {
    return s_.text(fmt::format("SELECT invoice_local_id FROM rest_invoice_lines WHERE order_local_id = '{}'", order));
  }

 private:
  restaurant_testing::Service s_;
};

// The answers as the screens receive them, kept as the screens' tests read
// them (TAVELO_UPDATE_GOLDEN=1 rewrites the file): ids made afresh by each
// run are written as "<id>".
json::Value without_ids(json::Value v) {
  if (v.is_array()) {
    json::Array out;
    for (auto& e : v.as_array()) out.push_back(without_ids(std::move(e)));
    return json::Value(std::move(out));
  }
  if (!v.is_object()) return v;
  for (auto& m : v.as_object()) {
    if ((m.key == "shiftLocalId" || m.key == "invoiceLocalId" || m.key == "localId") && m.value.is_string())
      m.value = json::Value("<id>");
    else
      m.value = without_ids(std::move(m.value));
  }
  return v;
}

void expect_recorded(const json::Value& answers) {
  const std::filesystem::path file = std::filesystem::path(TAVELO_PRINTING_TESTDATA) / "one_day_answers.json";
  const std::string text = json::to_string(answers) + "\n";
  if (std::getenv("TAVELO_UPDATE_GOLDEN")) std::ofstream(file, std::ios::binary) << text;
  std::ifstream in(file, std::ios::binary);
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(kept.str(), text) << "the recorded answers in " << file << " (TAVELO_UPDATE_GOLDEN=1 rewrites them)";
}

std::string pay(std::string_view mode, const Decimal& amount) {
  return fmt::format(R"([{{"modeOfPayment":"{}","amount":"{}"}}])", mode, money(amount));
}

// The day's table: what was taken, given back and put on account, by the
// test's own sums of what it paid.
struct Table {
  Decimal cash, card;           // what each mode kept
  Decimal card_back;            // given back by card: the return and the voided share
  Decimal on_account;           // the House Account sales less what went back to the account
  Decimal account_back;         // credited back to the account by a return
  Decimal sales, returns;       // the invoices' totals (returns negative)
  Decimal voided_share;         // the share of the voided bill, refunded
  std::uint32_t cash_bills = 0, card_bills = 0;
  std::uint32_t on_account_bills = 0;  // sales put on account; a return to the account is none
};

TEST(DayFigures, EveryReportCountsTheDayAlike) {
  DayTill t;
  Table want;
  constexpr std::string_view kWhole = R"({"mode":"none"})";
  constexpr std::string_view kHalves = R"({"mode":"equal","parts":2})";
  const std::string burgers = R"([{"line_id":"L1","item_code":"BURGER","qty":"2","rate":"5.00"}])";
  const std::string meal = R"([{"line_id":"L1","item_code":"BURGER","qty":"1","rate":"5.00"},)"
                           R"({"line_id":"L2","item_code":"COLA","qty":"1","rate":"1.50"}])";
  const std::string table_of_four = R"([{"line_id":"L1","item_code":"BURGER","qty":"3","rate":"5.00"},)"
                                    R"({"line_id":"L2","item_code":"COLA","qty":"3","rate":"1.50"}])";

  // O-1 in cash.
  t.order("O-1", burgers, "T1");
  const Decimal o1 = dec(t.quote("O-1", kWhole).total);
  t.settle("O-1", kWhole, "all", pay("Mode 0", o1));
  want.cash += o1;
  want.sales += o1;
  ++want.cash_bills;

  // O-2 by card, returned whole later.
  t.order("O-2", meal, "T2");
  const Decimal o2 = dec(t.quote("O-2", kWhole).total);
  t.settle("O-2", kWhole, "all", pay("Mode 1", o2));
  want.card += o2;
  want.sales += o2;
  ++want.card_bills;

  // O-3 in two halves: cash, then card; one invoice with both.
  t.order("O-3", table_of_four, "T3");
  const auto halves = t.quote("O-3", kHalves);
  ASSERT_TRUE(halves.equal_amounts && halves.equal_amounts->size() == 2u);
  const Decimal first = dec((*halves.equal_amounts)[0]), second = dec((*halves.equal_amounts)[1]);
  t.settle("O-3", kHalves, "part-1", pay("Mode 0", first));
  t.settle("O-3", kHalves, "part-2", pay("Mode 1", second));
  want.cash += first;
  want.card += second;
  want.sales += first + second;
  ++want.cash_bills;
  ++want.card_bills;

  // O-4, a takeaway put on Amal's House Account.
  t.order("O-4", meal, std::nullopt);
  const Decimal o4 = dec(t.quote("O-4", kWhole).total);
  t.settle("O-4", kWhole, "all", "[]", fmt::format(R"(,"credit":{{"customerKey":"c-a","amount":"{}"}})", money(o4)));
  want.on_account += o4;
  want.sales += o4;
  ++want.on_account_bills;

  // O-6, another takeaway on Amal's account, returned whole back to the
  // account: money off the account, and no second bill put on it.
  t.order("O-6", burgers, std::nullopt);
  const Decimal o6 = dec(t.quote("O-6", kWhole).total);
  t.settle("O-6", kWhole, "all", "[]", fmt::format(R"(,"credit":{{"customerKey":"c-a","amount":"{}"}})", money(o6)));
  // Both returns come after their guests left: a paid order still waiting
  // for its table would be due again.
  for (const char* done : {"O-2", "O-6"})
    ASSERT_TRUE(order_close(t.r(), parsed(fmt::format(R"({{"local_id":"{}"}})", done))));
  {
    pos_core::service::returns::ReturnInput in;
    in.source_local_id = t.invoice_of("O-6");
    in.lines = {{1, "2"}};
    in.refund_mode = "Mode 0";
    in.credit_to_account = money(o6);
    auto returned = t.r().app().submit_return_inner(in, std::nullopt, true);
    ASSERT_TRUE(returned) << returned.error().message;
  }
  want.sales += o6;
  want.returns -= o6;
  want.account_back += o6;
  ++want.on_account_bills;

  // The card bill of O-2 returned whole, back on the card.
  {
    pos_core::service::returns::ReturnInput in;
    in.source_local_id = t.invoice_of("O-2");
    in.lines = {{1, "1"}, {2, "1"}};
    in.refund_mode = "Mode 1";
    auto returned = t.r().app().submit_return_inner(in, std::nullopt, true);
    ASSERT_TRUE(returned) << returned.error().message;
  }
  want.card -= o2;
  want.card_back += o2;
  want.returns -= o2;
  ++want.card_bills;  // the return has a card row too

  // O-5: one half taken by card, then the bill voided and the half refunded.
  t.order("O-5", burgers, std::nullopt);
  const auto o5 = t.quote("O-5", kHalves);
  ASSERT_TRUE(o5.equal_amounts && !o5.equal_amounts->empty());
  want.voided_share = dec(o5.equal_amounts->front());
  t.settle("O-5", kHalves, "part-1", pay("Mode 1", want.voided_share));
  // The void gives back the half its dialog showed.
  auto voided = order_void(t.r(), parsed(R"({"local_id":"O-5","reason":"left","approved_by":"maha",)"
                                         R"("approver_pin":"1357","refunds":[{"mode":"Mode 1","amount":")" +
                                         money(want.voided_share) + R"("}]})"));
  ASSERT_TRUE(voided) << voided.error().message;
  ASSERT_EQ(voided->status, "void");
  want.card_back += want.voided_share;

  const Decimal net = want.sales + want.returns;
  ASSERT_EQ(want.cash + want.card + want.on_account, net);  // the table itself adds up

  // ---- the sales report of today: every tab (a manager reads it) ----
  ASSERT_TRUE(t.r().app().unlock("maha", "1357"));
  auto sold = t.r().sales_report({});
  ASSERT_TRUE(sold) << sold.error().message;
  const auto& s = sold->report;
  EXPECT_EQ(s.total.bills, 5u);
  EXPECT_EQ(s.total.sales_total, money(want.sales));
  EXPECT_EQ(s.total.refunds_count, 2u);
  EXPECT_EQ(s.total.refunds_total, money(want.returns));
  EXPECT_EQ(s.total.net_total, money(net));
  EXPECT_EQ(s.total.bill_refunds, 1u);
  EXPECT_EQ(s.total.bill_refunds_total, money(want.voided_share));
  {
    // Daily: the dates add up to the total row.
    ASSERT_EQ(s.days.size(), 1u);
    auto only = s.days[0];
    EXPECT_EQ(only.date, s.business_date_from);
    only.date.clear();
    EXPECT_EQ(only, s.total) << "the one business date is the whole range";
  }
  {
    // By payment mode: one line per mode and the House Account line; the
    // amounts add up to the net sales, what went back to the refunds.
    std::map<std::string, sales_report::PaymentSales> rows;
    Decimal amounts, back;
    for (const auto& p : s.payments) {
      rows[p.on_account ? "on account" : p.mode_of_payment] = p;
      amounts += dec(p.amount);
      back += dec(p.refunded);
    }
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows["Mode 0"].amount, money(want.cash));
    EXPECT_EQ(rows["Mode 0"].bills, want.cash_bills);
    EXPECT_EQ(rows["Mode 0"].refunded, "0.00");
    EXPECT_EQ(rows["Mode 1"].amount, money(want.card));
    EXPECT_EQ(rows["Mode 1"].bills, want.card_bills);
    EXPECT_EQ(rows["Mode 1"].refunded, money(want.card_back));
    EXPECT_EQ(rows["on account"].amount, money(want.on_account));
    EXPECT_EQ(rows["on account"].mode_of_payment, sales_report::kOnAccountLine);
    EXPECT_EQ(rows["on account"].bills, want.on_account_bills);
    EXPECT_EQ(rows["on account"].refunded, money(want.account_back));
    EXPECT_EQ(money(amounts), s.total.net_total);
    EXPECT_EQ(money(back), money(-want.returns + want.voided_share));
  }
  {
    // By cashier: Sara took every bill and gave the voided share back.
    ASSERT_EQ(s.cashiers.size(), 1u);
    const auto& c = s.cashiers[0];
    EXPECT_EQ(c.name, "Sara Haddad");
    EXPECT_EQ(c.bills, s.total.bills);
    EXPECT_EQ(c.sales, s.total.sales_total);
    EXPECT_EQ(c.refunds, s.total.refunds_total);
    EXPECT_EQ(c.net, s.total.net_total);
    EXPECT_EQ(c.bill_refunds, 1u);
    EXPECT_EQ(c.bill_refunds_total, money(want.voided_share));
  }
  {
    // By service provider (channels) and by item add up to the net sales.
    Decimal channels, items;
    for (const auto& p : s.providers) channels += dec(p.amount);
    EXPECT_EQ(money(channels), s.total.net_total);
    for (const auto& i : s.items) items += dec(i.amount);
    EXPECT_EQ(money(items), s.total.net_sales);
  }

  // The House Account line as paper shows it: the sales put on account.
  const std::string on_account_line = fmt::format("On account ({}) = {}", want.on_account_bills, money(want.on_account));

  // ---- the X report of the open day ----
  auto status = t.r().day_status();
  ASSERT_TRUE(status && status->report) << (status ? "no report" : status.error().message);
  const auto x = *status->report;
  auto expect_day_report = [&](const day_report::DayReport& d, std::string_view kind) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(d.kind, kind);
    EXPECT_EQ(d.bills, s.total.bills);
    EXPECT_EQ(d.sales_total, s.total.sales_total);
    EXPECT_EQ(d.refunds_count, s.total.refunds_count);
    EXPECT_EQ(d.refunds_total, s.total.refunds_total);
    EXPECT_EQ(d.net_total, s.total.net_total);
    EXPECT_EQ(d.net_sales, s.total.net_sales);
    EXPECT_EQ(d.tax_total, s.total.tax_total);
    EXPECT_EQ(d.discounts, s.total.discounts);
    EXPECT_EQ(d.bill_refunds, s.total.bill_refunds);
    EXPECT_EQ(d.bill_refunds_total, s.total.bill_refunds_total);
    EXPECT_EQ(d.on_account, money(want.on_account));
    EXPECT_EQ(d.on_account_bills, want.on_account_bills);
    ASSERT_TRUE(d.credit);
    EXPECT_EQ(d.credit->sold, money(want.on_account + want.account_back));
    EXPECT_EQ(d.credit->sold_count, want.on_account_bills);
    EXPECT_EQ(d.credit->cancelled_to_account, money(want.account_back));
    EXPECT_EQ(d.open_bills, 0u);
    std::map<std::string, std::string> modes, back;
    Decimal taken = dec(d.on_account);
    for (const auto& p : d.payments) {
      modes[p.label] = p.amount;
      taken += dec(p.amount);
    }
    Decimal given_back;
    for (const auto& p : d.refunds_by_mode) {
      back[p.label] = p.amount;
      given_back += dec(p.amount);
    }
    EXPECT_EQ(modes, (std::map<std::string, std::string>{{"Mode 0", money(want.cash)}, {"Mode 1", money(want.card)}}));
    EXPECT_EQ(back, (std::map<std::string, std::string>{{"Mode 1", money(want.card_back)},
                                                        {"House Account", money(want.account_back)}}));
    EXPECT_EQ(money(given_back), money(-dec(d.refunds_total) + dec(d.bill_refunds_total)))
        << "all refunds by mode are the refunds and the bill refunds";
    EXPECT_EQ(money(taken), d.net_total) << "the payment modes and the House Account line add up to the net sales";
    // The same figures reach paper: the House Account line among the modes.
    const auto lines = restaurant_testing::doc_lines(printing::day_report_doc(d, {}, {}));
    EXPECT_TRUE(restaurant_testing::has_line(lines, on_account_line));
    EXPECT_TRUE(restaurant_testing::has_line(lines, "Bill payments refunded (1) = " + money(want.voided_share)));
  };
  expect_day_report(x, "X");
  {
    const auto lines = restaurant_testing::doc_lines(
        printing::sales_report_doc(s, sales_report::SalesReportKind::Payments, {}, {}));
    EXPECT_TRUE(restaurant_testing::has_line(lines, on_account_line));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.starts_with("Total ") && l.ends_with(" = " + money(net) + "*");
    })) << "the payments' total row is the net sales";
    const auto daily = restaurant_testing::doc_lines(
        printing::sales_report_doc(s, sales_report::SalesReportKind::Daily, {}, {}));
    EXPECT_TRUE(restaurant_testing::has_line(daily, "Bill payments refunded (1) = " + money(want.voided_share)));
  }

  // ---- the Z report of the close ----
  auto closed = t.r().close_day(restaurant_testing::counted_as_expected(status->shift->expected));
  ASSERT_TRUE(closed) << closed.error().message;
  expect_day_report(closed->report, "Z");

  // The day's answers as the screens' tests read them.
  json::Value answers = json::Value::object();
  answers.push_member("salesReport", without_ids(json::to_value(s)));
  answers.push_member("dayReport", without_ids(json::to_value(x)));
  answers.push_member("closedReport", without_ids(json::to_value(closed->report)));
  expect_recorded(answers);

  // After the close the sales report still counts the day alike.
  auto again = t.r().sales_report({});
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->report.total, s.total);
  EXPECT_EQ(again->report.payments, s.payments);
}

// The refunds of a day, mode by mode, as the X and the Z count them: every
// refund by its mode, a return credited back to a House Account under the
// account, so that the modes add up to the refunds and the bill refunds
// they stand under, on the record and on paper.
TEST(DayFigures, AllRefundsByModeAddUpToTheRefunds) {
  // Each bill is two burgers, 11.50 with VAT. `paid`: "Mode 0" (cash),
  // "Mode 1" (card) or "account" (Amal's House Account). `back`: the mode
  // the whole bill is returned in ("account": credited back to the
  // account), "half": half back to the account and half in cash, "void":
  // half paid by card, then the bill voided and that half given back,
  // "none": kept.
  struct Bill {
    const char* paid;
    const char* back;
  };
  struct Case {
    const char* name;
    std::vector<Bill> bills;
    std::uint32_t refunds;
    const char* refunds_total;
    std::uint32_t bill_refunds;
    std::vector<std::pair<std::string, std::string>> by_mode;
  };
  const Case cases[] = {
      {"a cash return", {{"Mode 0", "Mode 0"}}, 1, "-11.50", 0, {{"Mode 0", "11.50"}}},
      {"a card return and a voided card share",
       {{"Mode 1", "Mode 1"}, {"Mode 1", "void"}},
       1,
       "-11.50",
       1,
       {{"Mode 1", "17.25"}}},
      {"a House Account credit note", {{"account", "account"}}, 1, "-11.50", 0, {{"House Account", "11.50"}}},
      {"a House Account bill half credited back, half refunded in cash",
       {{"Mode 0", "none"}, {"account", "half"}},
       1,
       "-11.50",
       0,
       {{"Mode 0", "5.75"}, {"House Account", "5.75"}}},
      {"cash, card and a House Account credit note, and a voided card share",
       {{"Mode 0", "Mode 0"}, {"Mode 1", "Mode 1"}, {"account", "account"}, {"account", "account"}, {"Mode 1", "void"}},
       4,
       "-46.00",
       1,
       {{"Mode 0", "11.50"}, {"Mode 1", "17.25"}, {"House Account", "23.00"}}},
  };
  constexpr std::string_view kWhole = R"({"mode":"none"})";
  constexpr std::string_view kHalves = R"({"mode":"equal","parts":2})";
  const std::string burgers = R"([{"line_id":"L1","item_code":"BURGER","qty":"2","rate":"5.00"}])";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DayTill t;
    int n = 0;
    for (const Bill& b : c.bills) {
      const std::string id = fmt::format("O-{}", ++n);
      t.order(id, burgers, std::nullopt);
      const std::string_view back = b.back;
      if (back == "void") {
        const auto halves = t.quote(id, kHalves);
        ASSERT_TRUE(halves.equal_amounts && !halves.equal_amounts->empty());
        const Decimal half = dec(halves.equal_amounts->front());
        t.settle(id, kHalves, "part-1", pay(b.paid, half));
        auto voided = order_void(t.r(), parsed(fmt::format(
                                            R"({{"local_id":"{}","reason":"left","approved_by":"maha",)"
                                            R"("approver_pin":"1357","refunds":[{{"mode":"{}","amount":"{}"}}]}})",
                                            id, b.paid, money(half))));
        ASSERT_TRUE(voided) << voided.error().message;
        continue;
      }
      const Decimal total = dec(t.quote(id, kWhole).total);
      ASSERT_EQ(money(total), "11.50");
      if (std::string_view(b.paid) == "account")
        t.settle(id, kWhole, "all", "[]",
                 fmt::format(R"(,"credit":{{"customerKey":"c-a","amount":"{}"}})", money(total)));
      else
        t.settle(id, kWhole, "all", pay(b.paid, total));
      ASSERT_TRUE(order_close(t.r(), parsed(fmt::format(R"({{"local_id":"{}"}})", id))));
      if (back == "none") continue;
      pos_core::service::returns::ReturnInput in;
      in.source_local_id = t.invoice_of(id);
      in.lines = {{1, "2"}};
      in.refund_mode = back == "account" || back == "half" ? "Mode 0" : std::string(back);
      if (back == "account") in.credit_to_account = money(total);
      if (back == "half") in.credit_to_account = "5.75";
      auto returned = t.r().app().submit_return_inner(in, std::nullopt, true);
      ASSERT_TRUE(returned) << returned.error().message;
    }
    ASSERT_TRUE(t.r().app().unlock("maha", "1357"));

    auto expect_refunds = [&](const day_report::DayReport& d) {
      SCOPED_TRACE(d.kind);
      EXPECT_EQ(d.refunds_count, c.refunds);
      EXPECT_EQ(d.refunds_total, c.refunds_total);
      EXPECT_EQ(d.bill_refunds, c.bill_refunds);
      std::vector<std::pair<std::string, std::string>> by_mode;
      Decimal given_back;
      for (const auto& m : d.refunds_by_mode) {
        by_mode.emplace_back(m.label, m.amount);
        given_back += dec(m.amount);
      }
      EXPECT_EQ(by_mode, c.by_mode);
      EXPECT_EQ(money(given_back), money(-dec(d.refunds_total) + dec(d.bill_refunds_total)))
          << "all refunds by mode add up to the refunds and the bill refunds";
      // On paper: the modes, the account among them, under their own line.
      const auto lines = restaurant_testing::doc_lines(printing::day_report_doc(d, {}, {}));
      const auto head = std::find(lines.begin(), lines.end(), "All refunds by mode = ");
      ASSERT_NE(head, lines.end());
      const auto from = head + 1;
      const auto take = std::min<std::ptrdiff_t>(lines.end() - from, static_cast<std::ptrdiff_t>(c.by_mode.size()));
      std::vector<std::string> want, got(from, from + take);
      for (const auto& [mode, amount] : c.by_mode) want.push_back("  " + mode + " = " + amount);
      EXPECT_EQ(got, want);
    };
    auto status = t.r().day_status();
    ASSERT_TRUE(status && status->report) << (status ? "no report" : status.error().message);
    EXPECT_EQ(status->report->kind, "X");
    expect_refunds(*status->report);

    auto closed = t.r().close_day(restaurant_testing::counted_as_expected(status->shift->expected));
    ASSERT_TRUE(closed) << closed.error().message;
    EXPECT_EQ(closed->report.kind, "Z");
    expect_refunds(closed->report);
  }
}

}  // namespace
}  // namespace restaurant_core::service
