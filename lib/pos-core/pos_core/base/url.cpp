/*
 * Splits URLs with libcurl's URL API and recognises IP address literals. The whole text is loaded
 * into one parser handle, and the parts are then read back as separate strings.
 */
#include "pos_core/base/url.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <charconv>

namespace pos_core::url {

namespace {

// Owns the parser and frees it on every return path. It must not be copied, since both copies
// would free the same parser.
struct Handle {
  CURLU* h = curl_url();
  ~Handle() { curl_url_cleanup(h); }
  std::optional<std::string> get(CURLUPart part) const {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, 0) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    // libcurl allocated the text, so it is released with curl_free once copied.
    curl_free(out);
    return s;
  }
};

}  // namespace

std::expected<Url, std::string> parse_url(std::string_view text) {
  Handle u;
  if (!u.h) return std::unexpected("out of memory");
  // The flag admits schemes this libcurl cannot transfer, so a successful parse says nothing about
  // the scheme being usable.
  const CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return std::unexpected(std::string(curl_url_strerror(rc)));
  Url out;
  out.scheme = u.get(CURLUPART_SCHEME).value_or("");
  out.host = u.get(CURLUPART_HOST).value_or("");
  if (auto port = u.get(CURLUPART_PORT)) {
    std::uint16_t p = 0;
    auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), p);
    // The port is kept only if all its characters form a number that fits 16 bits.
    if (ec == std::errc() && end == port->data() + port->size()) out.port = p;
  }
  out.path = u.get(CURLUPART_PATH).value_or("/");
  return out;
}

bool is_ip_literal(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return true;
  in_addr v4{};
  in6_addr v6{};
  const std::string h(host);
  return inet_pton(AF_INET, h.c_str(), &v4) == 1 || inet_pton(AF_INET6, h.c_str(), &v6) == 1;
}

}  // namespace pos_core::url
