// The ERP site this till signed in to last at set-up, kept in rest_meta
// under "setup_site" as {"url", "name"}.
//
// `read_known_site` accepts the two keys in any order (other members
// ignored) or a two-element array [url, name]; text that is not JSON, a
// missing or repeated key or a value that is not text counts as no known
// site, silently. `keep_known_site` inserts or replaces it.
//
// Free functions over the caller's connection; failures are database errors.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pos_core/db/connection.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::known_site {

inline constexpr std::string_view kKey = "setup_site";

struct KnownSite {
  std::string url;
  std::string name;
  bool operator==(const KnownSite&) const = default;
};

std::optional<KnownSite> parse(std::string_view text);
RestResult<std::optional<KnownSite>> read_known_site(pos_core::db::Connection& conn);
RestResult<void> keep_known_site(pos_core::db::Connection& conn, const KnownSite& site);

}  // namespace restaurant_core::known_site
