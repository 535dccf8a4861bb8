/*
 * Asks the server about a customer's house account: its credit status and its open invoices. Both
 * calls follow one path: build the parameters, call the transport, pass its failure on, turn null
 * into NotFound, and decode what is left. No state is kept between them.
 */
#include "pos_core/erp/credit_calls.hpp"

#include <string>

#include "pos_core/erp/decode.hpp"

namespace pos_core::erp {

namespace {

// `not_found` limits the whole text to 1000 characters; the fixed words take 29, so a name of up
// to 971 fits uncut.
ErpError not_on_server(std::string_view customer) {
  return ErpError::not_found("Customer " + std::string(customer) + " not found on server");
}

}  // namespace

ErpResult<wire::CreditStatusRecord> get_credit_status(const ErpTransport& transport, std::string_view device_id,
                                                      std::string_view customer) {
  json::Value p = json::Value::object();
  p.push_member("customer", std::string(customer));
  p.push_member("device_id", std::string(device_id));
  auto answer = transport.call("credit.get_status", p);
  if (!answer) return std::unexpected(std::move(answer).error());
  // Checked before `decode`, so that a missing customer is not treated as an unreadable answer.
  if (answer->is_null()) return std::unexpected(not_on_server(customer));
  return decode<wire::CreditStatusRecord>(std::move(*answer));
}

ErpResult<wire::OpenInvoicesAnswer> get_open_invoices(const ErpTransport& transport, std::string_view device_id,
                                                      std::string_view customer, std::uint32_t limit,
                                                      std::optional<std::string_view> customer_local_id) {
  json::Value p = json::Value::object();
  p.push_member("device_id", std::string(device_id));
  p.push_member("customer", std::string(customer));
  // Sent as a number, while the other parameters are strings.
  p.push_member("limit", static_cast<std::uint64_t>(limit));
  if (customer_local_id) p.push_member("customer_local_id", std::string(*customer_local_id));
  auto answer = transport.call("credit.get_open_invoices", p);
  if (!answer) return std::unexpected(std::move(answer).error());
  if (answer->is_null()) return std::unexpected(not_on_server(customer));
  return decode<wire::OpenInvoicesAnswer>(std::move(*answer));
}

}  // namespace pos_core::erp
