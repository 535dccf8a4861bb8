// Whether selling on a house account is switched on for the outlet.
//
// `credit_enabled` reads the cached bootstrap's "credit" section (an
// application section the profile keeps only in its raw JSON): on when it is
// an object whose "enabled" member is JSON true, a string whose trimmed text
// is exactly "true" or "1", or a non-zero integer; off in every other case,
// including a missing, null or non-object section.
//
// Pure; safe from any thread a Profile may be read from.
#pragma once

#include "pos_core/json/value.hpp"
#include "pos_core/repo/profile.hpp"

namespace pos_core::credit {

bool credit_enabled(const repo::profile::Profile& profile);

// The same rule over the section's value itself (nullptr: no section).
bool credit_section_enabled(const json::Value* section);

}  // namespace pos_core::credit
