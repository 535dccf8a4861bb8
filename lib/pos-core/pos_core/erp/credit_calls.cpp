#include "pos_core/erp/credit_calls.hpp"

#include <string>

#include "pos_core/erp/decode.hpp"

namespace pos_core::erp {

ErpResult<wire::CreditStatusRecord> get_credit_status(const ErpTransport& transport, std::string_view device_id,
                                                      std::string_view customer) {
  json::Value p = json::Value::object();
  p.push_member("customer", std::string(customer));
  p.push_member("device_id", std::string(device_id));
  auto answer = transport.call("credit.get_status", p);
  if (!answer) return std::unexpected(std::move(answer).error());
  if (answer->is_null()) return std::unexpected(ErpError::not_found("Customer " + std::string(customer) + " not found on server"));
  return decode<wire::CreditStatusRecord>(std::move(*answer));
}

}  // namespace pos_core::erp
