// PosApp::hub_pair: codes used once, wrong tries counted and logged, the
// server's registration checked before a row is written, and a removed till
// let back in.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/secrets.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/device.hpp"
#include "tavelo_testing/hub_app.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/scripted_transport.hpp"

namespace pos_core::app {
namespace {

using std::chrono::seconds;
using tavelo_testing::HubApp;
using tavelo_testing::ScriptedTransport;

// One text answers a code that was never issued, one of five digits and one already spent. The
// tests compare these texts whole, so a change of wording in the app has to be made here too.
constexpr std::string_view kWrong = "The pairing code is wrong, expired or already used";
constexpr std::string_view kTooMany = "Too many wrong pairing codes; show a new pairing code on the branch master";
constexpr std::string_view kBadRegistration = "tavelo erp returned an invalid device registration";

// Builds the answer of the server's device registration. The defaults form an answer the hub
// accepts, so a test that spoils one argument knows which field was refused.
json::Value registration(std::string_view device_id, std::string_view prefix = "T7-",
                         std::string_view device_short = "T7") {
  json::Value v = json::Value::object();
  v.push_member("device_id", std::string(device_id));
  v.push_member("device_short", std::string(device_short));
  v.push_member("pos_profile", "Main POS");
  v.push_member("offline_prefix", std::string(prefix));
  return v;
}

class HubPair : public ::testing::Test {
 protected:
  HubPair() {
    hub_.fixture().register_device("https://erp.example.com");
    // The standing answer repeats the device id it was asked about, so a till with any id gets a
    // registration that fits it. Short name and prefix are the same for every till, so tests that
    // pair several tills also rely on the hub taking repeated ones.
    erp_->respond("device.register_device", [](const json::Value& params) -> ScriptedTransport::Answer {
      return registration(params.find("device_id")->as_string());
    });
    hub_.app().set_transport(erp_);
  }

  // Stores the hash of the digits and hands the plain digits back, ready to be sent as a till
  // would type them. The code lives 600 seconds on the hub's own clock. With for_terminal set it
  // is bound to that terminal, as the repair test needs.
  std::string code(std::string_view digits, std::optional<std::string_view> for_terminal = std::nullopt) {
    const clock::Instant now = hub_.clock().now();
    // An EXPECT, because ASSERT macros return without a value and cannot stand in a function that
    // returns a string.
    EXPECT_TRUE(repo::branch::insert_code(hub_.conn(), hub::pairing_code_hash(digits), for_terminal,
                                          now + seconds(600), now));
    return std::string(digits);
  }
  // A test that wants a second till paired must pass a name of its own: the default would be
  // refused as already in use on the hub.
  json::Value args(std::string_view code, std::string_view device_id, std::string_view name = "Bar till") {
    json::Value a = json::Value::object();
    a.push_member("code", std::string(code));
    a.push_member("device_id", std::string(device_id));
    a.push_member("device_name", std::string(name));
    a.push_member("device_type", "restaurant_pos");
    return a;
  }
  hub::service::HubReply pair(const json::Value& a) { return hub_.app().hub_pair(a, hub::IpAddress::parse("10.1.2.3")); }
  // Makes a real pairing attempt: on success the code is spent and a row is written. Success gives
  // the word "paired", so a single comparison covers both outcomes and a wrong one shows up as
  // readable text.
  std::string failure(const json::Value& a) {
    auto reply = pair(a);
    return reply.error() ? reply.error()->message : "paired";
  }
  // Counts removed tills too, as the query has no condition on revoked. An empty answer becomes
  // -1, which no expected count can equal.
  std::int64_t rows() { return hub_.conn().query_int64("SELECT COUNT(*) FROM hub_terminal").value().value_or(-1); }

