/*
 * Checks the kitchen code through its public functions, from reading records to station choice,
 * address rules, labels and lookup tables. Records are written as JSON text and passed through
 * `parsed`, while the `station` and `route` helpers build values directly where reading is not the
 * point. Most tests walk a table of cases and print the failing input. One test takes its cases
 * from a data file found through `TAVELO_KITCHEN_TESTDATA`, so it needs that file at run time.
 */
#include "restaurant_core/kitchen/kitchen.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::kitchen {
namespace {

using tavelo_testing::parsed;

// The accepted record also carries an unknown key and a null under an optional field, neither of
// which may fail the read.
TEST(StationRoute, StrictTypes) {
  auto ok = read_station(parsed(R"({"name":"Grill","is_default":1,"sort_order":-2,"items":["B"],
      "item_groups":["Food"],"kitchen_printer":null,"other":{"x":1}})"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->name, "Grill");
  EXPECT_TRUE(ok->default_station());
  EXPECT_TRUE(ok->enabled());
  EXPECT_EQ(ok->sort_order, -2);
  // An empty object is a station with every default, including an empty name.
  EXPECT_TRUE(read_station(parsed("{}")));
  // Each text breaks one type rule; the last is an array instead of an object.
  for (std::string_view bad : {R"({"disabled":true})", R"({"sort_order":"1"})", R"({"sort_order":1.5})",
                               R"({"items":null})", R"({"items":[1]})", R"({"name":5})", R"(["Grill"])"})
    EXPECT_FALSE(read_station(parsed(bad))) << bad;
}

// The port and sort order are texts and the active flag is a boolean, yet all three must be read
// as integers.
TEST(PrinterRoute, LenientReading) {
  auto r = PrinterRoute::from_record(parsed(R"({"name":"P1","printer_name":"Kitchen","host":" 10.0.0.5",
      "port":"9100","connection":"network","paper":"58mm","active":true,"items":["A",1,""],"sort_order":"3"})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, "P1");
  EXPECT_EQ(r->name, "Kitchen");
  // The host keeps its leading space, since trimming is left to `normalise_host`.
  EXPECT_EQ(r->host, " 10.0.0.5");
  EXPECT_EQ(r->port, 9100);
  EXPECT_EQ(r->connection, Conn::Network);
  EXPECT_EQ(r->paper, Paper::Mm58);
  EXPECT_TRUE(r->active);
  EXPECT_EQ(r->items, (std::vector<std::string>{"A", ""}));
  EXPECT_EQ(r->sort_order, 3);

  // With only "printer_name" given, it serves as both id and name. The port is above 65535 and so
  // reads as 0, and the capital in "Network" makes the connection a device.
  auto fallback = PrinterRoute::from_record(parsed(R"({"printer_name":"Bar","port":70000,"connection":"Network"})"));
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->id, "Bar");
  EXPECT_EQ(fallback->name, "Bar");
  EXPECT_EQ(fallback->port, 0);
  EXPECT_EQ(fallback->connection, Conn::Device);
  EXPECT_EQ(fallback->paper, Paper::Mm80);
  EXPECT_FALSE(fallback->active);
  // An empty id counts as absent, and no other key can replace it here.
  EXPECT_FALSE(PrinterRoute::from_record(parsed(R"({"id":"","host":"x"})")));
  EXPECT_FALSE(PrinterRoute::from_record(parsed(R"("P1")")));
}

