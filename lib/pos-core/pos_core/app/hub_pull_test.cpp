// "sync.pull_changes" on the hub: the arguments as a till may send them,
// pages over the relay log, and the cashiers only for a confirmed till.
#include <gtest/gtest.h>

#include <mutex>

#include "pos_core/app/hub_pull.hpp"
#include "pos_core/app/hub_relay.hpp"
#include "pos_core/repo/relay_log.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/hub_app.hpp"

namespace pos_core::app {
namespace {

using hub::service::HubRequest;
using tavelo_testing::HubApp;

// Permits every call and push, so what a till is denied in these tests comes from its missing
// confirmation. Its mere presence matters: without a terminal_access extension hub_pull_changes
// treats all tills as confirmed.
class PullGateRules final : public extension::TerminalAccess {
 public:
  std::vector<std::string> device_types() const override { return {"till"}; }
  bool may_call(std::string_view, std::string_view) const override { return true; }
  bool may_push(std::string_view, std::string_view, std::string_view) const override { return true; }
  std::optional<std::string> may_confirm(std::string_view, const json::Value&) const override { return std::nullopt; }
};

// Opens the parse result unchecked, so the text passed in must be valid JSON.
json::Value pull_params(std::string_view text) { return *json::parse(text); }

TEST(HubPullArgs, CursorsAndLimitsAreReadAsATillSendsThem) {
  // An empty refusal means the arguments must be accepted. When a refusal is given, cursor and
  // limit are not looked at and stand at 0.
  struct Case {
    std::string params;
    std::int64_t cursor, limit;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {R"({"entity":" item ","cursor":" 42 "})", 42, 500, ""},
      {R"({"entity":"item","cursor":42,"limit":7})", 42, 7, ""},
      {R"({"entity":"item","cursor":-5})", 0, 500, ""},
      {R"({"entity":"item","cursor":"-5"})", 0, 500, ""},
      {R"({"entity":"item","cursor":7.5})", 0, 500, ""},
      {R"({"entity":"item","cursor":null,"limit":0})", 0, 1, ""},
      {R"({"entity":"item","cursor":"  ","limit":5000})", 0, 1000, ""},
      {R"({"entity":"item","limit":-1})", 0, 500, ""},
      {R"({"entity":"item","limit":"7"})", 0, 500, ""},
      {R"({"entity":"item","cursor":"4x"})", 0, 0, "Invalid cursor"},
      {R"({"entity":"item","cursor":true})", 0, 0, "Invalid cursor"},
      {R"({"entity":"item","cursor":[1]})", 0, 0, "Invalid cursor"},
      {R"({"entity":"  "})", 0, 0, "entity is required"},
      {R"({"cursor":1})", 0, 0, "entity is required"},
  };
  for (const auto& c : cases) {
    auto got = pull_args(pull_params(c.params));
    if (c.refusal.empty()) {
      ASSERT_TRUE(got) << c.params << " " << got.error().message;
      // The entity is "item" in every accepted case, also where it was sent with spaces around it.
      EXPECT_EQ(*got, (PullArgs{"item", c.cursor, c.limit})) << c.params;
    } else {
      ASSERT_FALSE(got) << c.params;
      EXPECT_EQ(got.error().kind, ErrorKind::Validation);
      EXPECT_EQ(got.error().message, c.refusal) << c.params;
    }
  }
}

class HubPullPages : public ::testing::Test {
 protected:
  // This till is given a type and serves as the confirmed one; the cashier test makes a second
  // till without a type. It is assigned in the body because it needs the finished hub.
  HubPullPages() { full_ = hub_.till("Till 2", "till"); }

  // Goes through hub_dispatch with the till's own authorization rather than calling
  // hub_pull_changes directly, so routing and sign-in are exercised too. An error comes back as a
  // JSON string of status and message, for example "417 Unknown entity nothing".
  json::Value pull(const tavelo_testing::SeededTill& till, std::string params) {
    HubRequest r;
    r.method = "sync.pull_changes";
    r.authorization = till.authorization();
    r.params = pull_params(params);
    r.peer = hub::IpAddress::parse("10.0.0.5");
    auto reply = hub_.app().hub_dispatch(r);
    if (const auto* e = reply.error()) return json::Value(std::to_string(e->status) + " " + e->message);
    return *reply.json();
  }
  // Without a record this writes a removal. A failed ASSERT leaves this helper but not the test
  // that called it.
  void put(std::string_view entity, std::string_view name, std::optional<std::string> record) {
    std::optional<json::Value> v;
    if (record) v = *json::parse(*record);
    ASSERT_TRUE(repo::branch::relay_put(hub_.conn(), entity, name, v, hub_.clock().now()));
  }
  // Returns the field as JSON text, so strings keep their quotes and a null reads null. The bare
  // word absent therefore cannot be mistaken for a value; it is also the result when the page is
  // an error string.
  static std::string field(const json::Value& page, std::string_view key) {
    const json::Value* v = page.is_object() ? page.find(key) : nullptr;
    return v ? json::to_string(*v) : "absent";
  }

