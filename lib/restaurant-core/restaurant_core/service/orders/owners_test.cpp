/*
 * Runs the rules on who may change, bill or close an order that another till opened, against a
 * test service whose clock the tests can move. The fixture stores one order owned by dev-w and a
 * pairing row for that device. check_event then gives a pass, a refusal text or an Ask for the
 * owning till, and after_asking turns the till's answer or silence into the final verdict. Grants
 * and queue reports live in a HoldState, either the service's shared one or a fresh one per case.
 * The HoldRules tests need no service and call the payload checks, the reason cleaning and
 * HoldState directly.
 */
#include "restaurant_core/service/orders/owners.hpp"

#include <gtest/gtest.h>

#include "restaurant_core/bill/hold_bill.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service::owners {
namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;
using restaurant_testing::Service;
using tavelo_testing::parsed;

// An order opened on the paired device "dev-w" (named "Till 2"), paired here
// with the given confirmed type, last seen `seen_ago` before now (none: never).
class Ownership : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(order_create(s_.restaurant(), parsed(R"({"local_id":"O-1","order_type":"takeaway","items":[]})")));
    owned_by("dev-w");
  }
  // Writes the owner straight into the stored order state, because order_create has just made the
  // order on this service's own till. The name goes into the SQL text unescaped, so it must not
  // contain a quote.
  void owned_by(std::string_view device) {
    s_.exec("UPDATE rest_order SET state_json = json_set(state_json, '$.device', '" + std::string(device) +
            "') WHERE local_id = 'O-1'");
  }
  // Each call drops the earlier pairing row first, so a table test can call it once per case. The
  // row stores the device as DEV-W while the order carries dev-w, so every match in these tests
  // also depends on letter case being ignored. A missing type or time becomes SQL NULL.
  void paired(std::optional<std::string_view> type, std::optional<std::chrono::seconds> seen_ago) {
    s_.exec("DELETE FROM hub_terminal");
    const std::string seen = seen_ago ? "'" + pos_core::clock::iso(now() - *seen_ago) + "'" : "NULL";
    const std::string confirmed = type ? "'" + std::string(*type) + "'" : "NULL";
    s_.exec("INSERT INTO hub_terminal (terminal_id, name, secret_salt, secret_hash, device_id, last_seen_at, "
            "revoked, paired_at, updated_at, confirmed_type) VALUES ('t-1', 'Till 2', 's', 'h', 'DEV-W', " +
            seen + ", 0, 't', 't', " + confirmed + ")");
  }
  // Ages in the tests count back from this same clock that check passes to check_event, so "121 s
  // ago" is exact and does not depend on how long the test runs.
  pos_core::clock::Instant now() { return s_.clock().now(); }
  hold_bill::HoldState& state() { return s_.restaurant().shared().holds(); }

  // Folds the possible outcomes into one comparable value: an error stays an error, an Ask becomes
  // the text "asks <till name>", a refusal is its text, and an empty optional means the change may
  // go ahead. Without a `reports` argument the service's shared HoldState is used, which is where
  // state() puts grants and reports.
  RestResult<Verdict> check(std::string_view op, std::string_view payload,
                            std::optional<std::string> device = std::string("dev-b"),
                            hold_bill::HoldState* reports = nullptr) {
    const json::Value p = parsed(payload);
    auto checked = s_.restaurant().db([&](pos_core::db::Connection& conn) {
      return check_event(conn, op, p, device, now(), reports ? *reports : state());
    });
    if (!checked) return std::unexpected(checked.error());
    // A till's hold is a question to put to it.
    if (checked->ask) return Verdict("asks " + checked->ask->held.device_name);
    return checked->refused;
  }
  // The question a bill of O-1 for dev-b puts to Till 2.
  Ask ask_of_bill() {
    // Returns a copy of the Ask so that a test can feed it to after_asking. If the check gives no
    // question, the expectation fails but the test runs on with an empty Ask.
    auto checked = s_.restaurant().db([&](pos_core::db::Connection& conn) {
      return check_event(conn, "update", parsed(kBillOps), std::string("dev-b"), now(), state());
    });
    EXPECT_TRUE(checked && checked->ask);
    return checked && checked->ask ? *checked->ask : Ask{};
  }
  static constexpr std::string_view kBillOps = R"({"local_id":"O-1","ops":[{"op":"bill"}]})";

  Service s_;
};

