/*
 * Drives guest QR requests through a test Service: a server copy is stored as a row, then listed,
 * quoted, approved, rejected, completed, relayed to a hub or fetched by the feed. Results are
 * checked twice, in the answer and by SQL on rest_qr, rest_order and sync_outbox, so a refusal
 * must also show that nothing was written. Some case tables build a fresh Service per row; those
 * of the decision and hub-method tests share one, so the order of their rows matters. A paired
 * till is simulated by a reported role and a scripted hub, and the feed by a fake client that
 * replays queued answers.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "pos_core/base/money.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/qr/record.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/scripted_hub.hpp"
#include "restaurant_testing/service.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using pos_core::Decimal;
using restaurant_testing::Service;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;

// The max_qty of 5 is what the "at most 5 of one dish" refusals below rest on, and the watch key
// reappears in the URLs the feed test expects. Change either and those expectations must follow.
constexpr std::string_view kQrOn = R"({"enabled":1,"qr":{"enabled":true,"watch_key":"wk-secret","max_qty":5}})";

// Uses EXPECT rather than ASSERT because gtest's fatal macros need a function returning void. Bad
// text marks the test failed and yields a default value, so the caller carries on with that.
json::Value qr_parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// Stores one server copy as the feed or the pull would.
void place(Service& s, std::string_view record) {
  // The row is stamped with the test clock, so a test that needs an old request either rewrites
  // updated_at afterwards or moves the clock on.
  auto r = s.restaurant().db([&](pos_core::db::Connection& conn) {
    return qr::upsert(conn, qr_parse(record), s.clock().now());
  });
  // A fatal failure here leaves this helper, not the test that called it; the test goes on with
  // the row missing.
  ASSERT_TRUE(r) << r.error().message;
}

// Mixes number styles on purpose of coverage: quantities and rates are texts, while the Tea's
// price_delta 0.5 and its qty are JSON numbers. The subtotal 7 is 2 x 1.500 plus 1 x 4. The label
// stays "Table 1" whatever table is passed, which shows in one refusal message below.
std::string guest_order(std::string_view name, std::int64_t no, std::string_view table = "T1") {
  return R"({"name":")" + std::string(name) + R"(","kind":"order","status":"pending","request_no":)" +
         std::to_string(no) + R"(,"table":")" + std::string(table) +
         R"(","table_label":"Table 1","guest_name":"Lina","guest_phone":"0500","lines":[)"
         R"({"line_no":1,"item_code":"TEA","item_name":"Tea","qty":"2","rate":"1.500","amount":"3.000",)"
         R"("modifiers":[{"group":"Size","option":"Large","price_delta":0.5,"qty":1}]},)"
         R"({"line_no":2,"item_code":"CAKE","qty":"1","rate":"4","amount":"4"}],"subtotal":"7","total":"7.000"})";
}

// An empty edit list is turned into no edits at all, meaning the guest's lines as sent, so this
// helper cannot express an empty list.
qr::QrApproveInput approval(std::string name, std::vector<qr::QrLineEdit> edits = {},
                            std::optional<std::string> target = std::nullopt) {
  // The closing 3 is the number of covers, read back from the new order in the first approval
  // test.
  return {std::move(name), edits.empty() ? std::nullopt : std::optional(std::move(edits)), std::move(target), 3};
}

// While QR is off the listing is empty but a single request can still be viewed. While it is on,
// listing also purges: of five rows, just the one that is more than 24 hours old, no longer
// pending and without a local decision disappears.
TEST(QrListing, OnlyWhileEnabledWithThePurgeAtItsBoundary) {
  Service off;
  place(off, guest_order("QR-1", 1));
  auto none = off.restaurant().qr_list();
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->empty());
  auto still = off.restaurant().qr_view("QR-1");
  ASSERT_TRUE(still) << still.error().message;
  EXPECT_EQ(still->status, "pending");

  Service s(kQrOn);
  place(s, guest_order("QR-B", 2));
  place(s, guest_order("QR-A", 1));
  place(s, R"({"name":"QR-OLD","kind":"order","status":"approved"})");
  place(s, R"({"name":"QR-EDGE","kind":"order","status":"approved"})");
  place(s, R"({"name":"QR-KEPT","kind":"order","status":"approved"})");
  // The clock will be moved a day ahead, so the cutoff equals the time at which the rows were
  // stored. Four rows are aged to 1 ms before it and QR-EDGE exactly to it.
  const auto now = s.clock().now() + hours(24);
  const std::string cutoff = pos_core::clock::iso(now - hours(24));
  s.exec("UPDATE rest_qr SET updated_at = '" + pos_core::clock::iso(now - hours(24) - milliseconds(1)) +
         "' WHERE name IN ('QR-OLD', 'QR-A', 'QR-B', 'QR-KEPT')");
  // A row exactly 24 hours old must stay, so the purge has to compare strictly older than the
  // cutoff, not older or equal.
  s.exec("UPDATE rest_qr SET updated_at = '" + cutoff + "' WHERE name = 'QR-EDGE'");
  // QR-KEPT has the same age and server status as QR-OLD; the local status is the one difference,
  // and it is what keeps the row from the purge.
  s.exec("UPDATE rest_qr SET local_status = 'approved' WHERE name = 'QR-KEPT'");
  s.clock().set(now);
  auto list = s.restaurant().qr_list();
  ASSERT_TRUE(list) << list.error().message;
  std::vector<std::string> names;
  for (const auto& v : *list) names.push_back(v.name + ":" + v.status);
  // Same first-seen time: by name. Pending ones a day old are expired, never purged.
  EXPECT_EQ(names, (std::vector<std::string>{"QR-A:expired", "QR-B:expired", "QR-EDGE:approved", "QR-KEPT:approved"}));

  // A request that is not stored is a NotFound error with its name in the message, not an empty
  // view.
  auto missing = s.restaurant().qr_view("QR-NONE");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorCode::NotFound);
  EXPECT_EQ(missing.error().message, "QR request QR-NONE is not on this device");

  // An unreadable stored record fails the listing after the purge.
  s.exec("UPDATE rest_qr SET record_json = 'garbage' WHERE name = 'QR-A'");
  // One bad record makes the whole listing an error; it is not skipped with the other rows
  // returned.
  EXPECT_FALSE(s.restaurant().qr_list());
}

// Follows one approval from edited quantities to the order, its fired lines, the queued decision
// and the written answer. Ids are derived, not random: the order is "qr-" plus the request name,
// and each line adds "-" and its line number, which is what lets a repeated approval recognise its
// own work.
TEST(QrApproval, ANewDineInOrderNamedAfterTheRequestFiredAtOnce) {
  Service s(kQrOn);
  place(s, guest_order("QR-12", 12));
  s.sink().clear();
  // Tea goes from 2 to 1 and Cake from 1 to 3, both within the limit of 5, so the order must show
  // the edited figures and not the guest's.
  auto result = s.restaurant().qr_approve(approval("QR-12", {{1, "1"}, {2, "3"}}));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->order.local_id, "qr-QR-12");
  EXPECT_EQ(result->order.order_type, "dine_in");
  EXPECT_EQ(result->order.table, "T1");
  EXPECT_EQ(result->order.covers, 3);
  EXPECT_EQ(result->order.customer_name, "Lina");
  ASSERT_EQ(result->order.lines.size(), 2u);
  EXPECT_EQ(result->order.lines[0].line_id, "qr-QR-12-1");
  EXPECT_EQ(result->order.lines[0].qty, "1");
  EXPECT_EQ(result->order.lines[1].qty, "3");
  EXPECT_NE(result->order.lines[0].status, "new");  // fired
  ASSERT_EQ(result->order.lines[0].modifiers.size(), 1u);  // the guest's JSON-number price reached the order
  EXPECT_EQ(result->order.lines[0].modifiers[0].option, "Large");
  EXPECT_EQ(result->fire_error, std::nullopt);
  EXPECT_EQ(result->request.status, "approved");
  EXPECT_TRUE(result->request.pending_sync);
  EXPECT_EQ(result->request.order_local_id, "qr-QR-12");
  // Counted by aggregate type because the order queues rows of its own in the same outbox.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo QR Request'"), 1);
  EXPECT_EQ(s.text("SELECT label FROM sync_outbox WHERE aggregate_type = 'Tavelo QR Request'"),
            "QR order #12 \u00b7 approve");
  // The queued decision ties each request line number to the order line it became, with the
  // quantity staff settled on. The text compare also pins key order and quantities as strings.
  EXPECT_EQ(s.text("SELECT json_extract(payload_json, '$.lines') FROM sync_outbox WHERE operation = 'approve'"),
            R"([{"line_id":"qr-QR-12-1","line_no":1,"qty":"1"},{"line_id":"qr-QR-12-2","line_no":2,"qty":"3"}])");
  EXPECT_FALSE(s.sink().events_of("qr://changed").empty());
  // Pins the written form: "request" comes first, and an absent fire error is written as null at
  // the end instead of being left out.
  const std::string text = json::to_text(*result);
  EXPECT_TRUE(text.starts_with(R"({"request":{"name":"QR-12")")) << text;
  EXPECT_NE(text.find(R"(,"fireError":null})"), std::string::npos);

  // Decided once: a second approval is a conflict and changes nothing.
  auto again = s.restaurant().qr_approve(approval("QR-12"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorCode::Conflict);
  // rfind with position 0 matches only at the start, so this is a prefix test and the message may
  // continue after it.
  EXPECT_EQ(again.error().message.rfind("Conflict: QR order #12 is already approved", 0), 0u) << again.error().message;
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo QR Request'"), 1);
}

// Order line ids are built from the line number, so two lines numbered 1 of QR-1 would both become
// "qr-QR-1-1". The request is therefore refused instead of losing or merging a dish.
constexpr const char* kRepeats = "This QR order repeats a line; reject it and ask the guest to order again";

// A request of table T1 whose second line repeats the first one's number.
std::string repeated_line(std::string_view second_item) {
  // The second item is a parameter because the refusal must hold both for the same dish sent twice
  // and for two dishes under one number.
  return R"({"name":"QR-1","kind":"order","status":"pending","request_no":1,"table":"T1","lines":[)"
         R"({"line_no":1,"item_code":"TEA","qty":"1","rate":"1.5"},)"
         R"({"line_no":1,"item_code":")" + std::string(second_item) + R"(","qty":"1","rate":"4"}]})";
}

// Each case gets a fresh outlet with one open order and one request. Besides the error, it checks
// that no order was made, no decision queued, the request is still pending and the open order is
// untouched.
TEST(QrApproval, RefusalsBeforeAnyOrderChange) {
  struct Case {
    std::string record;
    qr::QrApproveInput input;
    ErrorCode kind;
    std::string message;
  };
  // A quantity of 0 drops a line, so zeroing both leaves nothing to approve, while 6 breaks the
  // limit of 5. "QR 1/x" fails because its name becomes part of the order id. The T2 case names
  // "Table 1" in its message since the message uses the request's label, which guest_order fixes.
  const std::vector<Case> cases = {
      {guest_order("QR-1", 1), approval("QR-1", {{1, "6"}}), ErrorCode::Validation, "line 1: at most 5 of one dish"},
      {guest_order("QR-1", 1), approval("QR-1", {{1, "0"}, {2, "0"}}), ErrorCode::Validation,
       "Keep at least one dish, or reject the order with a reason"},
      {R"({"name":"QR-1","kind":"order","status":"pending","lines":[{"line_no":1,"item_code":"X","qty":"1"}]})",
       approval("QR-1"), ErrorCode::Validation, "This QR order has no table"},
      {guest_order("QR 1/x", 1), approval("QR 1/x"), ErrorCode::Validation, "Invalid local id"},
      {R"({"name":"QR-1","kind":"call","status":"pending"})", approval("QR-1"), ErrorCode::Conflict,
       "Conflict: QR-1 is a call, not an order"},
      {guest_order("QR-1", 1), approval("QR-2"), ErrorCode::NotFound, "QR request QR-2 is not on this device"},
      {guest_order("QR-1", 1), approval("QR-1", {}, "O-NONE"), ErrorCode::NotFound, "Order O-NONE not found"},
      {guest_order("QR-1", 1, "T2"), approval("QR-1", {}, "O-T1"), ErrorCode::Validation,
       "Choose an open order of table Table 1"},
      // Two lines with one number, of the same dish and of two dishes, new order or added.
      {repeated_line("TEA"), approval("QR-1"), ErrorCode::Validation, kRepeats},
      {repeated_line("CAKE"), approval("QR-1"), ErrorCode::Validation, kRepeats},
      {repeated_line("CAKE"), approval("QR-1", {{1, "1"}}, "O-T1"), ErrorCode::Validation, kRepeats},
  };
  for (const auto& c : cases) {
    Service s(kQrOn);
    // Opened with no lines, so a single line left behind by a refused approval would show in the
    // check at the end of the loop.
    ASSERT_TRUE(order_create(s.restaurant(), qr_parse(R"({"local_id":"O-T1","order_type":"dine_in","table":"T1","items":[]})")));
    place(s, c.record);
    auto r = s.restaurant().qr_approve(c.input);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().kind, c.kind) << c.message;
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM rest_order WHERE local_id LIKE 'qr-%'"), 0) << c.message;
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo QR Request'"), 0);
    // A local decision takes precedence over the server's status, so "pending" here means that
    // neither was changed. No WHERE is needed as each case stores one request.
    EXPECT_EQ(s.text("SELECT coalesce(local_status, status) FROM rest_qr"), "pending") << c.message;
    auto open = s.restaurant().get_order_local("O-T1");
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->lines.empty()) << c.message;
  }
  {
    // The refused request is left to be rejected.
    Service s(kQrOn);
    place(s, repeated_line("CAKE"));
    ASSERT_FALSE(s.restaurant().qr_approve(approval("QR-1")));
    // A refusal must not lock the request: staff still need the rejection to tell the guest to
    // order again.
    auto rejected = s.restaurant().qr_reject("QR-1", "please order again");
    ASSERT_TRUE(rejected) << rejected.error().message;
    EXPECT_EQ(rejected->status, "rejected");
  }
  Service off;
  place(off, guest_order("QR-1", 1));
  // The request is stored and pending, so the refusal comes from the outlet's QR setting alone.
  auto r = off.restaurant().qr_approve(approval("QR-1"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "QR ordering is not available on this outlet");
}

// The size limit belongs to the order code, not to the QR checks, so this shows that its error
// comes back through the approval and that the approval leaves nothing half done.
TEST(QrApproval, MoreLinesThanAnOrderHoldsAreRefusedByTheOrderEngine) {
  Service s(kQrOn);
  std::string lines;
  // The line numbers 1 to 501 are distinct and each quantity is 1, so neither the repeated-line
  // check nor the limit per dish can be what refuses the request.
  for (int i = 1; i <= 501; ++i)
    lines += std::string(i > 1 ? "," : "") + R"({"line_no":)" + std::to_string(i) + R"(,"item_code":"TEA","qty":"1","rate":"1"})";
  place(s, R"({"name":"QR-BIG","kind":"order","status":"pending","table":"T1","lines":[)" + lines + "]}");
  auto r = s.restaurant().qr_approve(approval("QR-BIG"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorCode::Validation);
  EXPECT_NE(r.error().message.find("items"), std::string::npos) << r.error().message;
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM rest_order WHERE local_id = 'qr-QR-BIG'"), 0);
  // The whole outbox can be checked without a filter, as this test creates no order of its own
  // beforehand.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox"), 0);
  EXPECT_EQ(s.text("SELECT coalesce(local_status, status) FROM rest_qr WHERE name = 'QR-BIG'"), "pending");
}

TEST(QrApproval, AddedToAnOpenOrderOfTheTableWithoutRepeatingLines) {
  Service s(kQrOn);
  ASSERT_TRUE(order_create(s.restaurant(), qr_parse(
      R"({"local_id":"O-T1","order_type":"dine_in","table":"T1","items":[{"line_id":"qr-QR-5-1","item_code":"TEA","qty":"2","rate":"1.5"}]})")));
  place(s, guest_order("QR-5", 5));
  auto r = s.restaurant().qr_approve(approval("QR-5", {}, "O-T1"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->order.local_id, "O-T1");
  // Two lines, not three: the Tea was recognised as already there and only the Cake was appended.
  ASSERT_EQ(r->order.lines.size(), 2u);
  EXPECT_EQ(r->order.lines[1].line_id, "qr-QR-5-2");
  EXPECT_EQ(r->request.order_local_id, "O-T1");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM rest_order WHERE local_id = 'qr-QR-5'"), 0);
}

// Creating the order and recording the decision are separate steps, so a stop between them must be
// repairable. Approving again has to find the order by its derived id and then add the missing
// decision.
TEST(QrApproval, ASecondApprovalAfterAnOrderWithoutDecisionFindsTheOrder) {
  Service s(kQrOn);
  place(s, guest_order("QR-7", 7));
  // An earlier approval made the order and stopped before its decision.
  ASSERT_TRUE(order_create(s.restaurant(), qr_parse(
      R"({"local_id":"qr-QR-7","order_type":"dine_in","table":"T1","source":"qr","qr_request":"QR-7","items":[)"
      R"({"line_id":"qr-QR-7-1","item_code":"TEA","qty":"2","rate":"1.500","source":"qr"},)"
      R"({"line_id":"qr-QR-7-2","item_code":"CAKE","qty":"1","rate":"4","source":"qr"}]})")));
  auto r = s.restaurant().qr_approve(approval("QR-7"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->order.lines.size(), 2u);
  // The single create is the one queued by the setup above; a second would mean that the approval
  // made the order again.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'create'"), 1);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'approve'"), 1);
}

// Declared early because the quote tests use it before its definition further down.
void pair_qr_till(Service& s);

// A guest's Chicken Mandi with Extra rice (38.00 + 6.00; 50.60 with VAT 15 % on top), sent as
// the site sends it, for table T<n>.
std::string mandi_request(std::string_view name, std::int64_t no, std::string_view table) {
  return R"({"name":")" + std::string(name) + R"(","kind":"order","status":"pending","request_no":)" +
         std::to_string(no) + R"(,"table":")" + std::string(table) +
         R"(","lines":[{"line_no":1,"item_code":"CHICKEN-MANDI","item_name":"Chicken Mandi","qty":"1",)"
         R"("rate":"38.00","amount":"44.00","modifiers":[{"group":"Extras","option":"Extra rice",)"
         R"("name":"Extra rice","price_delta":"6.00","qty":"1"}]}],"subtotal":"44.00","total":"50.60"})";
}

// "Riyadh Main" with VAT 15 % on top of the price and, unless `rounded`, no rounding of the total
// to the smallest coin (0.05), and the dish on the menu.
void vat_on_top(Service& s, bool rounded = false) {
  // The menu price is given in minor units: 3800 is the 38.00 of the guest's line.
  s.exec(restaurant_testing::catalogue_item_sql("CHICKEN-MANDI", "3800"));
  auto done = s.restaurant().app().with_db([&](pos_core::db::Connection& c) -> pos_core::Result<void> {
    auto stored = pos_core::repo::profile::load(c);
    if (!stored || !*stored) return std::unexpected(pos_core::error::internal("no outlet"));
    // Starts from the stored profile and changes one flag, so the outlet's other profile settings
    // are written back as they were.
    json::Value profile = *(*stored)->raw().find("profile");
    // The flag is a negative: asking for rounded totals writes 0, and the default writes 1 to
    // switch rounding off.
    profile.set("disable_rounded_total", rounded ? 0 : 1);
    // With included_in_print_rate at 0 the tax is added to the price: 44.00 gives 6.60 and a total
    // of 50.60. The profile text is a temporary that lives until the end of this call, so its
    // c_str() pointer must not be kept beyond it.
    restaurant_testing::edit_bootstrap(
        c, s.clock().now(),
        {{"taxes", R"([{"idx":1,"charge_type":"On Net Total","account_head":"VAT - AF","description":"VAT",)"
                   R"("rate":"15","included_in_print_rate":0,"cost_center":"Main - AF"}])"},
         {"profile", json::to_string(profile).c_str()}});
    return {};
  });
  ASSERT_TRUE(done);
}

// Staff's choices for a Chicken Mandi with Extra rice, and a Garlic sauce at `extra` when given.
std::vector<qr::QrModifierView> mandi_picks(const char* extra) {
  // The list starts with the guest's own Extra rice because an edit's choices replace the guest's;
  // leaving it out would remove the 6.00. Medium costs 0 and so never moves the amounts.
  std::vector<qr::QrModifierView> picks = {{"Extras", "Extra rice", "Extra rice", "6.00", std::nullopt, "1"},
                                           {"Spice level", "Medium", "Medium", "0", std::nullopt, "1"}};
  if (extra) picks.push_back({"Extras", "Garlic sauce", "Garlic sauce", extra, std::nullopt, "1"});
  return picks;
}

// What the approval button says is what the order's bill then charges: the dishes priced and their
// tax rounded (half to even) as the bill rounds it. The request's own total scaled by the dishes and
// cut to the minor unit (the figure the button once showed) is one minor unit short in some cases.
TEST(QrQuote, WhatTheBillChargesForTheApprovedDishes) {
  // Amounts are compared as text, so the two decimals matter as much as the value.
  struct Case {
    const char* what;
    const char* extra;  // the price of a choice staff add with the guest, or none
    const char* qty;
    const char* items;
    const char* total;
    const char* cut;  // the request's total x dishes / its subtotal, cut
    bool rounded = false;  // the outlet rounds its totals to the smallest coin (0.05)
  };
  // With +0.50 the dishes are 38 + 6 + 0.50 = 44.50 and the tax 6.675, rounded to the even 6.68,
  // giving 51.18; the scaled total 51.175 cuts to 51.17. With +0.10 the tax 6.615 becomes 6.62,
  // giving 50.72. Where totals round to the coin, 51.18 becomes 51.20.
  const Case cases[] = {
      {"as the guest sent it", nullptr, "1", "44.00", "50.60", "50.60"},
      {"a choice of +0.50 added", "0.50", "1", "44.50", "51.18", "51.17"},
      {"a choice of +0.10 added", "0.10", "1", "44.10", "50.72", "50.71"},
      {"a choice of +0.90 added", "0.90", "1", "44.90", "51.64", "51.63"},
      // Half to even keeps 50.945 at 50.94: here cutting and rounding agree.
      {"a choice of +0.30 added", "0.30", "1", "44.30", "50.94", "50.94"},
      {"two dishes with +0.50", "0.50", "2", "89.00", "102.35", "102.35"},
      // An outlet that rounds its totals to 0.05: the bill's rounded total.
      {"+0.50 where totals round to 0.05", "0.50", "1", "44.50", "51.20", "51.17", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Service s(kQrOn);
    vat_on_top(s, c.rounded);
    const std::string name = "QR-M" + std::to_string(++n);
    place(s, mandi_request(name, 100 + n, "T1"));
    // Quote and approval receive this same input, so a difference between their totals can only
    // come from the way they price it.
    const qr::QrApproveInput input{name, std::vector<qr::QrLineEdit>{{1, c.qty, mandi_picks(c.extra)}}, std::nullopt, 1};
    auto quote = s.restaurant().qr_quote(input);
    ASSERT_TRUE(quote) << quote.error().message;
    EXPECT_EQ(quote->items_total, c.items);
    EXPECT_EQ(quote->total, c.total);
    const Decimal items = *Decimal::from_text(c.items);
    // 5060 and 4400 are the request's total and subtotal in minor units. Multiplying before
    // dividing leaves a single division, and TowardZero does the cutting. This checks the table's
    // own "cut" column, not the service.
    const Decimal cut = (items * Decimal(5060) / Decimal(4400)).round_dp(2, pos_core::Rounding::TowardZero);
    EXPECT_EQ(pos_core::money::fmt(cut, 2), c.cut);
    // Nothing was decided or written by the quote.
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM rest_order WHERE local_id = 'qr-" + name + "'"), 0);
    // Must run before the approval below, which does set the local status. A quote that recorded a
    // decision would make that approval a conflict.
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM rest_qr WHERE local_status IS NOT NULL AND name = '" + name + "'"), 0);
    // The same input approved: the order's bill asks exactly the quoted total.
    auto approved = s.restaurant().qr_approve(input);
    ASSERT_TRUE(approved) << approved.error().message;
    // Asks for the bill the till would show: not split, and with the service charge where it
    // applies.
    auto request = json::read<bill::BillRequest>(
        qr_parse(R"({"orderLocalId":")" + approved->order.local_id + R"(","split":{"mode":"none"},"serviceCharge":true})"));
    ASSERT_TRUE(request) << request.error();
    auto bill = s.restaurant().compute_bill_as(*request, true);
    ASSERT_TRUE(bill) << bill.error().message;
    EXPECT_EQ(bill->first.total, c.total);
    // The dishes' amount is compared too, so a wrong item price cannot hide behind a total that
    // happens to match.
    EXPECT_EQ(bill->first.whole.items_total, c.items);
  }
}

// The bill of an order as the order screen quotes it (the whole bill, the service charge where it applies).
std::string bill_total(Service& s, const std::string& order) {
  // Returns a string and so cannot use ASSERT; a failure is recorded here and the test continues.
  auto request = json::read<bill::BillRequest>(
      qr_parse(R"({"orderLocalId":")" + order + R"(","split":{"mode":"none"},"serviceCharge":true})"));
  EXPECT_TRUE(request) << request.error();
  auto bill = s.restaurant().compute_bill_as(*request, true);
  EXPECT_TRUE(bill) << bill.error().message;
  // The empty text returned for a failed bill equals none of the expected amounts, so the caller's
  // comparison fails as well.
  return bill ? bill->first.total : std::string();
}

// Into an open order the button says what the order's bill grows by: the bill rounds the tax of
// the whole order, so the dish priced as a bill of its own ("alone") can be a minor unit off. The
// table's order holds one Chicken Mandi with Extra rice (and a choice of `first`); the guest orders
// the same dish again (with a choice of `second`).
TEST(QrQuote, IntoAnOpenOrderWhatItsBillGrowsBy) {
  struct Case {
    const char* what;
    const char* first;
    const char* second;
    const char* before;  // the order's bill
    const char* items;
    const char* total;   // what the bill grows by
    const char* alone;   // the second dish as a bill of its own
    bool rounded = false;  // totals rounded to the smallest coin (0.05)
  };
  // For +0.50 on +0.10 the dishes come to 88.60 and the tax to 13.29, so the bill is 101.89; less
  // the earlier 50.72 that is 51.17. For +0.50 on none, the tax 13.275 goes to 13.28 and 101.78
  // less 50.60 is 51.18. With coin rounding, 102.35 less 51.20 is 51.15.
  const Case cases[] = {
      // 6.675 on each dish, 13.35 on both: the bill grows by 51.17.
      {"+0.50 on +0.50", "0.50", "0.50", "51.18", "44.50", "51.17", "51.18"},
      {"+0.50 on +0.10", "0.10", "0.50", "50.72", "44.50", "51.17", "51.18"},
      // 6.645 is kept at 6.64 alone (half to even), 13.29 on both.
      {"+0.30 on +0.30", "0.30", "0.30", "50.94", "44.30", "50.95", "50.94"},
      // Where the whole order's tax rounds as the dish's alone would, the two agree.
      {"+0.50 on none", nullptr, "0.50", "50.60", "44.50", "51.18", "51.18"},
      {"none on none", nullptr, nullptr, "50.60", "44.00", "50.60", "50.60"},
      {"+0.50 on +0.50, totals rounded to 0.05", "0.50", "0.50", "51.20", "44.50", "51.15", "51.20", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Service s(kQrOn);
    vat_on_top(s, c.rounded);
    // Each case needs two requests: the first opens the table's order through an approval, the
    // second is the one quoted into it.
    const std::string open = "QR-O" + std::to_string(++n), guest = "QR-G" + std::to_string(n);
    place(s, mandi_request(open, 200 + n, "T1"));
    auto opened = s.restaurant().qr_approve({open, std::vector<qr::QrLineEdit>{{1, "1", mandi_picks(c.first)}}, std::nullopt, 2});
    ASSERT_TRUE(opened) << opened.error().message;
    const std::string order = opened->order.local_id;
    // The growth is measured from this figure, so the case stops here if the starting bill is not
    // the expected one.
    ASSERT_EQ(bill_total(s, order), c.before);

    place(s, mandi_request(guest, 300 + n, "T1"));
    // The target is the order just opened, and covers are left out as the request joins an
    // existing order.
    const qr::QrApproveInput input{guest, std::vector<qr::QrLineEdit>{{1, "1", mandi_picks(c.second)}}, order, std::nullopt};
    auto quote = s.restaurant().qr_quote(input);
    ASSERT_TRUE(quote) << quote.error().message;
    EXPECT_EQ(quote->items_total, c.items);
    EXPECT_EQ(quote->total, c.total);
    // The same dish for a table of its own: the bill of a new order.
    auto alone = s.restaurant().qr_quote({guest, input.lines, std::nullopt, 1});
    ASSERT_TRUE(alone) << alone.error().message;
    // Quoting the same request without a target prices it as a new order. It can be quoted both
    // ways because a quote decides nothing.
    EXPECT_EQ(alone->total, c.alone);
    // The hub's method answers the same.
    auto hub = s.restaurant().hub_qr("qr_quote", qr_parse(R"({"input":)" + json::to_string(qr::to_json(input)) + "}"));
    ASSERT_TRUE(hub) << hub.error().message;
    // Comparing the JSON texts pins key order and the written amounts, not just equal values.
    EXPECT_EQ(json::to_string(*hub), json::to_string(json::to_value(*quote)));

    // Approved, the bill grows by exactly the quote.
    auto approved = s.restaurant().qr_approve(input);
    ASSERT_TRUE(approved) << approved.error().message;
    // Measures the growth from real bills before and after the approval, independently of how the
    // quote worked it out.
    const Decimal grew = *Decimal::from_text(bill_total(s, order)) - *Decimal::from_text(c.before);
    EXPECT_EQ(pos_core::money::fmt(grew, 2), c.total);
    // Asked again, nothing is left to add.
    auto after = s.restaurant().qr_quote(input);
    ASSERT_TRUE(after) << after.error().message;
    // A decided request can still be quoted, although approving it again is a conflict. Its line
    // is already in the order, so the bill would grow by nothing.
    EXPECT_EQ(after->total, "0.00");
  }
}

// An approval that stopped after its dishes reached the order (before its decision): the quote
// counts only what approving again would still add, which is nothing.
TEST(QrQuote, AfterAnApprovalCutOffItCountsOnlyWhatIsStillToAdd) {
  const std::string dish =
      R"({"line_id":"qr-QR-CUT-1","item_code":"CHICKEN-MANDI","qty":"1","rate":"38","source":"qr",)"
      R"("modifiers":[{"group":"Extras","option":"Extra rice","price_delta":"6","qty":1}]})";
  struct Case {
    const char* what;
    std::string order;  // the order the cut-off approval made or changed
    std::string made;   // its create payload
    std::optional<std::string> target;
  };
  // Covers both places where dishes can land: an open order that also holds a line of its own
  // (L1), and the order named after the request.
  const Case cases[] = {
      {"into an open order", "O-T1",
       R"({"local_id":"O-T1","order_type":"dine_in","table":"T1","items":[{"line_id":"L1","item_code":"CHICKEN-MANDI","qty":"1","rate":"38"},)" +
           dish + "]}",
       "O-T1"},
      {"its own order", "qr-QR-CUT",
       R"({"local_id":"qr-QR-CUT","order_type":"dine_in","table":"T1","source":"qr","qr_request":"QR-CUT","items":[)" + dish + "]}",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Service s(kQrOn);
    vat_on_top(s);
    place(s, mandi_request("QR-CUT", 9, "T1"));
    // Creating the order directly leaves the request undecided, which is the state after an
    // approval that stopped halfway.
    ASSERT_TRUE(order_create(s.restaurant(), qr_parse(c.made)));
    const std::string before = bill_total(s, c.order);
    auto quote = s.restaurant().qr_quote({"QR-CUT", std::nullopt, c.target, 1});
    ASSERT_TRUE(quote) << quote.error().message;
    // Nothing to add is still a full answer with three amounts of "0.00", not an error or an empty
    // object.
    EXPECT_EQ(json::to_string(json::to_value(*quote)), R"({"itemsTotal":"0.00","taxes":"0.00","total":"0.00"})");
    auto approved = s.restaurant().qr_approve({"QR-CUT", std::nullopt, c.target, 1});
    ASSERT_TRUE(approved) << approved.error().message;
    // The approval now succeeds and records its decision, yet the bill stays as it was because no
    // dish is added twice.
    EXPECT_EQ(bill_total(s, c.order), before);
  }
}

// A quote has to refuse what the approval would refuse, with the same words, or the button would
// show a price for something that cannot be approved. The second half checks the relay from a
// paired till to its hub.
TEST(QrQuote, RefusesAsTheApprovalDoesAndRelaysOnAPairedTill) {
  Service s(kQrOn);
  vat_on_top(s);
  place(s, mandi_request("QR-R", 1, "T1"));
  struct Case {
    std::vector<qr::QrLineEdit> edits;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{{1, "0", std::nullopt}}, "Keep at least one dish, or reject the order with a reason"},
      {{{1, "9", std::nullopt}}, "line 1: at most 5 of one dish"},
  };
  for (const Case& c : cases) {
    auto r = s.restaurant().qr_quote({"QR-R", c.edits, std::nullopt, 1});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
  }
  auto missing = s.restaurant().qr_quote({"QR-NONE", std::nullopt, std::nullopt, 1});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorCode::NotFound);
  // The hub's method answers the quote's record.
  auto hub = s.restaurant().hub_qr("qr_quote", qr_parse(R"({"input":{"request":"QR-R"}})"));
  ASSERT_TRUE(hub) << hub.error().message;
  // The input held just the request name, so edits, target and covers may be missing. The guest's
  // 44.00 at 15 % gives the 6.60.
  EXPECT_EQ(json::to_string(*hub), R"({"itemsTotal":"44.00","taxes":"6.60","total":"50.60"})");

  auto scripted = std::make_shared<restaurant_testing::ScriptedHub>();
  Service paired(kQrOn, [scripted](restaurant_core::service::Setup& setup) { setup.hub = scripted; });
  pair_qr_till(paired);
  auto away = paired.restaurant().qr_quote({"QR-R", std::nullopt, std::nullopt, 1});
  ASSERT_FALSE(away);
  // QR-R was never stored on this till, yet the error is about the hub and not "not on this
  // device": a paired till does not look in its own rows first.
  EXPECT_EQ(away.error().message, kQrHubOffline);
  scripted->answer("qr_quote", R"({"itemsTotal":"44.00","taxes":"6.60","total":"50.60"})");
  auto relayed = paired.restaurant().qr_quote({"QR-R", std::nullopt, std::nullopt, 1});
  ASSERT_TRUE(relayed) << relayed.error().message;
  EXPECT_EQ(relayed->total, "50.60");
  // The input travels under an "input" key, the same shape that hub_qr is given above.
  EXPECT_TRUE(scripted->calls.back().starts_with(R"(qr_quote {"input":{"request":"QR-R")")) << scripted->calls.back();
}

// The rows run in order on one Service: refusals come first, then the accepted decision, then the
// repeat that must conflict with it. Moving a row changes what the later ones meet.
TEST(QrDecisions, RejectAndDoneWithTheirRulesAndPayloads) {
  Service s(kQrOn);
  place(s, guest_order("QR-12", 12));
  place(s, R"({"name":"QR-C","kind":"call","status":"pending","request_no":4})");
  struct Case {
    std::string request;
    std::string op;  // "reject" or "done"
    std::string reason;
    std::optional<std::string> error;
  };
  // "ab" is one character short and 141 one too many for the range 3 to 140. An order cannot be
  // marked done and a call cannot be rejected. The accepted reason carries tabs, a line break and
  // outer spaces, to be tidied before it is queued.
  const std::vector<Case> cases = {
      {"QR-12", "reject", "ab", "Give the guest a reason of 3 to 140 characters"},
      {"QR-12", "reject", std::string(141, 'x'), "Give the guest a reason of 3 to 140 characters"},
      {"QR-12", "done", "", "Conflict: QR-12 is an order: approve or reject it"},
      {"QR-C", "reject", "no thanks", "Conflict: QR-C is a call, not an order"},
      {"QR-12", "reject", "  sold \t out \n today ", std::nullopt},
      {"QR-12", "reject", "again", "Conflict: QR order #12 is already rejected"},
      {"QR-C", "done", "", std::nullopt},
      {"QR-C", "done", "", "Conflict: Request #4 is already done"},
  };
  for (const auto& c : cases) {
    auto r = c.op == "reject" ? s.restaurant().qr_reject(c.request, c.reason) : s.restaurant().qr_done(c.request);
    if (c.error) {
      ASSERT_FALSE(r) << c.request << " " << c.op;
      // Compares just the beginning, since a conflict message may say more after the expected
      // text.
      EXPECT_EQ(r.error().message.substr(0, c.error->size()), *c.error);
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->status, c.op == "reject" ? "rejected" : "done");
      EXPECT_TRUE(r->pending_sync);
    }
  }
  // Runs of whitespace become one space and the ends are trimmed, so the guest's reason is a
  // single line.
  EXPECT_EQ(s.text("SELECT json_extract(payload_json, '$.reason') FROM sync_outbox WHERE operation = 'reject'"),
            "sold out today");
  EXPECT_EQ(s.text("SELECT label FROM sync_outbox WHERE operation = 'done'"), "QR request #4 \u00b7 done");
  // json_type gives SQL NULL for a missing key but the text 'null' for a JSON null. So "reason"
  // must be absent from a completion, while "decided_by" must be present even if it holds null.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'done' AND "
                    "json_type(payload_json, '$.reason') IS NULL AND json_type(payload_json, '$.decided_at') = 'text' "
                    "AND json_type(payload_json, '$.decided_by') IS NOT NULL"),
            1);
  // Eight attempts leave two queued rows: one for the rejection and one for the completion. The
  // six refusals queued nothing.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo QR Request'"), 2);

  // Expired requests cannot be decided.
  place(s, guest_order("QR-13", 13));
  // Nothing writes to the row here; moving the clock by 31 minutes is enough for the pending
  // request to count as expired and be refused.
  s.clock().advance(minutes(31));
  auto expired = s.restaurant().qr_reject("QR-13", "too late");
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().message, "Conflict: QR order #13 is already expired");
}

// Checks the entry point a hub offers its paired tills: who is asking, which request is meant, and
// whether the method is known.
TEST(QrHubMethods, UserRequestAndMethodChecks) {
  Service s(kQrOn);
  place(s, guest_order("QR-12", 12));
  struct Case {
    std::string method;
    std::string params;
    ErrorCode kind;
    std::string message;
  };
  // An unknown user is refused even with a valid request. A blank user counts as none, so that
  // case gets as far as the missing request. A missing reason meets the usual length rule, and a
  // missing input is read as null. None of these decides QR-12, which the listing below relies on.
  const std::vector<Case> cases = {
      {"qr_done", R"({"request":"QR-12","user":"ghost"})", ErrorCode::Permission, "Not a staff member of this outlet"},
      {"qr_done", R"({"user":"  "})", ErrorCode::Validation, "request is required"},
      {"qr_reject", R"({"request":"QR-12"})", ErrorCode::Validation, "Give the guest a reason of 3 to 140 characters"},
      {"qr_approve", R"({"user":null})", ErrorCode::Validation, "bad approval: invalid type: null, expected struct QrApproveInput"},
      {"qr_print", "{}", ErrorCode::NotFound, "Unknown command qr_print"},
  };
  for (const auto& c : cases) {
    auto r = s.restaurant().hub_qr(c.method, qr_parse(c.params));
    ASSERT_FALSE(r) << c.method;
    EXPECT_EQ(r.error().kind, c.kind) << c.method;
    EXPECT_EQ(r.error().message, c.message);
  }
  auto list = s.restaurant().hub_qr("qr_list", qr_parse("{}"));
  ASSERT_TRUE(list);
  ASSERT_TRUE(list->is_array());
  EXPECT_EQ(list->as_array().size(), 1u);
  auto rejected = s.restaurant().hub_qr("qr_reject", qr_parse(R"({"request":"QR-12","reason":"sold out","user":" "})"));
  ASSERT_TRUE(rejected) << rejected.error().message;
  // The blank user " " is accepted as no user, so the decision is recorded without anyone's name.
  EXPECT_EQ(rejected->find("decidedBy")->is_null(), true);
  // The key is still sent, holding JSON null, in agreement with the answer above.
  EXPECT_EQ(s.text("SELECT json_type(payload_json, '$.decided_by') FROM sync_outbox WHERE operation = 'reject'"), "null");
}

// Makes the service act as a paired till by reporting the Terminal role through its observer. The
// stored device_profile row is left alone; one feed test below changes the role there instead.
void pair_qr_till(Service& s) {
  pos_core::types::BranchStatus branch;
  branch.role = pos_core::types::TillRole::Terminal;
  s.restaurant().observer().set_branch(branch);
}

// A paired till answers from its hub alone: without one it refuses, and its own stored rows are
// neither listed nor altered.
TEST(QrPairedTill, RelaysToItsHubAndRefusesWhileTheHubIsAway) {
  auto hub = std::make_shared<restaurant_testing::ScriptedHub>();
  Service s(kQrOn, [hub](restaurant_core::service::Setup& setup) { setup.hub = hub; });
  place(s, guest_order("QR-12", 12));
  pair_qr_till(s);
  // Generic because listing, completion, rejection and approval return different result types. A
  // failed ASSERT leaves just this lambda, so the remaining calls are still checked.
  auto offline = [](const auto& r) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorCode::Offline);
    EXPECT_EQ(r.error().message, kQrHubOffline);
  };
  offline(s.restaurant().qr_list());
  offline(s.restaurant().qr_done("QR-12"));
  offline(s.restaurant().qr_reject("QR-12", "sold out"));
  offline(s.restaurant().qr_approve(approval("QR-12")));
  // A refused reason never reaches the hub.
  auto calls = hub->calls.size();
  EXPECT_FALSE(s.restaurant().qr_reject("QR-12", "no"));
  // "no" has two characters, below the minimum of 3. The reason is checked on the till, so an
  // unusable one costs no round trip.
  EXPECT_EQ(hub->calls.size(), calls);

  hub->answer("qr_list", "{}");
  auto bad = s.restaurant().qr_list();
  ASSERT_FALSE(bad);
  // An object where a list is expected is reported as a bad answer, not taken as an empty list.
  EXPECT_EQ(bad.error().kind, ErrorCode::Validation);

  hub->answer("qr_list",
              R"([{"name":"H-1","kind":"order","status":"pending","requestNo":1,"lines":[],"subtotal":"1","total":"1",)"
              R"("receivedAt":"x","pendingSync":false,"extra":true}])");
  auto list = s.restaurant().qr_list();
  // The unknown key "extra" does not spoil the row, so a hub that sends more fields than this till
  // knows can still be read.
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].name, "H-1");
  EXPECT_EQ(hub->calls.back(), "qr_list {}");
  // Its own rows are never listed, nor changed.
  EXPECT_EQ(s.text("SELECT status || coalesce(local_status, '-') FROM rest_qr"), "pending-");
}

// Stands in for the network: it records each URL asked and hands out the queued answers in order.
// The members are mutable because the interface's fetch is const, and the mutex guards them during
// a fetch.
class FakeQrFeed final : public QrFeed {
 public:
  RestResult<json::Value> fetch(std::string_view base, std::string_view method, std::string_view key,
                                std::optional<std::int64_t> version) const override {
    std::lock_guard lock(mu);
    // Records the finished URL built by qr_feed_url, so the tests see how base, method, key and
    // cursor are joined. It is recorded before the answer is chosen, so failed fetches count too.
    asked.push_back(qr_feed_url(base, method, key, version));
    // Running out of answers acts as a network failure, which lets a test that queues none have
    // each fetch fail.
    if (answers.empty()) return error::fail(RestError(ErrorCode::Offline, "no answer"));
    auto next = answers.front();
    answers.erase(answers.begin());
    return next;
  }
  mutable std::mutex mu;
  mutable std::vector<std::string> asked;
  mutable std::vector<RestResult<json::Value>> answers;
};

// One service runs nine passes, since the cursor left by one pass is what the next one sends. It
// shows when the cursor moves, stays or is cleared.
TEST(QrFeedPasses, CursorBatchesAndFailures) {
  Service s(kQrOn);
  auto feed = std::make_shared<FakeQrFeed>();
  s.restaurant().set_qr_feed(feed);
  // The two trailing slashes must be gone from the URLs expected below, or the path would start
  // with an empty segment.
  s.exec("UPDATE device_profile SET server_url = 'https://erp.example//'");
  const std::string one = guest_order("QR-1", 1);
  const std::string two = guest_order("QR-2", 2);
  feed->answers = {
      qr_parse(R"({"ok":true,"v":42,"requests":[)" + one + "]}"),
      qr_parse(R"({"ok":true,"v":43,"requests":[]})"),
      qr_parse(R"({"ok":false})"),
      qr_parse(R"({"ok":false,"error":"bad key"})"),
      qr_parse(R"({"ok":true,"v":7,"requests":[)" + two + R"(,{"kind":"order"}]})"),
      qr_parse(R"({"ok":true,"requests":[]})"),
      qr_parse(R"([1,2])"),
      qr_parse(R"({"ok":true,"v":9})"),
  };
  s.sink().clear();
  ASSERT_TRUE(s.restaurant().qr_feed_once());
  EXPECT_EQ(s.sink().events_of("qr://changed").size(), 1u);
  ASSERT_TRUE(s.restaurant().qr_feed_once());
  EXPECT_EQ(s.sink().events_of("qr://changed").size(), 1u);  // nothing stored, nothing told
  auto refused = s.restaurant().qr_feed_once();
  // An answer with "ok" false is a server error, with "refused" standing in when it names no
  // reason. The cursor stays at 43, so the next pass asks again from the same point.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorCode::Server);
  EXPECT_EQ(refused.error().message, "QR feed: refused");
  auto named = s.restaurant().qr_feed_once();
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().message, "QR feed: bad key");
  auto batch = s.restaurant().qr_feed_once();
  // The batch holds a good request and one without a name. The bad one fails the pass as a whole,
  // and the cursor does not move to the 7 it carried.
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error().message.rfind("bad qr_request record: ", 0), 0u);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM rest_qr"), 1);  // the good one of the batch went back too
  ASSERT_TRUE(s.restaurant().qr_feed_once());              // no "v": the cursor is cleared
  ASSERT_TRUE(s.restaurant().qr_feed_once());              // not an object: cleared again
  ASSERT_TRUE(s.restaurant().qr_feed_once());              // "v" 9 without requests
  // The ninth pass finds the queue of eight answers empty and returns the client's own error.
  EXPECT_FALSE(s.restaurant().qr_feed_once());             // the client's failure
  const std::string base = "https://erp.example/api/method/tavelo_restaurant.api.qr.device_feed?k=wk-secret";
  // Each URL shows the cursor left by the pass before it: none, 42, then 43 for the second answer
  // and kept through two refusals and the failed batch. The two answers without a usable "v" clear
  // it, and the last sets 9.
  EXPECT_EQ(feed->asked, (std::vector<std::string>{base, base + "&v=42", base + "&v=43", base + "&v=43", base + "&v=43",
                                                   base + "&v=43", base, base, base + "&v=9"}));
  // Still one event after nine passes: only the first one stored a request, and the batch that was
  // rolled back told nobody.
  EXPECT_EQ(s.sink().events_of("qr://changed").size(), 1u);
}

// A pass that has nothing to ask is a success, not an error, so an outlet without a usable feed
// does not look like one that is failing.
TEST(QrFeedPasses, NothingIsAskedWithoutKeyMethodOrRegistration) {
  // In turn: no key, an empty key, a feed method that is not accepted, and QR switched off
  // although a key is set.
  const std::string_view settings[] = {
      R"({"qr":{"enabled":true}})",
      R"({"qr":{"enabled":true,"watch_key":""}})",
      R"({"qr":{"enabled":true,"watch_key":"k","feed_method":"frappe.client.get_list"}})",
      R"({"qr":{"enabled":false,"watch_key":"k"}})",
  };
  for (auto text : settings) {
    Service s(text);
    auto feed = std::make_shared<FakeQrFeed>();
    s.restaurant().set_qr_feed(feed);
    ASSERT_TRUE(s.restaurant().qr_feed_once()) << text;
    EXPECT_TRUE(feed->asked.empty()) << text;
  }
  Service terminal(kQrOn);
  auto feed = std::make_shared<FakeQrFeed>();
  terminal.restaurant().set_qr_feed(feed);
  // The settings here are complete and enabled, so the stored terminal role is the one thing that
  // stops the fetch.
  terminal.exec("UPDATE device_profile SET role = 'terminal'");
  ASSERT_TRUE(terminal.restaurant().qr_feed_once());
  EXPECT_TRUE(feed->asked.empty());
}

// Checks the waits the loop asks for without sleeping. Failing fetches double the wait up to a
// ceiling, and a device that should not poll idles at a steady 15 seconds.
TEST(QrFeedLoop, WaitsBackOffAndIdle) {
  struct Case {
    std::string settings;
    bool paired;
    std::vector<std::int64_t> waits;
  };
  // With poll_seconds 3 the first failure already doubles the wait to 6, then 12, 24 and 48, where
  // it stays. The paired case has QR enabled and a key, so its 15s come from the role.
  const std::vector<Case> cases = {
      {R"({"qr":{"enabled":true,"watch_key":"k","poll_seconds":3}})", false, {6, 12, 24, 48, 48}},
      {R"({"qr":{"enabled":false}})", false, {15, 15, 15, 15, 15}},
      {R"({"qr":{"enabled":true,"watch_key":"k"}})", true, {15, 15, 15, 15, 15}},
  };
  for (const auto& c : cases) {
    Service s(c.settings);
    auto feed = std::make_shared<FakeQrFeed>();  // every fetch fails
    s.restaurant().set_qr_feed(feed);
    if (c.paired) pair_qr_till(s);
    std::vector<std::int64_t> waits;
    std::stop_source stop;
    // Takes the place of the real wait: it notes the requested seconds and returns at once.
    // Answering false on the last expected wait is what ends the loop, as the stop source is never
    // triggered; without it the loop would not return.
    s.restaurant().run_qr_feed_loop(stop.get_token(), [&](std::chrono::seconds w, std::stop_token) {
      waits.push_back(w.count());
      return waits.size() < c.waits.size();
    });
    EXPECT_EQ(waits, c.waits) << c.settings;
    // A first wait of 15 marks the idle cases, which must not fetch at all, while the failing case
    // must have asked. This works because no polling case in the table starts at 15.
    EXPECT_EQ(feed->asked.empty(), c.waits.front() == 15);
  }
}

}  // namespace
}  // namespace restaurant_core::service
