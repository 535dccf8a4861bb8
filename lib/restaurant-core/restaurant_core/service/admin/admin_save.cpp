// Outlet edits saved on this till and the editor's item and provider
// readings. See restaurant.hpp and outlet_edit/saves.hpp.
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/outlet_edit/local_item.hpp"
#include "restaurant_core/outlet_edit/saves.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {

using pos_core::db::Connection;

namespace {

// One saved edit queued in the caller's transaction; the record's name.
template <class Save>
RestResult<std::string> queued_edit(pos_core::app::EventTx& tx, const std::optional<std::string>& actor,
                               const pos_core::clock::Clock& clock, Save&& save) {
  Connection& conn = tx.conn();
  // Loaded on the transaction's own connection, so the context and the save read the same state.
  const auto ctx = TRY(env::Ctx::load(conn, actor, clock));
  // A refused edit returns here, before anything is queued.
  auto edit = TRY(save(conn, ctx));
  auto queued_id = tx.enqueue({std::move(edit.label), std::nullopt, edit.aggregate_type, "upsert", edit.local_id,
                               std::move(edit.payload)});
  // Returned, not ignored, so that a local change does not go through without its event.
  if (!queued_id) return error::fail(RestError(queued_id.error()));
  return std::move(edit.name);
}

}  // namespace

// Needs both a manager and a reader: the reader goes into the context, the manager is handed over
// separately.
RestResult<admin::AdminItem> Restaurant::admin_get_item(std::string_view item_code) const {
  const std::string manager = TRY(admin_manager());
  const auto user = TRY(reader());
  return db([&](Connection& conn) -> RestResult<admin::AdminItem> {
    const auto ctx = TRY(env::Ctx::load(conn, user, clock()));
    return outlet_edit::local_item(conn, ctx, item_code, manager);
  });
}

// The manager is checked before the till's user, and both before a transaction is opened. The
// local write and its event then share that transaction; a refusal inside it also gives back a
// table name already drawn.
RestResult<std::string> Restaurant::admin_save_table(const admin::AdminTableInput& input) const {
  const std::string manager = TRY(admin_manager());
  const auto user = TRY(actor());
  auto name = TRY(enqueue([&](pos_core::app::EventTx& tx) -> RestResult<std::string> {
    return queued_edit(tx, user, clock(), [&](Connection& conn, const env::Ctx& ctx) {
      return outlet_edit::save_table(conn, ctx, input, manager);
    });
  }));
  // Reached only when the edit was queued, so a refusal starts no sync.
  app_->sync_now();
  return name;
}

RestResult<std::string> Restaurant::admin_save_provider(const admin::AdminProviderInput& input) const {
  const std::string manager = TRY(admin_manager());
  const auto user = TRY(actor());
  auto name = TRY(enqueue([&](pos_core::app::EventTx& tx) -> RestResult<std::string> {
    return queued_edit(tx, user, clock(), [&](Connection& conn, const env::Ctx& ctx) {
      return outlet_edit::save_provider(conn, ctx, input, manager);
    });
  }));
  app_->sync_now();
  return name;
}

// The returned code matters most for a new item: input without a code gets one drawn during the
// save, such as M-T1-1.
RestResult<std::string> Restaurant::admin_save_item(const admin::AdminItemInput& input) const {
  const std::string manager = TRY(admin_manager());
  const auto user = TRY(actor());
  auto code = TRY(enqueue([&](pos_core::app::EventTx& tx) -> RestResult<std::string> {
    return queued_edit(tx, user, clock(), [&](Connection& conn, const env::Ctx& ctx) {
      return outlet_edit::save_item(conn, ctx, input, manager);
    });
  }));
  app_->sync_now();
  return code;
}

RestResult<std::vector<admin::AdminProviderRecord>> Restaurant::admin_providers() const {
  // Only the check counts here; the listing does not depend on which manager it is.
  TRY(admin_manager());
  return db([](Connection& conn) { return outlet_edit::provider_records(conn); });
}

}  // namespace restaurant_core::service
