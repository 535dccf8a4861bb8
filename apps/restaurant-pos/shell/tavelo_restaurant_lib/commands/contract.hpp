// The descriptions of the interface's commands and of the outlet hub's
// methods that the pages call, rendered as one JSON Schema (2020-12)
// document, from which the web front end's types are generated and against
// which the tests check every answer:
//
//   {"$schema", "$id", "title": "TillContract", "type": "object",
//    "properties": {
//      "commands":   {"properties": {NAME: {"args": …, "answer": …}, …}},
//      "hubMethods": {"properties": {NAME: {"args": …, "answer": …}, …}},
//      "error":      the failure reply: {"code", "message"} or the shell's text},
//    "$defs": {the named records and objects}}
//
// Arguments are rendered as they are read (schema::Way::In), answers as they
// are written (Way::Out). `gaps` lists each spot that has no description yet,
// with what to add.
//
// A rendered contract is an immutable value; safe to read from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/json/schema.hpp"
#include "pos_core/json/value.hpp"

namespace tavelo_restaurant_lib::commands {

using Described = std::vector<std::pair<std::string, pos_core::json::schema::Call>>;

struct Contract {
  pos_core::json::Value document;
  std::vector<std::string> gaps;

  // The rendered arguments and answer of a command or hub method; nullptr
  // for a name not described.
  const pos_core::json::Value* args(std::string_view command) const;
  const pos_core::json::Value* answer(std::string_view command) const;
  const pos_core::json::Value* hub_args(std::string_view method) const;
  const pos_core::json::Value* hub_answer(std::string_view method) const;

  // The problems of a reply of `command` (its JSON text; `ok` false for a
  // failure, checked against "error"); one problem when it is not described
  // or not JSON.
  std::vector<std::string> reply_problems(std::string_view command, bool ok, std::string_view json) const;
};

Contract render_contract(const Described& commands, const Described& hub_methods);

}  // namespace tavelo_restaurant_lib::commands
