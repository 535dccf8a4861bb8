// Pulled units, item groups and the expense host's entities.
#include <fmt/format.h>

#include "pos_core/base/text.hpp"
#include "pos_core/erp/wire/masters.hpp"
#include "pos_core/extension/builtin/entity_parts.hpp"
#include "pos_core/extension/builtin/expense_aggregate.hpp"
#include "pos_core/repo/promotion.hpp"

namespace pos_core::extension::builtin::parts {

using repo::promotion::blank_to_none;

// Records are written before tombstones are applied, so a name present in both ends up deleted. An
// error returns at once, and rows written before it are not undone here.
Result<void> uom(db::Connection& conn, const Page& page, const PullCtx& ctx) {
  const std::string now = clock::iso(ctx.now);
  for (const json::Value& v : page.records) {
    auto r = TRY(read_record<erp::wire::UomRecord>(ctx.entity, v));
    if (text::is_blank(r.name)) return error::fail(error::internal("uom record without name"));
    TRY(conn.execute(
        "INSERT INTO uom (name, must_be_whole_number, modified, updated_at) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT(name) DO UPDATE SET must_be_whole_number = excluded.must_be_whole_number, "
        "modified = excluded.modified, updated_at = excluded.updated_at",
        text::trim(r.name), r.must_be_whole_number, r.modified, now));
  }
  // Records are stored under their trimmed name, so the tombstone is trimmed the same way to find
  // them.
  for (const std::string& name : page.tombstones)
    TRY(conn.execute("DELETE FROM uom WHERE name = ?1", text::trim(name)));
  return {};
}

// Works like uom, with the name as the key. The lft and rgt values are stored as sent, not
// recomputed from the parent.
Result<void> item_group(db::Connection& conn, const Page& page, const PullCtx& ctx) {
  const std::string now = clock::iso(ctx.now);
  for (const json::Value& v : page.records) {
    auto r = TRY(read_record<erp::wire::ItemGroupRecord>(ctx.entity, v));
    if (text::is_blank(r.name)) return error::fail(error::internal("item_group record without name"));
    TRY(conn.execute(
        "INSERT INTO item_group (name, parent_item_group, lft, rgt, modified_server, updated_at, name_ar) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(name) DO UPDATE SET "
        "parent_item_group = excluded.parent_item_group, lft = excluded.lft, rgt = excluded.rgt, "
        "modified_server = excluded.modified_server, updated_at = excluded.updated_at, name_ar = excluded.name_ar",
        text::trim(r.name), blank_to_none(r.parent_item_group), r.lft, r.rgt, r.modified, now,
        blank_to_none(r.item_group_name_ar)));
  }
  for (const std::string& name : page.tombstones) TRY(conn.execute("DELETE FROM item_group WHERE name = ?1", name));
  return {};
}

// Reshapes each record before handing it to the host: the id becomes both id and name, and the
// former name becomes the title. {"id":"C1","name":"Fuel"} arrives with id and name "C1" and title
// "Fuel"; without an id, the name serves for all three. A record that is no object or has neither
// is skipped instead of failing the page.
Result<void> expense_master(db::Connection& conn, const Page& page, const PullCtx& ctx,
                            const expenses::ExpenseHost& host) {
  const bool category = ctx.entity == "expense_category";
  for (const json::Value& v : page.records) {
    if (!v.is_object()) continue;
    auto id = expenses::text(v.find("id"));
    if (!id) id = expenses::text(v.find("name"));
    if (!id) continue;
    // Values are read from v and written to the copy, so overwriting name cannot disturb the
    // title.
    json::Value copy = v;
    copy.set("title", json::Value(expenses::text(v.find("name")).value_or(*id)));
    copy.set("name", json::Value(*id));
    copy.set("id", json::Value(*id));
    if (category) {
      // A missing active leaves the category enabled. Once the member is present, whatever flag
      // does not accept, such as 0, "no" or an explicit null, gives disabled 1.
      const json::Value* active = v.find("active");
      copy.set("disabled", json::Value(active && !expenses::flag(active) ? 1 : 0));
    }
    TRY(host.upsert_master(conn, ctx.entity, copy, ctx.now));
  }
  for (const std::string& name : page.tombstones) TRY(host.delete_master(conn, ctx.entity, name));
  return {};
}

Result<void> expense_booking(db::Connection& conn, const Page& page, const PullCtx& ctx,
                             const expenses::ExpenseHost& host) {
  // The WHERE clause skips rows that already hold these values, so updated_at moves only on a real
  // change. IS NOT is used because it also compares NULLs, where <> would yield NULL and miss the
  // row.
  const std::string sql = fmt::format(
      "UPDATE {} SET booking = ?1, booking_error = ?2, erp_name = COALESCE(?3, erp_name), updated_at = ?4 "
      "WHERE local_id = ?5 AND (booking IS NOT ?1 OR booking_error IS NOT ?2 OR erp_name IS NOT COALESCE(?3, erp_name))",
      host.table());
  const std::string now = clock::iso(ctx.now);
  for (const json::Value& v : page.records) {
    if (!v.is_object()) continue;
    auto local_id = expenses::text(v.find("id"));
    if (!local_id) local_id = expenses::text(v.find("local_id"));
    auto status = expenses::text(v.find("status"));
    if (!local_id || !status) continue;
    // With events still unsent, the local expense is ahead of what the server reported, so the
    // pulled booking is not applied over it.
    if (TRY(expenses::unsent(conn, *local_id)) > 0) continue;
    // A missing posting_error clears booking_error, whereas a missing name keeps the stored
    // erp_name. An unknown local id updates nothing, as no row is inserted here.
    TRY(conn.execute(sql, *status, expenses::text(v.find("posting_error")), expenses::text(v.find("name")), now,
                     *local_id));
  }
  return {};
}

}  // namespace pos_core::extension::builtin::parts
