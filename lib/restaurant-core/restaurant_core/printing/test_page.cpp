/*
 * Builds a printer's test page in two steps. test_samples reads the database and works out which
 * kitchen stations and bills would print on the given printer, with a few second-language names
 * for each. test_job then turns those samples and the printer's settings into ESC/POS bytes
 * without touching the database. A failure at any step ends the call through TRY, so no partial
 * page is returned.
 */
#include "restaurant_core/printing/test_page.hpp"

#include <algorithm>
#include <set>

#include <date/date.h>
#include <fmt/format.h>

#include "pos_core/base/text.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/printing/doc.hpp"
#include "restaurant_core/printing/kitchen_tickets.hpp"
#include "restaurant_core/printing/kot_layout.hpp"
#include "restaurant_core/printing/lines.hpp"
#include "restaurant_core/printing/options.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::printing {

namespace {

namespace json = pos_core::json;
using pos_core::escpos::Align;

// The outlet's menu items that have an Arabic name.
RestResult<std::map<std::string, std::string>> arabic_item_names(pos_core::db::Connection& conn) {
  std::map<std::string, std::string> out;
  auto st = TRY(conn.prepare("SELECT item_code, item_name_ar FROM item WHERE item_name_ar IS NOT NULL"));
  while (TRY(st.step())) {
    const std::string name = st.text(1);
    if (!pos_core::text::is_blank(name)) out.emplace(st.text(0), name);
  }
  return out;
}

bool disabled(const json::Value& station) {
  return values::check(values::member(station, "disabled")).value_or(false);
}

// A station that is no object, or whose items are missing or no array, gives an empty list;
// entries that are not strings are skipped.
std::vector<std::string> station_items(const json::Value& station) {
  std::vector<std::string> out;
  const json::Value* items = station.is_object() ? station.find("items") : nullptr;
  if (items && items->is_array())
    for (const auto& v : items->as_array())
      if (v.is_string()) out.push_back(v.as_string());
  return out;
}

}  // namespace

// Scales with the width of one column: 576 dots over 48 columns is 12, times 2.2 and 1.3 about
// 34.3, before clamp_size. The max keeps a profile with zero columns from dividing by zero.
float test_text_size(const pos_core::escpos::PrinterProfile& p) {
  return clamp_size(static_cast<float>(p.dots) / static_cast<float>(std::max<int>(p.chars, 1)) * 2.2f * 1.3f);
}

RestResult<TestSamples> test_samples(pos_core::db::Connection& conn, const pos_core::clock::Clock& clock,
                                     const PrinterConfig& printer) {
  const env::Ctx ctx = TRY(env::Ctx::load(conn, std::nullopt, clock));
  TestSamples out;
  const auto local = clock.local_at(clock.now(), ctx.profile.time_zone());
  out.time_text = date::format("%Y-%m-%d %H:%M", date::floor<std::chrono::minutes>(local.local));
  const PrintOptions options = TRY(load_print_options(conn));
  const bool kds_flag = env::flag(ctx.settings, "kot_print_with_kds", true);
  std::set<std::string> names;
  for (const PrinterConfig& p : TRY(load_printers(conn))) names.insert(p.name);
  // The printer under test is added by hand, so it counts as known even when it is not among the
  // stored ones.
  names.insert(printer.name);
  const auto stations = TRY(store::masters(conn, "kitchen_station"));
  const auto translations = TRY(store::masters(conn, "item_translation"));
  const auto groups = TRY(store::masters(conn, "modifier_group"));
  const auto arabic = TRY(arabic_item_names(conn));

  if (options.kot_mode != KotMode::Off) {
    for (const json::Value& station : stations) {
      if (disabled(station) || !station_prints_tickets(station, kds_flag)) continue;
      const auto station_printer = text_at(station, "printer_name");
      const bool here = station_printer && *station_printer == printer.name;
      // A station is unknown when it names no printer or one that is not in the set. Its tickets
      // count for this page only if the option sends them to the bill printer and this printer
      // prints receipts; a station that names another known printer is left out.
      const bool unknown = !station_printer || !names.contains(*station_printer);
      if (!here && !(unknown && options.kot_on_bill_printer && printer.receipt)) continue;
      TestSample sample;
      sample.label = text_at(station, "station_name").value_or(text_at(station, "name").value_or(""));
      sample.language = text_at(station, "second_language");
      if (sample.language) {
        const auto map = second_language_names(*sample.language, translations, groups, arabic).items;
        const auto listed = station_items(station);
        std::vector<std::string> codes;
        for (const auto& [code, name] : map) codes.push_back(code);
        // Items listed at the station come first, then the others, both by code. With codes A, B,
        // C, D and only D listed, the three samples are D, A and B.
        std::stable_sort(codes.begin(), codes.end(), [&](const std::string& a, const std::string& b) {
          const bool la = std::find(listed.begin(), listed.end(), a) != listed.end();
          const bool lb = std::find(listed.begin(), listed.end(), b) != listed.end();
          if (la != lb) return la;
          return a < b;
        });
        for (std::size_t i = 0; i < codes.size() && i < 3; ++i) sample.names.push_back(map.at(codes[i]));
      }
      out.samples.push_back(std::move(sample));
    }
  }
  // Stands apart from the ticket mode, so a receipt printer gets this sample even with kitchen
  // tickets off. The language stays empty unless the company is bilingual, and test_job then
  // prints "English only".
  if (printer.receipt) {
    const auto company = ctx.profile.company_view();
    TestSample bills{"Bills and receipts", {}, std::nullopt};
    if (doc::bilingual(company)) {
      bills.language = "ar";
      if (company.company_name_ar)
        if (auto n = doc::filled(*company.company_name_ar)) bills.names.push_back(*n);
      if (auto t = doc::filled(doc::ar_of(doc::wording(company).receipt))) bills.names.push_back(*t);
    }
    out.samples.push_back(std::move(bills));
  }
  return out;
}

