/*
 * Stores a pulled page of QR requests: `apply` upserts the records, then deletes the tombstoned
 * names, so a name in both ends up deleted. The first failure ends the page before the flag is
 * raised.
 */
#include "restaurant_core/qr/entity.hpp"

#include "pos_core/repo/device.hpp"
#include "restaurant_core/qr/record.hpp"

namespace restaurant_core::qr {

pos_core::Result<void> QrEntity::apply(pos_core::db::Connection& conn, const pos_core::erp::wire::PullPage& page,
                                       const pos_core::extension::PullCtx& ctx) const {
  const auto role = TRY(pos_core::repo::device::role(conn));
  // Leaves before any record is read, so a bad one cannot fail this page.
  if (role == pos_core::types::TillRole::Terminal) return {};
  bool changed = false;
  for (const auto& value : page.records) {
    auto r = upsert(conn, value, ctx.now);
    if (!r) return std::unexpected(error::to_core(r.error()));
    changed = changed || *r;
  }
  if (page.tombstones.empty()) {
    if (changed) shared_->mark_qr_changed();
    return {};
  }
  for (const auto& name : page.tombstones) TRY(conn.execute("DELETE FROM rest_qr WHERE name = ?1", name));
  shared_->mark_qr_changed();
  return {};
}

}  // namespace restaurant_core::qr
