// Descriptions of the JSON values the till reads and writes, kept beside the
// code that reads or writes them, and rendered as JSON Schema (2020-12).
//
// A `Schema` describes one value. It is built from small pieces (`text()`,
// `integer<T>()`, `list(...)`, `object({...})`, ...) or taken from a
// record's own field table (`of<T>()`, record.hpp): a record describes
// itself once, and a field whose reader or writer is its own says what it
// holds with `.described(&fn)` in that table.
//
// A value is described for one of two ways (`Way`): written by the till (an
// answer: every member of a record is there unless it is left out when null)
// or read by it (arguments: only the required members must be there, and an
// optional argument may also be null). Objects are closed in both ways: a key
// that is not described is not allowed.
//
// Rendering (`Context`) turns a description into a JSON Schema fragment and
// gathers the named parts (records and named objects) as definitions under
// "#/$defs/NAME" (the reading form of NAME as "NAMEInput", unless NAME already
// ends in "Input"). A value that is not described yet (a json::Value member,
// a field with its own reader or writer and no `.described`) renders as an
// empty schema and is listed in `Context::gaps()` with the place and what to
// add, so that a test can name it.
//
// `check` validates a value against a rendered document (the subset of JSON
// Schema rendered here: $ref, type, enum, const, properties, required,
// additionalProperties, items, anyOf, minimum, maximum, pattern);
// `unknown_key` finds the first object key that the description does not
// name.
//
// Descriptions are immutable values, shareable between threads; a Context
// belongs to one thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "pos_core/json/record.hpp"
#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::json::schema {

// Which way a value goes: written by the till, or read by it.
enum class Way { Out, In };

class Context;

class Schema {
 public:
  using Build = std::function<Value(Context&)>;

  // Not described: renders as {} and is listed as a gap.
  Schema();
  explicit Schema(Build build);

  Value render(Context& ctx) const;
  bool described() const { return build_ != nullptr; }

 private:
  std::shared_ptr<const Build> build_;
};

// One member of an object.
struct Member {
  std::string key;
  Schema schema;
  bool written = true;          // answers: always there
  bool required = true;         // arguments: must be given
  bool null_when_read = false;  // arguments: may also be null
};

// Always there (written every time; required when read).
Member field(std::string key, Schema schema);
// May be left out: of an answer, written only sometimes; of arguments,
// optional, also null.
Member optional(std::string key, Schema schema);
// Written every time; may be left out when read (it then takes its default).
Member defaulted(std::string key, Schema schema);

// ---- pieces -------------------------------------------------------------------

Schema text();
// Text of a decimal number ("12", "-0.50"): money, quantities, rates.
Schema decimal();
Schema boolean();
Schema number();
Schema null();
Schema texts();
Schema integer(std::int64_t min, std::uint64_t max);
template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
Schema integer() {
  return integer(std::is_signed_v<I> ? static_cast<std::int64_t>(std::numeric_limits<I>::min()) : 0,
                 static_cast<std::uint64_t>(std::numeric_limits<I>::max()));
}
// One of these texts.
Schema one_of(std::vector<std::string> texts);
// Exactly this text.
Schema constant(std::string text);
// A value of any shape, on purpose (`why` says what it is).
Schema any(std::string why);
// The value, or null.
Schema nullable(Schema s);
Schema list(Schema items);
// An object of these members, no others.
Schema object(std::vector<Member> members);
// An object of these members, others allowed (kept as they are).
Schema open_object(std::vector<Member> members);
// An object whose every member (any key) is `values`.
Schema map_of(Schema values);
// A value of one of these shapes.
Schema any_of(std::vector<Schema> shapes);
// The description under a name (a definition of the document), given by
// `body`; one name, one body.
Schema named(std::string name, Schema (*body)());

// What one call takes and answers: a command of the interface, a method of
// the outlet hub. `args` describes the arguments object.
struct Call {
  Schema args;
  Schema answer;
};

// ---- from types -----------------------------------------------------------------

// A type's own description (declared in schema_fwd.hpp); specialise it for
// a type whose Codec is its own:
//   template <> struct Describe<Money> { static Schema schema() { return decimal(); } };

template <class T>
Schema of();

