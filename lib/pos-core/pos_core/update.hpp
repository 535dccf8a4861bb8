// Where the updater asks for a new version of the application.
//
// `update_url_template_for(base, method, device_id)` gives the base address
// without its trailing '/'s, then "/api/method/", the method and
// "?target={{target}}-{{arch}}&current_version={{current_version}}&device_id="
// with the device id percent-encoded byte by byte (letters, digits and
// "-._~" stay; every other byte becomes %XX in upper-case hexadecimal). The
// updater fills the three placeholders.
//
// `UpdateEndpoint` is that template on the till's own server (a paired
// till's outlet hub), the "Authorization" value of the till's API key pair,
// and, for a paired till, the hub's certificate fingerprint to pin. The
// value carries a secret: it is never logged.
//
// Pure functions and plain values; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pos_core::update {

struct UpdateEndpoint {
  std::string url_template;
  std::string authorization;  // sensitive
  std::optional<std::string> pinned_fingerprint;
};

std::string update_url_template_for(std::string_view base, std::string_view method, std::string_view device_id);

}  // namespace pos_core::update
