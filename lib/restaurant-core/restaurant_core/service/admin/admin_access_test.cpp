/*
 * Checks who may edit outlet settings on a till, how long a manager's unlock lasts, and what the
 * server is sent. The first fixture runs the real service with two cashiers and one manager, and a
 * test clock moves time. The second builds on it with a local fake server that records requests,
 * so tests can compare the exact body and prove that refused calls never connect. Most tests sign
 * a cashier in first and then unlock as the manager, because a grant belongs to the user signed in
 * at that moment.
 */
#include <gtest/gtest.h>

#include "pos_core/device/credentials.hpp"
#include "pos_core/erp/pinning.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;
using restaurant_testing::Service;

constexpr std::string_view kNeedsManager = "A manager's PIN is needed to change outlet settings";

class OutletEditAccess : public ::testing::Test {
 protected:
  // Only mgr has the Restaurant Manager role; sara and omar are there so that a grant can be
  // tested across two cashiers. The session is refreshed after the accounts are added directly to
  // the database.
  OutletEditAccess() {
    auto& app = s_.restaurant().app();
    auto added = app.with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
      tavelo_testing::add_cashier(c, {"omar", "Omar", "1122", {"Cashier"}});
      tavelo_testing::add_cashier(c, {"mgr", "Maha", "1357", {"Restaurant Manager"}});
      return {};
    });
    EXPECT_TRUE(added);
    app.refresh_session();
    s_.drain();
  }
  Restaurant& r() { return s_.restaurant(); }
  // A failed ASSERT in a helper ends the helper only; the test goes on with the failure recorded.
  void sign_in(std::string_view user, std::string_view pin) { ASSERT_TRUE(r().app().unlock(user, pin)); }
  void unlock_as_manager() {
    auto unlocked = r().admin_unlock("mgr", "1357");
    ASSERT_TRUE(unlocked) << unlocked.error().message;
    EXPECT_TRUE(unlocked->granted);
    EXPECT_TRUE(unlocked->pin_kept);
  }
  // Returns a default value on error, so that callers can compare fields without checking first.
  admin::AdminAccess access() {
    auto got = r().admin_access();
    EXPECT_TRUE(got) << got.error().message;
    return got ? *got : admin::AdminAccess{};
  }

  Service s_;
};

TEST_F(OutletEditAccess, ASignedInManagerNeedsNoUnlock) {
  sign_in("mgr", "1357");
  const auto a = access();
  EXPECT_TRUE(a.granted);
  // The role alone grants access; no PIN is held because admin_unlock was not called.
  EXPECT_FALSE(a.pin_kept);
  EXPECT_EQ(a.manager, (views::ManagerApproval{"mgr", "Maha"}));
  EXPECT_TRUE(a.available);
  EXPECT_EQ(a.staff_page, "https://gateway.tavelo.cloud/restaurants/staff");
  EXPECT_EQ(r().admin_manager(), "mgr");
}

TEST_F(OutletEditAccess, ACashierWithoutAGrantIsRefused) {
  sign_in("sara", "2468");
  const auto a = access();
  EXPECT_FALSE(a.granted);
  EXPECT_FALSE(a.pin_kept);
  EXPECT_FALSE(a.manager);
  // Both calls give the same refusal, as admin_data asks admin_manager first.
  for (const auto& refused : {r().admin_manager().error(), r().admin_data().error()}) {
    EXPECT_EQ(refused.kind, ErrorCode::Permission);
    EXPECT_EQ(refused.message, kNeedsManager);
  }
}

// The signed-in user is a manager here, so `granted` would be true regardless. The loop checks
// pin_kept instead, which only a stored grant sets.
TEST_F(OutletEditAccess, UnlockRefusals) {
  sign_in("mgr", "1357");
  struct Case {
    std::string user;
    std::string pin;
    ErrorCode kind;
    std::string text;
  };
  // A blank user and a PIN of 33 characters get the same text as an empty PIN. Sara's PIN is
  // correct, so her refusal is about the missing role, while an unknown name is an Auth error.
  const Case cases[] = {
      {"mgr", "", ErrorCode::Validation, "Choose a manager and enter the PIN"},
      {"", "", ErrorCode::Validation, "Choose a manager and enter the PIN"},
      {" ", "1357", ErrorCode::Validation, "Choose a manager and enter the PIN"},
      {"mgr", std::string(33, '1'), ErrorCode::Validation, "Choose a manager and enter the PIN"},
      {"sara", "2468", ErrorCode::Permission, "Sara may not approve voids (needs the Restaurant Manager role)"},
      {"nobody", "1234", ErrorCode::Auth, "Unknown user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + "/" + c.pin);
    auto got = r().admin_unlock(c.user, c.pin);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.kind);
    EXPECT_EQ(got.error().message, c.text);
    EXPECT_FALSE(access().pin_kept);
  }
}

TEST_F(OutletEditAccess, AGrantLastsNineHundredSeconds) {
  sign_in("sara", "2468");
  unlock_as_manager();
  EXPECT_EQ(access().manager, (views::ManagerApproval{"mgr", "Maha"}));
  s_.clock().advance(899s);
  EXPECT_EQ(r().admin_manager(), "mgr");
  EXPECT_TRUE(access().pin_kept);
  // The end is exclusive: at 899 seconds the grant holds, and at exactly 900 it is gone.
  s_.clock().advance(1s);
  EXPECT_FALSE(access().granted);
  EXPECT_EQ(r().admin_manager().error().message, kNeedsManager);
}

