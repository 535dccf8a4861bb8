/*
 * Turns expense calls into calls on the restaurant service, and its results into JSON replies. A
 * handler with arguments decodes them one at a time and returns at the first bad one; then it
 * calls the service through the Managed state. The result is written by `view_reply`,
 * `value_reply` or, for the list, in place. The schemas given to `wire` describe the same
 * arguments that the handlers decode, so the two have to be changed together.
 */
#include "tavelo_restaurant_lib/commands/expense_commands.hpp"

#include "pos_core/expenses/check.hpp"
#include "pos_core/expenses/setup.hpp"
#include "pos_core/expenses/view.hpp"
#include "pos_core/json/schema.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace tavelo_restaurant_lib::commands {

namespace json = pos_core::json;
namespace ex = pos_core::expenses;
using restaurant_core::RestResult;
using restaurant_core::service::expenses::ExpenseApproval;

namespace {

// Gives the refusals of the helpers below the same wording that `Args::required` and
// `Args::optional` use, so callers see one form of argument error.
std::unexpected<Refusal> bad_arg(const Args& a, std::string_view key, std::string_view reason) {
  return refuse(ShellText{invalid_args(a.command(), key, reason)});
}

std::unexpected<Refusal> missing_arg(const Args& a, std::string_view key) {
  return bad_arg(a, key, "command " + std::string(a.command()) + " missing required key " + std::string(key));
}

std::expected<ex::ExpenseInput, Refusal> input_arg(const Args& a) {
  // The pointer is null when the key is absent. A JSON null is a present value and goes on to
  // `read_input`.
  const json::Value* raw = a.raw("input");
  if (!raw) return missing_arg(a, "input");
  auto input = ex::read_input(*raw);
  if (!input) return bad_arg(a, "input", input.error());
  return std::move(*input);
}

// `required`: a missing or null approval is refused; else it means none.
std::expected<std::optional<ExpenseApproval>, Refusal> approval_arg(const Args& a, bool required) {
  const json::Value* raw = a.raw("approval");
  // An absent approval is refused when required. Absent or null gives an empty optional when it is
  // not. A null that is required falls through, and `read_approval` judges it.
  if (!raw || (raw->is_null() && !required)) {
    if (required) return missing_arg(a, "approval");
    return std::optional<ExpenseApproval>{};
  }
  auto approval = restaurant_core::service::expenses::read_approval(*raw);
  if (!approval) return bad_arg(a, "approval", approval.error());
  return std::optional<ExpenseApproval>(std::move(*approval));
}

Outcome view_reply(RestResult<ex::ExpenseView> v) {
  if (!v) return refuse(std::move(v).error());
  return json::to_string(ex::view_json(*v));
}

Outcome value_reply(RestResult<json::Value> v) {
  if (!v) return refuse(std::move(v).error());
  return json::to_string(*v);
}

}  // namespace

void wire_expense_commands(Dispatcher& d) {
  using namespace pos_core::json::schema;
  using pos_core::json::schema::text;
  // Shared by the add, edit and delete schemas. The `approval` inside those handlers is a separate
  // local, the decoded argument.
  const Schema approval = restaurant_core::service::expenses::approval_schema();
  d.wire("expense_setup", {.args = object({}), .answer = ex::setup_schema()}, [](const Managed& m, const Args&) -> Outcome {
    const auto& r = *m.state()->restaurant;
    // A refusal from `reader()` ends the call before the set-up is read.
    if (auto gate = r.reader(); !gate) return refuse(std::move(gate).error());
    return value_reply(r.expense_setup());
  });
  d.wire("expense_quote",
         {.args = object({field("total", text()), field("withVat", boolean()), optional("tax", text())}),
          .answer = ex::quote_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto total = a.required<std::string>("total");
    if (!total) return std::unexpected(std::move(total).error());
    auto with_vat = a.required<bool>("withVat");
    if (!with_vat) return std::unexpected(std::move(with_vat).error());
    // Two layers: the outer result fails on a wrong type, the inner optional is empty when the key
    // is absent or null. The service gets the inner one.
    auto tax = a.optional<std::string>("tax");
    if (!tax) return std::unexpected(std::move(tax).error());
    const auto& r = *m.state()->restaurant;
    // Checked after decoding, so a malformed argument is reported even when this gate would
    // refuse.
    if (auto gate = r.reader(); !gate) return refuse(std::move(gate).error());
    return value_reply(r.expense_quote(*total, *with_vat, *tax));
  });
  d.wire("expense_list", {.args = object({}), .answer = list(ex::view_schema())},
         [](const Managed& m, const Args&) -> Outcome {
    auto list = m.state()->restaurant->expense_list();
    if (!list) return refuse(std::move(list).error());
    // Starts as an array, so having no expenses answers [] and not null.
    json::Value out = json::Value::array();
    for (const auto& v : *list) out.push(ex::view_json(v));
    return json::to_string(out);
  });
  d.wire("expense_add",
         {.args = object({field("input", ex::input_schema()), optional("approval", approval)}),
          .answer = ex::view_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto input = input_arg(a);
    if (!input) return std::unexpected(std::move(input).error());
    // With false the call goes on without an approval, and the service receives an empty optional.
    auto approval = approval_arg(a, false);
    if (!approval) return std::unexpected(std::move(approval).error());
    return view_reply(m.state()->restaurant->expense_add(*input, *approval));
  });
  d.wire("expense_edit",
         {.args = object({field("localId", text()), field("input", ex::input_schema()), field("approval", approval)}),
          .answer = ex::view_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto id = a.required<std::string>("localId");
    if (!id) return std::unexpected(std::move(id).error());
    auto input = input_arg(a);
    if (!input) return std::unexpected(std::move(input).error());
    // With true an empty optional cannot come back, so the service receives a filled one.
    auto approval = approval_arg(a, true);
    if (!approval) return std::unexpected(std::move(approval).error());
    return view_reply(m.state()->restaurant->expense_edit(*id, *input, *approval));
  });
  d.wire("expense_delete",
         {.args = object({field("localId", text()), field("reason", text()), field("approval", approval)}),
          .answer = ex::view_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto id = a.required<std::string>("localId");
    if (!id) return std::unexpected(std::move(id).error());
    auto reason = a.required<std::string>("reason");
    if (!reason) return std::unexpected(std::move(reason).error());
    auto approval = approval_arg(a, true);
    if (!approval) return std::unexpected(std::move(approval).error());
    return view_reply(m.state()->restaurant->expense_delete(*id, *reason, *approval));
  });
}

}  // namespace tavelo_restaurant_lib::commands
