/*
 * Checks, stores and counts events in that order, each step returning at its first failure, so the
 * count covers only events whose insert succeeded.
 */
#include "pos_core/app/event_tx.hpp"

#include <algorithm>

#include "pos_core/base/text.hpp"

namespace pos_core::app {

Result<std::string> validate_id(std::string_view id, std::string_view what) {
  std::string_view t = text::trim(id);
  // The length is taken after trimming and in bytes; bytes of non-ASCII letters match no range and
  // are refused.
  bool ok = !t.empty() && t.size() <= 64 && std::all_of(t.begin(), t.end(), [](char c) {
    return c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
  if (!ok) return error::fail(error::validation("Invalid " + std::string(what)));
  return std::string(t);
}

Result<std::string> EventTx::enqueue(repo::outbox::NewEvent event) {
  if (check_) TRY(check_(event));
  event.aggregate_local_id = TRY(validate_id(event.aggregate_local_id, "local id"));
  std::string id = TRY(repo::outbox::insert(*conn_, event, at_));
  ++count_;
  return id;
}

Result<void> EventTx::check(const repo::outbox::NewEvent& event) const {
  if (check_) TRY(check_(event));
  return {};
}

}  // namespace pos_core::app
