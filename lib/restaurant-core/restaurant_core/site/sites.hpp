// Server addresses shown as the names users know their sites by.
//
// `host_key` is the key of an address: trimmed and read as a URL, its scheme,
// "://" and host in lower case, then ":" and the port when the address names
// a port other than the scheme's default; no key when it does not read as a
// URL with a host. `normalise_server_url` is the rule by which two server
// addresses are the same site. `SiteNames` remembers which key belongs to which site name
// (entries are only added or replaced, never removed) and rewrites texts
// before they are shown: `hide` replaces every "http://" or "https://"
// address in a text by its site's name, by "the ERPNext site" for an unknown
// site's "/api/" address, and leaves other addresses as they are.
//
// Thread safety: `SiteNames` is safe from any thread (one mutex, held for one
// call's map work; `hide` takes it once per address, never across the text).
#pragma once

#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace restaurant_core::sites {

std::optional<std::string> host_key(std::string_view address);

// The one form of a server site's address: "https://", the host in lower
// case, ":" and the port unless it is 443, then the path without trailing
// "/". None for an address that is not https, has no host, or carries a
// user, a password, a query or a fragment.
std::optional<std::string> normalise_server_url(std::string_view address);
// The same rule with the reason of a refusal: "not a URL", "not https",
// "no host", "has a user or password", "has a query or fragment".
std::expected<std::string, std::string_view> check_server_url(std::string_view address);
// The host of an address in lower case (ASCII); none when it does not read
// as a URL with a host.
std::optional<std::string> host_of(std::string_view address);

class SiteNames {
 public:
  // Records each (address, site name) pair whose address has a key; a later
  // name for the same key replaces the earlier one.
  void learn(const std::vector<std::pair<std::string, std::string>>& pairs);
  std::optional<std::string> name_of(std::string_view address) const;
  std::string hide(std::string_view text) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string> names_;
};

}  // namespace restaurant_core::sites
