// The answers of the bill and day commands carry every member the bill, day
// open and day close screens read, under the names and in the shapes they
// read them: one till's day through the dispatcher, from opening the day to
// the Z report. Members that the core leaves out when empty (a print
// outcome's "unconfirmed" when false, the report's "credit" without house
// accounts) are listed as absent so that a change of that rule shows here.
#include <gtest/gtest.h>

#include <charconv>
#include <span>

#include "restaurant_testing/outlet.hpp"
#include "tavelo_restaurant_lib/commands/service_fixture.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_clock.hpp"

namespace tavelo_restaurant_lib::commands {
namespace {

namespace json = pos_core::json;
using testing::ServiceCommands;

// The member at `path` ("parts.0.lines.1.share.index"), or null when missing.
const json::Value* at_path(const json::Value& root, std::string_view path) {
  // Takes one step of the path per pass. "parts.0.id" gives "parts", then "0", then "id", after
  // which the path is empty and the loop ends. An empty path returns the root, and a step that
  // leads nowhere ends the walk with null.
  const json::Value* v = &root;
  while (v && !path.empty()) {
    const auto dot = path.find('.');
    const std::string_view step = path.substr(0, dot);
    path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    std::size_t index = 0;
    const auto [end, ec] = std::from_chars(step.data(), step.data() + step.size(), index);
    // A step is an index only when all of it is digits: "0" is one, while "L2" fails at once and
    // "1a" stops before its end, so both are looked up as member names. An object member whose
    // name is all digits can therefore not be reached.
    if (ec == std::errc{} && end == step.data() + step.size()) {
      // An index past the end gives null and not an error, which is what lets a table state that
      // an element is absent.
      v = v->is_array() && index < v->as_array().size() ? &v->as_array()[index] : nullptr;
    } else {
      v = v->is_object() ? v->find(step) : nullptr;
    }
  }
  return v;
}

// Null and Absent differ: Null needs the member to be there with a null value, Absent needs it not
// to be there. Any accepts a null value but not a missing member.
enum class Kind { Any, Text, Bool, Number, Array, Object, Null, TextOrNull, Absent };

// A missing member (null pointer) passes only as Absent; each other kind tests the pointer before
// it looks at the value.
bool is(const json::Value* v, Kind kind) {
  switch (kind) {
    case Kind::Absent: return v == nullptr;
    case Kind::Any: return v != nullptr;
    case Kind::Text: return v && v->is_string();
    case Kind::Bool: return v && v->is_bool();
    case Kind::Number: return v && v->is_number();
    case Kind::Array: return v && v->is_array();
    case Kind::Object: return v && v->is_object();
    case Kind::Null: return v && v->is_null();
    case Kind::TextOrNull: return v && (v->is_string() || v->is_null());
  }
  return false;
}

// The path is only a view. The tables below point it at string literals, which live as long as the
// program.
struct Member {
  std::string_view path;
  Kind kind;
};

// Prepares one till with a manager signed in and the items to sell. expect_members then sends a
// command, checks its answer against a table and returns the parsed answer, so that later steps
// can take ids and amounts from it.
class BillAndDayAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(c_.restaurant().app().with_db([](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      // The same manager works the till and approves the opening of the day, so this one PIN
      // serves both.
      tavelo_testing::add_cashier(conn, {"mgr", "Maha", "1357", {"Restaurant Manager"}});
      return {};
    }));
    c_.restaurant().app().refresh_session();
    ASSERT_TRUE(c_.restaurant().app().unlock("mgr", "1357"));
    // Puts the test clock five minutes before the time that order_close gives later on.
    c_.service().clock().set(tavelo_testing::at("2025-03-08T08:00:00.000Z"));
    using restaurant_testing::catalogue_item_sql;
    // A and B are what the order sells; SC is the item that the settings in c_ name for the
    // service charge.
    c_.service().exec(catalogue_item_sql("A", "1000") + catalogue_item_sql("B", "400") +
                      catalogue_item_sql("SC", "0"));
  }
  // Calls the command, expects success and checks the members of its answer.
  json::Value expect_members(std::string_view name, std::string_view args, std::span<const Member> members) {
    const Reply r = c_.call(name, args);
    EXPECT_TRUE(r.ok) << name << ": " << r.json;
    // EXPECT is used because this function returns a value, and GoogleTest's ASSERT macros need a
    // void one. An answer that does not parse is reported and comes back as an empty value,
    // without the member checks.
    auto v = json::parse(r.json);
    EXPECT_TRUE(v) << name << ": " << r.json;
    if (!v) return json::Value();
    // Every member is checked even after one has failed, so a single run lists all the
    // differences. The answer is cut to 400 characters to keep the messages short.
    for (const Member& m : members)
      EXPECT_TRUE(is(at_path(*v, m.path), m.kind)) << name << " " << m.path << " in " << r.json.substr(0, 400);
    return *v;
  }
  // The day has to be opened before selling, and the service charge is 10 percent. Both settings
  // shape the answers below.
  ServiceCommands c_{R"({"enabled":1,"day_open_required":true,"service_charge":{"percent":"10","item":"SC"}})"};
};

