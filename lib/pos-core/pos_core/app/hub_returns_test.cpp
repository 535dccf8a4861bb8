// "returns.get_invoice_for_return" on the hub: another till's sale, with what
// the outlet's other tills returned, from the branch or the server.
#include "pos_core/app/hub_returns.hpp"

#include <gtest/gtest.h>

#include "pos_core/hub/branch_returns.hpp"
#include "pos_core/json/record.hpp"
#include "tavelo_testing/hub_app.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/scripted_transport.hpp"

namespace pos_core::app {
namespace {

using hub::service::HubRequest;
using tavelo_testing::HubApp;
using tavelo_testing::ScriptedTransport;
using tavelo_testing::SeededTill;

// Names both the method a till calls on the hub and the one scripted on the server transport.
constexpr const char* kLookup = "returns.get_invoice_for_return";

class HubReturns : public ::testing::Test {
 protected:
  HubReturns() {
    // The lookup needs a registered device before it does anything else.
    hub_.fixture().register_device("https://erp.example");
    tavelo_testing::cache_profile(hub_.conn(), hub_.clock().now());
    a_ = hub_.till("Till A", "till");
    b_ = hub_.till("Till B", "till");
    // The payload mixes forms on purpose: qty is the number -3 on one line and the text "2" on the
    // other, and is_free_item is 1. The answer is expected to show 3, 2 and true.
    store(a_, "S-1", "A-0001", std::nullopt, 0, std::nullopt, "at_hub",
          R"({"local_id":"S-1","pos_profile":"Riyadh Main","client_totals":{"grand_total":"25.00"},)"
          R"("items":[{"line_no":1,"item_code":"BURGER","qty":-3,"rate":"5"},)"
          R"({"item_code":"COLA","qty":"2","is_free_item":1}],"payments":[{"mode_of_payment":"Cash","amount":"25"}]})");
    // The credit_offset of 4 is what the first test expects back as the sale's "credited".
    store(b_, "R-1", "B-0001", std::nullopt, 1, "S-1", "at_hub",
          R"({"credit_offset":"4","items":[{"against_line_no":1,"qty":-1}]})");
    store(a_, "R-2", "A-0002", std::nullopt, 1, "S-1", "at_hub", R"({"items":[{"against_line_no":2,"qty":-1}]})");
    // Its qty of 5 exceeds the 3 sold, so counting this refused return by mistake would show up at
    // once in the figures.
    store(b_, "R-3", "B-0002", std::nullopt, 1, "S-1", "refused", R"({"items":[{"against_line_no":1,"qty":-5}]})");
  }
  // Writes straight into branch_invoice, past the hub's own intake, so a test can pick any sync
  // state. It returns void because ASSERT_TRUE needs that; the constructor couldn't use the macro
  // directly.
  void store(const SeededTill& till, std::string_view id, std::string_view number, std::optional<std::string> erp,
             int is_return, std::optional<std::string> against, std::string_view state, std::string_view payload) {
    ASSERT_TRUE(hub_.conn().execute(
        "INSERT INTO branch_invoice (local_id, device_id, offline_number, erp_name, is_return, "
        "return_against_local_id, customer, currency, grand_total, rounded_total, posting_date, posting_time, "
        "sync_state, payload_json, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'CUST-1', 'SAR', '25', "
        "'25', '2024-05-01', '10:00:00', ?7, ?8, 'x', 'x')",
        id, till.device_id, number, erp, is_return, against, state, payload));
  }
  // Goes through the hub's dispatch with the till's own credential. The device whose returns are
  // left out therefore comes from the authorization, not from the parameters.
  hub::service::HubReply ask_with(const SeededTill& till, json::Value params) {
    HubRequest r;
    r.method = kLookup;
    r.authorization = till.authorization();
    r.params = std::move(params);
    r.peer = hub::IpAddress::parse("10.0.0.5");
    return hub_.app().hub_dispatch(r);
  }
  hub::service::HubReply ask(const SeededTill& till, std::string number) {
    json::Value p = json::Value::object();
    p.push_member("invoice", std::move(number));
    return ask_with(till, std::move(p));
  }
  // "qty/returned/returnable" of each line.
  static std::vector<std::string> lines(const hub::service::HubReply& reply) {
    std::vector<std::string> out;
    // An error becomes a single "status message" entry, so refusals and quantities can be compared
    // with the same call.
    if (const auto* e = reply.error()) return {std::to_string(e->status) + " " + e->message};
    // Quantities must be JSON strings. A number is reported as an odd line and fails the
    // comparison instead of being converted quietly.
    for (const auto& l : reply.json()->find("items")->as_array())
      if (!l.find("qty")->is_string() || !l.find("returned_qty")->is_string() || !l.find("returnable_qty")->is_string())
        out.push_back("odd line " + json::to_string(l));
      else
        out.push_back(l.find("qty")->as_string() + "/" + l.find("returned_qty")->as_string() + "/" +
                    l.find("returnable_qty")->as_string());
    return out;
  }