namespace detail {

template <class T>
concept HasDescribe = requires {
  { Describe<T>::schema() } -> std::same_as<Schema>;
};

// The record reader's own traits of an optional and a list.
using ::pos_core::json::detail::is_optional;
using ::pos_core::json::detail::is_vector;

template <class T>
Schema record_schema();

// A gap: the description of a spot that has none yet.
Schema gap(std::string what);

template <class F>
Schema field_schema(const F& f, std::string_view record) {
  using M = typename std::remove_cvref_t<F>::member_type;
  constexpr bool own_reader = !std::is_same_v<std::remove_cvref_t<decltype(f.reader)>, UseCodec>;
  constexpr bool own_writer = !std::is_same_v<std::remove_cvref_t<decltype(f.writer)>, UseCodec>;
  if (f.description) return f.description();
  if constexpr (own_reader || own_writer) {
    return gap("the field `" + std::string(f.key) + "` of " + std::string(record) +
               " has its own reader or writer: add .described(&fn) to it in json::Record<" + std::string(record) +
               ">, fn giving its json::schema::Schema");
  } else {
    return of<M>();
  }
}

// A record's members, a flattened part's first. Its objects are closed: the
// records read here refuse or skip the keys they do not name.
struct RecordMembers {
  std::vector<Member> members;
};

template <class T>
RecordMembers members_of() {
  RecordMembers out;
  if constexpr (requires { Record<T>::flatten; }) {
    using Part = std::remove_cvref_t<decltype(std::declval<T&>().*(Record<T>::flatten))>;
    out = members_of<Part>();
  }
  std::apply(
      [&](const auto&... f) {
        auto put = [&](const auto& one) {
          Member m;
          m.key = std::string(one.key);
          m.schema = field_schema(one, Record<T>::name);
          m.written = !one.omit_null;
          m.required = one.need == Need::Required;
          out.members.push_back(std::move(m));
        };
        (put(f), ...);
      },
      Record<T>::fields);
  return out;
}

// `id` tells records of the same name apart (a bug).
Schema record_object(std::string name, const void* id, RecordMembers (*members)());

template <class T>
Schema record_schema() {
  return record_object(std::string(Record<T>::name), &Record<T>::fields, &members_of<T>);
}

}  // namespace detail

template <class T>
Schema of() {
  if constexpr (detail::HasDescribe<T>) {
    return Describe<T>::schema();
  } else if constexpr (std::is_same_v<T, std::string>) {
    return text();
  } else if constexpr (std::is_same_v<T, bool>) {
    return boolean();
  } else if constexpr (std::is_integral_v<T>) {
    return integer<T>();
  } else if constexpr (std::is_same_v<T, double>) {
    return number();
  } else if constexpr (std::is_same_v<T, Value>) {
    return detail::gap("a json::Value: describe it (a .described(&fn) on its field, or the description at hand)");
  } else if constexpr (detail::is_optional<T>::value) {
    return nullable(of<typename T::value_type>());
  } else if constexpr (detail::is_vector<T>::value) {
    return list(of<typename T::value_type>());
  } else if constexpr (HasEnumText<T>) {
    std::vector<std::string> texts;
    for (const auto& [value, text] : EnumText<T>::table) texts.emplace_back(text);
    return one_of(std::move(texts));
  } else if constexpr (HasRecord<T>) {
    return detail::record_schema<T>();
  } else {
    static_assert(sizeof(T) == 0, "no description of this type: specialise json::schema::Describe<T>");
  }
}

// ---- rendering ------------------------------------------------------------------

class Context {
 public:
  explicit Context(Way way);

  Way way() const { return way_; }
  // Renders `s` the other way (or this way), into the same definitions.
  Value render(const Schema& s, Way way);

  // The reference to definition `name` of this way; its body is rendered
  // the first time. Two bodies of different `id` under one name are a bug
  // (std::logic_error).
  Value define(const std::string& name, const void* id, const std::function<Schema()>& body);
  // Notes a spot without a description; renders as {}.
  Value gap(std::string what);

  // Where the rendering is: "get_order answer", then the member keys.
  void enter(std::string part);
  void leave();
  std::string where() const;

  // The definitions so far, by name.
  const std::map<std::string, Value>& definitions() const { return state_->definitions; }
  // Every spot without a description: "WHERE: WHAT".
  const std::vector<std::string>& gaps() const { return state_->gaps; }

 private:
  struct State {
    std::map<std::string, Value> definitions;
    std::map<std::string, std::pair<const void*, Way>> ids;
    std::vector<std::string> gaps;
    std::vector<std::string> path;
  };
  Context(Way way, std::shared_ptr<State> state) : way_(way), state_(std::move(state)) {}

  Way way_;
  std::shared_ptr<State> state_;
};

// The "$defs" object of the definitions gathered.
Value definitions_object(const Context& ctx);

// ---- checking -------------------------------------------------------------------

// The problems of `value` against `schema` (a fragment whose "$ref"s point
// into `document`'s "$defs"), each "PATH: WHAT" with PATH from "$" ("$.lines[0].qty:
// expected a string, found integer `5`"); empty when it fits. At most
// `limit` problems.
std::vector<std::string> check(const Value& document, const Value& schema, const Value& value,
                               std::size_t limit = 8);

struct UnknownKey {
  std::string key;
  std::vector<std::string> expected;  // the keys described there, in order
  bool operator==(const UnknownKey&) const = default;
};

// The first key of an object in `value` (depth first, members in order) that
// `schema` does not describe where objects are closed. Where several shapes
// are allowed (anyOf), only the shapes that fit the value's kind and its
// constant members count, and a key is unknown only when every one of them
// finds one.
std::optional<UnknownKey> unknown_key(const Value& document, const Value& schema, const Value& value);

}  // namespace pos_core::json::schema
