/*
 * Finds lines and tickets by id, moves an order state to and from JSON text, and works out line
 * amounts. The text functions hand the whole state to the core's record layer, which uses the read
 * and write pairs below for decimals, decimal lists and paid shares. Each pair must stay in step,
 * since stored states written by one half are read back by the other.
 */
#include "restaurant_core/engine/model.hpp"

#include <charconv>

namespace restaurant_core::engine::model {

namespace json = pos_core::json;

namespace {

// The result points into the vector itself, so adding or erasing elements can leave it dangling;
// look the id up again after such a change.
template <class List>
auto* find_by(List& list, std::string_view id, auto key) {
  for (auto& e : list)
    if (e.*key == id) return &e;
  // The cast gives both returns one deduced type, const or not as the list is; decltype does not
  // run front(), so an empty list is fine.
  return static_cast<decltype(&list.front())>(nullptr);
}

}  // namespace

const Line* OrderState::line(std::string_view id) const { return find_by(lines, id, &Line::line_id); }
Line* OrderState::line(std::string_view id) { return find_by(lines, id, &Line::line_id); }
const Kot* OrderState::kot(std::string_view id) const { return find_by(kots, id, &Kot::local_id); }
Kot* OrderState::kot(std::string_view id) { return find_by(kots, id, &Kot::local_id); }

std::string to_text(const OrderState& state) {
  std::string text;
  text.reserve(1024 + 640 * state.lines.size() + 256 * state.kots.size());  // about the size of a written state
  json::write_text(state, text);
  return text;
}

json::ReadResult<OrderState> read_state(std::string_view text) {
  return json::read_text_located<OrderState>(text);
}

// With qty 2, rate 10 and one modifier of 1.50 x 2, extra is 3, the unit 13 and the amount 26. A
// cancelled line returns before any arithmetic, so it cannot fail on range.
pos_core::Result<Decimal> line_amount(const Line& line) {
  if (line.status == "cancelled") return Decimal{};
  Decimal extra;
  for (const Modifier& m : line.modifiers) {
    auto each = TRY(Decimal::checked_mul(m.price_delta, m.qty));
    extra = TRY(Decimal::checked_add(extra, each));
  }
  auto unit = TRY(Decimal::checked_add(line.rate, extra));
  return Decimal::checked_mul(line.qty, unit);
}

json::ReadResult<Decimal> read_decimal(const json::Value& v) {
  std::string text;
  if (const std::string* s = v.if_string()) {
    auto d = Decimal::from_text(*s);
    if (!d) return json::read_fail(json::invalid_value(v, "a decimal"));
    return *d;
  }
  // Numbers go through text so that the same decimal parser handles them; integers skip the double
  // step and keep all their digits.
  switch (v.kind()) {
    case json::Kind::U64: text = std::to_string(v.as_u64()); break;
    case json::Kind::I64: text = std::to_string(v.as_i64()); break;
    case json::Kind::Double: text = json::double_text(v.as_double()); break;
    default: return json::read_fail(json::invalid_type(v, "a decimal"));
  }
  auto d = Decimal::from_text(text);
  if (!d) return json::read_fail(json::invalid_value(v, "a decimal"));
  return *d;
}

json::Value write_decimal(const Decimal& d) { return json::Value(d.to_string()); }

json::ReadResult<std::vector<Decimal>> read_decimals(const json::Value& v) {
  const json::Array* a = v.if_array();
  if (!a) return json::read_fail(json::invalid_type(v, "a sequence"));
  std::vector<Decimal> out;
  out.reserve(a->size());
  for (const json::Value& e : *a) out.push_back(TRY(read_decimal(e)));
  return out;
}

json::Value write_decimals(const std::vector<Decimal>& list) {
  json::Array a;
  a.reserve(list.size());
  for (const Decimal& d : list) a.push_back(write_decimal(d));
  return json::Value(std::move(a));
}

json::ReadResult<std::map<std::uint32_t, std::string>> read_paid_shares(const json::Value& v) {
  const json::Object* o = v.if_object();
  if (!o) return json::read_fail(json::invalid_type(v, "a map"));
  std::map<std::uint32_t, std::string> out;
  for (const json::Member& m : *o) {
    std::uint32_t share = 0;
    const char* end = m.key.data() + m.key.size();
    bool digits = !m.key.empty() && m.key.find_first_not_of("0123456789") == std::string::npos;
    auto [ptr, ec] = std::from_chars(m.key.data(), end, share);
    // The key must be a whole u32: 4294967295 passes, while an empty key, -1, 1a and 4294967296
    // are refused.
    if (!digits || ec != std::errc() || ptr != end)
      return json::read_fail(json::invalid_value(json::Value(m.key), "u32"));
    const std::string* s = m.value.if_string();
    if (!s) return json::read_fail(json::invalid_type(m.value, "a string"));
    // Keys 1 and 01 give the same share number, and the later one replaces the earlier.
    out[share] = *s;
  }
  return out;
}

json::Value write_paid_shares(const std::map<std::uint32_t, std::string>& shares) {
  json::Object o;
  o.reserve(shares.size());
  for (const auto& [share, invoice] : shares) o.push_back(json::Member{std::to_string(share), json::Value(invoice)});
  return json::Value(std::move(o));
}

}  // namespace restaurant_core::engine::model
