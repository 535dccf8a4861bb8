/*
 * Checks how server answers are recorded by running JSON text through the wire reader and
 * `apply_push_results` against a fixture database, then reading the rows back. The usual order is
 * queue, lease, apply, inspect: events must be leased first because the recording works on the
 * leased copies, and many answers are matched by position, so queue order matters. Times come from
 * the fixture's clock and the default jitter changes nothing, which lets retry times be compared
 * exactly. Where a policy or branch store matters, a small fake stands in and remembers what it
 * was given.
 */
#include "pos_core/sync/push_results.hpp"

#include <gtest/gtest.h>

#include "pos_core/repo/outbox.hpp"
#include "pos_core/sync/shared.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/sync_fixture.hpp"

namespace pos_core::sync {
namespace {

using namespace std::chrono_literals;
using repo::outbox::LeasedEvent;
using tavelo_testing::SyncFixture;

// Returns the base delay unchanged, so a first failure lands exactly 2 s after `now()` and not
// somewhere within a range.
Jitter whole_base() {
  return [](std::chrono::milliseconds base) { return base; };
}

// GoogleTest builds a new object for each test, so every test starts with its own `f_` and no rows
// left by another.
class PushResults : public ::testing::Test {
 protected:
  void SetUp() override { f_.start(); }

  // Leases every due event (to the test) and gives them in sequence order.
  std::vector<LeasedEvent> lease() {
    // The limit of 1000 is far above what these tests queue, so one call takes everything due.
    // Events waiting for a later retry time are not due and stay out.
    auto rows = repo::outbox::lease_due(f_.conn(), "till-test", now(), now() + 120s, 1000);
    EXPECT_TRUE(rows) << rows.error();
    return rows ? *rows : std::vector<LeasedEvent>{};
  }

  std::vector<erp::wire::PushResult> results(std::string_view json_text) {
    std::vector<erp::wire::PushResult> out;
    const json::Value list = tavelo_testing::parsed(json_text);
    for (const auto& v : list.as_array()) {
      // An unreadable entry fails the test and is left out, which also moves the entries after it
      // one position forward.
      auto r = erp::wire::read_push_result(v);
      EXPECT_TRUE(r) << r.error();
      if (r) out.push_back(std::move(*r));
    }
    return out;
  }

  // Takes the answer as the JSON array of results alone, without the envelope of a real call. With
  // no branch store given, relayed events have no document state to update.
  Result<void> apply(const std::vector<LeasedEvent>& events, std::string_view answer,
                     const Jitter& jitter = whole_base(), const BranchStore* branch = nullptr) {
    return apply_push_results(f_.conn(), f_.app().registry(), events, results(answer), now(), jitter, branch);
  }

  // ASSERT_TRUE leaves only this helper, so a failed insert marks the test failed but does not
  // stop its body.
  void add_customer(std::string_view local_id) {
    ASSERT_TRUE(f_.conn().execute(
        "INSERT INTO customer (local_id, customer_name, customer_name_lc, sync_state, created_at, updated_at) "
        "VALUES (?1, 'Guest', 'guest', 'queued', ?2, ?2)",
        local_id, clock::iso(now())));
  }

  // Joins state and error so one comparison covers both: "synced|" means synced with no error, and
  // "?" stands for a customer that is not there.
  std::string doc_state(std::string_view local_id) {
    return f_.conn().query_text("SELECT sync_state || '|' || COALESCE(sync_error, '') FROM customer WHERE local_id = ?1",
                                local_id)->value_or("?");
  }

  clock::Instant now() { return f_.clock().now(); }

