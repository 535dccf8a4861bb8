/*
 * Sends one JSON POST to a server method and turns whatever comes back into a value or a
 * `RestError`. `call` adds the settings prefix and hands over to `post`, which gets its address
 * from `base_for` and passes the status and parsed body to `answer`. Nothing is kept between
 * calls.
 */
#include "restaurant_core/admin/http.hpp"

#include "pos_core/base/url.hpp"
#include "pos_core/logging/log.hpp"
#include "restaurant_core/admin/answer.hpp"
#include "restaurant_core/site/web_fetch.hpp"

namespace restaurant_core::admin {

namespace json = pos_core::json;
namespace logging = pos_core::logging;

namespace {

constexpr logging::Target kLog{"restaurant_core::admin"};

}  // namespace

std::optional<std::string> AdminHttp::base_for(std::string_view given) const {
  // A configured base wins outright: if it is unusable, the caller's is not tried instead.
  std::string candidate = base ? *base : std::string(given);
  auto parsed = pos_core::url::parse_url(candidate);
  if (!parsed) return std::nullopt;
  if (https_only && parsed->scheme != "https") return std::nullopt;
  while (!candidate.empty() && candidate.back() == '/') candidate.pop_back();
  // Returns the text itself, not the parsed form, without trailing slashes, so the path added in
  // `post` starts with a single one.
  return candidate;
}

RestResult<json::Value> AdminHttp::post(std::string_view base_text, std::string_view authorization,
                                        std::string_view method, const json::Value& body) const {
  const auto to = base_for(base_text);
  if (!to) return error::fail(RestError(ErrorCode::NotConfigured, "This till has no server to change outlet settings on"));
  web::WebRequest req;
  req.post = true;
  req.url = *to + "/api/method/" + std::string(method);
  req.headers = {{"Authorization", std::string(authorization)},
                 {"Accept", "application/json"},
                 {"Content-Type", "application/json"}};
  req.body = json::to_string(body);
  req.timeout = kCallLimit;
  req.connect_timeout = kConnectLimit;
  // A redirect is not followed, so the authorization and body go to the address built above and
  // nowhere else.
  req.max_redirects = 0;
  req.https_only = https_only;
  req.max_body = kMaxAnswerBytes;
  req.tls = tls;
  auto got = web::fetch(req);
  if (!got) {
    kLog.info(std::string(method) + ": no answer (" + got.error() + ")");
    return error::fail(RestError(ErrorCode::Offline, std::string(kNeedsInternet)));
  }
  // Tested before the status and the body are looked at, so an oversized answer is refused even if
  // the server reported success.
  if (got->too_large) return error::fail(RestError(ErrorCode::Server, "The server could not make the change; try again"));
  // Stays null when the body is not JSON, such as an HTML error page, so `answer` still receives
  // the status to judge by.
  json::Value parsed(nullptr);
  if (auto v = json::parse(got->body)) parsed = std::move(*v);
  return answer(got->status, parsed);
}

RestResult<json::Value> AdminHttp::call(std::string_view base_text, std::string_view authorization,
                                        std::string_view method, const json::Value& body) const {
  return post(base_text, authorization, std::string(kSettingsMethods) + "." + std::string(method), body);
}

}  // namespace restaurant_core::admin