constexpr std::string_view kQty = R"({"local_id":"O-1","ops":[{"op":"qty","line_id":"L1","qty":"2"}]})";
constexpr std::string_view kNotes = R"({"local_id":"O-1","ops":[{"op":"notes","notes":"x"}]})";
// The bill op stands second, so a check that looked at the first op alone would miss it.
constexpr std::string_view kBill = R"({"local_id":"O-1","ops":[{"op":"notes"},{"op":"bill"}]})";
// An empty line list voids the whole order and so counts as closing it, while the list with L1
// below voids one line and does not.
constexpr std::string_view kVoidAll = R"({"local_id":"O-1","line_ids":[]})";
constexpr std::string_view kVoidLine = R"({"local_id":"O-1","line_ids":["L1"]})";

TEST_F(Ownership, TheOwnerAndHoldRulesAsATable) {
  // The refusal for changes to charges comes from the production helper; the two texts after it
  // are spelled out, so any rewording of them shows up here.
  const std::string owner_text = owner_refusal("Till 2");
  const std::string unsent = "Till 2 has changes to this order that have not reached the outlet hub yet. Try again in "
                             "a moment, or a manager overrides with a PIN and a reason";
  const std::string offline = "Till 2 is offline and may have added items to this order. Bill, settle or close it "
                              "once Till 2 is back and its changes are in, or a manager overrides with a PIN and a "
                              "reason";
  struct Case {
    std::string_view what;
    // The confirmed type decides which rules apply: restaurant_pos and waiter devices can hold an
    // order, while a kds or an unconfirmed device holds nothing, even when it is cut off.
    std::optional<std::string_view> type;
    std::optional<std::chrono::seconds> seen_ago;
    std::string_view op, payload;
    std::optional<std::pair<std::chrono::seconds, bool>> report;  // age, lists O-1
    // The device asking for the change. A case with dev-w is the owner itself, which passes.
    std::optional<std::string> device;
    // The expected result of check: empty for a pass, otherwise the refusal text or the "asks"
    // text.
    std::optional<std::string> refused;
  };
  // The cut-off for charge changes lies between the 100 s and 121 s rows: kQty passes at 100 s and
  // is refused at 121 s. A listed unsent order refuses a close however fresh the contact is, and a
  // report 60 s old still counts. With no such listing, billing a restaurant_pos order puts a
  // question to the till, whereas a waiter device passes at 10 s and is refused as offline at 500
  // s.
  const Case cases[] = {
      {"cut-off till, qty", "restaurant_pos", 121s, "update", kQty, {}, "dev-b", owner_text},
      {"cut-off till, notes", "restaurant_pos", 121s, "update", kNotes, {}, "dev-b", {}},
      {"cut-off till, its own qty", "restaurant_pos", 121s, "update", kQty, {}, "dev-w", {}},
      {"till seen 100 s ago, qty", "restaurant_pos", 100s, "update", kQty, {}, "dev-b", {}},
      {"waiter device cut off, qty", "waiter", 500s, "update", kQty, {}, "dev-b", {}},
      {"waiter device cut off, bill", "waiter", 500s, "update", kBill, {}, "dev-b", offline},
      {"kitchen display, bill", "kds", 500s, "update", kBill, {}, "dev-b", {}},
      {"unconfirmed, bill", {}, 500s, "update", kBill, {}, "dev-b", {}},
      {"report lists the order, fresh contact", "restaurant_pos", 1s, "close", "{\"local_id\":\"O-1\"}",
       std::pair{1s, true}, "dev-b", unsent},
      {"report 60 s old lists the order", "restaurant_pos", 1s, "void", kVoidAll, std::pair{60s, true}, "dev-b",
       unsent},
      {"report lists the order, void of one line", "restaurant_pos", 1s, "void", kVoidLine, std::pair{1s, true},
       "dev-b", {}},
      // Whether a till takes money for its order is asked of it, however
      // recently it was heard.
      {"stale report without the order", "restaurant_pos", 10s, "update", kBill, std::pair{46s, false}, "dev-b",
       "asks Till 2"},
      {"no report, seen 10 s ago", "restaurant_pos", 10s, "update", kBill, {}, "dev-b", "asks Till 2"},
      {"fresh report without the order, seen 50 s ago", "restaurant_pos", 50s, "update", kBill, std::pair{1s, false},
       "dev-b", "asks Till 2"},
      {"no report, never seen", "restaurant_pos", {}, "update", kBill, {}, "dev-b", "asks Till 2"},
      {"fresh report, close", "restaurant_pos", 1s, "close", "{\"local_id\":\"O-1\"}", std::pair{1s, false}, "dev-b",
       "asks Till 2"},
      {"waiter device seen 10 s ago, bill", "waiter", 10s, "update", kBill, {}, "dev-b", {}},
      {"the owner bills its own order", "restaurant_pos", {}, "update", kBill, std::pair{1s, true}, " Dev-W ", {}},
      {"a notes update is no billing", "restaurant_pos", 1s, "update", kNotes, std::pair{1s, true}, "dev-b", {}},
  };
  for (const Case& c : cases) {
    paired(c.type, c.seen_ago);
    // A new HoldState for each case keeps one case's report from deciding the next.
    hold_bill::HoldState reports;
    // A reported case always files a report, with an empty list when the order is not in it. That
    // differs from having no report at all, and the table covers both.
    if (c.report)
      reports.report("dev-w", c.report->second ? std::vector<std::string>{"O-1"} : std::vector<std::string>{},
                     now() - c.report->first);
    auto verdict = check(c.op, c.payload, c.device, &reports);
    // The case name is in both messages because the loop would otherwise not show which row
    // failed.
    ASSERT_TRUE(verdict) << c.what << ": " << verdict.error().message;
    EXPECT_EQ(*verdict, c.refused) << c.what;
  }
}

