#include "restaurant_core/site/gateway.hpp"

#include "pos_core/device/gateway.hpp"
#include "pos_core/logging/log.hpp"
#include "restaurant_core/site/sites.hpp"
#include "restaurant_core/site/web_fetch.hpp"

namespace restaurant_core::gateway {

namespace json = pos_core::json;
namespace logging = pos_core::logging;

namespace {

constexpr logging::Target kLog{"restaurant_core::gateway"};

}  // namespace

std::expected<GatewayEndpoint, std::string> GatewayEndpoint::make(std::string_view address) {
  auto core = pos_core::device::gateway::GatewayEndpoint::make_for(address);
  if (!core) return std::unexpected(core.error());
  GatewayEndpoint g;
  g.url = "https://" + core->url.host;
  if (core->url.port) {
    g.url += ':';
    g.url += std::to_string(*core->url.port);
  }
  g.url += core->url.path;
  g.domain = core->site_domain;
  return g;
}

std::optional<std::string> GatewayEndpoint::site_allowed(std::string_view address,
                                                         const std::vector<directory::ServerEntry>& kept) const {
  auto url = sites::normalise_server_url(address);
  if (!url) return std::nullopt;
  auto host = sites::host_of(*url);
  if (!host) return std::nullopt;
  if (*host == domain) return url;
  if (host->size() > domain.size() + 1 && host->ends_with(domain) && (*host)[host->size() - domain.size() - 1] == '.')
    return url;
  for (const auto& server : kept)
    if (sites::host_of(server.url) == host) return url;
  return std::nullopt;
}

std::string_view answer_name(const GatewayAnswer& a) {
  static constexpr std::string_view kNames[] = {"Site", "Auth", "Many", "SlowDown", "Unreachable"};
  return kNames[a.index()];
}

std::optional<std::string> shown_name(const json::Value* value, std::size_t max) {
  if (!value || !value->is_string()) return std::nullopt;
  auto name = directory::shown_name(value->as_string(), max);
  if (!name || name->find("://") != std::string::npos) return std::nullopt;
  return name;
}

GatewayAnswer answer(std::uint16_t status, const std::optional<json::Value>& body) {
  if (!body) return Unreachable{};
  std::optional<bool> ok;
  std::optional<std::string> code;
  if (body->is_object()) {
    if (const json::Value* v = body->find("ok"); v && v->is_bool()) ok = v->as_bool();
    if (const json::Value* v = body->find("code"); v && v->is_string()) code = v->as_string();
  }
  if (status == 200 && ok == true) {
    const json::Value* url = body->find("site_url");
    auto address = url && url->is_string() ? sites::normalise_server_url(url->as_string()) : std::nullopt;
    auto name = shown_name(body->find("site_name"), kMaxSiteNameChars);
    if (address && name) return Site{std::move(*address), std::move(*name)};
    kLog.warn("sign-in gateway: a site answer without a usable site");
    return Unreachable{};
  }
  if (status == 401 && ok == false && code == "auth") return Auth{};
  if (status == 409 && ok == false && code == "many") return Many{};
  if (status == 429 && ok == false && code == "slow_down") return SlowDown{};
  if (code)
    kLog.info("sign-in gateway: no usable answer", {logging::num("status", status), logging::text("code", *code)});
  else
    kLog.info("sign-in gateway: no usable answer", {logging::num("status", status)});
  return Unreachable{};
}

GatewayAnswer find_site(const GatewayEndpoint& endpoint, std::string_view email, std::string_view password,
                        std::string_view app) {
  json::Value body = json::Value::object();
  body.push_member("email", std::string(email));
  body.push_member("password", std::string(password));
  body.push_member("app", std::string(app));
  web::WebRequest req;
  req.post = true;
  req.url = endpoint.url;
  req.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
  req.body = json::to_string(body);
  req.timeout = endpoint.timeout;
  req.connect_timeout = std::min(endpoint.timeout, std::chrono::milliseconds(5'000));
  req.https_only = endpoint.https_only;
  req.max_body = kMaxAnswerBytes;
  req.tls = endpoint.tls;
  auto got = web::fetch(req);
  if (!got) {
    kLog.info("sign-in gateway: no answer (" + got.error() + ")");
    return Unreachable{};
  }
  std::optional<json::Value> parsed;
  if (!got->too_large)
    if (auto v = json::parse(got->body)) parsed = std::move(*v);
  return answer(got->status, parsed);
}

}  // namespace restaurant_core::gateway
