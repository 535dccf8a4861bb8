/*
 * Runs the aggregate against a test database holding one expense, E1, and checks the stored row,
 * the returned values and the captured log lines. Events are queued through the outbox repository
 * and then moved to done by direct SQL, so a test controls what the aggregate counts as unsent.
 * The last test covers the two JSON readers without a database.
 */
#include "pos_core/extension/builtin/expense_aggregate.hpp"

#include <gtest/gtest.h>

#include "pos_core/repo/outbox.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::expenses {
namespace {

using tavelo_testing::parsed;

// The retail host's storage with a restaurant till's device rule.
struct NoWaiters final : RetailExpenseHost {
  // An absent type compares unequal too, so this host refuses it along with every other type.
  bool accepts_device(std::optional<std::string_view> type) const override { return type == "restaurant_pos"; }
  std::string_view hub_refusal() const override { return "Only a restaurant till records expenses"; }
};

// E1 starts with booking Draft and an old error, so a test can tell a value that was kept from one
// that was cleared or replaced.
class ExpenseAggregateTest : public ::testing::Test {
 protected:
  ExpenseAggregateTest() {
    EXPECT_TRUE(db_.conn().execute(
        "INSERT INTO pos_expense (local_id, shift_local_id, business_date, user, mode_of_payment, currency, "
        "currency_precision, net_minor, tax_minor, total_minor, lines_json, taxes_json, booking, booking_error, "
        "created_at, updated_at) VALUES ('E1', 'S', '2026-01-05', 'u', 'Cash', 'SAR', 2, 100, 0, 100, '[]', '[]', "
        "'Draft', 'old error', 't', 't')"));
  }
  std::string queue(std::string_view op) {
    repo::outbox::NewEvent ev;
    ev.aggregate_type = std::string(kAggregateType);
    ev.operation = std::string(op);
    ev.aggregate_local_id = "E1";
    ev.label = "Expense";
    ev.payload = json::Value::object();
    return *repo::outbox::insert(db_.conn(), ev, db_.clock().now());
  }
  // Joins erp_name, booking, booking_error, sync_state and sync_error in that order, with "-" for
  // NULL, so one comparison covers them together. No WHERE is needed because the fixture inserts a
  // single expense.
  std::optional<std::string> row() {
    return *db_.conn().query_text(
        "SELECT COALESCE(erp_name, '-') || '|' || COALESCE(booking, '-') || '|' || COALESCE(booking_error, '-') || "
        "'|' || sync_state || '|' || COALESCE(sync_error, '-') FROM pos_expense");
  }

