/*
 * Each reply is rebuilt as an HTTP status and body text and handed to the transport's own `judge`,
 * so the result comes from the same rules as a real answer.
 */
#include "tavelo_testing/hub_reply.hpp"

#include <cstdint>
#include <optional>

#include "pos_core/erp/reply.hpp"
#include "pos_core/hub/router.hpp"

namespace tavelo_testing {

pos_core::erp::ErpResult<pos_core::json::Value> as_transport_answer(const pos_core::hub::service::HubReply& reply) {
  namespace json = pos_core::json;
  if (const json::Value* v = reply.json()) {
    json::Value body = json::Value::object();
    body.push_member("message", *v);
    return pos_core::erp::reply::judge(static_cast<std::uint16_t>(200), json::to_string(body), std::nullopt);
  }
  // The written text is spliced in unparsed, so it must itself be JSON: `[1]` becomes
  // `{"message":[1]}`.
  if (const auto* written = reply.written())
    return pos_core::erp::reply::judge(static_cast<std::uint16_t>(200), R"({"message":)" + written->text() + "}",
                                       std::nullopt);
  // Status and body come from the server's own error functions; only a 429 passes 60 as the third
  // argument.
  if (const auto* e = reply.error())
    return pos_core::erp::reply::judge(static_cast<std::uint16_t>(pos_core::hub::server::error_status(*e)),
                                       pos_core::hub::server::error_body(*e),
                                       e->status == 429 ? std::optional<std::uint64_t>(60) : std::nullopt);
  return std::unexpected(pos_core::erp::ErpError::bad_response("the hub gave no JSON answer"));
}

}  // namespace tavelo_testing
