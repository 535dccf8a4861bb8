// Declarative reading and writing of records as JSON.
//
// A record type T describes itself once, in a specialisation of
// json::Record<T>: its name and a tuple of fields (key, member, presence,
// optional reader and writer). From that table:
//
//   read<T>(value)      reads T from a JSON object (members matched by exact
//                       key, unknown keys skipped, a key given twice refused)
//                       or from a JSON array of its field values in declared
//                       order; any other JSON value is refused.
//   read_text<T>(text)  parses `text` in raw mode (source order, duplicates
//                       kept) and reads T from it, so duplicate keys in stored
//                       or received text are reported.
//   to_value<T>(rec)    an object with the members in declared order.
//   to_text<T>(rec)     compact text in declared order (the text of
//                       to_value, written straight from the record).
//   write_text<T>(rec, out)  the same text appended to `out`.
//   to_sorted_value     the value with every object's keys sorted.
//
// The failure texts are fixed, and reach users inside the errors that carry
// them:
//   missing field `k`
//   duplicate field `k`
//   invalid type: <found>, expected <what>       (what: "struct X", "a sequence", ...)
//   invalid length N, expected struct X with M elements  (N: the position of
//                                                         the field that needed a value)
//   unknown variant `v`, expected `a` or `b`     (or "one of `a`, `b`, `c`")
// The first failure ends the read; a failed read yields no record.
//
// Presence of a field:
//   Need::Required  must be present in both forms ("missing field" in an
//                   object, "invalid length" in an array).
//   Need::Optional  may be left out of an object (the member keeps its default,
//                   normally an empty std::optional) but needs its value,
//                   null included, in an array.
//   Need::Default   may be left out of both; the member keeps the value of a
//                   default-constructed record.
//
// Example:
//
//   struct Login { std::string user; std::optional<std::string> full_name; };
//   template <> struct json::Record<Login> {
//     static constexpr std::string_view name = "Login";
//     static constexpr auto fields = std::tuple{
//         json::field("user", &Login::user, json::Need::Required),
//         json::field("full_name", &Login::full_name, json::Need::Optional),
//     };
//   };
//
// A field's reader is any callable `ReadResult<M>(const Value&)`, its writer
// any callable `Value(const M&)`; without them the member type's Codec<M>
// is used (strings, booleans, integers, doubles, json::Value, std::optional,
// std::vector, records with a Record<> table, enumerations with an
// EnumText<> table). Such a field says what it holds with `.described(&fn)`
// (fn giving its json::schema::Schema, schema.hpp), so that the record's
// description stays whole. A Record<> may also define
//   static ReadResult<void> on_unknown(T&, const Member&)
// to keep members it does not name, or
//   static constexpr auto flatten = &T::part;
// to read a nested record from the members that T's own fields do not take
// (after T's own fields, so T's own missing fields are named first) and to
// write that record's members before T's own. A record with a flattened part
// is read from objects only.
//
// Everything here is stateless and safe from any thread.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::json {

// A failed read: the reader's message.
template <class T>
using ReadResult = std::expected<T, std::string>;

inline std::unexpected<std::string> read_fail(std::string message) {
  return std::unexpected(std::move(message));
}

// ---- the messages ------------------------------------------------------------

// The description of a found value inside "invalid type" messages:
// null, boolean `true`, integer `5`, floating point `1.5`, string "x",
// sequence, map.
std::string describe(const Value& value);

std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_type(const Value& found, std::string_view expected);
std::string invalid_value(const Value& found, std::string_view expected);
// "invalid length N, expected <expected>".
std::string invalid_length(std::size_t found, std::string_view expected);
// "invalid length N, expected struct Name with M elements".
std::string invalid_struct_length(std::size_t found, std::string_view record, std::size_t fields);
std::string unknown_variant(std::string_view text, std::span<const std::string_view> variants);

// ---- fields ------------------------------------------------------------------

enum class Need { Required, Optional, Default };

struct UseCodec {};

template <class T, class M, class R, class W>
struct FieldDef {
  using record_type = T;
  using member_type = M;
  std::string_view key;
  M T::*member;
  Need need;
  R reader;
  W writer;
  bool omit_null = false;  // leave the key out when the written value is null
  // What the field holds, for a field whose reader or writer is its own
  // (schema.hpp); none: the member type's own description.
  schema::Schema (*description)() = nullptr;

  // The same field, with the key left out of written text when its value is null.
  constexpr FieldDef skip_null() const {
    FieldDef f = *this;
    f.omit_null = true;
    return f;
  }
  // The same field, described by `fn`.
  constexpr FieldDef described(schema::Schema (*fn)()) const {
    FieldDef f = *this;
    f.description = fn;
    return f;
  }
};

