/*
 * Registers the commands for QR requests: listing, quoting, approving, rejecting and marking as
 * done. The handlers read their arguments, call the restaurant service and pass its refusal or
 * answer back. Views of a request write their own JSON through the qr functions, while approval
 * and quote results go through the general JSON writer.
 */
#include "tavelo_restaurant_lib/commands/qr_commands.hpp"

#include "pos_core/json/schema.hpp"
#include "restaurant_core/qr/rules.hpp"
#include "restaurant_core/qr/view.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace tavelo_restaurant_lib::commands {

namespace json = pos_core::json;
namespace qr = restaurant_core::qr;
using restaurant_core::RestResult;

namespace {

// Shared by qr_reject and qr_done, which both answer the changed request.
Outcome qr_view_reply(RestResult<qr::QrRequestView> v) {
  if (!v) return refuse(std::move(v).error());
  return v->body();
}

// The request's "input" as an approval reads it, or the refusal of a
// missing or malformed one.
std::expected<qr::QrApproveInput, Refusal> approve_input(const Args& a) {
  // Takes the raw value because read_approve_input does its own reading and words its own errors.
  // The missing-key text is therefore put together by hand, in the form other commands give for a
  // missing argument.
  const json::Value* raw = a.raw("input");
  if (!raw)
    return refuse(ShellText{
        invalid_args(a.command(), "input", "command " + std::string(a.command()) + " missing required key input")});
  auto input = qr::read_approve_input(*raw);
  // A malformed input is refused as plain text; errors from the service go through refuse() as
  // they are.
  if (!input) return refuse(ShellText{invalid_args(a.command(), "input", input.error())});
  return std::move(*input);
}

}  // namespace

void wire_qr_commands(Dispatcher& d) {
  using namespace pos_core::json::schema;
  using pos_core::json::schema::text;
  // One schema for three commands: the items of qr_list and the answers of qr_reject and qr_done.
  const Schema view = of<qr::QrRequestView>();
  // Inside the handler, list is the service's result and hides the schema function of the same
  // name used in the answer.
  d.wire("qr_list", {.args = object({}), .answer = list(view)}, [](const Managed& m, const Args&) -> Outcome {
    auto list = m.state()->restaurant->qr_list();
    if (!list) return refuse(std::move(list).error());
    return qr::list_body(*list);
  });
  d.wire("qr_approve",
         {.args = object({field("input", of<qr::QrApproveInput>())}),
          .answer = of<restaurant_core::service::QrApproveResult>()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto input = approve_input(a);
    if (!input) return std::unexpected(std::move(input).error());
    auto result = m.state()->restaurant->qr_approve(*input);
    if (!result) return refuse(std::move(result).error());
    return json::to_text(*result);
  });
  // Takes the same input as qr_approve, so the same request body can be quoted first and then
  // approved.
  d.wire("qr_quote",
         {.args = object({field("input", of<qr::QrApproveInput>())}),
          .answer = of<restaurant_core::service::QrQuote>()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto input = approve_input(a);
    if (!input) return std::unexpected(std::move(input).error());
    auto quote = m.state()->restaurant->qr_quote(*input);
    if (!quote) return refuse(std::move(quote).error());
    return json::to_text(*quote);
  });
  // The reason must be present. The request is read first, so when both are missing the refusal
  // names the request.
  d.wire("qr_reject", {.args = object({field("request", text()), field("reason", text())}), .answer = view},
         [](const Managed& m, const Args& a) -> Outcome {
    auto request = a.required<std::string>("request");
    if (!request) return std::unexpected(std::move(request).error());
    auto reason = a.required<std::string>("reason");
    if (!reason) return std::unexpected(std::move(reason).error());
    return qr_view_reply(m.state()->restaurant->qr_reject(*request, *reason));
  });
  d.wire("qr_done", {.args = object({field("request", text())}), .answer = view},
         [](const Managed& m, const Args& a) -> Outcome {
    auto request = a.required<std::string>("request");
    if (!request) return std::unexpected(std::move(request).error());
    return qr_view_reply(m.state()->restaurant->qr_done(*request));
  });
}

}  // namespace tavelo_restaurant_lib::commands
