// The queuing handle of one write transaction.
//
// The application runs a document change inside "BEGIN IMMEDIATE" and hands
// the change an EventTx: every `enqueue` checks the event (the application's
// handler check, when one is given, then the local id rule of
// `validate_id`), stores it with repo::outbox::insert at the handle's time
// and counts it. Nothing is committed here: the transaction's owner commits
// the document, its events and the counter increments as one change, or
// rolls all of them back.
//
// Lives only as long as its transaction; not shared between threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/repo/outbox.hpp"

namespace pos_core::app {

// The application's check of an event against its registered document types;
// empty: no check.
using EventCheck = std::function<Result<void>(const repo::outbox::NewEvent&)>;

// `id` trimmed of Unicode white space must be 1 to 64 bytes of '-', 0-9, A-Z, a-z; gives the trimmed
// id, or Validation "Invalid " + `what`.
Result<std::string> validate_id(std::string_view id, std::string_view what);

class EventTx {
 public:
  EventTx(db::Connection& conn, clock::Instant at, EventCheck check = {})
      : conn_(&conn), at_(at), check_(std::move(check)) {}

  // Checks and stores one event; returns its id. On failure nothing is
  // counted (the caller's transaction is expected to roll back).
  Result<std::string> enqueue(repo::outbox::NewEvent event);
  // The application's check alone, for an event stored another way (one
  // prepared earlier, stored under its own id), and the count of such an
  // event once it was stored.
  Result<void> check(const repo::outbox::NewEvent& event) const;
  void count_stored() { ++count_; }

  db::Connection& conn() const { return *conn_; }
  clock::Instant at() const { return at_; }
  std::int64_t count() const { return count_; }

 private:
  db::Connection* conn_;
  clock::Instant at_;
  EventCheck check_;
  std::int64_t count_ = 0;
};

}  // namespace pos_core::app
