/*
 * Checks how kitchen slips are planned per printer and what a slip's environment carries. The
 * small builders make printer routes, order lines and a ticket that belong together through the
 * ticket id K1 and the station Grill. The planning tests pass these with a PrintCtx to plan_slips
 * and compare the plans as short strings from names, so printer order and line order are checked
 * together. The last test covers slip_env and station_of.
 */
#include "restaurant_core/service/bill/slips.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service::slips {
namespace {

using kitchen::PrinterRoute;
using tavelo_testing::parsed;

PrinterRoute route(std::string id, std::int64_t sort, std::vector<std::string> items,
                   std::optional<std::string> host = std::nullopt) {
  PrinterRoute r;
  // The id is copied here because the name takes it by move on the next line; swapping the two
  // would leave the id moved-from.
  r.id = id;
  r.name = std::move(id);
  r.sort_order = sort;
  r.items = std::move(items);
  r.active = true;
  if (host) {
    r.connection = kitchen::Conn::Network;
    r.host = std::move(host);
    r.port = 9100;
  }
  return r;
}

record::OrderLineRecord line(std::string id, std::string item) {
  record::OrderLineRecord l;
  l.line_id = std::move(id);
  l.item_code = std::move(item);
  // Must equal the local_id of ticket(), which ties the line to that ticket.
  l.kot = "K1";
  return l;
}

record::KotRecord ticket() {
  record::KotRecord k;
  k.local_id = "K1";
  k.station = "Grill";
  return k;
}

std::vector<std::string> names(const std::vector<Plan>& plans) {
  std::vector<std::string> out;
  for (const Plan& p : plans) {
    std::string s = p.printer_name + ":";
    for (const auto& l : p.lines) s += " " + l;
    out.push_back(s);
  }
  return out;
}

const auto kPrints = parsed(R"({"name":"Grill","print_kot":1})");

TEST(PlanSlips, EachPrinterGetsItsLinesInPrinterOrder) {
  PrintCtx ctx;
  // Listed against their sort order on purpose: Grill has 1 and must come first. Item A is on both
  // routes, so L1 prints twice, while B is on neither and L2 falls to the default printer Bar.
  ctx.routes = {route("Bar", 2, {"A"}), route("Grill", 1, {"A"})};
  ctx.default_printer = "Bar";
  const std::vector<record::OrderLineRecord> lines = {line("L1", "A"), line("L2", "B")};
  const auto plans = plan_slips(lines, ticket(), ctx, kPrints, std::nullopt, false);
  EXPECT_EQ(names(plans), (std::vector<std::string>{"Grill: L1", "Bar: L1 L2"}));
  ASSERT_TRUE(plans[0].route);
  EXPECT_EQ(plans[0].printer_key, kitchen::printer_key("local:Grill"));

  // Two ids at one address: one slip, named after the id with more lines.
  ctx.routes = {route("Front", 1, {"A"}, "192.168.1.50"), route("Back", 2, {"B", "C"}, "192.168.1.50")};
  ctx.default_printer.reset();
  const std::vector<record::OrderLineRecord> three = {line("L1", "A"), line("L2", "B"), line("L3", "C")};
  const auto shared = plan_slips(three, ticket(), ctx, kPrints, std::nullopt, false);
  EXPECT_EQ(names(shared), (std::vector<std::string>{"Back: L1 L2 L3"}));
  // Written out as a literal, so a change in how keys are derived fails here even if printer_key
  // changes with it.
  EXPECT_EQ(shared[0].printer_key, "pea02d7e89704f8c5");

  // A station that prints no paper gives no plan for a new ticket.
  EXPECT_TRUE(plan_slips(three, ticket(), ctx, parsed(R"({"name":"Grill","print_kot":0})"), std::nullopt, false).empty());
  // A boolean false in "disabled" also gives no plan although print_kot is 1; kPrints, without
  // that member, does print.
  EXPECT_TRUE(plan_slips(three, ticket(), ctx, parsed(R"({"name":"Grill","print_kot":1,"disabled":false})"), std::nullopt,
                         false)
                  .empty());
}

TEST(PlanSlips, ForcedPlansFollowTheHistory) {
  PrintCtx ctx;
  ctx.routes = {route("Grill", 1, {"A", "B", "C", "D"})};
  // L1 and L2 went to p1, L3 to p2, and L4 was never dispatched although the Grill route lists its
  // item D.
  ctx.dispatches["K1"] = {kot_queue::Dispatch{"p1", "P1", {"L1", "L2"}}, kot_queue::Dispatch{"p2", "P2", {"L3"}}};
  const std::vector<record::OrderLineRecord> lines = {line("L1", "A"), line("L2", "B"), line("L3", "C"), line("L4", "D")};
  const auto plans = plan_slips(lines, ticket(), ctx, kPrints, std::vector<std::string>{"L2"}, true);
  EXPECT_EQ(names(plans), (std::vector<std::string>{"P1: L2"}));
  EXPECT_EQ(plans[0].printer_key, "p1");
  // A forced plan does not fall back to the routes: L4 has no dispatch, so nothing is planned.
  EXPECT_TRUE(plan_slips(lines, ticket(), ctx, kPrints, std::vector<std::string>{"L4"}, true).empty());
}

TEST(PlanSlips, AStationPrinterKnownByNameOnly) {
  PrintCtx ctx;
  ctx.default_printer = "Nowhere";
  const std::vector<record::OrderLineRecord> lines = {line("L1", "A")};
  const auto plans =
      plan_slips(lines, ticket(), ctx, parsed(R"({"name":"Grill","print_kot":1,"printer_name":" Bar "})"), std::nullopt, false);
  ASSERT_EQ(plans.size(), 1u);
  // The spaces stay in both the name and the key, so neither is trimmed.
  EXPECT_EQ(plans[0].printer_name, " Bar ");
  EXPECT_EQ(plans[0].printer_key, kitchen::printer_key("local: Bar "));
  EXPECT_FALSE(plans[0].route);
}

TEST(SlipEnv, StationTableAndLanguage) {
  PrintCtx ctx;
  ctx.tables = {parsed(R"({"name":"T1","table_label":5})"), parsed(R"({"name":"T1","table_label":"Window"})")};
  record::OrderRecord order;
  order.table = "T1";
  auto env = slip_env(order, ctx, parsed(R"({"second_language":"ar","station_name":"GRILL"})"), nullptr);
  EXPECT_TRUE(env.rtl);
  EXPECT_EQ(env.station_name, "GRILL");
  EXPECT_EQ(env.table_label, std::nullopt);  // the first record of the name decides
  // The language is matched exactly; a trailing space is enough to lose right-to-left.
  EXPECT_FALSE(slip_env(order, ctx, parsed(R"({"second_language":"ar "})"), nullptr).rtl);
  // The number and the record whose name is not text are passed over. The result points into this
  // vector, so the vector has to outlive it.
  const std::vector<pos_core::json::Value> stations = {parsed("1"), parsed(R"({"name":5})"), parsed(R"({"name":"Grill"})")};
  EXPECT_EQ(station_of(stations, ticket()), &stations[2]);
}

}  // namespace
}  // namespace restaurant_core::service::slips
