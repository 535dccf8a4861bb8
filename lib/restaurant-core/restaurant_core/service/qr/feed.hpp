// The guest-QR feed: one GET of the server's feed method with the outlet's
// watch key ("k") and the feed cursor ("v").
//
// `QrFeed` is the interface the feed loop fetches through (tests inject
// their own). `HttpQrFeed` speaks HTTPS through `web::fetch`: 8 s for the
// whole request, no redirects (a redirect is a status outside 200..299), no
// Authorization header (the watch key is the feed's only credential), the
// body read piece by piece up to 2 MiB, certificates always checked (against
// the pinned certificate when one is given, else the system's authorities).
// A {"message": ...} wrapper is taken off the answer.
//
// Failures: Offline with the client's text (no connection, time-out, a cut
// body); Server "QR feed answered <status>", "QR feed answer too large",
// "QR feed: <JSON reader's text>". No failure text carries the request's
// address or the key.
//
// Safe from any thread: every fetch has its own handle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/erp/pinning.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::service {

class QrFeed {
 public:
  virtual ~QrFeed() = default;
  virtual RestResult<pos_core::json::Value> fetch(std::string_view base, std::string_view method, std::string_view key,
                                                  std::optional<std::int64_t> version) const = 0;
};

// "<base without trailing slashes>/api/method/<method>?k=<key>[&v=<version>]".
std::string qr_feed_url(std::string_view base, std::string_view method, std::string_view key,
                        std::optional<std::int64_t> version);

class HttpQrFeed final : public QrFeed {
 public:
  explicit HttpQrFeed(std::optional<pos_core::erp::pinning::TlsClientConfig> tls = std::nullopt)
      : tls_(std::move(tls)) {}
  RestResult<pos_core::json::Value> fetch(std::string_view base, std::string_view method, std::string_view key,
                                          std::optional<std::int64_t> version) const override;

 private:
  std::optional<pos_core::erp::pinning::TlsClientConfig> tls_;
};

}  // namespace restaurant_core::service
