/*
 * Runs credit_status on a started till against scripted server answers, and compares the view as
 * JSON text with the row left in customer_credit. The first case takes one good answer and then a
 * series of failures over the same cached row, so its order matters. The second changes the
 * database from inside the server's answer, to place an event exactly between the question and the
 * view.
 */
#include "pos_core/app/credit_status.hpp"

#include <gtest/gtest.h>

#include "pos_core/json/value.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/repo/outbox.hpp"
#include "tavelo_testing/fake_app.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"

namespace pos_core::app {
namespace {

using erp::ErpError;
constexpr std::string_view kServer = "https://erp.example.com";

// A registered till with its key pair, selling on account, and the customer
// Ali (c-1, CUST-1); the server's answers are scripted.
class CreditStatus : public ::testing::Test {
 protected:
  // Device, secret, profile and customer are all stored before the application starts, so it comes
  // up as a registered till.
  void SetUp() override {
    f_.register_device(kServer);
    ASSERT_TRUE(f_.secrets().set(kServer, "KEY:SE:CRET"));
    tavelo_testing::cache_profile(f_.conn(), f_.clock().now(), 2);
    ASSERT_TRUE(f_.conn().exec("INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, "
                               "sync_state, created_at, updated_at) VALUES ('c-1', 'CUST-1', 'Ali', 'ali', 'synced', "
                               "'x', 'x')"));
    auto app = f_.start();
    ASSERT_TRUE(app) << app.error();
    app_ = *app;
  }
  tavelo_testing::ScriptedTransport& server() { return *f_.transports().transport(); }
  // The cached row as "outstanding limit fetched_at", amounts in minor units and "-" for no limit.
  // "none" stands for an empty table, and also for a failed query.
  std::string cached() {
    auto row = f_.conn().query_text(
        "SELECT outstanding_minor || ' ' || COALESCE(limit_minor, '-') || ' ' || fetched_at FROM customer_credit");
    return row && *row ? **row : "none";
  }
  // Errors become text too, so the table of cases can compare views and refusals in the same way.
  std::string shown(std::string_view key = "CUST-1") {
    auto v = credit_status(*app_, key);
    if (!v) return "error " + v.error().message;
    return json::to_string(types::to_json(*v));
  }

