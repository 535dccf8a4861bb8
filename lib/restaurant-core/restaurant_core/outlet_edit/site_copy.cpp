/*
 * Keeps the site's version of a table or item while a till edit stands in its place, and puts it
 * back on request. `keep_site_copy` stores the current records as one JSON document in
 * `rest_meta`, and the presence of that row is the switch for everything else. While it exists,
 * `set_aside` and `set_aside_tombstone` write pulled changes into the document and answer true;
 * without it they answer false and store nothing. `restore_site_copy` writes the document back
 * into the local tables and then removes it, and `forget_site_copy` removes it without restoring.
 * The copy has to be taken before the edit is applied, or it would hold the edit itself.
 */
#include "restaurant_core/outlet_edit/site_copy.hpp"

#include <algorithm>
#include <type_traits>

#include "pos_core/base/text.hpp"
#include "pos_core/erp/wire/catalogue.hpp"
#include "pos_core/erp/wire/de.hpp"
#include "pos_core/repo/catalog.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/outlet_edit/edits.hpp"
#include "restaurant_core/outlet_edit/sizes.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::outlet_edit {

namespace json = pos_core::json;
namespace catalog = pos_core::repo::catalog;
using pos_core::db::Connection;
using values::member;
using values::trimmed_text;

namespace {

// One row per type and id, so a table and an item with the same id do not share a copy. Every
// function here must build the key through this one to find the same row.
std::string copy_key(std::string_view type, std::string_view id) {
  return "site_copy:" + std::string(type) + ":" + std::string(id);
}

// Carries a core result into this module's error type so that `TRY` can be used on it. The void
// case is split off because there is no value to move out.
template <class T>
RestResult<T> db(pos_core::Result<T> r) {
  if (!r) return error::fail(RestError(r.error()));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*r);
}

json::Value opt(const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(nullptr); }

// A missing key, a null and a value that is not a string all come back as no text, which undoes
// the null that `opt` wrote.
std::optional<std::string> opt_member(const json::Value& o, std::string_view key) {
  const json::Value* v = member(o, key);
  return v && v->is_string() ? std::optional<std::string>(v->as_string()) : std::nullopt;
}

// The shape is private to this file: `restore_item` reads the same keys back, so the two must
// change together.
RestResult<json::Value> item_copy(Connection& conn, const catalog::ItemRow& row) {
  json::Value item = json::Value::object();
  item.push_member("item_code", row.item_code);
  item.push_member("item_name", row.item_name);
  item.push_member("item_name_ar", opt(row.item_name_ar));
  item.push_member("item_group", opt(row.item_group));
  item.push_member("stock_uom", row.stock_uom);
  item.push_member("is_stock_item", row.is_stock_item);
  item.push_member("disabled", row.disabled);
  item.push_member("item_tax_template", opt(row.item_tax_template));
  item.push_member("brand", opt(row.brand));
  item.push_member("has_batch", row.has_batch);
  item.push_member("has_expiry", row.has_expiry);
  item.push_member("tax_code", opt(row.tax_code));
  json::Value barcodes = json::Value::array();
  for (const auto& [code, uom] : TRY(db(catalog::barcodes(conn, row.item_code)))) {
    // Each barcode is a pair read back by position: the code, then its unit or null.
    json::Value b = json::Value::array();
    b.push(code);
    b.push(opt(uom));
    barcodes.push(std::move(b));
  }
  item.push_member("barcodes", std::move(barcodes));
  json::Value uoms = json::Value::array();
  for (const auto& [uom, factor] : TRY(db(catalog::uom_factors(conn, row)))) {
    json::Value u = json::Value::array();
    u.push(uom);
    // The factor is kept as text so that it returns as the same decimal, without passing through a
    // floating-point JSON number.
    u.push(factor.to_string());
    uoms.push(std::move(u));
  }
  item.push_member("uoms", std::move(uoms));
  return item;
}

