// Server methods the outlet hub relays for a paired till with its own
// server connection, handing the server's answer back unchanged.
//
// `hub_plain_relay(app, till, method, params)` ("loyalty.get_details",
// "credit.get_status", "credit.get_invoice_outstanding",
// "fawtara.get_status"): the till's arguments with "device_id" set to the
// caller's own (whatever it sent), called on the hub's ERP transport.
// `hub_update_proxy(app, till, request)`: the update check or download as a
// GET on the server with the request's text pairs ("device_id" replaced by
// the caller's, last); the raw answer passes through, except that a check
// answered 200 with a JSON object whose "url" holds "/api/method/" gets
// "url" pointed at the hub, "https://" + the request's Host + the path from
// "/api/method/" on, and only when that Host reads as a hub address
// (hub::normalize_address); any other Host leaves the answer unchanged.
// No server connection: unavailable "The branch master is not connected to
// tavelo erp"; a server failure: hub::service::erp_error.
//
// Thread safety: any thread; no lock is held across the server call.
#pragma once

#include <array>
#include <string_view>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/dispatch.hpp"

namespace pos_core::app {

inline constexpr std::array<std::string_view, 4> kPlainRelayed = {
    "loyalty.get_details", "credit.get_status", "credit.get_invoice_outstanding", "fawtara.get_status"};
inline constexpr std::string_view kHubNotConnected = "The branch master is not connected to tavelo erp";

hub::service::HubReply hub_plain_relay(PosApp& app, const hub::service::TerminalCtx& till, std::string_view method,
                                       const json::Value& params);
hub::service::HubReply hub_update_proxy(PosApp& app, const hub::service::TerminalCtx& till,
                                        const hub::service::HubRequest& request, bool check);

}  // namespace pos_core::app
