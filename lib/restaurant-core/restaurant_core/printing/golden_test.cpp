// Restaurant documents as paper: the test page (80 and 58 mm), a bilingual
// bill through render_all, a station-form ticket and a route-form slip, each
// previewed with the ESC/POS preview and compared dot for dot with the
// committed pictures in testdata/ (TAVELO_UPDATE_GOLDEN=1 rewrites them).
// Jobs, previews and dumps are kept under test-artifacts/printing/. Every
// QR code the renderer sends is read back with zbarimg at 384 and 576 dots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "escpos_tools/png.hpp"
#include "escpos_tools/preview.hpp"
#include "restaurant_testing/paper.hpp"
#include "restaurant_core/printing/doc.hpp"
#include "restaurant_core/printing/fonts.hpp"
#include "restaurant_core/printing/kot_layout.hpp"
#include "restaurant_core/printing/test_page.hpp"

namespace restaurant_core::printing {
namespace {

namespace fs = std::filesystem;
using escpos_tools::GrayImage;
using pos_core::escpos::Bytes;
using pos_core::escpos::PrinterProfile;

// One rasteriser serves the drawn texts of these tests. The dereference needs at least one font to
// have loaded from the folder.
const pos_core::text_raster::TextRaster& fonts() {
  static const auto raster = *PrintFonts::load_dir(TAVELO_PRINT_FONTS).raster();
  return raster;
}

using restaurant_testing::paper::artefact;
using restaurant_testing::paper::expect_golden;
using restaurant_testing::paper::preview;
using restaurant_testing::paper::read_file;
using restaurant_testing::paper::run;
using restaurant_testing::paper::write_file;

// The profile is the one thing that varies, so both test pages describe the same printer on
// different paper. The host and port come back in the "Address" line checked below.
PrinterConfig bar(const PrinterProfile& profile) {
  PrinterConfig p;
  p.name = "Bar";
  p.host = "192.168.1.50";
  p.port = 9100;
  p.profile = profile;
  p.receipt = true;
  return p;
}

// The time is a fixed text, so the picture does not change from run to run. The middle sample has
// neither second-language lines nor a language, which covers a station without translations beside
// two that have them.
TestSamples samples() {
  return TestSamples{{{"Grill", {"شاورما دجاج", "صحن فلافل"}, "ar"},
                      {"Cold kitchen", {}, std::nullopt},
                      {"Bills and receipts", {"مطعم الياسمين", "فاتورة ضريبية"}, "ar"}},
                     "2026-12-27 10:05"};
}

TEST(PrintingGolden, TestPage) {
  for (const auto& [name, profile] : {std::pair{"test_page_576", pos_core::escpos::preset_80()},
                                      std::pair{"test_page_384", pos_core::escpos::preset_58()}}) {
    auto job = test_job(bar(profile), samples(), &fonts());
    ASSERT_TRUE(job) << job.error().message;
    expect_golden(name, *job, profile.dots);
  }
  // Reads the dump kept for the 576-dot page, so this must come after the loop that makes it.
  const std::string dump = read_file(artefact("test_page_576.dump.txt"));
  // Pads a label and value to the 48 columns of the wide paper: "Address" (7) and its value (17)
  // get 24 spaces. The two must not exceed 48 together, or the unsigned subtraction wraps round.
  auto columns = [](std::string l, std::string r) { return l + std::string(48 - l.size() - r.size(), ' ') + r; };
  // The digit ruler is 48 long and is searched with the dump's closing quote, which proves that
  // the line ends at column 48 and does not wrap.
  for (const std::string& want :
       {columns("Address", "192.168.1.50:9100"), columns("Paper", "80 mm"), columns("Dots / columns", "576 / 48"),
        columns("QR", "printer"), std::string("123456789012345678901234567890123456789012345678\""),
        std::string("Code pages: cp437 (0), cp858 (19), cp1252 (16), cp866 (17)")})
    EXPECT_NE(dump.find(want), std::string::npos) << want;
}

// Both presets give the same letter size although their paper widths differ. The other two
// profiles are extremes: one column across 2048 dots must stop at 96, and 255 columns across 8
// dots must not go below 8.
TEST(PrintingGolden, TextSize) {
  PrinterProfile p = pos_core::escpos::preset_80();
  EXPECT_FLOAT_EQ(test_text_size(p), 34.32f);
  EXPECT_FLOAT_EQ(test_text_size(pos_core::escpos::preset_58()), 34.32f);
  p.dots = 2048;
  p.chars = 1;
  EXPECT_FLOAT_EQ(test_text_size(p), 96.0f);
  p.dots = 8;
  p.chars = 255;
  EXPECT_FLOAT_EQ(test_text_size(p), 8.0f);
}

// Builds the bill from company data through the shared helpers, so the picture also covers
// `wording`, `header` and `bilingual`. The Arabic company name and invoice title turn the second
// language on. The items add up to the total: 136.50 + 3.00 = 139.50.
doc::Doc bill() {
  using namespace doc;
  pos_core::types::CompanyView c;
  c.company_name = "YASMEEN";
  c.company_name_ar = "مطعم الياسمين";
  c.address_lines = {"Olaya St. 12 – Riyadh"};
  c.tax_id = "300012345600003";
  c.tax_id_label = "VAT No.";
  c.tax_name = "VAT";
  c.invoice_title = "Simplified Tax Invoice";
  c.invoice_title_ar = "فاتورة ضريبية مبسطة";
  const Wording w = wording(c);
  Doc d{header(c, w), bilingual(c)};
  d.blocks.push_back(Title{w.invoice, false, true});
  d.blocks.push_back(row(bi("Table 12", "طاولة 12"), "2026-12-27 19:45"));
  d.blocks.push_back(Rule{});
  d.blocks.push_back(Item{"Mixed Grill Platter (L)", "1 x 136.50", "136.50", {"No onions"}, "مشاوي مشكلة", false});
  // A child item without an Arabic name, printed beside one that has both a name and a modifier.
  d.blocks.push_back(Item{"Extra bread", "2 x 1.50", "3.00", {}, std::nullopt, true});
  d.blocks.push_back(Rule{});
  // "139.5" is raised to two decimals and prints as 139.50.
  d.blocks.push_back(row(bi("Total (incl. VAT)", "الإجمالي شامل الضريبة"), money("139.5", 2), true));
  // The value itself is Arabic, so it takes the path of a drawn, right-aligned amount.
  d.blocks.push_back(row(bi("Closed by", "أغلق بواسطة"), "سارة"));
  d.blocks.push_back(Text{prices_note(w.tax, true)});
  d.blocks.push_back(Qr{"https://till.example/bill/0042?total=139.50"});
  return d;
}

TEST(PrintingGolden, BilingualBill) {
  for (const auto& [name, profile] : {std::pair{"bill_576", pos_core::escpos::preset_80()},
                                      std::pair{"bill_384", pos_core::escpos::preset_58()}}) {
    // The same document goes to both papers, so differences between the pictures come from the
    // profile.
    auto job = doc::render_all(profile, {bill()}, &fonts());
    ASSERT_TRUE(job) << job.error().message;
    expect_golden(name, *job, profile.dots);
  }
  // On 58 mm paper the amount stays whole: the label gives way.
  EXPECT_NE(read_file(artefact("bill_384.dump.txt")).find("136.50"), std::string::npos);
}

// Two sent lines of one dine-in order. The first carries a modifier, an Arabic note, a seat and a
// course, while the second has none of these, so one ticket shows both the full and the bare form.
record::OrderRecord order() {
  record::OrderRecord o;
  o.local_id = "o1";
  o.order_type = "dine_in";
  o.order_number = "0042";
  o.table = "12";
  // The ticket id "k1" given to each line must match the `local_id` of the `KotRecord` in the
  // ticket test.
  auto line = [](std::string id, std::string code, std::string name, std::string qty) {
    record::OrderLineRecord l;
    l.line_id = std::move(id);
    l.item_code = std::move(code);
    l.item_name = std::move(name);
    l.qty = std::move(qty);
    l.status = "sent";
    l.kot = "k1";
    return l;
  };
  auto a = line("1", "SHAW", "Chicken Shawarma", "2");
  a.modifiers.push_back({"Extras", "garlic", std::string("Garlic sauce"), "0", std::nullopt, "2"});
  a.notes = "بدون بصل";
  a.seat = 2;
  a.course = "Mains";
  auto b = line("2", "FAL", "Falafel Plate", "1");
  o.lines = {a, b};
  return o;
}

// Translations are looked up by key, not by name: items by item code, modifiers by the pair of
// group and option. These keys must match the ones in `order`, or the Arabic lines go missing from
// the pictures.
KotJobInput input() {
  KotJobInput in;
  in.station_name = "Grill";
  in.time_text = "10:05";
  in.fonts = &fonts();
  in.waiter_name = "Omar";
  in.second_language.items = {{"SHAW", "شاورما دجاج"}, {"FAL", "صحن فلافل"}};
  in.second_language.modifiers = {{{"Extras", "garlic"}, "صوص ثوم"}};
  return in;
}

TEST(PrintingGolden, KitchenTickets) {
  record::KotRecord k;
  k.local_id = "k1";
  k.kot_no = 17;
  k.rush = 1;
  auto station = kot_job(pos_core::escpos::preset_80(), order(), k, input());
  ASSERT_TRUE(station) << station.error().message;
  expect_golden("kot_station_576", *station, 576);

  // The route slip starts from the same input and adds a target with an Arabic name and an
  // explicit list of line ids.
  KotJobInput slip = input();
  slip.slip = SlipTarget{"مطبخ ١", {"1", "2"}, "Kitchen 1", "27/12/2026 10:05", true, true};
  slip.only_lines = std::vector<std::string>{"1", "2"};
  auto o = order();
  // Removing the table and cancelling the second line lets the slip cover an order without a table
  // and a cancelled line that is still listed for printing.
  o.table.reset();
  o.lines[1].status = "cancelled";
  auto route = kot_job(pos_core::escpos::preset_58(), o, k, slip);
  ASSERT_TRUE(route) << route.error().message;
  expect_golden("kot_route_384", *route, 384);
}

TEST(PrintingGolden, EveryQrCodeDecodes) {
  const std::string long_data = std::string(230, 'x') + "https://a.example/?q=1";  // 252 bytes
  // Two ways of sending, two papers and two lengths give eight jobs. `native_qr` chooses between
  // the printer's own QR command and a code sent as an image, and both must read back the same.
  for (bool native : {true, false})
    for (PrinterProfile p : {pos_core::escpos::preset_58(), pos_core::escpos::preset_80()}) {
      p.native_qr = native;
      for (const std::string& data : {std::string("tavelo-test:Bar:2026-12-27 10:05"), long_data}) {
        // A QR block has no text to draw, so the job needs no fonts.
        auto job = doc::render_all(p, {doc::Doc{{doc::Qr{data}}, false}}, nullptr);
        ASSERT_TRUE(job);
        // Width, way of sending and data length are all in the name, so no job overwrites the
        // files of another.
        const std::string name = "qr_" + std::to_string(p.dots) + (native ? "_native_" : "_image_") +
                                 std::to_string(data.size());
        write_file(artefact(name + ".png"), escpos_tools::encode_png(preview().render(*job, p.dots)));
        // With --raw, zbarimg prints the bare data without the code type, followed by a line end.
        // That is why one newline is added to the expected text; a second code found in the
        // picture would also fail the comparison.
        const std::string decoded = run({"zbarimg", "--raw", "-q", artefact(name + ".png").string()},
                                        artefact(name + ".zbar.txt"));
        EXPECT_EQ(decoded, data + "\n") << name;
      }
    }
}

}  // namespace
}  // namespace restaurant_core::printing