// Needs a copy with "item", "prices" and "channel", and within the item "barcodes" and "uoms", all
// of which `keep_site_copy` writes; they are dereferenced without a check. The kept state is
// written first and the records pulled since then on top of it, so that the newer ones win.
RestResult<void> restore_item(Connection& conn, std::string_view code, const json::Value& copy,
                              pos_core::clock::Instant now) {
  const json::Value& item = *member(copy, "item");
  pos_core::erp::wire::ItemRecord record;
  record.item_code = std::string(code);
  // Falls back to the code when the copy has no name.
  record.item_name = opt_member(item, "item_name").value_or(std::string(code));
  record.item_name_ar = opt_member(item, "item_name_ar");
  record.item_group = opt_member(item, "item_group");
  record.stock_uom = opt_member(item, "stock_uom").value_or("");
  // Flags missing from the copy read as false.
  record.is_stock_item = member(item, "is_stock_item") && member(item, "is_stock_item")->as_bool();
  record.disabled = member(item, "disabled") && member(item, "disabled")->as_bool();
  record.item_tax_template = opt_member(item, "item_tax_template");
  record.brand = opt_member(item, "brand");
  record.has_batch_no = member(item, "has_batch") && member(item, "has_batch")->as_bool();
  record.has_expiry_date = member(item, "has_expiry") && member(item, "has_expiry")->as_bool();
  record.tax_code = opt_member(item, "tax_code");
  for (const json::Value& b : member(item, "barcodes")->as_array()) {
    const auto& pair = b.as_array();
    record.barcodes.push_back({pair[0].as_string(), pair[1].is_string() ? std::optional(pair[1].as_string()) : std::nullopt});
  }
  // The stock unit first, as the catalogue keeps it.
  for (const json::Value& u : member(item, "uoms")->as_array()) {
    const auto& pair = u.as_array();
    auto factor = pos_core::Decimal::from_text(pair[1].as_string());
    if (!factor) return error::fail(error::serialization(factor.error().message));
    pos_core::erp::wire::UomRow row{pair[0].as_string(), *factor};
    // With stock unit Nos and kept units Box 12 and Nos 1, the record ends up as Nos, Box. The
    // others keep their order.
    if (row.uom == record.stock_uom)
      record.uoms.insert(record.uoms.begin(), row);
    else
      record.uoms.push_back(row);
  }
  TRY(db(catalog::upsert_item(conn, record, now)));
  // All of the item's price rows go first, so that prices added by the edit do not survive beside
  // the kept ones.
  TRY(db(conn.execute("DELETE FROM item_price WHERE item_code = ?1", code)));
  // Unpacks the kept array into one row per element; an empty array inserts nothing. The JSON
  // names must match those of the query in `keep_site_copy`, since a name that is not found would
  // insert NULL.
  TRY(db(conn.execute(
      "INSERT INTO item_price (name, item_code, uom, price_list_rate_minor, currency, valid_from, valid_upto, "
      "disabled, modified_server, updated_at) SELECT json_extract(value, '$.name'), json_extract(value, '$.item_code'), "
      "json_extract(value, '$.uom'), json_extract(value, '$.price_list_rate_minor'), json_extract(value, '$.currency'), "
      "json_extract(value, '$.valid_from'), json_extract(value, '$.valid_upto'), json_extract(value, '$.disabled'), "
      "json_extract(value, '$.modified_server'), json_extract(value, '$.updated_at') FROM json_each(?1)",
      json::to_string(*member(copy, "prices")))));
  // Removes the item's current channel prices before the kept ones are written. The code is
  // compared again on each row, so only rows naming exactly this item are deleted.
  for (const json::Value& r : TRY(store::item_masters(conn, "channel_price", code)))
    if (trimmed_text(member(r, "item_code")) == std::string(code))
      if (auto name = trimmed_text(member(r, "name"))) TRY(store::delete_master(conn, "channel_price", *name));
  for (const json::Value& r : member(copy, "channel")->as_array()) TRY(store::upsert_master(conn, "channel_price", r, now));
  const std::string group = "SIZE-" + std::string(code);
  // A null group means the site had none, or has deleted it since, so the size group left by the
  // edit is removed.
  if (const json::Value* g = member(copy, "group"); g && g->is_object())
    TRY(store::upsert_master(conn, "modifier_group", *g, now));
  else
    TRY(store::delete_master(conn, "modifier_group", group));
  const json::Value* link = member(copy, "link");
  if (link && link->is_object()) {
    TRY(store::upsert_master(conn, "item_modifier", *link, now));
  } else if (auto made = TRY(item_modifier_record(conn, code))) {
    if (auto name = trimmed_text(member(*made, "name"))) TRY(store::delete_master(conn, "item_modifier", *name));
  }
  // What the server sent meanwhile, written as the pull would have.
  if (const json::Value* pulled = member(copy, "pulled_item"); pulled && pulled->is_object()) {
    // The pulled item was stored as it came from the server, so it is decoded as a wire record,
    // unlike the kept "item", which has this file's own shape.
    auto r = pos_core::erp::wire::de::record<pos_core::erp::wire::ItemRecord>(*pulled);
    if (!r) return error::fail(error::serialization(r.error()));
    // A pulled item without a stock unit gets "Nos" before it is written.
    if (pos_core::text::is_blank(r->stock_uom)) r->stock_uom = "Nos";
    TRY(db(catalog::upsert_item(conn, *r, now)));
  }
  if (const json::Value* pulled = member(copy, "pulled_prices"); pulled && pulled->is_array() && !pulled->as_array().empty()) {
    auto profile = TRY(db(pos_core::repo::profile::load(conn)));
    // Pulled prices are decimal while the table holds minor units, so the currency's precision is
    // needed here; 2 is used when no profile is stored. The kept prices above were already in
    // minor units.
    const std::uint32_t precision =
        pos_core::repo::invoice::clamp_precision(profile ? profile->bootstrap.profile.currency_precision : 2);
    for (const json::Value& p : pulled->as_array()) {
      auto r = pos_core::erp::wire::de::record<pos_core::erp::wire::ItemPriceRecord>(p);
      if (!r) return error::fail(error::serialization(r.error()));
      TRY(db(catalog::upsert_price(conn, *r, precision, now)));
    }
  }
  // The item now holds the site's data again, so its provisional mark goes too.
  TRY(db(conn.execute("DELETE FROM rest_meta WHERE key = ?1", "provisional:" + std::string(code))));
  return {};
}

