/*
 * Keeps pulled master records as JSON rows in rest_master and works out which item groups an
 * outlet covers. upsert_master copies the sort order and disabled flag out of the JSON into
 * columns, so lists can be ordered without opening each record; the readers turn the stored text
 * back into values through parse_stored. The group functions work in memory on the rows
 * item_groups returns: group_chain climbs parent names, and outlet_item_groups uses it to test
 * each group against the outlet's roots.
 */
#include "restaurant_core/store/masters.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_set>

#include "pos_core/erp/wire/de.hpp"
#include "pos_core/base/text.hpp"

namespace restaurant_core::store {

namespace json = pos_core::json;
using pos_core::db::Connection;

std::int64_t lenient_int(const json::Value* value) {
  if (!value) return 0;
  switch (value->kind()) {
    case json::Kind::Bool: return value->as_bool() ? 1 : 0;
    case json::Kind::U64:
      // 9223372036854775808 is one past the largest signed value and gives 0, where a plain cast
      // would turn it negative.
      return value->as_u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? 0
                 : static_cast<std::int64_t>(value->as_u64());
    case json::Kind::I64: return value->as_i64();
    case json::Kind::String: return pos_core::erp::wire::de::parse_int(value->as_string()).value_or(0);
    default: return 0;
  }
}

std::int64_t int_of(const json::Value& record, std::string_view member) {
  if (!record.is_object()) return 0;
  return lenient_int(record.find(member));
}

RestResult<void> upsert_master(Connection& conn, std::string_view entity, const json::Value& record,
                               pos_core::clock::Instant now) {
  const json::Value* name = record.is_object() ? record.find("name") : nullptr;
  const std::string* text = name ? name->if_string() : nullptr;
  std::string_view trimmed = text ? pos_core::text::trim(*text) : std::string_view{};
  if (trimmed.empty()) return error::fail(RestError(ErrorCode::Internal, std::string(entity) + " record without name"));
  // These two entities are sent with "active", so the flag is turned round. A missing member reads
  // as 0 either way, which leaves a driver or table without "active" disabled, but any other
  // record without "disabled" enabled.
  std::int64_t disabled = (entity == "delivery_driver" || entity == "restaurant_table")
                              ? (int_of(record, "active") == 0 ? 1 : 0)
                              : int_of(record, "disabled");
  // The record is surely an object by now, since anything else has no name and has already failed.
  const json::Value* modified = record.find("modified");
  std::optional<std::string> modified_text;
  if (modified && modified->is_string()) modified_text = modified->as_string();
  // The last call wins: every column but the key is replaced, without comparing "modified" times.
  // The key is the trimmed name, while the JSON keeps the name as it was sent.
  TRY(conn.execute(
      "INSERT INTO rest_master (entity, name, record_json, sort_order, disabled, modified, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
      "ON CONFLICT (entity, name) DO UPDATE SET record_json = excluded.record_json, "
      "sort_order = excluded.sort_order, disabled = excluded.disabled, modified = excluded.modified, "
      "updated_at = excluded.updated_at",
      entity, trimmed, json::to_string(record), int_of(record, "sort_order"), disabled, modified_text,
      pos_core::clock::iso(now)));
  return {};
}

RestResult<json::Value> parse_stored(const std::string& text) {
  auto v = json::parse(text);
  if (!v) return error::fail(error::serialization(v.error().message));
  return std::move(*v);
}

// The name is compared as given, so it must already be trimmed the way upsert_master stored it.
RestResult<std::optional<json::Value>> master(Connection& conn, std::string_view entity, std::string_view name) {
  auto st = TRY(conn.prepare_uncached("SELECT record_json FROM rest_master WHERE entity = ?1 AND name = ?2"));
  TRY(st.bind_all(entity, name));
  if (!TRY(st.step())) return std::optional<json::Value>{};
  return std::optional<json::Value>(TRY(parse_stored(st.text(0))));
}

RestResult<std::vector<json::Value>> item_masters(Connection& conn, std::string_view entity, std::string_view item_code) {
  if (entity == "channel_price") {
    // The channel prices' item index holds this expression for that entity
    // alone, so the entity is named in the statement for it to be used.
    auto st = TRY(conn.prepare(
        "SELECT record_json FROM rest_master WHERE entity = 'channel_price' "
        "AND TRIM(json_extract(record_json, '$.item_code')) = ?1 ORDER BY sort_order, name"));
    // Only the stored code is trimmed; item_code must come without outer spaces to match.
    TRY(st.bind(1, item_code));
    std::vector<json::Value> out;
    while (TRY(st.step())) out.push_back(TRY(parse_stored(st.text(0))));
    return out;
  }
  // Other entities: the code's text as the compact JSON holds it narrows
  // the rows before each is read as JSON.
  const std::string quoted = json::to_string(json::Value(std::string(item_code)));
  // Dropping the outer quotes leaves the code with its JSON escapes: A"1 becomes A\"1, the form it
  // has inside record_json, which upsert_master writes with the same to_string. The bare code
  // would miss such records.
  const std::string text = quoted.substr(1, quoted.size() - 2);
  // instr is only a first sieve: A1 is also found in a record for A10 or in some other member. The
  // comparison of the trimmed item_code decides.
  auto st = TRY(conn.prepare(
      "SELECT record_json FROM rest_master WHERE entity = ?1 AND instr(record_json, ?3) > 0 "
      "AND TRIM(json_extract(record_json, '$.item_code')) = ?2 ORDER BY sort_order, name"));
  TRY(st.bind(1, entity));
  TRY(st.bind(2, item_code));
  TRY(st.bind(3, text));
  std::vector<json::Value> out;
  while (TRY(st.step())) out.push_back(TRY(parse_stored(st.text(0))));
  return out;
}

// Disabled records are listed too, and one unreadable record fails the whole list.
RestResult<std::vector<json::Value>> masters(Connection& conn, std::string_view entity) {
  auto st = TRY(conn.prepare("SELECT record_json FROM rest_master WHERE entity = ?1 ORDER BY sort_order, name"));
  TRY(st.bind(1, entity));
  std::vector<std::string> texts;
  while (TRY(st.step())) texts.push_back(st.text(0));
  std::vector<json::Value> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.push_back(TRY(parse_stored(t)));
  return out;
}

RestResult<void> delete_master(Connection& conn, std::string_view entity, std::string_view name) {
  // Deleting a name that is not there succeeds as well.
  TRY(conn.execute("DELETE FROM rest_master WHERE entity = ?1 AND name = ?2", entity, name));
  return {};
}

RestResult<void> clear_masters(Connection& conn, std::optional<std::string_view> entity) {
  if (entity)
    TRY(conn.execute("DELETE FROM rest_master WHERE entity = ?1", *entity));
  else
    TRY(conn.execute("DELETE FROM rest_master"));
  return {};
}

// An empty keep clears every entity. The entity names are collected in full first, so no row is
// deleted under a SELECT still being stepped.
RestResult<void> clear_masters_except(Connection& conn, const std::vector<std::string>& keep) {
  auto del = TRY(conn.prepare_uncached("DELETE FROM rest_master WHERE entity = ?1"));
  auto st = TRY(conn.prepare_uncached("SELECT DISTINCT entity FROM rest_master"));
  std::vector<std::string> entities;
  while (TRY(st.step())) entities.push_back(st.text(0));
  for (const std::string& e : entities) {
    if (std::find(keep.begin(), keep.end(), e) != keep.end()) continue;
    TRY(del.bind(1, e));
    TRY(del.run());
    // SQLite refuses new bindings on a statement that has run and not been reset, so the next
    // entity needs this.
    del.reset();
  }
  return {};
}

RestResult<std::vector<ItemGroupRow>> item_groups(Connection& conn) {
  auto st = TRY(conn.prepare(
      "SELECT name, parent_item_group, lft, rgt, NULLIF(TRIM(name_ar), '') FROM item_group ORDER BY lft, name"));
  std::vector<ItemGroupRow> out;
  while (TRY(st.step())) {
    ItemGroupRow row{st.text(0), st.opt_text(1), st.int64(2), st.int64(3), st.opt_text(4)};
    // SQLite's TRIM takes spaces only; the Arabic name is cleared of any Unicode blank.
    if (row.name_ar) {
      std::string_view t = pos_core::text::trim(*row.name_ar);
      // t points into row.name_ar, so the new text is built in full before the assignment replaces
      // the old one.
      row.name_ar = t.empty() ? std::nullopt : std::optional<std::string>(std::string(t));
    }
    out.push_back(std::move(row));
  }
  return out;
}

// For Cola under Drinks under All the chain is Cola, Drinks, All. A group missing from groups
// still gives a chain of its own name, because the name is added before its parent is looked up.
std::vector<std::string> group_chain(const std::vector<ItemGroupRow>& groups, std::optional<std::string_view> group) {
  std::vector<std::string> chain;
  if (!group || group->empty()) return chain;
  // Keys and parents are views into groups and copy no text. If a name occurs twice, the later
  // row's parent counts.
  std::map<std::string_view, std::optional<std::string_view>> parent_of;
  for (const ItemGroupRow& g : groups) {
    std::optional<std::string_view> parent;
    if (g.parent_item_group && !g.parent_item_group->empty()) parent = *g.parent_item_group;
    parent_of[g.name] = parent;
  }
  std::unordered_set<std::string> seen;
  std::string name(*group);
  for (;;) {
    // The test comes before the push: at 64 names one more is added, at 65 the walk ends. seen
    // stops a loop such as A under B under A after two names.
    if (seen.contains(name) || chain.size() > 64) break;
    chain.push_back(name);
    seen.insert(name);
    auto it = parent_of.find(name);
    if (it == parent_of.end() || !it->second) break;
    name = std::string(*it->second);
  }
  return chain;
}

std::optional<std::set<std::string>> outlet_item_groups(const std::vector<ItemGroupRow>& groups,
                                                        const std::vector<json::Value>& outlet_groups) {
  std::set<std::string> known;
  for (const ItemGroupRow& g : groups) known.insert(g.name);
  std::set<std::string> roots;
  for (const json::Value& e : outlet_groups) {
    const json::Value* text = &e;
    if (e.is_object()) {
      text = e.find("item_group");
      // Also reached when "item_group" is there but is not a text.
      if (!text || !text->is_string()) text = e.find("name");
    }
    if (!text || !text->is_string()) continue;
    std::string name(pos_core::text::trim(text->as_string()));
    // Unknown names are dropped silently, so a list with nothing but unknown names ends as no
    // restriction, not as an empty set.
    if (known.contains(name)) roots.insert(std::move(name));
  }
  if (roots.empty()) return std::nullopt;
  // Each group is kept if any name on its chain is a root. A chain starts with the group itself,
  // so roots are included: with root Drinks, both Drinks and Cola below it stay. Parent names
  // decide here; lft and rgt play no part.
  std::set<std::string> out;
  for (const ItemGroupRow& g : groups)
    for (const std::string& up : group_chain(groups, g.name))
      if (roots.contains(up)) {
        out.insert(g.name);
        break;
      }
  return out;
}

}  // namespace restaurant_core::store
