/*
 * Exercises the follow-up against the fixture's database and a fake hub link that records requests
 * and returns scripted answers. Tests of after_push run the whole path from role check to applied
 * status, while ids() and apply() call the two database steps directly, without any hub call. Each
 * test calls start() before it touches the database; the exception builds its own fixtures, one
 * per role.
 */
#include "pos_core/sync/followup.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "pos_core/erp/decode.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/outbox.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/sample_invoice.hpp"
#include "tavelo_testing/sync_fixture.hpp"

namespace pos_core::sync {
namespace {

using namespace std::chrono_literals;
using erp::ErpError;
using tavelo_testing::parsed;
using tavelo_testing::SyncFixture;

// Holds the fixture and the fake hub side by side, so a test can script the hub's answers and
// afterwards read what was asked of it.
class Followup : public ::testing::Test {
 protected:
  // The role is set before the application starts. The link is shared with hub_, so answers
  // scripted later in a test still reach after_push.
  void start(std::string_view role = "terminal") {
    f_.set_role(role);
    f_.start();
    f_.hooks.hub = hub_;
  }

  // The minute becomes updated_at, which decides the order in which documents are asked about; it
  // has to stay within 0 to 59 to give a valid time. A failed insert ends only this helper, not
  // the calling test, though the test is still marked as failed.
  void customer(std::string_view id, std::string_view state, int minute = 0) {
    ASSERT_TRUE(f_.conn().execute(
        "INSERT INTO customer (local_id, customer_name, customer_name_lc, sync_state, created_at, updated_at) "
        "VALUES (?1, 'Guest', 'guest', ?2, ?3, ?3)",
        id, state, fmt::format("2026-01-05T08:{:02}:00.000Z", minute)));
  }

  // Gives state and error in one string, such as "refused|Duplicate". COALESCE keeps the state
  // readable when there is no error, since joining with NULL would make the whole text NULL; "?"
  // stands for a missing row.
  std::string customer_state(std::string_view id) {
    return f_.conn()
        .query_text("SELECT sync_state || '|' || COALESCE(sync_error, '') FROM customer WHERE local_id = ?1", id)
        ->value_or("?");
  }

  Result<std::vector<std::string>> ids() { return terminal_followup_ids(f_.conn(), f_.app().registry()); }

  // Decodes the text into the same wire type as after_push does, so the field names and optional
  // fields of the JSON are tested too.
  Result<void> apply(std::string_view statuses) {
    auto list = erp::decode<std::vector<erp::wire::HubDocStatus>>(parsed(statuses));
    EXPECT_TRUE(list) << list.error();
    return apply_hub_statuses(f_.conn(), f_.app().registry(), *list, f_.clock().now());
  }

