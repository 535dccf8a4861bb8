#include "restaurant_core/printing/kot_layout.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "escpos_tools/dump.hpp"
#include "restaurant_core/printing/fonts.hpp"

namespace restaurant_core::printing {
namespace {

using pos_core::escpos::preset_58;
using pos_core::escpos::preset_80;

record::OrderRecord order_with(std::vector<record::OrderLineRecord> lines) {
  record::OrderRecord o;
  o.local_id = "o1";
  o.order_type = "dine_in";
  o.lines = std::move(lines);
  return o;
}

record::OrderLineRecord line(std::string id, std::string qty, std::string name) {
  record::OrderLineRecord l;
  l.line_id = std::move(id);
  l.item_code = "ITEM-" + l.line_id;
  l.item_name = std::move(name);
  l.qty = std::move(qty);
  l.status = "sent";
  l.kot = "k1";
  return l;
}

record::KotRecord ticket(std::int64_t no = 7) {
  record::KotRecord k;
  k.local_id = "k1";
  k.kot_no = no;
  return k;
}

std::string job(const record::OrderRecord& o, const record::KotRecord& k, KotJobInput in = {},
                const pos_core::escpos::PrinterProfile& p = preset_80()) {
  if (in.station_name.empty()) in.station_name = "Grill";
  auto bytes = kot_job(p, o, k, in);
  EXPECT_TRUE(bytes) << bytes.error().message;
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST(KotLayout, NumberLine) {
  EXPECT_NE(job(order_with({}), ticket(0)).find("\x1D\x21\x01\x1B\x45\x01#\n"), std::string::npos);
  auto k = ticket(0);
  k.printed_no = "A-12";
  EXPECT_NE(job(order_with({}), k).find("#A-12\n"), std::string::npos);
  EXPECT_NE(job(order_with({}), ticket(42)).find("#42\n"), std::string::npos);
}

TEST(KotLayout, Flags) {
  auto k = ticket();
  k.rush = 1;
  k.refire = 1;
  EXPECT_NE(job(order_with({}), k).find("RUSH / REFIRE\n"), std::string::npos);
  EXPECT_EQ(job(order_with({}), ticket()).find("RUSH"), std::string::npos);
}

TEST(KotLayout, ModifiersAndWrapping) {
  auto l = line("1", "1", "Burger");
  l.modifiers.push_back({"Extras", "cheese", std::string("Cheese"), "0", std::nullopt, "1"});
  l.modifiers.push_back({"Extras", "cheese2", std::string("Cheese"), "0", std::nullopt, "2"});
  l.modifiers.push_back({"Extras", "long", std::string("Extra crispy onions fried twice in the chef's own batter"), "0",
                         std::nullopt, "1"});
  const std::string out = job(order_with({l}), ticket(), {}, preset_58());
  EXPECT_NE(out.find("\x1B\x61\x00  + Cheese\n"), std::string::npos);
  EXPECT_NE(out.find("\n  + 2 x Cheese\n"), std::string::npos);
  EXPECT_NE(out.find("\n  + Extra crispy onions fried\n    twice in the chef's own\n    batter\n"), std::string::npos)
      << out;
}

TEST(KotLayout, LongWordSplitsAtTheLineWidth) {
  KotJobInput in;
  in.station_name = std::string(40, 'n');  // double height only: 32 characters a line
  const std::string out = job(order_with({}), ticket(), in, preset_58());
  EXPECT_NE(out.find(std::string(32, 'n') + "\n" + std::string(8, 'n') + "\n"), std::string::npos) << out;
}

TEST(KotLayout, ArabicNoteIsDrawnNotQuestionMarks) {
  static const auto fonts = *PrintFonts::load_dir(TAVELO_PRINT_FONTS).raster();
  auto l = line("1", "1", "Burger");
  l.notes = "بدون بصل";
  KotJobInput in;
  in.fonts = &fonts;
  const std::string out = job(order_with({l}), ticket(), in);
  EXPECT_EQ(out.find("????"), std::string::npos);
  EXPECT_NE(out.find("\x1D\x76\x30"), std::string::npos);
}

// The job as the ESC/POS dump reads it: its texts, and its images as bands.
std::string readable(const std::string& job) {
  std::string out;
  for (const std::string& l : escpos_tools::dump_lines(std::vector<std::uint8_t>(job.begin(), job.end()))) out += l + "\n";
  return out;
}

// Names the kitchen printer's code pages cannot hold (an Arabic waiter, a
// station, a provider or a table label) are drawn, on the station ticket and
// on a route's slip alike; the other column of their line still prints.
// Without a font that covers them they print as "?" rather than not at all.
TEST(KotLayout, ArabicNamesOnTheTicketAreDrawnNotQuestionMarks) {
  static const auto fonts = *PrintFonts::load_dir(TAVELO_PRINT_FONTS).raster();
  const std::string arabic = "أحمد";
  struct Case {
    std::string name;
    std::function<void(KotJobInput&)> place;
    std::string beside;  // the other column's text, when the name has one
  };
  const std::vector<Case> cases = {
      {"waiter", [&](KotJobInput& in) { in.waiter_name = arabic; }, "10:05"},
      {"station", [&](KotJobInput& in) { in.station_name = arabic; }, ""},
      {"provider", [&](KotJobInput& in) { in.provider_label = arabic; }, ""},
      {"table label", [&](KotJobInput& in) { in.table_label = arabic; }, ""},
  };
  for (const Case& c : cases) {
    for (const bool route : {false, true}) {
      SCOPED_TRACE(c.name + (route ? ", route slip" : ", station ticket"));
      KotJobInput in;
      in.station_name = "Grill";
      in.time_text = "10:05";
      if (route) in.slip = SlipTarget{std::nullopt, {"1"}, "Kitchen 1", "27/12/2026 10:05", false, true};
      c.place(in);
      EXPECT_NE(readable(job(order_with({line("1", "2", "Burger")}), ticket(), in)).find("????"), std::string::npos);
      in.fonts = &fonts;
      const std::string out = job(order_with({line("1", "2", "Burger")}), ticket(), in);
      EXPECT_EQ(readable(out).find('?'), std::string::npos) << readable(out);
      EXPECT_NE(readable(out).find("raster band"), std::string::npos);
      if (!c.beside.empty()) {
        EXPECT_NE(out.find(c.beside + "\n"), std::string::npos);
      }
      EXPECT_NE(out.find("2 x Burger"), std::string::npos);
    }
  }
}

TEST(KotLayout, RouteFormStationLineAndLeftMargin) {
  KotJobInput in;
  in.station_name = "Grill";
  in.slip = SlipTarget{std::nullopt, {"1"}, "Kitchen 1", "27/12/2026 10:05", true, false};
  const std::string out = job(order_with({line("1", "2", "Burger")}), ticket(), in);
  EXPECT_NE(out.find("Kitchen 1\n\x1D\x21\x00\x1B\x45\x00\x1B\x2D\x00\x1B\x61\x00Grill\n"), std::string::npos);
  EXPECT_NE(out.find("REPRINT\n"), std::string::npos);
  EXPECT_NE(out.find("Dine in"), std::string::npos);
  EXPECT_NE(out.find("27/12/2026 10:05\n"), std::string::npos);
}

TEST(KotLayout, OrdersWithoutATableCarryTheGuestAndTheNumberTheScreensShow) {
  struct Case {
    const char* what;
    const char* order_type;
    std::optional<std::string> table;
    std::optional<std::string> customer;
    std::optional<std::string> order_number;
    std::vector<std::string> shown;
    std::vector<std::string> not_shown;
  };
  const Case cases[] = {
      {"takeaway with a guest", "takeaway", std::nullopt, "Noura Saleh", std::nullopt, {"#ABD3\n", "Noura Saleh\n"}, {}},
      {"the server's number first", "takeaway", std::nullopt, "Noura", std::string(" 1042 "), {"#1042\n", "Noura\n"}, {"#ABD3"}},
      {"a blank guest name", "delivery", std::nullopt, std::string("  "), std::nullopt, {"#ABD3\n"}, {"\n  \n"}},
      {"a table order keeps its table", "dine_in", std::string("G4"), "Noura", std::nullopt, {"Table G4", "#ABD3\n"}, {"Noura"}},
  };
  for (const Case& c : cases) {
    auto o = order_with({line("1", "1", "Falafel")});
    o.local_id = "ORD-20261227-abd3";
    o.order_type = c.order_type;
    o.table = c.table;
    o.customer_name = c.customer;
    o.order_number = c.order_number;
    const std::string out = job(o, ticket());
    for (const std::string& want : c.shown) EXPECT_NE(out.find(want), std::string::npos) << c.what << ": " << want;
    for (const std::string& no : c.not_shown) EXPECT_EQ(out.find(no), std::string::npos) << c.what << ": " << no;
  }
}

TEST(KotLayout, AnArabicGuestNameIsDrawn) {
  static const auto fonts = *PrintFonts::load_dir(TAVELO_PRINT_FONTS).raster();
  auto o = order_with({line("1", "1", "Falafel")});
  o.order_type = "takeaway";
  o.customer_name = "نورة";
  KotJobInput in;
  in.fonts = &fonts;
  const std::string out = job(o, ticket(), in);
  EXPECT_EQ(out.find("??"), std::string::npos);
  EXPECT_NE(out.find("\x1D\x76\x30"), std::string::npos);
}

// The order type, the seat and the course print as words, never as the
// codes the order keeps ("takeaway", "main"): in English, and on a ticket
// whose second language is Arabic with the Arabic words drawn under them, on
// the station's ticket and on a route's slip alike.
TEST(KotLayout, OrderTypeSeatAndCourseAreWordsOfTheTicketsLanguages) {
  static const auto fonts = *PrintFonts::load_dir(TAVELO_PRINT_FONTS).raster();
  auto l = line("1", "2", "Chicken Mandi");
  l.item_code = "CHICKEN-MANDI";
  l.seat = 2;
  l.course = "main";
  auto drink = line("2", "1", "Karak Chai");
  drink.course = "drink";
  auto own = line("3", "1", "Kunafa");
  own.course = " Chef's pick ";
  auto o = order_with({l, drink, own});
  o.local_id = "ORD-my99f97n-655ef42e5d26";
  o.order_type = "takeaway";
  // Whether the first dump line holding `text` is followed by a drawing
  // before the next text; none without such a line.
  auto followed_by_drawing = [](const std::vector<std::string>& lines, std::string_view text) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find(text) == std::string::npos) continue;
      for (std::size_t j = i + 1; j < lines.size() && lines[j].find(" text \"") == std::string::npos; ++j)
        if (lines[j].find("raster band") != std::string::npos) return std::optional<bool>(true);
      return std::optional<bool>(false);
    }
    return std::optional<bool>();
  };
  for (const bool route : {false, true})
    for (const bool arabic : {false, true}) {
      SCOPED_TRACE(std::string(route ? "route slip" : "station ticket") + (arabic ? ", Arabic" : ", English"));
      KotJobInput in;
      in.station_name = "Hot Kitchen";
      in.time_text = "00:57";
      in.fonts = &fonts;
      in.arabic = !route && arabic;
      if (route) in.slip = SlipTarget{std::nullopt, {"1", "2", "3"}, "Hot Kitchen printer", "30/12/2026 00:57", false, arabic};
      auto bytes = kot_job(preset_80(), o, ticket(), in);
      ASSERT_TRUE(bytes) << bytes.error().message;
      const std::vector<std::string> lines = escpos_tools::dump_lines(*bytes);
      std::string all;
      for (const auto& x : lines) all += x + "\n";
      EXPECT_EQ(followed_by_drawing(lines, "text \"Takeaway "), arabic) << all;
      EXPECT_EQ(followed_by_drawing(lines, "text \"  Seat 2 / Course: Mains\""), arabic) << all;
      EXPECT_EQ(followed_by_drawing(lines, "text \"  Course: Drinks\""), arabic) << all;
      EXPECT_EQ(followed_by_drawing(lines, "text \"  Course: Chef's pick\""), arabic) << all;
      EXPECT_NE(all.find("#5D26\""), std::string::npos) << all;
      for (std::string_view code : {"\"takeaway", "Course: main\"", "Course: drink\""})
        EXPECT_EQ(all.find(code), std::string::npos) << code;
    }
  EXPECT_EQ(course_label("main"), (std::pair<std::string, std::optional<std::string>>{"Mains", "الأطباق الرئيسية"}));
  EXPECT_EQ(course_label("starter").second, "المقبلات");
  EXPECT_EQ(course_label("dessert").first, "Desserts");
  EXPECT_EQ(course_label(" Chef's pick ").first, "Chef's pick");
  EXPECT_FALSE(course_label("Chef's pick").second);
}

TEST(KotLayout, OrderTypeLabels) {
  EXPECT_EQ(order_type_label("dine_in").first, "Dine in");
  EXPECT_EQ(order_type_label("quick_sale"), (std::pair<std::string, std::optional<std::string>>{"Quick sale", {}}));
}

}  // namespace
}  // namespace restaurant_core::printing
