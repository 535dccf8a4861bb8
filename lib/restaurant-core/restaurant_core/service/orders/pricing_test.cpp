/*
 * Checks which channel price a line gets when it is added and when its order changes type or
 * provider. The set-up gives item A a different rate on each order type's price list, so a rate in
 * a result shows which list was used. Results are read from the returned payloads, from the update
 * events waiting in sync_outbox and from the refusals. The last test plays a paired till, where a
 * named manager's grant is needed and is used up by the change.
 */
#include <gtest/gtest.h>

#include "pos_core/json/value.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/scripted_hub.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using restaurant_testing::Service;
using tavelo_testing::parsed;

// Maps three of the order types to price lists. P1 and P2 belong to no order type and are reached
// through the service providers that setup inserts.
constexpr std::string_view kPricing =
    R"({"enabled":1,"pricing":{"default_price_list":"Standard Selling","price_lists":["Dine","Take","Deliv","P1","P2"],)"
    R"("order_type_price_lists":{"dine_in":"Dine","takeaway":"Take","delivery":"Deliv"}}})";

void setup(Service& s) {
  // Item A has a catalogue price, which the test without a configuration sees as 10.00, and Z has
  // none. Neither gets a channel price here.
  s.exec(restaurant_testing::catalogue_item_sql("A", "1000") + restaurant_testing::catalogue_item_sql("Z", std::nullopt));
  int n = 0;
  // P1 and P2 carry the same rate of 15, so a switch between their providers changes no line. The
  // three order type lists differ from each other and from both.
  for (const auto& [list, rate] : std::vector<std::pair<std::string, std::string>>{
           {"Dine", "11"}, {"Take", "13"}, {"Deliv", "14"}, {"P1", "15"}, {"P2", "15"}}) {
    // The running number gives every price record its own name, R1 to R5.
    const std::string name = "R" + std::to_string(++n);
    s.exec("INSERT INTO rest_master (entity, name, record_json, updated_at) VALUES ('channel_price', '" + name +
           "', '{\"name\":\"" + name + "\",\"price_list\":\"" + list + "\",\"item_code\":\"A\",\"price_list_rate\":" +
           rate + "}', 't')");
  }
  s.exec(R"(INSERT INTO rest_master (entity, name, record_json, updated_at) VALUES )"
         R"(('service_provider', 'p1', '{"name":"p1","price_list":"P1"}', 't'), )"
         R"(('service_provider', 'p2', '{"name":"p2","price_list":"P2"}', 't'))");
}

// The rate of the line that op `at` adds.
std::string rate_of(const RestResult<json::Value>& payload, std::size_t at) {
  // Needs a successful payload and the index of an add op. Header ops count in the index too,
  // which is why the calls below use 0, 2, 4 and 6.
  return payload->find("ops")->as_array()[at].find("line")->find("rate")->as_string();
}

TEST(OrderPricing, NewLinesOfCreatesAndUpdates) {
  Service s(kPricing);
  setup(s);
  auto& r = s.restaurant();
  // The code " A " is matched without its spaces and the sent rate of 1 is overwritten. Z has no
  // channel price and the last line has no item code, so both keep the rates they came with.
  auto created = r.price_new_lines("create", parsed(R"({"local_id":"O-1","items":[{"item_code":" A ","rate":"1"},)"
                                                   R"({"item_code":"Z","rate":"7"},{"rate":"3"}]})"));
  ASSERT_TRUE(created) << created.error().message;
  const auto& items = created->find("items")->as_array();
  EXPECT_EQ(items[0].find("rate")->as_string(), "11.00");  // no order_type: dine in
  EXPECT_EQ(items[1].find("rate")->as_string(), "7");
  EXPECT_EQ(items[2].find("rate")->as_string(), "3");
  // A close is no create or update, so its items keep their rate even though A has a channel
  // price.
  EXPECT_EQ(json::to_string(*r.price_new_lines("close", parsed(R"({"items":[{"item_code":"A","rate":"1"}]})"))),
            R"({"items":[{"item_code":"A","rate":"1"}]})");

  ASSERT_TRUE(order_create(r, parsed(R"({"local_id":"O-1","table":"T1","items":[{"line_id":"L1","item_code":"A","qty":"1"}]})")));
  // One update moves through four prices: 11 for the dine-in order, 13 after the takeaway header,
  // 15 once provider p1 is set, and 13 again when a null clears it. The last step shows that the
  // takeaway type from the earlier header still holds.
  auto update = r.price_new_lines("update", parsed(R"({"local_id":"O-1","ops":[)"
                                                  R"({"op":"add","line":{"line_id":"L2","item_code":"A"}},)"
                                                  R"({"op":"header","order_type":"takeaway"},)"
                                                  R"({"op":"add","line":{"line_id":"L3","item_code":"A"}},)"
                                                  R"({"op":"header","source_platform":"p1"},)"
                                                  R"({"op":"add","line":{"line_id":"L4","item_code":"A"}},)"
                                                  R"({"op":"header","source_platform":null},)"
                                                  R"({"op":"add","line":{"line_id":"L5","item_code":"A"}}]})"));
  ASSERT_TRUE(update) << update.error().message;
  EXPECT_EQ(rate_of(update, 0), "11.00");
  EXPECT_EQ(rate_of(update, 2), "13.00");
  EXPECT_EQ(rate_of(update, 4), "15.00");
  EXPECT_EQ(rate_of(update, 6), "13.00");
  // An unknown order is left as it came.
  const std::string unknown = R"({"local_id":"O-9","ops":[{"op":"add","line":{"item_code":"A"}}]})";
  EXPECT_EQ(json::to_string(*r.price_new_lines("update", parsed(unknown))), json::to_string(parsed(unknown)));
}

