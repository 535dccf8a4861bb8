/*
 * Exercises the choice, decoding and storing of e-invoice statuses, both one by one and through
 * the whole phase with a scripted server. The fixture sets the clock by hand and switches the
 * device's e-invoice flag on; each test then adds invoices and reads back their stored columns.
 * Because the clock moves only when a test sets it, an invoice stamped by one run is not asked
 * about by the next, and the tests with several runs depend on that.
 */
#include "pos_core/sync/fawtara.hpp"

#include <gtest/gtest.h>

#include "pos_core/repo/invoice.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/sample_invoice.hpp"
#include "tavelo_testing/sync_fixture.hpp"

namespace pos_core::sync {
namespace {

using namespace std::chrono_literals;
using erp::ErpError;
using tavelo_testing::at;
using tavelo_testing::parsed;
using tavelo_testing::SyncFixture;

class FawtaraPhase : public ::testing::Test {
 protected:
  void SetUp() override {
    f_.clock().set(at("2026-01-20T10:00:00.000Z"));
    f_.start();
    ASSERT_TRUE(f_.conn().execute("UPDATE device_profile SET fawtara = 1"));
  }

  // Inserts a sample sale and then overwrites the columns the choice looks at. The defaults
  // describe a synced invoice that was never asked about.
  void sale(std::string_view id, std::string_view posted, std::optional<std::string> status = std::nullopt,
            std::optional<std::string> checked = std::nullopt, std::string_view state = "synced") {
    // Static, so the numbers go on growing across tests in one process and do not repeat.
    static int n = 0;
    auto inv = tavelo_testing::sample_sale(id, "T01-" + std::to_string(++n));
    ASSERT_TRUE(repo::invoice::insert(f_.conn(), inv, f_.clock().now()));
    ASSERT_TRUE(f_.conn().execute(
        "UPDATE sales_invoice SET sync_state = ?1, posting_date = ?2, fawtara_status = ?3, fawtara_checked_at = ?4 "
        "WHERE local_id = ?5",
        state, posted, status, checked, id));
  }

  std::vector<std::string> chosen() {
    auto c = fawtara_choice(f_.conn(), f_.clock(), f_.clock().now());
    EXPECT_TRUE(c) << c.error();
    return c ? *c : std::vector<std::string>{};
  }

  // Gives "status|document id|check time", with "-" for a null column and "?" when there is no
  // such invoice.
  std::string stored(std::string_view id) {
    return f_.conn()
        .query_text("SELECT COALESCE(fawtara_status, '-') || '|' || COALESCE(fawtara_document_id, '-') || '|' || "
                    "COALESCE(fawtara_checked_at, '-') FROM sales_invoice WHERE local_id = ?1",
                    id)
        ->value_or("?");
  }

  void run() { fawtara_phase(f_.ctx(), f_.erp(), "DEV-1"); }