template <class T, class M>
constexpr auto field(std::string_view key, M T::*member, Need need = Need::Default) {
  return FieldDef<T, M, UseCodec, UseCodec>{key, member, need, {}, {}};
}
template <class T, class M, class R>
constexpr auto field(std::string_view key, M T::*member, Need need, R reader) {
  return FieldDef<T, M, R, UseCodec>{key, member, need, reader, {}};
}
template <class T, class M, class R, class W>
constexpr auto field(std::string_view key, M T::*member, Need need, R reader, W writer) {
  return FieldDef<T, M, R, W>{key, member, need, reader, writer};
}

// Specialised by each record type (see the header comment).
template <class T>
struct Record;

// Specialised by each enumeration read from or written as text:
//   static constexpr std::string_view name = "TillRole";
//   static constexpr std::array<std::pair<E, std::string_view>, N> table = {...};
template <class E>
struct EnumText;

template <class T>
concept HasRecord = requires {
  { Record<T>::name } -> std::convertible_to<std::string_view>;
  Record<T>::fields;
};

template <class E>
concept HasEnumText = std::is_enum_v<E> && requires {
  { EnumText<E>::name } -> std::convertible_to<std::string_view>;
  EnumText<E>::table;
};

// ---- codecs for member types --------------------------------------------------

template <class T>
struct Codec;

template <>
struct Codec<std::string> {
  static ReadResult<std::string> read(const Value& v);
  static Value write(const std::string& s) { return Value(s); }
};
template <>
struct Codec<bool> {
  static ReadResult<bool> read(const Value& v);
  static Value write(bool b) { return Value(b); }
};
namespace detail {
// The integer type's name inside messages: "i64", "u16", ...
template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_signed_v<I>) {
    if constexpr (sizeof(I) == 1) return "i8";
    else if constexpr (sizeof(I) == 2) return "i16";
    else if constexpr (sizeof(I) == 4) return "i32";
    else return "i64";
  } else {
    if constexpr (sizeof(I) == 1) return "u8";
    else if constexpr (sizeof(I) == 2) return "u16";
    else if constexpr (sizeof(I) == 4) return "u32";
    else return "u64";
  }
}
// A JSON integer within the range of a 64-bit type, or the reader's message.
ReadResult<std::int64_t> integer_in(const Value& v, std::int64_t min, std::uint64_t max,
                                    std::string_view name, std::uint64_t* as_unsigned);
}  // namespace detail

// Integers: a JSON integer within the type's range (a float is refused).
template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
struct Codec<I> {
  static ReadResult<I> read(const Value& v) {
    std::uint64_t u = 0;
    constexpr std::int64_t min =
        std::is_signed_v<I> ? static_cast<std::int64_t>(std::numeric_limits<I>::min()) : 0;
    constexpr std::uint64_t max = static_cast<std::uint64_t>(std::numeric_limits<I>::max());
    auto r = detail::integer_in(v, min, max, detail::integer_name<I>(), &u);
    if (!r) return std::unexpected(std::move(r).error());
    if constexpr (std::is_signed_v<I>)
      return static_cast<I>(*r);
    else
      return static_cast<I>(u);
  }
  static Value write(I i) {
    if constexpr (std::is_signed_v<I>)
      return Value(static_cast<long long>(i));
    else
      return Value(static_cast<unsigned long long>(i));
  }
};
template <>
struct Codec<double> {
  static ReadResult<double> read(const Value& v);
  static Value write(double d) { return Value(d); }
};
template <>
struct Codec<Value> {
  static ReadResult<Value> read(const Value& v) { return v; }
  static Value write(const Value& v) { return v; }
};

namespace detail {

// Where the read failing on this thread met its failure: a value of the
// tree being read, at its end (its last character) or its start. The
// readers note it as the failure happens and `read_text_located` turns it
// into a place in the text. A failure's own value is noted first; an
// enclosing member or element is noted only when nothing inside was.
struct FailureSpot {
  const Value* at = nullptr;
  bool at_end = true;
};
FailureSpot& failure_spot();
inline void failed_at(const Value& v, bool at_end = true) { failure_spot() = FailureSpot{&v, at_end}; }
inline void failed_within(const Value& v) {
  if (!failure_spot().at) failure_spot() = FailureSpot{&v, true};
}
inline void clear_failure() { failure_spot().at = nullptr; }

}  // namespace detail