TEST(PrintersSupported, SchemaVersionAboveThirteen) {
  struct Case {
    std::string settings;
    bool want;
  };
  // Texts may have spaces and a plus sign around a whole number, but "14.0" and "14a" fail. The
  // JSON number 14.0 fails too, because its kind is not an integer.
  const Case cases[] = {{R"({"schema_version":14})", true},  {R"({"schema_version":" +14 "})", true},
                        {R"({"schema_version":13})", false}, {R"({"schema_version":14.0})", false},
                        {R"({"schema_version":true})", false}, {R"({})", false}, {"null", false},
                        {R"({"schema_version":"14a"})", false}, {R"({"schema_version":"14"})", true},
                        {R"({"schema_version":"14.0"})", false}, {R"({"schema_version":14.5})", false}};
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

// Grill and Bar tie on sort order, so the name decides for Bar. Fryer sorts before both but lists
// only the farther group.
TEST(PickStation, ItemThenNearestGroupThenDefault) {
  const std::vector<std::string> chain = {"Burgers", "Food"};
  std::vector<StationRoute> stations = {station("Grill", 1, {"Burgers"}), station("Bar", 1, {"Burgers"}),
                                        station("Fryer", 0, {"Food"}), station("Off", 0, {}, {"B1"}, 1),
                                        station("Pass", 5, {}, {}, 0, 1)};
  EXPECT_EQ(pick_station(stations, "B1", chain), "Bar");  // the disabled station listing B1 is never chosen
  stations.push_back(station("Special", 9, {}, {"B1"}));
  // Special has the highest sort order of all, yet an item match outranks every group match.
  EXPECT_EQ(pick_station(stations, "B1", chain), "Special");
  EXPECT_EQ(pick_station(stations, "X", std::vector<std::string>{"Food"}), "Fryer");
  // Without an item match or a chain, only the default station is left.
  EXPECT_EQ(pick_station(stations, "X", {}), "Pass");
  // Disabling everything also removes the default station.
  for (auto& s : stations) s.disabled = 1;
  EXPECT_EQ(pick_station(stations, "X", {}), std::nullopt);
}

TEST(AddressProblem, OnlyPrivateLiteralsOnPrinterPorts) {
  struct Case {
    std::string host;
    std::uint16_t port;
    std::optional<std::string_view> want;
  };
  // The rows come in groups: accepted hosts, bad ports, then rejected hosts. The "printer.local"
  // host appears with a bad and a good port to fix which message wins, and the base addresses
  // stand for the excluded starts of the ranges.
  const Case cases[] = {
      {"192.168.1.50", 515, std::nullopt},
      {"fd00::1", 9100, std::nullopt},
      {"10.77.0.2", 9109, std::nullopt},
      {"172.16.0.1", 9100, std::nullopt},
      {"192.168.1.50", 9110, kBadPort},
      {"printer.local", 9110, kBadPort},
      {"", 9100, kNotLocal},
      {" 192.168.1.50", 9100, kNotLocal},
      {"192.168.0.0", 9100, kNotLocal},
      {"10.0.0.0", 9100, kNotLocal},
      {"172.32.0.1", 9100, kNotLocal},
      {"192.168.1.050", 9100, kNotLocal},
      {"printer.local", 9100, kNotLocal},
      {"192.168.1.50:9100", 9100, kNotLocal},
      {"fe80::1", 9100, kNotLocal},
      {"fc00::", 9100, kNotLocal},
      {"::ffff:c0a8:132", 9100, kNotLocal},
      {"127.0.0.1", 9100, kNotLocal},
      {"203.0.113.5", 9100, kNotLocal},
      {"[fd00::1]", 9100, kNotLocal},
      {"fd00::1%eth0", 9100, kNotLocal},
      {"::ffff:192.168.1.5", 9100, kNotLocal},
      {std::string(46, '1'), 9100, kNotLocal},
  };
  for (const Case& c : cases) EXPECT_EQ(address_problem(c.host, c.port), c.want) << c.host << " " << c.port;
  // The long and the short spelling of an IPv6 address must end as the same text, or one printer
  // would get two endpoint keys.
  EXPECT_EQ(normalise_host(" FD00:0:0:0:0:0:0:1 "), "fd00::1");
  EXPECT_EQ(normalise_host(" Printer.LAN "), "printer.lan");
}

// The cases the till's printers page checks its copy of the rule with: both
// sides decide alike which kitchen printer addresses get tickets.
TEST(AddressProblem, TheCasesThePrintersPageShares) {
  std::ifstream in(TAVELO_KITCHEN_TESTDATA "/addresses.json");
  ASSERT_TRUE(in) << TAVELO_KITCHEN_TESTDATA "/addresses.json";
  std::stringstream text;
  text << in.rdbuf();
  const auto doc = parsed(text.str());
  const auto* cases = doc.find("cases");
  ASSERT_TRUE(cases && cases->is_array());
  // Stops the test from passing on an emptied or shortened list, where the loop would check little
  // or nothing.
  ASSERT_GT(cases->as_array().size(), 20u);
  for (const auto& c : cases->as_array()) {
    const std::string host = c.find("host")->as_string();
    const auto port = static_cast<std::uint16_t>(c.find("port")->as_u64());
    // The "sends" flag is true where `address_problem` reports nothing, hence the negation.
    EXPECT_EQ(!address_problem(host, port).has_value(), c.find("sends")->as_bool()) << host << " " << port;
  }
}

TEST(PrinterLabel, HidesAddresses) {
  // The later rows are near misses that must stay readable: an address after a word, a colon
  // followed by a space, too few hex digits, "0x" inside a word, and "lan" without its leading
  // dot.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" Grill ", "Grill"},       {"192.168.1.50", kPrinterLabel}, {"fe80::1", kPrinterLabel},
      {"Bar:9100", kPrinterLabel}, {"Pizza 2:30", kPrinterLabel},   {"0x1F2E", kPrinterLabel},
      {"kitchen.local", kPrinterLabel}, {"EPSON.local", kPrinterLabel}, {"TM.LAN:9100", kPrinterLabel},
      {"x.lan.party", kPrinterLabel}, {"   ", kPrinterLabel},        {"", kPrinterLabel},
      {"Grill 10.0.0.7", "Grill 10.0.0.7"}, {"Station: 12", "Station: 12"}, {"Box 0x12", "Box 0x12"},
      {"ab0x12ef", "ab0x12ef"},   {"lan.party", "lan.party"},
  };
  for (const auto& [name, label] : cases) EXPECT_EQ(printer_label(name), label) << name;
}