TEST_F(Ownership, AnOverrideLetsOnlyItsDeviceBill) {
  // A waiter device that was never seen is treated as offline, so without an override a bill of
  // O-1 is refused. The dev-c check below relies on this.
  paired("waiter", std::nullopt);
  tavelo_testing::LogCapture log;
  // The grant names the device with spaces and capitals, and the check for plain dev-b must still
  // find it.
  state().grant("O-1", " DEV-B ", hold_bill::HoldOverride{{"dev-w"}, "sara", "guest leaving"}, now());
  auto through = check("update", kBill);
  ASSERT_TRUE(through);
  EXPECT_FALSE(*through);
  EXPECT_TRUE(log.contains("held order billed with a manager's override"));
  // The grant is tied to the device it was given to, so dev-c gets a refusal for the same order at
  // the same moment.
  auto other = check("update", kBill, std::string("dev-c"));
  ASSERT_TRUE(other);
  EXPECT_TRUE(*other);
  // A grant lasts 900 s and is gone at exactly that age, so this advance is the smallest
  // whole-second step that ends it.
  s_.clock().advance(900s);
  auto expired = check("update", kBill);
  ASSERT_TRUE(expired);
  EXPECT_TRUE(*expired);
}

TEST_F(Ownership, ATillsAnswerDecidesAndOnlyItsSilenceLetsAnOverrideBill) {
  paired("restaurant_pos", 1s);
  // The same Ask serves all the cases; it carries the owning till's name and the device that wants
  // to bill.
  const Ask ask = ask_of_bill();
  EXPECT_EQ(ask.held.device_name, "Till 2");
  EXPECT_EQ(ask.billing, "dev-b");
  const std::string silent_nothing =
      "Till 2 does not answer the outlet hub and may have taken money for this order: it had taken nothing for it "
      "when last heard. Take the bill on Till 2 once it is back, or a manager overrides with a PIN and a reason";
  // The amount in this text is the one from the till's answer, 64.40, not one from an earlier
  // report.
  const std::string taking = "Till 2 is taking money for this order on its own (64.40 taken there that has not "
                             "reached the outlet hub): take the bill on Till 2";
  struct Case {
    std::string_view what;
    // An empty answer stands for a till that did not reply. Otherwise the answer says whether the
    // till is taking money and how much it has taken.
    std::optional<till_answers::Answer> answer;
    bool granted;
    std::optional<std::string> refused;
  };
  // An answer outweighs a grant: a till that says it is taking money refuses the bill even with an
  // override. The override counts in the last row, where the till is silent.
  const Case cases[] = {
      {"answers not taking", till_answers::Answer{false, "0"}, false, {}},
      {"answers taking", till_answers::Answer{true, "64.40"}, false, taking},
      {"answers taking, with an override", till_answers::Answer{true, "64.40"}, true, taking},
      {"no answer", std::nullopt, false, silent_nothing},
      {"no answer, with an override", std::nullopt, true, {}},
  };
  for (const Case& c : cases) {
    // after_asking may note the answer in the state it is given, so each case starts with a new
    // one and grants do not carry over.
    hold_bill::HoldState fresh;
    if (c.granted) fresh.grant("O-1", "dev-b", hold_bill::HoldOverride{{"dev-w"}, "sara", "guest leaving"}, now());
    EXPECT_EQ(after_asking(ask, c.answer, fresh, now()), c.refused) << c.what;
  }
}

