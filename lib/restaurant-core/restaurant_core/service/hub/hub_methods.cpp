/*
 * Answers the methods that paired devices call on the outlet hub. `run` compares the method's name
 * with each known one in turn, passes the arguments to the restaurant or to a helper for that
 * group of methods, and turns the restaurant's errors into the hub's. `page_methods` describes the
 * arguments and answers of some of these methods as schemas, so a change to one of them has to be
 * made in both places. The restaurant is held weakly and resolved anew for each call.
 */
#include "restaurant_core/service/hub/hub_methods.hpp"

#include "restaurant_core/engine/validate.hpp"
#include "restaurant_core/hub/replies.hpp"
#include "restaurant_core/service/hub/order_methods.hpp"
#include "restaurant_core/service/hub/order_write_methods.hpp"
#include "restaurant_core/service/hub/relay_methods.hpp"
#include "restaurant_core/service/hub/status_methods.hpp"
#include "restaurant_core/service/kitchen/hub_kitchen.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/store/standing.hpp"
#include "restaurant_core/views/outlet.hpp"
#include "restaurant_core/views/status.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
namespace ext = pos_core::extension::hub;
using ::restaurant_core::hub::hub_error;
using pos_core::hub::service::HubError;

namespace {

// For operations whose result is already JSON. The branches of `run` that convert a typed result
// or answer an empty object map the error themselves.
ext::HubResult<json::Value> answer(RestResult<json::Value> result) {
  if (!result) return std::unexpected(hub_error(std::move(result).error()));
  return std::move(*result);
}

// Lenient by design of its checks: arguments that are no object, a missing key or a value that is
// no array give an empty list, and elements that are not text are skipped. ["O-1",5,"O-2"] gives
// O-1 and O-2, in that order; duplicates stay.
std::vector<std::string> text_elements(const json::Value& args, std::string_view key) {
  std::vector<std::string> out;
  const json::Value* list = args.is_object() ? args.find(key) : nullptr;
  if (!list || !list->is_array()) return out;
  for (const json::Value& v : list->as_array())
    if (const std::string* s = v.if_string()) out.push_back(*s);
  return out;
}

}  // namespace

// Each name listed here has its branch in `run`; a name without one would be described and then
// answered as unavailable.
std::vector<std::pair<std::string, pos_core::json::schema::Call>> page_methods() {
  using namespace pos_core::json::schema;
  using pos_core::json::schema::text;
  const Schema order = of<record::OrderRecord>();
  // An object without fields, for the methods that take no arguments.
  const Schema none = object({});
  // An update is sent as the command's {"payload"} or as the payload itself.
  const Schema update = engine::validate::update_schema();
  // `get_order` lists both spellings of the id as optional, so the schema alone does not demand
  // either of them.
  return {
      {"list_orders", {.args = object({optional("scope", text())}), .answer = list(order)}},
      {"get_order", {.args = object({optional("local_id", text()), optional("localId", text())}), .answer = order}},
      {"order_update", {.args = any_of({object({field("payload", update)}), update}), .answer = order}},
      {"hub_status", {.args = none, .answer = views::hub_status_schema()}},
      {"outlet_version", {.args = none, .answer = text()}},
      {"outlet_snapshot", {.args = none, .answer = views::snapshot_schema()}},
  };
}

