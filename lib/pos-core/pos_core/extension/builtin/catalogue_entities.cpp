// Pulled items, prices, stock levels and batches.
#include "pos_core/erp/wire/catalogue.hpp"
#include "pos_core/extension/builtin/entity_parts.hpp"
#include "pos_core/extension/registry.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/repo/batch.hpp"
#include "pos_core/repo/catalog.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/repo/settings.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::extension::builtin::parts {

namespace {

bool blank(std::string_view s) { return text::is_blank(s); }

// The application keeps this pulled record aside (registry.hpp's record_hold).
Result<bool> record_held(db::Connection& conn, const json::Value& record, const PullCtx& ctx) {
  // Without a registry or a hook nothing is held, and the record is written as usual.
  if (!ctx.registry || !ctx.registry->record_hold) return false;
  return ctx.registry->record_hold->set_aside(conn, ctx.entity, record, ctx);
}

// Runs sql once per tombstone with the name as ?1. A name with no local row changes nothing, so
// repeating a page is harmless.
Result<void> disable_each(db::Connection& conn, const Page& page, std::string_view sql) {
  for (const std::string& name : page.tombstones) TRY(conn.execute(sql, name));
  return {};
}

}  // namespace

// A record without an item code fails the whole page, and this is checked before the hold is
// asked. Held records are skipped but do not stop the rest.
Result<void> item(db::Connection& conn, const Page& page, const PullCtx& ctx) {
  // The page is applied in one transaction: its search rows are written once
  // at the end.
  auto writer = TRY(repo::catalog::ItemWriter::open(conn, repo::catalog::ItemWriter::Search::AtFinish));
  for (const json::Value& v : page.records) {
    auto r = TRY(read_record<erp::wire::ItemRecord>(ctx.entity, v));
    if (blank(r.item_code)) return error::fail(error::internal("item record without item_code"));
    // The default applies only to the record being written; the hold below receives the pulled
    // JSON unchanged.
    if (blank(r.stock_uom)) r.stock_uom = "Nos";
    if (TRY(record_held(conn, v, ctx))) continue;
    TRY(writer.write(r, ctx.now));
  }
  TRY(writer.finish());
  // Tombstones come after the records, so an item listed in both ends up disabled.
  return disable_each(conn, page, "UPDATE item SET disabled = 1 WHERE item_code = ?1");
}

Result<void> item_price(db::Connection& conn, const Page& page, const PullCtx& ctx) {
  for (const json::Value& v : page.records) {
    auto r = TRY(read_record<erp::wire::ItemPriceRecord>(ctx.entity, v));
    if (blank(r.name) || blank(r.item_code))
      return error::fail(error::internal("item_price record without name or item_code"));
    if (TRY(record_held(conn, v, ctx))) continue;
    // Asked for only once a price is really to be written, so a page of nothing but tombstones or
    // held prices works without a profile.
    const auto* profile = TRY(ctx.require_profile());
    // The precision comes from the server's profile, so it is clamped before upsert_price uses it.
    const std::uint32_t precision = repo::invoice::clamp_precision(profile->bootstrap.profile.currency_precision);
    TRY(repo::catalog::upsert_price(conn, r, precision, ctx.now));
  }
  return disable_each(conn, page, "UPDATE item_price SET disabled = 1 WHERE name = ?1");
}

// Replaces the stored level for each name, so applying the same page twice gives the same
// quantities and only as_of moves on.
Result<void> stock(db::Connection& conn, const Page& page, const PullCtx& ctx) {
  // Read once, so all rows of a page share one as_of.
  const std::string now = clock::iso(ctx.now);
  for (const json::Value& v : page.records) {
    auto r = TRY(read_record<erp::wire::StockRecord>(ctx.entity, v));
    if (blank(r.name) || blank(r.item_code))
      return error::fail(error::internal("stock record without name or item_code"));
    // Setting disabled back to 0 on conflict revives a row that an earlier tombstone had switched
    // off. Quantities are stored as plain decimal text.
    TRY(conn.execute(
        "INSERT INTO stock_snapshot (name, item_code, warehouse, actual_qty, reserved_qty, disabled, "
        "modified_server, as_of) VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, ?7) "
        "ON CONFLICT(name) DO UPDATE SET item_code = excluded.item_code, warehouse = excluded.warehouse, "
        "actual_qty = excluded.actual_qty, reserved_qty = excluded.reserved_qty, disabled = 0, "
        "modified_server = excluded.modified_server, as_of = excluded.as_of",
        r.name, r.item_code, r.warehouse, money::fmt_plain(r.actual_qty), money::fmt_plain(r.reserved_qty),
        r.modified, now));
  }
  return disable_each(conn, page, "UPDATE stock_snapshot SET disabled = 1 WHERE name = ?1");
}

// Unlike the other entities, a batch takes its disabled flag from the record, and a tombstone
// deletes the row instead of disabling it.
Result<void> batch(db::Connection& conn, const Page& page, const PullCtx& ctx) {
  const std::string now = clock::iso(ctx.now);
  for (const json::Value& v : page.records) {
    auto r = TRY(read_record<erp::wire::BatchRecord>(ctx.entity, v));
    if (blank(r.name) || blank(r.item_code))
      return error::fail(error::internal("batch record without name or item_code"));
    // The batch number is trimmed here and in the delete below; both must do the same, or a
    // tombstone would miss its row.
    TRY(conn.execute(
        "INSERT INTO batch (batch_no, item_code, expiry_date, manufacturing_date, disabled, qty, modified_server, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
        "ON CONFLICT(batch_no) DO UPDATE SET item_code = excluded.item_code, expiry_date = excluded.expiry_date, "
        "manufacturing_date = excluded.manufacturing_date, disabled = excluded.disabled, qty = excluded.qty, "
        "modified_server = excluded.modified_server, updated_at = excluded.updated_at",
        text::trim(r.name), text::trim(r.item_code), repo::batch::clean_date(r.expiry_date),
        repo::batch::clean_date(r.manufacturing_date), r.disabled, money::fmt_plain(r.qty), r.modified, now));
  }
  for (const std::string& name : page.tombstones)
    TRY(conn.execute("DELETE FROM batch WHERE batch_no = ?1", text::trim(name)));
  // Leaving the refused state forgets the item cursor once, so every item
  // comes again with its batch flags.
  if (TRY(repo::batch::was_refused(conn))) TRY(repo::outbox::forget_cursor(conn, "item"));
  // Reached by every page that applies without error, even an empty one. It comes last so that
  // was_refused is asked before this call changes the setting, and a failure above returns without
  // writing it.
  return repo::settings::set_raw(conn, repo::batch::kSupportedSetting, "1", ctx.now);
}

}  // namespace pos_core::extension::builtin::parts