RestResult<pos_core::escpos::Bytes> test_job(const PrinterConfig& printer, const TestSamples& samples,
                                             const pos_core::text_raster::TextRaster* raster) {
  const auto& profile = printer.profile;
  EscPos b = TRY(EscPos::make(profile));
  b.align(Align::Center);
  b.bold(true);
  b.size(2);
  TRY(b.line("TEST PRINT"));
  b.normal();
  b.align(Align::Center);
  b.bold(true);
  TRY(b.line(printable(b, printer.name)));
  b.normal();
  b.align(Align::Left);
  TRY(b.line(samples.time_text));
  TRY(b.rule());
  const bool network = printer.connection == PrinterConnection::Network;
  const std::string where =
      network ? fmt::format("{}:{}", pos_core::text::trim(printer.host), printer.port) : printer.queue.value_or("");
  const std::pair<std::string, std::string> rows[] = {
      {network ? "Address" : "Printer", where},
      {"Paper", fmt::format("{} mm", profile.paper_mm)},
      {"Dots / columns", fmt::format("{} / {}", profile.dots, profile.chars)},
      {"QR", profile.native_qr ? "printer" : "image"},
      {"Bills and receipts", printer.receipt ? "yes" : "no"},
  };
  for (const auto& [label, value] : rows) TRY(b.columns(label, printable(b, value)));
  std::vector<std::string> pages;
  for (const auto& slot : profile.codepages)
    pages.push_back(fmt::format("{} ({})", pos_core::escpos::codepage_name(slot.page), slot.number));
  TRY(b.line(fmt::format("Code pages: {}", fmt::join(pages, ", "))));
  TRY(b.line(printable(b, "Àé Çñ Üö £ € ¥")));
  std::string ruler;
  // Prints one digit per column, 1 to 9 and then 0, so a line of 48 ends in 8. If it wraps on
  // paper, the profile has more columns than the printer can fit.
  for (int i = 1; i <= profile.chars; ++i) ruler += static_cast<char>('0' + i % 10);
  TRY(b.line(ruler));
  const TextStyle names_style{test_text_size(profile), 1.0f, 255, false};
  for (const TestSample& s : samples.samples) {
    TRY(b.rule());
    b.bold(true);
    TRY(b.line(printable(b, fmt::format("{} [{}]", s.label, s.language.value_or("en")))));
    b.bold(false);
    if (!s.language) {
      TRY(b.line("English only"));
      continue;
    }
    bool any = false;
    // line_any stands left of the ||, so the remaining names are still printed after one has
    // succeeded; the other way round, the first success would skip them.
    for (const std::string& name : s.names) any = TRY(line_any(b, raster, name, names_style)) || any;
    if (!any) TRY(b.line(printable(b, fmt::format("No names in [{}] could be printed", *s.language))));
  }
  TRY(b.rule());
  // The code holds the printer's name and the time from the page, so a scan can be compared with
  // the printed text.
  TRY(b.qr(fmt::format("tavelo-test:{}:{}", printer.name, samples.time_text),
           pos_core::escpos::QrOptions{Align::Center, pos_core::escpos::QrLevel::M, 6}));
  b.feed(1);
  b.cut();
  // The builder gives up its bytes here, so nothing can be added to b after this.
  return std::move(b).into_bytes();
}

}  // namespace restaurant_core::printing
