/*
 * Lays out a kitchen ticket from top to bottom in one pass and returns the printer's bytes.
 * `second_language_names` prepares the lookup maps beforehand, and `kot_job` reads them by item
 * code and by modifier group and option. Text goes out as printer characters where the code pages
 * hold it and is drawn with the fonts otherwise. Size, bold and alignment are state of the builder
 * that lasts until changed, so the order of the calls matters and larger or bold parts are
 * followed by a reset.
 */
#include "restaurant_core/printing/kot_layout.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"
#include "restaurant_core/orders/order_name.hpp"
#include "restaurant_core/printing/lines.hpp"

namespace restaurant_core::printing {

namespace {

namespace text = pos_core::text;
using pos_core::escpos::Align;

// Fills the `align` byte of a style where no `Align` value is set; `at` overwrites it when a side
// is fixed.
constexpr std::uint8_t kByDirection = 255;
// The seat and course labels of an Arabic ticket's second line.
constexpr std::string_view kSeatAr = "المقعد";
constexpr std::string_view kCourseAr = "مرحلة التقديم";

TextStyle drawn(float size, float spacing) { return TextStyle{clamp_size(size), spacing, kByDirection, true}; }

TextStyle at(Align align, TextStyle style) {
  style.align = static_cast<std::uint8_t>(align);
  return style;
}

// Counts characters and not bytes: "سفري" is 4 characters in 8 UTF-8 bytes, and a byte count would
// make `big` give up double size too early.
std::size_t chars_of(std::string_view s) { return pos_core::utf8::count(s); }

bool contains(const std::vector<std::string>& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

// An unknown type is made readable and has no Arabic: "car_pickup" becomes "Car pickup".
std::pair<std::string, std::optional<std::string>> order_type_label(std::string_view t) {
  if (t == "dine_in") return {"Dine in", "داخل المطعم"};
  if (t == "takeaway") return {"Takeaway", "سفري"};
  if (t == "delivery") return {"Delivery", "توصيل"};
  std::string out(t);
  std::replace(out.begin(), out.end(), '_', ' ');
  // The range test limits the change to ASCII letters, so the first byte of a longer UTF-8
  // character is left alone. The empty check must come first.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return {out, std::nullopt};
}

// The match is on the trimmed text and is case sensitive: " main " gives "Mains", while "Main"
// stays "Main" without Arabic.
std::pair<std::string, std::optional<std::string>> course_label(std::string_view course) {
  const std::string_view c = text::trim(course);
  if (c == "starter") return {"Starters", "المقبلات"};
  if (c == "main") return {"Mains", "الأطباق الرئيسية"};
  if (c == "dessert") return {"Desserts", "الحلويات"};
  if (c == "drink") return {"Drinks", "المشروبات"};
  return {std::string(c), std::nullopt};
}

// A record that is not an object, a missing key, a value that is not text and a blank text all
// give nullopt, so callers need one test.
std::optional<std::string> text_at(const pos_core::json::Value& value, std::string_view key) {
  const pos_core::json::Value* v = value.is_object() ? value.find(key) : nullptr;
  if (!v || !v->is_string()) return std::nullopt;
  const std::string_view t = text::trim(v->as_string());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

SecondLanguageNames second_language_names(std::string_view language,
                                          const std::vector<pos_core::json::Value>& item_translations,
                                          const std::vector<pos_core::json::Value>& modifier_groups,
                                          const std::map<std::string, std::string>& arabic_item_names) {
  SecondLanguageNames out;
  for (const auto& record : item_translations) {
    auto code = text_at(record, "item_code");
    const pos_core::json::Value* tr = record.is_object() ? record.find("translations") : nullptr;
    if (!code || !tr) continue;
    // `emplace` keeps the entry already there, so the first record for a code wins.
    if (auto name = text_at(*tr, language)) out.items.emplace(*code, *name);
  }
  // Runs after the translations, so these names fill the gaps and do not replace a translation.
  // Run first, they would win.
  if (language == "ar")
    for (const auto& [code, name] : arabic_item_names) out.items.emplace(code, name);
  for (const auto& group : modifier_groups) {
    auto gname = text_at(group, "name");
    const pos_core::json::Value* options = group.is_object() ? group.find("options") : nullptr;
    if (!gname || !options || !options->is_array()) continue;
    for (const auto& option : options->as_array()) {
      auto id = text_at(option, "id");
      if (!id) continue;
      std::optional<std::string> name;
      if (const pos_core::json::Value* tr = option.is_object() ? option.find("translations") : nullptr)
        name = text_at(*tr, language);
      // `name_ar` is the fallback for Arabic when `translations` gives no usable name.
      if (!name && language == "ar") name = text_at(option, "name_ar");
      // The key pairs the group's name with the option's id, because two groups may use the same
      // id. `kot_job` looks it up by the line's `group` and `option`, so those must hold the same
      // texts.
      if (name) out.modifiers.emplace(std::make_pair(*gname, *id), *name);
    }
  }
  return out;
}

// The presence of `in.slip` selects the route form, which changes the title, the time text, the
// source of the Arabic flag and the lines taken. A step that fails returns its error in place of a
// partly built ticket.
RestResult<pos_core::escpos::Bytes> kot_job(const pos_core::escpos::PrinterProfile& profile,
                                            const record::OrderRecord& order, const record::KotRecord& ticket,
                                            const KotJobInput& in) {
  EscPos b = TRY(EscPos::make(profile));
  const float base = base_size(profile);
  const KotLabels& L = in.labels;
  const bool route = in.slip.has_value();
  const bool arabic = route ? in.slip->arabic : in.arabic;
  // With 48 characters to a line, a text of 24 takes size 2 (48 <= 48) and one of 25 takes size 1,
  // since it would no longer fit on one line.
  auto big = [&](std::string_view t) { b.size(2 * chars_of(t) <= profile.chars ? 2 : 1); };

  // A `kot_no` below 1 means no number yet: `printed_no` is used, and without it the line shows a
  // bare "#".
  const std::string number =
      ticket.kot_no >= 1 ? std::to_string(ticket.kot_no) : ticket.printed_no.value_or(std::string());
  // A text line the code pages cannot hold (an Arabic station, waiter or
  // provider name) is drawn with the print fonts, as on the receipts.
  const TextStyle plain{clamp_size(base), 1.0f, kByDirection, false};
  b.align(Align::Center);
  const std::string_view title = route ? in.slip->printer_name : in.station_name;
  big(title);
  TRY(line_or_drawn(b, in.fonts, title, at(Align::Center, drawn(base * 2.0f, 1.0f))));
  if (route) {
    if (in.slip->printer_name_ar && !text::is_blank(*in.slip->printer_name_ar))
      TRY(line_any(b, in.fonts, *in.slip->printer_name_ar, drawn(base * 1.5f, 0.65f)));
    // Ends the title's size, which the station name would otherwise inherit.
    b.normal();
    TRY(line_or_drawn(b, in.fonts, in.station_name, at(Align::Left, plain)));
  }
  b.size(1);
  b.bold(true);
  TRY(b.line(printable(b, "#" + number)));
  std::vector<std::string> flags;
  if (ticket.rush != 0) flags.push_back(L.rush);
  if (ticket.refire != 0) flags.push_back(L.refire);
  if (!flags.empty()) TRY(b.line(fmt::format("{}", fmt::join(flags, " / "))));
  if (in.reprint || (route && in.slip->printed_before)) TRY(b.line(L.reprint));
  // A cancelled ticket shows its own banner even when `only_lines` is given. For the void banner
  // it is enough that the list is present, even if empty.
  if (in.cancelled) TRY(line_wrapped(b, L.cancelled_banner));
  else if (in.only_lines) TRY(line_wrapped(b, L.void_banner));
  b.normal();
  b.align(Align::Left);

  const std::optional<std::string> table_text = order_name::table_text(order, in.table_label);
  const auto type = order_type_label(order.order_type);
  const std::string left = table_text ? fmt::format("{} {}", L.table, *table_text) : type.first;
  const std::string right = "#" + order_name::code(order);
  TRY(columns_or_drawn(b, in.fonts, left, right, plain));
  // Goes with the order type printed at the left, so it is skipped when a table took that place.
  if (!table_text && arabic && type.second) TRY(line_any(b, in.fonts, *type.second, drawn(base, 0.65f)));
  // Without a table the counter matches the bag to its guest by name.
  if (const auto guest = order_name::guest(order); !table_text && guest) {
    b.bold(true);
    // The builder's size matters for printer characters alone; a drawn name takes its size from
    // the style in the next call.
    if (b.can_print_text(*guest)) big(*guest);
    TRY(line_any(b, in.fonts, *guest, TextStyle{clamp_size(base * 1.5f), 1.0f, kByDirection, true}));
    b.normal();
  }
  if (in.provider_label) {
    b.bold(true);
    TRY(line_or_drawn(b, in.fonts, *in.provider_label, drawn(base, 1.0f)));
    b.bold(false);
    if (in.provider_label_ar && !text::is_blank(*in.provider_label_ar))
      TRY(line_any(b, in.fonts, *in.provider_label_ar, drawn(base, 1.0f)));
  }
  // Without a waiter the left column is empty and the time still prints at the right.
  TRY(columns_or_drawn(b, in.fonts, in.waiter_name.value_or(""), route ? in.slip->date_time : in.time_text, plain));
  TRY(b.rule());

  // Full text lines that the code pages cannot hold are drawn, not "?"-ed.
  for (const record::OrderLineRecord& line : order.lines) {
    // The order holds the lines of all its tickets, and the filters add up. With `only_lines` l1
    // and l2 and slip lines l2 and l3, l2 alone prints.
    if (line.kot != ticket.local_id) continue;
    if (in.only_lines && !contains(*in.only_lines, line.line_id)) continue;
    if (route && !contains(in.slip->lines, line.line_id)) continue;
    std::string name = line.item_name.value_or("");
    // The name stored on the line comes first, then the name looked up by code, then the code
    // itself, so the kitchen has something to go by.
    if (!line.item_name) {
      auto it = in.item_names.find(line.item_code);
      name = it != in.item_names.end() ? it->second : line.item_code;
    }
    const std::string item = line.status == "cancelled" ? fmt::format("{} {} x {}", L.void_label, line.qty, name)
                                                        : fmt::format("{} x {}", line.qty, name);
    b.bold(true);
    if (b.can_print_text(item)) {
      big(item);
      TRY(line_wrapped(b, item));
    } else {
      TRY(line_any(b, in.fonts, item, TextStyle{clamp_size(base * 1.5f), 1.0f, kByDirection, true}));
    }
    b.normal();
    // Does not depend on `arabic`: a second name prints for any language the map was built for.
    if (auto it = in.second_language.items.find(line.item_code); it != in.second_language.items.end())
      TRY(line_any(b, in.fonts, it->second, drawn(base * 1.5f, 0.65f)));
    for (const record::LineModifierRecord& m : line.modifiers) {
      const std::string mname = m.name.value_or(m.option);
      // A quantity of 1 is left unsaid ("+ Cheese"), and the same prefix serves the
      // second-language line.
      const std::string prefix = m.qty == "1" ? std::string() : fmt::format("{} x ", m.qty);
      TRY(line_any(b, in.fonts, fmt::format("  + {}{}", prefix, mname), plain));
      if (auto it = in.second_language.modifiers.find({m.group, m.option}); it != in.second_language.modifiers.end())
        TRY(line_any(b, in.fonts, fmt::format("+ {}{}", prefix, it->second), drawn(base, 0.65f)));
    }
    if (line.notes) TRY(line_any(b, in.fonts, fmt::format("  * {}", *line.notes), plain));
    // Both lists are filled in step, and the Arabic one is printed when `arabic` is set. A line
    // with neither seat nor course prints nothing here.
    std::vector<std::string> place, place_ar;
    if (line.seat) {
      place.push_back(fmt::format("{} {}", L.seat, *line.seat));
      place_ar.push_back(fmt::format("{} {}", kSeatAr, *line.seat));
    }
    if (line.course && !text::is_blank(*line.course)) {
      const auto course = course_label(*line.course);
      place.push_back(fmt::format("{}: {}", L.course, course.first));
      // A course without an Arabic name keeps its own text: "soup" appears as "soup" after the
      // Arabic label, so the line is not left incomplete.
      place_ar.push_back(fmt::format("{}: {}", kCourseAr, course.second.value_or(course.first)));
    }
    if (!place.empty()) {
      TRY(line_any(b, in.fonts, fmt::format("  {}", fmt::join(place, " / ")), plain));
      if (arabic) TRY(line_any(b, in.fonts, fmt::format("{}", fmt::join(place_ar, " / ")), drawn(base, 0.65f)));
    }
  }
  TRY(b.rule());
  if (in.cancelled) {
    b.bold(true);
    TRY(line_wrapped(b, L.cancelled_footer));
    b.normal();
  }
  b.cut();
  // Moves the bytes out of the builder, so nothing can be added after the cut.
  return std::move(b).into_bytes();
}

}  // namespace restaurant_core::printing
