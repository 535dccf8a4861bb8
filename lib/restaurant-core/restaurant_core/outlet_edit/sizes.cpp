/*
 * Turns the "sizes" of an item edit into two local master records: the group that holds the
 * choices and the link that ties it to the item. The list is read and checked in full before the
 * first write, so a refused edit changes neither record. The group is then written or disabled,
 * and last the link is looked up and its list of groups rebuilt. The two writes belong together,
 * so the caller's transaction has to cover both.
 */
#include "restaurant_core/outlet_edit/sizes.hpp"

#include "pos_core/base/text.hpp"
#include "restaurant_core/pricing/sizes.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::outlet_edit {

namespace json = pos_core::json;
using values::trimmed_text;

// The direct lookup comes first and its "item_code" is not compared. The scan finds links with a
// name of their own, such as LINK-1 with "item_code" BURGER; a record without that member never
// matches.
RestResult<std::optional<json::Value>> item_modifier_record(pos_core::db::Connection& conn, std::string_view code) {
  auto named = TRY(store::master(conn, "item_modifier", code));
  if (named && named->is_object()) return named;
  for (json::Value& record : TRY(store::masters(conn, "item_modifier")))
    if (record.is_object() && trimmed_text(record.find("item_code")) == std::string(code))
      return std::optional<json::Value>(std::move(record));
  return std::optional<json::Value>{};
}

RestResult<void> apply_sizes(pos_core::db::Connection& conn, const json::Value& payload, std::string_view code,
                             std::uint32_t precision, pos_core::clock::Instant now) {
  const json::Value* list = payload.is_object() ? payload.find("sizes") : nullptr;
  if (!list || !list->is_array()) return {};
  std::vector<sizes::SizeInput> input;
  for (const json::Value& e : list->as_array()) {
    auto size = sizes::read_size(e);
    if (!size) return error::fail(error::serialization(size.error()));
    input.push_back(std::move(*size));
  }
  const std::string group = "SIZE-" + std::string(code);
  if (!input.empty()) {
    // Stays empty when the edit has no default price. A number becomes text, so 12 and "12" reach
    // the size check alike.
    std::string base;
    if (const json::Value* prices = payload.find("prices"); prices && prices->is_object())
      if (const json::Value* d = prices->find("default")) {
        if (d->is_number()) base = json::to_string(*d);
        else if (d->is_string()) base = std::string(pos_core::text::trim(d->as_string()));
      }
    const auto options = TRY(sizes::size_options(input, base, precision));
    // The old group is not read, so an edit without "item_name" names the group after the code:
    // "BURGER · Size".
    const std::string name = trimmed_text(payload.find("item_name")).value_or(std::string(code));
    const auto name_ar = trimmed_text(payload.find("item_name_ar"));
    json::Value record = json::Value::object();
    record.push_member("name", group);
    record.push_member("group_name", name + " · Size");
    record.push_member("group_name_ar", name_ar ? json::Value(*name_ar + " · الحجم") : json::Value());
    record.push_member("translations", json::Value::object());
    record.push_member("min", 1);
    record.push_member("max", 1);
    record.push_member("required", 1);
    // Switches a group back on that an earlier empty list disabled.
    record.push_member("disabled", 0);
    record.push_member("modified", json::Value());
    json::Value opts = json::Value::array();
    for (std::size_t i = 0; i < options.size(); ++i) {
      const sizes::SizeOption& o = options[i];
      json::Value e = json::Value::object();
      // Ids follow the position in the list, not the size: in S, M, L the id SIZE-BURGER-1 is S,
      // and once S is dropped it is M.
      e.push_member("id", group + "-" + std::to_string(i + 1));
      e.push_member("name", o.name);
      e.push_member("name_ar", o.name_ar ? json::Value(*o.name_ar) : json::Value());
      e.push_member("translations", json::Value::object());
      e.push_member("price_delta", o.price_delta);
      e.push_member("item_code", json::Value());
      e.push_member("is_default", o.is_default ? 1 : 0);
      e.push_member("disabled", 0);
      opts.push(std::move(e));
    }
    record.push_member("options", std::move(opts));
    TRY(store::upsert_master(conn, "modifier_group", record, now));
  } else if (auto existing = TRY(store::master(conn, "modifier_group", group)); existing && existing->is_object()) {
    // The options stay in the disabled record.
    existing->set("disabled", 1);
    TRY(store::upsert_master(conn, "modifier_group", *existing, now));
  }

  auto link = TRY(item_modifier_record(conn, code));
  // Without a link there is nothing to take the group out of, so no empty link is made.
  if (input.empty() && !link) return {};
  json::Value record = link ? std::move(*link) : json::Value::object();
  if (!link) {
    // Named by the code, so the direct lookup finds it next time.
    record.push_member("name", std::string(code));
    record.push_member("item_code", std::string(code));
    record.push_member("modifier_groups", json::Value::array());
    record.push_member("default_course", json::Value());
    record.push_member("modified", json::Value());
  }
  json::Value groups = json::Value::array();
  if (!input.empty()) groups.push(group);
  // Skipping the group here keeps it from being listed twice: ["Extras","SIZE-BURGER"] becomes
  // ["SIZE-BURGER","Extras"]. `old` points into `record`, so the new list is built apart and set
  // after the loop.
  if (const json::Value* old = record.find("modifier_groups"); old && old->is_array())
    for (const json::Value& g : old->as_array())
      if (!(g.is_string() && g.as_string() == group)) groups.push(g);
  record.set("modifier_groups", std::move(groups));
  TRY(store::upsert_master(conn, "item_modifier", record, now));
  return {};
}

}  // namespace restaurant_core::outlet_edit
