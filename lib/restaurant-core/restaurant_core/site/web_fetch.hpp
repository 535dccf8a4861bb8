// One HTTPS request to an outside service of set-up (the device gateway,
// the server directory, an ERP site's login and logout), with a body cap.
//
// `fetch` builds its own libcurl handle: the total and connect time-outs of
// the request, redirects followed only up to `max_redirects` (none by
// default), the user agent "tavelo-restaurant/<version>". With `https_only`
// only https is spoken (also after a redirect) and the environment's proxy
// settings apply (never to a loopback address); without it http and https
// are spoken and no proxy is used.
// Certificates are checked against the system's authorities with the host
// name, or, with `tls`, against the pinned certificate (tests); never off.
//
// The answer body is read piece by piece and kept only while it stays within
// `max_body` bytes: an announced length above it, or a body that grows past
// it, ends the transfer with `too_large` set and no body, so an endless
// answer costs no more than the cap. The Set-Cookie header values are kept
// in order.
//
// A failure (no connection, TLS, time-out, a refused address) is the
// client's error text; it never carries the request body (passwords).
//
// Safe from any thread: every call has its own handle.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/erp/pinning.hpp"

namespace restaurant_core::web {

inline constexpr std::string_view kUserAgent = "tavelo-restaurant/0.11.2";

struct WebRequest {
  bool post = false;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{10'000};
  std::chrono::milliseconds connect_timeout{5'000};
  long max_redirects = 0;
  bool https_only = true;
  std::size_t max_body = 65'536;
  std::optional<pos_core::erp::pinning::TlsClientConfig> tls;
};

struct WebAnswer {
  std::uint16_t status = 0;
  std::vector<std::string> set_cookies;
  std::string body;
  bool too_large = false;
};

std::expected<WebAnswer, std::string> fetch(const WebRequest& request);

// "a=1&b=2" with the standard form encoding of names and values.
std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields);

// The time left until `deadline`, at most `cap` and never below 1 ms.
std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds cap);

}  // namespace restaurant_core::web