template <class T>
struct Codec<std::optional<T>> {
  static ReadResult<std::optional<T>> read(const Value& v) {
    if (v.is_null()) return std::optional<T>{};
    auto r = Codec<T>::read(v);
    if (!r) return std::unexpected(std::move(r).error());
    return std::optional<T>(std::move(*r));
  }
  static Value write(const std::optional<T>& o) { return o ? Codec<T>::write(*o) : Value(); }
};

template <class T>
struct Codec<std::vector<T>> {
  static ReadResult<std::vector<T>> read(const Value& v) {
    const Array* a = v.if_array();
    if (!a) return read_fail(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(a->size());
    for (const Value& e : *a) {
      detail::clear_failure();
      auto r = Codec<T>::read(e);
      if (!r) {
        detail::failed_within(e);
        return std::unexpected(std::move(r).error());
      }
      out.push_back(std::move(*r));
    }
    return out;
  }
  static Value write(const std::vector<T>& list) {
    Array a;
    a.reserve(list.size());
    for (const T& e : list) a.push_back(Codec<T>::write(e));
    return Value(std::move(a));
  }
};

// ---- enumerations ------------------------------------------------------------

// Declares the text forms of an enumeration, in order; use inside
// namespace pos_core::json:
//   TAVELO_ENUM_TEXT(types::Side, "Side", {{E::Left, "left"}, {E::Right, "right"}});
#define TAVELO_ENUM_TEXT(Type, Name, ...)                                                     \
  template <>                                                                                 \
  struct EnumText<Type> {                                                                     \
    using E = Type;                                                                           \
    static constexpr std::string_view name = Name;                                            \
    static constexpr auto table = std::to_array<std::pair<E, std::string_view>>(__VA_ARGS__); \
  }

template <HasEnumText E>
std::string_view enum_text(E e) {
  for (const auto& [value, text] : EnumText<E>::table)
    if (value == e) return text;
  return {};
}

// The value whose text form is exactly `text`.
template <HasEnumText E>
std::optional<E> enum_from_text(std::string_view text) {
  for (const auto& [value, text_form] : EnumText<E>::table)
    if (text_form == text) return value;
  return std::nullopt;
}

template <HasEnumText E>
std::string unknown_variant_of(std::string_view text) {
  constexpr auto& table = EnumText<E>::table;
  std::array<std::string_view, std::tuple_size_v<std::remove_cvref_t<decltype(table)>>> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = table[i].second;
  return unknown_variant(text, names);
}

namespace detail {
// The variant's text of an enumeration value: a string, or an object with
// exactly one member whose value is null. Sets *err and gives nullopt when the
// shape is wrong.
std::optional<std::string_view> variant_text(const Value& v, std::string_view enum_name, std::string* err);
}  // namespace detail

template <HasEnumText E>
struct Codec<E> {
  static ReadResult<E> read(const Value& v) {
    std::string err;
    auto text = detail::variant_text(v, EnumText<E>::name, &err);
    if (!text) return read_fail(std::move(err));
    if (auto e = enum_from_text<E>(*text)) return *e;
    return read_fail(unknown_variant_of<E>(*text));
  }
  static Value write(E e) { return Value(std::string(enum_text(e))); }
};

// ---- records -----------------------------------------------------------------

namespace detail {

template <class F>
using field_member_t = typename std::remove_cvref_t<F>::member_type;

template <class F>
auto read_field(const F& f, const Value& v) -> ReadResult<field_member_t<F>> {
  using M = field_member_t<F>;
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(f.reader)>, UseCodec>) {
    return Codec<M>::read(v);
  } else {
    return f.reader(v);
  }
}

template <class F>
Value write_field(const F& f, const field_member_t<F>& m) {
  using M = field_member_t<F>;
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(f.writer)>, UseCodec>) {
    return Codec<M>::write(m);
  } else {
    return f.writer(m);
  }
}

template <class T>
constexpr std::size_t field_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::fields)>>;
}

// The field of `key`. Members usually come in declared order (the order the
// writers use), so the field at *index (the one after the last found) is
// tried first.
template <class T, std::size_t... I>
bool find_field(std::string_view key, std::size_t* index, std::index_sequence<I...>) {
  static constexpr std::array<std::string_view, sizeof...(I)> keys{std::get<I>(Record<T>::fields).key...};
  if (*index < keys.size() && keys[*index] == key) return true;
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) {
      *index = i;
      return true;
    }
  return false;
}

