/*
 * Runs the restaurant service against a scripted hub and checks what a paired till learns about
 * its own confirmation. A test sets the till's role, scripts the hub's answer for a method, makes
 * the call, and then compares the returned value, the text left in `rest_meta` and the calls the
 * hub recorded. Expected time stamps come from the service's own clock, so the comparisons need
 * that clock to stand still between the write and the check.
 */
#include "restaurant_core/service/hold.hpp"

#include <gtest/gtest.h>

#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/scripted_hub.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service::hold_tests {
namespace {

namespace json = pos_core::json;
using pos_core::types::TillRole;
using restaurant_testing::ScriptedHub;
using restaurant_testing::Service;
using tavelo_testing::parsed;

// Holds the phrase of `hold::kNotConfirmed` inside a longer sentence, as the tests need a refusal
// that is recognised by part of its text.
constexpr std::string_view kRefusal =
    "A manager has not confirmed this device on the outlet hub yet (device_report): confirm it under Settings > "
    "Devices on the hub till";

class PairedTillHubAccess : public ::testing::Test {
 protected:
  // Goes through the observer and replaces the whole branch status, so everything but the role
  // falls back to its default.
  void be(TillRole role) {
    pos_core::types::BranchStatus branch;
    branch.role = role;
    r().observer().set_branch(branch);
  }
  Restaurant& r() { return s_.restaurant(); }
  // MAX over no rows is NULL, so the query still yields one row and a missing record reads as "-".
  std::string stored() { return s_.text("SELECT IFNULL(MAX(value), '-') FROM rest_meta WHERE key = 'hub_access'"); }
  // Writes past `keep_access`, so a case can store text that the service itself would not produce.
  void store(std::string_view text) {
    s_.exec("INSERT OR REPLACE INTO rest_meta (key, value) VALUES ('hub_access', '" + std::string(text) + "')");
  }
  std::string now() { return pos_core::clock::iso(s_.clock().now()); }

  // Must stay declared before `s_`: members are built in declaration order, and the initializer of
  // `s_` copies this pointer into its setup.
  std::shared_ptr<ScriptedHub> hub_ = std::make_shared<ScriptedHub>();
  Service s_{R"({"enabled":1})", [hub = hub_](restaurant_core::service::Setup& setup) { setup.hub = hub; }};
};

// Two levels are checked apart: the outer result says whether the database read worked, the inner
// optional whether a record was there and readable. Unreadable text is therefore a success holding
// none.
TEST_F(PairedTillHubAccess, TheStoredRecordReadsAsAnObjectOrAnArray) {
  auto none = r().hub_access();
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(*none);
  struct Case {
    std::string_view text;
    std::optional<hold::HubAccess> access;
  };
  // An array gives the members in the order of the record's fields, so the null in the second case
  // is `checked_at`. An array must name all three, which is why [true] reads as none although an
  // object may leave the optional ones out. An object without "confirmed", or with text in its
  // place, reads as none too.
  const Case cases[] = {
      {"not json", std::nullopt},
      {R"([true,"waiter",null])", hold::HubAccess{true, "waiter", std::nullopt}},
      {R"({"checkedAt":"2026-01-02T03:04:05.006Z","other":1,"confirmed":false})",
       hold::HubAccess{false, std::nullopt, "2026-01-02T03:04:05.006Z"}},
      {R"({"confirmed":true,"confirmedType":"kds"})", hold::HubAccess{true, "kds", std::nullopt}},
      {R"({"confirmedType":"kds"})", std::nullopt},
      {R"({"confirmed":"yes"})", std::nullopt},
      {R"([true])", std::nullopt},
  };
  for (const auto& c : cases) {
    store(c.text);
    auto read = r().hub_access();
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(*read, c.access) << c.text;
  }
}

TEST_F(PairedTillHubAccess, KeptRecordsAreStampedWithTheClock) {
  // The caller's "long ago" must not survive: the stored stamp is the clock's time.
  r().keep_access(hold::HubAccess{true, "kds", "long ago"});
  EXPECT_EQ(stored(), R"({"confirmed":true,"confirmedType":"kds","checkedAt":")" + now() + R"("})");
  // Only the not-confirmed refusal teaches anything.
  r().learn_from_refusal(RestError(ErrorCode::Permission, "A waiter phone cannot do this on the outlet hub (x)"));
  // The earlier "kds" is still there, so a Permission error without the phrase left the record
  // alone.
  EXPECT_EQ(r().hub_access()->value().confirmed_type, "kds");
  r().learn_from_refusal(RestError(ErrorCode::Permission, std::string(kRefusal)));
  // A type that is not set is written as null and not left out, and the earlier "kds" is gone.
  EXPECT_EQ(stored(), R"({"confirmed":false,"confirmedType":null,"checkedAt":")" + now() + R"("})");
}

TEST_F(PairedTillHubAccess, OnlyAPairedTillReports) {
  for (TillRole role : {TillRole::Standalone, TillRole::Hub}) {
    be(role);
    auto answer = r().report_queue();
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_FALSE(*answer);
  }
  // Neither role may reach the hub or write a record, so the answer of none came from the role
  // alone.
  EXPECT_TRUE(hub_->calls.empty());
  EXPECT_EQ(stored(), "-");
}

TEST_F(PairedTillHubAccess, TheHubsAnswerIsKept) {
  be(TillRole::Terminal);
  struct Case {
    std::string_view answer;
    hold::HubAccess access;
  };
  // Confirmation is derived from the type: null and a missing member both give false, while "kds"
  // gives true. The answer may also be an array, and unknown members are skipped.
  const Case cases[] = {
      {R"({"confirmedType":null})", {false, std::nullopt, std::nullopt}},
      {R"({"confirmedType":"kds","ignored":[1]})", {true, "kds", std::nullopt}},
      {R"({})", {false, std::nullopt, std::nullopt}},
      {R"(["waiter"])", {true, "waiter", std::nullopt}},
  };
  for (const auto& c : cases) {
    hub_->answer("device_report", c.answer);
    auto learnt = r().report_queue();
    ASSERT_TRUE(learnt) << c.answer << ": " << learnt.error().message;
    ASSERT_TRUE(*learnt) << c.answer;
    // The table cannot know the stamp, so it is filled in here before the returned and the stored
    // record are compared with it.
    hold::HubAccess expected = c.access;
    expected.checked_at = now();
    EXPECT_EQ(**learnt, expected) << c.answer;
    EXPECT_EQ(*r().hub_access(), expected) << c.answer;
  }
  // With nothing queued the report still goes, with an empty list.
  EXPECT_EQ(hub_->calls.back(), R"(device_report {"unsent":[]})");

  // A number where the type's text belongs makes the whole answer unreadable, which is an error
  // and not an unconfirmed device.
  hub_->answer("device_report", R"({"confirmedType":5})");
  auto unreadable = r().report_queue();
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, ErrorCode::Internal);
  EXPECT_TRUE(unreadable.error().message.starts_with("serialization error: ")) << unreadable.error().message;
}

