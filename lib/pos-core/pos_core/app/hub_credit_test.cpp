// The house-account look-ups on the outlet hub: what a customer owes on the
// other tills' documents not synced yet, and the customer's open invoices from
// the server with the branch's pending bills, or from the hub's cache.
#include "pos_core/app/hub_credit.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pos_core/erp/error.hpp"
#include "tavelo_testing/hub_app.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/scripted_transport.hpp"

namespace pos_core::app {
namespace {

using hub::service::HubReply;
using hub::service::HubRequest;
using tavelo_testing::HubApp;
using tavelo_testing::ScriptedTransport;
using tavelo_testing::SeededTill;

// A hub with two confirmed tills, A and B, and the documents they pushed for
// the customer "c-1" (server name "CUST-1").
struct Outlet {
  // The profile has to be cached before a look-up is made: the amounts need its precision, and
  // without it the hub answers 503.
  Outlet() {
    hub.fixture().register_device("https://erp.example");
    tavelo_testing::cache_profile(hub.conn(), hub.clock().now());
    a = hub.till("Till A", "till");
    b = hub.till("Till B", "till");
  }

  // A negative argument gives a time ahead of the hub's clock.
  std::string ago(std::int64_t seconds) { return clock::iso(hub.clock().now() - std::chrono::seconds(seconds)); }

  // Stores one document as if `till` had pushed it. `on_account` goes only into the payload, while
  // the grand total is fixed at 25, which is why the listings read like 25.00/12.50. Giving
  // `against` makes the document a return of that bill, with a grand total of 0.
  void pushed(const SeededTill& till, std::string_view id, std::string_view on_account, std::string_view state,
              std::string_view created, std::string_view updated, std::optional<std::string> erp_name = std::nullopt,
              std::optional<std::string> against = std::nullopt) {
    // A return carries its amount as "credit_offset", which lowers what the bill it names still
    // owes: B-7 with 6 on account less R-7 with 6 leaves 0.
    const std::string payload = against ? R"({"credit_offset":")" + std::string(on_account) + R"("})"
                                        : R"({"on_account":")" + std::string(on_account) +
                                              R"(","pos_profile":"Riyadh Main"})";
    // A failed assertion ends only this helper, not the test that called it. The offline number is
    // built from the id, so B-2 becomes N-B-2.
    ASSERT_TRUE(hub.conn().execute(
        "INSERT INTO branch_invoice (local_id, device_id, offline_number, erp_name, is_return, "
        "return_against_local_id, customer, customer_local_id, currency, grand_total, rounded_total, posting_date, "
        "posting_time, sync_state, payload_json, created_at, updated_at) VALUES (?1, ?2, 'N-' || ?1, ?3, ?4, ?5, "
        "'CUST-1', 'c-1', 'SAR', ?6, ?6, '2026-01-05', '10:00:00', ?7, ?8, ?9, ?10)",
        id, till.device_id, erp_name, against ? 1 : 0, against, against ? "0" : "25", state, payload, created,
        updated));
  }

  // Goes through hub_dispatch and not straight to the look-ups, so the role check, the till's
  // authorization and the routing by method name are exercised as well. `params` must be valid
  // JSON, since the parse result is used unchecked.
  HubReply ask(const SeededTill& till, std::string method, std::string_view params) {
    HubRequest r;
    r.method = std::move(method);
    r.authorization = till.authorization();
    r.params = *json::parse(params);
    r.peer = hub::IpAddress::parse("10.0.0.5");
    return hub.app().hub_dispatch(r);
  }

  HubApp hub;
  SeededTill a, b;
};

// Needs a reply that holds an error; callers test for that first.
std::string refusal(const HubReply& reply) {
  return std::to_string(reply.error()->status) + " " + reply.error()->message;
}

std::string text_or_dash(const json::Value* v) { return v && v->is_string() ? v->as_string() : "-"; }

