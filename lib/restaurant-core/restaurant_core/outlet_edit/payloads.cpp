/*
 * Checks what the editor sent against the stored masters and turns it into event payloads,
 * stopping at the first broken rule. For a table, identity is settled first, then floor and
 * section, then clashes with other tables. Drawing a new id advances the stored counter before the
 * later checks run, so a refusal gives the number back only if the caller abandons its
 * transaction. For items, the rate texts from channel_prices are the input sizes_payload needs to
 * find the cheapest channel.
 */
#include "restaurant_core/outlet_edit/payloads.hpp"

#include <algorithm>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "restaurant_core/outlet_edit/apply.hpp"
#include "restaurant_core/outlet_edit/edits.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::outlet_edit {

namespace json = pos_core::json;
using pos_core::db::Connection;
using values::member;
using values::trimmed_text;

namespace {

RestError refused(std::string text) { return RestError(ErrorCode::Validation, std::move(text)); }

// Only A to Z are folded; other bytes must match exactly, so "PATIO" equals "patio" but accented
// letters in different case stay different.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

json::Value int_or_null(const std::optional<std::int64_t>& n) { return n ? json::Value(*n) : json::Value(nullptr); }

}  // namespace

RestResult<json::Value> table_payload(Connection& conn, const env::Ctx& ctx, const json::Value& edit,
                                      std::string_view manager, std::string_view at) {
  const auto tables = TRY(store::masters(conn, "restaurant_table"));
  std::string name;
  // Points into `tables`, which therefore has to stay alive and unchanged until the payload is
  // built.
  const json::Value* stored = nullptr;
  // A blank name counts as missing and so means a new table.
  if (auto given = trimmed_text(member(edit, "name"))) {
    for (const json::Value& t : tables)
      if (trimmed_text(member(t, "name")) == *given) stored = &t;
    if (!stored) return error::fail(RestError(ErrorCode::NotFound, "Table " + *given + " not found"));
    // Checked after the lookup, so an unknown table is reported as not found even when its id has
    // a form the till may not change.
    if (!event_id_ok(*given))
      return error::fail(refused("Table " + *given + " cannot be changed from the till; change it in ERPNext"));
    name = *given;
  } else {
    name = TRY(next_id(conn, "T", device_code(ctx.device_short, ctx.device_id)));
  }
  const std::string floor = trimmed_text(member(edit, "floor")).value_or("");
  if (!TRY(store::master(conn, "restaurant_floor", floor)))
    return error::fail(refused("Floor " + floor + " is not a floor of this outlet"));
  const auto section = trimmed_text(member(edit, "section"));
  // The section is optional, but a given one must exist and belong to the chosen floor; a section
  // that records no floor is compared as an empty text.
  if (section) {
    auto record = TRY(store::master(conn, "restaurant_section", *section));
    if (!record || trimmed_text(member(*record, "floor")).value_or("") != floor)
      return error::fail(refused("Section " + *section + " is not on floor " + floor));
  }
  const std::string label = trimmed_text(member(edit, "table_label")).value_or("");
  const auto number = int_value(member(edit, "table_number"));
  for (const json::Value& t : tables) {
    // The table itself is skipped, so an edit may keep its own label and number.
    if (trimmed_text(member(t, "name")) == name) continue;
    if (same_ignoring_ascii_case(trimmed_text(member(t, "table_label")).value_or(""), label))
      return error::fail(refused("Another table of this outlet is called " + label));
    // Without the first test, two tables that both lack a number would compare as equal.
    if (number && int_value(member(t, "table_number")) == number)
      return error::fail(refused("Another table of this outlet has number " + std::to_string(*number)));
  }
  auto active = int_value(member(edit, "active"));
  // The test is for presence, not value: an explicit 0 in the edit stays 0 and is not replaced by
  // the stored flag.
  if (!active && stored) active = int_value(member(*stored, "active"));
  json::Value payload = json::Value::object();
  payload.push_member("active", active.value_or(1));
  payload.push_member("approved_by", std::string(manager));
  payload.push_member("at", std::string(at));
  payload.push_member("floor", floor);
  payload.push_member("local_id", name);
  // Seats that are missing or do not read as a whole number are sent as null.
  payload.push_member("seats", int_or_null(int_value(member(edit, "seats"))));
  payload.push_member("section", section ? json::Value(*section) : json::Value(nullptr));
  payload.push_member("table_label", label);
  payload.push_member("table_number", int_or_null(number));
  return payload;
}

