/*
 * Saves tables, providers and items through the service and checks three results: the value
 * returned, the local record and the event in sync_outbox. OutletSaves sets up staff, floors and
 * tables and unlocks the till as the manager; derived fixtures add a catalogue or older server
 * settings. Refusals are compared by their text, and later saves or counts show that they left no
 * event and used up no name. State builds up within a test, so the order of its saves matters to
 * the numbers and sort orders expected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "pos_core/base/money.hpp"

#include "pos_core/repo/profile.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using pos_core::db::Connection;
using tavelo_testing::parsed;

// Schema version 7 lets providers be saved, which the older-server fixture at 6 is refused. A
// price list is named for each order type, so an item can carry dine-in, takeaway and delivery
// prices.
constexpr std::string_view kSaveSettings =
    R"({"enabled":1,"schema_version":7,"void_approver_roles":["Restaurant Manager"],)"
    R"("pricing":{"default_price_list":"Standard Selling",)"
    R"("order_type_price_lists":{"dine_in":"Dine In","takeaway":"Takeaway","delivery":"Delivery"}}})";

class OutletSaves : public ::testing::Test {
 protected:
  // The settings go in while the service is being built, so a derived fixture has to pass its own
  // through this constructor and cannot swap them in its body.
  explicit OutletSaves(std::string_view settings = kSaveSettings) : s_(settings) {
    auto& app = s_.restaurant().app();
    auto added = app.with_db([&](Connection& c) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
      tavelo_testing::add_cashier(c, {"mgr", "Maha", "1357", {"Restaurant Manager"}});
      const auto now = s_.clock().now();
      restaurant_testing::add_master(c, "restaurant_floor", R"({"name":"Ground"})", now);
      restaurant_testing::add_master(c, "restaurant_floor", R"({"name":"Roof"})", now);
      restaurant_testing::add_master(c, "restaurant_section", R"({"name":"Window","floor":"Ground"})", now);
      // G3 has number 3 and can be edited. "Table 1" below has no number and is the one that the
      // till refuses to change.
      restaurant_testing::add_master(c, "restaurant_table",
                                     R"({"name":"G3","table_label":"G3","table_number":3,"floor":"Ground","seats":2})",
                                     now);
      restaurant_testing::add_master(c, "restaurant_table",
                                     R"({"name":"Table 1","table_label":"One","floor":"Ground","seats":2})", now);
      return {};
    });
    EXPECT_TRUE(added);
    app.refresh_session();
    s_.drain();
    // The manager unlocks the till itself, and that session is enough for the admin calls; no
    // separate admin unlock is made.
    EXPECT_TRUE(app.unlock("mgr", "1357"));
  }
  Restaurant& r() { return s_.restaurant(); }
  std::int64_t events(std::string_view type) {
    return s_.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = '" + std::string(type) + "'");
  }
  // Takes the newest event, since a record that is edited twice has two rows with the same local
  // id.
  std::string payload_of(std::string_view local_id) {
    return s_.text("SELECT payload_json FROM sync_outbox WHERE aggregate_local_id = '" + std::string(local_id) +
                   "' ORDER BY sequence_no DESC LIMIT 1");
  }
  // Empty both when there is no such record and when the read failed; the failure is also reported
  // as a test failure.
  std::optional<json::Value> master(std::string_view entity, std::string_view name) {
    auto got = r().db([&](Connection& c) { return store::master(c, entity, name); });
    EXPECT_TRUE(got) << got.error().message;
    return got ? *got : std::nullopt;
  }
  template <class T>
  T input(std::string_view text) {
    auto read = json::read<T>(parsed(text));
    // Input that cannot be read fails the test but still yields a default value, so the result is
    // not dereferenced while empty.
    EXPECT_TRUE(read) << read.error();
    return read ? *read : T{};
  }
  // The saved name, or the refusal's text.
  template <class R>
  static std::string result_of(const R& saved) {
    // Putting the saved name and the refusal into one string lets a table of cases compare either
    // with a single check.
    return saved ? *saved : saved.error().message;
  }

  restaurant_testing::Service s_;
};

TEST_F(OutletSaves, TablesAreOnTheFloorAtOnceAndQueuedOnce) {
  // No name is given, so this is a new table: its name is drawn and the label is trimmed.
  auto patio = r().admin_save_table(input<admin::AdminTableInput>(
      R"({"tableLabel":" Patio 1 ","floor":"Roof","seats":4})"));
  ASSERT_TRUE(patio) << patio.error().message;
  EXPECT_EQ(*patio, "T-T1-1");
  const auto stored = master("restaurant_table", "T-T1-1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored->find("table_label"), json::Value("Patio 1"));
  EXPECT_EQ(*stored->find("seats"), json::Value(4));
  EXPECT_EQ(events("Tavelo Table"), 1);
  EXPECT_EQ(s_.text("SELECT label FROM sync_outbox WHERE aggregate_local_id = 'T-T1-1'"), "Table Patio 1 · upsert");
  const json::Value payload = parsed(payload_of("T-T1-1"));
  EXPECT_EQ(*payload.find("approved_by"), json::Value("mgr"));
  // The input says nothing about being active; a new table is sent as active.
  EXPECT_EQ(*payload.find("active"), json::Value(1));
  EXPECT_TRUE(payload.find("at")->as_string().ends_with("Z"));

  // G3 keeps its own label and number 3, which shows that the uniqueness checks leave out the
  // table being edited.
  auto g3 = r().admin_save_table(input<admin::AdminTableInput>(
      R"({"name":"G3","tableLabel":"G3","tableNumber":3,"floor":"Ground","section":"Window","seats":6})"));
  ASSERT_TRUE(g3) << g3.error().message;
  EXPECT_EQ(*master("restaurant_table", "G3")->find("seats"), json::Value(6));

  struct Case {
    std::string input;
    std::string result;
  };
  // "patio 1" clashes with "Patio 1", so labels are compared without case. Seats of 0 and 100 lie
  // just outside the range. T9 is reported as not found although its label is also taken, so the
  // lookup by name comes first. Window exists, but on Ground and not on Roof.
  const Case cases[] = {
      {R"({"tableLabel":"patio 1","floor":"Roof","seats":4})", "Another table of this outlet is called patio 1"},
      {R"({"tableLabel":"P9","floor":"Roof","seats":0})", "Seats must be 1 to 99"},
      {R"({"tableLabel":"P9","floor":"Roof","seats":100})", "Seats must be 1 to 99"},
      {R"({"tableLabel":"P9","tableNumber":3,"floor":"Roof","seats":2})", "Another table of this outlet has number 3"},
      {R"({"name":"Table 1","tableLabel":"One","floor":"Ground","seats":2})",
       "Table Table 1 cannot be changed from the till; change it in ERPNext"},
      {R"({"name":"T9","tableLabel":"One","floor":"Ground","seats":2})", "Table T9 not found"},
      {R"({"tableLabel":"P9","floor":"Cellar","seats":2})", "Floor Cellar is not a floor of this outlet"},
      {R"({"tableLabel":"P9","floor":"Roof","section":"Window","seats":2})", "Section Window is not on floor Roof"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(result_of(r().admin_save_table(input<admin::AdminTableInput>(c.input))), c.result);
  }
  // The refusals after a name was drawn gave it back.
  auto next = r().admin_save_table(input<admin::AdminTableInput>(R"({"tableLabel":"P2","floor":"Roof","seats":2})"));
  // Patio 1 took number 1, and the next table gets 2 in spite of the eight refusals in between.
  EXPECT_EQ(result_of(next), "T-T1-2");
  // Patio 1, G3 and P2; the refused edits queued nothing.
  EXPECT_EQ(events("Tavelo Table"), 3);
}

TEST_F(OutletSaves, AManagerIsNeeded) {
  // Replaces the manager's session with a cashier's, without any manager's grant.
  ASSERT_TRUE(r().app().unlock("sara", "2468"));
  constexpr std::string_view kNeeds = "A manager's PIN is needed to change outlet settings";
  EXPECT_EQ(result_of(r().admin_save_table(input<admin::AdminTableInput>(
                R"({"tableLabel":"P2","floor":"Roof","seats":2})"))),
            kNeeds);
  EXPECT_EQ(result_of(r().admin_save_provider(input<admin::AdminProviderInput>(R"({"providerName":"Go"})"))), kNeeds);
  EXPECT_EQ(r().admin_providers().error().message, kNeeds);
  // No item X was set up, yet the answer is about the manager, so that check comes before the
  // lookup.
  EXPECT_EQ(r().admin_get_item("X").error().message, kNeeds);
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sync_outbox"), 0);
}

TEST_F(OutletSaves, ProvidersSavedAndListed) {
  // The spaces are trimmed from the name, and "12.50" is sent as "12.5" without its trailing zero.
  auto swift = r().admin_save_provider(input<admin::AdminProviderInput>(
      R"({"providerName":" Swift ","commissionPercent":"12.50"})"));
  ASSERT_TRUE(swift) << swift.error().message;
  EXPECT_EQ(*swift, "Swift");
  const json::Value first = parsed(payload_of("Swift"));
  EXPECT_EQ(*first.find("commission_percent"), json::Value("12.5"));
  // The commission kind not in use is sent as "0", here the amount and for the fixed provider
  // below the percentage.
  EXPECT_EQ(*first.find("commission_amount"), json::Value("0"));
  // The first provider gets 1, as none is there to follow; Fast Food then gets 2.
  EXPECT_EQ(*first.find("sort_order"), json::Value(1));
  EXPECT_EQ(*first.find("enabled"), json::Value(true));
  // A null name marks a provider that is new to the server; the local id is what identifies it.
  EXPECT_EQ(*first.find("name"), json::Value(nullptr));
  EXPECT_EQ(*first.find("local_id"), json::Value("Swift"));
  EXPECT_EQ(s_.text("SELECT label FROM sync_outbox WHERE aggregate_local_id = 'Swift'"),
            "Service provider Swift · upsert");

  auto spaced = r().admin_save_provider(input<admin::AdminProviderInput>(
      R"({"providerName":"Fast Food","commissionType":"fixed","commissionAmount":5})"));
  ASSERT_TRUE(spaced) << spaced.error().message;
  EXPECT_EQ(*spaced, "Fast Food");
  const std::string fast_id = s_.text("SELECT aggregate_local_id FROM sync_outbox ORDER BY sequence_no DESC LIMIT 1");
  // Swift serves as its own local id, but the name with a space gets one starting with "P-". The
  // next check computes it again from the name alone, so the id is derived and not drawn from a
  // counter.
  EXPECT_TRUE(fast_id.starts_with("P-")) << fast_id;
  EXPECT_EQ(fast_id, outlet_edit::provider_local_id("Fast Food"));
  const json::Value fixed = parsed(payload_of(fast_id));
  EXPECT_EQ(*fixed.find("commission_amount"), json::Value("5.00"));
  EXPECT_EQ(*fixed.find("commission_percent"), json::Value("0"));
  EXPECT_EQ(*fixed.find("sort_order"), json::Value(2));

  // Changing Swift keeps its own name; its order stays.
  auto kept = r().admin_save_provider(input<admin::AdminProviderInput>(
      R"({"name":"Swift","providerName":"SWIFT","commissionPercent":"10","enabled":false})"));
  ASSERT_TRUE(kept) << kept.error().message;
  const json::Value changed = parsed(payload_of("Swift"));
  // Null means that the edit sends no new order. The listing further down still shows Swift at 1.
  EXPECT_EQ(*changed.find("sort_order"), json::Value(nullptr));
  EXPECT_EQ(*changed.find("name"), json::Value("Swift"));

  struct Case {
    std::string input;
    std::string result;
  };
  // Names clash regardless of case, both for a new provider and when Swift is renamed to one
  // already taken. "1.005" has three decimals where two are allowed, and 100.5 is over the top of
  // the range.
  const Case cases[] = {
      {R"({"providerName":"fast food"})", "Another service provider is called fast food"},
      {R"({"name":"Swift","providerName":"Fast FOOD"})", "Another service provider is called Fast FOOD"},
      {R"({"name":"Nope","providerName":"Nope"})", "Service provider Nope not found"},
      {R"({"providerName":"Go","commissionType":"share"})", "Choose a percentage or a fixed amount"},
      {R"({"providerName":"Go","commissionType":"fixed","commissionAmount":"x"})",
       "The commission per order is not a number"},
      {R"({"providerName":"Go","commissionType":"fixed","commissionAmount":"-1"})",
       "The commission per order cannot be less than 0"},
      {R"({"providerName":"Go","commissionType":"fixed","commissionAmount":"1.005"})",
       "The commission per order has at most 2 decimals"},
      {R"({"providerName":"Go","commissionPercent":"100.5"})", "The commission must be 0 to 100%"},
  };
  // Counted here because three saves are already queued; the refusals must leave that number as it
  // is.
  const std::int64_t before = events("Tavelo Service Provider");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(result_of(r().admin_save_provider(input<admin::AdminProviderInput>(c.input))), c.result);
  }
  EXPECT_EQ(events("Tavelo Service Provider"), before);

  auto listed = r().admin_providers();
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 2u);
  // The key stays "Swift" while the shown name follows the edit to "SWIFT". The unused amount,
  // sent as "0", is listed at the currency's precision as "0.00".
  EXPECT_EQ(json::to_string(admin::to_json((*listed)[0])),
            R"({"name":"Swift","providerName":"SWIFT","providerNameAr":null,"priceList":"Swift Prices",)"
            R"("enabled":false,"sortOrder":1,"commissionPercent":"10","commissionType":"percent",)"
            R"("commissionAmount":"0.00","pending":true})");
  EXPECT_EQ((*listed)[1].commission_type, "fixed");
  EXPECT_EQ((*listed)[1].commission_amount, "5.00");
}

TEST_F(OutletSaves, ProviderSortOrdersAndListedCommissions) {
  // The records are written straight into the local store, which allows values such as a null
  // percentage or a type with spaces around it. They are added out of order, so that the listing
  // has to sort them.
  auto added = r().db([&](Connection& c) -> RestResult<void> {
    const auto now = s_.clock().now();
    restaurant_testing::add_master(c, "service_provider",
                                   R"({"name":"B","provider_name":"B","price_list":"BL","sort_order":5,)"
                                   R"("commission_percent":null,"commission_type":" fixed ","commission_amount":"2.345"})",
                                   now);
    restaurant_testing::add_master(c, "service_provider",
                                   R"({"name":"A","provider_name":"A","price_list":"AL","sort_order":2,)"
                                   R"("commission_percent":" ","commission_amount":3})",
                                   now);
    restaurant_testing::add_master(c, "service_provider",
                                   R"({"name":"C","provider_name":"C","price_list":"CL","sort_order":5,)"
                                   R"("commission_percent":7.5})",
                                   now);
    return {};
  });
  ASSERT_TRUE(added);
  auto next = r().admin_save_provider(input<admin::AdminProviderInput>(R"({"providerName":"D"})"));
  ASSERT_TRUE(next) << next.error().message;
  // The highest order present is 5, held by both B and C, so the new provider gets 6.
  EXPECT_EQ(*parsed(payload_of("D")).find("sort_order"), json::Value(6));
  auto listed = r().admin_providers();
  ASSERT_TRUE(listed) << listed.error().message;
  std::vector<std::string> order;
  for (const auto& p : *listed) order.push_back(p.name + ":" + p.commission_percent + ":" + p.commission_type + ":" +
                                                p.commission_amount + (p.pending ? ":pending" : ""));
  // Sorted by order, with B ahead of C at the shared 5. Null and blank percentages read as 0, "
  // fixed " is trimmed, a missing type reads as percent, and 2.345 is shown as 2.34. Only D, saved
  // on this till, is pending.
  EXPECT_EQ(order, (std::vector<std::string>{"A:0:percent:3.00", "B:0:fixed:2.34", "C:7.5:percent:0.00",
                                              "D:0:percent:0.00:pending"}));
}

class OutletItemSaves : public OutletSaves {
 protected:
  OutletItemSaves() {
    // Both groups exist side by side in the catalogue, but only Mains is among the outlet's menu
    // groups. Sides is there to test the refusal of a known group that the outlet does not use.
    s_.exec("INSERT INTO item_group (name, lft, rgt, updated_at) VALUES ('Mains', 1, 2, 'x'), ('Sides', 3, 4, 'x')");
    s_.exec(restaurant_testing::catalogue_item_sql("TEA", "1250"));
  }
  // Switches sizes on for a test that needs them. The other tests run without the feature, and
  // there an item with sizes is refused.
  void sizes_feature() {
    auto done = r().db([&](Connection& c) -> RestResult<void> {
      restaurant_testing::edit_bootstrap(c, s_.clock().now(), {{"features", R"({"item_sizes":true})"}});
      return {};
    });
    ASSERT_TRUE(done);
  }
  std::string save(std::string_view text) { return result_of(r().admin_save_item(input<admin::AdminItemInput>(text))); }
  // Gives the refusal's text in place of the JSON, so a failed comparison shows the reason.
  std::string item_json(std::string_view code) {
    auto item = r().admin_get_item(code);
    return item ? json::to_string(admin::to_json(*item)) : item.error().message;
  }
};

TEST_F(OutletItemSaves, ANewItemIsOnTheMenuAtOnceAndReadsBack) {
  // The delivery price 14.255 has three decimals, and the refusal names the price at fault. The
  // other prices are valid.
  EXPECT_EQ(save(R"({"itemName":" Mint tea ","itemNameAr":" ","itemGroup":"Mains","uom":"Nos",)"
                 R"("prices":{"default":" 12.5 ","dineIn":"13","delivery":14.255}})"),
            "Delivery price: a price has at most 2 decimals");
  EXPECT_EQ(save(R"({"itemName":"Mint tea","itemGroup":"Mains","uom":"Nos","itemTaxTemplate":"Nope",)"
                 R"("prices":{"default":"12.5"}})"),
            "Nope is not a tax template of this outlet");
  // Both refusals gave the drawn code back.
  EXPECT_EQ(save(R"({"itemName":" Mint tea ","itemNameAr":" ","itemGroup":"Mains","uom":"Nos",)"
                 R"("itemTaxTemplate":"Item Tax 0","prices":{"default":" 12.5 ","dineIn":"13","delivery":14}})"),
            "M-T1-1");
  // Read back, the prices are padded to two decimals and the blank Arabic name is null. A channel
  // without a price is null too, not a copy of the default.
  EXPECT_EQ(item_json("M-T1-1"),
            R"({"itemCode":"M-T1-1","itemName":"Mint tea","itemNameAr":null,"itemGroup":"Mains","uom":"Nos",)"
            R"("itemTaxTemplate":"Item Tax 0","disabled":false,"prices":{"default":"12.50","dineIn":"13.00",)"
            R"("takeaway":null,"delivery":"14.00","providers":{}},"sizes":[],"sizeGroup":null,)"
            R"("sharedPricesEditable":false})");
  const json::Value payload = parsed(payload_of("M-T1-1"));
  // The payload has the short form, "12.5" and "14", where the reading above has "12.50" and
  // "14.00".
  EXPECT_EQ(json::to_string(*payload.find("prices")),
            R"({"default":"12.5","delivery":"14","dine_in":"13","providers":{},"takeaway":null})");
  EXPECT_EQ(*payload.find("disabled"), json::Value(0));
  // A new item is sent without an item code member at all, and without sizes, as none were given.
  EXPECT_EQ(payload.find("item_code"), nullptr);
  EXPECT_EQ(payload.find("sizes"), nullptr);
  EXPECT_EQ(s_.text("SELECT label FROM sync_outbox WHERE aggregate_local_id = 'M-T1-1'"), "Item Mint tea · upsert");
}

TEST_F(OutletItemSaves, Refusals) {
  // A code of 65 characters gets the same refusal as one with a space in it.
  const std::string long_code(65, 'A');
  struct Case {
    std::string input;
    std::string result;
  };
  // The first four cases each lack one required field. "1e3" shows that exponent notation is not
  // taken as a price. Soups is unknown to the catalogue, while Sides is known but outside the menu
  // groups, so the two get different texts.
  const Case cases[] = {
      {R"({"itemName":" ","itemGroup":"Mains","uom":"Nos","prices":{"default":"1"}})", "Enter the item's name"},
      {R"({"itemName":"T","itemGroup":"","uom":"Nos","prices":{"default":"1"}})", "Choose the item group"},
      {R"({"itemName":"T","itemGroup":"Mains","uom":" ","prices":{"default":"1"}})", "Choose the unit"},
      {R"({"itemName":"T","itemGroup":"Mains","uom":"Nos","prices":{}})", "Enter the default price"},
      {R"({"itemName":"T","itemGroup":"Mains","uom":"Nos","prices":{"default":"-1"}})",
       "Default price: a price is 0 or more"},
      {R"({"itemName":"T","itemGroup":"Mains","uom":"Nos","prices":{"default":"1e3"}})",
       "Default price: 1e3 is not a price"},
      {R"({"itemCode":"TEA 2","itemName":"T","itemGroup":"Mains","uom":"Nos","prices":{"default":"1"}})",
       "Item TEA 2 cannot be changed from the till (its code); change it in ERPNext"},
      {R"({"itemCode":")" + long_code + R"(","itemName":"T","itemGroup":"Mains","uom":"Nos","prices":{"default":"1"}})",
       "Item " + long_code + " cannot be changed from the till (its code); change it in ERPNext"},
      {R"({"itemName":"T","itemGroup":"Soups","uom":"Nos","prices":{"default":"1"}})",
       "Soups is not an item group of this outlet"},
      {R"({"itemName":"T","itemGroup":"Sides","uom":"Nos","prices":{"default":"1"}})",
       "Sides is not one of the outlet's item groups: pick one of its menu groups"},
      {R"({"itemName":"T","itemGroup":"Mains","uom":"Nos","prices":{"default":"1"},)"
       R"("sizes":[{"name":"S","price":"1","isDefault":true},{"name":"L","price":"2"}]})",
       "Update tavelo_restaurant on ERPNext to add sizes from the till"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(save(c.input), c.result);
  }
  // Checked before the first valid save, so a row left by a refusal would show.
  EXPECT_EQ(s_.count("SELECT COUNT(*) FROM sync_outbox"), 0);
  // Puts Nos in the unit table, so that Cup is refused for not being one of the outlet's units.
  s_.exec("INSERT INTO uom (name, updated_at) VALUES ('Nos', 'x')");
  EXPECT_EQ(save(R"({"itemName":"T","itemGroup":"Mains","uom":"Cup","prices":{"default":"1"}})"),
            "Cup is not a unit of this outlet");
  // No sizes with the feature off are fine; the payload has no sizes.
  EXPECT_EQ(save(R"({"itemName":"T","itemGroup":"Mains","uom":"Nos","prices":{"default":"1"},"sizes":[]})"),
            "M-T1-1");
  // The empty list passed where two sizes were refused above. The save also got M-T1-1, the first
  // code, so the refusals before it used none up.
  EXPECT_EQ(parsed(payload_of("M-T1-1")).find("sizes"), nullptr);
}

TEST_F(OutletItemSaves, AChangedItemKeepsItsFlagAndTakesItsSizes) {
  // Set directly in the table, because the save that follows leaves the flag out and has to pick
  // it up from the stored item.
  s_.exec("UPDATE item SET disabled = 1 WHERE item_code = 'TEA'");
  sizes_feature();
  EXPECT_EQ(save(R"({"itemCode":" TEA ","itemName":"Tea","itemNameAr":"شاي","itemGroup":"Mains","uom":"Nos",)"
                 R"("prices":{"default":"10","takeaway":"9"},"sizes":[{"name":"Small","price":"8"},)"
                 R"({"name":"Regular","price":"10","isDefault":true},{"name":"Large","price":"12.5"}]})"),
            "TEA");
  const json::Value payload = parsed(payload_of("TEA"));
  // The flag was not in the input, so the stored 1 is sent; a default of 0 would have enabled the
  // item again.
  EXPECT_EQ(*payload.find("disabled"), json::Value(1));
  EXPECT_EQ(payload.find("sizes")->as_array().size(), 3u);
  // Each difference is the size's price less the default 10.00: Small is 8.00 - 10.00 = -2.00,
  // Large is 12.50 - 10.00 = 2.50, and the default size is 0.00.
  EXPECT_EQ(item_json("TEA"),
            R"({"itemCode":"TEA","itemName":"Tea","itemNameAr":"شاي","itemGroup":"Mains","uom":"Nos",)"
            R"("itemTaxTemplate":null,"disabled":true,"prices":{"default":"10.00","dineIn":null,"takeaway":"9.00",)"
            R"("delivery":null,"providers":{}},"sizes":[)"
            R"({"name":"Small","nameAr":null,"price":"8.00","priceDelta":"-2.00","isDefault":false},)"
            R"({"name":"Regular","nameAr":null,"price":"10.00","priceDelta":"0.00","isDefault":true},)"
            R"({"name":"Large","nameAr":null,"price":"12.50","priceDelta":"2.50","isDefault":false}],)"
            R"("sizeGroup":"SIZE-TEA","sharedPricesEditable":false})");
  // One unnamed size refuses the whole edit, including its change of the flag.
  EXPECT_EQ(save(R"({"itemCode":"TEA","itemName":"Tea","itemGroup":"Mains","uom":"Nos","disabled":false,)"
                 R"("prices":{"default":"10"},"sizes":[{"name":"Small","price":"8"},{"name":"","price":"10"}]})"),
            "Enter each size's name");
  EXPECT_EQ(save(R"({"itemCode":"TEA","itemName":"Tea","itemGroup":"Mains","uom":"Nos","disabled":false,)"
                 R"("prices":{"default":"10"}})"),
            "TEA");
  // An explicit false does replace the stored flag, unlike the save above that left it out.
  EXPECT_EQ(*parsed(payload_of("TEA")).find("disabled"), json::Value(0));
}

// Random valid edits read back as saved: prices at the precision, sizes with
// their differences from the default price.
TEST_F(OutletItemSaves, RandomValidEditsReadBackAsSaved) {
  // Needed because some rounds save sizes, which are refused while the feature is off.
  sizes_feature();
  // The fixed seed repeats the same edits on each run with one standard library. The
  // distribution's algorithm is not set by the standard, so another library may produce different
  // ones.
  std::mt19937 rng(20261228);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // A price of `minor` hundredths typed with 0 to 2 decimals (and a trailing zero now and then).
  auto typed = [&](std::int64_t minor) {
    // 1200 can come out as "12", "12.00" or "12.000", and 1250 as "12.50" or "12.500". A third
    // decimal that is zero must be accepted, while 14.255 is refused in the test above.
    std::string t = pos_core::money::fmt_minor(minor, 2);
    if (minor % 100 == 0 && pick(0, 1)) t = std::to_string(minor / 100);
    else if (pick(0, 3) == 0) t += "0";
    return t;
  };
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    const std::int64_t base = pick(0, 50'000);
    admin::AdminItemInput in;
    // Odd rounds change TEA again and again; even rounds create a new item with a drawn code.
    if (round % 2) in.item_code = "TEA";
    in.item_name = "Item " + std::to_string(round);
    in.item_group = "Mains";
    in.uom = "Nos";
    in.prices.default_price = typed(base);
    std::optional<std::string>* channels[] = {&in.prices.dine_in, &in.prices.takeaway, &in.prices.delivery};
    // The lowest of the default and channel prices limits how far a size may go below the default.
    // With a default of 10.00 and delivery at 6.00, a difference is at least -6.00, so the size
    // taken off either price never leaves less than 0.
    std::int64_t lowest = base;
    for (auto* c : channels)
      if (pick(0, 1)) {
        const std::int64_t rate = pick(0, 60'000);
        lowest = std::min(lowest, rate);
        *c = typed(rate);
      }
    std::vector<std::pair<std::string, std::int64_t>> expected_sizes;
    // Either no sizes or two to six; a single size is not tried.
    const int count = pick(0, 1) ? pick(2, 6) : 0;
    // The list is present even when it stays empty. The size count checked below is then 0, also
    // for TEA after a round that gave it sizes.
    in.sizes.emplace();
    if (count) {
      const int chosen = pick(0, count - 1);
      for (int i = 0; i < count; ++i) {
        // The chosen size is the default one and costs exactly the default price, so its
        // difference is 0.
        const std::int64_t price = i == chosen ? base : base + pick(-static_cast<int>(lowest), 20'000);
        in.sizes->push_back({"Size " + std::to_string(i), std::nullopt, typed(price), i == chosen});
        expected_sizes.emplace_back("Size " + std::to_string(i), price);
      }
    }
    auto saved = r().admin_save_item(in);
    ASSERT_TRUE(saved) << saved.error().message;
    // Read by the returned code, as the input has none in the rounds that create an item.
    auto item = r().admin_get_item(*saved);
    ASSERT_TRUE(item) << item.error().message;
    // The typed texts differ in their decimals, so they are brought to two before being compared
    // with what was read.
    EXPECT_EQ(item->prices, in.prices.at_precision(2));
    ASSERT_EQ(item->sizes.size(), expected_sizes.size());
    for (std::size_t i = 0; i < expected_sizes.size(); ++i) {
      EXPECT_EQ(item->sizes[i].name, expected_sizes[i].first);
      EXPECT_EQ(item->sizes[i].price, pos_core::money::fmt_minor(expected_sizes[i].second, 2));
      EXPECT_EQ(item->sizes[i].price_delta, pos_core::money::fmt_minor(expected_sizes[i].second - base, 2));
    }
  }
}

TEST_F(OutletSaves, FixedCommissionsAtTheCurrencysPrecision) {
  auto three = r().db([&](Connection& c) -> RestResult<void> {
    auto profile = pos_core::repo::profile::load(c);
    if (!profile || !*profile) return error::fail(RestError(ErrorCode::Internal, "no profile"));
    // Starts from the profile in use and changes only the precision, so its other settings stay as
    // they were.
    json::Value raw = (*profile)->raw().find("profile") ? *(*profile)->raw().find("profile") : json::Value::object();
    raw.set("currency_precision", 3);
    // The temporary string behind c_str() lives until this statement ends, so the pointer must not
    // be stored and used in a later one.
    restaurant_testing::edit_bootstrap(c, s_.clock().now(), {{"profile", json::to_string(raw).c_str()}});
    return {};
  });
  ASSERT_TRUE(three) << three.error().message;
  // "1.0005" has four decimals, one more than the currency's three. The limit in the text follows
  // the profile and is not fixed at 2.
  EXPECT_EQ(result_of(r().admin_save_provider(input<admin::AdminProviderInput>(
                R"({"providerName":"Go","commissionType":"fixed","commissionAmount":"1.0005"})"))),
            "The commission per order has at most 3 decimals");
  // A percentage is given along with a fixed amount. The type decides: the amount is sent at three
  // decimals as "5.000" and the percentage as "0".
  EXPECT_EQ(result_of(r().admin_save_provider(input<admin::AdminProviderInput>(
                R"({"providerName":"Go","commissionType":"fixed","commissionAmount":5,"commissionPercent":"12.5"})"))),
            "Go");
  const json::Value payload = parsed(payload_of("Go"));
  EXPECT_EQ(*payload.find("commission_amount"), json::Value("5.000"));
  EXPECT_EQ(*payload.find("commission_percent"), json::Value("0"));
  EXPECT_EQ(r().admin_providers()->at(0).commission_amount, "5.000");
}

class OutletSavesOldServer : public OutletSaves {
 protected:
  // One schema version below the settings used by the other fixtures, and without price lists.
  OutletSavesOldServer() : OutletSaves(R"({"enabled":1,"schema_version":6})") {}
};

TEST_F(OutletSavesOldServer, ProvidersNeedTheNewerServerApp) {
  // The name is empty too, yet the answer is about the server app, so the version is checked
  // before the input.
  EXPECT_EQ(result_of(r().admin_save_provider(input<admin::AdminProviderInput>(R"({"providerName":""})"))),
            "Update tavelo_restaurant on ERPNext to 0.5.1 to add providers from the till, or add them in ERPNext "
            "(Tavelo Service Provider)");
}

}  // namespace
}  // namespace restaurant_core::service
