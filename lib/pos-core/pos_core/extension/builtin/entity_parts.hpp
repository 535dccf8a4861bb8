// The page handlers behind builtin::Entity, one per entity family, and the
// record reading they share. Internal to the built-in entities.
#pragma once

#include <string>
#include <string_view>

#include "pos_core/erp/wire/de.hpp"
#include "pos_core/expenses/host.hpp"
#include "pos_core/extension/interfaces.hpp"

namespace pos_core::extension::builtin::parts {

// One pulled record as T, or Internal "invalid <entity> record: <message>".
template <class T>
Result<T> read_record(std::string_view entity, const json::Value& value) {
  auto r = erp::wire::de::record<T>(value);
  if (!r) return error::fail(error::internal("invalid " + std::string(entity) + " record: " + r.error()));
  return std::move(*r);
}

using Page = erp::wire::PullPage;

Result<void> item(db::Connection& conn, const Page& page, const PullCtx& ctx);
Result<void> item_price(db::Connection& conn, const Page& page, const PullCtx& ctx);
Result<void> stock(db::Connection& conn, const Page& page, const PullCtx& ctx);
Result<void> batch(db::Connection& conn, const Page& page, const PullCtx& ctx);
Result<void> customer(db::Connection& conn, const Page& page, const PullCtx& ctx);
Result<void> cashier(db::Connection& conn, const Page& page, const PullCtx& ctx);
Result<void> pricing_rule(db::Connection& conn, const Page& page, const PullCtx& ctx);
Result<void> uom(db::Connection& conn, const Page& page, const PullCtx& ctx);
Result<void> item_group(db::Connection& conn, const Page& page, const PullCtx& ctx);
Result<void> expense_master(db::Connection& conn, const Page& page, const PullCtx& ctx,
                            const expenses::ExpenseHost& host);
Result<void> expense_booking(db::Connection& conn, const Page& page, const PullCtx& ctx,
                             const expenses::ExpenseHost& host);

}  // namespace pos_core::extension::builtin::parts
