/*
 * Holds the rules for opening and closing the day as plain functions over values: nothing here
 * reads the database or the clock. Amounts travel as text and are parsed by dec or straight into
 * Decimal before any arithmetic or comparison, while reasons are reduced to single-spaced words
 * before they are measured. The opening side in day.cpp uses DayOf, the message texts, dec,
 * open_reason, counted_for and flag_on. For a close, check_floor decides whether open orders stand
 * in the way, counted_rows prepares the rows the count checks can compare, and close_note puts the
 * outcome into words.
 */
#include "restaurant_core/service/day/day_close.hpp"

#include <algorithm>

#include "pos_core/base/utf8.hpp"
#include "pos_core/base/white_space.hpp"
#include "pos_core/json/schema.hpp"
#include "restaurant_core/day/business_day.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::service::day_close {

namespace json = pos_core::json;
namespace ws = pos_core::white_space;
using pos_core::types::ShiftAmount;
using pos_core::types::ShiftView;

namespace {

constexpr std::size_t kReasonMin = 3;
constexpr std::size_t kReasonMax = 140;

void drop_mode(std::vector<ShiftAmount>& rows, std::string_view mode) {
  std::erase_if(rows, [&](const ShiftAmount& r) { return r.mode_of_payment == mode; });
}

}  // namespace

// Dates are compared as text, which gives calendar order because they are written year first with
// fixed widths: "2024-04-30" sorts before "2024-05-01". Without a shift date the answer is false.
bool DayOf::behind() const { return shift_business_date && *shift_business_date < business_date; }

std::string shown_date(std::string_view text) {
  // Text that is not a date is returned unchanged, so the fixed positions below are cut only from
  // a real one: "2024-05-01" becomes "01-05-2024".
  if (!business_day::read_date(text)) return std::string(text);
  return std::string(text.substr(8, 2)) + "-" + std::string(text.substr(5, 2)) + "-" + std::string(text.substr(0, 4));
}

std::string day_already_open(std::string_view till, std::string_view date) {
  return "Day already opened for " + std::string(till) + " on " + shown_date(date);
}

std::string earlier_day_still_open(std::string_view till, std::string_view date) {
  return "The day of " + shown_date(date) + " is still open on " + std::string(till) + ": close it in Day Close first";
}

// The label goes in front of the error text, so the user sees which amount was not readable.
RestResult<pos_core::Decimal> dec(std::string_view text, std::string_view label) {
  auto d = pos_core::Decimal::from_plain_text(ws::trim(text));
  if (!d) return error::fail(RestError(ErrorCode::Validation, std::string(label) + ": not an amount"));
  return std::move(*d);
}

std::string words(std::string_view text);

RestResult<std::string> open_reason(const std::optional<std::string>& reason) {
  std::string joined = words(reason.value_or(""));
  // Counting up to one past the maximum is enough to tell a text of 140 characters from a longer
  // one. A missing reason counts as 0 and is refused like one that is too short.
  const std::size_t n = pos_core::utf8::count(joined, kReasonMax + 1);
  if (n < kReasonMin || n > kReasonMax) return error::fail(RestError(ErrorCode::Validation, std::string(kReasonLength)));
  return joined;
}

// Removes one payment mode from the expected, counted and difference lists together, so no list
// still shows a mode the others lack. The shift is a copy, and the caller's own stays whole.
ShiftView without_mode(ShiftView shift, const std::optional<std::string>& mode) {
  if (!mode) return shift;
  drop_mode(shift.expected, *mode);
  if (shift.counted) drop_mode(*shift.counted, *mode);
  if (shift.difference) drop_mode(*shift.difference, *mode);
  return shift;
}

// A device name of only spaces counts as no name, and the short name is used. With neither, the
// result is empty text.
std::string counter_name(const std::optional<pos_core::repo::device::DeviceRow>& device) {
  if (!device) return {};
  if (device->device_name && !ws::trim(*device->device_name).empty()) return *device->device_name;
  return device->device_short.value_or("");
}