// The id doubles as the name, so expectations on keys and order can use one text.
PrinterRoute route(std::string id, std::int64_t sort, std::vector<std::string> items, bool active = true) {
  PrinterRoute r;
  r.id = id;
  r.name = std::move(id);
  r.sort_order = sort;
  r.items = std::move(items);
  r.active = active;
  return r;
}

TEST(Routes, KeysAndTables) {
  // Pins the exact hash, so a change to the hashing or the format shows up here.
  EXPECT_EQ(printer_key("net:192.168.1.50:9100"), "pea02d7e89704f8c5");
  for (std::string_view k : {"", "local:Bar", "net:[fd00::1]:9100"}) EXPECT_EQ(printer_key(k).size(), 17u) << k;

  // Two routes share the id Grill with different items, and Off would come first in the order if
  // it were active.
  std::vector<PrinterRoute> routes = {route("Grill", 2, {"A"}), route("Bar", 1, {"A", ""}), route("Off", 0, {"A"}, false),
                                      route("Grill", 3, {"B"})};
  routes[1].connection = Conn::Network;
  routes[1].host = " 192.168.1.50 ";
  routes[1].port = 9100;
  routes[2].connection = Conn::Network;
  routes[2].host = "  ";
  const Routes t = Routes::make(routes);
  // Compares addresses, which shows that the table points into `routes` and holds no copy.
  EXPECT_EQ(t.by_id("Grill"), &routes[3]);  // the later of two ids
  ASSERT_TRUE(t.by_item("A"));
  EXPECT_EQ(*t.by_item("A"), (std::vector<std::string>{"Bar", "Grill"}));  // active only, route order
  // Bar lists an empty code, which must not become a table entry.
  EXPECT_FALSE(t.by_item(""));
  EXPECT_EQ(t.endpoint_key("Bar"), "net:192.168.1.50:9100");
  EXPECT_EQ(t.endpoint_key("Off"), "local:Off");  // a network route with a blank host
  EXPECT_EQ(t.endpoint_key("Gone"), "local:Gone");
  EXPECT_EQ(t.header_key("Gone"), (std::pair<std::int64_t, std::string>{0, "Gone"}));
  EXPECT_FALSE(t.active("Off"));
  EXPECT_FALSE(t.active("Gone"));
  // The free function must agree with the table's answer for the same route.
  EXPECT_EQ(endpoint_key(routes[1]), "net:192.168.1.50:9100");
}

}  // namespace
}  // namespace restaurant_core::kitchen
