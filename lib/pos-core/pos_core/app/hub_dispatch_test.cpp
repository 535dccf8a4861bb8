// PosApp::hub_dispatch: the order of its checks and what it answers.
#include <gtest/gtest.h>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/base/base64.hpp"
#include "tavelo_testing/hub_app.hpp"
#include "tavelo_testing/log_capture.hpp"
#include "tavelo_testing/scripted_transport.hpp"

namespace pos_core::app {
namespace {

using hub::service::HubError;
using hub::service::HubReply;
using hub::service::HubRequest;
using tavelo_testing::HubApp;

// Tills of the type "waiter" may call only "hub.list_shifts" beyond set-up.
class WaiterRules final : public extension::TerminalAccess {
 public:
  // Both type names the tests below pair tills with, "till" and "waiter", have to be listed here.
  std::vector<std::string> device_types() const override { return {"till", "waiter"}; }
  // A "till" may call any method, and every other type gets the single one named here. A waiter
  // asking for "hub.held.list" therefore gets false, which hub_dispatch turns into the 417 with
  // the device type and method in its text.
  bool may_call(std::string_view type, std::string_view method) const override {
    return type == "till" || method == "hub.list_shifts";
  }
  bool may_push(std::string_view, std::string_view, std::string_view) const override { return true; }
  std::optional<std::string> may_confirm(std::string_view, const json::Value&) const override { return std::nullopt; }
};

// Builds a request as it would arrive from a till. The params text must be valid JSON because the
// parse result is dereferenced unchecked. The peer address is fixed, and AuthenticationAndTheGate
// reads it back from the database.
HubRequest call(std::string method, std::optional<std::string> authorization = std::nullopt,
                std::string params = "{}") {
  HubRequest r;
  r.method = std::move(method);
  r.authorization = std::move(authorization);
  r.params = *json::parse(params);
  r.peer = hub::IpAddress::parse("10.0.0.5");
  return r;
}

// Folds a reply into one string, such as "417 photo is required", so that the tables can compare
// status and message together. A reply without an error is "ok" whatever it carries, so the tests
// that care about the content look at json() themselves.
std::string outcome(const HubReply& r) {
  if (const auto* e = r.error()) return std::to_string(e->status) + " " + e->message;
  return "ok";
}

// The role check has to come before authentication and method lookup. "hub.heartbeat" is sent here
// without credentials and would otherwise answer 401, while "hub.info" needs none and would
// otherwise succeed.
TEST(HubDispatch, OnlyTheHubAnswers) {
  HubApp hub;
  ASSERT_TRUE(repo::device::set_role(hub.conn(), false, hub.clock().now()));
  for (std::string method : {"hub.pair", "hub.info", "hub.heartbeat", "tavelo_test.api.echo"})
    EXPECT_EQ(outcome(hub.app().hub_dispatch(call(method))), "503 This PC is not a branch master") << method;
}

TEST(HubDispatch, HubInfoNeedsNoCredentials) {
  HubApp hub;
  auto info = hub.app().hub_dispatch(call("hub.info"));
  // Fatal on purpose, because the next lines dereference json().
  ASSERT_TRUE(info.json());
  // The member is present and holds null. Leaving it out would make find() return nothing to
  // dereference.
  EXPECT_TRUE(info.json()->find("name")->is_null());
  EXPECT_EQ(info.json()->find("fingerprint")->as_string(), hub.cert().fingerprint);
  EXPECT_EQ(info.json()->find("version")->as_string(), "0.11.2");
}

// Sends one table of calls through a single hub to pin down which check answers first:
// credentials, then the manager's confirmation, then the device type's rules, then the method
// itself.
TEST(HubDispatch, AuthenticationAndTheGate) {
  HubApp hub(true, std::make_shared<WaiterRules>());
  // A till made without a device type is still unconfirmed, and one made with a type counts as
  // confirmed. That difference decides which rows below meet the gate.
  auto unconfirmed = hub.till("New till");
  auto waiter = hub.till("Waiter phone", "waiter");
  auto full = hub.till("Counter", "till");
  auto removed = hub.till("Old");
  auto leaving = hub.till("Leaving");
  // The row of the removed till stays known to the hub: with its right secret the answer is 403
  // and asks to pair again, with a wrong secret it is the same 401 as for a stranger. Removal is
  // thus told just to the holder of the secret.
  tavelo_testing::revoke_till(hub.conn(), removed.terminal_id);
  const std::string id = unconfirmed.terminal_id;
  const std::string secret = unconfirmed.secret;
  // One text for all credential failures, so the answer does not tell whether the header, the id
  // or the secret was wrong.
  const std::string bad = "401 " + std::string(hub::service::kBadCredentials);
  const std::string gate =
      "503 A manager has not confirmed this device on the branch master yet; it can only set itself up until then";
  struct Case {
    std::string method;
    std::optional<std::string> authorization;
    std::string outcome;
  };
  // The rows run in order and share state: "hub.unpair" for the leaving till must come before its
  // heartbeat, which then gets 403. Pairs of rows show the order of the checks. "nothing.here"
  // answers the gate to an unconfirmed till and 404 to a confirmed one, so the gate comes before
  // the lookup. "update.check" answers 401 without credentials, but 503 for the missing link to an
  // unconfirmed till, so it is among the methods the gate lets through.
  const Case cases[] = {
      {"hub.heartbeat", "token " + id + ":" + secret, "ok"},
      {"hub.heartbeat", "Token " + id + ":" + secret, "ok"},
      {"hub.heartbeat", "TOKEN " + id + ":" + secret, bad},
      {"hub.heartbeat", "token " + id + secret, bad},
      {"hub.heartbeat", "token :" + secret, bad},
      {"hub.heartbeat", "token " + id + ":", bad},
      {"hub.heartbeat", "token " + std::string(129, 'a') + ":" + secret, bad},
      {"hub.heartbeat", "token " + id + ":" + secret + " x", bad},
      {"hub.heartbeat", std::nullopt, bad},
      {"hub.heartbeat", removed.authorization(), "403 This till was removed from the branch master; pair it again"},
      {"hub.heartbeat", "token " + removed.terminal_id + ":" + std::string(64, '0'), bad},
      {"sync.pull_changes", unconfirmed.authorization(), "417 entity is required"},
      {"hub.invoice_status", unconfirmed.authorization(), "ok"},
      {"hub.unpair", leaving.authorization(), "ok"},
      {"hub.heartbeat", leaving.authorization(), "403 This till was removed from the branch master; pair it again"},
      {"update.check", unconfirmed.authorization(), "503 The branch master is not connected to tavelo erp"},
      {"update.check", std::nullopt, bad},
      {"hub.list_shifts", unconfirmed.authorization(), gate},
      {"hub.list_shifts", waiter.authorization(), "ok"},
      {"hub.held.list", waiter.authorization(), "417 A waiter device may not do this on the branch master (hub.held.list)"},
      {"hub.held.list", full.authorization(), "ok"},
      {"hub.get_invoice", full.authorization(), "417 invoice id is required"},
      {"hub.credit_unsynced", full.authorization(), "417 a customer is required"},
      {"auth.login", std::nullopt, bad},
      {"auth.login", full.authorization(), "403 Tills of a branch sign in by pairing with the branch master"},
      {"nothing.here", full.authorization(), "404 Failed to get method for command tavelo_pos_api.api.nothing.here"},
      {"nothing.here", unconfirmed.authorization(), gate},
      {"tavelo_test.api.echo", full.authorization(), "ok"},
      {"tavelo_test.api.", full.authorization(), "404 Failed to get method for command tavelo_test.api."},
      {"hub.pair", std::nullopt, "417 The pairing code is wrong, expired or already used"},
  };
  // A non-fatal check lets the remaining rows run after a mismatch. The method and header are
  // printed because many rows share the same expected text.
  for (const auto& c : cases)
    EXPECT_EQ(outcome(hub.app().hub_dispatch(call(c.method, c.authorization))), c.outcome)
        << c.method << " " << c.authorization.value_or("-");
  // The table sees status and message alone. This repeats the waiter's refusal to check the two
  // fields outcome() drops: the status is 417 as for a validation error, yet the code says
  // "permission".
  auto refused = hub.app().hub_dispatch(call("hub.held.list", waiter.authorization()));
  EXPECT_EQ(refused.error()->code, "permission");
  EXPECT_EQ(refused.error()->exc_type, "ValidationError");
  // An authenticated call leaves the caller's address on its terminal row, here the peer set by
  // call().
  EXPECT_EQ(hub.conn().query_text("SELECT last_address FROM hub_terminal WHERE terminal_id = ?1", full.terminal_id)
                .value(),
            "10.0.0.5");
}

// Extension methods are reached with a screen's credential as well as a till's. The screen helper
// gives the bare credential, so the "token " scheme is added here, while authorization() already
// contains it.
TEST(HubDispatch, ExtensionMethodsAndTheLongPoll) {
  HubApp hub;
  auto till = hub.till();
  auto screen = hub.screen();
  auto echo = hub.app().hub_dispatch(call("tavelo_test.api.echo", "token " + screen.credential(), R"({"x":1})"));
  ASSERT_TRUE(echo.json());
  EXPECT_EQ(echo.json()->find("x")->as_u64(), 1u);
  // No "after" is sent, so the feed starts at its head, which is not a reset.
  auto events = hub.app().hub_dispatch(call("hub.events", till.authorization(), R"({"ext":"tavelo_test"})"));
  ASSERT_TRUE(events.json());
  EXPECT_FALSE(events.json()->find("reset")->as_bool());
}

// The first argument, false, gives a hub without the test extension. "hub.events" then answers
// like an unknown method, but an unconfirmed till still meets the gate first and does not learn
// whether the method exists.
TEST(HubDispatch, EventsWithoutExtensionsAreAnUnknownMethod) {
  HubApp hub(false, std::make_shared<WaiterRules>());
  auto unconfirmed = hub.till();
  auto confirmed = hub.till("Counter", "till");
  EXPECT_EQ(outcome(hub.app().hub_dispatch(call("hub.events", unconfirmed.authorization()))),
            "503 A manager has not confirmed this device on the branch master yet; it can only set itself up until "
            "then");
  EXPECT_EQ(outcome(hub.app().hub_dispatch(call("hub.events", confirmed.authorization()))),
            "404 Failed to get method for command tavelo_pos_api.api.hub.events");
}

// A retail till's bill photo through the branch master: only for an expense
// that till relayed, checked, then forwarded with the branch master's id.
TEST(HubDispatch, ExpensePhotosOfTheTillsOwnExpenses) {
  HubApp hub;
  auto mine = hub.till("Counter");
  auto other = hub.till("Back office");
  // The outbox row is what makes the expense belong to a till: its local id is EXP-2-1 and its
  // origin is the device id of "mine". The other till asking for EXP-2-1, and "mine" asking for
  // EXP-2-9, both find no matching row.
  ASSERT_TRUE(hub.conn().execute(
      "INSERT INTO sync_outbox (event_id, aggregate_type, operation, aggregate_local_id, payload_json, payload_hash, "
      "label, state, origin_device_id, created_at, updated_at) VALUES ('e1', 'POS Expense', 'submit', 'EXP-2-1', '{}', "
      "'x', 'l', 'done', ?1, 't', 't')",
      mine.device_id));
  auto transport = std::make_shared<tavelo_testing::ScriptedTransport>();
  transport->answer("expenses.attach_photo", *json::parse(R"({"file":"/private/files/x.jpg"})"));
  // The bytes FF D8 FF open a JPEG file, and the rest is filler. The check accepts this, so it
  // does not decode the picture.
  std::string jpeg(64, 'j');
  jpeg[0] = '\xFF';
  jpeg[1] = '\xD8';
  jpeg[2] = '\xFF';
  const std::string photo = base64::encode(jpeg);
  // The forged device_id and the blanks around the hash are there to be replaced and trimmed
  // before forwarding. The arguments go into the JSON unescaped, which suits ids and base64 but
  // not text with quotes.
  auto args = [&](std::string local_id, std::string text) {
    return R"({"device_id":"forged","local_id":")" + local_id + R"(","photo":")" + text + R"(","sha256":" abc "})";
  };
  // With no link, a call that passes all checks ends in the 503 of the last row. The earlier rows
  // get their own errors, which shows that the checks run before the link is needed.
  hub.app().set_transport(nullptr);
  tavelo_testing::LogCapture log;
  struct Case {
    std::string params;
    const tavelo_testing::SeededTill* till;
    std::string outcome;
  };
  // From missing fields to ownership to picture type, each row gets one step further than the kind
  // before it. A photo given as the number 7 counts as missing.
  const Case cases[] = {
      {R"({"photo":"x","sha256":"y"})", &mine, "417 local_id is required"},
      {R"({"local_id":"EXP-2-1","photo":7,"sha256":"y"})", &mine, "417 photo is required"},
      {args("EXP-2-1", photo), &other, "417 This till did not record that expense"},
      {args("EXP-2-9", photo), &mine, "417 This till did not record that expense"},
      {args("EXP-2-1", base64::encode("\x89PNG....")), &mine, "417 The bill photo must be a JPEG picture"},
      {args("EXP-2-1", photo), &mine, "503 The branch master is not connected to tavelo erp"},
  };
  for (const auto& c : cases) {
    auto reply = hub.app().hub_dispatch(call("expenses.attach_photo", c.till->authorization(), c.params));
    EXPECT_EQ(outcome(reply), c.outcome) << c.params;
    if (c.outcome.find("did not record") != std::string::npos) {
      EXPECT_EQ(reply.error()->code, "permission");
      EXPECT_EQ(reply.error()->exc_type, "ValidationError");
    }
  }
  // Two refusals are logged: the other till's request and the unknown EXP-2-9.
  EXPECT_EQ(log.matching("bill photo refused: not this till's expense").size(), 2u);
  hub.app().set_transport(transport);
  // The blanks around the local id must not defeat the ownership lookup, and they must be gone
  // from what is forwarded.
  auto sent = hub.app().hub_dispatch(call("expenses.attach_photo", mine.authorization(), args(" EXP-2-1 ", photo)));
  ASSERT_TRUE(sent.json()) << outcome(sent);
  EXPECT_EQ(json::to_string(*sent.json()), R"({"file":"/private/files/x.jpg"})");
  const auto calls = transport->calls("expenses.attach_photo");
  // Fatal, because calls[0] is read below.
  ASSERT_EQ(calls.size(), 1u);
  // The outer value() unwraps the query result, and value_or covers a NULL column.
  const std::string own = hub.conn().query_text("SELECT device_id FROM device_profile WHERE id = 1").value().value_or("");
  // Compared as text, so the order of the members is fixed too. The device id is the hub's own,
  // not "forged" and not the till's.
  EXPECT_EQ(json::to_string(calls[0].params),
            R"({"device_id":")" + own + R"(","local_id":"EXP-2-1","photo":")" + photo + R"(","sha256":"abc"})");
}

}  // namespace
}  // namespace pos_core::app