  SyncFixture f_;
};

// Runs each case as a batch of one event with its own customer, then checks the outbox row, the
// document, the audit trail and the identity map together.
TEST_F(PushResults, TheRulesOfOneResult) {
  struct Case {
    const char* what;
    std::string result;  // for event "E" (the first of the batch)
    std::string state;
    std::string code;
    std::string text;
    std::string name;
    std::string doc;  // the customer's "state|error"
  };
  // Final errors come out as "blocked" here because a customer event is refused only when a
  // refusal policy says so; the test with its own policy covers the other outcome.
  const std::vector<Case> cases = {
      {"ok with a name", R"({"event_id":"E","status":"ok","name":"  CUST-1 "})", "done", "", "", "CUST-1", "synced|"},
      {"duplicate with a name", R"({"event_id":"E","status":"duplicate","name":"CUST-1"})", "done", "", "", "CUST-1",
       "synced|"},
      {"ok with a blank name", R"({"event_id":"E","status":"ok","name":"   "})", "retry", "missing_name",
       "Server result has no document name", "", "error|Server result has no document name"},
      {"ok without a name, at the hub", R"({"event_id":"E","status":"ok","name":" ","at_hub":true})", "done", "", "",
       "", "at_hub|"},
      {"OK in capitals", R"({"event_id":"E","status":"OK","name":"CUST-1"})", "retry", "unknown_status",
       "Unexpected result status \"OK\"", "", "error|Unexpected result status \"OK\""},
      {"an id not in the batch", R"({"event_id":"OTHER","status":"ok","name":"CUST-1"})", "retry", "missing_result",
       "Server returned no result for this event", "", "error|Server returned no result for this event"},
      {"an error without details", R"({"event_id":"E","status":"error"})", "retry", "internal",
       "Server reported an error without details", "", "error|Server reported an error without details"},
      {"validation, retryable absent", R"({"event_id":"E","status":"error","error":{"code":"validation","message":"No stock"}})",
       "blocked", "validation", "No stock", "", "blocked|No stock"},
      {"validation, retryable true",
       R"({"event_id":"E","status":"error","error":{"code":"validation","message":"Later","retryable":true}})", "retry",
       "validation", "Later", "", "error|Later"},
      {"another code, retryable absent", R"({"event_id":"E","status":"error","error":{"code":"locked","message":"Busy"}})",
       "retry", "locked", "Busy", "", "error|Busy"},
      {"another code, retryable false",
       R"({"event_id":"E","status":"error","error":{"code":"locked","message":"Never","retryable":false}})", "blocked",
       "locked", "Never", "", "blocked|Never"},
      {"an empty message", R"({"event_id":"E","status":"error","error":{"code":"permission","message":""}})", "blocked",
       "permission", "permission", "", "blocked|permission"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string local = "K-" + std::to_string(n++);
    add_customer(local);
    // The queue helper appends its own number to the prefix, so the row is pointed at the customer
    // just added; otherwise the document checks would look at the wrong id.
    const auto id = f_.queue(1, "Customer", local + "-")[0];
    ASSERT_TRUE(f_.conn().execute("UPDATE sync_outbox SET aggregate_local_id = ?1 WHERE event_id = ?2", local, id));
    auto events = lease();
    // One event is due although earlier cases remain in the table: those are done, blocked or
    // waiting for a retry 2 s ahead.
    ASSERT_EQ(events.size(), 1u) << c.what;
    std::string answer = "[" + c.result + "]";
    // The quotes are part of the search, so "E" is replaced by the real id while "OTHER" is left
    // alone.
    for (std::size_t p = 0; (p = answer.find("\"E\"", p)) != std::string::npos;) answer.replace(p, 3, "\"" + id + "\"");
    ASSERT_TRUE(apply(events, answer)) << c.what;
    EXPECT_EQ(f_.column(id, "state"), c.state) << c.what;
    EXPECT_EQ(f_.column(id, "last_error_code"), c.code) << c.what;
    EXPECT_EQ(f_.column(id, "last_error_text"), c.text) << c.what;
    EXPECT_EQ(f_.column(id, "aggregate_erp_name"), c.name) << c.what;
    // One attempt is counted for every outcome, finished and held events included.
    EXPECT_EQ(f_.column(id, "attempt_count"), "1") << c.what;
    // Errors carry 200 too, since they came inside an answered call.
    EXPECT_EQ(f_.column(id, "last_http_status"), "200") << c.what;
    EXPECT_EQ(f_.column(id, "lease_owner"), "") << c.what;
    EXPECT_EQ(doc_state(local), c.doc) << c.what;
    // The event had no earlier failure, so its base delay is retry_base(1), 2 s.
    if (c.state == "retry") {
      EXPECT_EQ(f_.column(id, "next_attempt_at"), clock::iso(now() + 2s)) << c.what;
    }
    // Looking the audit entry up by this case's local id keeps the entries of earlier blocked
    // cases out of the count.
    if (c.state == "blocked") {
      EXPECT_EQ(f_.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'sync_blocked' AND entity_id = '" +
                         local + "'"),
                1)
          << c.what;
    }
    if (!c.name.empty()) {
      EXPECT_EQ(f_.conn().query_text("SELECT erp_name FROM erp_identity_map WHERE local_id = ?1", local)->value_or(""),
                c.name)
          << c.what;
    }
  }
}

TEST_F(PushResults, MatchingResultsToEvents) {
  const auto ids = f_.queue(3);
  auto events = lease();
  ASSERT_EQ(events.size(), 3u);
  // By position: the third result is the third event's; the first result for
  // an event wins over a later one with its id.
  ASSERT_TRUE(apply(events, R"([{"status":"ok","name":"A"},
                                {"status":"ok","name":"B"},
                                {"status":"ok","name":"C"},
                                {"event_id":")" + ids[0] + R"(","status":"error","error":{"code":"validation","message":"x"}}])"));
  // The fourth result names this event, but its slot was already filled by position. Had the later
  // one won, the state would be "blocked" and the name empty.
  EXPECT_EQ(f_.column(ids[0], "aggregate_erp_name"), "A");
  EXPECT_EQ(f_.column(ids[0], "state"), "done");
  EXPECT_EQ(f_.column(ids[2], "aggregate_erp_name"), "C");

  const auto more = f_.queue(2, "Customer", "D-");
  events = lease();
  // Both results name the second event. The one at position 0 is not used for the first event,
  // because an id takes precedence over position, so the first event's slot stays empty.
  ASSERT_TRUE(apply(events, R"([{"event_id":")" + more[1] + R"(","status":"ok","name":"Y"},
                                {"event_id":")" + more[1] + R"(","status":"ok","name":"Z"}])"));
  EXPECT_EQ(f_.column(more[1], "aggregate_erp_name"), "Y") << "a second result for the same event is ignored";
  EXPECT_EQ(f_.column(more[0], "last_error_code"), "missing_result") << "no result reached the first";
}

TEST_F(PushResults, TheRetryScheduleGrowsAndIsJittered) {
  const auto ids = f_.queue(2);
  ASSERT_TRUE(f_.conn().execute("UPDATE sync_outbox SET attempt_count = 6 WHERE event_id = ?1", ids[1]));
  for (int round = 0; round < 20; ++round) {
    // Makes both rows due again; without this the retry time from the previous round would keep
    // them out of the next lease. The counts are put back so every round tests the same two steps
    // of the schedule.
    ASSERT_TRUE(f_.conn().execute("UPDATE sync_outbox SET state = 'pending', next_attempt_at = NULL, "
                                  "attempt_count = CASE WHEN event_id = ?1 THEN 0 ELSE 6 END",
                                  ids[0]));
    auto events = lease();
    ASSERT_EQ(events.size(), 2u);
    // An empty answer sends both events down the "missing_result" retry. The random jitter allows
    // only bounds to be checked, hence the repeated rounds.
    ASSERT_TRUE(apply(events, "[]", full_jitter));
    const auto first = clock::parse_iso(f_.column(ids[0], "next_attempt_at"));
    // A count of 6 asks for retry_base(7), which is already at the 900 s ceiling.
    const auto seventh = clock::parse_iso(f_.column(ids[1], "next_attempt_at"));
    ASSERT_TRUE(first && seventh);
    EXPECT_GE(*first, now());
    EXPECT_LE(*first, now() + 2s) << "first failure: within 2 s";
    EXPECT_GE(*seventh, now());
    EXPECT_LE(*seventh, now() + 900s) << "seventh failure: within 900 s";
  }
  EXPECT_EQ(retry_base(1), 2s);
  EXPECT_EQ(retry_base(2), 5s);
  EXPECT_EQ(retry_base(3), 15s);
  EXPECT_EQ(retry_base(4), 45s);
  EXPECT_EQ(retry_base(5), 120s);
  EXPECT_EQ(retry_base(6), 900s);
  EXPECT_EQ(retry_base(40), 900s);
}

// Places the failing event between two good ones, to show that work before it is kept and work
// after it still happens.
TEST_F(PushResults, ARecordingThatFailsHoldsOnlyThatEventBack) {
  const auto customer = f_.queue(1)[0];
  const auto sale = f_.queue(1, "Sales Invoice", "S-")[0];  // no such invoice here: on_synced fails
  const auto last = f_.queue(1, "Customer", "L-")[0];
  auto events = lease();
  // The results carry no ids, so they reach the events in the order queued above: customer,
  // invoice, customer.
  ASSERT_TRUE(apply(events, R"([{"status":"ok","name":"C1"},{"status":"ok","name":"SINV-1"},{"status":"ok","name":"C2"}])"));
  EXPECT_EQ(f_.column(customer, "state"), "done");
  EXPECT_EQ(f_.column(last, "state"), "done");
  EXPECT_EQ(f_.column(sale, "state"), "blocked");
  EXPECT_EQ(f_.column(sale, "last_error_code"), "local_apply");
  // The text comes from the invoice handler, which runs after the row was finished and the
  // identity recorded, so the checks below show that both writes were undone.
  EXPECT_EQ(f_.column(sale, "last_error_text"), "Could not record server result: pushed invoice missing locally");
  // The column is empty because the failure was local, unlike the 200 of an error the server
  // reported.
  EXPECT_EQ(f_.column(sale, "last_http_status"), "");
  EXPECT_EQ(f_.column(sale, "aggregate_erp_name"), "") << "its finishing was rolled back";
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM erp_identity_map WHERE erp_name = 'SINV-1'"), 0);
}

// Needs no refusal policy: a facility's final error goes straight to the refusal unless the till
// is a terminal facing an older hub.
TEST_F(PushResults, ARefusedCreditFacility) {
  const auto id = f_.insert_raw("Customer Credit Facility", "credit-facility:C-1");
  // Plants the undo entry by hand, as the raw event did not come from a real credit change.
  ASSERT_TRUE(f_.conn().execute("INSERT INTO facility_undo (event_id, customer_local_id) VALUES (?1, 'C-1')", id));
  auto events = lease();
  ASSERT_TRUE(apply(events, R"([{"status":"error","error":{"code":"validation","message":"Unsupported document type"}}])"));
  EXPECT_EQ(f_.column(id, "state"), "done") << "a stand-alone till refuses it";
  EXPECT_EQ(f_.column(id, "last_error_code"), "validation");
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM facility_undo"), 0) << "the local credit change was undone";
  auto detail = f_.conn().query_text(
      "SELECT detail_json FROM audit_event WHERE event_type = 'sync_refused_void' AND entity_id = "
      "'credit-facility:C-1'");
  ASSERT_TRUE(detail && *detail);
  const auto d = tavelo_testing::parsed(**detail);
  EXPECT_EQ(d.find("event_id")->as_string(), id);
  EXPECT_EQ(d.find("message")->as_string(), "Unsupported document type");
  // The event is the till's own, so the origin is written as an explicit null and the key is still
  // present.
  EXPECT_TRUE(d.find("origin_device_id")->is_null());
}

// Gives the same answer as the test before; only the till's role differs, and that alone turns the
// refusal into a hold.
TEST_F(PushResults, AHubTooOldForHouseAccounts) {
  ASSERT_TRUE(f_.conn().execute("UPDATE device_profile SET role = 'terminal'"));
  const auto id = f_.insert_raw("Customer Credit Facility", "credit-facility:C-1");
  ASSERT_TRUE(f_.conn().execute("INSERT INTO facility_undo (event_id, customer_local_id) VALUES (?1, 'C-1')", id));
  auto events = lease();
  ASSERT_TRUE(apply(events, R"([{"status":"error","error":{"code":"validation","message":"Unsupported document type"}}])"));
  EXPECT_EQ(f_.column(id, "state"), "blocked");
  EXPECT_EQ(f_.column(id, "last_error_code"), "hub_unsupported");
  EXPECT_EQ(f_.column(id, "last_error_text"),
            "The outlet hub does not know House Account enables yet: update the hub's app, then retry");
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM facility_undo"), 1) << "nothing undone: it is held, not refused";
  auto detail = f_.conn().query_text("SELECT detail_json FROM audit_event WHERE event_type = 'sync_blocked'");
  ASSERT_TRUE(detail && *detail);
  const auto d = tavelo_testing::parsed(**detail);
  EXPECT_EQ(d.find("code")->as_string(), "hub_unsupported");
  // The row now shows the till's own code, so the audit detail is where the hub's original words
  // can still be found.
  EXPECT_EQ(d.find("hub_code")->as_string(), "validation");
  EXPECT_EQ(d.find("hub_message")->as_string(), "Unsupported document type");
}

// Says yes to every refusal and keeps the last event it was asked about, so a test can check both
// the outcome and what the policy was told.
class VoidEverything final : public extension::RefusalPolicy {
 public:
  Result<bool> takes_as_void(db::Connection&, const extension::RefusedEvent& e) const override {
    seen = e;
    return true;
  }
  // Mutable because `takes_as_void` is const yet has to store what it saw.
  mutable extension::RefusedEvent seen;
};

TEST_F(PushResults, TheRefusalPolicyDecidesWhatIsRefused) {
  auto policy = std::make_shared<VoidEverything>();
  // `SetUp` has already started `f_`, and the policy is put in place before the start, so this
  // test builds a second fixture.
  SyncFixture g;
  g.base().extensions().refusal_policy = policy;
  g.start();
  const auto id = g.queue(1)[0];
  // The `lease` helper works on `f_`, so this fixture's events are leased directly.
  auto events = repo::outbox::lease_due(g.conn(), "till-test", g.clock().now(), g.clock().now() + 120s, 10);
  ASSERT_TRUE(events);
  ASSERT_TRUE(apply_push_results(g.conn(), g.app().registry(), *events,
                                 results(R"([{"status":"error","error":{"code":"validation","message":"Gone"}}])"),
                                 g.clock().now(), whole_base(), nullptr));
  // "done" and not "blocked" is the policy's doing: the same answer without it would hold the
  // event.
  EXPECT_EQ(g.column(id, "state"), "done");
  EXPECT_EQ(g.column(id, "last_error_code"), "validation");
  EXPECT_EQ(g.column(id, "last_error_text"), "Gone");
  EXPECT_EQ(policy->seen.code, "validation");
  EXPECT_EQ(policy->seen.local_id, "C-0");
  // The policy receives the payload parsed from the stored text, not the text itself.
  EXPECT_EQ(json::to_string(policy->seen.payload), R"({"n":0})");
}

TEST_F(PushResults, RelayedEventsAreKeptInTheBranchStore) {
  f_.insert_relayed("EV-T1", "DEV-T1", 7);
  f_.insert_relayed("EV-T2", "DEV-T1", 8);
  tavelo_testing::FakeBranchStore branch;
  auto events = lease();
  ASSERT_TRUE(apply(events, R"([{"status":"ok","name":"CUST-9"},{"status":"ok"}])", whole_base(), &branch));
  // The list must match exactly, so it also shows that the named event gets no separate state
  // call. The second has neither a name nor "at_hub", so it is retried and its document shows an
  // error.
  EXPECT_EQ(branch.calls(), (std::vector<std::string>{"forwarded EV-T1 CUST-9", "state EV-T2 error"}));
}

TEST_F(PushResults, ServerTextsAreClipped) {
  const auto id = f_.queue(1)[0];
  auto events = lease();
  const std::string long_message(5000, 'x');
  // "busy" is not a final code and no retryable flag is given, so the text reaches the row by the
  // retry path.
  ASSERT_TRUE(apply(events, R"([{"status":"error","error":{"code":"busy","message":")" + long_message + R"("}}])"));
  // SQL `length` counts characters for text, the unit of the limit.
  EXPECT_EQ(f_.conn().query_int64("SELECT length(last_error_text) FROM sync_outbox WHERE event_id = ?1", id)->value_or(0),
            static_cast<std::int64_t>(erp::kMaxErrorTextChars));
}

}  // namespace
}  // namespace pos_core::sync