// Used before the day is opened and again after, so members that depend on an open or an earlier
// shift accept null.
constexpr Member kOpenStatus[] = {
    {"required", Kind::Bool},         {"shift", Kind::Any},          {"shiftBusinessDate", Kind::TextOrNull},
    {"businessDate", Kind::Text},     {"businessDayStart", Kind::Text}, {"behind", Kind::Bool},
    {"continued", Kind::Bool},        {"closedToday", Kind::Bool},   {"lastClosed", Kind::Any},
    {"lastCountedCash", Kind::TextOrNull}, {"cashMode", Kind::Text}, {"counterName", Kind::Text},
};
// Used after the close, when no shift is open any more and the last closed one must be filled in.
constexpr Member kClosedStatus[] = {
    {"shift", Kind::Null},
    {"closedToday", Kind::Bool},
    {"lastClosed.shiftNumber", Kind::Text},
    {"lastClosed.closedAt", Kind::Text},
    {"lastCountedCash", Kind::Text},
};
// The bill without a split. No line is divided, so the first line's "share" must be present and
// null, and "creditSoFar" must be null too.
constexpr Member kBillView[] = {
    {"parts.0.id", Kind::Text},
    {"parts.0.seat", Kind::Any},
    {"parts.0.paid", Kind::Bool},
    {"parts.0.lines.0.lineId", Kind::Text},
    {"parts.0.lines.0.itemCode", Kind::Text},
    {"parts.0.lines.0.itemName", Kind::Text},
    {"parts.0.lines.0.qty", Kind::Text},
    {"parts.0.lines.0.amount", Kind::Text},
    {"parts.0.lines.0.share", Kind::Null},
    {"parts.0.quote.itemsTotal", Kind::Text},
    {"parts.0.quote.serviceCharge.percent", Kind::Text},
    {"parts.0.quote.serviceCharge.amount", Kind::Text},
    {"parts.0.quote.serviceCharge.mode", Kind::Text},
    {"parts.0.quote.totals.taxes.0.accountHead", Kind::Text},
    {"parts.0.quote.totals.taxes.0.description", Kind::Text},
    {"parts.0.quote.totals.taxes.0.descriptionAr", Kind::TextOrNull},
    {"parts.0.quote.totals.taxes.0.rate", Kind::Text},
    {"parts.0.quote.totals.taxes.0.inclusive", Kind::Bool},
    {"parts.0.quote.totals.taxes.0.serviceCharge", Kind::Bool},
    {"parts.0.quote.totals.taxes.0.amount", Kind::Text},
    {"parts.0.quote.totals.roundingAdjustment", Kind::Text},
    {"parts.0.quote.tip", Kind::Any},
    {"parts.0.quote.payable", Kind::Text},
    {"due", Kind::Text},
    {"total", Kind::Text},
    {"paid", Kind::Text},
    {"locked", Kind::Bool},
    {"split.mode", Kind::Text},
    {"holds", Kind::Array},
    {"equalAmounts", Kind::Any},
    {"paidParts", Kind::Array},
    {"shareErrors", Kind::Object},
    {"creditSoFar", Kind::Null},
};
// Three equal parts have the amounts 0, 1 and 2; the absent index 3 shows that there is no fourth.
constexpr Member kEqualView[] = {{"split.parts", Kind::Number}, {"equalAmounts.2", Kind::Text}, {"equalAmounts.3", Kind::Absent}};
// One line of the order carries seat 1 and two carry none, so at least two parts are expected, the
// first of them with a seat number.
constexpr Member kSeatView[] = {{"parts.0.id", Kind::Text}, {"parts.0.seat", Kind::Number}, {"parts.1.id", Kind::Text}};
// L2 is shared by both bills and is expected at index 1 in each, after the line that belongs
// wholly to that bill: L1 in the first, L3 in the second.
constexpr Member kItemView[] = {
    {"split.bills", Kind::Number},          {"split.assign", Kind::Object},
    {"split.shares.L2.1", Kind::Number},    {"parts.0.lines.1.share.index", Kind::Number},
    {"parts.1.lines.1.share.count", Kind::Number}, {"equalAmounts", Kind::Null},
};
constexpr Member kHold[] = {{"hubUnreachable", Kind::Bool}};
// A print outcome without a printer: "unconfirmed" only comes when true.
constexpr Member kNoPrinter[] = {
    {"ok", Kind::Bool}, {"printer", Kind::Null}, {"problem", Kind::Text}, {"unconfirmed", Kind::Absent}};
