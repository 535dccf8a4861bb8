// Restaurant documents in the tests' own words: `doc_lines` gives one line
// per block ("# title", "label = value" with "*" for bold, "~ text",
// "item name x qty = amount", "--" for a rule; English texts only) and
// `has_line` finds one; `expect_doc_pictures` draws a document at 576 and
// 384 dots with the print fonts and compares each picture with its golden
// one ("<name>_576", "<name>_384").
//
// Header-only, for the restaurant test target (it defines TAVELO_PRINT_FONTS
// and what paper.hpp needs). One test thread at a time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "restaurant_core/printing/doc.hpp"
#include "restaurant_core/printing/fonts.hpp"
#include "restaurant_testing/paper.hpp"

namespace restaurant_testing {

inline std::vector<std::string> doc_lines(const restaurant_core::printing::doc::Doc& d) {
  namespace doc = restaurant_core::printing::doc;
  std::vector<std::string> out;
  for (const auto& b : d.blocks) {
    if (const auto* t = std::get_if<doc::Title>(&b)) out.push_back("# " + t->text.en);
    if (const auto* r = std::get_if<doc::Row>(&b)) out.push_back(r->label.en + " = " + r->amount + (r->bold ? "*" : ""));
    if (const auto* x = std::get_if<doc::Text>(&b)) out.push_back("~ " + x->text.en);
    if (const auto* i = std::get_if<doc::Item>(&b)) out.push_back("item " + i->name + " x " + i->qty + " = " + i->amount);
    if (std::holds_alternative<doc::Rule>(b)) out.push_back("--");
  }
  return out;
}

inline bool has_line(const std::vector<std::string>& lines, std::string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline const pos_core::text_raster::TextRaster& print_fonts() {
  static const auto raster = *restaurant_core::printing::PrintFonts::load_dir(TAVELO_PRINT_FONTS).raster();
  return raster;
}

inline void expect_doc_pictures(const std::string& name, const restaurant_core::printing::doc::Doc& d) {
  for (const auto& [dots, profile] :
       {std::pair{576, pos_core::escpos::preset_80()}, std::pair{384, pos_core::escpos::preset_58()}}) {
    auto job = restaurant_core::printing::doc::render_all(profile, {d}, &print_fonts());
    ASSERT_TRUE(job) << job.error().message;
    paper::expect_golden(name + "_" + std::to_string(dots), *job, profile.dots);
  }
}

}  // namespace restaurant_testing