// `self`: the value holding `obj` (none for the members left to a
// flattened part), where a missing field is noted.
template <class T, std::size_t... I>
ReadResult<T> read_object(const Object& obj, const Value* self, std::index_sequence<I...> seq) {
  constexpr std::size_t N = sizeof...(I);
  T out{};
  std::array<bool, N> seen{};
  const auto& fields = Record<T>::fields;
  Object rest;  // members left for a flattened part
  std::size_t next = 0;
  for (const Member& m : obj) {
    std::size_t idx = next;
    if (!find_field<T>(m.key, &idx, seq)) {
      if constexpr (requires { Record<T>::flatten; }) {
        rest.push_back(m);
      } else if constexpr (requires { Record<T>::on_unknown(out, m); }) {
        auto r = Record<T>::on_unknown(out, m);
        if (!r) return std::unexpected(std::move(r).error());
      }
      continue;
    }
    if (seen[idx]) {
      failed_at(m.value, false);
      return read_fail(duplicate_field(m.key));
    }
    seen[idx] = true;
    next = idx + 1;
    std::string err;
    bool ok = true;
    clear_failure();
    (void)(((I == idx) ? ([&] {
                           auto r = read_field(std::get<I>(fields), m.value);
                           if (r)
                             out.*(std::get<I>(fields).member) = std::move(*r);
                           else {
                             err = std::move(r).error();
                             ok = false;
                           }
                         }(),
                          true)
                       : false) ||
           ...);
    if (!ok) {
      failed_within(m.value);
      return read_fail(std::move(err));
    }
  }
  std::string_view missing;
  (void)(((!seen[I] && std::get<I>(fields).need == Need::Required)
              ? (missing = std::get<I>(fields).key, true)
              : false) ||
         ...);
  if (!missing.empty()) {
    if (self) failed_at(*self);
    return read_fail(missing_field(missing));
  }
  if constexpr (requires { Record<T>::flatten; }) {
    using Part = std::remove_cvref_t<decltype(out.*(Record<T>::flatten))>;
    clear_failure();
    auto part = read_object<Part>(rest, nullptr, std::make_index_sequence<field_count<Part>()>{});
    if (!part) {
      if (self) failed_within(*self);
      return std::unexpected(std::move(part).error());
    }
    out.*(Record<T>::flatten) = std::move(*part);
  }
  return out;
}

template <class T, std::size_t... I>
ReadResult<T> read_array(const Array& arr, const Value& self, std::index_sequence<I...>) {
  constexpr std::size_t N = sizeof...(I);
  T out{};
  const auto& fields = Record<T>::fields;
  const std::size_t n = arr.size();
  std::string err;
  bool failed = false;
  auto step = [&](const auto& f, std::size_t i) {
    if (failed) return;
    if (i < n) {
      clear_failure();
      auto r = read_field(f, arr[i]);
      if (r) {
        out.*(f.member) = std::move(*r);
      } else {
        err = std::move(r).error();
        failed_within(arr[i]);
        failed = true;
      }
    } else if (f.need != Need::Default) {
      err = invalid_struct_length(i, Record<T>::name, N);  // the field that needed a value
      failed_at(self);
      failed = true;
    }
  };
  (step(std::get<I>(fields), I), ...);
  if (failed) return read_fail(std::move(err));
  if (n > N) {
    failed_at(self);
    return read_fail(invalid_length(n, "fewer elements in array"));
  }
  return out;
}

template <class T, std::size_t... I>
Value to_value_impl(const T& rec, std::index_sequence<I...>) {
  Object obj;
  if constexpr (requires { Record<T>::flatten; }) {
    using Part = std::remove_cvref_t<decltype(rec.*(Record<T>::flatten))>;
    Value part = to_value_impl(rec.*(Record<T>::flatten),
                               std::make_index_sequence<field_count<Part>()>{});
    obj = std::move(part.as_object());
  }
  obj.reserve(obj.size() + sizeof...(I));
  const auto& fields = Record<T>::fields;
  auto put = [&](const auto& f) {
    Value v = write_field(f, rec.*(f.member));
    if (f.omit_null && v.is_null()) return;
    obj.push_back(Member{std::string(f.key), std::move(v)});
  };
  (put(std::get<I>(fields)), ...);
  return Value(std::move(obj));
}

}  // namespace detail

template <HasRecord T>
ReadResult<T> read(const Value& v) {
  constexpr auto seq = std::make_index_sequence<detail::field_count<T>()>{};
  if (const Object* o = v.if_object()) return detail::read_object<T>(*o, &v, seq);
  if constexpr (!requires { Record<T>::flatten; }) {
    if (const Array* a = v.if_array()) return detail::read_array<T>(*a, v, seq);
  }
  detail::failed_at(v);
  return read_fail(invalid_type(v, std::string("struct ") + std::string(Record<T>::name)));
}