// Serves the payment of the first part and of the last, so "settled" is only checked to be a
// boolean; the test itself requires true for the last one. The order's own members are in
// snake_case, the others in camelCase.
constexpr Member kSettled[] = {
    {"settled", Kind::Bool},     {"order.local_id", Kind::Text}, {"order.status", Kind::Text},
    {"change", Kind::Text},      {"receiptNo", Kind::Text},     {"invoiceLocalId", Kind::Text},
    {"receipt.ok", Kind::Bool},  {"receipt.problem", Kind::Text},
};
constexpr Member kPrintedBill[] = {{"order.status", Kind::Text}, {"print.ok", Kind::Bool}};
// Used once the order is closed. The list of open orders only has to be an array, and no day has
// been closed before, so "lastClosed" is null.
constexpr Member kDayStatus[] = {
    {"shift.localId", Kind::Text},
    {"shift.shiftNumber", Kind::Text},
    {"shift.openedAt", Kind::Text},
    {"shift.openingFloat", Kind::Text},
    {"shift.expected.0.modeOfPayment", Kind::Text},
    {"shift.expected.0.amount", Kind::Text},
    {"report.shiftLocalId", Kind::Text},
    {"businessDate", Kind::Text},
    {"shiftBusinessDate", Kind::Text},
    {"businessDayStart", Kind::Text},
    {"openOrders", Kind::Array},
    {"partPaid", Kind::Array},
    {"tablesToClear", Kind::Array},
    {"unsynced", Kind::Number},
    {"refused", Kind::Number},
    {"cashMode", Kind::Text},
    {"lastClosed", Kind::Null},
};
// Holds only between the two payments, while the order is still open with one part paid.
constexpr Member kOpenOrder[] = {
    {"openOrders.0.localId", Kind::Text}, {"openOrders.0.label", Kind::Text},  {"openOrders.0.table", Kind::TextOrNull},
    {"openOrders.0.orderType", Kind::Text}, {"openOrders.0.status", Kind::Text}, {"openOrders.0.total", Kind::Text},
    {"openOrders.0.paid", Kind::Text},
};
// The members of a day report the screens show, under "report".
constexpr Member kReport[] = {
    {"report.shiftLocalId", Kind::Text},  {"report.shiftNumber", Kind::Text},   {"report.deviceName", Kind::Text},
    {"report.openedBy", Kind::Text},      {"report.openedAt", Kind::Text},      {"report.businessDateFrom", Kind::Text},
    {"report.businessDateTo", Kind::Text}, {"report.currency", Kind::Text},     {"report.precision", Kind::Number},
    {"report.salesTotal", Kind::Text},    {"report.bills", Kind::Number},       {"report.serviceCharge", Kind::Text},
    {"report.discounts", Kind::Text},     {"report.taxed", Kind::Bool},         {"report.taxRows.0.label", Kind::Text},
    {"report.taxRows.0.amount", Kind::Text}, {"report.taxTotal", Kind::Text},   {"report.refundsCount", Kind::Number},
    {"report.refundsTotal", Kind::Text},  {"report.voidsCount", Kind::Number},  {"report.voidsAmount", Kind::Text},
    {"report.payments.1.label", Kind::Text}, {"report.payments.1.amount", Kind::Text},
    {"report.providerSales", Kind::Array}, {"report.providerSalesBills", Kind::Number},
    {"report.providerSalesTotal", Kind::Text}, {"report.channels.0.orderType", Kind::Text},
    {"report.channels.0.platform", Kind::Null}, {"report.channels.0.bills", Kind::Number},
    {"report.channels.0.amount", Kind::Text}, {"report.items.0.key", Kind::Text}, {"report.items.0.name", Kind::Text},
    {"report.items.0.nameAr", Kind::TextOrNull}, {"report.items.0.qty", Kind::Text}, {"report.items.0.amount", Kind::Text},
    {"report.billList.1.invoiceLocalId", Kind::Text}, {"report.billList.1.at", Kind::Text},
    {"report.billList.1.order", Kind::TextOrNull}, {"report.billList.1.receiptNo", Kind::Text},
    {"report.billList.1.orderType", Kind::TextOrNull}, {"report.billList.1.isReturn", Kind::Bool},
    {"report.billList.1.modes.0", Kind::Text}, {"report.billList.1.total", Kind::Text},
    {"report.credit", Kind::Absent},      {"report.cashMode", Kind::Text},      {"report.cashLabel", Kind::Text},
    {"report.openingFloat", Kind::Text},  {"report.cashSales", Kind::Text},     {"report.expectedCash", Kind::Text},
    {"report.netCash", Kind::Text},       {"report.cashExpenses", Kind::Text},  {"report.expenses", Kind::Array},
    {"report.expensesTotal", Kind::Text}, {"report.expensesByMode", Kind::Array},
};
// Here "unconfirmed" must be present as a boolean, unlike in kNoPrinter, where it must be absent.
constexpr Member kPrintedReport[] = {
    {"print.ok", Kind::Bool}, {"print.unconfirmed", Kind::Bool}, {"print.printer", Kind::Null}, {"print.problem", Kind::Text}};
