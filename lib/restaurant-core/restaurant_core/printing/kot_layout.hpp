// The layout of one kitchen ticket for one printer, in two forms: the
// station form (the whole ticket for its station's printer) and the route
// form (the slip of one printer route: only its lines, under the printer's
// name; a `SlipTarget` is given).
//
// `kot_job` lays out only: kitchen printing gathers everything into a
// `KotJobInput` (station name, item names, second-language names, the time
// texts, the ten `KotLabels`, fonts, waiter, the voided lines, the provider
// labels, the slip target, the cancelled flag). From the top: the title
// (double size when it fits twice, else double height), in the route form
// the Arabic printer name and the station name line, the "#" number line
// (double height, bold), the flags ("RUSH / REFIRE"), "REPRINT" (a route
// slip printed before, or any ticket marked `reprint`), the
// cancelled or void banner, the table or order-type ("Takeaway") and
// order-number line (`order_name`), an Arabic ticket's order type
// ("سفري"), the guest of an order without a table, the provider, the
// waiter and time line, a rule, each line of the ticket ("2 x Burger",
// "VOID 2 x Burger", double size when it fits twice) with its
// second-language name, modifiers ("  + 2 x Cheese"), notes ("  * ..."),
// seat and course in words ("  Seat 2 / Course: Mains", on an Arabic ticket
// with its Arabic line), a rule, the cancelled footer, and the cut. Item names, modifiers and notes that the code pages
// cannot hold are drawn with the print fonts (`line_any`), so a note typed in
// Arabic reaches the kitchen as written; so are the title, the station name,
// the provider label and the two-column lines (`line_or_drawn`,
// `columns_or_drawn`: an Arabic waiter's name is drawn on a line of its own,
// the time under it at the right), which fall back to `printable` ("?")
// only when no font covers them. The number line is made `printable`.
//
// Also here: `order_type_label`, `course_label` (the courses the till
// offers, "starter", "main", "dessert" and "drink", as the screens name
// them, in English and Arabic; any other course as it is, trimmed),
// `second_language_names` and `text_at`.
//
// Pure functions; any number of tickets may be laid out at once.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pos_core/escpos/builder.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/text_raster/text_raster.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/orders/record.hpp"

namespace restaurant_core::printing {

struct KotLabels {
  std::string table = "Table";
  std::string rush = "RUSH";
  std::string refire = "REFIRE";
  std::string void_label = "VOID";
  std::string seat = "Seat";
  std::string course = "Course";
  std::string cancelled_banner = "CANCELLED - DO NOT PREPARE";
  std::string void_banner = "VOID - STOP, DO NOT PREPARE";
  std::string cancelled_footer = "Not on the order: it was changed at the till while the outlet hub was down";
  std::string reprint = "REPRINT";
};

struct SecondLanguageNames {
  std::map<std::string, std::string> items;                                  // item code -> name
  std::map<std::pair<std::string, std::string>, std::string> modifiers;      // (group, option id) -> name
};

struct SlipTarget {
  std::optional<std::string> printer_name_ar;
  std::vector<std::string> lines;
  std::string printer_name;
  std::string date_time;  // "%d/%m/%Y %H:%M"
  bool printed_before = false;
  bool arabic = false;
};

struct KotJobInput {
  std::string station_name;
  std::map<std::string, std::string> item_names;
  SecondLanguageNames second_language;
  std::string time_text;  // "%H:%M"
  KotLabels labels;
  std::optional<std::string> table_label;
  const pos_core::text_raster::TextRaster* fonts = nullptr;
  std::optional<std::string> waiter_name;
  std::optional<std::vector<std::string>> only_lines;
  std::optional<std::string> provider_label;
  std::optional<std::string> provider_label_ar;
  std::optional<SlipTarget> slip;
  bool cancelled = false;
  // The ticket may already be on paper (printed by another device): "REPRINT"
  // in either form, as on a route slip printed before.
  bool reprint = false;
  // The station form's second language is Arabic (the route form's is the
  // slip target's).
  bool arabic = false;
};

RestResult<pos_core::escpos::Bytes> kot_job(const pos_core::escpos::PrinterProfile& profile,
                                            const record::OrderRecord& order, const record::KotRecord& ticket,
                                            const KotJobInput& input);

std::pair<std::string, std::optional<std::string>> order_type_label(std::string_view order_type);

std::pair<std::string, std::optional<std::string>> course_label(std::string_view course);

std::optional<std::string> text_at(const pos_core::json::Value& value, std::string_view key);

SecondLanguageNames second_language_names(std::string_view language,
                                          const std::vector<pos_core::json::Value>& item_translations,
                                          const std::vector<pos_core::json::Value>& modifier_groups,
                                          const std::map<std::string, std::string>& arabic_item_names);

}  // namespace restaurant_core::printing
