// Semantic versions (semver.org 2.0.0), the order in which the updater
// decides whether an announced version is newer than the running one.
//
// `parse_version` accepts exactly MAJOR.MINOR.PATCH with optional
// "-pre.release" and "+build" parts: numbers without leading zeros,
// identifiers of ASCII letters, digits and "-", none empty. `compare` orders
// by the three numbers, then a version with a pre-release below the same
// version without one, then the pre-release identifiers one by one (numeric
// ones by value and below alphanumeric ones, alphanumeric ones by bytes, a
// shorter list below a longer one with the same start); build metadata plays
// no part.
//
// Plain values and pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavelo_restaurant_lib::updates {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;
  std::string build;
};

std::optional<Version> parse_version(std::string_view text);

// Negative, zero or positive as a is below, equal to or above b.
int compare(const Version& a, const Version& b);

}  // namespace tavelo_restaurant_lib::updates
