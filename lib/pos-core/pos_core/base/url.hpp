// Addresses taken apart: scheme, host, port and path of a URL.
//
// `parse_url` reads an absolute URL with libcurl's URL parser (the one the
// ERP client sends with): the scheme in lower case, the host as written in
// the URL (an IPv6 literal keeps its brackets), the port when the URL names
// one, and the path ("/" when there is none). A text that is not such a URL
// gives the parser's own error text.
//
// Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace pos_core::url {

struct Url {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;
  bool operator==(const Url&) const = default;
};

std::expected<Url, std::string> parse_url(std::string_view text);

// Whether `host` is an IPv4 address or a bracketed IPv6 address.
bool is_ip_literal(std::string_view host);

}  // namespace pos_core::url
