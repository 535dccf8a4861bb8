/*
 * Checks how kitchen routing settings are read and how an item finds its station. Station records
 * are held to exact types, printer records are read leniently with fallbacks, and a version gate
 * decides whether printers are supported. The last test follows the choice of station from item to
 * group to default.
 */
#include "restaurant_core/kitchen.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::kitchen {
namespace {

using tavelo_testing::parsed;

// Flags are integers here: is_default 1 is accepted, but disabled true is refused. Unknown keys, a
// null kitchen_printer and an empty object are fine, yet null items are not.
TEST(StationRoute, StrictTypes) {
  auto ok = read_station(parsed(R"({"name":"Grill","is_default":1,"sort_order":-2,"items":["B"],
      "item_groups":["Food"],"kitchen_printer":null,"other":{"x":1}})"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->name, "Grill");
  EXPECT_TRUE(ok->default_station());
  EXPECT_TRUE(ok->enabled());
  EXPECT_EQ(ok->sort_order, -2);
  EXPECT_TRUE(read_station(parsed("{}")));
  for (std::string_view bad : {R"({"disabled":true})", R"({"sort_order":"1"})", R"({"sort_order":1.5})",
                               R"({"items":null})", R"({"items":[1]})", R"({"name":5})", R"(["Grill"])"})
    EXPECT_FALSE(read_station(parsed(bad))) << bad;
}

TEST(PrinterRoute, LenientReading) {
  // Numbers given as text are converted (port, sort_order), the non-string 1 is dropped from items
  // while the empty string stays, and the host keeps its leading space.
  auto r = PrinterRoute::from_record(parsed(R"({"name":"P1","printer_name":"Kitchen","host":" 10.0.0.5",
      "port":"9100","connection":"network","paper":"58mm","active":true,"items":["A",1,""],"sort_order":"3"})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, "P1");
  EXPECT_EQ(r->name, "Kitchen");
  EXPECT_EQ(r->host, " 10.0.0.5");
  EXPECT_EQ(r->port, 9100);
  EXPECT_EQ(r->connection, Conn::Network);
  EXPECT_EQ(r->paper, Paper::Mm58);
  EXPECT_TRUE(r->active);
  EXPECT_EQ(r->items, (std::vector<std::string>{"A", ""}));
  EXPECT_EQ(r->sort_order, 3);

  // Without a name key the printer_name serves as the id. Port 70000 is above 65535 and becomes 0,
  // and the capitalised "Network" is not recognised, so the connection falls back to Device.
  auto fallback = PrinterRoute::from_record(parsed(R"({"printer_name":"Bar","port":70000,"connection":"Network"})"));
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->id, "Bar");
  EXPECT_EQ(fallback->name, "Bar");
  EXPECT_EQ(fallback->port, 0);
  EXPECT_EQ(fallback->connection, Conn::Device);
  EXPECT_EQ(fallback->paper, Paper::Mm80);
  EXPECT_FALSE(fallback->active);
  EXPECT_FALSE(PrinterRoute::from_record(parsed(R"({"id":"","host":"x"})")));
  EXPECT_FALSE(PrinterRoute::from_record(parsed(R"("P1")")));
}

TEST(PrintersSupported, SchemaVersionAboveThirteen) {
  struct Case {
    std::string settings;
    bool want;
  };
  // The value must be an integer above 13 or text holding one; surrounding spaces and a plus sign
  // are allowed. 14.0 fails despite being equal in value.
  const Case cases[] = {{R"({"schema_version":14})", true},  {R"({"schema_version":" +14 "})", true},
                        {R"({"schema_version":13})", false}, {R"({"schema_version":14.0})", false},
                        {R"({"schema_version":true})", false}, {R"({})", false}, {"null", false},
                        {R"({"schema_version":"14a"})", false}};
  for (const auto& c : cases) EXPECT_EQ(printers_supported(parsed(c.settings)), c.want) << c.settings;
}

StationRoute station(std::string name, std::int64_t sort, std::vector<std::string> groups,
                     std::vector<std::string> items = {}, std::int64_t disabled = 0, std::int64_t is_default = 0) {
  StationRoute s;
  s.name = std::move(name);
  s.sort_order = sort;
  s.item_groups = std::move(groups);
  s.items = std::move(items);
  s.disabled = disabled;
  s.is_default = is_default;
  return s;
}

TEST(PickStation, ItemThenNearestGroupThenDefault) {
  // The chain runs from the item's own group outwards, so a match on Burgers beats one on Food
  // even though Fryer has the lower sort order.
  const std::vector<std::string> chain = {"Burgers", "Food"};
  std::vector<StationRoute> stations = {station("Grill", 1, {"Burgers"}), station("Bar", 1, {"Burgers"}),
                                        station("Fryer", 0, {"Food"}), station("Off", 0, {}, {"B1"}, 1),
                                        station("Pass", 5, {}, {}, 0, 1)};
  // Grill and Bar tie on group and sort order, and Bar is chosen although Grill stands first in
  // the list.
  EXPECT_EQ(pick_station(stations, "B1", chain), "Bar");  // the disabled station listing B1 is never chosen
  // A direct item match wins despite having the highest sort order, 9.
  stations.push_back(station("Special", 9, {}, {"B1"}));
  EXPECT_EQ(pick_station(stations, "B1", chain), "Special");
  EXPECT_EQ(pick_station(stations, "X", std::vector<std::string>{"Food"}), "Fryer");
  EXPECT_EQ(pick_station(stations, "X", {}), "Pass");
  // Disabling applies to the default station as well, so no station is left to return.
  for (auto& s : stations) s.disabled = 1;
  EXPECT_EQ(pick_station(stations, "X", {}), std::nullopt);
}

}  // namespace
}  // namespace restaurant_core::kitchen
