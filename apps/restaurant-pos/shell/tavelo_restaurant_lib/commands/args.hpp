// A command's JSON arguments as its handler reads them, by the camelCase key
// of each parameter ("orderLocalId", "payload", ...). Keys the handler does
// not read are ignored; arguments that are not a JSON object count as an
// empty object.
//
// A refusal is the shell's plain text, decided before the handler runs:
//   invalid args `KEY` for command `NAME`: REASON
// where REASON is "command NAME missing required key KEY" for a required key
// that is missing, else the reader's message for the value (null included)
// ("invalid type: integer `5`, expected a string", ...). An optional key reads
// as none when it is missing or null.
//
// Also here: what a handler answers (`Outcome`: its result as JSON text, or
// a refusal: a restaurant error, answered as {"code","message"}, or the
// shell's own text), and the helpers that make those answers.
//
// A command's arguments come with their rendered description (the
// arguments object's schema, contract.hpp) when it has one; a handler that
// reads a key the description does not name is a bug (std::logic_error).
//
// Plain values over a borrowed JSON value; one thread at a time.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace tavelo_restaurant_lib::commands {

// The shell's own refusal, answered as a JSON string.
struct ShellText {
  std::string text;
  bool operator==(const ShellText&) const = default;
};

using Refusal = std::variant<restaurant_core::RestError, ShellText>;
// A handler's answer: its result's JSON text.
using Outcome = std::expected<std::string, Refusal>;

inline std::unexpected<Refusal> refuse(restaurant_core::RestError e) { return std::unexpected(Refusal(std::move(e))); }
inline std::unexpected<Refusal> refuse(ShellText t) { return std::unexpected(Refusal(std::move(t))); }

// The JSON text of a value or record (null for nothing).
inline std::string reply_null() { return "null"; }
std::string reply_string(std::string_view text);

// "invalid args `key` for command `command`: reason".
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);

class Args {
 public:
  Args(std::string_view command, const pos_core::json::Value& values, const pos_core::json::Value* described = nullptr)
      : command_(command), values_(values), described_(described) {}

  std::string_view command() const { return command_; }
  // The raw value of a key; none when missing.
  const pos_core::json::Value* raw(std::string_view key) const;

  template <class T>
  std::expected<T, Refusal> required(std::string_view key) const {
    const pos_core::json::Value* v = raw(key);
    if (!v) return refuse(ShellText{invalid_args(command_, key, missing(key))});
    return decoded<T>(key, *v);
  }

  template <class T>
  std::expected<std::optional<T>, Refusal> optional(std::string_view key) const {
    const pos_core::json::Value* v = raw(key);
    if (!v || v->is_null()) return std::optional<T>{};
    auto r = decoded<T>(key, *v);
    if (!r) return std::unexpected(std::move(r).error());
    return std::optional<T>(std::move(*r));
  }

 private:
  std::string missing(std::string_view key) const;

  template <class T>
  std::expected<T, Refusal> decoded(std::string_view key, const pos_core::json::Value& v) const {
    auto r = pos_core::json::Codec<T>::read(v);
    if (!r) return refuse(ShellText{invalid_args(command_, key, r.error())});
    return std::move(*r);
  }

  std::string_view command_;
  const pos_core::json::Value& values_;
  const pos_core::json::Value* described_;
};

}  // namespace tavelo_restaurant_lib::commands