// The invoices as "name local_id grand/outstanding [pending]", after the
// offline answer's own figures; a refusal as its status and message.
std::string summary(const HubReply& reply) {
  if (reply.error()) return refusal(reply);
  const json::Value& v = *reply.json();
  // Covers a server answer that is no object, which the hub passes on: a null value prints as
  // "null".
  if (!v.is_object()) return json::to_string(v);
  std::string out;
  if (const json::Value* offline = v.find("offline"); offline && offline->as_bool())
    out = "offline " + text_or_dash(v.find("customer")) + " " + text_or_dash(v.find("outstanding")) + " " +
          text_or_dash(v.find("advance")) + (v.find("more")->as_bool() ? " more" : "") + " | ";
  std::string_view sep;
  // Expects each object answer to hold an "invoices" array, also when the server sent none,
  // because the hub then puts one in.
  for (const auto& row : v.find("invoices")->as_array()) {
    const json::Value* pending = row.find("pending");
    out += std::string(sep) + text_or_dash(row.find("name")) + " " + text_or_dash(row.find("local_id")) +
           " " + text_or_dash(row.find("grand_total")) + "/" + text_or_dash(row.find("outstanding")) +
           (pending && pending->as_bool() ? " pending" : "");
    sep = "; ";
  }
  return out;
}

TEST(HubCreditUnsynced, OtherTillsDocumentsSinceTheGivenTime) {
  Outlet o;
  // Not synced, so it counts for till A whatever since-time is given; its 30 is the base of A's
  // figures below.
  o.pushed(o.b, "B-1", "30", "at_hub", "x", o.ago(600));
  // Synced 30 seconds ago: inside a window of 60 seconds but outside one of 10.
  o.pushed(o.b, "B-2", "5", "synced", "x", o.ago(30), "SINV-2");
  o.pushed(o.b, "B-3", "7", "synced", "x", o.ago(-5), "SINV-3");  // stamped by a clock ahead of the hub's
  // Old enough that only a window of many years reaches it, and large enough to show at once in
  // the sum.
  o.pushed(o.b, "B-4", "1000", "synced", "x", "2000-01-01T00:00:00.000Z", "SINV-4");
  // Till A's own document: it is left out when A asks and is all that B gets to see, hence 100.00.
  o.pushed(o.a, "A-1", "100", "at_hub", "x", o.ago(600));
  struct Case {
    bool by_b;
    std::string params;
    std::string owed;
  };
  // For till A, 60 seconds give 30 + 5 + 7 = 42 and 10 seconds give 30 + 7 = 37. Zero and negative
  // values still count the 7, whose stamp lies ahead of the hub's clock. 5000000000 and 9300000000
  // seconds reach back past the year 2000 and add the 1000. 11000000000 falls before the earliest
  // time the clock holds, so no synced document counts and 30 remains.
  const Case cases[] = {
      {false, R"({"erp_name":" CUST-1 "})", "30.00"},
      {false, R"({"customer_local_id":"c-1"})", "30.00"},
      {true, R"({"erp_name":"CUST-1"})", "100.00"},
      {false, R"({"erp_name":"CUST-1","since_secs_ago":60})", "42.00"},
      {false, R"({"erp_name":"CUST-1","since_secs_ago":10})", "37.00"},
      {false, R"({"erp_name":"CUST-1","since_secs_ago":0})", "37.00"},
      {false, R"({"erp_name":"CUST-1","since_secs_ago":-10})", "37.00"},
      {false, R"({"erp_name":"CUST-1","since_secs_ago":2.5})", "30.00"},
      {false, R"({"erp_name":"CUST-1","since_secs_ago":"60"})", "30.00"},
      {false, R"({"erp_name":"CUST-1","since_secs_ago":5000000000})", "1042.00"},
      {false, R"({"erp_name":"CUST-1","since_secs_ago":9300000000})", "1042.00"},
      {false, R"({"erp_name":"CUST-1","since_secs_ago":11000000000})", "30.00"},
      {false, R"({"erp_name":"CUST-1","since_secs_ago":-9223372036854775808})", "37.00"},
      {false, R"({"erp_name":"CUST-1","since_secs_ago":9223372036854775807})", "30.00"},
      {false, R"({"erp_name":"CUST-1","since_secs_ago":18446744073709551615})", "30.00"},
      {false, R"({"erp_name":"  ","customer_local_id":7})", "417 a customer is required"},
      {false, R"({})", "417 a customer is required"},
  };
  for (const auto& c : cases) {
    const auto reply = o.ask(c.by_b ? o.b : o.a, "hub.credit_unsynced", c.params);
    // A refusal is compared as status and message, a success as the whole JSON text, so an extra
    // member would fail the case.
    EXPECT_EQ(reply.error() ? refusal(reply) : json::to_string(*reply.json()),
              reply.error() ? c.owed : R"({"unsynced":")" + c.owed + R"("})")
        << c.params;
  }
  // With the profile cached again at three decimals the same 30 is written as 30.000, which shows
  // that the precision is read for each request.
  tavelo_testing::cache_profile(o.hub.conn(), o.hub.clock().now(), 3);
  EXPECT_EQ(o.ask(o.a, "hub.credit_unsynced", R"({"erp_name":"CUST-1"})").json()->find("unsynced")->as_string(),
            "30.000");
}