// None means the mode was not counted, which callers must keep apart from a counted amount of
// zero.
std::optional<std::string> counted_for(const ShiftView& shift, std::string_view mode) {
  if (!shift.counted) return std::nullopt;
  for (const auto& row : *shift.counted)
    if (row.mode_of_payment == mode) return row.amount;
  return std::nullopt;
}

// A setting that is absent or cannot be read as a check counts as off.
bool flag_on(const json::Value& settings, std::string_view key) {
  return values::check(values::member(settings, key)).value_or(false);
}

pos_core::json::schema::Schema DayReportResult::schema() {
  // Describes the text body() builds by hand, so a key added or renamed in one must be changed in
  // the other.
  return pos_core::json::schema::named("DayReportResult", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    Schema print = object({field("ok", boolean()), field("printer", nullable(text())), field("problem", nullable(text())),
                           field("unconfirmed", boolean())});
    return object({field("report", of<day_report::DayReport>()), field("print", nullable(print))});
  });
}

std::string DayReportResult::body() const {
  std::string out = R"({"report":)";
  json::write_text(report, out);
  out += R"(,"print":)";
  // A missing print outcome is written as null, so the key is there either way, as the schema
  // declares.
  if (print) {
    // Every key of the outcome, "unconfirmed" included when false.
    json::Value outcome = json::Value::object();
    outcome.push_member("ok", print->ok);
    outcome.push_member("printer", print->printer ? json::Value(*print->printer) : json::Value());
    outcome.push_member("problem", print->problem ? json::Value(*print->problem) : json::Value());
    outcome.push_member("unconfirmed", print->unconfirmed);
    out += json::to_string(outcome);
  } else {
    out += "null";
  }
  out += '}';
  return out;
}