TEST_F(PairedTillHubAccess, AnUnreachableHubIsNoNewsAndARefusalIsLearnt) {
  be(TillRole::Terminal);
  using Answer = RestResult<std::optional<json::Value>>;
  // Unreachable: no answer, or the link's Offline error.
  for (const Answer& answer : {Answer(std::optional<json::Value>{}),
                               Answer(std::unexpected(RestError(ErrorCode::Offline, "hub down")))}) {
    // Set directly because `answer` scripts JSON text, while these cases need an empty result or
    // an error.
    hub_->answers["device_report"] = answer;
    auto learnt = r().report_queue();
    ASSERT_TRUE(learnt) << learnt.error().message;
    EXPECT_FALSE(*learnt);
  }
  EXPECT_EQ(stored(), "-");

  // A refusal without the phrase goes back to the caller unchanged and writes nothing.
  hub_->answers["device_report"] = Answer(std::unexpected(RestError(ErrorCode::Permission, "no")));
  EXPECT_EQ(r().report_queue().error(), RestError(ErrorCode::Permission, "no"));
  EXPECT_EQ(stored(), "-");

  // The text decides and not the kind: Offline was no news above, yet with the phrase it is learnt
  // just as Permission is.
  for (ErrorCode kind : {ErrorCode::Permission, ErrorCode::Offline}) {
    hub_->answers["device_report"] = Answer(std::unexpected(RestError(kind, std::string(kRefusal))));
    auto learnt = r().report_queue();
    ASSERT_TRUE(learnt) << learnt.error().message;
    ASSERT_TRUE(*learnt);
    // The returned record carries no stamp here, while the stored one does.
    EXPECT_EQ(**learnt, (hold::HubAccess{false, std::nullopt, std::nullopt}));
    EXPECT_EQ(stored(), R"({"confirmed":false,"confirmedType":null,"checkedAt":")" + now() + R"("})");
  }
}

// The refusal still reaches the caller as an error; learning from it is a side effect of
// `call_hub`. The second refusal names another method than `kRefusal` does, and is recognised all
// the same.
TEST_F(PairedTillHubAccess, EveryHubCallLearnsTheNotConfirmedRefusal) {
  be(TillRole::Terminal);
  using Answer = RestResult<std::optional<json::Value>>;
  hub_->answers["get_bill"] = Answer(std::unexpected(RestError(ErrorCode::Permission, "no")));
  EXPECT_FALSE(r().call_hub("get_bill", json::Value::object()));
  EXPECT_EQ(stored(), "-");
  hub_->answers["get_bill"] = Answer(std::unexpected(RestError(
      ErrorCode::Permission, "A manager has not confirmed this device on the outlet hub yet (get_bill): confirm it "
                             "under Settings > Devices on the hub till")));
  EXPECT_FALSE(r().call_hub("get_bill", json::Value::object()));
  EXPECT_EQ(stored(), R"({"confirmed":false,"confirmedType":null,"checkedAt":")" + now() + R"("})");
}

TEST_F(PairedTillHubAccess, QueuedOrdersAreReportedOldestFirst) {
  be(TillRole::Terminal);
  // Created out of alphabetical order, so a list sorted by id would fail the check below.
  for (std::string_view id : {"O-2", "O-1", "O-3"})
    ASSERT_TRUE(order_create(r(), parsed(R"({"local_id":")" + std::string(id) + R"(","order_type":"takeaway","items":[]})")));
  // Documents of other kinds in the chain are not orders.
  s_.exec("UPDATE sync_outbox SET aggregate_type = 'POS Shift' WHERE aggregate_local_id = 'O-3'");
  auto unsent = r().unsent_orders();
  ASSERT_TRUE(unsent) << unsent.error().message;
  EXPECT_EQ(*unsent, (std::vector<std::string>{"O-2", "O-1"}));
  hub_->answer("device_report", R"({"confirmedType":"restaurant_pos"})");
  ASSERT_TRUE(r().report_queue());
  EXPECT_EQ(hub_->calls.back(), R"(device_report {"unsent":["O-2","O-1"]})");
}

}  // namespace
}  // namespace restaurant_core::service::hold_tests