// `rows` with `record` in place of the row of the same name, else added.
void replace_by_name(json::Value& rows, const json::Value& record) {
  // Anything that is not an array is replaced by an empty one. With rows A and B, a new B takes
  // the old one's place and a C is added at the end, so a record pulled twice is held once, in its
  // latest form.
  if (!rows.is_array()) rows = json::Value::array();
  const auto name = trimmed_text(member(record, "name"));
  auto& list = rows.as_array();
  auto same = std::find_if(list.begin(), list.end(),
                           [&](const json::Value& r) { return trimmed_text(member(r, "name")) == name; });
  if (same != list.end())
    *same = record;
  else
    list.push_back(record);
}

}  // namespace

RestResult<void> keep_site_copy(Connection& conn, std::string_view type, std::string_view id) {
  const std::string key = copy_key(type, id);
  // An existing copy is left alone. On a second edit the local tables already hold the first one,
  // and copying them again would lose the site's version.
  if (TRY(db(conn.query_int64("SELECT COUNT(*) FROM rest_meta WHERE key = ?1", key))).value_or(0) > 0) return {};
  json::Value copy = json::Value::object();
  if (type == kTableType) {
    auto table = TRY(store::master(conn, "restaurant_table", id));
    // Nothing is stored under this id, so there is no site version to keep. That is a success, and
    // a later restore will answer false.
    if (!table || !table->is_object()) return {};
    copy.push_member("table", std::move(*table));
  } else if (type == kItemType) {
    auto row = TRY(db(catalog::get_item(conn, id)));
    if (!row) return {};
    copy.push_member("item", TRY(item_copy(conn, *row)));
    // Taken as JSON directly from SQLite, with minor units and timestamps as stored, so the rows
    // go back unchanged. An item without prices gives an empty array.
    auto prices = TRY(db(conn.query_text(
        "SELECT json_group_array(json_object('name', name, 'item_code', item_code, 'uom', uom, "
        "'price_list_rate_minor', price_list_rate_minor, 'currency', currency, 'valid_from', valid_from, "
        "'valid_upto', valid_upto, 'disabled', disabled, 'modified_server', modified_server, "
        "'updated_at', updated_at)) FROM item_price WHERE item_code = ?1",
        id)));
    copy.push_member("prices", TRY(store::parse_stored(prices.value_or("[]"))));
    json::Value channel = json::Value::array();
    for (json::Value& r : TRY(store::item_masters(conn, "channel_price", id)))
      if (trimmed_text(member(r, "item_code")) == std::string(id)) channel.push(std::move(r));
    copy.push_member("channel", std::move(channel));
    auto group = TRY(store::master(conn, "modifier_group", "SIZE-" + std::string(id)));
    // Null is kept on purpose: it records that there was no size group, which tells the restore to
    // delete one made by the edit. The link below works the same way.
    copy.push_member("group", group ? std::move(*group) : json::Value(nullptr));
    auto link = TRY(item_modifier_record(conn, id));
    copy.push_member("link", link ? std::move(*link) : json::Value(nullptr));
  } else {
    // Other types, providers among them, have no copy.
    return {};
  }
  return store::set_meta(conn, key, json::to_string(copy));
}

