// The pulled entity "qr_request": the server's guest QR requests stored in
// `rest_qr` page by page inside the pull's transaction.
//
// Each record goes through `qr::upsert`; tombstones delete their rows. A
// paired till keeps no QR requests (its staff reach the hub's copy), so its
// pages store nothing. The QR-changed flag of `Shared` is raised when a
// record changed the table and after every page with tombstones.
//
// Errors are the core's (restaurant errors converted); an unreadable record
// fails the whole page, which the pull then rolls back with its cursor.
// Thread safety: holds only the shared state; `apply` runs on the caller's
// connection.
#pragma once

#include <memory>
#include <string_view>

#include "restaurant_core/entities/pulled.hpp"
#include "restaurant_core/entities/shared.hpp"

namespace restaurant_core::qr {

inline constexpr std::string_view kQrEntity = "qr_request";

class QrEntity final : public entities::RestaurantEntity {
 public:
  explicit QrEntity(std::shared_ptr<entities::Shared> shared) : shared_(std::move(shared)) {}

  std::string_view name() const override { return kQrEntity; }
  bool optional() const override { return true; }
  pos_core::Result<void> apply(pos_core::db::Connection& conn, const pos_core::erp::wire::PullPage& page,
                               const pos_core::extension::PullCtx& ctx) const override;

 private:
  std::shared_ptr<entities::Shared> shared_;
};

}  // namespace restaurant_core::qr
