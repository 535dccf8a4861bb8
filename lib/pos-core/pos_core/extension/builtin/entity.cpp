/*
 * Routes a pulled page to the handler for its entity and records a server's lack of batches or
 * cashiers. Both methods choose by name_, fixed at construction, and not by the entity named in
 * the page or context. They write through the caller's connection and leave its transaction alone.
 */
#include "pos_core/extension/builtin/entity.hpp"

#include "pos_core/extension/builtin/entity_parts.hpp"
#include "pos_core/repo/batch.hpp"
#include "pos_core/repo/cashier.hpp"
#include "pos_core/repo/settings.hpp"

namespace pos_core::extension::builtin {

Result<void> Entity::apply(db::Connection& conn, const erp::wire::PullPage& page, const PullCtx& ctx) const {
  const std::string_view n = name_;
  if (n == "item") return parts::item(conn, page, ctx);
  if (n == "item_price") return parts::item_price(conn, page, ctx);
  if (n == "stock") return parts::stock(conn, page, ctx);
  if (n == "batch") return parts::batch(conn, page, ctx);
  if (n == "pricing_rule") return parts::pricing_rule(conn, page, ctx);
  if (n == "uom") return parts::uom(conn, page, ctx);
  if (n == "item_group") return parts::item_group(conn, page, ctx);
  // Dereferences host_, so an expense entity must be built with a non-null host.
  if (n == "expense_category" || n == "expense_supplier") return parts::expense_master(conn, page, ctx, *host_);
  if (n == "expense_booking") return parts::expense_booking(conn, page, ctx, *host_);
  if (n == "customer") return parts::customer(conn, page, ctx);
  if (n == "cashier") return parts::cashier(conn, page, ctx);
  // A new entity needs a branch above; listing it in kEntities is not enough.
  return error::fail(error::internal("unknown entity " + std::string(n)));
}

Result<void> Entity::on_unsupported(db::Connection& conn, clock::Instant now) const {
  if (name_ == "batch") return repo::settings::set_raw(conn, repo::batch::kSupportedSetting, "0", now);
  if (name_ == "cashier") return repo::cashier::none_offered(conn, now);
  return {};
}

}  // namespace pos_core::extension::builtin