  SyncFixture f_;
  std::shared_ptr<tavelo_testing::FakeHubLink> hub_ = std::make_shared<tavelo_testing::FakeHubLink>();
};

// The link is present in both rounds, so the role alone must keep the till quiet. A fresh fixture
// per role keeps the rounds apart.
TEST_F(Followup, NothingOnAStandAloneTillOrTheHub) {
  for (const char* role : {"standalone", "hub"}) {
    SyncFixture g;
    g.set_role(role);
    g.start();
    auto hub = std::make_shared<tavelo_testing::FakeHubLink>();
    g.hooks.hub = hub;
    EXPECT_FALSE(after_push(g.ctx())) << role;
    EXPECT_TRUE(hub->heartbeats().empty()) << role;
    EXPECT_TRUE(hub->status_requests().empty()) << role;
  }
}

// Of three events one is blocked, one is done and one stays queued, so the heartbeat must carry 1
// + 1 = 2.
TEST_F(Followup, TheHeartbeatTellsWhatIsStillWaiting) {
  start();
  const auto ids = f_.queue(3);
  ASSERT_TRUE(f_.conn().execute("UPDATE sync_outbox SET state = 'blocked' WHERE event_id = ?1", ids[0]));
  ASSERT_TRUE(f_.conn().execute("UPDATE sync_outbox SET state = 'done' WHERE event_id = ?1", ids[1]));
  // Moves the clock on, so the contact time checked below has to come from this heartbeat and not
  // from the start.
  f_.clock().advance(5s);
  EXPECT_FALSE(after_push(f_.ctx()));
  EXPECT_EQ(hub_->heartbeats(), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(f_.app().sync().last_contact(), clock::iso(f_.clock().now()));
  // A hub that fell silent and answers the heartbeat is reached again.
  f_.app().sync().set_silent();
  EXPECT_FALSE(after_push(f_.ctx()));
  EXPECT_EQ(f_.app().sync().online_known(), true);
  EXPECT_FALSE(f_.app().sync().silent());
}

// Steps through three failures: a server error lets the follow-up continue, while a timeout and a
// refused login end the cycle, each with its own phase. The at_hub customer is needed, as without
// an id to ask about no status request would be made in any case.
TEST_F(Followup, WhichHeartbeatFailuresEndTheCycle) {
  start();
  customer("C-1", "at_hub");
  tavelo_testing::LogCapture log(logging::Level::Info);
  hub_->set_heartbeat(std::unexpected(ErpError::server(500, "busy")));
  EXPECT_FALSE(after_push(f_.ctx()));
  EXPECT_EQ(log.matching("heartbeat not accepted: server error (500): busy").size(), 1u);
  EXPECT_EQ(hub_->status_requests().size(), 1u) << "the follow-up still runs";
  hub_->set_heartbeat(std::unexpected(ErpError::timeout()));
  EXPECT_TRUE(after_push(f_.ctx()));
  EXPECT_EQ(f_.app().sync().snapshot().phase, types::SyncPhase::Offline);
  // Still one request in total: the timeout ended the cycle before any id was asked about.
  EXPECT_EQ(hub_->status_requests().size(), 1u);
  hub_->set_heartbeat(std::unexpected(ErpError::unauthorized(401, "who")));
  EXPECT_TRUE(after_push(f_.ctx()));
  EXPECT_EQ(f_.app().sync().snapshot().phase, types::SyncPhase::NeedsAttention);
}

// 120 documents make chunks of 50, 50 and 20. The second answer fails, so the third chunk is not
// sent, yet the cycle goes on because a server error concerns that one call.
TEST_F(Followup, StatusesAreAskedFiftyAtATime) {
  start();
  for (int i = 0; i < 120; ++i) customer(fmt::format("C-{:03}", i), "at_hub", i % 60);
  tavelo_testing::LogCapture log(logging::Level::Info);
  hub_->set_statuses({parsed("[]"), std::unexpected(ErpError::server(503, "later")), parsed("[]")});
  EXPECT_FALSE(after_push(f_.ctx()));
  const auto requests = hub_->status_requests();
  ASSERT_EQ(requests.size(), 2u) << "the third chunk is dropped after the second failed";
  EXPECT_EQ(requests[0].size(), 50u);
  EXPECT_EQ(requests[1].size(), 50u);
  EXPECT_EQ(log.matching("document status not available: server error (503): later").size(), 1u);

  hub_->set_statuses({parsed("[]")});
  EXPECT_FALSE(after_push(f_.ctx()));
  const auto again = hub_->status_requests();
  // The fake keeps counting over both runs: two requests from the first and three from the second.
  // Index 2 is therefore the first chunk of the second run and index 4 its last, with the
  // remaining 20 ids.
  ASSERT_EQ(again.size(), 5u);
  EXPECT_EQ(again[4].size(), 20u);
  EXPECT_EQ(again[2][0], "C-000") << "oldest update first";
  // Unlike the server error above, an unreachable hub ends the cycle.
  hub_->set_statuses({std::unexpected(ErpError::unreachable("gone"))});
  EXPECT_TRUE(after_push(f_.ctx()));
}

// Sets one document for each way in or out of the query. SYNCED fails on its state, ERR-OPEN has
// no done event, ERR-DISMISSED has only a dismissed one, and facility C-8 already carries a name.
TEST_F(Followup, WhichDocumentsAreFollowedUp) {
  start();
  customer("AT-HUB", "at_hub", 5);
  customer("SYNCED", "synced", 1);
  customer("ERR-DONE", "error", 2);
  customer("ERR-OPEN", "error", 3);
  customer("ERR-DISMISSED", "blocked", 4);
  const auto done = f_.insert_raw("Customer", "ERR-DONE");
  f_.insert_raw("Customer", "ERR-OPEN");
  const auto dismissed = f_.insert_raw("Customer", "ERR-DISMISSED");
  ASSERT_TRUE(f_.conn().execute("UPDATE sync_outbox SET state = 'done' WHERE event_id = ?1", done));
  ASSERT_TRUE(f_.conn().execute(
      "UPDATE sync_outbox SET state = 'done', last_error_code = 'dismissed' WHERE event_id = ?1", dismissed));
  // The facility has no row in a document table here and is found through its outbox event alone.
  // Its time of 08:00:30 puts it ahead of ERR-DONE at 08:02 and AT-HUB at 08:05.
  const auto facility = f_.insert_raw("Customer Credit Facility", "credit-facility:C-9");
  ASSERT_TRUE(f_.conn().execute("UPDATE sync_outbox SET state = 'done', updated_at = '2026-01-05T08:00:30.000Z' "
                                "WHERE event_id = ?1",
                                facility));
  const auto named = f_.insert_raw("Customer Credit Facility", "credit-facility:C-8");
  ASSERT_TRUE(f_.conn().execute("UPDATE sync_outbox SET state = 'done', aggregate_erp_name = 'C-8' WHERE event_id = ?1",
                                named));
  auto got = ids();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (std::vector<std::string>{"credit-facility:C-9", "ERR-DONE", "AT-HUB"}));
}

// Sends six statuses through one transaction. The two for an unknown type come last and must not
// make the call fail, or the four customers before them would not be committed either.
TEST_F(Followup, TheHubsStatusesAreApplied) {
  start();
  customer("A", "at_hub");
  customer("B", "at_hub");
  customer("C", "at_hub");
  customer("D", "at_hub");
  // A needs a done event because the name is written to done events only.
  const auto a_event = f_.insert_raw("Customer", "A");
  ASSERT_TRUE(f_.conn().execute("UPDATE sync_outbox SET state = 'done' WHERE event_id = ?1", a_event));
  ASSERT_TRUE(apply(R"([
      {"local_id":"A","aggregate_type":"Customer","status":"synced","name":" CUST-7 ","modified":"2026-01-05 09:00:00"},
      {"local_id":"B","aggregate_type":"Customer","status":"synced","name":"  "},
      {"local_id":"C","aggregate_type":"Customer","status":"error","error_message":"No such group"},
      {"local_id":"D","aggregate_type":"Customer","status":"refused","error_message":"Duplicate"},
      {"local_id":"X","aggregate_type":"Nobody","status":"refused"},
      {"local_id":"Y","aggregate_type":"Nobody","status":"synced","name":"NB-1"}])"));
  EXPECT_EQ(customer_state("A"), "synced|");
  // The blanks around the name are trimmed before it is stored.
  EXPECT_EQ(f_.column(a_event, "aggregate_erp_name"), "CUST-7");
  EXPECT_EQ(customer_state("B"), "at_hub|") << "synced without a name changes nothing";
  EXPECT_EQ(customer_state("C"), "error|No such group");
  EXPECT_EQ(customer_state("D"), "refused|Duplicate");
  EXPECT_EQ(f_.conn().query_text("SELECT erp_name FROM erp_identity_map WHERE local_id = 'Y'")->value_or(""), "NB-1")
      << "an unknown type still records the identity";
}

// The same refusal on another document type, to show that the state and message reach the invoice
// table as well. The query needs no condition because the sale is the only row.
TEST_F(Followup, ARefusedSaleShowsTheHubsMessage) {
  start();
  ASSERT_TRUE(repo::invoice::insert(f_.conn(), tavelo_testing::sample_sale("S-1", "T01-1"), f_.clock().now()));
  ASSERT_TRUE(apply(R"([{"local_id":"S-1","aggregate_type":"Sales Invoice","status":"refused",
                         "error_message":"Already cancelled"}])"));
  EXPECT_EQ(f_.conn().query_text("SELECT sync_state || '|' || sync_error FROM sales_invoice")->value_or(""),
            "refused|Already cancelled");
}

// Three done events of one facility, each with an undo row, meet a single refusal: the first two
// must count as accepted and only the third as refused.
TEST_F(Followup, ARefusedCreditFacility) {
  start();
  std::vector<std::string> events;
  for (int i = 0; i < 3; ++i) {
    events.push_back(f_.insert_raw("Customer Credit Facility", "credit-facility:C-1"));
    ASSERT_TRUE(f_.conn().execute("UPDATE sync_outbox SET state = 'done' WHERE event_id = ?1", events.back()));
    ASSERT_TRUE(f_.conn().execute("INSERT INTO facility_undo (event_id, customer_local_id) VALUES (?1, 'C-1')",
                                  events.back()));
  }
  // The message consists of blanks, so the standard text has to take its place in both the outbox
  // row and the audit entry.
  ASSERT_TRUE(apply(R"([{"local_id":"credit-facility:C-1","aggregate_type":"Customer Credit Facility",
                         "status":"refused","error_message":"  "}])"));
  EXPECT_EQ(f_.column(events[0], "aggregate_erp_name"), "C-1");
  EXPECT_EQ(f_.column(events[1], "aggregate_erp_name"), "C-1");
  EXPECT_EQ(f_.column(events[2], "aggregate_erp_name"), "");
  EXPECT_EQ(f_.column(events[2], "last_error_code"), "refused");
  EXPECT_EQ(f_.column(events[2], "last_error_text"), "The server refused the House Account");
  // The count reaches 0 by two routes: the older rows are deleted directly, the newest goes with
  // its undo.
  EXPECT_EQ(f_.count("SELECT COUNT(*) FROM facility_undo"), 0) << "older ones accepted, the newest undone";
  auto detail = f_.conn().query_text("SELECT detail_json FROM audit_event WHERE event_type = 'sync_refused_void'");
  ASSERT_TRUE(detail && *detail);
  const auto d = parsed(**detail);
  EXPECT_EQ(d.find("event_id")->as_string(), events[2]);
  EXPECT_EQ(d.find("message")->as_string(), "The server refused the House Account");
  EXPECT_EQ(d.find("via")->as_string(), "hub");
}

// The counterpart of the role test: the role fits and a document is waiting, so the missing link
// alone must stop the follow-up.
TEST_F(Followup, WithoutAHubLinkNothingIsAsked) {
  start();
  f_.hooks.hub = nullptr;
  customer("C-1", "at_hub");
  EXPECT_FALSE(after_push(f_.ctx()));
  EXPECT_TRUE(hub_->heartbeats().empty());
}

}  // namespace
}  // namespace pos_core::sync
