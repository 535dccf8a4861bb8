/*
 * Answers every read with a copy made under the lock, so no caller keeps a reference into shared
 * state. `current` is not const because its check and the dropping of a failed grant are one
 * locked step, with no gap for a concurrent `set`.
 */
#include "restaurant_core/admin/state.hpp"

#include <utility>

namespace restaurant_core::admin {

AdminState::AdminState() : AdminState(AdminHttp{std::nullopt, true, std::nullopt}) {}

AdminState::AdminState(AdminHttp http) : http_(std::move(http)) {}

void AdminState::set(std::optional<AdminGrant> grant) {
  std::lock_guard lock(grant_mu_);
  grant_ = std::move(grant);
}

std::optional<AdminGrant> AdminState::current(const std::optional<std::string>& actor, pos_core::clock::Instant now) {
  std::lock_guard lock(grant_mu_);
  if (!grant_) return std::nullopt;
  if (now < grant_->expires_at && grant_->actor == actor) return grant_;
  grant_.reset();
  return std::nullopt;
}

AdminHttp AdminState::http() const {
  std::lock_guard lock(http_mu_);
  return http_;
}

void AdminState::set_http(AdminHttp http) {
  std::lock_guard lock(http_mu_);
  http_ = std::move(http);
}

}  // namespace restaurant_core::admin
