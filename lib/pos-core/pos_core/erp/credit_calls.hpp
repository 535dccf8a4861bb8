// The server's house-account methods as calls over a transport.
//
// `get_credit_status`: "credit.get_status" with "customer" (a server name)
// and "device_id"; a null answer is NotFound "Customer <customer> not found
// on server"; an answer that does not read is BadResponse. Transport
// failures come back unchanged.
//
// `get_open_invoices`: "credit.get_open_invoices" with "device_id",
// "customer", "limit" and, from a paired till, "customer_local_id"; a null
// answer is NotFound the same way.
//
// Stateless; safe from any thread the transport may be used from.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "pos_core/erp/error.hpp"
#include "pos_core/erp/transport.hpp"
#include "pos_core/erp/wire/credit.hpp"
#include "pos_core/erp/wire/open_invoices.hpp"

namespace pos_core::erp {

ErpResult<wire::CreditStatusRecord> get_credit_status(const ErpTransport& transport, std::string_view device_id,
                                                      std::string_view customer);

ErpResult<wire::OpenInvoicesAnswer> get_open_invoices(const ErpTransport& transport, std::string_view device_id,
                                                      std::string_view customer, std::uint32_t limit,
                                                      std::optional<std::string_view> customer_local_id);

}  // namespace pos_core::erp