  tavelo_testing::TestDb db_;
  ExpenseAggregate agg_{std::make_shared<RetailExpenseHost>()};
};

TEST_F(ExpenseAggregateTest, AcceptedEventsStayQueuedWhileLaterOnesWait) {
  tavelo_testing::LogCapture log(logging::Level::Warn);
  const auto submit = queue("submit");
  queue("amend");
  // Finishes the submit alone; the amend is still counted by unsent, which gives "queued" below.
  ASSERT_TRUE(db_.conn().execute("UPDATE sync_outbox SET state = 'done' WHERE event_id = ?1", submit));
  extension::SyncedDoc doc;
  doc.erp_name = "EXP-1";
  // A posting error without a status is logged, but the row keeps both its Draft booking and its
  // old error.
  doc.result = parsed(R"({"expense":{"posting_error":"no account"}})");
  ASSERT_TRUE(agg_.on_synced(db_.conn(), "E1", doc, db_.clock().now()));
  EXPECT_EQ(row(), "EXP-1|Draft|old error|queued|-");
  EXPECT_TRUE(log.contains("WARN pos_core::expenses: ERPNext did not book the expense: no account"));

  // Without a WHERE this finishes the amend as well, so unsent returns 0 and the next call gives
  // "synced". The status in the new result also lets the old error be cleared.
  ASSERT_TRUE(db_.conn().execute("UPDATE sync_outbox SET state = 'done'"));
  doc.result = parsed(R"({"expense":{"status":"Booked"}})");
  ASSERT_TRUE(agg_.on_synced(db_.conn(), "E1", doc, db_.clock().now()));
  EXPECT_EQ(row(), "EXP-1|Booked|-|synced|-");

  // With no reason given, the log falls back to "refused" while sync_error stays NULL, and the
  // booking columns are untouched.
  ASSERT_TRUE(agg_.set_state(db_.conn(), "E1", types::DocSyncState::Blocked, std::nullopt, db_.clock().now()));
  EXPECT_EQ(row(), "EXP-1|Booked|-|blocked|-");
  EXPECT_TRUE(log.contains("expense refused: refused"));
}

TEST_F(ExpenseAggregateTest, HubAcceptanceDismissalAndTable) {
  EXPECT_EQ(agg_.doc_table(), "pos_expense");
  EXPECT_EQ(agg_.operations(), (std::vector<std::string>{"submit", "amend", "cancel"}));
  extension::PushedEvent ev;
  ev.operation = "amend";
  ev.local_id = "E1";
  ev.payload = parsed(R"({"total":"12.50"})");
  ev.device_short = "T02";
  // This event must exist before hub_accept runs, since its id is the expected dependency.
  const auto pending = queue("submit");
  auto a = agg_.hub_accept(db_.conn(), ev);
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(a->label, "Expense 12.50 \u00b7 amend \u00b7 T02");
  EXPECT_EQ(a->depends_on, pending);
  // A payload that is not an object is still accepted; the total becomes empty text, which leaves
  // two spaces after "Expense".
  ev.payload = json::Value();
  EXPECT_EQ(agg_.hub_accept(db_.conn(), ev)->label, "Expense  \u00b7 amend \u00b7 T02");

  // Same event and database with another host: the refusal now comes from accepts_device and
  // carries that host's own wording.
  ExpenseAggregate restaurant{std::make_shared<NoWaiters>()};
  ev.device_type = "waiter";
  EXPECT_EQ(restaurant.hub_accept(db_.conn(), ev).error(),
            error::validation("Only a restaurant till records expenses"));
  extension::Dismissal d{db_.conn(), {}};
  EXPECT_EQ(agg_.on_dismissed(d, {}).error().message,
            "A refused POS Expense cannot be dismissed; fix it in tavelo erp and retry it");
}

// The hub accepts an expense whatever its approver's roles; it only warns
// when it cannot see an approver role (here: no profile, so no approver
// roles at all).
TEST_F(ExpenseAggregateTest, TheHubWarnsOfAnApproverItCannotCheck) {
  tavelo_testing::add_cashier(db_.conn(), {"mgr", "Maha", "1357", {"Tavelo POS Manager"}});
  // "old" lists the same role as "mgr" but is added with a trailing false, and roles_of then
  // returns nothing for it, as for an unknown user.
  tavelo_testing::add_cashier(db_.conn(), {"old", "Old", "1111", {"Tavelo POS Manager"}, false});
  RetailExpenseHost host;
  EXPECT_EQ(*host.roles_of(db_.conn(), "mgr"), (std::vector<std::string>{"Tavelo POS Manager"}));
  EXPECT_TRUE(host.roles_of(db_.conn(), "old")->empty());
  EXPECT_TRUE(host.roles_of(db_.conn(), "nobody")->empty());
  EXPECT_TRUE(host.approver_roles(db_.conn())->empty());
  struct Case {
    const char* payload;
    bool warned;
  };
  // A non-blank string is what triggers the role check. "mgr" does hold a role, but the approver
  // list is empty, so nothing can match and the warning appears. Blank text, the number 7 and a
  // missing member skip the check.
  const Case cases[] = {
      {R"({"total":"5","approved_by":"mgr"})", true},
      {R"({"total":"5","approved_by":"  "})", false},
      {R"({"total":"5","approved_by":7})", false},
      {R"({"total":"5"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    // A capture per case keeps the warning of the first case from being found in the later ones.
    tavelo_testing::LogCapture log(logging::Level::Warn);
    extension::PushedEvent ev;
    ev.operation = "submit";
    ev.local_id = "E1";
    ev.payload = parsed(c.payload);
    EXPECT_TRUE(agg_.hub_accept(db_.conn(), ev));
    EXPECT_EQ(log.contains("relayed: the hub does not see this approver's role (ERPNext checks it)"), c.warned);
  }
}

TEST(ExpenseReaders, TextAndFlag) {
  // Member d separates the two readers: true is a set flag but gives no text. Member h is the
  // reverse, a readable text that does not count as a set flag.
  const json::Value v = parsed(R"({"a":" x ","b":"  ","c":12,"d":true,"e":"1","f":" true ","g":0,"h":"yes"})");
  EXPECT_EQ(text(v.find("a")), "x");
  EXPECT_EQ(text(v.find("b")), std::nullopt);
  EXPECT_EQ(text(v.find("c")), "12");
  EXPECT_EQ(text(v.find("d")), std::nullopt);
  EXPECT_EQ(text(nullptr), std::nullopt);
  EXPECT_TRUE(flag(v.find("d")) && flag(v.find("e")) && flag(v.find("f")) && flag(v.find("c")));
  EXPECT_FALSE(flag(v.find("g")) || flag(v.find("h")) || flag(nullptr));
}

}  // namespace
}  // namespace pos_core::expenses
