// One HTTP GET for the updater over libcurl, with the link options of the
// ERP transport (pos_core/erp/http.hpp `apply_common_options`): its own easy
// handle, HTTP/1.1, TLS 1.2 or 1.3, no redirects followed, no proxy, a total
// and a connect time-out, and either the system's authorities with the
// host-name check or a pinned TLS configuration in their place.
//
// The body is collected in memory up to `max_body` bytes; a longer answer is
// cut off and fails with the caller's `too_large` failure. `on_chunk` sees
// every piece of a success answer's (2xx) body as it arrives, with the
// announced Content-Length when there is one greater than 0.
//
// Transport failures are classified for `short_error` in this order: a
// time-out is Timeout; a connection that cannot be made or a request that
// cannot be sent (name look-up, connect, TLS handshake, send, an empty
// answer) is Unreachable; a body that breaks off or cannot be decoded is
// Interrupted; anything else is Other with curl's text. The texts never
// carry the request's headers (so no credentials).
//
// Thread safety: `http_get` may run on any number of threads at once; the
// callback runs on the calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/erp/pinning.hpp"
#include "tavelo_restaurant_lib/updates/failure.hpp"

namespace tavelo_restaurant_lib::updates {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct GetRequest {
  std::string url;
  Headers headers;
  std::chrono::milliseconds timeout{30'000};
  std::chrono::milliseconds connect_timeout{10'000};
  std::optional<pos_core::erp::pinning::TlsClientConfig> tls;
  std::uint64_t max_body = 1024 * 1024;
  UpdateFailure too_large{FailureKind::Other, "the answer is too large"};
  std::function<void(std::string_view chunk, std::optional<std::uint64_t> content_length)> on_chunk;
};

struct GetAnswer {
  long status = 0;
  std::optional<std::uint64_t> content_length;
  std::string body;
};

std::expected<GetAnswer, UpdateFailure> http_get(const GetRequest& request);

// The value of the header `name` (case-insensitive) in `headers`, if set.
std::optional<std::string> find_header(const Headers& headers, std::string_view name);

}  // namespace tavelo_restaurant_lib::updates