TEST_F(Ownership, WhatATillHadTakenWhenLastHeardIsNamedWhenItIsSilent) {
  paired("restaurant_pos", 1s);
  // Its queue report names what it took on its sales not yet here; a
  // report without the member (an older till) names nothing.
  state().report("dev-w", {}, now(), {{"O-1", "125.35"}});
  Ask ask = ask_of_bill();
  EXPECT_EQ(ask.held.taken, std::optional<std::string>("125.35"));
  const std::string silent =
      "Till 2 does not answer the outlet hub and may have taken money for this order: it had taken 125.35 for it "
      "when last heard. Take the bill on Till 2 once it is back, or a manager overrides with a PIN and a reason";
  // With no answer the amount last heard, 125.35, goes into the refusal, where the test above had
  // no amount and read "nothing".
  EXPECT_EQ(after_asking(ask, std::nullopt, state(), now()), silent);
  // An answer is heard too: the next question names it.
  EXPECT_EQ(after_asking(ask, till_answers::Answer{false, "128.80"}, state(), now()), std::nullopt);
  // The 128.80 of the answer has replaced the 125.35 of the report in the shared state.
  EXPECT_EQ(ask_of_bill().held.taken, std::optional<std::string>("128.80"));
  // A later report replaces the remembered amounts as a whole, so one that names none clears the
  // 128.80.
  state().report("dev-w", {}, now());
  EXPECT_EQ(ask_of_bill().held.taken, std::nullopt);
}

TEST_F(Ownership, AMergeIntoACutOffTillsOrderIsRefused) {
  paired("restaurant_pos", 500s);
  ASSERT_TRUE(order_create(s_.restaurant(), parsed(R"({"local_id":"O-2","order_type":"takeaway","items":[]})")));
  // O-2 is the caller's own order (this till's device); O-1 is the cut-off till's.
  auto own_id = s_.restaurant().device_ident();
  ASSERT_TRUE(own_id);
  // A merge touches both orders, so the owner of the target is checked as well as the owner of the
  // order being moved. O-2 alone would have passed.
  auto merged = check("transfer", R"({"local_id":"O-2","merge_into":"O-1"})", own_id->first);
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, owner_refusal("Till 2"));
  // A blank target means no merge. The transfer then passes although O-1 itself belongs to the
  // cut-off till, because a plain move changes no charges.
  auto blank = check("transfer", R"({"local_id":"O-1","merge_into":"  "})");
  ASSERT_TRUE(blank);
  EXPECT_FALSE(*blank);
}

TEST(HoldRules, WhichEventsBillOrClose) {
  // A void whose line list is absent, of the wrong type or inside a payload that is no object
  // counts as closing the order, so a malformed payload gets the stricter check. For an update one
  // bill op anywhere in the list is enough.
  const std::tuple<std::string_view, std::string_view, bool> cases[] = {
      {"void", R"({"local_id":"O-1","line_ids":[]})", true},
      {"void", R"({"local_id":"O-1"})", true},
      {"void", R"([1])", true},
      {"void", R"({"line_ids":"L1"})", true},
      {"void", R"({"local_id":"O-1","line_ids":["L1"]})", false},
      {"close", "{}", true},
      {"update", R"({"ops":[{"op":"notes"},{"op":"bill"}]})", true},
      {"update", R"({"ops":[{"op":"notes"}]})", false},
      {"transfer", R"({"merge_into":" O-2 "})", true},
      {"transfer", R"({"merge_into":"  "})", false},
      {"transfer", R"({"table":"T2"})", false},
      {"fire", "{}", false},
  };
  for (const auto& [op, payload, bills] : cases)
    EXPECT_EQ(hold_bill::bills_or_closes(op, parsed(payload)), bills) << op << " " << payload;
  EXPECT_EQ(hold_bill::merge_target(parsed(R"({"merge_into":" O-2 "})")), "O-2");

  // These are the changes refused on a cut-off till's order. A header op counts as soon as it has
  // an order_type member, even a null one, while table, notes and seat changes do not. A close is
  // handled by the billing rule instead.
  const std::tuple<std::string_view, std::string_view, bool> charges[] = {
      {"void", R"({"line_ids":["L1"]})", true},
      {"update", R"({"ops":[{"op":"price"}]})", true},
      {"update", R"({"ops":[{"op":"header","order_type":null}]})", true},
      {"update", R"({"ops":[{"op":"header","table":"T2"}]})", false},
      {"update", R"({"ops":[{"op":"notes"},{"op":"seat"}]})", false},
      {"transfer", R"({"merge_into":"O-2"})", true},
      {"close", "{}", false},
  };
  for (const auto& [op, payload, changes] : charges)
    EXPECT_EQ(changes_charges(op, parsed(payload)), changes) << op << " " << payload;
  // Both orders are returned trimmed, the changed order first and the merge target second.
  EXPECT_EQ(orders_of(parsed(R"({"local_id":" O-1 ","merge_into":"O-2"})")), (std::vector<std::string>{"O-1", "O-2"}));
}

