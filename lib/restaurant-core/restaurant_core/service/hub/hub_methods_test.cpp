// The restaurant's hub methods as the started service links them: the
// calling till is who the hub authenticated, refusals keep their texts.
#include "restaurant_core/service/hub/hub_methods.hpp"

#include <gtest/gtest.h>

#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/scripted_transport.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
namespace ext = pos_core::extension::hub;

// Each test runs a started service and calls its methods through the hub object that the set-up
// hands over, so argument checks, caller identity and error mapping are covered together.
class HubMethodsLinked : public ::testing::Test {
 protected:
  // The callback runs while `s_` is being built and writes `hub_`, so `hub_` has to be declared
  // before `s_`; in the other order it would be assigned before its own construction.
  HubMethodsLinked()
      : s_(R"({"enabled":1})", [this](::restaurant_core::service::Setup& setup) { hub_ = setup.restaurant_hub; }) {}

  // Calls as one fixed paired till, DEV-2. Tests that put another device in the arguments rely on
  // this to show which of the two counts. The parse result is dereferenced unchecked, so `args`
  // has to be valid JSON.
  ext::HubResult<json::Value> call(std::string_view method, std::string_view args) {
    ext::TerminalCaller till;
    till.terminal_id = "ht-1";
    till.name = "Bar till";
    till.device_id = "DEV-2";
    till.confirmed_type = "restaurant_pos";
    return ext::answer_value(hub_->handle(till, method, *json::parse(args)));
  }

  std::shared_ptr<const ::restaurant_core::hub::RestaurantHub> hub_;
  restaurant_testing::Service s_;
};

TEST_F(HubMethodsLinked, TheServiceAnswersThroughTheHub) {
  ASSERT_TRUE(hub_);
  // The 7 is skipped and the second "A" adds nothing, because the answer is an object keyed by id:
  // four elements give two members.
  auto holds = call("get_holds", R"({"local_ids":["A",7,"B","A"]})");
  ASSERT_TRUE(holds) << holds.error().message;
  EXPECT_EQ(json::to_string(*holds), R"({"A":[],"B":[]})");
  auto bill = call("get_bill", R"({"localId":"O-9"})");
  ASSERT_TRUE(bill) << bill.error().message;
  EXPECT_EQ(json::to_string(*bill), R"({"progress":null,"holds":[]})");
  // A "local_id" that is present but not a text is refused without falling back to "localId",
  // though the message names the latter.
  EXPECT_EQ(call("get_bill", R"({"local_id":5,"localId":"O-9"})").error().message, "localId is required");
  auto none = call("get_holds", R"({"local_ids":"A"})");
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(json::to_string(*none), "{}");

  struct Case {
    std::string method, args;
    std::uint16_t status;
    std::string message;
  };
  // An empty message means that only the status is compared in the loop; the reservation's text is
  // matched by its prefix after it.
  const Case cases[] = {
      {"bill_reserve", R"({"local_id":"O-1"})", 417, ""},
      {"print_kots", R"({"kot_ids":[]})", 417, "local_id is required"},
      {"reprint_slip", "{}", 417, "kot is required"},
      {"order_event", "{}", 417, "The till's change is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    auto refused = call(c.method, c.args);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().status, c.status);
    if (!c.message.empty()) {
      EXPECT_EQ(refused.error().message, c.message);
    }
  }
  EXPECT_TRUE(call("bill_reserve", R"({"local_id":"O-1"})").error().message.starts_with("bad reservation: "));
}

// A manager's PIN typed on a paired till is checked on the hub for a token
// of that till, spent once by the forced release it approves.
TEST_F(HubMethodsLinked, AnApprovalOfTheHubServesTheCallingTillOnce) {
  ASSERT_TRUE(s_.restaurant().app().with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
    tavelo_testing::add_cashier(c, {"boss", "The Boss", "1357", {"Restaurant Manager"}});
    return {};
  }));
  s_.restaurant().app().refresh_session();
  pos_core::types::BranchStatus branch;
  branch.role = pos_core::types::TillRole::Hub;
  s_.restaurant().observer().set_branch(branch);

  EXPECT_EQ(call("approve", R"({"pin":"1357"})").error().message, "user is required");
  EXPECT_FALSE(call("approve", R"({"user":"boss","pin":"9999"})"));
  // The arguments name DEV-9, but the row counted below is stored under DEV-2, the device of the
  // caller.
  auto approval = call("approve", R"({"user":"boss","pin":"1357","device_id":"DEV-9"})");
  ASSERT_TRUE(approval) << approval.error().message;
  const std::string token = approval->find("token")->as_string();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(approval->find("user")->as_string(), "boss");
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM rest_hub_approval WHERE device_id = 'DEV-2' AND approver = 'boss'"), 1);

  const std::string release =
      R"({"local_id":"O-1","part_id":"P-1","force":true,"approver":"boss","approval":")" + token + R"("})";
  // The streamed second call is evaluated only when the assertion fails, so a passing run spends
  // the token exactly once and the repeat below is really the second use.
  ASSERT_TRUE(call("bill_release", release)) << call("bill_release", release).error().message;
  auto again = call("bill_release", release);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().status, 403);
  // Here "force" is the text "true", not the boolean, so the release counts as unforced and goes
  // through without a token.
  auto not_forced = call("bill_release", R"({"local_id":"O-1","part_id":"P-1","force":"true","approver":"boss"})");
  ASSERT_TRUE(not_forced) << not_forced.error().message;
  EXPECT_EQ(json::to_string(*not_forced), "{}");
}

