// A paired till's queued changes made due at once, so that they go to the
// outlet hub as soon as it can take them.
//
// `keep_due(restaurant, documents)`: nothing for an empty list; otherwise
// one database step that makes each document's queued events (pending or
// retry, waiting past now or with no time) and the events they depend on
// due at the clock's now, document by document. The first failure stops the
// step (the documents before it stay due) and is logged at WARN "queued
// changes not made due: " + its text; the caller is not told.
//
// The hub's reservations of an order are kept by `Restaurant::keep_holds`
// (payments.cpp).
//
// Any thread; the database work runs under the connection lock.
#pragma once

#include <vector>

#include "restaurant_core/outbox/queries.hpp"

namespace restaurant_core::service {
class Restaurant;
}

namespace restaurant_core::service::live {

void keep_due(const Restaurant& restaurant, const std::vector<outbox::QueuedDocument>& documents);

}  // namespace restaurant_core::service::live
