/*
 * Builds one JSON Schema document from the described commands and hub methods, and answers
 * questions about it. Rendering sends each description through a single shared schema context,
 * whose collected definitions and gaps are read once the last render is done. The lookups then
 * walk the nested "properties" of the finished document, and a reply is checked against the part
 * such a lookup finds.
 */
#include "tavelo_restaurant_lib/commands/contract.hpp"

#include "restaurant_core/error.hpp"

namespace tavelo_restaurant_lib::commands {

namespace json = pos_core::json;
namespace schema = pos_core::json::schema;
using json::Value;

namespace {

// The accepted codes are gathered by counting from 0 through CashNotAllowed, so an enumerator
// placed after that one would be left out of the schema, and a gap in the numbering would still be
// passed to code_text.
schema::Schema command_error() {
  std::vector<std::string> codes;
  for (int c = 0; c <= static_cast<int>(restaurant_core::ErrorCode::CashNotAllowed); ++c)
    codes.emplace_back(restaurant_core::error::code_text(static_cast<restaurant_core::ErrorCode>(c)));
  return schema::object({schema::field("code", schema::one_of(std::move(codes))), schema::field("message", schema::text())});
}

// The failure reply: {"code","message"} with the restaurant's error codes, or
// the shell's own text.
schema::Schema error_reply() { return schema::any_of({schema::named("CommandError", &command_error), schema::text()}); }

// Each key given becomes required and no other key is allowed: members "args" and "answer" give
// required ["args","answer"].
Value closed_object(Value properties) {
  Value required = Value::array();
  // The keys are copied before properties is moved into the result below.
  for (const json::Member& m : properties.as_object()) required.push(m.key);
  Value v = Value::object();
  v.push_member("type", "object");
  v.push_member("properties", std::move(properties));
  v.push_member("required", std::move(required));
  v.push_member("additionalProperties", false);
  return v;
}

Value calls(schema::Context& ctx, const Described& described) {
  Value properties = Value::object();
  for (const auto& [name, call] : described) {
    Value one = Value::object();
    ctx.enter(name + " args");
    one.push_member("args", ctx.render(call.args, schema::Way::In));
    ctx.leave();
    ctx.enter(name + " answer");
    one.push_member("answer", ctx.render(call.answer, schema::Way::Out));
    ctx.leave();
    properties.push_member(name, closed_object(std::move(one)));
  }
  return closed_object(std::move(properties));
}

// Follows "properties", group, "properties", name, "properties", which, and gives nullptr at the
// first step that is absent. The pointer leads into the document itself, so it must not outlive
// it.
const Value* part(const Value& document, std::string_view group, std::string_view name, std::string_view which) {
  const Value* props = document.find("properties");
  const Value* g = props ? props->find(group) : nullptr;
  const Value* members = g ? g->find("properties") : nullptr;
  const Value* call = members ? members->find(name) : nullptr;
  const Value* call_props = call ? call->find("properties") : nullptr;
  return call_props ? call_props->find(which) : nullptr;
}

}  // namespace

const Value* Contract::args(std::string_view command) const { return part(document, "commands", command, "args"); }
const Value* Contract::answer(std::string_view command) const {
  return part(document, "commands", command, "answer");
}
const Value* Contract::hub_args(std::string_view method) const {
  return part(document, "hubMethods", method, "args");
}
const Value* Contract::hub_answer(std::string_view method) const {
  return part(document, "hubMethods", method, "answer");
}

std::vector<std::string> Contract::reply_problems(std::string_view command, bool ok, std::string_view text) const {
  const Value* props = document.find("properties");
  // A failure is checked against the one shared "error" schema whatever the command is; only a
  // success needs the command's own answer.
  const Value* s = ok ? answer(command) : (props ? props->find("error") : nullptr);
  if (!s) return {std::string(command) + " is not described"};
  auto v = json::parse(text);
  if (!v) return {"the reply is not JSON: " + v.error().message};
  // The whole document goes along with the part, because the named schemas stand under its
  // "$defs".
  return schema::check(document, *s, *v);
}

Contract render_contract(const Described& commands, const Described& hub_methods) {
  schema::Context ctx(schema::Way::Out);
  Value properties = Value::object();
  properties.push_member("commands", calls(ctx, commands));
  properties.push_member("hubMethods", calls(ctx, hub_methods));
  ctx.enter("error");
  properties.push_member("error", ctx.render(error_reply(), schema::Way::Out));
  ctx.leave();
  Value doc = Value::object();
  doc.push_member("$schema", "https://json-schema.org/draft/2020-12/schema");
  doc.push_member("$id", "urn:tavelo:restaurant:commands");
  doc.push_member("title", "TillContract");
  doc.push_member("description",
                  "The till's commands and the outlet hub's methods the pages call: each one's arguments, as the "
                  "core reads them, and its answer, as the core writes it.");
  Value root = closed_object(std::move(properties));
  for (json::Member& m : root.as_object()) doc.push_member(m.key, std::move(m.value));
  // Definitions and gaps are taken from the context last, after commands, hub methods and the
  // error have all been rendered through it.
  doc.push_member("$defs", schema::definitions_object(ctx));
  return Contract{.document = std::move(doc), .gaps = ctx.gaps()};
}

}  // namespace tavelo_restaurant_lib::commands
