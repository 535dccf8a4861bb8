/*
 * Keeps the log from which paired tills pull changes, and fills it from pages the hub has already
 * applied. Most entities are logged as they arrived, while stock and batch pages only name the
 * items whose rows are then read back from the hub's own tables, so those tables must be updated
 * first. Every write goes through relay_put, which keeps one entry per entity and name. Nothing
 * here opens a transaction, so a failure halfway leaves earlier writes for the caller to roll
 * back.
 */
#include "pos_core/repo/relay_log.hpp"

#include <algorithm>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/white_space.hpp"
#include "pos_core/erp/decode.hpp"
#include "pos_core/erp/wire/catalogue.hpp"
#include "pos_core/repo/batch.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/repo/returns.hpp"

namespace pos_core::repo::branch {

namespace {

// Padding is trimmed before parsing. Since an unreadable figure is zero and the callers don't
// clamp, 3 unsynced units against unreadable text are logged as -3.
Decimal figure(std::string_view text) {
  auto d = Decimal::from_text(white_space::trim(text));
  return d ? *d : Decimal{};
}

json::Value opt(const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(); }

// The sorted item codes of a page's records, read as `Record`.
template <class Record>
Result<std::vector<std::string>> page_items(const erp::wire::PullPage& page, std::string_view label) {
  std::vector<std::string> codes;
  // The whole page is decoded before the caller writes anything, so one bad record fails the page
  // with no entry logged. Records with a blank code are passed over without an error.
  for (const json::Value& r : page.records) {
    auto rec = erp::decode<Record>(r);
    if (!rec) return error::fail(error::internal("invalid " + std::string(label) + " record: " + rec.error().message));
    const std::string_view code = white_space::trim(rec->item_code);
    if (!code.empty()) codes.emplace_back(code);
  }
  // unique only drops neighbours that are equal, so the sort has to come first. Each item is then
  // re-emitted once, however many of its rows the page holds.
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

// The key is the identity of the log entry: " A-1 " and "A-1" must give the same one, or a till
// would hold two copies. The number 42 becomes "42"; booleans, fractions and null give no key.
std::optional<std::string> key_of(const json::Value& record, std::string_view entity) {
  const json::Value* k = record.find(entity == "item" ? "item_code" : "name");
  if (!k) return std::nullopt;
  if (k->is_string()) {
    const std::string_view t = white_space::trim(k->as_string());
    if (t.empty()) return std::nullopt;
    return std::string(t);
  }
  if (k->kind() == json::Kind::U64) return std::to_string(k->as_u64());
  if (k->kind() == json::Kind::I64) return std::to_string(k->as_i64());
  return std::nullopt;
}

}  // namespace

Result<void> relay_put(db::Connection& conn, std::string_view entity, std::string_view name,
                       const std::optional<json::Value>& record, clock::Instant now) {
  // Deleting and inserting, rather than updating in place, gives the entry a new number at the
  // end, which is how tills already past the old one see the change. If the insert fails, the
  // deletion is undone only by the caller's rollback.
  TRY(conn.execute("DELETE FROM hub_relay_log WHERE entity = ?1 AND name = ?2", entity, name));
  std::optional<std::string> text;
  if (record) text = json::to_string(*record);
  TRY(conn.execute(
      "INSERT INTO hub_relay_log (entity, name, record_json, tombstone, created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
      entity, name, text, static_cast<std::int64_t>(record ? 0 : 1), clock::iso(now)));
  return {};
}

Result<std::vector<RelayEntry>> relay_after(db::Connection& conn, std::string_view entity, std::int64_t after,
                                            std::int64_t limit) {
  // The comparison is strict, so a till passes back the last number it received: after 3 it gets 4
  // onwards. An empty result means it is up to date for this entity.
  auto st = TRY(conn.prepare(
      "SELECT seq, name, record_json, tombstone FROM hub_relay_log WHERE entity = ?1 AND seq > ?2 ORDER BY seq "
      "LIMIT ?3"));
  TRY(st.bind_all(entity, after, limit));
  std::vector<RelayEntry> out;
  while (TRY(st.step())) out.push_back({st.int64(0), st.text(1), st.opt_text(2), st.int64(3) != 0});
  return out;
}

Result<void> relay_page(db::Connection& conn, std::string_view entity, const erp::wire::PullPage& page,
                        const std::optional<staff::pin::PinKey>& key, clock::Instant now) {
  if (entity == "stock") {
    // Only the item codes are taken from the page. Its quantities are ignored, because the
    // server's figure doesn't yet reflect sales the outlet still has to sync.
    TRY(reemit_stock(conn, TRY(page_items<erp::wire::StockRecord>(page, "stock")), now));
  } else if (entity == "batch") {
    TRY(reemit_batches(conn, TRY(page_items<erp::wire::BatchRecord>(page, "batch")), now));
  } else {
    for (const json::Value& r : page.records) {
      if (!r.is_object()) continue;
      auto name = key_of(r, entity);
      if (!name) continue;
      TRY(relay_put(conn, entity, *name, entity == "cashier" ? relayed_cashier(r, key) : r, now));
    }
  }
  // Removals come after the records, so a name present in both ends as a removal, including a
  // stock or batch row that was logged just above from the hub's tables.
  for (const std::string& t : page.tombstones) {
    const std::string_view name = white_space::trim(t);
    if (!name.empty()) TRY(relay_put(conn, entity, name, std::nullopt, now));
  }
  return {};
}

Result<void> reemit_stock(db::Connection& conn, const std::vector<std::string>& item_codes, clock::Instant now) {
  struct Row {
    std::string name, item_code, warehouse, actual, reserved;
    std::optional<std::string> modified;
    bool disabled = false;
  };
  for (const std::string& code : item_codes) {
    // The rows are copied out first, so the reading statement is gone before relay_put starts
    // writing on the same connection.
    std::vector<Row> rows;
    {
      auto st = TRY(conn.prepare(
          "SELECT name, item_code, warehouse, actual_qty, reserved_qty, modified_server, disabled "
          "FROM stock_snapshot WHERE item_code = ?1 ORDER BY name"));
      TRY(st.bind_all(code));
      while (TRY(st.step()))
        rows.push_back({st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.opt_text(5), st.int64(6) != 0});
    }
    for (const Row& r : rows) {
      if (r.disabled) {
        TRY(relay_put(conn, "stock", r.name, std::nullopt, now));
        continue;
      }
      const Decimal unsynced = TRY(invoice::unsynced_stock_qty(conn, r.item_code, r.warehouse));
      json::Value rec = json::Value::object();
      rec.push_member("name", r.name);
      rec.push_member("item_code", r.item_code);
      rec.push_member("warehouse", r.warehouse);
      // With 10 stored and 3 sold but not synced, 7 is logged. The result may go below zero and is
      // passed on that way. reserved_qty is copied as stored.
      rec.push_member("actual_qty", (figure(r.actual) - unsynced).to_string());
      rec.push_member("reserved_qty", r.reserved);
      rec.push_member("modified", opt(r.modified));
      TRY(relay_put(conn, "stock", r.name, rec, now));
    }
  }
  // Unsynced sales lower batch quantities too, so both are refreshed together. This also covers
  // items that have no stock row at all.
  return reemit_batches(conn, item_codes, now);
}

Result<void> reemit_batches(db::Connection& conn, const std::vector<std::string>& item_codes, clock::Instant now) {
  const auto profile = TRY(profile::load(conn));
  // Without a cached profile the warehouse is an empty string, and the lookup of unsynced sales
  // below runs with that.
  const std::string warehouse = profile ? profile->bootstrap.profile.warehouse : std::string();
  struct Row {
    std::string batch_no, item_code;
    std::optional<std::string> expiry, made, modified;
    std::int64_t disabled = 0;
    std::string qty;
  };
  for (const std::string& code : item_codes) {
    std::vector<Row> rows;
    {
      auto st = TRY(conn.prepare(
          "SELECT batch_no, item_code, expiry_date, manufacturing_date, disabled, qty, modified_server "
          "FROM batch WHERE item_code = ?1 ORDER BY batch_no"));
      TRY(st.bind_all(code));
      // The fields follow the order of Row, not of the query: modified_server is column 6 but
      // comes before disabled (4) and qty (5).
      while (TRY(st.step()))
        rows.push_back({st.text(0), st.text(1), st.opt_text(2), st.opt_text(3), st.opt_text(6), st.int64(4), st.text(5)});
    }
    if (rows.empty()) continue;
    const auto unsynced = TRY(batch::unsynced_by_batch(conn, code, warehouse));
    for (const Row& r : rows) {
      // A batch missing from the map has no unsynced sales, so its stored quantity is logged
      // unchanged.
      const auto sold = unsynced.find(r.batch_no);
      const Decimal qty = figure(r.qty) - (sold == unsynced.end() ? Decimal{} : sold->second);
      json::Value rec = json::Value::object();
      rec.push_member("name", r.batch_no);
      rec.push_member("item_code", r.item_code);
      rec.push_member("expiry_date", opt(r.expiry));
      rec.push_member("manufacturing_date", opt(r.made));
      rec.push_member("disabled", static_cast<long long>(r.disabled));
      rec.push_member("qty", qty.to_string());
      rec.push_member("modified", opt(r.modified));
      TRY(relay_put(conn, "batch", r.batch_no, rec, now));
    }
  }
  return {};
}

}  // namespace pos_core::repo::branch
