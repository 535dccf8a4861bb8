/*
 * Answers the switch questions from the profile's raw "credit" JSON, while `credit_enabled`
 * forwards to the repo layer so both share one rule.
 */
#include "pos_core/service/credit/switches.hpp"

#include "pos_core/repo/credit_enabled.hpp"

namespace pos_core::service::credit {

// The full qualification matters: plain `credit::` would name this namespace and call itself.
bool credit_enabled(const repo::profile::Profile& profile) { return pos_core::credit::credit_enabled(profile); }

bool credit_switch(const repo::profile::Profile& profile, std::string_view key) {
  const json::Value* block = profile.raw().find("credit");
  if (!block || !block->is_object()) return false;
  const json::Value* value = block->find(key);
  return value && repo::profile::flag_on(*value);
}

bool new_customer_facility(const repo::profile::Profile& profile) {
  return credit_enabled(profile) && credit_switch(profile, "new_customer_facility");
}

}  // namespace pos_core::service::credit
