/*
 * Fixes the flag rules that decide whether a station prints, and the JSON form of a ticket's print
 * result. The result is checked in both directions: which keys are written, and what a peer's
 * answer must hold to be read. Comparisons of whole records rely on the defaulted equality of
 * `PrintedKot` and `PrintedSlip`.
 */
#include "restaurant_core/printing/kitchen_tickets.hpp"

#include <gtest/gtest.h>

namespace restaurant_core::printing {
namespace {

namespace json = pos_core::json;

// Dereferences the parse result unchecked, so it suits valid literals alone.
json::Value parsed(std::string_view text) { return *json::parse(text); }

TEST(StationPrintsTickets, Flags) {
  struct Case {
    const char* station;
    bool with_kds;
    bool prints;
  };
  // Flags are not limited to integers: "1" and true count as set, while "0", 0.0 and false count
  // as clear. The two rows with both flags at 1 differ in `with_kds` alone, which brings the paper
  // back.
  const Case cases[] = {
      {R"({})", false, true},
      {R"({"print_kot":0})", true, false},
      {R"({"print_kot":1,"kds":1})", false, false},
      {R"({"print_kot":1,"kds":1})", true, true},
      {R"({"kds":0})", false, true},
      {R"({"kds":"1"})", false, false},
      {R"({"kds":true})", false, false},
      {R"({"kds":true})", true, true},
      {R"({"print_kot":false})", true, false},
      {R"({"print_kot":"0"})", true, false},
      {R"({"print_kot":0.0})", false, false},
      {R"({"print_kot":true,"kds":false})", false, true},
      {R"("Grill")", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.station);
    EXPECT_EQ(station_prints_tickets(parsed(c.station), c.with_kds), c.prints);
  }
}

TEST(PrintedKotJson, WritesOnlyTheKeysThatSaySomething) {
  // `printer` is written as null because its field has no `skip_null`; the other unset optional
  // keys vanish.
  PrintedKot bare{.kot = "K1", .station = "Grill"};
  EXPECT_EQ(json::to_text(bare), R"({"kot":"K1","station":"Grill","printer":null,"ok":false})");
  // The value writer and the text writer must agree on which keys are left out.
  EXPECT_EQ(json::to_value(bare), *json::parse(json::to_text(bare), json::ParseMode::Raw));

  // The first slip is printed but unconfirmed, the second failed with a reason, so each
  // conditional slip key appears in one slip and is absent from the other.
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
  // Reading back shows that the left out keys return as their defaults, such as `unconfirmed`
  // false in the second slip.
  EXPECT_EQ(json::read_text<PrintedKot>(text), full);
}

TEST(PrintedKotJson, ReadingAPeersAnswer) {
  // An empty `station` is accepted because the key is there; the next check drops the key and is
  // refused.
  EXPECT_EQ(json::read_text<PrintedKot>(R"({"kot":"k","station":"","ok":true,"extra":1})"),
            (PrintedKot{.kot = "k", .ok = true}));
  EXPECT_EQ(json::read_text<PrintedKot>(R"({"kot":"k","ok":true})").error(), "missing field `station`");
  EXPECT_EQ(json::read_text<PrintedKot>(R"({"kot":"k","station":"","ok":true,"ok":false})").error(),
            "duplicate field `ok`");
  // One incomplete slip refuses the whole ticket, and the error names the field without saying
  // which slip.
  EXPECT_EQ(json::read_text<PrintedKot>(
                R"({"kot":"k","station":"","ok":true,"slips":[{"printer":"P","printerKey":"name:P","ok":true}]})")
                .error(),
            "missing field `lines`");
  // A slip without its printer key reads with an empty one; a ticket
  // result without "ok" does not read.
  EXPECT_EQ(json::read_text<PrintedKot>(R"({"kot":"k","station":"","ok":true,"slips":[{"printer":"P","lines":[],"ok":true}]})")
                ->slips.at(0)
                .printer_key,
            "");
  EXPECT_EQ(json::read_text<PrintedKot>(R"({"kot":"K1","station":"Grill","printer":null})").error(),
            "missing field `ok`");
}

}  // namespace
}  // namespace restaurant_core::printing