// Answers false when no copy was kept, in which case nothing has been changed.
RestResult<bool> restore_site_copy(Connection& conn, std::string_view type, std::string_view id,
                                   pos_core::clock::Instant now) {
  const std::string key = copy_key(type, id);
  auto kept = TRY(store::meta(conn, key));
  if (!kept) return false;
  const json::Value copy = TRY(store::parse_stored(*kept));
  if (type == kTableType) {
    // An object is written back, while a null, left by a tombstone that arrived meanwhile, deletes
    // the table here as well.
    const json::Value* table = member(copy, "table");
    if (table && table->is_object())
      TRY(store::upsert_master(conn, "restaurant_table", *table, now));
    else if (table)
      TRY(store::delete_master(conn, "restaurant_table", id));
  } else if (type == kItemType && member(copy, "item")) {
    TRY(restore_item(conn, id, copy, now));
  }
  // Dropped only after the restore succeeded. From then on pulled records are no longer held back
  // for this id.
  TRY(forget_site_copy(conn, type, id));
  return true;
}

// True means the record went into the copy and the local tables were not touched; false means no
// copy took it. The first step finds which table or item the record belongs to, as the copy is
// kept per item and not per record.
RestResult<bool> set_aside(Connection& conn, std::string_view entity, const json::Value& record) {
  std::string_view type = kItemType;
  std::optional<std::string> id;
  if (entity == "restaurant_table") {
    type = kTableType;
    id = trimmed_text(member(record, "name"));
  } else if (entity == "channel_price" || entity == "item" || entity == "item_price" || entity == "item_modifier") {
    id = trimmed_text(member(record, "item_code"));
  } else if (entity == "modifier_group") {
    const auto name = trimmed_text(member(record, "name"));
    // The size group carries the item's code in its name: "SIZE-M-1" belongs to item "M-1". A bare
    // "SIZE-" or another group's name gives no id, so ordinary modifier groups are never held.
    if (name && name->starts_with("SIZE-") && name->size() > 5) id = name->substr(5);
  }
  if (!id) return false;
  const std::string key = copy_key(type, *id);
  auto kept = TRY(store::meta(conn, key));
  if (!kept) return false;
  json::Value copy = TRY(store::parse_stored(*kept));
  if (type == kTableType) {
    if (!member(copy, "table")) return false;
    copy.set("table", record);
  } else {
    if (!member(copy, "item")) return false;
    if (entity == "channel_price") {
      json::Value* channel = copy.find("channel");
      if (!channel) return false;
      replace_by_name(*channel, record);
    } else if (entity == "item") {
      // Stored beside the kept "item" and not over it, because the two have different shapes. A
      // later pull replaces an earlier one.
      copy.set("pulled_item", record);
    } else if (entity == "item_price") {
      // The key exists only after the first pulled price, so the rows start from an empty array
      // then. Prices are collected by name, one entry each.
      json::Value rows = member(copy, "pulled_prices") ? *member(copy, "pulled_prices") : json::Value::array();
      replace_by_name(rows, record);
      copy.set("pulled_prices", std::move(rows));
    } else if (entity == "modifier_group") {
      copy.set("group", record);
    } else {
      // The item's link record: the kept one, or the first the server names.
      const json::Value* link = member(copy, "link");
      // An item may have other links besides the kept one. If the kept link is called A, a record
      // named B is not taken; if none is kept, the first to arrive is.
      if (link && link->is_object() && trimmed_text(member(*link, "name")) != trimmed_text(member(record, "name")))
        return false;
      copy.set("link", record);
    }
  }
  TRY(store::set_meta(conn, key, json::to_string(copy)));
  return true;
}