// Shared by close_day and by the later report on the closed shift, so both must answer in the same
// shape. "print" is null because both calls ask for no printing.
constexpr Member kZReport[] = {
    {"report.kind", Kind::Text},
    {"report.difference.0.modeOfPayment", Kind::Text},
    {"report.difference.0.amount", Kind::Text},
    {"print", Kind::Null},
};

// The steps build on each other: the day is opened, one order is created, quoted in four ways,
// paid in two parts and closed, and then the day is reported and closed. Moving a step changes
// what the ones after it find.
TEST_F(BillAndDayAnswers, OneDayFromOpeningToTheZReport) {
  expect_members("day_open_status", "{}", kOpenStatus);
  ASSERT_TRUE(
      c_.call("open_day", R"({"openingFloat":"100","approval":{"approver":"mgr","pin":"1357","reason":"first day"}})")
          .ok);
  expect_members("day_open_status", "{}", kOpenStatus);
  // L1 is 2 x 10 = 20, L2 is 4 and L3 is 10, so the items come to 34. Only L3 has a seat, which
  // the seat split relies on.
  ASSERT_TRUE(c_.call("order_create", R"({"payload":{"local_id":"O-1","table":"T1","covers":3,"items":[)"
                                      R"({"line_id":"L1","item_code":"A","qty":"2","rate":"10"},)"
                                      R"({"line_id":"L2","item_code":"B","qty":"1","rate":"4.00"},)"
                                      R"({"line_id":"L3","item_code":"A","qty":"1","rate":"10","seat":1}]}})")
                  .ok);
  // Makes the "request" member without the outer braces, so that "partId" and other members can be
  // added beside it.
  const auto request = [](std::string_view split) {
    return R"("request":{"orderLocalId":"O-1","split":)" + std::string(split) + R"(,"serviceCharge":true,"tips":{}})";
  };
  expect_members("quote_bill", "{" + request(R"({"mode":"none"})") + "}", kBillView);
  expect_members("quote_bill", "{" + request(R"({"mode":"equal","parts":3})") + "}", kEqualView);
  expect_members("quote_bill", "{" + request(R"({"mode":"seat","shares":{}})") + "}", kSeatView);
  // L1 goes to bill 0, L3 to bill 1, and L2 is halved between them. The items are then 20 + 2 = 22
  // on the first bill and 10 + 2 = 12 on the second.
  const std::string item = request(R"({"mode":"item","bills":2,"assign":{"L1":0,"L3":1},"shares":{"L2":[0,1]}})");
  const json::Value view = expect_members("quote_bill", "{" + item + "}", kItemView);
  // The part ids are made by the core, so they are read from the quote. The commands below send
  // the same split again with the id, so that the id names the same part.
  const std::string first = at_path(view, "parts.0.id")->as_string();
  const std::string second = at_path(view, "parts.1.id")->as_string();

  expect_members("reserve_bill_part", "{" + item + R"(,"partId":")" + first + R"("})", kHold);
  // Gives back the hold just taken, with the same split and part. The command has nothing to tell,
  // so its answer is exactly null.
  EXPECT_EQ(c_.call("release_bill_part", "{" + item + R"(,"partId":")" + first + R"("})"), (Reply{true, "null"}));
  expect_members("print_bill", "{" + item + "}", kPrintedBill);
  // The payments below use the amounts of the quote, service charge included, so that each part is
  // paid exactly.
  const std::string first_due = at_path(view, "parts.0.quote.payable")->as_string();
  const std::string second_due = at_path(view, "parts.1.quote.payable")->as_string();
  // The first part is paid in Mode 1 with a slip reference and nothing tendered, which leaves the
  // order open for the second part.
  expect_members("settle_bill",
                 R"({"input":{)" + item + R"(,"partId":")" + first + R"(","payments":[{"modeOfPayment":"Mode 1","amount":")" +
                     first_due + R"(","reference":"slip 1"}],"tendered":"0","printReceipt":true,"completeForProvider":false}})",
                 kSettled);
  // Has to be asked before the second payment: the order is then still listed as open, with an
  // amount paid.
  expect_members("day_status", "{}", kOpenOrder);
  const json::Value last = expect_members(
      "settle_bill",
      R"({"input":{)" + item + R"(,"partId":")" + second + R"(","payments":[{"modeOfPayment":"Mode 0","amount":")" +
          second_due + R"(","reference":null}],"tendered":"20","printReceipt":true,"completeForProvider":false}})",
      kSettled);
  EXPECT_EQ(second_due, "13.20");  // 12.00 and the service charge of 10 %
  // 20 tendered less the 13.20 due leaves 6.80.
  EXPECT_EQ(at_path(last, "change")->as_string(), "6.80");
  EXPECT_TRUE(at_path(last, "settled")->as_bool());
  expect_members("print_receipt", R"({"invoiceLocalId":")" + at_path(last, "invoiceLocalId")->as_string() + R"("})",
                 kNoPrinter);
  ASSERT_TRUE(c_.call("order_close", R"({"payload":{"local_id":"O-1","at":"2025-03-08T08:05:00.000Z"}})").ok);

  expect_members("day_status", "{}", kDayStatus);
  expect_members("day_report", R"({"shiftLocalId":null,"print":true})", kReport);
  // The same call as before, now checked for its print outcome instead of the report's members. A
  // null shift id stands for the shift that is open.
  expect_members("day_report", R"({"shiftLocalId":null,"print":true})", kPrintedReport);
  // Mode 0 took 13.20 on top of the opening float of 100, so the 110 counted is less than 113.20
  // and the request carries a reason. Mode 1 is counted at just what was paid in it, and Mode 2
  // was not used.
  const json::Value closed = expect_members(
      "close_day",
      R"({"input":{"counted":[{"modeOfPayment":"Mode 0","amount":"110"},{"modeOfPayment":"Mode 1","amount":")" + first_due +
          R"("},)"
      R"({"modeOfPayment":"Mode 2","amount":"0"}],"reason":"two short","carryOver":false,"print":false}})",
      kZReport);
  expect_members("day_open_status", "{}", kClosedStatus);
  // No shift is open now, so the report is asked for by the id that close_day answered.
  expect_members(
      "day_report", R"({"shiftLocalId":")" + at_path(closed, "report.shiftLocalId")->as_string() + R"(","print":false})",
      kZReport);
}

}  // namespace
}  // namespace tavelo_restaurant_lib::commands
