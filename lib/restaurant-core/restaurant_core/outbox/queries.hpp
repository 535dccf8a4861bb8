// What the rest of the restaurant asks of the chain of unsent restaurant
// events (rules.hpp keeps the chain).
//
// - `queued_documents_all`: every document with chain events, grouped by
//   aggregate type and local id, whether any of its events is an order
//   change, oldest first event first.
// - `queued_documents_of`: one entry per chain event whose order or merge
//   target is the given order, in sequence order.
// - `put_off`: the events still queued (pending, retry or leased) that the
//   server has put off past the cap, with its answer count and last error,
//   in sequence order.
// - `held_bills`: the bills (chain events that are not order changes) held
//   behind a stuck event of their order, in sequence order (a bill of an
//   order behind a change refused for good is not held: rules.hpp
//   `held_sales`).
//
// Free functions over the caller's connection or open transaction; they
// only read. Failures: Internal "database error: " + SQLite's text. One
// thread at a time, like the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::outbox {

struct QueuedDocument {
  std::string aggregate_type;
  std::string aggregate_local_id;
  bool has_change = false;
  bool operator==(const QueuedDocument&) const = default;
};

struct PutOff {
  std::string event_id;
  std::int64_t answers = 0;
  std::optional<std::string> last_error;
  bool operator==(const PutOff&) const = default;
};

RestResult<std::vector<QueuedDocument>> queued_documents_all(pos_core::db::Connection& conn);
RestResult<std::vector<QueuedDocument>> queued_documents_of(pos_core::db::Connection& conn,
                                                            std::string_view order_local_id);
RestResult<std::vector<PutOff>> put_off(pos_core::db::Connection& conn);
RestResult<std::vector<std::string>> held_bills(pos_core::db::Connection& conn);

}  // namespace restaurant_core::outbox