// A change that adds no line comes back as it was, and still needs a till
// that is set up.
TEST(OrderPricing, ChangesWithoutNewLines) {
  Service s(kPricing);
  setup(s);
  auto& r = s.restaurant();
  ASSERT_TRUE(order_create(r, parsed(R"({"local_id":"O-1","table":"T1","items":[{"line_id":"L1","item_code":"A","qty":"1"}]})")));
  // Beside changes that plainly add nothing, the list holds malformed ones: a blank order id, ops
  // or items given as an object, and a payload that is an array. They must come back as they were
  // and not as errors.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"update", R"({"local_id":"O-1","ops":[{"op":"header","order_type":"takeaway"}]})"},
      {"update", R"({"local_id":"O-1","ops":[{"op":"qty","line_id":"L1","qty":"2"}]})"},
      {"update", R"({"local_id":" ","ops":[{"op":"add","line":{"item_code":"A"}}]})"},
      {"update", R"({"local_id":"O-1","ops":{"op":"add"}})"},
      {"create", R"({"local_id":"O-2","items":[]})"},
      {"create", R"({"local_id":"O-2","items":{"item_code":"A"}})"},
      {"fire", R"({"local_id":"O-1"})"},
      {"update", R"(["not an object"])"},
  };
  for (const auto& [operation, payload] : cases) {
    auto priced = r.price_new_lines(operation, parsed(payload));
    ASSERT_TRUE(priced) << payload << ": " << priced.error().message;
    EXPECT_EQ(json::to_string(*priced), json::to_string(parsed(payload))) << payload;
  }
  // Without the cached profile the till counts as not set up. The same payloads must now be
  // refused, which shows that the early return for changes without lines still checks the set-up.
  s.exec("DELETE FROM profile_cache");
  for (const auto& [operation, payload] : cases) {
    auto refused = r.price_new_lines(operation, parsed(payload));
    ASSERT_FALSE(refused) << payload;
    EXPECT_EQ(refused.error().kind, ErrorCode::NotConfigured) << payload;
    EXPECT_EQ(refused.error().message, "Set up this till with an outlet first") << payload;
  }
}

TEST(OrderPricing, WithoutAPricingConfiguration) {
  // Built without a pricing configuration. setup still inserts the channel prices and providers,
  // which must then have no effect.
  Service s;
  setup(s);
  const std::string payload = R"({"local_id":"O-1","items":[{"item_code":"A","rate":"1"}]})";
  EXPECT_EQ(json::to_string(*s.restaurant().price_new_lines("create", parsed(payload))), json::to_string(parsed(payload)));
  // Stored with three decimals, so that the repricing below has to compare rates by value: 10.000
  // equals the catalogue's 10.00 and no price op may appear.
  ASSERT_TRUE(order_create(s.restaurant(), parsed(R"({"local_id":"O-1","order_type":"takeaway","items":[)"
                                                  R"({"line_id":"L1","item_code":"A","qty":"1","rate":"10.000"}]})")));
  // Any provider is accepted; the rate 10.000 is the catalogue's 10.00.
  auto moved = s.restaurant().order_set_pricing("O-1", std::nullopt, ProviderChange{true, "anyone"}, std::nullopt);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->source_platform, "anyone");
  // The event has no price op, and order_type is left out because it did not change.
  EXPECT_EQ(s.text("SELECT payload_json FROM sync_outbox WHERE operation = 'update'"),
            R"({"local_id":"O-1","ops":[{"op":"header","source_platform":"anyone"}]})");
}