  tavelo_testing::AppFixture f_;
  std::shared_ptr<PosApp> app_;
};

TEST_F(CreditStatus, AFreshAnswerIsCachedAndAFailedOneLeavesTheEstimate) {
  server().script("credit.get_status", *json::parse(R"({"outstanding":"95","credit_limit":"100",)"
                                                    R"("as_of":"2026-01-05T08:00:00Z","credit_enabled":false,)"
                                                    R"("overdue":"12.5","credit_days":30})"));
  // The blanks around the key are trimmed before the lookup. The amount available is the limit
  // less what is owed: 100.00 - 95.00 = 5.00.
  EXPECT_EQ(shown(" CUST-1 "),
            R"({"customerKey":"CUST-1","limit":"100.00","outstanding":"95.00","available":"5.00",)"
            R"("asOf":"2026-01-05T08:00:00.000Z","offline":false,"unknown":false,"creditEnabled":false,)"
            R"("overdue":"12.50","creditDays":30})");
  EXPECT_EQ(cached(), "9500 10000 2026-01-05T08:00:00.000Z");
  EXPECT_TRUE(app_->is_online());
  const auto params = server().calls("credit.get_status").at(0).params;
  EXPECT_EQ(params.find("customer")->as_string(), "CUST-1");

  // The view without a fresh answer: the amounts, overdue and credit days come from the cached
  // row, offline is true, and creditEnabled is absent because only the server's answer gave it.
  const std::string estimate =
      R"({"customerKey":"CUST-1","limit":"100.00","outstanding":"95.00","available":"5.00",)"
      R"("asOf":"2026-01-05T08:00:00.000Z","offline":true,"unknown":false,"overdue":"12.50","creditDays":30})";
  struct Case {
    const char* what;
    tavelo_testing::ScriptedTransport::Answer answer;
    std::string want;
  };
  // The unreachable case has to stay last: it takes the till offline, and no later case would
  // reach the server. The amount beyond minor units is the one that fails the whole call, since it
  // is read as a valid answer and then breaks in the caching step.
  const Case cases[] = {
      {"null", json::Value(), estimate},
      {"503", std::unexpected(ErpError::server(503, "busy")), estimate},
      {"a bad shape", *json::parse(R"({"outstanding":"lots"})"), estimate},
      {"an amount beyond minor units", *json::parse(R"({"outstanding":"100000000000000000000000"})"), "error amount out of range"},
      {"unreachable", std::unexpected(ErpError::unreachable("down")), estimate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server().script("credit.get_status", c.answer);
    EXPECT_EQ(shown(), c.want);
    // The row is checked after each case, as neither a failed answer nor a failed conversion may
    // touch the good figures.
    EXPECT_EQ(cached(), "9500 10000 2026-01-05T08:00:00.000Z");
  }
  // Once unreachable, the till is offline and the server is not asked.
  EXPECT_FALSE(app_->may_be_online());
  // Counted before and after, since the view alone could not tell a question that failed from one
  // never asked.
  const auto asked = server().count("credit.get_status");
  EXPECT_EQ(shown(), estimate);
  EXPECT_EQ(server().count("credit.get_status"), asked);
  // The customer is looked up before the server comes into play, so an unknown key is refused
  // offline as well.
  EXPECT_EQ(shown("nobody"), "error Customer not found");
}


// An enable of Ali's account with a limit of 800 is still on its way when the
// server is asked, and lands (the push marks it sent) while the question is
// out: the answer, from before the change, says no limit and not enabled. The
// view keeps the change as pending, and the answer is not kept as the newest
// word, so the next view without the server still has the limit.
TEST_F(CreditStatus, AnAnswerAskedBeforeAnEnableLandedDoesNotUndoIt) {
  // The change as the till stores it: 80000 minor units are the 800.00 expected below, dated one
  // second before the question.
  ASSERT_TRUE(f_.conn().execute("UPDATE customer SET credit_enabled = 1, credit_limit_minor = 80000, "
                                "credit_limit_updated_at = ?1 WHERE local_id = 'c-1'",
                                clock::iso(f_.clock().now() - std::chrono::seconds(1))));
  repo::outbox::NewEvent enable{"facility", std::nullopt, std::string(repo::customer::kFacilityAggregateType),
                                "submit", std::string(repo::customer::kFacilityIdPrefix) + "CUST-1",
                                json::Value::object()};
  ASSERT_TRUE(repo::outbox::insert(f_.conn(), enable, f_.clock().now()));
  // The handler runs while credit_status waits for its answer, after the pending check and before
  // the view is built. The change is thus pending when asked and done when shown, which a plain
  // scripted answer could not bring about.
  server().respond("credit.get_status", [this](const json::Value&) -> tavelo_testing::ScriptedTransport::Answer {
    EXPECT_TRUE(f_.conn().exec(
        "UPDATE sync_outbox SET state = 'done', aggregate_erp_name = 'CUST-1', done_at = updated_at "
        "WHERE aggregate_type = 'Customer Credit Facility'"));
    return *json::parse(R"({"outstanding":"0","as_of":"2026-01-05T08:00:00Z","credit_enabled":false})");
  });
  // Gives a member as JSON text, so strings keep their quotes in the comparisons. "absent" covers
  // a missing member and also an error text that is not JSON.
  auto field = [](const std::string& shown, const char* key) {
    auto v = json::parse(shown);
    const json::Value* m = v ? v->find(key) : nullptr;
    return m ? json::to_string(*m) : std::string("absent");
  };
  const std::string fresh = shown();
  EXPECT_EQ(field(fresh, "limit"), R"("800.00")") << fresh;
  // The answer said false; it is passed over because the change was still pending when the
  // question went out.
  EXPECT_EQ(field(fresh, "creditEnabled"), "true") << fresh;
  EXPECT_EQ(field(fresh, "offline"), "false") << fresh;
  // Keeping the answer would have left a row with 0 outstanding and no limit.
  EXPECT_EQ(cached(), "none");

  // With no answer and nothing cached, the limit can only come from the customer's own row.
  server().script("credit.get_status", std::unexpected(ErpError::server(503, "busy")));
  const std::string later = shown();
  EXPECT_EQ(field(later, "limit"), R"("800.00")") << later;
}

}  // namespace
}  // namespace pos_core::app
