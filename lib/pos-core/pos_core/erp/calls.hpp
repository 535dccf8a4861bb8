// The till's typed calls that identify it to the ERP server and fetch what it
// needs: signing a user in, what the server speaks, the POS profiles on
// offer, registering the till as a device, exchanging its key, fetching the
// device's bootstrap and a sold invoice for a return.
//
// Each call builds its parameter object (every value a JSON string; optional
// parameters left out, never null), calls the transport, and decodes the
// answer with erp::decode. Transport failures come back unchanged; an answer
// that does not fit its record is BadResponse with the reader's text; a null
// answer to `get_invoice_for_return` is NotFound "Invoice <name> not found on
// server". No time-out, retry or logging is added here.
//
// Stateless; any number may run at once from any thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "pos_core/erp/answers.hpp"
#include "pos_core/erp/error.hpp"
#include "pos_core/erp/transport.hpp"
#include "pos_core/erp/wire/bootstrap.hpp"
#include "pos_core/erp/wire/profile.hpp"
#include "pos_core/erp/wire/pull.hpp"
#include "pos_core/erp/wire/server_invoice.hpp"

namespace pos_core::erp {

// "auth.login" with "usr", "pwd", "device_id" and, when given, "device_type".
ErpResult<LoginResult> login(const ErpTransport& transport, std::string_view user, std::string_view password,
                             std::string_view device_id, std::optional<std::string_view> device_type = std::nullopt);

// "device.register_device" with "device_id", "device_name", "pos_profile",
// "app_version", "platform" and, when given, "device_type".
ErpResult<RegisterResult> register_device_as(const ErpTransport& transport, std::string_view device_id,
                                             std::string_view device_name, std::string_view pos_profile,
                                             std::string_view app_version, std::string_view platform,
                                             std::optional<std::string_view> device_type = std::nullopt);

// "sync.get_sync_capabilities" with no parameters.
ErpResult<wire::Capabilities> get_capabilities(const ErpTransport& transport);

// "device.list_pos_profiles" with no parameters: the rows in the server's order.
ErpResult<std::vector<wire::PosProfileRow>> list_pos_profiles(const ErpTransport& transport);

// "device.rekey_device" with "device_id".
ErpResult<RekeyResult> rekey_device(const ErpTransport& transport, std::string_view device_id);

// "device.get_bootstrap" with "device_id".
ErpResult<wire::Bootstrap> get_bootstrap(const ErpTransport& transport, std::string_view device_id);

// The bootstrap and the answer's JSON value it was read from (which the
// profile store keeps, with the members the record does not name).
struct FetchedBootstrap {
  wire::Bootstrap bootstrap;
  json::Value raw;
};
ErpResult<FetchedBootstrap> get_bootstrap_with_json(const ErpTransport& transport, std::string_view device_id);

// "returns.get_invoice_for_return" with "device_id" and "invoice"; a null
// answer is NotFound "Invoice " + invoice + " not found on server".
ErpResult<wire::ServerInvoice> get_invoice_for_return(const ErpTransport& transport, std::string_view device_id,
                                                      std::string_view invoice);

}  // namespace pos_core::erp