TEST(OrderPricing, ProvidersAndPayments) {
  Service s(kPricing);
  setup(s);
  auto& r = s.restaurant();
  // Both lines are priced at 15 through p1, not at the 14 of the delivery list, so a provider's
  // list takes precedence over that of the order type.
  ASSERT_TRUE(order_create(r, parsed(R"({"local_id":"O-1","order_type":"delivery","source_platform":"p1","items":[)"
                                     R"({"line_id":"L1","item_code":"A","qty":"1"},{"line_id":"L2","item_code":"A","qty":"1"}]})")));
  // Another provider with the same rates: the header alone.
  auto same = r.order_set_pricing("O-1", std::nullopt, ProviderChange{true, "p2"}, std::nullopt);
  ASSERT_TRUE(same) << same.error().message;
  EXPECT_EQ(s.text("SELECT payload_json FROM sync_outbox WHERE operation = 'update'"),
            R"({"local_id":"O-1","ops":[{"op":"header","source_platform":"p2"}]})");

  store::BillProgress progress;
  progress.request = json::Value::object();
  // The payment is recorded on the standing bill alone; the order's own state shows none. This
  // reaches the last of the payment checks in the repricing.
  progress.paid = {{"bill-1", "INV-1"}};
  progress.paid_amount = "11.00";
  ASSERT_TRUE(r.db([&](pos_core::db::Connection& c) { return store::save_bill(c, "O-1", progress, s.clock().now()); }));
  // The default ProviderChange leaves the provider as it is, so the type is the one thing asked to
  // change.
  auto paid = r.order_set_pricing("O-1", "takeaway", ProviderChange{}, std::nullopt);
  ASSERT_FALSE(paid);
  EXPECT_EQ(paid.error(), RestError(ErrorCode::Conflict,
                                    "This order already has a payment. Changing its prices would change what the "
                                    "guests paid; refund and re-ring instead"));
}

// On a paired till a price change that names a manager needs that manager's
// hub grant, spent by the change; the approver is the one its price ops carry.
TEST(OrderPricing, APairedTillSpendsTheApproversHubGrant) {
  // The hub is shared with the set-up callback, which puts it in place while the service is being
  // built.
  auto hub = std::make_shared<restaurant_testing::ScriptedHub>();
  Service s(kPricing, [hub](restaurant_core::service::Setup& setup) { setup.hub = hub; });
  setup(s);
  auto& r = s.restaurant();
  ASSERT_TRUE(r.app().with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
    tavelo_testing::add_cashier(c, {"boss", "The Boss", "1357", {"Restaurant Manager"}});
    tavelo_testing::add_cashier(c, {"ali", "Ali Hassan", "1111", {"Restaurant Captain"}});
    return {};
  }));
  // The cashiers were written straight to the database, so the session is refreshed before one of
  // them signs in.
  r.app().refresh_session();
  // Ali, a captain, is the signed-in user. The manager boss therefore cannot count as present and
  // has to be backed by a PIN or a grant.
  ASSERT_TRUE(r.app().unlock("ali", "1111"));
  pos_core::types::BranchStatus branch;
  // The Terminal role is what makes the service treat itself as a paired till, with the hub's
  // wording in the refusal.
  branch.role = pos_core::types::TillRole::Terminal;
  r.observer().set_branch(branch);
  ASSERT_TRUE(order_create(r, parsed(R"({"local_id":"O-1","order_type":"delivery","source_platform":"p1","items":[)"
                                     R"({"line_id":"L1","item_code":"A","qty":"1"}]})")));

  // Clears the provider with a given but empty name, and names the approver with spaces around it
  // to show that it is trimmed. No PIN is passed, so the change depends on a grant.
  const auto reprice = [&](std::string_view type) {
    return r.order_set_pricing("O-1", std::string(type), ProviderChange{true, std::nullopt}, std::string(" boss "));
  };
  auto refused = reprice("takeaway");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), RestError(ErrorCode::Permission, "Enter the manager's PIN again: the outlet hub has "
                                                              "to check it for this price change"));
  // A correct PIN leaves a grant for boss, which the next change spends.
  ASSERT_TRUE(r.verify_manager_pin("boss", "1357"));
  auto changed = reprice("takeaway");
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_FALSE(r.hub_grant("boss"));
  // The header stands at index 0 and the price op for L1, from 15 to 13, at index 1, where the
  // approver is expected without its spaces.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'update' AND "
                    "json_extract(payload_json, '$.ops[1].approved_by') = 'boss'"),
            1);
  // Going from 13 to the dine-in rate of 11 is a real change again, and with the grant spent it is
  // refused.
  EXPECT_FALSE(reprice("dine_in"));
}

}  // namespace
}  // namespace restaurant_core::service