ext::HubResult<ext::HubAnswer> HubMethods::run(std::string_view method, const ::restaurant_core::hub::HubCall& call,
                                            const json::Value& args) const {
  // The shared pointer keeps the restaurant alive until the answer is built. When it cannot be
  // had, the caller is told that the hub is unavailable and not that the method is unknown.
  const std::shared_ptr<const Restaurant> self = restaurant_.lock();
  if (!self) return std::unexpected(HubError::unavailable("The restaurant is starting"));
  // Till-only methods reach here from a paired till alone.
  const std::string& device = call.by;
  if (method == "list_orders") return hub_orders::list_orders(*self, args);
  if (method == "get_order") return hub_orders::get_order(*self, args);
  if (method == "get_orders") return hub_orders::get_orders(*self, args);
  // A change and a fire take the same path; the last argument is true for the fire.
  if (method == "order_event") return hub_orders::order_change(*self, call, args, false);
  if (method == "order_fire") return hub_orders::order_change(*self, call, args, true);
  if (method == "order_update") return hub_orders::order_update(*self, call, args);
  if (method == "table_letter") return hub_orders::table_letter(*self, args);
  if (method == ::restaurant_core::hub::kExpensePhotoMethod) return answer(self->hub_expense_photo(device, args));
  if (method == "credit_invoice_outstanding") return hub::invoice_outstanding_answer(*self, call, args);
  if (method == "qr_list" || method == "qr_quote" || method == "qr_approve" || method == "qr_reject" ||
      method == "qr_done")
    return answer(self->hub_qr(method, args));
  if (method == "hub_status") return hub::hub_status_answer(*self);
  if (method == "outlet_version") return hub::outlet_version_answer(*self);
  if (method == "outlet_snapshot") return hub::outlet_snapshot_answer(*self);
  if (method == "printer_settings") return hub::printer_settings_answer(*self);
  if (method == "kot_queue") return hub::kot_queue_answer(*self);
  if (method == "print_bill") return hub::print_bill_answer(*self, call, args);
  if (method == "device_report") return hub::device_report_answer(*self, call, args);
  // A missing or malformed "local_ids" asks for the holds of no orders and is not refused here.
  if (method == "get_holds") return answer(self->hub_holds_of(text_elements(args, "local_ids")));
  if (method == "get_bill") {
    auto id = ::restaurant_core::hub::str_arg(args, "local_id", "localId");
    // `str_arg` already fails with the hub's error type, so it is passed on without `hub_error`.
    if (!id) return std::unexpected(std::move(id).error());
    // The bill as it stands here, and the invoices of the order returned
    // in full: a till that holds a part as paid by one of them takes the
    // part as due again.
    // The shares of an equal split are shown as the calling device keeps
    // them: its own as its payments, every other device's as taken there.
    auto read = self->hub_bill_for(*id, device);
    if (!read) return std::unexpected(hub_error(std::move(read).error()));
    json::Value out = json::Value::object();
    // "progress" is present in every answer, as null when there is none, whereas "returned" is
    // left out when no invoice was returned. A reader must accept both forms.
    out.push_member("progress", read->progress ? json::to_value(*read->progress) : json::Value());
    out.push_member("holds", holds::to_json(read->holds));
    if (!read->returned.empty()) {
      json::Value returned = json::Value::array();
      for (const std::string& invoice : read->returned) returned.push(invoice);
      out.push_member("returned", std::move(returned));
    }
    return out;
  }
  // Identifies the calling device to the money and approval methods below. Without a till on the
  // call, the device id stands in for the name and the terminal id is empty.
  const payments::Caller caller{device, call.till ? call.till->name : device,
                                call.till ? call.till->terminal_id : std::string()};
  if (method == "approve") {
    // The helper takes two spellings of a key; this one has a single spelling, so it is given
    // twice.
    auto user = ::restaurant_core::hub::str_arg(args, "user", "user");
    if (!user) return std::unexpected(std::move(user).error());
    // A missing PIN, or one sent as a number, becomes empty text, which leaves the decision to
    // `hub_approve`.
    const json::Value* pin = args.is_object() ? args.find("pin") : nullptr;
    const std::string* pin_text = pin ? pin->if_string() : nullptr;
    auto approval = self->hub_approve(caller, *user, pin_text ? std::string_view(*pin_text) : std::string_view());
    if (!approval) return std::unexpected(hub_error(std::move(approval).error()));
    return json::to_value(*approval);
  }
  if (method == "hold_override") {
    auto granted = self->hub_hold_override(caller, args);
    if (!granted) return std::unexpected(hub_error(std::move(granted).error()));
    return hold_bill::to_json(*granted);
  }
  if (method == "bill_reserve") return answer(self->hub_bill_reserve(caller, args));
  if (method == "bill_share") return answer(self->hub_bill_share(caller, args));
  // This check, like answering, returning a share and releasing below, has no value to report, so
  // success is an empty object and a refusal is an error.
  if (method == "bill_check") {
    auto checked = self->hub_bill_check(caller, args);
    if (!checked) return std::unexpected(hub_error(std::move(checked).error()));
    return json::Value::object();
  }
  if (method == "bill_answer") {
    auto answered = self->hub_bill_answer(caller, args);
    if (!answered) return std::unexpected(hub_error(std::move(answered).error()));
    return json::Value::object();
  }
  if (method == "bill_share_returned") {
    auto returned = self->hub_bill_share_returned(caller, args);
    if (!returned) return std::unexpected(hub_error(std::move(returned).error()));
    return json::Value::object();
  }
  // Takes no arguments: the caller alone determines what is answered.
  if (method == "relay_refusals") return answer(self->hub_relay_refusals(caller));
  if (method == "bill_release") {
    auto released = self->hub_bill_release(caller, args);
    if (!released) return std::unexpected(hub_error(std::move(released).error()));
    return json::Value::object();
  }
  if (method == "print_kots") {
    // Typed results are turned into JSON only after the error check, since reading the value of a
    // failed result is not allowed.
    auto printed = self->hub_print_kots(args);
    if (!printed) return std::unexpected(hub_error(std::move(printed).error()));
    return hub::to_value(*printed);
  }
  if (method == "reprint_slip") {
    auto queue = self->hub_reprint_slip(args);
    if (!queue) return std::unexpected(hub_error(std::move(queue).error()));
    return hub::to_value(*queue);
  }
  // Reached by any name not matched above. It is answered as unavailable, so a device calling a
  // method this hub does not have gets an ordinary error.
  return std::unexpected(HubError::unavailable("The branch master cannot do this yet"));
}

}  // namespace restaurant_core::service