  HubApp hub_{true, std::make_shared<PullGateRules>(), {}, nullptr, [](extension::Extensions& e) {
                e.pin_hashing = staff::pin::PinHashing::fixed(tavelo_testing::kTestPinRounds);
              }};
  tavelo_testing::SeededTill full_;
};

TEST_F(HubPullPages, PagesFollowTheLogAndEndOnTheLastEntry) {
  // Nothing is logged yet, so the cursor stays at 0 and is sent as null.
  EXPECT_EQ(field(pull(full_, R"({"entity":"item"})"), "next_cursor"), "null");
  // The five writes take the numbers 1 to 5 across both entities. A later write replaces a
  // record's earlier entry, so 1 and 3 are gone by the time of the first pull.
  put("item", "A", R"({"item_code":"A","v":1})");
  put("customer", "C", R"({"name":"C"})");
  put("item", "B", R"({"item_code":"B"})");
  put("item", "A", R"({"item_code":"A","v":2})");
  put("item", "B", std::nullopt);
  // The log: C=2, A=4, B=5 (tombstone).
  const json::Value first = pull(full_, R"({"entity":"item","limit":1})");
  // A shows its second version alone; the first one is no longer in the log to be sent.
  EXPECT_EQ(field(first, "records"), R"([{"item_code":"A","v":2}])");
  EXPECT_EQ(field(first, "tombstones"), "[]");
  // Entry 5 was read as the extra row and set has_more, but the cursor names the last entry
  // actually delivered.
  EXPECT_EQ(field(first, "next_cursor"), R"("4")");
  EXPECT_EQ(field(first, "has_more"), "true");
  EXPECT_EQ(field(first, "pin_seal_key"), "absent");
  // Sends the cursor back as the text it was received in; the next pull sends a number, and both
  // forms must work.
  const json::Value second = pull(full_, R"({"entity":"item","cursor":"4","limit":1})");
  EXPECT_EQ(field(second, "records"), "[]");
  EXPECT_EQ(field(second, "tombstones"), R"(["B"])");
  EXPECT_EQ(field(second, "next_cursor"), R"("5")");
  EXPECT_EQ(field(second, "has_more"), "false");
  const json::Value after = pull(full_, R"({"entity":"item","cursor":5})");
  EXPECT_EQ(field(after, "records"), "[]");
  // With nothing after 5 the till gets its own position back, not null, and so does not start
  // over.
  EXPECT_EQ(field(after, "next_cursor"), R"("5")");
  EXPECT_EQ(field(after, "entity"), R"("item")");
  EXPECT_EQ(json::to_string(pull(full_, R"({"entity":"nothing"})")), R"("417 Unknown entity nothing")");
}

TEST_F(HubPullPages, OnlyAConfirmedTillGetsTheCashiersAndTheSealKey) {
  // The key is stored first, so its absence from the unconfirmed till's page shows that it was
  // held back, not that the hub had none.
  ASSERT_TRUE(hub_.app().keep_pin_seal_key(std::string(64, 'a')));
  put("cashier", "sara", R"({"name":"sara","pin_hash":null})");
  const auto unconfirmed = hub_.till("Till 3");
  const json::Value held = pull(unconfirmed, R"({"entity":"cashier","cursor":"0"})");
  EXPECT_EQ(field(held, "records"), "[]");
  EXPECT_EQ(field(held, "next_cursor"), "null");
  // An entry for sara is waiting, but the page does not reveal it and gives the till no reason to
  // keep asking.
  EXPECT_EQ(field(held, "has_more"), "false");
  EXPECT_EQ(field(held, "pin_seal_key"), "absent");
  // Its cursor stays where it was; the other entities it may pull.
  EXPECT_EQ(field(pull(unconfirmed, R"({"entity":"cashier","cursor":"9"})"), "next_cursor"), R"("9")");
  put("item", "A", R"({"item_code":"A"})");
  EXPECT_EQ(field(pull(unconfirmed, R"({"entity":"item"})"), "records"), R"([{"item_code":"A"}])");

  // The same entity without a cursor, now from the confirmed till: the record and the key arrive
  // together.
  const json::Value served = pull(full_, R"({"entity":"cashier"})");
  EXPECT_EQ(field(served, "records"), R"([{"name":"sara","pin_hash":null}])");
  EXPECT_EQ(field(served, "pin_seal_key"), "\"" + std::string(64, 'a') + "\"");
}

// The hub's own server connection as the relay tests see it: what was asked
// (with the query pairs) and a fixed answer.
class RelayedServer final : public erp::ErpTransport {
 public:
  erp::ErpResult<json::Value> call(std::string_view method, const json::Value& params) const override {
    // The transport's methods are const and may be called from several threads, hence the mutable
    // lock and list.
    std::lock_guard lock(mu_);
    asked.push_back({std::string(method), json::to_string(params)});
    return *json::parse(R"({"points":"12"})");
  }
  erp::ErpResult<erp::RawAnswer> get_raw(std::string_view method, const erp::QueryPairs& query) const override {
    std::lock_guard lock(mu_);
    std::string q;
    // Every pair is followed by an ampersand, the last one included, so the expected query text
    // ends in one.
    for (const auto& [k, v] : query) q += k + "=" + v + "&";
    asked.push_back({std::string(method), q});
    return raw;
  }
  mutable std::mutex mu_;
  mutable std::vector<std::pair<std::string, std::string>> asked;
  // Set by the test before it dispatches; get_raw returns it whatever method is asked for.
  erp::RawAnswer raw;
};

TEST_F(HubPullPages, RelayedMethodsCarryTheCallersOwnDeviceAndAMovedDownloadAddress) {
  HubRequest r;
  r.method = "credit.get_status";
  r.authorization = full_.authorization();
  r.params = pull_params(R"({"customer":"C-1","device_id":"someone-else"})");
  r.peer = hub::IpAddress::parse("10.0.0.5");
  // No transport is set yet, so a relayed method must answer 503 instead of reaching for a server.
  auto none = hub_.app().hub_dispatch(r);
  ASSERT_TRUE(none.error());
  EXPECT_EQ(none.error()->status, 503);
  EXPECT_EQ(none.error()->message, "The branch master is not connected to tavelo erp");

  auto server = std::make_shared<RelayedServer>();
  hub_.app().set_transport(server);
  auto relayed = hub_.app().hub_dispatch(r);
  ASSERT_TRUE(relayed.json());
  EXPECT_EQ(json::to_string(*relayed.json()), R"({"points":"12"})");
  ASSERT_EQ(server->asked.size(), 1u);
  // The request claimed the device "someone-else". The hub puts in the id of the till that signed
  // in, so a till cannot ask in another device's name.
  EXPECT_EQ(server->asked[0].second, R"({"customer":"C-1","device_id":")" + full_.device_id + R"("})");

  // The server's answer points the download at the server itself; the cases below check when the
  // hub puts its own address there.
  server->raw = {200, "application/json", std::nullopt,
                 R"({"version":"2.0","url":"https://erp.example.com/api/method/update.download?v=2"})"};
  struct Case {
    std::optional<std::string> host;
    std::string url;
  };
  // A plain host with a port replaces the server's host, while path and query stay as they were. A
  // host holding a slash or an at sign, or none at all, leaves the address untouched.
  const std::vector<Case> cases = {
      {"192.168.1.20:8456", "https://192.168.1.20:8456/api/method/update.download?v=2"},
      {"evil.example/x", "https://erp.example.com/api/method/update.download?v=2"},
      {"user@evil", "https://erp.example.com/api/method/update.download?v=2"},
      {std::nullopt, "https://erp.example.com/api/method/update.download?v=2"},
  };
  HubRequest check;
  check.method = "update.check";
  check.authorization = full_.authorization();
  // Only the text parameter channel is expected to reach the server unchanged: the number n is
  // left out and the device id is replaced by the caller's own.
  check.params = pull_params(R"({"channel":"stable","n":3,"device_id":"x"})");
  check.peer = hub::IpAddress::parse("10.0.0.5");
  for (const auto& c : cases) {
    check.host = c.host;
    auto answer = hub_.app().hub_dispatch(check);
    // This method's answer comes back as a file with a raw body, so the test parses the body
    // itself.
    ASSERT_TRUE(answer.file()) << c.host.value_or("-");
    auto body = json::parse(answer.file()->body);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->find("url")->as_string(), c.url) << c.host.value_or("-");
    EXPECT_EQ(body->find("version")->as_string(), "2.0");
  }
  // Looks at the last call alone, which is enough because each case sends the same parameters and
  // differs in the host.
  EXPECT_EQ(server->asked.back().second, "channel=stable&device_id=" + full_.device_id + "&");
}

}  // namespace
}  // namespace pos_core::app