// The two rows test the two ways a bill can be recognised: SINV-3 carries the local id B-3, while
// SINV-4 has no local id and matches B-4 by server name alone.
constexpr std::string_view kListed =
    R"({"customer":"CUST-1","outstanding":"17","advance":"0","more":false,"invoices":[)"
    R"({"name":"SINV-3","local_id":"B-3","posting_date":"2026-01-04","grand_total":"9","outstanding":"9"},)"
    R"({"name":"SINV-4","posting_date":"2026-01-04","grand_total":"8","outstanding":"8"}]})";

// The branch's bills of customer c-1: B's four pending ones (inserted out of
// their time order), A's own, B's synced one, one not on account and one
// that a return settled.
void seed_branch(Outlet& o) {
  // B-1 goes in before B-2 though it was created half an hour later, so a listing in insertion
  // order would fail.
  o.pushed(o.b, "B-1", "20", "at_hub", "2026-01-05T06:30:00.000Z", "x");
  o.pushed(o.b, "B-2", "12.5", "at_hub", "2026-01-05T06:00:00.000Z", "x");
  o.pushed(o.b, "B-3", "9", "at_hub", "2026-01-05T06:40:00.000Z", "x");
  // Still pending although it already has a server name, so the name can match the server's list.
  o.pushed(o.b, "B-4", "8", "at_hub", "2026-01-05T06:50:00.000Z", "x", "SINV-4");
  // The oldest of the bills that still owe: it would come first in A's listing if a till's own
  // bills were not left out.
  o.pushed(o.a, "A-1", "25", "at_hub", "2026-01-05T05:00:00.000Z", "x");
  o.pushed(o.b, "B-5", "40", "synced", "2026-01-05T05:00:00.000Z", "x", "SINV-5");
  o.pushed(o.b, "B-6", "0", "at_hub", "2026-01-05T05:00:00.000Z", "x");
  // Owes 6 until the return below offsets the same amount.
  o.pushed(o.b, "B-7", "6", "at_hub", "2026-01-05T05:00:00.000Z", "x");
  o.pushed(o.b, "R-7", "6", "at_hub", "2026-01-05T05:10:00.000Z", "x", std::nullopt, "B-7");
}

void seed_cache(Outlet& o) {
  // Amounts are in minor units, so 4000 reads as 40.00 at two decimals. L-2 has no server name,
  // which is what makes a cached row pending.
  ASSERT_TRUE(o.hub.conn().exec(
      "INSERT INTO customer_open_invoice_head (customer_key, outstanding_minor, advance_minor, more, as_of, "
      "fetched_at) VALUES ('CUST-1', 4000, 500, 1, NULL, 'x');"
      "INSERT INTO customer_open_invoice (customer_key, key, name, local_id, offline_number, outlet, posting_date, "
      "grand_total_minor, outstanding_minor, fetched_at) VALUES "
      "('CUST-1', 'SINV-1', 'SINV-1', 'L-1', 'T1-1', 'Riyadh', '2026-01-01', 3000, 2500, 'x'), "
      "('CUST-1', 'local:L-2', NULL, 'L-2', 'T1-2', 'Riyadh', '2026-01-02', 1500, 1500, 'x')"));
}