  HubApp hub_;
  // Shared with the app, so a test can still script answers and count calls after the transport is
  // handed over.
  std::shared_ptr<ScriptedTransport> erp_ = std::make_shared<ScriptedTransport>();
};

TEST_F(HubPair, APairedTillGetsItsCredentialsOnceAndTheCodeIsUsed) {
  const std::string c = code("012345");
  // The code is typed with spaces around and inside it and must still match 012345, leading zero
  // included.
  json::Value a = args(" 012 345 ", "till-7");
  // 31 letters and two é make 33 characters but 35 bytes in UTF-8. The row is expected to keep 32
  // characters, 33 bytes, so the limit counts characters; a cut at 32 bytes would split the first
  // é.
  a.push_member("app_version", std::string(31, 'v') + "\u00e9\u00e9");
  a.push_member("platform", "linux");
  auto reply = pair(a);
  ASSERT_TRUE(reply.json()) << reply.error()->message;
  const json::Value& answer = *reply.json();
  const std::string terminal_id = answer.find("terminal_id")->as_string();
  auto row = **repo::branch::get_terminal(hub_.conn(), terminal_id);
  // The plain secret exists in the answer alone; the row keeps a salt and a hash, so the check has
  // to go through verify_secret.
  EXPECT_TRUE(hub::verify_secret(row.secret_salt, answer.find("terminal_secret")->as_string(), row.secret_hash));
  EXPECT_EQ(row.device_short, "T7");
  EXPECT_EQ(row.offline_prefix, "T7-");
  EXPECT_EQ(row.claimed_type, "restaurant_pos");
  // Pairing notes the type the till claims but confirms none.
  EXPECT_EQ(row.confirmed_type, std::nullopt);
  auto kind = **repo::branch::terminal_kind(hub_.conn(), terminal_id);
  EXPECT_EQ(kind.app_version, std::string(31, 'v') + "\u00e9");
  EXPECT_EQ(kind.platform, "linux");
  EXPECT_EQ(kind.registered_type, "restaurant_pos");
  EXPECT_EQ(answer.find("fingerprint")->as_string(), (*repo::branch::load_config(hub_.conn()))->fingerprint);
  EXPECT_EQ(hub_.conn().query_int64("SELECT COUNT(*) FROM audit_event WHERE event_type = 'terminal_paired'").value(),
            1);
  // till-8 also carries the name the first till took, yet the expected text is about the code: a
  // spent code is reported ahead of a name in use.
  EXPECT_EQ(failure(args(c, "till-8")), kWrong);
  EXPECT_EQ(failure(args(c, "TILL-7")), kWrong);
  EXPECT_EQ(rows(), 1);
}

TEST_F(HubPair, TheFifthWrongCodeLocksTheLiveCodesAndEachTryIsLoggedWithItsPeer) {
  // Declared before the first attempt, so that the lines of all the tries are captured.
  tavelo_testing::LogCapture log;
  const std::string c = code("654321");
  // Tries 1 to 4 get the plain refusal and the fifth the lock text. The number printed on failure
  // tells which try went wrong.
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(failure(args("111111", "till-1")), i < 5 ? kWrong : kTooMany) << i;
  // This code was never mistyped, but it was live when the fifth wrong try came, so it is locked
  // with the rest.
  EXPECT_EQ(failure(args(c, "till-1")), kTooMany);
  EXPECT_EQ(rows(), 0);
  EXPECT_TRUE(log.contains("wrong pairing code"));
  EXPECT_TRUE(log.contains("10.1.2.3"));
  // The digits tried must not reach the log. Comparing with an empty list prints the offending
  // lines when the test fails.
  EXPECT_EQ(log.saying("111111"), std::vector<std::string>{});
  // The manager's next code works typed right.
  EXPECT_EQ(failure(args(code("222222"), "till-1")), "paired");
}

TEST_F(HubPair, RefusedBeforeTheCodeIsUsed) {
  const std::string c = code("333333");
  auto own = *repo::device::load(hub_.conn());
  // The hub's own id in capitals shows that the check for pairing with itself ignores case.
  std::string upper = own->device_id;
  // toupper is undefined for negative values, hence the step through unsigned char.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    json::Value args;
    std::string message;
  } cases[] = {
      {args("12345", "till-1"), std::string(kWrong)},
      {args(c, ""), "device id is required"},
      {args(c, "till_1"), "Invalid device id"},
      {args(c, "till-1", "  "), "Device name is required"},
      {args(c, upper), "A till cannot pair with itself as its own branch master"},
  };
  for (const Case& k : cases) EXPECT_EQ(failure(k.args), k.message);
  // Four of the cases above sent this same code. Had one of them used it up, the answer here would
  // be the wrong-code text.
  EXPECT_EQ(failure(args(c, "till-1")), "paired");
}

TEST_F(HubPair, TheServersRegistrationIsCheckedBeforeARowIsWritten) {
  const std::string c = code("444444");
  // Each answer breaks one rule: another device's id, a prefix of 25 characters, an empty prefix,
  // a prefix with a dot, and a blank short name.
  struct Case {
    json::Value answer;
  } cases[] = {
      {registration("till-other")},
      {registration("till-9", std::string(25, 'P'))},
      {registration("till-9", "")},
      {registration("till-9", "T.9")},
      {registration("till-9", "T9-", "  ")},
  };
  for (const Case& k : cases) {
    // The scripted answer takes the place of the standing one set in the constructor.
    erp_->script("device.register_device", k.answer);
    EXPECT_EQ(failure(args(c, "till-9")), kBadRegistration);
  }
  EXPECT_EQ(rows(), 0);
  // 24 characters is the longest prefix tried that passes, one less than the refused case. The
  // same code still works after five refusals, so a bad registration neither spends it nor counts
  // as a wrong try.
  erp_->script("device.register_device", registration("till-9", std::string(24, 'P')));
  EXPECT_EQ(failure(args(c, "till-9")), "paired");
}

// One name, one device on a hub: a name the hub itself or another device
// not removed goes by (trimmed, any case) is refused before the code is used
// or the server asked, with the first free "Counter" name offered.
TEST_F(HubPair, ANameInUseOnTheHubIsRefusedWithAFreeOneOffered) {
  // The hub takes "Counter 1" for itself and the next pairing takes "Counter 2", which makes
  // "Counter 3" the first free name in the messages below.
  ASSERT_TRUE(hub_.conn().execute("UPDATE device_profile SET device_name = 'Counter 1'"));
  ASSERT_EQ(failure(args(code("444444"), "till-2", "Counter 2")), "paired");
  ASSERT_EQ(failure(args(code("444445"), "till-3", "كاشير الشرفة")), "paired");
  const std::string c = code("444446");
  // The message quotes the name as the till sent it, trimmed but with its case kept: "  counter 2
  // " comes back as "counter 2".
  struct Case {
    std::string name;
    std::string message;
  } cases[] = {
      {"Counter 2", R"(Another device of this outlet hub is named "Counter 2": choose another name, such as "Counter 3")"},
      {"  counter 2 ", R"(Another device of this outlet hub is named "counter 2": choose another name, such as "Counter 3")"},
      {"COUNTER 1", R"(Another device of this outlet hub is named "COUNTER 1": choose another name, such as "Counter 3")"},
      {"كاشير الشرفة", R"(Another device of this outlet hub is named "كاشير الشرفة": choose another name, such as "Counter 3")"},
  };
  // Taken after the two pairings, which asked the server themselves, so the later comparison sees
  // just the calls made by the refusals.
  const std::size_t asked = erp_->count("device.register_device");
  for (const Case& k : cases) EXPECT_EQ(failure(args(c, "till-4", k.name)), k.message) << k.name;
  EXPECT_EQ(erp_->count("device.register_device"), asked);
  EXPECT_EQ(rows(), 2);
  // A removed device's name is free again; the code was not used by the refusals.
  ASSERT_TRUE(hub_.conn().execute("UPDATE hub_terminal SET revoked = 1 WHERE name = 'Counter 2'"));
  EXPECT_EQ(failure(args(c, "till-4", "Counter 2")), "paired");
  // Needs a fresh code, because till-4 has just spent the earlier one and the answer would
  // otherwise be about the code.
  EXPECT_EQ(failure(args(code("444447"), "till-5", "Counter 2")),
            R"(Another device of this outlet hub is named "Counter 2": choose another name, such as "Counter 3")");
}

TEST_F(HubPair, TenTillsWithOneCodeMakeOneRow) {
  const std::string c = code("555555");
  std::vector<std::jthread> tills;
  // The index is captured by value, since the loop changes it while the threads run. Replies are
  // dropped: which till wins depends on timing, and the test checks the row count alone.
  for (int i = 0; i < 10; ++i) tills.emplace_back([&, i] { pair(args(c, "till-" + std::to_string(i))); });
  // Destroying a jthread joins it, so this waits for all ten attempts. Without it the rows could
  // be counted too early.
  tills.clear();
  EXPECT_EQ(rows(), 1);
}

TEST_F(HubPair, ARemovedTillComesBackWithARepairCodeUnderItsOldId) {
  auto first = pair(args(code("666666"), "till-r"));
  ASSERT_TRUE(first.json());
  const std::string id = first.json()->find("terminal_id")->as_string();
  const std::string old_secret = first.json()->find("terminal_secret")->as_string();
  ASSERT_TRUE(repo::branch::revoke_terminal(hub_.conn(), id, hub_.clock().now()));
  // This code is bound to the removed terminal, and the request names the same terminal and shows
  // its former secret.
  json::Value again = args(code("777777", id), "till-r");
  again.push_member("repair", true);
  again.push_member("terminal_id", id);
  again.push_member("terminal_secret", old_secret);
  auto back = pair(again);
  ASSERT_TRUE(back.json()) << back.error()->message;
  EXPECT_EQ(back.json()->find("terminal_id")->as_string(), id);
  auto row = **repo::branch::get_terminal(hub_.conn(), id);
  EXPECT_FALSE(row.revoked);
  // Coming back issues a new secret, and the old one stops working even though it was part of the
  // repair request.
  EXPECT_FALSE(hub::verify_secret(row.secret_salt, old_secret, row.secret_hash));
  EXPECT_TRUE(hub::verify_secret(row.secret_salt, back.json()->find("terminal_secret")->as_string(), row.secret_hash));
  // The one call belongs to the first pairing; the repair does not register the device with the
  // server again.
  EXPECT_EQ(erp_->count("device.register_device"), 1u);
}

}  // namespace
}  // namespace pos_core::app
