/*
 * Checks the naming rules with a table of orders and expected names, then the code on its own,
 * including an id shorter than four characters.
 */
#include "restaurant_core/orders/order_name.hpp"

#include <gtest/gtest.h>

namespace restaurant_core::order_name {
namespace {

// All orders share one local id ending in "5d26", so an expected "5D26" shows that the code came
// from the id and was put in upper case.
record::OrderRecord order(std::string type, std::optional<std::string> table, std::optional<std::string> guest) {
  record::OrderRecord o;
  o.local_id = "ORD-my99f97n-655ef42e5d26";
  o.order_type = std::move(type);
  o.table = std::move(table);
  o.customer_name = std::move(guest);
  return o;
}

TEST(OrderName, ATableElseTheNumberAndTheGuestNeverTheLocalId) {
  struct Case {
    const char* what;
    record::OrderRecord order;
    std::optional<std::string> table_label;
    std::string name;
  };
  // Takes the order by value and returns the changed copy, so a case can set a field that `order`
  // has no parameter for.
  auto with = [](record::OrderRecord o, auto change) {
    change(o);
    return o;
  };
  // The blank cases matter as much as the filled ones: a label of two spaces must fall back to
  // "G5", and a blank guest must leave "#5D26" with no space after it.
  const Case cases[] = {
      {"a table by its label", order("dine_in", "G11", std::nullopt), "G11 Majlis Corner Booth", "G11 Majlis Corner Booth"},
      {"a table without a label", order("dine_in", "G5", std::nullopt), std::nullopt, "G5"},
      {"a blank label", order("dine_in", "G5", std::nullopt), "  ", "G5"},
      {"the order's own table letter",
       with(order("dine_in", "G5", std::nullopt), [](auto& o) { o.table_order_label = "G5-B"; }), "G5", "G5-B"},
      {"a blank letter", with(order("dine_in", "G5", std::nullopt), [](auto& o) { o.table_order_label = " "; }), "G5",
       "G5"},
      {"takeaway by the last four of the id and the guest", order("takeaway", std::nullopt, " Noura Saleh "),
       std::nullopt, "#5D26 Noura Saleh"},
      {"a guest named in Arabic", order("delivery", std::nullopt, "ريم الدوسري"), std::nullopt, "#5D26 ريم الدوسري"},
      {"no guest", order("takeaway", std::nullopt, "  "), std::nullopt, "#5D26"},
      {"the order's own number",
       with(order("delivery", std::nullopt, "Reem"), [](auto& o) { o.order_number = " 23AD "; }), std::nullopt,
       "#23AD Reem"},
      {"a takeaway at a table goes by the table", order("takeaway", "R3", "Lina"), "R3", "R3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(name(c.order, c.table_label), c.name);
  }
  EXPECT_EQ(code(order("takeaway", std::nullopt, std::nullopt)), "5D26");
  record::OrderRecord short_id = order("takeaway", std::nullopt, std::nullopt);
  // Three characters, fewer than the four normally cut off, so the whole id is used: "ab1" gives
  // "AB1".
  short_id.local_id = "ab1";
  EXPECT_EQ(code(short_id), "AB1");
}

}  // namespace
}  // namespace restaurant_core::order_name