// A tombstone brings only a name, so the owner has to be worked out from it. Items and item prices
// are not handled and answer false.
RestResult<bool> set_aside_tombstone(Connection& conn, std::string_view entity, std::string_view name) {
  std::string_view type = kItemType;
  std::optional<std::string> id;
  if (entity == "restaurant_table") {
    type = kTableType;
    id = std::string(name);
  } else if (entity == "modifier_group") {
    if (name.starts_with("SIZE-") && name.size() > 5) id = std::string(name.substr(5));
  } else if (entity == "channel_price" || entity == "item_modifier") {
    // The item whose row it is, as stored here.
    auto stored = TRY(store::master(conn, entity, name));
    if (stored && stored->is_object()) id = trimmed_text(member(*stored, "item_code"));
  }
  if (!id) return false;
  const std::string key = copy_key(type, *id);
  auto kept = TRY(store::meta(conn, key));
  if (!kept) return false;
  json::Value copy = TRY(store::parse_stored(*kept));
  if (type == kTableType) {
    if (!member(copy, "table")) return false;
    // The null makes a later restore delete the table instead of bringing it back.
    copy.set("table", nullptr);
  } else if (!member(copy, "item")) {
    return false;
  } else if (entity == "channel_price") {
    json::Value* channel = copy.find("channel");
    if (!channel || !channel->is_array()) return false;
    auto& rows = channel->as_array();
    // Drops the row from the kept list, so a restore will not write it again. A name that is not
    // in the list changes nothing and still counts as taken.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const json::Value& r) { return trimmed_text(member(r, "name")) == std::string(name); }),
               rows.end());
  } else {
    // Group and link are single values, so their deletion is kept as null, which `restore_item`
    // reads as "delete".
    copy.set(entity == "modifier_group" ? "group" : "link", nullptr);
  }
  TRY(store::set_meta(conn, key, json::to_string(copy)));
  return true;
}

// Deleting a key that does not exist is no error, so this can be called whether or not a copy was
// kept.
RestResult<void> forget_site_copy(Connection& conn, std::string_view type, std::string_view id) {
  TRY(db(conn.execute("DELETE FROM rest_meta WHERE key = ?1", copy_key(type, id))));
  return {};
}

}  // namespace restaurant_core::outlet_edit

namespace restaurant_core::outlet_edit {

// Fits the free function to the pull extension's interface: the context is not used and the error
// is converted to the core's type. The namespace qualifier is needed, since a plain `set_aside`
// would find this member first.
pos_core::Result<bool> PulledItemHold::set_aside(pos_core::db::Connection& conn, std::string_view entity,
                                                 const json::Value& record, const pos_core::extension::PullCtx&) const {
  return error::to_core_result(outlet_edit::set_aside(conn, entity, record));
}

}  // namespace restaurant_core::outlet_edit