TEST_F(OutletEditAccess, AGrantEndsWithTheCashierItWasMadeFor) {
  sign_in("sara", "2468");
  unlock_as_manager();
  sign_in("omar", "1122");
  EXPECT_FALSE(access().granted);
  // Signing sara back in must not revive the grant that omar's session ended.
  sign_in("sara", "2468");
  EXPECT_FALSE(access().granted);
}

TEST_F(OutletEditAccess, AWrongPinKeepsTheEarlierGrant) {
  sign_in("sara", "2468");
  unlock_as_manager();
  // The PIN check fails before admin_unlock stores anything, so the first grant is untouched.
  EXPECT_FALSE(r().admin_unlock("mgr", "9999"));
  EXPECT_TRUE(access().pin_kept);
}

TEST_F(OutletEditAccess, LockingAndLeavingTheHubEndBothGrants) {
  sign_in("sara", "2468");
  struct Case {
    std::string what;
    std::function<void(Restaurant&)> end;
  };
  const Case cases[] = {{"lock", [](Restaurant& r) { r.lock(); }},
                        {"clear", [](Restaurant& r) { r.clear_settings_grant(); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh sign-in and makes both grants anew, so the second does not
    // lean on what the first left behind.
    sign_in("sara", "2468");
    unlock_as_manager();
    ASSERT_TRUE(r().settings_unlock("mgr", "1357"));
    c.end(r());
    // Signs in again because lock() ends the session; the missing access then comes from the lost
    // grant and not from a locked till.
    sign_in("sara", "2468");
    EXPECT_FALSE(access().granted);
    EXPECT_FALSE(r().manager_access()->granted);
  }
}

// Adds a fake server to the accounts above. The admin client is pointed at its address and pinned
// to its certificate fingerprint, and credentials are stored under the device profile's server
// address, which is where the Authorization header checked below comes from.
class OutletEditCall : public OutletEditAccess {
 protected:
  OutletEditCall() {
    r().shared().admin().set_http(admin::AdminHttp{
        server_.url(), true,
        pos_core::erp::pinning::client_config(pos_core::erp::pinning::PinnedVerifier::pinned(server_.fingerprint()))});
    server_.answer(std::string(kMethod), tavelo_testing::FakeReply::message(json::Value("ok")));
    const std::string site = s_.text("SELECT server_url FROM device_profile");
    EXPECT_TRUE(s_.secrets().set(site, pos_core::device::credentials::encode_credentials({"k3y", "s3cr3t"})));
  }
  // The full name under which the server sees the call; the tests pass just "item_image".
  static constexpr std::string_view kMethod = "tavelo_restaurant.api.settings.item_image";

  tavelo_testing::FakeErpServer server_;
};

TEST_F(OutletEditCall, TheGrantsManagerAndPinGoWithTheArguments) {
  tavelo_testing::LogCapture log;
  sign_in("sara", "2468");
  unlock_as_manager();
  const std::string device = s_.text("SELECT device_id FROM device_profile");
  struct Case {
    std::string args;
    std::string sent;
  };
  // Null and an array are replaced by an empty object, so only the three added keys are sent. In
  // the last case the caller's own pin and approver are overwritten by the grant's, while
  // item_code is kept.
  const Case cases[] = {
      {"null", R"({"device_id":")" + device + R"(","approver":"mgr","pin":"1357"})"},
      {"[1,2]", R"({"device_id":")" + device + R"(","approver":"mgr","pin":"1357"})"},
      {R"({"item_code":"M-1","pin":"0000","approver":"sara"})",
       R"({"item_code":"M-1","pin":"1357","approver":"mgr","device_id":")" + device + R"("})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Cleared for each case, so the count of one below covers this call alone.
    server_.clear_requests();
    auto got = r().admin_call("item_image", *json::parse(c.args));
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, json::Value("ok"));
    const auto sent = server_.requests_for(kMethod);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json(), *json::parse(c.sent));
    EXPECT_EQ(sent[0].header("Authorization"), "token k3y:s3cr3t");
  }
  // Neither the credential's secret nor the manager's PIN may appear in the log, although both
  // were sent.
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
  EXPECT_EQ(log.saying("1357"), std::vector<std::string>{});
}

TEST_F(OutletEditCall, RefusedBeforeAnyRequest) {
  // A manager is signed in, yet the call is refused because no PIN has been kept.
  sign_in("mgr", "1357");
  auto without_grant = r().admin_call("item_image", json::Value::object());
  ASSERT_FALSE(without_grant);
  EXPECT_EQ(without_grant.error().kind, ErrorCode::Permission);
  EXPECT_EQ(without_grant.error().message, kNeedsManager);

  // With a grant in place, the terminal role set next is the only reason left to refuse.
  unlock_as_manager();
  pos_core::types::BranchStatus paired;
  paired.role = pos_core::types::TillRole::Terminal;
  r().observer().set_branch(paired);
  auto on_terminal = r().admin_call("item_image", json::Value::object());
  ASSERT_FALSE(on_terminal);
  EXPECT_EQ(on_terminal.error().kind, ErrorCode::Validation);
  EXPECT_EQ(on_terminal.error().message, "Change outlet settings on the main till");
  // Covers both refusals: neither opened a connection.
  EXPECT_EQ(server_.connections(), 0u);
}

}  // namespace
}  // namespace restaurant_core::service
