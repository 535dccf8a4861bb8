/*
 * Builds the feed's address, fetches it once and turns the reply into a JSON value or a RestError.
 * The checks run from transport to status, size and JSON, and the first that fails decides the
 * error. The address carries the key in its query, so the client's text passes through `without`
 * before it becomes a message.
 */
#include "restaurant_core/service/qr/feed.hpp"

#include "restaurant_core/qr/settings.hpp"
#include "restaurant_core/site/web_fetch.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;

namespace {

// The client's text without the address, the key or anything after a "?".
std::string without(std::string text, std::string_view url, std::string_view key) {
  auto cut = [&text](std::string_view part, std::string_view with) {
    // An empty part matches at every position, so the loop below would insert text for ever.
    if (part.empty()) return;
    // The search goes on behind the inserted text, so a replacement is not searched again: the key
    // "*" becomes "***" once.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + with.size()))
      text.replace(at, part.size(), with);
  };
  // The address goes first, because it can contain the key: with the key masked before, it would
  // no longer match.
  cut(url, "the QR feed");
  cut(key, "***");
  return text;
}

}  // namespace

std::string qr_feed_url(std::string_view base, std::string_view method, std::string_view key,
                        std::optional<std::int64_t> version) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::vector<std::pair<std::string, std::string>> query{{"k", std::string(key)}};
  if (version) query.emplace_back("v", std::to_string(*version));
  return std::string(base) + "/api/method/" + std::string(method) + "?" + web::form_body(query);
}

RestResult<json::Value> HttpQrFeed::fetch(std::string_view base, std::string_view method, std::string_view key,
                                          std::optional<std::int64_t> version) const {
  web::WebRequest req;
  req.url = qr_feed_url(base, method, key, version);
  req.headers = {{"Accept", "application/json"}};
  req.timeout = qr::kFeedTimeout;
  req.connect_timeout = qr::kFeedTimeout;
  req.max_redirects = 0;
  req.max_body = qr::kFeedMaxBody;
  req.tls = tls_;
  auto answer = web::fetch(req);
  if (!answer) return error::fail(RestError(ErrorCode::Offline, without(answer.error(), req.url, key)));
  if (answer->status < 200 || answer->status > 299)
    return error::fail(RestError(ErrorCode::Server, "QR feed answered " + std::to_string(answer->status)));
  // Checked before parsing, so an oversized reply is reported as such and not as broken JSON.
  if (answer->too_large) return error::fail(RestError(ErrorCode::Server, "QR feed answer too large"));
  auto v = json::parse(answer->body);
  if (!v) return error::fail(RestError(ErrorCode::Server, "QR feed: " + v.error().message));
  if (v->is_object())
    if (const json::Value* inner = v->find("message")) return *inner;
  return std::move(*v);
}

}  // namespace restaurant_core::service
