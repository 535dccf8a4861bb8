/*
 * Carries a till's request to the server over the app's ERP transport and turns the outcome into a
 * hub reply. Both functions take the transport first and stop with an unavailable reply when there
 * is none. Each puts the caller's own device id over whatever the till sent, so a till can't ask
 * in another's name. The plain relay works in JSON; the update proxy works on raw bytes and opens
 * the body only for a check.
 */
#include "pos_core/app/hub_relay.hpp"

#include <algorithm>

#include "pos_core/hub/address.hpp"

namespace pos_core::app {

namespace {

using hub::service::HubError;
using hub::service::HubReply;

constexpr std::string_view kMethodPath = "/api/method/";

}  // namespace

HubReply hub_plain_relay(PosApp& app, const hub::service::TerminalCtx& till, std::string_view method,
                         const json::Value& params) {
  auto erp_link = app.transport();
  if (!erp_link) return HubError::unavailable(std::string(kHubNotConnected));
  json::Value args = params.is_object() ? params : json::Value::object();
  args.set("device_id", till.device_id);
  auto answer = erp_link->call(method, args);
  if (!answer) return hub::service::erp_error(answer.error());
  return std::move(*answer);
}

HubReply hub_update_proxy(PosApp& app, const hub::service::TerminalCtx& till, const hub::service::HubRequest& request,
                          bool check) {
  auto erp_link = app.transport();
  if (!erp_link) return HubError::unavailable(std::string(kHubNotConnected));
  erp::QueryPairs pairs;
  if (request.get) {
    pairs = request.query;
  } else if (request.params.is_object()) {
    for (const auto& m : request.params.as_object())
      if (m.value.is_string()) pairs.emplace_back(m.key, m.value.as_string());
    // Sorting by key makes the query independent of the member order in the JSON; equal keys keep
    // their order. A GET query is passed on in the order it came.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  // Drops each copy, so a repeated device_id leaves none beside the one added next.
  std::erase_if(pairs, [](const auto& p) { return p.first == "device_id"; });
  pairs.emplace_back("device_id", till.device_id);
  auto raw = erp_link->get_raw(request.method, pairs);
  if (!raw) return hub::service::erp_error(raw.error());
  hub::service::FileAnswer out{raw->body, raw->status, raw->content_type, raw->content_disposition};
  if (!check || raw->status != 200 || !request.host) return out;
  // Only a Host that reads as an address goes into the download address.
  if (request.host->find_first_of("/@\\?# \t") != std::string::npos || !hub::normalize_address(*request.host))
    return out;
  auto body = json::parse(raw->body);
  if (!body || !body->is_object()) return out;
  json::Value* url = body->find("url");
  if (!url || !url->is_string()) return out;
  const std::size_t at = url->as_string().find(kMethodPath);
  if (at == std::string::npos) return out;
  const std::string moved = "https://" + *request.host + url->as_string().substr(at);
  *url = json::Value(moved);
  out.body = json::to_string(*body);
  return out;
}

}  // namespace pos_core::app