// Drops space at both ends and joins the words with one space, so "  late   start " becomes "late
// start" and padding cannot make up a minimum length.
std::string words(std::string_view text) {
  std::string joined;
  for (std::string_view word : ws::split(text)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return joined;
}

// Unlike open_reason, this treats a blank reason as none instead of refusing it; only the maximum
// length is an error.
RestResult<std::optional<std::string>> clean_reason(const std::optional<std::string>& reason) {
  if (!reason) return std::optional<std::string>{};
  std::string joined = words(*reason);
  if (joined.empty()) return std::optional<std::string>{};
  if (pos_core::utf8::count(joined, kCloseReasonMax + 1) > kCloseReasonMax)
    return error::fail(RestError(ErrorCode::Validation,
                                 "The reason is longer than " + std::to_string(kCloseReasonMax) + " characters"));
  return std::optional<std::string>(std::move(joined));
}

// Blocking must be asked for by the word "block", in any case and with spaces around it allowed. A
// missing setting, another type or another word means open orders do not block.
bool blocks_open_orders(const json::Value& settings) {
  if (!settings.is_object()) return false;
  const json::Value* v = settings.find("open_orders_at_day_close");
  if (!v || !v->is_string()) return false;
  std::string rule(ws::trim(v->as_string()));
  std::ranges::transform(rule, rule.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return rule == "block";
}

namespace {

std::string labels_of(const std::vector<OpenOrderView>& orders) {
  std::string out;
  for (const auto& o : orders) {
    if (!out.empty()) out += ", ";
    out += o.label;
  }
  return out;
}

}  // namespace

// Bills partly paid in equal shares stop the close first, whatever the settings. Open orders pass
// only when blocking is off and the user chose to carry them over; with blocking on, carry_over
// has no effect.
RestResult<void> check_floor(const Floor& floor, bool block, bool carry_over) {
  if (!floor.part_paid.empty())
    return error::fail(error::conflict("Finish the bill paid in equal parts first: " + labels_of(floor.part_paid)));
  if (floor.open_orders.empty() || (!block && carry_over)) return {};
  return error::fail(error::conflict(std::to_string(floor.open_orders.size()) +
                                     " orders are still open: " + labels_of(floor.open_orders) +
                                     (block ? ". Void or tender them to continue"
                                            : ". Bill them, or carry them to the next day")));
}

// The provider mode is not taken from the cashier's count: its row is replaced by the expected
// one, so it cannot show a difference. With 80 expected and 75 entered for that mode, the row says
// 80. If nothing is expected for the mode, it has no row at all.
std::vector<ShiftAmount> counted_rows(const std::vector<ShiftAmount>& counted,
                                      const std::optional<std::string>& provider_mode,
                                      const std::vector<ShiftAmount>& expected) {
  std::vector<ShiftAmount> rows;
  for (const auto& row : counted)
    if (!provider_mode || ws::trim(row.mode_of_payment) != *provider_mode) rows.push_back(row);
  if (provider_mode) {
    auto it = std::ranges::find(expected, *provider_mode, &ShiftAmount::mode_of_payment);
    if (it != expected.end()) rows.push_back(*it);
  }
  return rows;
}

namespace {

// Each expected amount against the first count of its mode: (any differs,
// any is short).
RestResult<std::pair<bool, bool>> compare_counts(const std::vector<ShiftAmount>& expected,
                                                 const std::vector<ShiftAmount>& counted) {
  std::pair<bool, bool> out{false, false};
  // Only expected modes are walked, so a mode that was counted but not expected does not affect
  // either answer. With 50 expected, a count of 60 differs without being short, and a count of 40
  // is both.
  for (const auto& row : expected) {
    const pos_core::Decimal want = TRY(dec(row.amount, row.mode_of_payment));
    auto it = std::ranges::find_if(counted, [&](const ShiftAmount& c) { return ws::trim(c.mode_of_payment) == row.mode_of_payment; });
    // A mode with no count is taken as zero, so an expected 50 that nobody counted is both
    // different and short.
    const pos_core::Decimal got = it == counted.end() ? pos_core::Decimal() : TRY(dec(it->amount, row.mode_of_payment));
    if (got != want) out.first = true;
    if (got < want) out.second = true;
  }
  return out;
}

}  // namespace

RestResult<bool> count_differs(const std::vector<ShiftAmount>& expected, const std::vector<ShiftAmount>& counted) {
  return TRY(compare_counts(expected, counted)).first;
}

RestResult<bool> count_short(const std::vector<ShiftAmount>& expected, const std::vector<ShiftAmount>& counted) {
  return TRY(compare_counts(expected, counted)).second;
}

// Joins the reason, the carried orders and the approval with ". ", leaving out the parts that do
// not apply. The approval comes last, so it is the first part to be cut when the note is too long.
std::string close_note(const std::optional<std::string>& reason, const std::vector<OpenOrderView>& carried,
                       std::string_view manager_name) {
  std::vector<std::string> parts;
  if (reason) parts.push_back(*reason);
  if (!carried.empty())
    parts.push_back("Carried to the next day: " + std::to_string(carried.size()) + " open orders (" + labels_of(carried) +
                    ")");
  parts.push_back("Closed with the approval of " + std::string(manager_name));
  std::string note;
  for (const auto& p : parts) {
    if (!note.empty()) note += ". ";
    note += p;
  }
  // Cut at a character boundary.
  std::size_t pos = 0;
  // The limit counts characters while pos counts bytes, so a character of several bytes is kept
  // whole or dropped whole.
  for (std::size_t n = 0; n < kCloseNoteMax && pos < note.size(); ++n) pos += pos_core::utf8::next(note, pos).len;
  note.resize(std::min(pos, note.size()));
  return note;
}

// Adds up what is still owed, total less paid. Orders of 120 with 20 paid and of 45 with nothing
// paid give 145. An amount that does not parse is taken as zero, so this sum cannot fail.
pos_core::Decimal carried_amount(const std::vector<OpenOrderView>& carried) {
  pos_core::Decimal sum;
  for (const auto& o : carried) {
    auto total = pos_core::Decimal::from_plain_text(ws::trim(o.total));
    auto paid = pos_core::Decimal::from_plain_text(ws::trim(o.paid));
    sum = sum + (total ? *total : pos_core::Decimal()) - (paid ? *paid : pos_core::Decimal());
  }
  return sum;
}

}  // namespace restaurant_core::service::day_close