  SyncFixture f_;
};

TEST_F(FawtaraPhase, WhichInvoicesAreAskedAbout) {
  // On either side of the 300 s spacing: 100 s ago is too recent to ask again, 400 s ago is long
  // enough.
  const std::string recent = clock::iso(f_.clock().now() - 100s);
  const std::string long_ago = clock::iso(f_.clock().now() - 400s);
  sale("never", "2026-01-19");
  sale("pending-old", "2026-01-19", "Pending", long_ago);
  sale("pending-recent", "2026-01-19", "Pending", recent);
  sale("warned", "2026-01-19", "Accepted with warnings");
  sale("accepted", "2026-01-19", "Accepted");
  sale("rejected", "2026-01-19", "Rejected");
  // Only the three final statuses end the asking, so an unfamiliar text is still asked about.
  sale("odd", "2026-01-19", "Cleared by hand");
  // Fourteen days before 20 January is 6 January, so the 5th falls outside the window and the 6th
  // is its first day.
  sale("too-old", "2026-01-05");
  sale("edge", "2026-01-06");
  sale("unsent", "2026-01-19", std::nullopt, std::nullopt, "queued");
  // The three invoices without a check time come first in the order they were created, although
  // "edge" has the oldest posting date; the one checked before comes last.
  EXPECT_EQ(chosen(), (std::vector<std::string>{"never", "odd", "edge", "pending-old"}));
  ASSERT_TRUE(f_.conn().execute("UPDATE device_profile SET fawtara = 0"));
  EXPECT_TRUE(chosen().empty()) << "the device's flag is off";
  run();
  EXPECT_EQ(f_.erp().count("fawtara.get_status"), 0u);
}

TEST_F(FawtaraPhase, TheWindowFollowsTheSitesDate) {
  tavelo_testing::cache_profile(f_.conn(), f_.clock().now());  // Asia/Riyadh, UTC+3
  f_.clock().set(at("2026-01-20T21:30:00.000Z"));               // already 21 January there
  // Inside the window if the date were still 20 January, but outside it by the site's date, which
  // starts the window on the 7th.
  sale("machine-only", "2026-01-06");
  sale("site", "2026-01-07");
  EXPECT_EQ(chosen(), (std::vector<std::string>{"site"}));
}

TEST_F(FawtaraPhase, StoresWhatTheServerAnswers) {
  sale("a", "2026-01-19", "Pending");
  sale("b", "2026-01-19");
  sale("c", "2026-01-19", "Pending");
  // A stored document id that the null in the answer below must not erase.
  ASSERT_TRUE(f_.conn().execute("UPDATE sales_invoice SET fawtara_document_id = 'OLD' WHERE local_id = 'c'"));
  // Four cases in one answer: a second record for "a", no record for "b", a record for "c" without
  // usable values, and an id that was not asked about.
  f_.erp().answer("fawtara.get_status", parsed(R"([
      {"local_id":"a","fawtara_status":"Accepted","document_id":"FW-1"},
      {"local_id":"a","fawtara_status":"Rejected"},
      {"local_id":"c","document_id":null},
      {"local_id":"zzz","fawtara_status":"Accepted"}])"));
  run();
  const auto calls = f_.erp().calls("fawtara.get_status");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(json::to_string(calls[0].params), R"({"device_id":"DEV-1","local_ids":["a","b","c"]})");
  const std::string now = clock::iso(f_.clock().now());
  EXPECT_EQ(stored("a"), "Accepted|FW-1|" + now) << "the first record for an id wins";
  EXPECT_EQ(stored("b"), "-|-|" + now) << "not answered: only stamped";
  EXPECT_EQ(stored("c"), "Pending|OLD|" + now) << "missing values keep what was stored";
}

TEST_F(FawtaraPhase, TheThreeFormsOfAnAnswer) {
  for (const char* answer : {R"([{"local_id":"a","fawtara_status":"Accepted"}])",
                             R"({"results":[{"local_id":"a","fawtara_status":"Accepted"}]})"}) {
    auto records = fawtara_records(parsed(answer));
    ASSERT_TRUE(records) << answer;
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ((*records)[0].fawtara_status, "Accepted");
  }
  EXPECT_TRUE(fawtara_records(json::Value())->empty());
  // A plain text, a "results" that is no list, and a record without its local id; the last shows
  // that one bad record fails the whole answer.
  for (const char* bad : {R"("text")", R"({"results":7})", R"([{"fawtara_status":"x"}])"})
    EXPECT_EQ(fawtara_records(parsed(bad)).error().kind, ErpError::BadResponse) << bad;
  sale("a", "2026-01-19");
  // Null counts as an empty answer and not as a failure, so the invoice is stamped.
  f_.erp().answer("fawtara.get_status", json::Value());
  run();
  EXPECT_EQ(stored("a"), "-|-|" + clock::iso(f_.clock().now())) << "null stamps every asked invoice";
}

TEST_F(FawtaraPhase, FailuresOnlyLog) {
  sale("a", "2026-01-19");
  tavelo_testing::LogCapture log(logging::Level::Info);
  f_.erp().answer("fawtara.get_status", std::unexpected(ErpError::timeout()));
  run();
  EXPECT_EQ(log.matching("fawtara status skipped: request to server timed out").size(), 1u);
  EXPECT_FALSE(f_.app().sync().fawtara_unsupported().load());
  // The missing stamp is what lets the following runs ask about this invoice again while the clock
  // stands still.
  EXPECT_EQ(stored("a"), "-|-|-") << "asked again next cycle";

  f_.erp().answer("fawtara.get_status", parsed(R"({"results":"no"})"));
  run();
  EXPECT_EQ(log.matching("fawtara status skipped: unexpected server response").size(), 1u);

  // Blocks updates but not reads, so the choice and the request still succeed and only the store
  // fails. The empty array is enough to reach it, since an unanswered invoice is stamped too.
  ASSERT_TRUE(f_.conn().exec("CREATE TRIGGER no_store BEFORE UPDATE ON sales_invoice "
                             "BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
  f_.erp().answer("fawtara.get_status", json::Value::array());
  run();
  EXPECT_EQ(log.matching("could not store fawtara status: database error: disk is full").size(), 1u);
  // The failed store left the invoice unstamped, so the next run still has something to ask about.
  ASSERT_TRUE(f_.conn().exec("DROP TRIGGER no_store"));

  // This rejection is recognised as a missing method, so it sets the flag, which the timeout and
  // the malformed answer did not.
  f_.erp().answer("fawtara.get_status",
                  std::unexpected(ErpError::rejected("FAILED TO GET METHOD for fawtara", std::nullopt, 417)));
  run();
  EXPECT_EQ(log.matching("server has no fawtara status: ").size(), 1u);
  EXPECT_TRUE(f_.app().sync().fawtara_unsupported().load());
  run();
  // Five runs but four requests: timeout, malformed answer, failed store and missing method; the
  // fifth stops at the flag.
  EXPECT_EQ(f_.erp().count("fawtara.get_status"), 4u) << "skipped until a reset";
}

}  // namespace
}  // namespace pos_core::sync
