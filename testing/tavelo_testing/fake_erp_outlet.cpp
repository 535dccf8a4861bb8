// The fake site's side of outlet edits: an accepted upsert written into the
// site's own records (see fake_erp.hpp).
#include <algorithm>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/text.hpp"
#include "tavelo_testing/fake_erp.hpp"

namespace tavelo_testing {

namespace json = pos_core::json;

namespace {

constexpr std::string_view kSiteTableType = "Tavelo Table";
constexpr std::string_view kSiteItemType = "Tavelo Menu Item";
constexpr std::string_view kSiteProviderType = "Tavelo Service Provider";
// Every record written through put() carries this same stamp, so it cannot tell two versions of a
// record apart. Their order in the log does.
constexpr std::string_view kSiteModified = "2026-01-05 07:08:09";

// Brings text and numbers to one form, so 1 and " 1 " compare equal. Missing, null and boolean
// values, as well as arrays and objects, all read as empty.
std::string site_text(const json::Value* v) {
  if (!v) return {};
  if (v->is_string()) return std::string(pos_core::text::trim(v->as_string()));
  if (v->is_number()) return json::to_string(*v);
  return {};
}

// Keeps a field present in the record, with null standing for one the edit did not send.
json::Value site_or_null(const json::Value* v) { return v ? *v : json::Value(nullptr); }

// A price row with neither end of a validity period. Outlet edits change only such rows and leave
// dated ones alone.
bool site_undated(const json::Value& r) { return site_text(r.find("valid_from")).empty() && site_text(r.find("valid_upto")).empty(); }

// The rate the edit gives for a channel key ("dine_in", "providers.<name>").
const json::Value* site_rate_of(const json::Value& prices, const std::string& key) {
  if (!prices.is_object()) return nullptr;
  // The prefix is 10 characters long, and what follows is looked up in the nested "providers"
  // object. A provider name that itself contains a dot is therefore kept whole.
  if (key.starts_with("providers.")) {
    const json::Value* providers = prices.find("providers");
    return providers && providers->is_object() ? providers->find(key.substr(10)) : nullptr;
  }
  return prices.find(key);
}

}  // namespace

bool FakeErp::is_outlet_edit(const std::string& aggregate_type) {
  return aggregate_type == kSiteTableType || aggregate_type == kSiteItemType || aggregate_type == kSiteProviderType;
}

// Items are known by their item_code and every other entity by its name. This key decides which
// earlier log entries a new one replaces.
std::string FakeErp::entry_name(const std::string& entity, const json::Value& record) {
  return site_text(record.find(entity == "item" ? "item_code" : "name"));
}

// Replays the entity's log from its start: a later entry replaces an earlier one of the same name,
// and a tombstone removes it until it is put again. It takes no lock, so the caller must hold mu_.
// The map is a snapshot that later put() and drop() calls do not change.
std::map<std::string, json::Value> FakeErp::current(const std::string& entity) const {
  std::map<std::string, json::Value> out;
  auto log = records_.find(entity);
  if (log == records_.end()) return out;
  for (const Entry& e : log->second)
    if (e.tombstone)
      out.erase(e.name);
    else
      out[e.name] = e.record;
  return out;
}

// Changes are appended and never written over an earlier entry, so the log keeps the old versions.
// The caller must hold mu_.
void FakeErp::put(const std::string& entity, json::Value record) {
  record.set("modified", json::Value(std::string(kSiteModified)));
  // The name has to be read before the record is moved into the entry.
  std::string name = entry_name(entity, record);
  records_[entity].push_back(Entry{std::move(record), std::move(name), false});
}

// Appends each live record again just as it stands, without going through put(), so the records'
// "modified" values are kept. Dropped records are not brought back. The loop runs over a snapshot,
// so appending to the same log does not disturb it.
void FakeErp::resend(const std::string& entity) {
  std::lock_guard lock(mu_);
  for (auto& [name, record] : current(entity)) records_[entity].push_back(Entry{record, name, false});
}

// Appends a tombstone instead of erasing anything, so the removal is itself an entry in the log.
// The caller must hold mu_.
void FakeErp::drop(const std::string& entity, const std::string& name) {
  records_[entity].push_back(Entry{json::Value(nullptr), name, true});
}

// Turns one accepted edit into new log entries and returns the name the site knows the record by.
// Known records are copied, changed and put again, which keeps the fields an edit does not carry.
// The caller must hold mu_, since current(), put() and drop() take no lock.
std::string FakeErp::apply_outlet_edit(const PushedEvent& event) {
  const json::Value& p = event.payload;
  // Counts each application of the same document, which lets a test see through applied() whether
  // a document was booked twice. The line break keeps type and id apart in the joined key.
  ++applied_[event.aggregate_type + '\n' + event.local_id];
  if (event.aggregate_type == kSiteTableType) {
    const std::string name = site_text(p.find("local_id"));
    auto tables = current("restaurant_table");
    json::Value record;
    if (auto known = tables.find(name); known != tables.end()) {
      // A known table keeps its shape, position, size and QR token, which this edit does not set.
      record = known->second;
    } else {
      record = json::Value::object();
      record.push_member("name", name);
      record.push_member("shape", "square");
      record.push_member("x", "0");
      record.push_member("y", "0");
      record.push_member("w", "1");
      record.push_member("h", "1");
      record.push_member("qr_token", nullptr);
    }
    // These fields are replaced as a set: one missing from the edit becomes null, even when the
    // known record had a value.
    for (std::string_view key : {"table_label", "table_number", "floor", "section", "seats", "active"})
      record.set(key, site_or_null(p.find(key)));
    put("restaurant_table", std::move(record));
    return name;
  }
  if (event.aggregate_type == kSiteProviderType) {
    std::string name = site_text(p.find("name"));
    // Each of the two names stands in for the other when it is missing, so a provider sent with
    // only a provider_name is also stored under it.
    if (name.empty()) name = site_text(p.find("provider_name"));
    const std::string display = site_text(p.find("provider_name")).empty() ? name : site_text(p.find("provider_name"));
    auto providers = current("service_provider");
    json::Value record;
    if (auto known = providers.find(name); known != providers.end()) {
      record = known->second;
    } else {
      record = json::Value::object();
      // The price list is named once, when the provider is first seen. A later change of display
      // name leaves it alone, so channel prices already filed under the list are still found.
      record.push_member("price_list", display + " Prices");
    }
    record.set("name", json::Value(name));
    record.set("provider_name", json::Value(display));
    // Unlike a table edit, only the fields present are written, and the others keep their earlier
    // values.
    for (std::string_view key : {"provider_name_ar", "commission_percent", "commission_type", "commission_amount",
                                 "enabled", "sort_order"})
      if (const json::Value* v = p.find(key)) record.set(key, *v);
    put("service_provider", std::move(record));
    return name;
  }

  // A menu item.
  const std::string code = site_text(p.find("local_id"));
  const std::string unit = site_text(p.find("uom"));
  auto items = current("item");
  json::Value item;
  if (auto known = items.find(code); known != items.end()) {
    item = known->second;
  } else {
    item = json::Value::object();
    item.push_member("item_code", code);
    // Barcodes are set up only for a new item, so an edit does not wipe those a known item has.
    item.push_member("barcodes", json::Value::array());
  }
  // An item without a name shows its code instead.
  item.set("item_name", json::Value(site_text(p.find("item_name")).empty() ? code : site_text(p.find("item_name"))));
  for (std::string_view key : {"item_name_ar", "item_group", "item_tax_template"}) {
    const std::string t = site_text(p.find(key));
    item.set(key, t.empty() ? json::Value(nullptr) : json::Value(t));
  }
  item.set("stock_uom", json::Value(unit));
  item.set("is_stock_item", json::Value(0));
  const std::string disabled = site_text(p.find("disabled"));
  // Compared as text, so 1 and "1" both disable the item, while 0, "0", "false" and a missing
  // field leave it enabled.
  item.set("disabled", json::Value(!disabled.empty() && disabled != "0" && disabled != "false" ? 1 : 0));
  // The unit list is rebuilt with the stock unit alone, at factor 1, so units a known item had
  // before are gone after an edit.
  json::Value uoms = json::Value::array();
  json::Value stock = json::Value::object();
  stock.push_member("uom", unit);
  stock.push_member("conversion_factor", "1");
  uoms.push(std::move(stock));
  item.set("uoms", std::move(uoms));
  put("item", std::move(item));

  const json::Value prices = p.find("prices") ? *p.find("prices") : json::Value(nullptr);
  // Without a default rate the item's plain price row is left as it was.
  const std::string plain_rate = site_text(site_rate_of(prices, "default"));
  if (!plain_rate.empty()) {
    json::Value row;
    // Takes the first undated row of the item in name order. The row is copied because the map
    // exists only for the length of this loop.
    for (auto& [name, r] : current("item_price"))
      if (site_text(r.find("item_code")) == code && site_undated(r)) {
        row = r;
        break;
      }
    if (!row.is_object()) {
      row = json::Value::object();
      row.push_member("name", "PRICE-" + code);
      row.push_member("item_code", code);
      row.push_member("currency", "SAR");
    }
    row.set("uom", json::Value(unit));
    row.set("price_list_rate", json::Value(plain_rate));
    put("item_price", std::move(row));
  }

  // Each channel the edit prices: the order types' lists, then the named providers'.
  std::vector<std::pair<std::string, std::string>> channels;
  // The order types' lists are all gone through, whether or not the edit prices them, while a
  // provider is included only when the edit names it and it has a price list.
  for (const auto& [type, list] : channel_lists_) channels.emplace_back(type, list);
  if (const json::Value* named = prices.is_object() ? prices.find("providers") : nullptr; named && named->is_object()) {
    const auto providers = current("service_provider");
    for (const auto& member : named->as_object())
      if (auto pr = providers.find(member.key); pr != providers.end() && !site_text(pr->second.find("price_list")).empty())
        channels.emplace_back("providers." + member.key, site_text(pr->second.find("price_list")));
  }
  // The pointers in "matching" lead into this snapshot, so it must outlive the loop; rows put or
  // dropped on the way do not move it.
  const auto channel_rows = current("channel_price");
  for (const auto& [key, list] : channels) {
    std::vector<const json::Value*> matching;
    for (const auto& [name, r] : channel_rows)
      if (site_text(r.find("item_code")) == code && site_text(r.find("price_list")) == list && site_undated(r))
        matching.push_back(&r);
    const std::string rate = site_text(site_rate_of(prices, key));
    // No rate for a channel means its own price is withdrawn, so its undated rows are dropped. An
    // edit that leaves out "dine_in" removes that price when the type has a list, but a provider
    // the edit does not name keeps its rows.
    if (rate.empty()) {
      for (const json::Value* r : matching) drop("channel_price", site_text(r->find("name")));
      continue;
    }
    json::Value row;
    if (!matching.empty()) {
      row = *matching.front();
    } else {
      row = json::Value::object();
      // The name is built from item and list, so putting the same pair again replaces this row
      // instead of adding a second.
      row.push_member("name", "CP-" + code + "-" + list);
      row.push_member("price_list", list);
      row.push_member("item_code", code);
      row.push_member("currency", "SAR");
      row.push_member("valid_from", nullptr);
      row.push_member("valid_upto", nullptr);
    }
    row.set("uom", json::Value(unit));
    row.set("price_list_rate", json::Value(rate));
    put("channel_price", std::move(row));
  }

  // The sizes: a group of price differences from the plain price.
  const json::Value* sizes = p.find("sizes");
  // Without a sizes array the group and the item's link stay untouched. An empty array is
  // different: it takes the sizes away.
  if (!sizes || !sizes->is_array()) return code;
  const std::string group = "SIZE-" + code;
  const auto groups = current("modifier_group");
  if (sizes->as_array().empty()) {
    if (auto known = groups.find(group); known != groups.end()) {
      json::Value g = known->second;
      // The old group stays in the log's current state as disabled rather than being dropped; the
      // link below stops listing it.
      g.set("disabled", json::Value(1));
      put("modifier_group", std::move(g));
    }
  } else {
    // With no plain rate the base is zero, so each size's full price becomes its difference.
    const auto base = pos_core::Decimal::from_text(plain_rate.empty() ? "0" : plain_rate);
    json::Value g = json::Value::object();
    g.push_member("name", group);
    g.push_member("group_name", site_text(p.find("item_name")) + " · Size");
    // Named as the till names its own copy: the item's names with " · Size" and " · الحجم".
    const std::string name_ar = site_text(p.find("item_name_ar"));
    g.push_member("group_name_ar", name_ar.empty() ? json::Value(nullptr) : json::Value(name_ar + " · الحجم"));
    g.push_member("translations", json::Value::object());
    // A minimum and a maximum of 1 make the guest choose exactly one size.
    g.push_member("min", 1);
    g.push_member("max", 1);
    g.push_member("required", 1);
    g.push_member("disabled", 0);
    json::Value options = json::Value::array();
    std::size_t n = 0;
    for (const json::Value& s : sizes->as_array()) {
      const auto price = pos_core::Decimal::from_text(site_text(s.find("price")));
      std::string delta = "0";
      if (price && base)
        if (auto d = pos_core::Decimal::checked_sub(*price, *base)) delta = d->to_string();
      json::Value o = json::Value::object();
      // Ids follow the position in the list, starting at 1, so reordering the sizes gives them
      // other ids.
      o.push_member("id", group + "-" + std::to_string(++n));
      o.push_member("name", site_text(s.find("name")));
      o.push_member("name_ar", site_or_null(s.find("name_ar")));
      o.push_member("translations", json::Value::object());
      o.push_member("price_delta", delta);
      o.push_member("item_code", nullptr);
      o.push_member("is_default", site_text(s.find("is_default")) == "1" ? 1 : 0);
      o.push_member("disabled", 0);
      options.push(std::move(o));
    }
    g.push_member("options", std::move(options));
    put("modifier_group", std::move(g));
  }
  const auto links = current("item_modifier");
  json::Value link;
  // A link named after the item wins and ends the search. Failing that, the last one in name order
  // that carries the item's code is used.
  for (const auto& [name, l] : links)
    if (name == code || site_text(l.find("item_code")) == code) {
      link = l;
      if (name == code) break;
    }
  if (!link.is_object()) {
    if (sizes->as_array().empty()) return code;
    link = json::Value::object();
    link.push_member("name", code);
    link.push_member("item_code", code);
    link.push_member("default_course", nullptr);
  }
  json::Value listed = json::Value::array();
  // The size group goes first and the other groups keep their order. The old mention of it is
  // filtered out below, so it is not listed twice, and with no sizes it disappears.
  if (!sizes->as_array().empty()) listed.push(group);
  if (const json::Value* old = link.find("modifier_groups"); old && old->is_array())
    for (const json::Value& g : old->as_array())
      if (!(g.is_string() && g.as_string() == group)) listed.push(g);
  link.set("modifier_groups", std::move(listed));
  put("item_modifier", std::move(link));
  return code;
}

// Replaces the whole map of order type to price list. Only edits applied afterwards see it; prices
// already written are not moved.
void FakeErp::set_channel_lists(std::map<std::string, std::string> lists) {
  std::lock_guard lock(mu_);
  channel_lists_ = std::move(lists);
}

// Uses the same type and id key as applied_ and notes_. A second call for the same document
// replaces the message.
void FakeErp::refuse_document(const std::string& aggregate_type, const std::string& local_id, std::string message) {
  std::lock_guard lock(mu_);
  refused_docs_[aggregate_type + '\n' + local_id] = std::move(message);
}

void FakeErp::stop_refusing(const std::string& aggregate_type, const std::string& local_id) {
  std::lock_guard lock(mu_);
  refused_docs_.erase(aggregate_type + '\n' + local_id);
}

void FakeErp::refuse_after_close(bool on) {
  std::lock_guard lock(mu_);
  refuse_after_close_ = on;
}

void FakeErp::set_notes(const std::string& aggregate_type, const std::string& local_id, std::vector<std::string> notes) {
  std::lock_guard lock(mu_);
  notes_[aggregate_type + '\n' + local_id] = std::move(notes);
}

// Returns 0 for a document that was never applied.
std::size_t FakeErp::applied(const std::string& aggregate_type, const std::string& local_id) const {
  std::lock_guard lock(mu_);
  auto it = applied_.find(aggregate_type + '\n' + local_id);
  return it == applied_.end() ? 0 : it->second;
}

// Gives a copy of the latest version, or nothing if the record was never written or has been
// dropped.
std::optional<json::Value> FakeErp::site_record(const std::string& entity, const std::string& name) const {
  std::lock_guard lock(mu_);
  auto all = current(entity);
  auto it = all.find(name);
  if (it == all.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, json::Value> FakeErp::site_records(const std::string& entity) const {
  std::lock_guard lock(mu_);
  return current(entity);
}

}  // namespace tavelo_testing
