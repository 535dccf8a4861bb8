#include "restaurant_core/printing/kitchen_tickets.hpp"

#include <gtest/gtest.h>

namespace restaurant_core::printing {
namespace {

namespace json = pos_core::json;

json::Value parsed(std::string_view text) { return *json::parse(text); }

record::KotRecord ticket(std::string id, std::optional<std::string> station) {
  record::KotRecord k;
  k.local_id = std::move(id);
  k.station = std::move(station);
  return k;
}

TEST(NoKotPrinters, NothingPrintsAndPrintersNamedAreNotSetUp) {
  KotPrintSettings settings;
  settings.stations = {
      parsed(R"({"name":"Grill","printer_name":"Kitchen 1"})"),
      parsed(R"({"name":"Bar","printer_name":"   "})"),
      parsed(R"({"name":"Pastry","printer_name":"P2","print_kot":0})"),
      parsed(R"({"name":"Wok","printer_name":"W1","kds":1})"),
  };
  const std::vector<record::KotRecord> tickets = {ticket("k1", "Grill"), ticket("k2", "Bar"), ticket("k3", "Pastry"),
                                                  ticket("k4", "Wok"),   ticket("k5", "Nowhere"), ticket("k6", std::nullopt)};
  const auto printed = NoKotPrinters{}.print_kots(record::OrderRecord{}, tickets, settings);

  ASSERT_EQ(printed.size(), tickets.size());
  EXPECT_EQ(printed[0], (PrintedKot{.kot = "k1", .station = "Grill", .printer = "Kitchen 1", .ok = false,
                                    .problem = "Printer Kitchen 1 is not set up on this device"}));
  for (std::size_t i = 1; i < printed.size(); ++i) {
    SCOPED_TRACE(printed[i].kot);
    EXPECT_FALSE(printed[i].ok);
    EXPECT_EQ(printed[i].printer, std::nullopt);
    EXPECT_EQ(printed[i].problem, std::nullopt);
    EXPECT_EQ(printed[i].kot, tickets[i].local_id);
  }
  EXPECT_EQ(printed[5].station, "");

  // With kitchen displays printing too, the Wok station's printer is named.
  settings.kot_print_with_kds = true;
  EXPECT_EQ(NoKotPrinters{}.print_kots(record::OrderRecord{}, tickets, settings)[3].printer, "W1");
  // Switched off: nothing is even attempted.
  settings.kot_mode = "off";
  EXPECT_EQ(NoKotPrinters{}.print_kots(record::OrderRecord{}, tickets, settings)[0].printer, std::nullopt);
}

TEST(StationPrintsTickets, Flags) {
  struct Case {
    const char* station;
    bool with_kds;
    bool prints;
  };
  const Case cases[] = {
      {R"({})", false, true},
      {R"({"print_kot":0})", true, false},
      {R"({"print_kot":1,"kds":1})", false, false},
      {R"({"print_kot":1,"kds":1})", true, true},
      {R"({"kds":0})", false, true},
      {R"({"kds":"1"})", false, true},
      {R"({"print_kot":0.0})", false, true},
      {R"("Grill")", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.station);
    EXPECT_EQ(station_prints_tickets(parsed(c.station), c.with_kds), c.prints);
  }
}

TEST(PrintedKotJson, WritesOnlyTheKeysThatSaySomething) {
  PrintedKot bare{.kot = "k1", .station = "Grill"};
  EXPECT_EQ(json::to_text(bare), R"({"kot":"k1","station":"Grill","printer":null,"ok":false})");
  EXPECT_EQ(json::to_value(bare), *json::parse(json::to_text(bare), json::ParseMode::Raw));

  PrintedKot full{.kot = "k2",
                  .station = "Bar",
                  .printer = "P1",
                  .ok = true,
                  .unconfirmed = true,
                  .slips = {PrintedSlip{.printer = "P1", .printer_key = "net:10.0.0.5:9100", .lines = {"l1"}, .ok = true,
                                        .unconfirmed = true},
                            PrintedSlip{.printer = "P2",
                                        .printer_key = "name:P2",
                                        .lines = {"l2", "l3"},
                                        .problem = "Printer P2: no answer",
                                        .reason = "no_answer"}}};
  const std::string text = json::to_text(full);
  EXPECT_EQ(text,
            R"({"kot":"k2","station":"Bar","printer":"P1","ok":true,"unconfirmed":true,"slips":[)"
            R"({"printer":"P1","printerKey":"net:10.0.0.5:9100","lines":["l1"],"ok":true,"unconfirmed":true},)"
            R"({"printer":"P2","printerKey":"name:P2","lines":["l2","l3"],"ok":false,"problem":"Printer P2: no answer",)"
            R"("reason":"no_answer"}]})");
  EXPECT_EQ(json::read_text<PrintedKot>(text), full);
}

TEST(PrintedKotJson, ReadingAPeersAnswer) {
  EXPECT_EQ(json::read_text<PrintedKot>(R"({"kot":"k","station":"","ok":true,"extra":1})"),
            (PrintedKot{.kot = "k", .ok = true}));
  EXPECT_EQ(json::read_text<PrintedKot>(R"({"kot":"k","ok":true})").error(), "missing field `station`");
  EXPECT_EQ(json::read_text<PrintedKot>(R"({"kot":"k","station":"","ok":true,"ok":false})").error(),
            "duplicate field `ok`");
  EXPECT_EQ(json::read_text<PrintedKot>(
                R"({"kot":"k","station":"","ok":true,"slips":[{"printer":"P","printerKey":"name:P","ok":true}]})")
                .error(),
            "missing field `lines`");
  EXPECT_EQ(json::read_text<PrintedKot>(R"({"kot":"k","station":"","ok":true,"slips":[{"printer":"P","lines":[],"ok":true}]})")
                .error(),
            "missing field `printerKey`");
}

}  // namespace
}  // namespace restaurant_core::printing
