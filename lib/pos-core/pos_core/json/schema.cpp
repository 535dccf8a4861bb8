/*
 * Builds JSON Schema documents from small composable descriptions and checks values against them.
 * A `Schema` holds a function that renders it into a `Value` when given a `Context`; the context
 * gathers named definitions, gaps and the current path in a state shared by its reading and
 * writing sides. Rendering has to come before `definitions_object`, as it is what fills the
 * definitions. The second half works on rendered documents alone: `check` walks schema and value
 * together and collects problems, and `unknown_key` looks for the first member that a closed
 * object does not describe. Both follow references through the document's `$defs`.
 */
#include "pos_core/json/schema.hpp"

#include <cmath>
#include <regex>
#include <stdexcept>

namespace pos_core::json::schema {

namespace {

// Takes "-12.50" but not ".5", "1." or "+1". The anchors matter, as `pattern_fits` searches within
// the text and would otherwise accept a number anywhere in it.
constexpr std::string_view kDecimalPattern = "^-?[0-9]+(\\.[0-9]+)?$";

Value typed(std::string_view type) {
  Value v = Value::object();
  v.push_member("type", type);
  return v;
}

Value null_type() { return typed("null"); }

// {"anyOf": [s, null]}, or s when it allows null already.
Value or_null(Value s) {
  if (const Value* any = s.find("anyOf")) {
    // A second null branch would add nothing, so nesting `nullable` twice gives the same result as
    // once.
    for (const Value& branch : any->as_array())
      if (branch == null_type()) return s;
    Value out = s;
    out.find("anyOf")->push(null_type());
    return out;
  }
  // An empty schema accepts everything, null included. One from `any` carries a description, is
  // not empty and does get wrapped.
  if (s.is_object() && s.as_object().empty()) return s;
  Value list = Value::array();
  list.push(std::move(s));
  list.push(null_type());
  Value v = Value::object();
  v.push_member("anyOf", std::move(list));
  return v;
}

// The same members give different schemas by direction. For `optional("note", text())`, the
// reading side allows string or null and the writing side a plain string, and `note` is required
// in neither. A `defaulted` member is required only on the writing side.
Value render_members(Context& ctx, const std::vector<Member>& members, bool open) {
  Value properties = Value::object();
  Value required = Value::array();
  for (const Member& m : members) {
    // Paired with `leave` around the render, so that a gap inside the member is reported under its
    // key.
    ctx.enter(m.key);
    Value s = m.schema.render(ctx);
    ctx.leave();
    const bool in = ctx.way() == Way::In;
    if (in && m.null_when_read) s = or_null(std::move(s));
    if (in ? m.required : m.written) required.push(m.key);
    properties.push_member(m.key, std::move(s));
  }
  Value v = typed("object");
  v.push_member("properties", std::move(properties));
  if (!required.as_array().empty()) v.push_member("required", std::move(required));
  // Closed objects get false, which makes `check` reject undescribed members; with true they pass
  // unexamined.
  v.push_member("additionalProperties", open);
  return v;
}

}  // namespace

Schema::Schema() = default;
// The function is held by shared pointer to const, so copies of a `Schema` share one function
// instead of duplicating its captured members.
Schema::Schema(Build build) : build_(std::make_shared<const Build>(std::move(build))) {}

Value Schema::render(Context& ctx) const {
  // A default-constructed `Schema` has no function; it renders as a recorded gap rather than
  // failing.
  if (!build_) return ctx.gap("no description");
  return (*build_)(ctx);
}

Member field(std::string key, Schema schema) {
  return Member{.key = std::move(key), .schema = std::move(schema)};
}

// May be absent both ways: the writer can leave it out, and the reader also takes null for it.
Member optional(std::string key, Schema schema) {
  return Member{.key = std::move(key), .schema = std::move(schema), .written = false, .required = false,
                .null_when_read = true};
}

// Always present in written text, but a reader may be given input without it.
Member defaulted(std::string key, Schema schema) {
  return Member{.key = std::move(key), .schema = std::move(schema), .written = true, .required = false};
}

Schema text() {
  return Schema([](Context&) { return typed("string"); });
}

Schema decimal() {
  return Schema([](Context&) {
    Value v = typed("string");
    v.push_member("pattern", kDecimalPattern);
    return v;
  });
}

Schema boolean() {
  return Schema([](Context&) { return typed("boolean"); });
}

Schema number() {
  return Schema([](Context&) { return typed("number"); });
}

Schema texts() { return list(text()); }

Schema null() {
  return Schema([](Context&) { return null_type(); });
}

// Each bound is written only if it narrows the 64-bit range: `integer(0, 255)` gets both, while
// `integer(0, UINT64_MAX)` gets just the minimum 0.
Schema integer(std::int64_t min, std::uint64_t max) {
  return Schema([min, max](Context&) {
    Value v = typed("integer");
    // 64-bit bounds are left out: a page's numbers cannot hold them exactly.
    if (min > std::numeric_limits<std::int64_t>::min()) v.push_member("minimum", static_cast<long long>(min));
    // The threshold is the signed maximum although `max` is unsigned, so the upper ends of both
    // int64 and uint64 count as no bound.
    if (max < static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      v.push_member("maximum", static_cast<unsigned long long>(max));
    return v;
  });
}

Schema one_of(std::vector<std::string> texts) {
  return Schema([texts = std::move(texts)](Context&) {
    Value list = Value::array();
    for (const std::string& t : texts) list.push(t);
    Value v = typed("string");
    v.push_member("enum", std::move(list));
    return v;
  });
}

// Has no "type", only "const". As an object member it lets `may_be` tell the branches of an
// `any_of` apart.
Schema constant(std::string text) {
  return Schema([text = std::move(text)](Context&) {
    Value v = Value::object();
    v.push_member("const", text);
    return v;
  });
}

// With neither type nor constraint, any value passes `check`. Unlike a gap, this is not recorded
// as something left undescribed.
Schema any(std::string why) {
  return Schema([why = std::move(why)](Context&) {
    Value v = Value::object();
    v.push_member("description", why);
    return v;
  });
}

Schema nullable(Schema s) {
  return Schema([s = std::move(s)](Context& ctx) { return or_null(s.render(ctx)); });
}

namespace {

// A container of `type` whose every element is `inner`, described under
// `key`; the path to its elements is marked with `mark`.
Schema each_of(std::string_view type, std::string_view key, std::string_view mark, Schema inner) {
  // `type`, `key` and `mark` are captured as views, so they must outlive the schema; the callers
  // pass string literals.
  return Schema([type, key, mark, inner = std::move(inner)](Context& ctx) {
    Value v = typed(type);
    ctx.enter(std::string(mark));
    v.push_member(std::string(key), inner.render(ctx));
    ctx.leave();
    return v;
  });
}

}  // namespace

Schema list(Schema items) { return each_of("array", "items", "[]", std::move(items)); }

Schema object(std::vector<Member> members) {
  return Schema([members = std::move(members)](Context& ctx) { return render_members(ctx, members, false); });
}

Schema open_object(std::vector<Member> members) {
  return Schema([members = std::move(members)](Context& ctx) { return render_members(ctx, members, true); });
}

// There are no "properties" here, so the checker applies `values` to each member of the object.
Schema map_of(Schema values) { return each_of("object", "additionalProperties", "{}", std::move(values)); }

Schema any_of(std::vector<Schema> shapes) {
  return Schema([shapes = std::move(shapes)](Context& ctx) {
    Value list = Value::array();
    for (const Schema& s : shapes) list.push(s.render(ctx));
    Value v = Value::object();
    v.push_member("anyOf", std::move(list));
    return v;
  });
}

// `body` is not called here but only when `define` first meets the name, which lets a description
// refer to itself. Its address doubles as the identity that tells two descriptions of the same
// name apart.
Schema named(std::string name, Schema (*body)()) {
  return Schema([name = std::move(name), body](Context& ctx) {
    return ctx.define(name, reinterpret_cast<const void*>(body), [body] { return body(); });
  });
}

namespace detail {

Schema gap(std::string what) {
  return Schema([what = std::move(what)](Context& ctx) { return ctx.gap(what); });
}

Schema record_object(std::string name, const void* id, RecordMembers (*members)()) {
  return Schema([name = std::move(name), id, members](Context& ctx) {
    // The member list is fetched inside the inner render, after the name has been registered, so a
    // record that contains itself does not recurse without end.
    return ctx.define(name, id, [members] {
      return Schema([members](Context& inner) {
        RecordMembers m = members();
        return render_members(inner, m.members, false);
      });
    });
  });
}

}  // namespace detail

// ---- rendering ------------------------------------------------------------------

Context::Context(Way way) : way_(way), state_(std::make_shared<State>()) {}

Value Context::render(const Schema& s, Way way) {
  // Shares the state but not the direction, so both sides of a document collect into one set of
  // definitions and gaps.
  Context other(way, state_);
  return s.render(other);
}

Value Context::define(const std::string& name, const void* id, const std::function<Schema()>& body) {
  // The reading side has its own name, since its schema can differ: "Order" becomes "OrderInput",
  // while "LoginInput" stays as it is.
  const std::string key = way_ == Way::In && !name.ends_with("Input") ? name + "Input" : name;
  Value ref = Value::object();
  ref.push_member("$ref", "#/$defs/" + key);
  auto known = state_->ids.find(key);
  if (known != state_->ids.end()) {
    // A key belongs to one identity and one direction. "LoginInput" rendered both ways lands here,
    // because its key is the same each time.
    if (known->second != std::pair{id, way_}) throw std::logic_error("two descriptions are named " + key);
    return ref;
  }
  // Must come before the body is rendered: a recursive use then finds the key and returns a
  // reference, though the definition itself is stored only at the end.
  state_->ids.emplace(key, std::pair{id, way_});
  // The path restarts at the definition's key, so gaps inside it are named after the definition
  // and not after the place that happened to use it first.
  std::vector<std::string> outer = std::move(state_->path);
  state_->path = {key};
  Value v = body().render(*this);
  state_->path = std::move(outer);
  if (v.is_object()) {
    // The members are moved into a new object so that "title" stands first.
    Object titled;
    titled.push_back(json::Member{"title", Value(key)});
    for (json::Member& m : v.as_object()) titled.push_back(std::move(m));
    v = Value(std::move(titled));
  }
  state_->definitions[key] = std::move(v);
  return ref;
}

// Returns an empty schema, which accepts anything, so rendering goes on and the list of gaps tells
// what was left open.
Value Context::gap(std::string what) {
  state_->gaps.push_back(where() + ": " + what);
  return Value::object();
}

void Context::enter(std::string part) { state_->path.push_back(std::move(part)); }
void Context::leave() {
  if (!state_->path.empty()) state_->path.pop_back();
}

// Joins parts with dots but attaches the container marks directly: "Order", "lines", "[]", "qty"
// give "Order.lines[].qty".
std::string Context::where() const {
  std::string out;
  for (const std::string& p : state_->path) {
    if (!out.empty() && p != "[]" && p != "{}") out += '.';
    out += p;
  }
  return out;
}

Value definitions_object(const Context& ctx) {
  Value v = Value::object();
  for (const auto& [name, def] : ctx.definitions()) v.push_member(name, def);
  return v;
}

// ---- checking -------------------------------------------------------------------

namespace {

// Follows references until a schema without one is reached; keywords beside a "$ref" are ignored.
// Null means a target outside `#/$defs/`, an unknown name or a chain too long: definitions that
// refer to each other in a circle end at the bound of 16 rounds. The result points into the
// caller's document or schema.
const Value* resolve(const Value& document, const Value& schema) {
  const Value* s = &schema;
  for (int hops = 0; hops < 16; ++hops) {
    const Value* ref = s->find("$ref");
    if (!ref || !ref->is_string()) return s;
    std::string_view target = ref->as_string();
    constexpr std::string_view prefix = "#/$defs/";
    if (!target.starts_with(prefix)) return nullptr;
    const Value* defs = document.find("$defs");
    const Value* def = defs ? defs->find(target.substr(prefix.size())) : nullptr;
    if (!def) return nullptr;
    s = def;
  }
  return nullptr;
}

bool is_integer(const Value& v) {
  if (v.kind() == Kind::U64 || v.kind() == Kind::I64) return true;
  // 3.0 counts as an integer, 3.5 does not. Infinity has to be excluded explicitly, since it
  // equals its own floor.
  return v.kind() == Kind::Double && std::isfinite(v.as_double()) && std::floor(v.as_double()) == v.as_double();
}

bool has_type(const Value& v, std::string_view type) {
  if (type == "string") return v.is_string();
  if (type == "integer") return is_integer(v);
  if (type == "number") return v.is_number();
  if (type == "boolean") return v.is_bool();
  if (type == "null") return v.is_null();
  if (type == "array") return v.is_array();
  if (type == "object") return v.is_object();
  return false;
}

// No "type" means no restriction; a list of types fits if one of them does.
bool type_fits(const Value& schema, const Value& v) {
  const Value* type = schema.find("type");
  if (!type) return true;
  if (type->is_string()) return has_type(v, type->as_string());
  if (type->is_array())
    for (const Value& t : type->as_array())
      if (t.is_string() && has_type(v, t.as_string())) return true;
  return false;
}

// Words the expectation for a message: `["string","null"]` becomes "a string or a null".
std::string type_text(const Value& schema) {
  const Value* type = schema.find("type");
  if (!type) return "a value";
  auto one = [](std::string_view t) -> std::string {
    if (t == "array") return "a list";
    if (t == "object") return "an object";
    if (t == "integer") return "an integer";
    return "a " + std::string(t);
  };
  if (type->is_string()) return one(type->as_string());
  std::string out;
  for (const Value& t : type->as_array()) {
    if (!out.empty()) out += " or ";
    out += one(t.is_string() ? t.as_string() : "value");
  }
  return out;
}

std::string key_path(const std::string& path, std::string_view key) { return path + "." + std::string(key); }

bool pattern_fits(const std::string& pattern, const std::string& text) {
  // Compiling a regex is costly, so each thread keeps its own by pattern text and needs no lock.
  // The lookup comes first because the arguments of `emplace` would compile the pattern on every
  // call.
  thread_local std::map<std::string, std::regex> compiled;
  auto it = compiled.find(pattern);
  if (it == compiled.end()) it = compiled.emplace(pattern, std::regex(pattern, std::regex::ECMAScript)).first;
  return std::regex_search(text, it->second);
}

// Whether `v` may be of the shape `schema` at first sight: its type, and
// the constant members of an object.
bool may_be(const Value& document, const Value& schema, const Value& v) {
  const Value* s = resolve(document, schema);
  if (!s) return false;
  if (!type_fits(*s, v)) return false;
  if (const Value* c = s->find("const"); c && !(*c == v)) return false;
  if (const Value* props = s->find("properties"); props && v.is_object()) {
    for (const json::Member& p : props->as_object()) {
      const Value* c = p.value.find("const");
      const Value* member = v.find(p.key);
      // An absent member rules nothing out; only a present one with a different constant does.
      // With `kind` constant "a" in one shape and "b" in another, `{"kind":"b"}` leaves the
      // second.
      if (c && member && !(*c == *member)) return false;
    }
  }
  return true;
}

// Keeps a reference to the document, which must outlive it. The verdict is the return value of
// `fits`; the notes only explain it.
class Checker {
 public:
  Checker(const Value& document, std::size_t limit) : document_(document), limit_(limit) {}

  void note(const std::string& path, std::string what) {
    // The limit caps the notes, not the checking, so a full list does not change the verdict.
    if (problems_.size() < limit_) problems_.push_back(path + ": " + what);
  }

  bool fits(const Value& schema, const Value& v, const std::string& path, int depth = 0) {
    // Bounds definitions that lead back to themselves through "anyOf" without moving on to a
    // smaller part of the value.
    if (depth > 200) {
      note(path, "nested too deep to check");
      return false;
    }
    const Value* s = resolve(document_, schema);
    if (!s) {
      note(path, "the description's reference does not resolve");
      return false;
    }
    if (!s->is_object()) return true;
    // Nothing beside "anyOf" is looked at. The builders above put no other constraint there.
    if (const Value* any = s->find("anyOf")) return fits_any(any->as_array(), v, path, depth);
    // A wrong type, constant or enum choice ends the check here, as further notes on the same
    // value would only repeat the mismatch.
    if (!type_fits(*s, v)) {
      note(path, "expected " + type_text(*s) + ", found " + json::describe(v));
      return false;
    }
    if (const Value* c = s->find("const"); c && !(*c == v)) {
      note(path, "expected " + json::to_string(*c) + ", found " + json::describe(v));
      return false;
    }
    if (const Value* e = s->find("enum")) {
      bool in = false;
      for (const Value& one : e->as_array()) in = in || one == v;
      if (!in) {
        std::string options;
        for (const Value& one : e->as_array()) options += (options.empty() ? "" : ", ") + json::to_string(one);
        note(path, json::describe(v) + " is not one of " + options);
        return false;
      }
    }
    // From here on faults add up, so one pass can report several members and elements.
    bool ok = true;
    if (const Value* p = s->find("pattern"); p && v.is_string() && !pattern_fits(p->as_string(), v.as_string())) {
      note(path, json::describe(v) + " does not match " + p->as_string());
      ok = false;
    }
    if (v.is_number()) {
      const double d = v.number_as_double();
      if (const Value* min = s->find("minimum"); min && d < min->number_as_double()) {
        note(path, json::describe(v) + " is below " + json::to_string(*min));
        ok = false;
      }
      if (const Value* max = s->find("maximum"); max && d > max->number_as_double()) {
        note(path, json::describe(v) + " is above " + json::to_string(*max));
        ok = false;
      }
    }
    if (const Value* items = s->find("items"); items && v.is_array()) {
      const Array& a = v.as_array();
      // The call stands left of `&& ok` so that it still runs after an earlier element has failed;
      // swapped, later problems would go unreported.
      for (std::size_t i = 0; i < a.size(); ++i)
        ok = fits(*items, a[i], path + "[" + std::to_string(i) + "]", depth + 1) && ok;
    }
    if (v.is_object()) ok = fits_object(*s, v, path, depth) && ok;
    return ok;
  }

  std::vector<std::string> take() { return std::move(problems_); }

 private:
  bool fits_object(const Value& s, const Value& v, const std::string& path, int depth) {
    bool ok = true;
    const Value* props = s.find("properties");
    if (const Value* required = s.find("required"))
      for (const Value& k : required->as_array())
        if (!v.find(k.as_string())) {
          note(path, "missing member `" + k.as_string() + "`");
          ok = false;
        }
    const Value* extra = s.find("additionalProperties");
    for (const json::Member& m : v.as_object()) {
      const Value* p = props ? props->find(m.key) : nullptr;
      if (p) {
        ok = fits(*p, m.value, key_path(path, m.key), depth + 1) && ok;
      } else if (extra && extra->is_bool() && !extra->as_bool()) {
        note(path, "member `" + m.key + "` is not described");
        ok = false;
      } else if (extra && extra->is_object()) {
        ok = fits(*extra, m.value, key_path(path, m.key), depth + 1) && ok;
      }
    }
    return ok;
  }

  bool fits_any(const Array& shapes, const Value& v, const std::string& path, int depth) {
    std::vector<std::vector<std::string>> found;
    std::vector<bool> likely;
    for (const Value& shape : shapes) {
      // Each shape is tried by a checker of its own, so notes from shapes that fail do not reach
      // the result when another one fits.
      Checker inner(document_, limit_);
      if (inner.fits(shape, v, path, depth + 1)) return true;
      found.push_back(inner.take());
      likely.push_back(may_be(document_, shape, v));
    }
    // The one shape the value seems meant to be tells best what is wrong.
    std::size_t candidates = 0, pick = 0;
    for (std::size_t i = 0; i < likely.size(); ++i)
      if (likely[i]) ++candidates, pick = i;
    if (candidates == 1) {
      for (std::string& p : found[pick])
        if (problems_.size() < limit_) problems_.push_back(std::move(p));
      return false;
    }
    note(path, json::describe(v) + " fits none of the " + std::to_string(shapes.size()) + " shapes allowed here");
    return false;
  }

  const Value& document_;
  std::size_t limit_;
  std::vector<std::string> problems_;
};

// Looks only for undescribed members, depth first in the value's own order, and stops at the
// first. Other faults are passed over, and past the depth bound it reports nothing.
std::optional<UnknownKey> unknown_in(const Value& document, const Value& schema, const Value& v, int depth) {
  if (depth > 200) return std::nullopt;
  const Value* s = resolve(document, schema);
  if (!s || !s->is_object()) return std::nullopt;
  if (const Value* any = s->find("anyOf")) {
    std::optional<UnknownKey> first;
    bool some = false;
    for (const Value& shape : any->as_array()) {
      if (!may_be(document, shape, v)) continue;
      some = true;
      auto found = unknown_in(document, shape, v, depth + 1);
      // One plausible shape that knows all the keys is enough to clear the value; otherwise the
      // finding of the first plausible shape is returned.
      if (!found) return std::nullopt;
      if (!first) first = std::move(found);
    }
    return some ? first : std::nullopt;
  }
  if (const Value* items = s->find("items"); items && v.is_array()) {
    for (const Value& e : v.as_array())
      if (auto found = unknown_in(document, *items, e, depth + 1)) return found;
    return std::nullopt;
  }
  if (!v.is_object()) return std::nullopt;
  const Value* props = s->find("properties");
  const Value* extra = s->find("additionalProperties");
  for (const json::Member& m : v.as_object()) {
    const Value* p = props ? props->find(m.key) : nullptr;
    if (p) {
      if (auto found = unknown_in(document, *p, m.value, depth + 1)) return found;
    } else if (extra && extra->is_bool() && !extra->as_bool()) {
      // Carries the keys allowed at this spot, so the caller can name them; the list is empty if
      // the object describes none.
      UnknownKey out{.key = m.key, .expected = {}};
      if (props)
        for (const json::Member& k : props->as_object()) out.expected.push_back(k.key);
      return out;
    } else if (extra && extra->is_object()) {
      if (auto found = unknown_in(document, *extra, m.value, depth + 1)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace

// Paths start at "$", as in "$.lines[1].qty". An empty result means that the value fits, provided
// `limit` is at least 1.
std::vector<std::string> check(const Value& document, const Value& schema, const Value& value, std::size_t limit) {
  Checker c(document, limit);
  c.fits(schema, value, "$");
  return c.take();
}

// Finding nothing does not mean that the value fits: a wrong type or a missing member shows up
// only in `check`.
std::optional<UnknownKey> unknown_key(const Value& document, const Value& schema, const Value& value) {
  return unknown_in(document, schema, value, 0);
}

}  // namespace pos_core::json::schema
