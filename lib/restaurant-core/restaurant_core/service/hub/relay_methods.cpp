/*
 * Turns one till's question into one server call: the argument is checked first, then the
 * connection, and a server failure is converted by to_core before hub_error wraps it. Each refusal
 * leaves as an unexpected value, so the caller sees either the server's JSON or a hub error.
 */
#include "restaurant_core/service/hub/relay_methods.hpp"

#include "pos_core/base/utf8.hpp"
#include "pos_core/base/white_space.hpp"
#include "pos_core/erp/error.hpp"
#include "restaurant_core/hub/replies.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service::hub {

namespace json = pos_core::json;
namespace ext = pos_core::extension::hub;
using ::restaurant_core::hub::hub_error;

namespace {

constexpr std::string_view kOutstandingMethod = "credit.get_invoice_outstanding";
constexpr std::string_view kHubOffline = "The outlet hub is not connected to ERPNext";

// Counts decoded characters, not bytes, stepping by the length of each one: 140 two-byte letters
// fill 280 bytes yet count as 140 and stay within the limit.
std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) i += pos_core::utf8::next(text, i).len;
  return n;
}

}  // namespace

ext::HubResult<json::Value> invoice_outstanding_answer(const Restaurant& restaurant,
                                                       const ::restaurant_core::hub::HubCall& call,
                                                       const json::Value& args) {
  // Arguments that are no object, a missing member and a value that is not text all end as an
  // empty view, so one check below refuses them alike.
  const json::Value* typed = args.is_object() ? args.find("invoice") : nullptr;
  const std::string* text = typed ? typed->if_string() : nullptr;
  const std::string_view invoice = text ? pos_core::white_space::trim(*text) : std::string_view();
  if (invoice.empty() || characters(invoice) > kMaxInvoiceChars)
    return std::unexpected(hub_error(RestError(ErrorCode::Validation, "invoice is required")));
  const auto transport = restaurant.app().transport();
  if (!transport) return std::unexpected(hub_error(RestError(ErrorCode::Offline, std::string(kHubOffline))));
  json::Value request = json::Value::object();
  request.push_member("device_id", call.by);
  // The trimmed view points into args, so the request takes its own string.
  request.push_member("invoice", std::string(invoice));
  auto answered = transport->call(kOutstandingMethod, request);
  if (!answered) return std::unexpected(hub_error(RestError(pos_core::erp::to_core(std::move(answered).error()))));
  return std::move(*answered);
}

}  // namespace restaurant_core::service::hub
