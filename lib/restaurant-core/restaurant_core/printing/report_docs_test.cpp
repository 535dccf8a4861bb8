/*
 * Builds sample report records, turns them into documents and compares the result with what should
 * print. Most tests flatten a document into text with `doc_lines`, where a title reads "# text", a
 * note "~ text", a rule "--" and a row "label = value". That text carries the English side, so
 * Arabic wording is checked on the blocks themselves, mostly through `row_of`. `z_report()` and
 * `sales()` return a fresh record by value, so a test can change its own without touching
 * another's. The till line test goes further and renders to printer bytes, then reads the lines
 * back from a dump; the last test compares pictures.
 */
#include "restaurant_core/printing/report_docs.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <sstream>

#include "pos_core/base/utf8.hpp"
#include "pos_core/erp/wire/bootstrap.hpp"
#include "restaurant_testing/doc_lines.hpp"
#include "tavelo_testing/demo_outlet.hpp"

namespace restaurant_core::printing {
namespace {

using sales_report::SalesReportKind;

using restaurant_testing::doc_lines;
using restaurant_testing::expect_doc_pictures;
using restaurant_testing::has_line;

// Matches the whole English label, including the two leading spaces of an indented row, and
// returns the first hit. A label that prints twice, such as "Refunds (1)" in a Z report, therefore
// gives the upper row. The pointer points into `d`, so the document must outlive it; null means no
// such row, which the X report test uses to prove absence.
const doc::Row* row_of(const doc::Doc& d, std::string_view en) {
  for (const auto& b : d.blocks)
    if (const auto* r = std::get_if<doc::Row>(&b); r && r->label.en == en) return r;
  return nullptr;
}

// Compares the text without the "# " that `doc_lines` puts before a title. The result points into
// `d` and is null when no title matches.
const doc::Title* title_of(const doc::Doc& d, std::string_view en) {
  for (const auto& b : d.blocks)
    if (const auto* t = std::get_if<doc::Title>(&b); t && t->text.en == en) return t;
  return nullptr;
}

// The lines after the line `from` up to the line `to` (neither included).
std::vector<std::string> lines_between(const std::vector<std::string>& l, std::string_view from, std::string_view to) {
  auto start = std::find(l.begin(), l.end(), from);
  // Without this return a missing `from` would make `start + 1` step past the end of the vector.
  if (start == l.end()) return {};
  // The search begins after `from`, so a marker that occurs many times, such as "--", means the
  // first one below the heading. If `to` is not found, `end` is the end of the list and everything
  // after `from` comes back.
  auto end = std::find(start + 1, l.end(), to);
  return std::vector<std::string>(start + 1, end);
}

// Gives every title without its "# " mark, in print order, the company name and the unnumbered
// headings among them.
std::vector<std::string> titles(const doc::Doc& d) {
  std::vector<std::string> out;
  for (const auto& l : doc_lines(d))
    if (l.starts_with("# ")) out.push_back(l.substr(2));
  return out;
}

// The Arabic company and tax names are what make the documents bilingual here; the picture test
// resets both to get an English-only outlet. The tax names also end up inside labels, as in "Net
// excl. VAT".
pos_core::types::CompanyView cafe() {
  pos_core::types::CompanyView c;
  c.name = c.company_name = "Tavelo Cafe";
  c.company_name_ar = "مقهى تافيلو";
  c.tax_name = "VAT";
  c.tax_name_ar = "ضريبة القيمة المضافة";
  return c;
}

// The base record the day report tests start from. Its figures agree with each other: sales
// 1150.00 less refunds 23.00 is the net 1127.00, which is also 980.00 before tax plus 147.00 tax,
// and the payments 600.00 and 550.00 make 1150.00. Keep that when changing a value, since the
// expected lines repeat these amounts.
day_report::DayReport z_report() {
  day_report::DayReport r;
  r.kind = "Z";
  r.shift_number = "7";
  r.business_date_from = r.business_date_to = "2025-03-01";
  r.business_day_start = "06:00";
  r.opened_at = "2025-03-01 06:02";
  r.closed_at = "2025-03-02 01:10";
  r.printed_at = "2025-03-02 01:11";
  r.profile_name = "Riyadh Main";
  r.device_short = "T1";
  r.closed_by = "Amal Rahman";
  r.currency = "SAR";
  r.taxed = true;
  r.bills = 42;
  r.discounts = "12.00";
  // A zero amount on purpose: the first test expects no "Service charge" row, and the same goes
  // for `rounding`.
  r.service_charge = "0.00";
  r.tips = "5.00";
  r.net_sales = "980.00";
  r.tax_rows = {{"VAT 15%", "147.00"}};
  r.rounding = "0.00";
  r.sales_total = "1150.00";
  r.refunds_count = 1;
  r.refunds_total = "-23.00";
  r.net_total = "1127.00";
  r.payments = {{"Cash", "600.00"}, {"Card", "550.00"}};
  r.voids_count = 2;
  r.voids_amount = "18.00";
  r.cash_mode = "Cash";
  r.opening_float = "200.00";
  // Voucher has nothing expected and no entry in `counted`, so it prints no row. The payment mode
  // test adds a counted 5.00 and then the "Voucher expected" row does appear, although 0.00 is
  // still expected.
  r.expected = {{"Cash", "780.00"}, {"Card", "550.00"}, {"Voucher", "0.00"}};
  // `counted` and `difference` are optional, so the vector type is spelled out to fill them. The X
  // report picture resets both, as for a day with no count yet.
  r.counted = std::vector<pos_core::types::ShiftAmount>{{"Cash", "770.00"}, {"Card", "550.00"}};
  r.difference = std::vector<pos_core::types::ShiftAmount>{{"Cash", "-10.00"}, {"Card", "0.00"}};
  r.cash_sales = "600.00";
  r.expenses_total = "0.00";
  return r;
}

TEST(DayReportDoc, ZReportHeadingAndTotals) {
  const auto d = day_report_doc(z_report(), cafe());
  EXPECT_TRUE(d.bilingual);
  const auto l = doc_lines(d);
  // The heading is compared as a block of twelve lines, so a row added, dropped or moved there
  // fails the test, not just a changed value.
  const std::vector<std::string> head(l.begin(), l.begin() + 12);
  const std::vector<std::string> want = {"# Tavelo Cafe",
                                         "--",
                                         "# DAY CLOSE - SALES REPORT",
                                         "--",
                                         "Business date = 2025-03-01*",
                                         "Day starts at = 06:00",
                                         "Shift = 7",
                                         "Till = Riyadh Main · T1",
                                         "Opened = 2025-03-01 06:02",
                                         "Closed = 2025-03-02 01:10",
                                         "Printed = 2025-03-02 01:11",
                                         "Closed by = Amal Rahman"};
  EXPECT_EQ(head, want);
  // The totals add up as they are read: sales and refunds make the net, the
  // net before tax and the tax make it again.
  EXPECT_EQ(lines_between(l, "# 1. TOTAL SALES", "# 2. PAYMENT MODES"),
            (std::vector<std::string>{"Total sales SAR = 1150.00*", "Bills = 42", "Discounts = -12.00", "Tips = 5.00",
                                      "Refunds (1) = -23.00", "Net sales SAR = 1127.00*", "  Net excl. VAT = 980.00",
                                      "  VAT 15% = 147.00", "--"}));
  for (const char* s : {"Cash = 600.00", "Cash expected = 780.00", "Cash entered = 770.00",
                        "Cash difference = -10.00*", "Card expected = 550.00", "Voided items (2) = 18.00",
                        "Refunds (1) = -23.00", "~ End of day"})
    EXPECT_TRUE(has_line(l, s)) << s;
  // Rows whose amount is zero are left out; the record holds a zero for each of these three.
  for (const char* s : {"Service charge = 0.00", "Rounding = 0.00", "Voucher expected = 0.00"})
    EXPECT_FALSE(has_line(l, s)) << s;
  EXPECT_EQ(l.back(), "~ End of day");
  // The Arabic label takes the tax name from the company data and carries no indent, while the
  // English one keeps its two leading spaces.
  EXPECT_EQ(row_of(d, "  Net excl. VAT")->label.ar, "الصافي قبل ضريبة القيمة المضافة");
}

// Starts from the closed day and takes away what an open one lacks, then checks that the rows are
// gone altogether and not printed with an empty value.
TEST(DayReportDoc, XReportStillOpen) {
  auto r = z_report();
  r.kind = "X";
  r.closed_at.reset();
  r.closed_by.reset();
  // An approver made of blanks counts as none: no "Approved by" row may appear.
  r.approved_by = " ";
  // A day that starts at midnight prints no "Day starts at" row, whereas 06:00 in the base record
  // does.
  r.business_day_start = "00:00";
  const auto d = day_report_doc(r, cafe());
  const auto l = doc_lines(d);
  EXPECT_TRUE(title_of(d, "SALES SO FAR (DAY OPEN)"));
  for (const char* s : {"Closed", "Closed by", "Approved by", "Day starts at"}) EXPECT_FALSE(row_of(d, s)) << s;
  EXPECT_EQ(l.back(), "~ The day is still open");
  EXPECT_FALSE(has_line(l, "~ End of day"));
}

// Sections 1 and 2 are there each time, so the numbering under test starts at 3 and closes up when
// a section is missing. With no providers, for example, the channels move from 4 to 3 and the
// items from 5 to 4. Channels that consist of `dine_in` alone give no section; `dine_in` beside
// `takeaway` does.
TEST(DayReportDoc, NumberedSections) {
  const provider_sales::ProviderSale talabat{"Talabat", "طلبات", 3, "90.00", "13.50"};
  const day_report::ChannelTotal takeaway{"takeaway", std::nullopt, 4, "120.00"};
  const day_report::ChannelTotal dine_in{"dine_in", std::nullopt, 38, "1030.00"};
  struct Case {
    bool providers;
    std::vector<day_report::ChannelTotal> channels;
    std::vector<std::string> want;
  } cases[] = {
      {true, {takeaway}, {"3. SERVICE PROVIDER SALES", "4. SALES BY CHANNEL", "5. ITEM-WISE SALES"}},
      {false, {takeaway}, {"3. SALES BY CHANNEL", "4. ITEM-WISE SALES"}},
      {false, {dine_in}, {"3. ITEM-WISE SALES"}},
      {true, {dine_in}, {"3. SERVICE PROVIDER SALES", "4. ITEM-WISE SALES"}},
      {false, {dine_in, takeaway}, {"3. SALES BY CHANNEL", "4. ITEM-WISE SALES"}},
  };
  for (const auto& c : cases) {
    auto r = z_report();
    if (c.providers) {
      r.provider_sales = {talabat};
      r.provider_sales_bills = 3;
      r.provider_sales_total = "90.00";
    }
    r.channels = c.channels;
    r.item_sales_shown = true;
    r.items = {{"Chicken Shawarma", "شاورما دجاج", "12", "216.00"}};
    const auto d = day_report_doc(r, cafe());
    std::vector<std::string> numbered;
    // Picks the numbered titles by their first character, which skips sections 1 and 2, the
    // company name and the unnumbered headings. A sixth section would need a wider range here.
    for (const auto& t : titles(d))
      if (t[0] >= '3' && t[0] <= '5') numbered.push_back(t);
    EXPECT_EQ(numbered, c.want);
  }
  auto r = z_report();
  r.provider_sales = {talabat};
  r.provider_sales_bills = 3;
  r.provider_sales_total = "90.00";
  r.channels = {takeaway};
  const auto d = day_report_doc(r, cafe());
  const auto l = doc_lines(d);
  for (const char* s : {"Talabat (3) = 90.00", "Commission = 13.50", "Total (3) = 90.00*", "Takeaway (4) = 120.00"})
    EXPECT_TRUE(has_line(l, s)) << s;
  EXPECT_EQ(row_of(d, "Talabat (3)")->label.ar, "طلبات (3)");
  // The record holds just the channel key `takeaway`; both the English word and the Arabic one
  // come from the report's own wording. The provider above brings its Arabic name with it.
  EXPECT_EQ(row_of(d, "Takeaway (4)")->label.ar, "سفري (4)");
}

TEST(DayReportDoc, ExpensesHouseAccountAndOverrides) {
  auto r = z_report();
  // An expense line joins its parts with " · " and drops those that are missing or empty. EXP-1
  // has one of each and prints as "EXP-1 · Food · Cash"; EXP-2 has all five parts and prints them
  // all.
  r.expenses = {{"EXP-1", std::nullopt, std::string(""), "Food", "Cash", "40.00"},
                {"EXP-2", std::string("Al Noor"), std::string("B-9"), "Gas", "Card", "60.00"}};
  r.expenses_by_mode = {{"Cash", "40.00"}};
  r.expenses_total = "100.00";
  r.cash_expenses = "40.00";
  r.expected_cash = "760.00";
  // Three cases of one list: a known kind prints in words ("Held bills let through = 2"), a zero
  // count prints nothing, and an unknown kind prints under its raw key ("odd_kind = 1").
  r.overrides = {{"hold_bill", 2}, {"void_approval", 0}, {"odd_kind", 1}};
  r.carried_orders = 3;
  r.carried_amount = "75.00";
  // The blanks around the note are trimmed before it prints.
  r.notes = "  Freezer serviced  ";
  day_report::CreditSection credit;
  credit.sold_count = 2;
  credit.sold = "80.00";
  // The count covers all modes together, so it stands on the first mode's line and not on the
  // next: "House Account collected (3): Cash", then "House Account collected: Card".
  credit.collected_count = 3;
  credit.collected = {{"Cash", "50.00"}, {"Card", "20.00"}};
  credit.collected_cash = "50.00";
  credit.cancelled_to_account = "0.00";
  credit.refunded_cash = "0.00";
  r.credit = credit;
  const auto l = doc_lines(day_report_doc(r, cafe()));
  for (const char* s : {"EXP-1 · Food · Cash = 40.00", "EXP-2 · Al Noor · B-9 · Gas · Card = 60.00",
                        "Cash expenses = 40.00", "Expected cash = 760.00", "Cash expenses = 40.00",
                        "Total = 100.00", "Cash sales = 600.00", "# HOUSE ACCOUNT",
                        "House Account sales (2) = 80.00", "House Account collected (3): Cash = 50.00",
                        "House Account collected: Card = 20.00", "House Account collected (cash) = 50.00",
                        "Held bills let through = 2", "odd_kind = 1", "Carried to next day (3) = 75.00",
                        "~ Freezer serviced"})
    EXPECT_TRUE(has_line(l, s)) << s;
  for (const char* s : {"Voids a manager approved = 0", "Refunded (cash) = 0.00"}) EXPECT_FALSE(has_line(l, s)) << s;

  // Nothing sold, cancelled or collected: no section, collected cash still shown.
  r.credit->sold_count = 0;
  r.credit->sold = "0.00";
  // `collected_count` stays 3 here, so the test also shows that a count without any collected
  // amounts does not bring the section back.
  r.credit->collected.clear();
  const auto quiet = doc_lines(day_report_doc(r, cafe()));
  EXPECT_FALSE(has_line(quiet, "# HOUSE ACCOUNT"));
  EXPECT_TRUE(has_line(quiet, "House Account collected (cash) = 50.00"));
}

// The close's note: as stored when it is English; a note holding Arabic (a
// reason typed in Arabic for a short count, joined with the close's English
// sentences) in runs of sentences by the direction they read in (their first
// letter's), each run one printed line, so that neither is laid out in the
// other's direction.
TEST(DayReportDoc, ClosingNoteInItsLanguages) {
  struct Case {
    std::string notes;
    std::vector<std::string> lines;
  };
  // A sentence goes by its first letter, not by what else it holds. In the third case two Arabic
  // sentences share one line, and the next two start in English and share another, even though the
  // last ends in an Arabic name. The final case is one sentence that starts in English, so it
  // stays whole.
  const Case cases[] = {
      {"Freezer serviced. Closed with the approval of Amal Rahman",
       {"~ Freezer serviced. Closed with the approval of Amal Rahman"}},
      {"نقص.. Closed with the approval of Amal Rahman", {"~ نقص..", "~ Closed with the approval of Amal Rahman"}},
      {"نقص في الصندوق. عدّه مرتين. Carried to the next day: 2 open orders (T1, T2). Closed with the approval of أمل",
       {"~ نقص في الصندوق. عدّه مرتين.",
        "~ Carried to the next day: 2 open orders (T1, T2). Closed with the approval of أمل"}},
      // An English sentence naming an Arabic guest still reads left to right.
      {"نقص.. Carried to the next day: 1 open orders (#DD7E نورة صالح). Closed with the approval of Amal Rahman",
       {"~ نقص..", "~ Carried to the next day: 1 open orders (#DD7E نورة صالح). Closed with the approval of Amal Rahman"}},
      {"Cash short 5 SAR نقص", {"~ Cash short 5 SAR نقص"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notes);
    auto r = z_report();
    r.notes = c.notes;
    const auto l = doc_lines(day_report_doc(r, cafe()));
    // Looks up the first expected line and then compares the ones that follow it, so the runs must
    // print next to each other and in the order of the note.
    const auto at = std::find(l.begin(), l.end(), c.lines.front());
    ASSERT_NE(at, l.end());
    EXPECT_EQ(std::vector<std::string>(at, at + static_cast<std::ptrdiff_t>(c.lines.size())), c.lines);
    // The rule straight after the last expected line proves that the note printed no further
    // lines.
    EXPECT_EQ(*(at + static_cast<std::ptrdiff_t>(c.lines.size())), "--");
  }
}

// When the two dates differ the heading shows the range, with one row for each day below. The days
// add up to the base record: 30 and 12 bills make 42, and 800.00 and 327.00 make 1127.00.
TEST(DayReportDoc, SeveralBusinessDays) {
  auto r = z_report();
  r.business_date_to = "2025-03-02";
  r.business_days = {{"2025-03-01", 30, "800.00"}, {"2025-03-02", 12, "327.00"}};
  const auto d = day_report_doc(r, cafe());
  const auto l = doc_lines(d);
  EXPECT_TRUE(has_line(l, "Business date = 2025-03-01 - 2025-03-02*"));
  EXPECT_TRUE(has_line(l, "  2025-03-01 (30 bills) = 800.00"));
  EXPECT_TRUE(has_line(l, "  2025-03-02 (12 bills) = 327.00"));
  EXPECT_EQ(row_of(d, "  2025-03-02 (12 bills)")->label.ar, "2025-03-02 (12 فواتير)");
}

// The base record for the sales reports. It has a net total of 1127.00 but no items, payments or
// other lists; each test fills in the lists its report kind reads.
sales_report::SalesReport sales() {
  sales_report::SalesReport r;
  r.business_date_from = r.business_date_to = "2025-03-01";
  r.business_day_start = "00:00";
  r.printed_at = "2025-03-02 09:00";
  r.profile_name = "Riyadh Main";
  r.device_short = "T1";
  r.currency = "SAR";
  r.precision = 2;
  r.total.net_total = "1127.00";
  return r;
}

TEST(SalesReportDoc, ItemsAndCategories) {
  auto r = sales();
  // With no items the total is 0.00, not the record's 1127.00, which shows that this report adds
  // up its own lines.
  const auto empty = doc_lines(sales_report_doc(r, SalesReportKind::Items, cafe()));
  EXPECT_TRUE(has_line(empty, "# SALES BY ITEM"));
  EXPECT_TRUE(has_line(empty, "~ No sales"));
  EXPECT_TRUE(has_line(empty, "Total SAR = 0.00*"));
  EXPECT_TRUE(has_line(empty, "~ This till's bills only"));
  EXPECT_EQ(empty.back(), "~ End of report");

  // The amounts test how the sum reads its texts: blanks around a number are ignored and one that
  // is not a number adds nothing. So 216.00 + 4.5 + 0 prints as 220.50, with the two decimals of
  // `precision`.
  r.items = {{"SHAW", "Chicken Shawarma", "شاورما دجاج", std::nullopt, "12", "216.00"},
             {"TEA", "Tea", std::nullopt, std::nullopt, "3", " 4.5 "},
             {"ODD", "Odd", std::nullopt, std::nullopt, "1", "n/a"}};
  const auto items = doc_lines(sales_report_doc(r, SalesReportKind::Items, cafe()));
  EXPECT_TRUE(has_line(items, "item Chicken Shawarma x 12 = SAR 216.00"));
  EXPECT_TRUE(has_line(items, "Total SAR = 220.50*"));

  // A category with an empty name prints as "No category". The amounts differ in form, and "10.00"
  // and "20" still sum to 30.00.
  r.categories = {{"", std::nullopt, 1, "2", "10.00"}, {"Drinks", "مشروبات", 2, "5", "20"}};
  const auto d = sales_report_doc(r, SalesReportKind::Categories, cafe());
  EXPECT_TRUE(has_line(doc_lines(d), "item No category x 2 = SAR 10.00"));
  EXPECT_TRUE(has_line(doc_lines(d), "Total SAR = 30.00*"));
  // The first Item block is the nameless category, because the items print in the order of the
  // record. It is looked up as a block to reach its Arabic name, which `doc_lines` does not show.
  const auto* none = std::get_if<doc::Item>(&*std::find_if(d.blocks.begin(), d.blocks.end(), [](const doc::Block& b) {
    return std::holds_alternative<doc::Item>(b);
  }));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->name_ar, "بدون فئة");
}

// One record is filled with every list the other four kinds read, and each case then looks for the
// lines of its own kind. The totals chain together: gross 1162.00 less 12.00 discounts is 1150.00,
// less 23.00 refunds is 1127.00.
TEST(SalesReportDoc, OtherKinds) {
  auto r = sales();
  r.total.sales_total = "1150.00";
  r.total.bills = 42;
  r.total.gross = "1162.00";
  r.total.discounts = "12.00";
  r.total.refunds_count = 1;
  r.total.refunds_total = "-23.00";
  r.total.voids_amount = "0.00";
  r.taxed = true;
  r.total.net_sales = "980.00";
  r.total.tax_total = "147.00";
  for (const auto& [date, bills, net] : {std::tuple{"2025-03-01", 30u, "800.00"}, std::tuple{"2025-03-02", 12u, "327.00"}}) {
    sales_report::DaySales day;
    day.date = date;
    day.bills = bills;
    day.net_total = net;
    r.days.push_back(day);
  }
  // Three ways to a label: the channel when there is no provider, "Other" when there is neither,
  // and the provider's name when it is set. The amounts add up to 219.00, yet the expected total
  // is 1127.00, so this kind prints the record's total and does not sum the lines.
  r.providers = {{"takeaway", std::nullopt, {"takeaway"}, 4, 0, "120.00"},
                 {"", std::nullopt, {}, 1, 0, "9.00"},
                 {"", std::string("Talabat"), {"delivery"}, 3, 0, "90.00"}};
  r.provider_sales = {{"Talabat", std::nullopt, 3, "90.00", "13.50"}};
  // A mode paid through a provider is labelled "Card - service provider", without the provider's
  // name, which keeps it apart from the same mode taken at the till.
  r.payments = {{"Cash", std::nullopt, 20, "600.00"}, {"Card", std::string("Talabat"), 3, "90.00"}};
  // A cashier's row shows sales before refunds, 823.00 for the first, with the refund of 23.00 on
  // an indented row below. The second has no refunds and gets no such row.
  r.cashiers = {{"amal", "Amal", 30, "823.00", 1, "-23.00", "800.00"},
                {"omar", "Omar", 12, "327.00", 0, "0.00", "327.00"}};
  struct Case {
    SalesReportKind kind;
    std::vector<std::string> want;
  } cases[] = {
      {SalesReportKind::Daily,
       {"# DAILY SALES REPORT", "Total sales SAR = 1150.00*", "Gross = 1162.00", "Discounts = -12.00",
        "Refunds (1) = -23.00", "Net sales SAR = 1127.00*", "  Net excl. VAT = 980.00", "  Total VAT = 147.00",
        "Voided items (0) = 0.00", "# BY BUSINESS DATE", "2025-03-01 (30 bills) = 800.00"}},
      {SalesReportKind::Providers,
       {"Takeaway (4) = 120.00", "Other (1) = 9.00", "Talabat (3) = 90.00", "Total SAR = 1127.00*",
        "# SERVICE PROVIDER SALES", "Commission = 13.50"}},
      {SalesReportKind::Payments, {"Cash (20) = 600.00", "Card - service provider (3) = 90.00", "Total SAR = 1127.00*"}},
      {SalesReportKind::Cashiers,
       {"Amal (30) = 823.00", "  Refunds (1) = -23.00", "Omar (12) = 327.00", "Total SAR = 1127.00*"}},
  };
  for (const auto& c : cases) {
    const auto l = doc_lines(sales_report_doc(r, c.kind, cafe()));
    for (const auto& s : c.want) EXPECT_TRUE(has_line(l, s)) << s;
  }
  // The daily body in the order it is read, so that each figure adds up with the ones above it.
  EXPECT_EQ(lines_between(doc_lines(sales_report_doc(r, SalesReportKind::Daily, cafe())), "~ This till's bills only",
                          "# BY BUSINESS DATE"),
            (std::vector<std::string>{"--", "Total sales SAR = 1150.00*", "Bills = 42", "Gross = 1162.00",
                                      "Discounts = -12.00", "Refunds (1) = -23.00", "Net sales SAR = 1127.00*",
                                      "  Net excl. VAT = 980.00", "  Total VAT = 147.00", "Voided items (0) = 0.00", "--"}));
  EXPECT_FALSE(has_line(doc_lines(sales_report_doc(r, SalesReportKind::Cashiers, cafe())), "  Refunds (0) = 0.00"));
  r.payments.clear();
  EXPECT_TRUE(has_line(doc_lines(sales_report_doc(r, SalesReportKind::Payments, cafe())), "~ No payments"));
}

// The sample outlet's payment modes, as its bootstrap names them.
doc::ModeNames sample_modes() {
  // The sample is written out as JSON text and parsed again, so the names pass through the same
  // kind of input that `read_bootstrap` takes.
  auto raw = pos_core::json::parse(pos_core::json::to_string(tavelo_testing::demo_bootstrap("DEV-1", "Olaya Bistro")));
  auto bootstrap = pos_core::erp::wire::read_bootstrap(*raw);
  // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
  // function that returns one. On failure the caller gets an empty list of names.
  EXPECT_TRUE(bootstrap) << bootstrap.error();
  return bootstrap ? doc::mode_names(bootstrap->payment_methods) : doc::ModeNames{};
}

// Every line that names a payment mode names it in the Arabic line by the
// outlet's Arabic name ("نقدًا", as the payment dialog shows it), a mode the
// outlet gives no Arabic name by its own.
TEST(DayReportDoc, PaymentModesInThePapersLanguage) {
  const doc::ModeNames modes = sample_modes();
  // Fixes the names that the expected Arabic below is written with. Voucher is not among them,
  // which is why its label keeps the English mode beside the Arabic word.
  ASSERT_EQ(modes, (doc::ModeNames{{"Card", "بطاقة"}, {"Cash", "نقدًا"}}));
  auto r = z_report();
  r.expenses = {{"EXP-1", std::nullopt, std::nullopt, "Ice", "Cash", "40.00"}};
  r.expenses_by_mode = {{"Cash", "40.00"}, {"Card", "15.00"}};
  r.expenses_total = "55.00";
  r.cash_expenses = "40.00";
  // A label made of two parts: the part that is a known mode turns Arabic and the rest stays,
  // giving "نقدًا + Petty Cash".
  r.cash_label = "Cash + Petty Cash";
  day_report::CreditSection credit;
  credit.collected_count = 2;
  credit.collected = {{"Cash", "50.00"}, {"Card", "20.00"}};
  credit.collected_cash = "50.00";
  r.credit = credit;
  r.counted->push_back({"Voucher", "5.00"});
  r.bill_refunds = 2;
  r.bill_refunds_total = "30.00";
  // "House Account" is no payment mode of the outlet, so its Arabic comes from the report's own
  // wording and not from `modes`.
  r.refunds_by_mode = {{"Card", "20.00"}, {"Cash", "10.00"}, {"House Account", "5.00"}};
  const auto d = day_report_doc(r, cafe(), modes);
  const std::pair<std::string_view, std::string_view> want[] = {
      {"Cash", "نقدًا"},
      {"Card", "بطاقة"},
      {"Cash expected", "المتوقع نقدًا"},
      {"Cash entered", "المُدخل نقدًا"},
      {"Cash difference", "الفرق نقدًا"},
      {"Card expected", "المتوقع بطاقة"},
      {"Card entered", "المُدخل بطاقة"},
      {"Voucher expected", "المتوقع Voucher"},
      {"Cash + Petty Cash sales", "مبيعات نقدًا + Petty Cash"},
      {"House Account collected (2): Cash", "المحصّل من الحساب الآجل (2): نقدًا"},
      {"House Account collected: Card", "المحصّل من الحساب الآجل: بطاقة"},
      {"Cash expenses", "مصروفات نقدًا"},
      {"Card expenses", "مصروفات بطاقة"},
      {"  Card", "بطاقة"},
      {"  Cash", "نقدًا"},
      {"  House Account", "الحساب الآجل"},
  };
  for (const auto& [en, ar] : want) {
    SCOPED_TRACE(en);
    // "Cash expenses" is also the cash section's own row: any row of the pair.
    const bool found = std::any_of(d.blocks.begin(), d.blocks.end(), [&](const doc::Block& b) {
      const auto* row = std::get_if<doc::Row>(&b);
      // A row without an Arabic label is an empty optional and never equals the expected text, so
      // it cannot pass by accident.
      return row && row->label.en == en && row->label.ar == std::string(ar);
    });
    EXPECT_TRUE(found);
  }
  // The mode is never left in English beside Arabic words.
  for (const auto& b : d.blocks)
    if (const auto* row = std::get_if<doc::Row>(&b); row && row->label.ar) {
      std::string ar = *row->label.ar;
      // "Petty Cash" has no Arabic name and rightly stays in English, but it contains "Cash" and
      // would trip the check below. The label is cut from there on, in a copy, so that a failure
      // still shows it whole.
      if (const auto petty = ar.find("Petty Cash"); petty != std::string::npos) ar.erase(petty);
      EXPECT_EQ(ar.find("Cash"), std::string::npos) << *row->label.ar;
      EXPECT_EQ(ar.find("Card"), std::string::npos) << *row->label.ar;
    }

  auto s = sales();
  s.payments = {{"Cash", std::nullopt, 20, "600.00"}, {"Card", std::string("Swift Eats"), 3, "90.00"}};
  const auto by_mode = sales_report_doc(s, SalesReportKind::Payments, cafe(), modes);
  EXPECT_EQ(row_of(by_mode, "Cash (20)")->label.ar, "نقدًا (20)");
  EXPECT_EQ(row_of(by_mode, "Card - service provider (3)")->label.ar, "بطاقة - مزود خدمة (3)");
}

// Each figure of the voids and refunds reads as what it counts: the modes'
// refunds are all the money given back (a return's and a voided bill's
// share together) under a line of their own, never indented under the bill
// payments' line as if they were that line's.
TEST(DayReportDoc, RefundsByModeReadAsAllTheMoneyGivenBack) {
  struct Case {
    const char* name;
    std::uint32_t bill_refunds;
    const char* bill_refunds_total;
    std::vector<day_report::Amount> by_mode;
    std::vector<std::string> want;
  };
  // The amounts show what the modes add up to. In the first case the card's 146.05 is the return
  // of 81.65 plus the 64.40 given back on a bill; in the second 50.00 and 31.65 make up the return
  // alone. With no modes the heading row goes as well.
  const Case cases[] = {
      {"a return and a card share of a voided bill",
       1,
       "64.40",
       {{"Card", "146.05"}},
       {"Voided items (2) = 18.00", "Refunds (1) = -81.65", "Bill payments refunded (1) = 64.40",
        "All refunds by mode = ", "  Card = 146.05"}},
      {"a return only",
       0,
       "0.00",
       {{"Cash", "50.00"}, {"Card", "31.65"}},
       {"Voided items (2) = 18.00", "Refunds (1) = -81.65", "All refunds by mode = ", "  Cash = 50.00",
        "  Card = 31.65"}},
      {"nothing given back in any mode", 0, "0.00", {}, {"Voided items (2) = 18.00", "Refunds (1) = -81.65"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* kind : {"X", "Z"}) {
      SCOPED_TRACE(kind);
      auto r = z_report();
      r.kind = kind;
      if (r.kind == "X") r.closed_at.reset();
      r.refunds_total = "-81.65";
      r.bill_refunds = c.bill_refunds;
      r.bill_refunds_total = c.bill_refunds_total;
      r.refunds_by_mode = c.by_mode;
      const auto d = day_report_doc(r, cafe(), sample_modes());
      // The whole section is compared up to its closing rule, so an extra row or another order
      // fails too. The heading row has no value, hence the bare "= " in the expected text.
      EXPECT_EQ(lines_between(doc_lines(d), "# VOIDS AND REFUNDS", "--"), c.want);
      // Without refunds by mode these rows do not exist and `row_of` would return null.
      if (!c.by_mode.empty()) {
        EXPECT_EQ(row_of(d, "All refunds by mode")->label.ar, "كل المسترد حسب طريقة الدفع");
        EXPECT_EQ(row_of(d, "  " + c.by_mode.front().label)->label.ar,
                  c.by_mode.front().label == "Card" ? "بطاقة" : "نقدًا");
      }
    }
  }
}

// The lines a job prints, from its dump: the text commands up to each line
// feed, joined (a code page chosen inside a line does not end it).
std::vector<std::string> printed_lines(const std::string& dump) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(dump);
  for (std::string l; std::getline(in, l);) {
    if (const auto at = l.find(" text \""); at != std::string::npos) {
      // Searches from the end of the line, so a quote followed by a bracket inside the printed
      // text does not cut it short. The 7 used below is the length of the opening mark, from its
      // leading blank to its quote; `end > at + 7` skips empty texts and keeps the length from
      // wrapping below zero.
      const auto end = l.rfind("\" (");
      if (end != std::string::npos && end > at + 7) line += l.substr(at + 7, end - at - 7);
    } else if (l.ends_with("  LF")) {
      out.push_back(std::move(line));
      // A moved-from string has no promised content, so it is cleared before the next line is
      // gathered.
      line.clear();
    }
  }
  // Text after the last line feed is not returned, as no feed has ended that line.
  return out;
}

std::string columns(std::string_view left, std::string_view right, std::size_t width) {
  // Counts characters and not bytes, since "·" takes two bytes in UTF-8 but one column. "Till" is
  // 4 and "Olaya Bistro · T01" is 18, which leaves 26 blanks at 48 columns and 10 at 32. Texts
  // that fill the width still get one blank, and the test for it keeps the unsigned subtraction
  // from wrapping.
  const std::size_t used = pos_core::utf8::count(left) + pos_core::utf8::count(right);
  return std::string(left) + std::string(width > used ? width - used : 1, ' ') + std::string(right);
}

// The X and the Z name the till they are of by the outlet's profile and the
// till's number, on one printed line under the shift's, at 80 and 58 mm.
TEST(ReportPaper, TheTillLineNamesTheOutletAndTheDevice) {
  struct Case {
    const char* kind;
    pos_core::escpos::PrinterProfile profile;
    std::vector<std::string> want;
  };
  const auto wide = pos_core::escpos::preset_80();
  const auto narrow = pos_core::escpos::preset_58();
  const Case cases[] = {
      {"Z", wide, {columns("Till", "Olaya Bistro · T01", 48)}},
      {"X", wide, {columns("Till", "Olaya Bistro · T01", 48)}},
      {"X", narrow, {columns("Till", "Olaya Bistro · T01", 32)}},
      {"Z", narrow, {columns("Till", "Olaya Bistro · T01", 32)}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} at {} dots", c.kind, c.profile.dots));
    auto r = z_report();
    r.kind = c.kind;
    if (r.kind == "X") r.closed_at.reset();
    r.profile_name = "Olaya Bistro";
    // The device has a long name as well, but the expected line holds the short one, "T01".
    r.device_name = "Counter 1";
    r.device_short = "T01";
    auto job = doc::render_all(c.profile, {day_report_doc(r, cafe(), sample_modes())}, &restaurant_testing::print_fonts());
    ASSERT_TRUE(job) << job.error().message;
    // The counter gives each case a file of its own, so none overwrites another's. The dump is
    // fetched by the same name, so the bytes have to be written first.
    const std::string name = fmt::format("till_line_{}", ++n);
    restaurant_testing::paper::write_file(restaurant_testing::paper::artefact(name + ".escpos"),
                                          std::string(job->begin(), job->end()));
    const auto lines = printed_lines(restaurant_testing::paper::dump_of(name));
    const auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Till"); });
    ASSERT_NE(at, lines.end());
    // Makes sure enough lines are left before the range below is built, as its end would otherwise
    // lie past the vector.
    ASSERT_GE(static_cast<std::size_t>(lines.end() - at), c.want.size());
    EXPECT_EQ(std::vector<std::string>(at, at + static_cast<std::ptrdiff_t>(c.want.size())), c.want);
    // The line before it is the shift's: the till's line is the header's.
    ASSERT_NE(at, lines.begin());
    EXPECT_TRUE(std::prev(at)->starts_with("Shift")) << *std::prev(at);
  }
}

// Renders whole documents as pictures, with as many sections filled as possible for the Z report.
// The names passed to `expect_doc_pictures` tell the pictures apart and must stay distinct.
TEST(ReportGolden, DayAndSalesReports) {
  auto z = z_report();
  z.closed_by = "أمل رحمن";  // a name no code page holds prints all the same
  z.approved_by = "Omar Haddad";
  z.provider_sales = {{"Talabat", "طلبات", 3, "90.00", "13.50"}};
  z.provider_sales_bills = 3;
  z.provider_sales_total = "90.00";
  z.channels = {{"takeaway", std::nullopt, 4, "120.00"}, {"dine_in", std::nullopt, 38, "1030.00"}};
  z.item_sales_shown = true;
  z.items = {{"Chicken Shawarma", "شاورما دجاج", "12", "216.00"}, {"Falafel Plate", "صحن فلافل", "7", "98.00"}};
  z.expenses = {{"EXP-1", std::nullopt, std::nullopt, "Food", "Cash", "40.00"}};
  z.expenses_by_mode = {{"Cash", "40.00"}};
  z.expenses_total = "40.00";
  z.cash_expenses = "40.00";
  z.expected_cash = "760.00";
  // A voided bill's card share given back, and a short count's reason typed in Arabic.
  z.bill_refunds = 1;
  z.bill_refunds_total = "20.00";
  z.refunds_by_mode = {{"Card", "20.00"}};
  z.notes =
      "نقص.. Carried to the next day: 1 open orders (#DD7E نورة صالح). "
      "Closed with the approval of Omar Haddad";
  expect_doc_pictures("z_report", day_report_doc(z, cafe(), sample_modes()));
  // The same close at an outlet without Arabic wording: English lines only, the note as typed.
  auto english = cafe();
  english.company_name_ar.reset();
  english.tax_name_ar.reset();
  // Checks that the outlet really lost its Arabic before the picture is compared; were another
  // Arabic text to count one day, the test would stop here with a clear cause.
  ASSERT_FALSE(doc::bilingual(english));
  expect_doc_pictures("z_report_english", day_report_doc(z, english, sample_modes()));

  // Starts again from the base record, so none of the sections added to `z` above show up in the X
  // report's picture.
  auto x = z_report();
  x.kind = "X";
  x.closed_at.reset();
  x.closed_by.reset();
  x.business_day_start = "00:00";
  x.counted.reset();
  x.difference.reset();
  expect_doc_pictures("x_report", day_report_doc(x, cafe(), sample_modes()));

  auto s = sales();
  s.items = {{"SHAW", "Chicken Shawarma", "شاورما دجاج", std::nullopt, "12", "216.00"},
             {"TEA", "Tea", std::nullopt, std::nullopt, "3", "4.50"}};
  expect_doc_pictures("sales_by_item", sales_report_doc(s, SalesReportKind::Items, cafe()));
}

}  // namespace
}  // namespace restaurant_core::printing
