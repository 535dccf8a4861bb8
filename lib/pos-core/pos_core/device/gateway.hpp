// The vendor's device gateway: the service that finds a user's server site
// at first sign-in.
//
// `GatewayEndpoint::make()` checks the built-in address (trimmed; an https
// URL whose host is a domain name, not an IP address) and gives the endpoint
// with its site domain (the host in lower case without its first label when
// the host has at least two dots, else the whole host), a 25 s time-out and
// https only; a refused address gives the parser's text or "<address> is not
// an https:// address on a domain". `make_for` does the same for any address.
//
// Plain values; safe from any thread.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "pos_core/base/url.hpp"

namespace pos_core::device::gateway {

// The built-in address of the device gateway.
inline constexpr std::string_view kGatewayAddress = "https://gateway.tavelo.cloud/api/device/find-site";

struct GatewayEndpoint {
  url::Url url;
  std::string site_domain;
  std::chrono::seconds timeout{25};
  bool https_only = true;

  static std::expected<GatewayEndpoint, std::string> make();
  static std::expected<GatewayEndpoint, std::string> make_for(std::string_view address);
};

}  // namespace pos_core::device::gateway