  HubApp hub_;
  SeededTill a_, b_;
};

TEST_F(HubReturns, ABranchCopyWithTheOtherTillsReturnsCounted) {
  // The spaces and the lower case check that the number is trimmed and matched in any case.
  const auto for_a = ask(a_, "  a-0001 ");
  ASSERT_TRUE(for_a.json()) << (for_a.error() ? for_a.error()->message : "");
  const json::Value& v = *for_a.json();
  EXPECT_TRUE(v.find("branch_only")->as_bool());
  EXPECT_EQ(v.find("name")->as_string(), "S-1");
  EXPECT_EQ(v.find("grand_total")->as_string(), "25.00");
  EXPECT_EQ(v.find("pos_profile")->as_string(), "Riyadh Main");
  EXPECT_EQ(v.find("credited")->as_string(), "4");
  EXPECT_EQ(v.find("loyalty_amount")->as_string(), "0");
  EXPECT_EQ(json::to_string(*v.find("items")->as_array()[1].find("idx")), "2");
  EXPECT_TRUE(v.find("items")->as_array()[1].find("is_free_item")->as_bool());
  EXPECT_EQ(v.find("payments")->as_array().size(), 1u);
  // Till A counts its own return itself; B's counts, the refused one does not.
  EXPECT_EQ(lines(for_a), (std::vector<std::string>{"3/1/2", "2/0/2"}));
  // For till B the roles turn round: its own R-1 is left out, so BURGER is 3/0/3, and till A's R-2
  // counts, so COLA is 2/1/1.
  EXPECT_EQ(lines(ask(b_, "A-0001")), (std::vector<std::string>{"3/0/3", "2/1/1"}));
  EXPECT_EQ(lines(ask(b_, "S-1")), (std::vector<std::string>{"3/0/3", "2/1/1"}));
  // A local id matches exactly only.
  ASSERT_TRUE(hub_.conn().execute("UPDATE branch_invoice SET offline_number = 'X-9' WHERE local_id = 'S-1'"));
  // With no copy found and no transport set, the lookup ends in the unavailable reply; a match
  // would have given quantities.
  EXPECT_EQ(lines(ask(b_, "s-1")), (std::vector<std::string>{"503 tavelo erp is not reachable from the branch master right now"}));
}

TEST_F(HubReturns, TheServersAnswerWithTheBranchsReturnsAndTheCopyWhenItIsOutOfReach) {
  // Without a server name on the copy the lookup wouldn't ask the server at all.
  ASSERT_TRUE(hub_.conn().execute("UPDATE branch_invoice SET erp_name = 'SINV-1' WHERE local_id = 'S-1'"));
  auto server = std::make_shared<ScriptedTransport>();
  hub_.app().set_transport(server);
  server->answer(kLookup, *json::parse(R"({"name":"SINV-1","customer":"CUST-1","tavelo_local_id":"S-1",)"
                                       R"("items":[{"idx":1,"item_code":"BURGER","qty":"3","returned_qty":"1",)"
                                       R"("returnable_qty":"2"},{"idx":2,"item_code":"COLA","qty":"2","returnable_qty":"2"}],)"
                                       R"("payments":[]})"));
  const auto online = ask(a_, "sinv-1");
  // BURGER is the server's 1 plus till B's unsynced 1, so 2 returned and 1 left. COLA stays at 0
  // because till A is asking and its own R-2 is left out.
  EXPECT_EQ(lines(online), (std::vector<std::string>{"3/2/1", "2/0/2"}));
  EXPECT_EQ(hub_.app().sync().online_known(), true);
  // Once B's return reached the server, the server's figure holds it.
  ASSERT_TRUE(hub_.conn().execute("UPDATE branch_invoice SET sync_state = 'synced' WHERE local_id = 'R-1'"));
  // R-1 is no longer added on top, so BURGER shows the server's 1 alone.
  EXPECT_EQ(lines(ask(a_, "SINV-1")), (std::vector<std::string>{"3/1/2", "2/0/2"}));

  // Replaces the scripted answer, so the next lookup asks the server, fails and falls back to the
  // copy.
  server->answer(kLookup, std::unexpected(erp::ErpError::unreachable("no route")));
  const auto offline = ask(a_, "A-0001");
  ASSERT_TRUE(offline.json());
  // The sale has a server name by now, unlike in the first test, where the same field is true.
  EXPECT_FALSE(offline.json()->find("branch_only")->as_bool());
  // R-1 is synced but counts here, since the copy has no server figure that would already hold it.
  EXPECT_EQ(lines(offline), (std::vector<std::string>{"3/1/2", "2/0/2"}));
  EXPECT_EQ(hub_.app().sync().online_known(), false);
}

TEST_F(HubReturns, WithoutACopyTheServerAnswers) {
  auto server = std::make_shared<ScriptedTransport>();
  hub_.app().set_transport(server);
  // A null from the server stands for an invoice it doesn't have, and the till gets null too, not
  // an error.
  server->answer(kLookup, json::Value());
  const auto none = ask(a_, "SINV-404");
  ASSERT_TRUE(none.json());
  EXPECT_TRUE(none.json()->is_null());
  EXPECT_EQ(lines(ask_with(a_, json::Value::object())), (std::vector<std::string>{"417 invoice is required"}));
  // One character past the limit. The refusal comes before the lookup, which would otherwise have
  // answered null.
  EXPECT_EQ(lines(ask(a_, std::string(141, '9'))), (std::vector<std::string>{"417 Invoice number is too long"}));
}

TEST(HubReturnsAdded, ToTheServersLines) {
  auto answer = *json::parse(R"({"items":[{"idx":1,"qty":-3,"returned_qty":"1"},{"idx":-4,"qty":"5 ",)"
                             R"("returned_qty":0},{"idx":2,"qty":"2"},"odd"]})");
  hub::service::add_returned(answer, {{0, Decimal(1)}, {1, Decimal(5)}});
  const auto& items = answer.find("items")->as_array();
  // The 1 already returned plus 5 makes 6. The size of qty is 3, so the rest would be -3 and is
  // held at 0.
  EXPECT_EQ(items[0].find("returned_qty")->as_string(), "6");
  EXPECT_EQ(items[0].find("returnable_qty")->as_string(), "0");
  // "5 " does not read untrimmed: its size counts as 0.
  EXPECT_EQ(items[1].find("returned_qty")->as_string(), "1");
  EXPECT_EQ(items[1].find("returnable_qty")->as_string(), "0");
  EXPECT_EQ(items[2].find("returned_qty"), nullptr);
}

}  // namespace
}  // namespace pos_core::app
