/*
 * Turns split requests and tips into JSON values and back. The reader works in two passes: it
 * first walks the whole object to refuse repeated keys and find the tag, then looks up the keys
 * that the chosen mode uses. The writer mirrors this with one branch per mode. The size cap is not
 * part of reading: a request with too many parts reads fine, and callers have to ask
 * `split_problem` separately.
 */
#include "restaurant_core/bill/request.hpp"

#include <array>
#include <set>

#include "pos_core/json/schema.hpp"

namespace restaurant_core::bill {

namespace json = pos_core::json;

namespace {

// The list offered in the unknown-variant message. The same four names are spelled out again in
// the schema, in the reader's chain and in the writer's switch, so a new mode has to be added in
// all of them.
constexpr std::array<std::string_view, 4> kModes = {"none", "equal", "item", "seat"};

// An object's members read one by one, each key at most once.
template <class F>
json::ReadResult<void> each_member(const json::Value& v, F&& read) {
  if (!v.is_object()) return json::read_fail(json::invalid_type(v, "a map"));
  std::set<std::string_view> seen;
  for (const json::Member& m : v.as_object()) {
    if (!seen.insert(m.key).second) return json::read_fail(json::duplicate_field(m.key));
    auto r = read(m);
    if (!r) return std::unexpected(std::move(r).error());
  }
  return {};
}

// All or nothing: one bad value discards the entries read before it. `emplace` cannot meet an
// existing key, because `each_member` has already refused duplicates.
template <class M>
json::ReadResult<M> read_map(const json::Value& v) {
  M out;
  auto r = each_member(v, [&](const json::Member& m) -> json::ReadResult<void> {
    auto value = json::Codec<typename M::mapped_type>::read(m.value);
    if (!value) return std::unexpected(std::move(value).error());
    out.emplace(m.key, std::move(*value));
    return {};
  });
  if (!r) return std::unexpected(std::move(r).error());
  return out;
}

template <class M>
json::Value write_map(const M& map) {
  json::Value o = json::Value::object();
  for (const auto& [k, v] : map) o.push_member(k, json::Codec<typename M::mapped_type>::write(v));
  return o;
}

}  // namespace

json::ReadResult<std::map<std::string, std::string>> read_tips(const json::Value& v) {
  return read_map<std::map<std::string, std::string>>(v);
}

json::Value write_tips(const std::map<std::string, std::string>& tips) { return write_map(tips); }

// Looks only at the count that belongs to the mode. Item with 51 bills is refused and with 50
// passes; none and seat count as 0 and so pass, whatever the two fields hold. Zero parts or bills
// are no problem here either.
std::optional<std::string> split_problem(const SplitRequest& split) {
  const std::uint32_t asked = split.mode == SplitMode::Equal ? split.parts : split.mode == SplitMode::Item ? split.bills : 0;
  if (asked > kMaxParts) return std::string(kTooManyParts);
  return std::nullopt;
}

pos_core::json::schema::Schema tips_schema() { return pos_core::json::schema::map_of(pos_core::json::schema::text()); }

}  // namespace restaurant_core::bill

namespace pos_core::json {

// One alternative per mode. `assign` and `shares` are defaulted because the reader accepts their
// absence, whereas `parts` and `bills` are plain fields because it does not.
schema::Schema schema::Describe<restaurant_core::bill::SplitRequest>::schema() {
  return named("SplitRequest", [] {
    Schema assign = map_of(integer<std::int64_t>());
    Schema shares = map_of(list(integer<std::int64_t>()));
    return any_of({object({field("mode", constant("none"))}),
                   object({field("mode", constant("equal")), field("parts", integer<std::uint32_t>())}),
                   object({field("mode", constant("item")), field("bills", integer<std::uint32_t>()),
                           defaulted("assign", assign), defaulted("shares", shares)}),
                   object({field("mode", constant("seat")), defaulted("shares", shares)})});
  });
}

using restaurant_core::bill::SplitMode;
using restaurant_core::bill::SplitRequest;

ReadResult<SplitRequest> Codec<SplitRequest>::read(const Value& v) {
  using namespace restaurant_core::bill;
  if (!v.is_object()) return read_fail(invalid_type(v, "internally tagged enum SplitRequest"));
  const Value* mode = nullptr;
  std::set<std::string_view> seen;
  for (const Member& m : v.as_object()) {
    // Covers keys the mode has no use for as well: {"mode":"none","x":1,"x":2} is refused. As the
    // loop runs to the end first, a repeated key is reported before a missing or unknown mode.
    if (!seen.insert(m.key).second) return read_fail(duplicate_field(m.key));
    if (m.key == "mode") mode = &m.value;
  }
  if (!mode) return read_fail(missing_field("mode"));
  if (!mode->is_string()) return read_fail(invalid_type(*mode, "a string"));
  SplitRequest out;
  const std::string& text = mode->as_string();
  if (text == "none") out.mode = SplitMode::None;
  else if (text == "equal") out.mode = SplitMode::Equal;
  else if (text == "item") out.mode = SplitMode::Item;
  else if (text == "seat") out.mode = SplitMode::Seat;
  else return read_fail(unknown_variant(text, kModes));

  // A key that is present but foreign to the mode is never decoded, so {"mode":"none","parts":"x"}
  // reads as none with `parts` left at 0.
  const Value* parts = v.find("parts");
  const Value* bills = v.find("bills");
  const Value* assign = v.find("assign");
  const Value* shares = v.find("shares");
  if (out.mode == SplitMode::Equal) {
    if (!parts) return read_fail(missing_field("parts"));
    auto n = Codec<std::uint32_t>::read(*parts);
    if (!n) return std::unexpected(std::move(n).error());
    out.parts = *n;
  }
  if (out.mode == SplitMode::Item) {
    if (!bills) return read_fail(missing_field("bills"));
    auto n = Codec<std::uint32_t>::read(*bills);
    if (!n) return std::unexpected(std::move(n).error());
    out.bills = *n;
    if (assign) {
      auto a = read_map<std::map<std::string, std::int64_t>>(*assign);
      if (!a) return std::unexpected(std::move(a).error());
      out.assign = std::move(*a);
    }
  }
  // Absent shares leave the map empty, but an explicit null is refused, since `read_map` insists
  // on an object.
  if ((out.mode == SplitMode::Item || out.mode == SplitMode::Seat) && shares) {
    auto s = read_map<std::map<std::string, std::vector<std::int64_t>>>(*shares);
    if (!s) return std::unexpected(std::move(s).error());
    out.shares = std::move(*s);
  }
  return out;
}

// Fields of other modes are dropped: an equal split with `bills` set to 3 is written without it
// and reads back with 0. Empty maps are still written, as {}.
Value Codec<SplitRequest>::write(const SplitRequest& split) {
  Value o = Value::object();
  switch (split.mode) {
    case SplitMode::None: o.push_member("mode", "none"); break;
    case SplitMode::Equal:
      o.push_member("mode", "equal");
      o.push_member("parts", Codec<std::uint32_t>::write(split.parts));
      break;
    case SplitMode::Item:
      o.push_member("mode", "item");
      o.push_member("bills", Codec<std::uint32_t>::write(split.bills));
      o.push_member("assign", restaurant_core::bill::write_map(split.assign));
      o.push_member("shares", restaurant_core::bill::write_map(split.shares));
      break;
    case SplitMode::Seat:
      o.push_member("mode", "seat");
      o.push_member("shares", restaurant_core::bill::write_map(split.shares));
      break;
  }
  return o;
}

}  // namespace pos_core::json