// What a House Account invoice still owes is asked of the server for the
// calling till, its answer passed on as it came.
TEST_F(HubMethodsLinked, TheOutstandingOfAnInvoiceIsAskedForTheCallingTill) {
  // With no transport the method fails before any server call, with its own message.
  s_.restaurant().app().set_transport(nullptr);
  EXPECT_EQ(call("credit_invoice_outstanding", R"({"invoice":"SINV-1"})").error().message,
            "The outlet hub is not connected to ERPNext");
  auto server = std::make_shared<tavelo_testing::ScriptedTransport>();
  s_.restaurant().app().set_transport(server);
  // Four ways to have no usable invoice: absent, not a text, blank after trimming, and 141
  // characters, one over the longest accepted.
  for (std::string args : {std::string("{}"), std::string(R"({"invoice":7})"), std::string(R"({"invoice":"   "})"),
                           R"({"invoice":")" + std::string(141, 'x') + R"("})"}) {
    auto refused = call("credit_invoice_outstanding", args);
    ASSERT_FALSE(refused) << args;
    EXPECT_EQ(refused.error().status, 417);
    EXPECT_EQ(refused.error().message, "invoice is required");
  }
  server->answer("credit.get_invoice_outstanding", *json::parse(R"({"outstanding":"12.50","extra":[1]})"));
  // The invoice is 140 characters with a space on each side, 142 in all. It passes because the
  // length is measured after trimming, and the trimmed text is what the server receives.
  auto answered = call("credit_invoice_outstanding",
                       R"({"invoice":" )" + std::string(140, 'x') + R"( ","device_id":"DEV-9"})");
  ASSERT_TRUE(answered) << answered.error().message;
  EXPECT_EQ(json::to_string(*answered), R"({"extra":[1],"outstanding":"12.50"})");
  const auto calls = server->calls("credit.get_invoice_outstanding");
  // One call in total: the refused arguments above never reached the server.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(json::to_string(calls[0].params), R"({"device_id":"DEV-2","invoice":")" + std::string(140, 'x') + R"("})");

  // An unreachable server becomes a retryable 503, unlike the 417 for bad arguments, so the till
  // can tell a passing failure from a wrong request.
  server->answer("credit.get_invoice_outstanding", std::unexpected(pos_core::erp::ErpError::unreachable("no route")));
  auto out_of_reach = call("credit_invoice_outstanding", R"({"invoice":"SINV-1"})");
  ASSERT_FALSE(out_of_reach);
  EXPECT_EQ(out_of_reach.error().status, 503);
  EXPECT_TRUE(out_of_reach.error().retryable);
}

}  // namespace
}  // namespace restaurant_core::service