// Parses in raw mode with the given limits; the parser's message on a syntax error.
ReadResult<Value> parse_for_read(std::string_view text, const ParseLimits& limits = {});

template <HasRecord T>
ReadResult<T> read_text(std::string_view text, const ParseLimits& limits = {}) {
  auto v = parse_for_read(text, limits);
  if (!v) return std::unexpected(std::move(v).error());
  return read<T>(*v);
}

namespace detail {
// " at line L column C": where in `text` (parsed as `root`) the failure
// noted last on this thread lies; the whole value when none was noted.
std::string failure_position(std::string_view text, const Value& root, const ParseLimits& limits);
}  // namespace detail

// As read_text, with the place of the failure after every reader's message:
// "missing field `k` at line 1 column 57". A missing field or a wrong length
// is placed at the end of its object or array, a key given twice at its
// value, any other failure at the end of the value that failed.
template <HasRecord T>
ReadResult<T> read_text_located(std::string_view text, const ParseLimits& limits = {}) {
  auto v = parse_for_read(text, limits);
  if (!v) return std::unexpected(std::move(v).error());
  detail::clear_failure();
  auto r = read<T>(*v);
  if (!r) return std::unexpected(std::move(r).error() + detail::failure_position(text, *v, limits));
  return r;
}

// Reads a list of records (or of any codec type) from JSON text.
template <class T>
ReadResult<T> read_text_as(std::string_view text, const ParseLimits& limits = {}) {
  auto v = parse_for_read(text, limits);
  if (!v) return std::unexpected(std::move(v).error());
  return Codec<T>::read(*v);
}

template <HasRecord T>
Value to_value(const T& rec) {
  return detail::to_value_impl(rec, std::make_index_sequence<detail::field_count<T>()>{});
}

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class T, std::size_t... I>
void write_members(const T& rec, std::string& out, bool& first, std::index_sequence<I...>);

// The text of one member value, as Codec<M>::write's value would be written.
template <class M>
void write_member_text(const M& m, std::string& out) {
  if constexpr (HasRecord<M>) {
    bool first = true;
    out += '{';
    write_members(m, out, first, std::make_index_sequence<field_count<M>()>{});
    out += '}';
  } else if constexpr (is_optional<M>::value) {
    if (m)
      write_member_text(*m, out);
    else
      out += "null";
  } else if constexpr (is_vector<M>::value) {
    out += '[';
    for (std::size_t i = 0; i < m.size(); ++i) {
      if (i) out += ',';
      write_member_text(m[i], out);
    }
    out += ']';
  } else if constexpr (std::is_same_v<M, std::string>) {
    write_string(m, out);
  } else if constexpr (std::is_same_v<M, Value>) {
    write(m, out);
  } else {
    write(Codec<M>::write(m), out);
  }
}

template <class T, std::size_t... I>
void write_members(const T& rec, std::string& out, bool& first, std::index_sequence<I...>) {
  if constexpr (requires { Record<T>::flatten; }) {
    using Part = std::remove_cvref_t<decltype(rec.*(Record<T>::flatten))>;
    write_members(rec.*(Record<T>::flatten), out, first, std::make_index_sequence<field_count<Part>()>{});
  }
  const auto& fields = Record<T>::fields;
  auto put = [&](const auto& f) {
    const auto& m = rec.*(f.member);
    constexpr bool by_codec = std::is_same_v<std::remove_cvref_t<decltype(f.writer)>, UseCodec>;
    if constexpr (by_codec) {
      if (!f.omit_null) {
        if (!first) out += ',';
        first = false;
        write_string(f.key, out);
        out += ':';
        write_member_text(m, out);
        return;
      }
    }
    Value v = write_field(f, m);
    if (f.omit_null && v.is_null()) return;
    if (!first) out += ',';
    first = false;
    write_string(f.key, out);
    out += ':';
    write(v, out);
  };
  (put(std::get<I>(fields)), ...);
}

}  // namespace detail

template <HasRecord T>
void write_text(const T& rec, std::string& out) {
  detail::write_member_text(rec, out);
}

template <HasRecord T>
std::string to_text(const T& rec) {
  std::string out;
  write_text(rec, out);
  return out;
}

template <HasRecord T>
Value to_sorted_value(const T& rec) {
  Value v = to_value(rec);
  sort_keys(v);
  return v;
}

template <HasRecord T>
struct Codec<T> {
  static ReadResult<T> read(const Value& v) { return json::read<T>(v); }
  static Value write(const T& rec) { return json::to_value(rec); }
};

}  // namespace pos_core::json