// The result carries no channel names, since the caller needs only the amounts. A channel without
// a rate adds nothing, so the list may be shorter than the number of channels.
RestResult<std::vector<std::string>> channel_prices(Connection& conn, std::string_view code, const json::Value& prices) {
  std::vector<std::string> out;
  for (std::string_view key : {"dine_in", "takeaway", "delivery"})
    if (auto rate = rate_at(prices, key)) out.push_back(*rate);
  const auto records = TRY(store::item_masters(conn, "channel_price", code));
  const auto providers = TRY(pricing::providers(conn));
  const json::Value* named = prices.is_object() ? prices.find("providers") : nullptr;
  for (const auto& p : providers) {
    // Being named is what counts, even with null: such a provider has its price cleared, so the
    // current rate must not step in for it.
    if (named && named->is_object() && named->find(p.name)) {
      if (auto rate = rate_at(prices, "providers." + p.name)) out.push_back(*rate);
    } else if (auto rate = plain_rate(records, p.price_list, code)) {
      out.push_back(rate->to_string());
    }
  }
  return out;
}

RestResult<json::Value> sizes_payload(const std::vector<sizes::SizeInput>& list, const json::Value& prices,
                                      const std::vector<std::string>& rates, std::uint32_t precision) {
  json::Value out = json::Value::array();
  // Returned before the default price and the rates are looked at, so an item without sizes needs
  // neither.
  if (list.empty()) return out;
  const std::string base = rate_at(prices, "default").value_or("");
  if (auto problem = sizes::size_problem(list, base, precision))
    return error::fail(refused(sizes::size_problem_message(*problem)));
  if (auto base_minor = sizes::minor(base, precision)) {
    // Starts at the default price, so that price counts as a channel even when `rates` is empty.
    std::int64_t lowest = *base_minor;
    for (const std::string& r : rates) {
      // An unreadable rate is refused, not skipped, because the cheapest channel could not be
      // known without it.
      auto m = sizes::minor(r, precision);
      if (!m) return error::fail(refused(sizes::size_problem_message("bad_price")));
      lowest = std::min(lowest, *m);
    }
    for (const auto& s : list) {
      auto price = sizes::minor(s.price, precision);
      if (!price) break;
      // Works in minor units at the given precision. With a base of 1000, a lowest rate of 800 and
      // a size at 100, the sum is 800 + (100 - 1000) = -100 and is refused; a size at 200 gives
      // exactly 0 and passes.
      if (lowest + (*price - *base_minor) < 0)
        return error::fail(refused(sizes::size_problem_message("negative_channel_price")));
    }
  }
  for (const auto& s : list) {
    json::Value e = json::Value::object();
    e.push_member("name", std::string(pos_core::text::trim(s.name)));
    const auto name_ar = s.name_ar ? std::string(pos_core::text::trim(*s.name_ar)) : std::string();
    // A blank Arabic name is sent as null, the same as a missing one.
    e.push_member("name_ar", name_ar.empty() ? json::Value(nullptr) : json::Value(name_ar));
    auto price = pos_core::Decimal::from_text(pos_core::text::trim(s.price));
    e.push_member("price", pos_core::money::fmt(price ? *price : pos_core::Decimal(0), precision));
    e.push_member("is_default", s.is_default ? 1 : 0);
    out.push(std::move(e));
  }
  return out;
}

}  // namespace restaurant_core::outlet_edit