TEST(HoldRules, ReasonsAreCleaned) {
  // Leading and trailing white space goes, and each inner run of spaces, tabs or line breaks
  // becomes one space.
  auto spaced = hold_bill::clean_reason("  guest   is\tleaving \n now ");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(*spaced, "guest is leaving now");
  auto blank = hold_bill::clean_reason(" \t\r\n ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), RestError(ErrorCode::Validation, "Give the reason for billing this order now"));
  // The limit is 200 characters, not bytes: 250 two-byte letters are cut to 200 of them, which is
  // 400 bytes, so no letter is split. The 250 ASCII letters further down come out at 200 bytes.
  std::string arabic;
  for (int i = 0; i < 250; ++i) arabic += "\xd8\xb3";  // U+0633, two bytes
  auto cut = hold_bill::clean_reason(arabic);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->size(), 400u);
  auto plain = hold_bill::clean_reason(std::string(250, 'a'));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->size(), 200u);
}

TEST(HoldRules, GrantsLastNineHundredSecondsAndReportsAreReplaced) {
  hold_bill::HoldState state;
  const pos_core::clock::Instant t0{std::chrono::seconds(1'800'000'000)};
  const hold_bill::HoldOverride first{{"dev-w"}, "sara", "one"};
  const hold_bill::HoldOverride second{{"dev-w"}, "omar", "two"};
  state.grant("O-1", "dev-b", first, t0);
  // The device is trimmed on lookup, and 899 s is still inside the 900 s lifetime.
  EXPECT_EQ(state.granted("O-1", " dev-b ", t0 + 899s), first);
  EXPECT_FALSE(state.granted("o-1", "dev-b", t0 + 1s)) << "order ids are compared unchanged";
  // A second grant for the same order and device replaces the first and starts its own 900 s, so
  // it runs to 600 + 900 = 1500 s after t0.
  state.grant("O-1", "dev-b", second, t0 + 600s);
  EXPECT_EQ(state.granted("O-1", "dev-b", t0 + 1499s), second);
  EXPECT_FALSE(state.granted("O-1", "dev-b", t0 + 1500s)) << "gone exactly at its until";

  // Both reports fall under one trimmed device name, so the empty list sent 5 s later removes O-1
  // instead of being added to it.
  state.report(" dev-w ", {"O-1"}, t0);
  state.report("dev-w", {}, t0 + 5s);
  const auto report = state.report_of("dev-w");
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->unsent.empty());
  EXPECT_EQ(report->at, t0 + 5s);

  EXPECT_EQ(json::to_string(hold_bill::to_json(first)), R"({"devices":["dev-w"],"approved_by":"sara","reason":"one"})");
  // An override may also come as an array, read by position: devices, approver, reason.
  auto from_array = hold_bill::read_override(parsed(R"([["d"],"m","r"])"));
  ASSERT_TRUE(from_array);
  EXPECT_EQ(**from_array, (hold_bill::HoldOverride{{"d"}, "m", "r"}));
  // A null value reads as "no override given", which is a success with an empty optional and not
  // an error.
  auto none = hold_bill::read_override(json::Value());
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace restaurant_core::service::owners