TEST(HubOpenInvoices, TheServersListWithTheBranchsBillsOrTheCache) {
  // B-2 was created at 06:00 and B-1 at 06:30, so B-2 leads. The dash stands for the missing
  // server name.
  const std::string pending = "- B-2 25.00/12.50 pending; - B-1 25.00/20.00 pending";
  // Without a usable server list B-3 and B-4 are added too, and B-4 shows a dash although its
  // stored document has the name SINV-4.
  const std::string all_pending = pending + "; - B-3 25.00/9.00 pending; - B-4 25.00/8.00 pending";
  // Only cached rows appear here: the branch's own pending bills are not mixed into an offline
  // answer.
  const std::string offline = "offline CUST-1 40.00 5.00 more | SINV-1 L-1 30.00/25.00; - L-2 15.00/15.00 pending";
  struct Case {
    std::string what;
    std::optional<ScriptedTransport::Answer> server;  // none: no server connection
    bool cached;
    bool profile;
    std::string outcome;
  };
  // A server error falls back to the cache just as an unreachable server does, but a missing
  // connection is refused even with a filled cache. The last case fails although the server has
  // answered, because the branch's bills cannot be priced without a profile.
  const Case cases[] = {
      {"listed by local id and name", *json::parse(kListed), true, true,
       "SINV-3 B-3 9/9; SINV-4 - 8/8; " + pending},
      {"no list", *json::parse(R"({"customer":"CUST-1"})"), false, true, all_pending},
      {"a list that is not one", *json::parse(R"({"invoices":"none"})"), false, true, all_pending},
      {"not an object", json::Value(), false, true, "null"},
      {"unreachable, cached", std::unexpected(erp::ErpError::unreachable("no route")), true, true, offline},
      {"server error, cached", std::unexpected(erp::ErpError::server(500, "boom")), true, true, offline},
      {"unreachable, nothing cached", std::unexpected(erp::ErpError::unreachable("no route")), false, true,
       "503 tavelo erp is not reachable from the branch master right now"},
      {"no server connection", std::nullopt, true, true, "503 The branch master is not connected to tavelo erp"},
      {"no profile", *json::parse(kListed), false, false, "503 POS Profile has not been downloaded yet"},
  };
  for (const auto& c : cases) {
    // A new hub for each case, so that a seeded cache or a deleted profile does not reach the next
    // one.
    Outlet o;
    seed_branch(o);
    if (c.cached) seed_cache(o);
    if (!c.profile) {
      ASSERT_TRUE(o.hub.conn().exec("DELETE FROM profile_cache"));
    }
    // Stays null for the case without a connection, and the hub then finds no transport to call.
    std::shared_ptr<ScriptedTransport> server;
    if (c.server) {
      server = std::make_shared<ScriptedTransport>();
      server->answer("credit.get_open_invoices", *c.server);
    }
    o.hub.app().set_transport(server);
    EXPECT_EQ(summary(o.ask(o.a, "credit.get_open_invoices", R"({"customer":"CUST-1","customer_local_id":"c-1"})")),
              c.outcome)
        << c.what;
  }
}

TEST(HubOpenInvoices, TheServerIsAskedForTheCallerWithoutTheLocalId) {
  Outlet o;
  seed_branch(o);
  auto server = std::make_shared<ScriptedTransport>();
  server->answer("credit.get_open_invoices", *json::parse(R"({"customer":"CUST-1","invoices":[]})"));
  o.hub.app().set_transport(server);

  // "customer" has spaces around it, "device_id" names another device and "limit" is an argument
  // the hub does not read itself.
  const auto reply = o.ask(o.a, "credit.get_open_invoices",
                           R"({"customer":" CUST-1 ","customer_local_id":" c-1","device_id":"dev-other","limit":20})");
  ASSERT_TRUE(reply.json()) << summary(reply);
  // The full text fixes the member names, their alphabetical order and the explicit null for the
  // name.
  EXPECT_EQ(json::to_string(reply.json()->find("invoices")->as_array()[0]),
            R"({"grand_total":"25.00","local_id":"B-2","name":null,"offline_number":"N-B-2","outlet":"Riyadh Main",)"
            R"("outstanding":"12.50","pending":true,"posting_date":"2026-01-05"})");
  // Till B sees only A's bill, since its own are left out. Its numeric "device_id" must be
  // replaced as well.
  EXPECT_EQ(summary(o.ask(o.b, "credit.get_open_invoices", R"({"customer":"CUST-1","device_id":7})")),
            "- A-1 25.00/25.00 pending");

  const auto calls = server->calls("credit.get_open_invoices");
  ASSERT_EQ(calls.size(), 2u);
  // The customer reaches the server with its spaces, as the hub trims only its own copy for the
  // look-up. The caller's device id comes last because it is appended after the removals.
  EXPECT_EQ(json::to_string(calls[0].params),
            R"({"customer":" CUST-1 ","limit":20,"device_id":")" + o.a.device_id + R"("})");
  EXPECT_EQ(json::to_string(calls[1].params), R"({"customer":"CUST-1","device_id":")" + o.b.device_id + R"("})");
}

}  // namespace
}  // namespace pos_core::app
