/*
 * Turns loosely typed edit payloads and stored counter texts into strict ids, numbers and label
 * texts. Digits from both sources go through whole_number, so a counter and a payload field follow
 * the same number rules, except that int_value trims first. next_id is the one function here that
 * touches the database; the rest depend on their arguments alone.
 */
#include "restaurant_core/outlet_edit/edits.hpp"

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "pos_core/base/text.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::outlet_edit {

namespace json = pos_core::json;
using values::member;
using values::trimmed_text;

namespace {

bool id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// A signed decimal without white space: an optional sign, then digits only.
std::optional<std::int64_t> whole_number(std::string_view text) {
  // std::from_chars takes a leading "-" but no "+", so the plus is removed by hand.
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  // With the plus gone, "+-3" would otherwise be read as -3.
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // A stop before the end means trailing characters, as in "1x"; the error code also covers a
  // value beyond 64 bits.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

bool event_id_ok(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text)
    if (!id_char(c)) return false;
  return true;
}

std::string device_code(std::string_view device_short, std::string_view device_id) {
  // Sixteen characters is far tighter than the 64 of event_id_ok, which leaves room for the kind,
  // the dashes and up to 19 digits.
  if (!device_short.empty() && device_short.size() <= 16 && event_id_ok(device_short)) return std::string(device_short);
  // The zero padding keeps the code at 17 characters whatever the hash value is.
  return fmt::format("D{:016x}", values::fnv1a64(device_id));
}

RestResult<std::string> next_id(pos_core::db::Connection& conn, std::string_view kind, std::string_view code) {
  const std::string key = "next_" + std::string(kind) + "_seq";
  const auto stored = TRY(store::meta(conn, key));
  std::int64_t n = 0;
  // The largest value is turned away because adding one to it would overflow a signed integer,
  // which is undefined. The text is not trimmed, so " 4" restarts the count at 1.
  if (stored)
    if (auto read = whole_number(*stored); read && *read < std::numeric_limits<std::int64_t>::max()) n = *read;
  ++n;
  const std::string text = std::to_string(n);
  // The counter is written before the id is handed out, so a failed write yields an error and no
  // id.
  TRY(store::set_meta(conn, key, text));
  return std::string(kind) + "-" + std::string(code) + "-" + text;
}

std::string label(std::string_view aggregate_type, const json::Value& payload) {
  std::string_view form = "Item {} · {}";
  std::string_view key = "item_name";
  if (aggregate_type == kProviderType) {
    form = "Service provider {} · {}";
    key = "provider_name";
  } else if (aggregate_type == kTableType) {
    form = "Table {} · {}";
    key = "table_label";
  }
  return fmt::format(fmt::runtime(form), trimmed_text(member(payload, key)).value_or(""), kUpsert);
}

std::optional<std::int64_t> int_value(const json::Value* v) {
  if (!v) return std::nullopt;
  switch (v->kind()) {
    case json::Kind::Bool:
      return v->as_bool() ? 1 : 0;
    case json::Kind::I64:
      return v->as_i64();
    case json::Kind::U64:
      // Casting a larger value would turn it negative, so it counts as unreadable.
      if (v->as_u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(v->as_u64());
    case json::Kind::String:
      return whole_number(pos_core::text::trim(v->as_string()));
    default:
      return std::nullopt;
  }
}

std::string provider_name_of(const json::Value& payload) {
  // A name of white space only counts as missing and falls through to provider_name.
  if (auto name = trimmed_text(member(payload, "name"))) return *name;
  return trimmed_text(member(payload, "provider_name")).value_or("");
}

}  // namespace restaurant_core::outlet_edit
