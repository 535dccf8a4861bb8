/*
 * Helpers for opening and closing a business day: they word the refusals, check typed amounts and
 * reasons, and look up or remove one payment mode in a shift. They work on the values passed in
 * and keep no state, so no order of calls is needed. Bad typed input comes back as a Validation
 * error, while the lookups answer absent data with an empty value or false.
 */
#include "restaurant_core/service/day_close.hpp"

#include <algorithm>

#include "pos_core/base/utf8.hpp"
#include "pos_core/base/white_space.hpp"
#include "restaurant_core/business_day.hpp"

namespace restaurant_core::service::day_close {

namespace json = pos_core::json;
namespace ws = pos_core::white_space;
using pos_core::types::ShiftAmount;
using pos_core::types::ShiftView;

namespace {

// Both bounds are allowed lengths, measured after the white space has been collapsed.
constexpr std::size_t kReasonMin = 3;
constexpr std::size_t kReasonMax = 140;

void drop_mode(std::vector<ShiftAmount>& rows, std::string_view mode) {
  std::erase_if(rows, [&](const ShiftAmount& r) { return r.mode_of_payment == mode; });
}

}  // namespace

// Without a shift date the answer is false, and so it is when the two dates are equal.
bool DayOf::behind() const { return shift_business_date && *shift_business_date < business_date; }

// Turns 2025-03-09 into 09-03-2025 by cutting at fixed positions, which is why `read_date` must
// accept the text first. Other text is returned unchanged.
std::string shown_date(std::string_view text) {
  if (!business_day::read_date(text)) return std::string(text);
  return std::string(text.substr(8, 2)) + "-" + std::string(text.substr(5, 2)) + "-" + std::string(text.substr(0, 4));
}

std::string day_already_open(std::string_view till, std::string_view date) {
  return "Day already opened for " + std::string(till) + " on " + shown_date(date);
}

std::string earlier_day_still_open(std::string_view till, std::string_view date) {
  return "The day of " + shown_date(date) + " is still open on " + std::string(till) + ": close it in Day Close first";
}

RestResult<pos_core::Decimal> dec(std::string_view text, std::string_view label) {
  auto d = pos_core::Decimal::from_plain_text(ws::trim(text));
  if (!d) return error::fail(RestError(ErrorCode::Validation, std::string(label) + ": not an amount"));
  return std::move(*d);
}

// Joins the words with single spaces, so "  a   b " becomes "a b", three characters and just long
// enough. An absent reason counts as empty and is refused.
RestResult<std::string> open_reason(const std::optional<std::string>& reason) {
  const std::string text = reason.value_or("");
  std::string joined;
  for (std::string_view word : ws::split(text)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  // The limit passed is one above the maximum, so a count that stops there still reads as too
  // long.
  const std::size_t n = pos_core::utf8::count(joined, kReasonMax + 1);
  if (n < kReasonMin || n > kReasonMax) return error::fail(RestError(ErrorCode::Validation, std::string(kReasonLength)));
  return joined;
}

// Works on its own copy of the shift. The mode leaves all three lists together, so no difference
// remains for a mode that is no longer expected.
ShiftView without_mode(ShiftView shift, const std::optional<std::string>& mode) {
  if (!mode) return shift;
  drop_mode(shift.expected, *mode);
  if (shift.counted) drop_mode(*shift.counted, *mode);
  if (shift.difference) drop_mode(*shift.difference, *mode);
  return shift;
}

// A blank device name falls back to the short name; a name that is not blank is returned
// untrimmed.
std::string counter_name(const std::optional<pos_core::repo::device::DeviceRow>& device) {
  if (!device) return {};
  if (device->device_name && !ws::trim(*device->device_name).empty()) return *device->device_name;
  return device->device_short.value_or("");
}

// Nothing is returned both for a shift not yet counted and for a mode missing from the count.
std::optional<std::string> counted_for(const ShiftView& shift, std::string_view mode) {
  if (!shift.counted) return std::nullopt;
  for (const auto& row : *shift.counted)
    if (row.mode_of_payment == mode) return row.amount;
  return std::nullopt;
}

// A JSON true is needed: a missing key, 1 or "true" all read as off.
bool flag_on(const json::Value& settings, std::string_view key) {
  if (!settings.is_object()) return false;
  const json::Value* v = settings.find(key);
  return v && v->is_bool() && v->as_bool();
}

}  // namespace restaurant_core::service::day_close
