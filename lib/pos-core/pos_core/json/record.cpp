/*
 * Supplies the non-template half of record reading: it words the failure messages, reads strings,
 * booleans, integers and doubles, and turns a failed read into a line and column. Readers return
 * their message through read_fail, while the header's templates note the failing value in a
 * per-thread spot. failure_position later numbers that value by walking the tree and looks up the
 * same number in the spans of a second parse. It must therefore run on the thread that did the
 * read, with the tree still in place and before another read changes the spot.
 */
#include "pos_core/json/record.hpp"

#include <limits>

#include "pos_core/base/error.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::json {

std::string describe(const Value& value) {
  switch (value.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::U64: return "integer `" + std::to_string(value.as_u64()) + "`";
    case Kind::I64: return "integer `" + std::to_string(value.as_i64()) + "`";
    case Kind::Double: return "floating point `" + double_text(value.as_double()) + "`";
    case Kind::String: {
      return "string " + debug_quoted(text::quoted_part(value.as_string()));
    }
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "null";
}

std::string missing_field(std::string_view key) { return "missing field `" + text::quoted_part(key) + "`"; }

std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + text::quoted_part(key) + "`";
}

std::string invalid_type(const Value& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

// For a value of an acceptable kind whose content does not fit: 300 read as u8 gives "invalid
// value: integer `300`, expected u8".
std::string invalid_value(const Value& found, std::string_view expected) {
  return "invalid value: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t found, std::string_view expected) {
  return "invalid length " + std::to_string(found) + ", expected " + std::string(expected);
}

// `found` is the index of the first field left without an element, so an array of 2 for three
// required fields reports length 2 and 3 elements.
std::string invalid_struct_length(std::size_t found, std::string_view record, std::size_t fields) {
  return invalid_length(found, "struct " + std::string(record) + " with " + std::to_string(fields) +
                                   " elements");
}

std::string unknown_variant(std::string_view found, std::span<const std::string_view> variants) {
  std::string out = "unknown variant `" + text::quoted_part(found) + "`, ";
  if (variants.empty()) {
    out += "there are no variants";
    return out;
  }
  out += "expected ";
  auto quoted = [](std::string_view v) { return "`" + std::string(v) + "`"; };
  if (variants.size() == 1) {
    out += quoted(variants[0]);
  } else if (variants.size() == 2) {
    out += quoted(variants[0]) + " or " + quoted(variants[1]);
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (i) out += ", ";
      out += quoted(variants[i]);
    }
  }
  return out;
}

namespace detail {

// The returned view points into `v` (its string or its single key), so `v` must outlive it. Both
// "left" and {"left":null} give left; whether that names a variant is for the caller to check.
std::optional<std::string_view> variant_text(const Value& v, std::string_view enum_name,
                                             std::string* err) {
  if (const std::string* s = v.if_string()) return std::string_view(*s);
  if (const Object* o = v.if_object()) {
    if (o->size() != 1) {
      *err = invalid_value(v, "map with a single key");
      return std::nullopt;
    }
    const Member& m = o->front();
    if (!m.value.is_null()) {
      *err = invalid_type(m.value, "unit variant");
      return std::nullopt;
    }
    return std::string_view(m.key);
  }
  *err = invalid_type(v, "enum " + std::string(enum_name));
  return std::nullopt;
}

}  // namespace detail

ReadResult<std::string> Codec<std::string>::read(const Value& v) {
  if (const std::string* s = v.if_string()) return *s;
  return read_fail(invalid_type(v, "a string"));
}

ReadResult<bool> Codec<bool>::read(const Value& v) {
  if (v.is_bool()) return v.as_bool();
  return read_fail(invalid_type(v, "a boolean"));
}

namespace detail {

// Gives the result in two forms: signed callers take the return value, unsigned ones *as_unsigned,
// which is written only on success.
ReadResult<std::int64_t> integer_in(const Value& v, std::int64_t min, std::uint64_t max,
                                    std::string_view name, std::uint64_t* as_unsigned) {
  switch (v.kind()) {
    case Kind::U64: {
      std::uint64_t u = v.as_u64();
      // No check against min is needed, as min is never above zero. For u8, max is 255: 255 passes
      // and 256 is refused.
      if (u > max) return read_fail(invalid_value(v, name));
      *as_unsigned = u;
      // Above the signed maximum this cast turns negative, which is why u64 callers use
      // *as_unsigned instead.
      return static_cast<std::int64_t>(u);
    }
    case Kind::I64: {
      std::int64_t i = v.as_i64();
      // Unsigned targets pass a min of 0, so -1 is refused here.
      if (i < min) return read_fail(invalid_value(v, name));
      *as_unsigned = 0;
      return i;
    }
    default: return read_fail(invalid_type(v, name));
  }
}

}  // namespace detail

ReadResult<double> Codec<double>::read(const Value& v) {
  if (v.is_number()) return v.number_as_double();
  return read_fail(invalid_type(v, "f64"));
}

namespace detail {

FailureSpot& failure_spot() {
  thread_local FailureSpot spot;
  return spot;
}

namespace {

// The number of `target` in a walk of `v` that visits a value before its
// members' values or elements (the order of parse_with_spans), or none.
bool walk_to(const Value& v, const Value* target, std::size_t& index) {
  // Compares addresses, not contents, since equal values may occur at several places. In
  // {"a":[1,2],"b":3} the root is 0, the array 1, its elements 2 and 3, and the last value 4.
  if (&v == target) return true;
  ++index;
  if (const Array* a = v.if_array()) {
    for (const Value& e : *a)
      if (walk_to(e, target, index)) return true;
  } else if (const Object* o = v.if_object()) {
    for (const Member& m : *o)
      if (walk_to(m.value, target, index)) return true;
  }
  return false;
}

}  // namespace

std::string failure_position(std::string_view text, const Value& root, const ParseLimits& limits) {
  const FailureSpot spot = failure_spot();
  std::size_t index = 0;
  const bool found = spot.at && walk_to(root, spot.at, index);
  // A failed walk leaves the count of all values in index, so it goes back to 0, the root.
  if (!found) index = 0;
  std::vector<ValueSpan> spans;
  // The limits must be those of the first parse. If no span can be had, the message simply goes
  // out without a place.
  if (!parse_with_spans(text, limits, spans) || index >= spans.size()) return "";
  const ValueSpan& span = spans[index];
  const auto [line, column] = line_and_column(text, (found && !spot.at_end) ? span.first : span.last);
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace detail

ReadResult<Value> parse_for_read(std::string_view text, const ParseLimits& limits) {
  auto v = parse(text, ParseMode::Raw, limits);
  if (!v) return read_fail(std::move(v).error().message);
  return std::move(*v);
}

}  // namespace pos_core::json
