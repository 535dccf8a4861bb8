/*
 * Hands the profile's raw section to the same check that a bare section gets, so both entry points
 * always give one answer.
 */
#include "pos_core/repo/credit_enabled.hpp"

namespace pos_core::credit {

bool credit_section_enabled(const json::Value* section) {
  if (!section || !section->is_object()) return false;
  const json::Value* enabled = section->find("enabled");
  return enabled && repo::profile::flag_on(*enabled);
}

bool credit_enabled(const repo::profile::Profile& profile) {
  return credit_section_enabled(profile.raw().find("credit"));
}

}  // namespace pos_core::credit
