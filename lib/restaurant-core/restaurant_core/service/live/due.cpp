/*
 * Brings the waiting times of queued documents forward in one database step and only logs a
 * failure. `hub_back` calls it before sending those documents one by one, so after a failure here
 * the sending still goes ahead.
 */
#include "restaurant_core/service/live/due.hpp"

#include "pos_core/logging/log.hpp"
#include "pos_core/repo/outbox.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service::live {

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service::live"};

}  // namespace

void keep_due(const Restaurant& restaurant, const std::vector<outbox::QueuedDocument>& documents) {
  if (documents.empty()) return;
  // Read once, ahead of the loop, so each document in the list gets the same instant.
  const pos_core::clock::Instant now = restaurant.clock().now();
  auto done = restaurant.db([&](pos_core::db::Connection& conn) -> RestResult<void> {
    for (const outbox::QueuedDocument& d : documents) {
      auto made = pos_core::repo::outbox::make_document_due(conn, d.aggregate_type, d.aggregate_local_id, now);
      if (!made) return error::fail(RestError(made.error()));
    }
    return {};
  });
  if (!done) kLog.warn("queued changes not made due: " + done.error().message);
}

}  // namespace restaurant_core::service::live
