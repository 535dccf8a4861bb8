// The JSON value of the core.
//
// A Value is null, a boolean, a number (unsigned 64-bit, signed 64-bit or
// binary64, kept apart exactly as the parser produced them: non-negative
// integers are unsigned, negative integers signed, everything else double),
// a string (UTF-8), an array, or an object held as an ordered vector of
// members. Objects built by `parse` in value mode have their keys sorted by
// bytes with one member per key; in raw mode members keep source order and
// duplicates, so record readers can report a key given twice.
//
// Values are plain data: copyable, movable, no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pos_core::json {

struct Member;
class Value;

using Array = std::vector<Value>;
using Object = std::vector<Member>;

struct Null {
  bool operator==(const Null&) const = default;
};

enum class Kind { Null, Bool, U64, I64, Double, String, Array, Object };

class Value {
 public:
  // Special members and the container constructors are defined below, once
  // Member is complete.
  Value();
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  Value(std::nullptr_t);
  Value(bool b);
  Value(int i);
  Value(long i);
  Value(long long i);
  Value(unsigned u);
  Value(unsigned long u);
  Value(unsigned long long u);
  Value(double d);
  Value(const char* s);
  Value(std::string_view s);
  Value(std::string s);
  Value(Array a);
  Value(Object o);

  static Value array();
  static Value object();

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_number() const { return kind() == Kind::U64 || kind() == Kind::I64 || kind() == Kind::Double; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Accessors; calling the wrong one is a bug (std::bad_variant_access).
  bool as_bool() const { return std::get<bool>(v_); }
  std::uint64_t as_u64() const { return std::get<std::uint64_t>(v_); }
  std::int64_t as_i64() const { return std::get<std::int64_t>(v_); }
  double as_double() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // Pointers that are null when the value is of another kind.
  const std::string* if_string() const { return std::get_if<std::string>(&v_); }
  const Array* if_array() const { return std::get_if<Array>(&v_); }
  const Object* if_object() const { return std::get_if<Object>(&v_); }

  // Any number as a double (integers converted).
  double number_as_double() const;

  // Object member look-up: the last member of that key, or nullptr (also for
  // non-objects).
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  // Appends a member to an object (no check for an existing key).
  Value& push_member(std::string key, Value value);
  // Sets a member of an object: replaces the last member of that key or
  // appends one.
  Value& set(std::string_view key, Value value);
  // Appends an element to an array.
  Value& push(Value value);

  bool operator==(const Value& other) const;

 private:
  std::variant<Null, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> v_;
};

struct Member {
  std::string key;
  Value value;
  bool operator==(const Member&) const = default;
};

inline Value::Value() = default;
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : v_(b) {}
inline Value::Value(int i) : Value(static_cast<long long>(i)) {}
inline Value::Value(long i) : Value(static_cast<long long>(i)) {}
inline Value::Value(unsigned u) : v_(static_cast<std::uint64_t>(u)) {}
inline Value::Value(unsigned long u) : v_(static_cast<std::uint64_t>(u)) {}
inline Value::Value(unsigned long long u) : v_(static_cast<std::uint64_t>(u)) {}
inline Value::Value(double d) : v_(d) {}
inline Value::Value(const char* s) : v_(std::string(s)) {}
inline Value::Value(std::string_view s) : v_(std::string(s)) {}
inline Value::Value(std::string s) : v_(std::move(s)) {}
inline Value::Value(Array a) : v_(std::move(a)) {}
inline Value::Value(Object o) : v_(std::move(o)) {}
inline Value Value::array() { return Value(Array{}); }
inline Value Value::object() { return Value(Object{}); }

// ---- parsing ---------------------------------------------------------------

enum class ParseMode {
  Value,  // object keys sorted by bytes, the last duplicate wins
  Raw,    // object members in source order, duplicates kept
};

struct ParseLimits {
  std::size_t max_depth = 128;              // nesting of arrays and objects
  std::size_t max_bytes = 64 * 1024 * 1024; // input size
};

struct ParseError {
  std::string message;  // e.g. "expected value at line 1 column 7"
  std::size_t line = 0;
  std::size_t column = 0;
};

// Parses one JSON text (RFC 8259; UTF-8 checked, no lone surrogates, white
// space around the value only). Never throws, never recurses without bound.
std::expected<Value, ParseError> parse(std::string_view text, ParseMode mode = ParseMode::Value,
                                       const ParseLimits& limits = {});

// Where a value lies in its text: the byte offsets of its first and last
// characters.
struct ValueSpan {
  std::size_t first = 0;
  std::size_t last = 0;
};

// Parses in raw mode as `parse` does and gives, in `spans`, the place of
// every value in the order the parser meets them: a value before the values
// inside it, members and elements in source order (the order of a walk of
// the tree that visits a value, then its members' values or its elements).
std::expected<Value, ParseError> parse_with_spans(std::string_view text, const ParseLimits& limits,
                                                  std::vector<ValueSpan>& spans);

// The line (from 1) and column (from 1, in bytes) of byte `offset` of `text`.
std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t offset);

// Sorts the keys of every object in place by bytes (stable), keeping the last
// member of a repeated key; turns a raw value into a value-mode one.
void sort_keys(Value& value);

// ---- writing ---------------------------------------------------------------

// Compact text, objects in member order. Strings escape only the quotation
// mark, the backslash and control characters.
void write(const Value& value, std::string& out);
std::string to_string(const Value& value);

// Appends a JSON string literal (with quotes), escaped as `write` does.
void write_string(std::string_view text, std::string& out);

// The text of a double: shortest round-trip digits; plain decimal with ".0"
// for integral values when 1e-6 <= |x| < 1e21, otherwise an exponent written
// "e+N" / "e-N" (1e+21, 1.5e-8). Non-finite values are written "null".
void write_double(double d, std::string& out);
std::string double_text(double d);

}  // namespace pos_core::json
