/*
 * Each command is wired as a name, a schema for its arguments and answer, and a captureless
 * handler that turns JSON arguments into a call on the restaurant service. A handler reads its
 * arguments first and stops at the first one that fails to parse, then calls the service, then
 * writes the result as JSON text. Two kinds of failure leave a handler: an argument error is
 * passed on as it is through std::unexpected, while a service error goes through refuse. The
 * handlers keep no state between calls and reach the service through the Managed value they are
 * given.
 */
#include "tavelo_restaurant_lib/commands/bill_commands.hpp"

#include "pos_core/json/record.hpp"
#include "pos_core/json/schema.hpp"
#include "restaurant_core/bill/quote.hpp"
#include "restaurant_core/bill/request.hpp"
#include "restaurant_core/bill/hold_bill.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/pricing/sizes.hpp"

namespace tavelo_restaurant_lib::commands {

namespace json = pos_core::json;
namespace bill = restaurant_core::bill;
using restaurant_core::ErrorCode;
using restaurant_core::RestError;

// Wires the commands one by one into the dispatcher passed in. Nothing here calls the service;
// that happens only when a handler runs. The lambdas capture nothing, so the locals of this
// function may go out of scope once it returns.
void wire_bill_commands(Dispatcher& d) {
  using namespace pos_core::json::schema;
  using pos_core::json::schema::text;
  namespace payments = restaurant_core::service::payments;
  // Built once and reused in the argument schemas of the quote, print, reserve and release
  // commands, so they all describe a bill request alike. The variable named request inside those
  // handlers is the parsed argument, not this schema.
  const Schema request = of<bill::BillRequest>();
  d.wire("quote_bill",
         {.args = object({field("request", request), optional("screen", text())}), .answer = bill::bill_view_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto request = a.required<bill::BillRequest>("request");
    if (!request) return std::unexpected(std::move(request).error());
    // An optional argument has two layers: the outer result is false only when reading it failed,
    // and the inner optional is empty when no value was given. That is why the test below is on
    // screen, the later one on *screen, and the text itself is **screen.
    auto screen = a.optional<std::string>("screen");
    if (!screen) return std::unexpected(std::move(screen).error());
    const auto& restaurant = m.state()->restaurant;
    auto computed = restaurant->compute_bill_as(*request, true);
    if (!computed) return refuse(std::move(computed).error());
    // Only the first half of the computed result goes into the view; the handler does not use the
    // rest.
    json::Value view = bill::to_json(computed->first);
    // A screen of this till is told which parts its other screens hold, and in which split.
    if (*screen && !(*screen)->empty()) {
      // The member is added only when the caller names a screen. A caller without one gets the
      // plain bill view with no otherScreens key, while a named screen with nothing held elsewhere
      // gets an empty array, so the two cases can be told apart.
      json::Value others = json::Value::array();
      for (const auto& o : restaurant->other_screens(request->order_local_id, **screen)) {
        json::Value x = json::Value::object();
        x.push_member("partId", o.part);
        // A holder without a known cashier is still listed, with an explicit null, so every entry
        // has the same three keys.
        x.push_member("cashierName", o.who ? json::Value(*o.who) : json::Value());
        x.push_member("split", o.split);
        others.push(std::move(x));
      }
      view.push_member("otherScreens", std::move(others));
    }
    return json::to_string(view);
  });
  d.wire("print_bill",
         {.args = object({field("request", request), optional("print", boolean())}),
          .answer = restaurant_core::service::print_bill_result_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto request = a.required<bill::BillRequest>("request");
    if (!request) return std::unexpected(std::move(request).error());
    auto print = a.optional<bool>("print");
    if (!print) return std::unexpected(std::move(print).error());
    // The optional is handed over unresolved, so the service and not this handler decides what a
    // missing "print" means. Left out, a print is attempted and its outcome reported; with false
    // the order is still billed and the print outcome is null.
    auto printed = m.state()->restaurant->print_bill_as(*request, *print);
    if (!printed) return refuse(std::move(printed).error());
    return json::to_string(restaurant_core::service::to_json(*printed));
  });
  d.wire("settle_bill",
         {.args = object({field("input", of<restaurant_core::service::SettleInput>())}),
          .answer = restaurant_core::service::settle_result_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto input = a.required<restaurant_core::service::SettleInput>("input");
    // The whole settlement arrives as one record, so a field missing inside it, such as partId, is
    // reported here as an argument error on "input", before the service is asked to settle
    // anything.
    if (!input) return std::unexpected(std::move(input).error());
    auto settled = m.state()->restaurant->settle_bill(*input);
    if (!settled) return refuse(std::move(settled).error());
    return json::to_string(restaurant_core::service::to_json(*settled));
  });
  d.wire("print_receipt",
         {.args = object({field("invoiceLocalId", text())}), .answer = of<restaurant_core::printing::PrintOutcome>()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto id = a.required<std::string>("invoiceLocalId");
    if (!id) return std::unexpected(std::move(id).error());
    auto printed = m.state()->restaurant->print_receipt(*id);
    if (!printed) return refuse(std::move(printed).error());
    return json::to_string(json::to_value(*printed));
  });
  d.wire("order_receipts",
         {.args = object({field("orderLocalId", text())}),
          .answer = list(restaurant_core::service::order_receipt_schema())},
         [](const Managed& m, const Args& a) -> Outcome {
    auto id = a.required<std::string>("orderLocalId");
    if (!id) return std::unexpected(std::move(id).error());
    auto receipts = m.state()->restaurant->order_receipts(*id);
    if (!receipts) return refuse(std::move(receipts).error());
    // Starting from an explicit array makes an order without receipts answer [] and not null, as
    // the list schema promises.
    json::Value out = json::Value::array();
    for (const auto& r : *receipts) out.push(restaurant_core::service::to_json(r));
    return json::to_string(out);
  });
  d.wire("order_owners", {.args = object({}), .answer = payments::order_owners_schema()},
         [](const Managed& m, const Args&) -> Outcome {
    auto owners = m.state()->restaurant->order_owners();
    if (!owners) return refuse(std::move(owners).error());
    return json::to_string(restaurant_core::service::payments::to_json(*owners));
  });
  // The part id is read as plain text here; whether the bill really has such a part, and how long
  // the id may be, is checked by the service call. The id in the answer can differ from the one
  // asked for: with an equal split in two, asking for "part-2" answers "equal".
  d.wire("reserve_bill_part",
         {.args = object({field("request", request), field("partId", text()), optional("screen", text())}),
          .answer = payments::payment_hold_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto request = a.required<bill::BillRequest>("request");
    if (!request) return std::unexpected(std::move(request).error());
    auto part = a.required<std::string>("partId");
    if (!part) return std::unexpected(std::move(part).error());
    auto screen = a.optional<std::string>("screen");
    if (!screen) return std::unexpected(std::move(screen).error());
    // A missing screen and an empty one become the same empty text, so the service sees no
    // difference between them.
    auto held = m.state()->restaurant->reserve_bill_part(*request, *part, screen->value_or(""));
    if (!held) return refuse(std::move(held).error());
    return json::to_string(restaurant_core::service::payments::to_json(*held));
  });
  // Takes the same arguments as the reservation, because the part is found again from the order,
  // its split and the part id. A release has to repeat the request that was used to reserve.
  d.wire("release_bill_part",
         {.args = object({field("request", request), field("partId", text()), optional("screen", text())}),
          .answer = null()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto request = a.required<bill::BillRequest>("request");
    if (!request) return std::unexpected(std::move(request).error());
    auto part = a.required<std::string>("partId");
    if (!part) return std::unexpected(std::move(part).error());
    auto screen = a.optional<std::string>("screen");
    if (!screen) return std::unexpected(std::move(screen).error());
    if (auto r = m.state()->restaurant->release_bill_part(*request, *part, screen->value_or("")); !r)
      return refuse(std::move(r).error());
    // The reply is JSON text, so success without a value is the four letters null, not an empty
    // string, which would not parse as JSON.
    return std::string("null");
  });
  // The manager, the PIN (and the reason) may be left out of a dry run only.
  d.wire("override_bill_hold",
         {.args = object({field("orderLocalId", text()), field("partId", text()), optional("approver", text()),
                          optional("pin", text()), optional("dryRun", boolean())}),
          .answer = null()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto order = a.required<std::string>("orderLocalId");
    if (!order) return std::unexpected(std::move(order).error());
    auto part = a.required<std::string>("partId");
    if (!part) return std::unexpected(std::move(part).error());
    auto dry_run = a.optional<bool>("dryRun");
    if (!dry_run) return std::unexpected(std::move(dry_run).error());
    // Only an explicit true takes the dry path. A missing dryRun counts as false, so forgetting it
    // leads to the full checks and not to a silent success.
    if (dry_run->value_or(false)) {
      auto approver = a.optional<std::string>("approver");
      if (!approver) return std::unexpected(std::move(approver).error());
      // An approver may be named in a dry run and is passed on, but a pin sent along is not read
      // at all; the service gets an empty one together with the dry-run flag.
      if (auto r = m.state()->restaurant->override_bill_hold(*order, *part, approver->value_or(""), "", true); !r)
        return refuse(std::move(r).error());
      return std::string("null");
    }
    // From here on the call is a real override. The approver is read again, now as required, so
    // leaving it out is an argument error naming the missing key and the service is not called.
    auto approver = a.required<std::string>("approver");
    if (!approver) return std::unexpected(std::move(approver).error());
    auto pin = a.required<std::string>("pin");
    if (!pin) return std::unexpected(std::move(pin).error());
    if (auto r = m.state()->restaurant->override_bill_hold(*order, *part, *approver, *pin); !r)
      return refuse(std::move(r).error());
    return std::string("null");
  });
  // Follows the same two modes as the release above, with a reason as a further argument that a
  // real override must give. The answer is nullable: an order that needs no override gets null as
  // a success, not a refusal.
  d.wire("override_order_hold",
         {.args = object({field("orderLocalId", text()), optional("approver", text()), optional("pin", text()),
                          optional("reason", text()), optional("dryRun", boolean())}),
          .answer = nullable(of<restaurant_core::hold_bill::HoldOverride>())},
         [](const Managed& m, const Args& a) -> Outcome {
    auto order = a.required<std::string>("orderLocalId");
    if (!order) return std::unexpected(std::move(order).error());
    auto dry_run = a.optional<bool>("dryRun");
    if (!dry_run) return std::unexpected(std::move(dry_run).error());
    if (dry_run->value_or(false)) {
      // Unlike the dry release of a part, this one ignores even a named approver. Approver, PIN
      // and reason all go in as empty text.
      auto granted = m.state()->restaurant->override_order_hold(*order, "", "", "", true);
      if (!granted) return refuse(std::move(granted).error());
      return json::to_string(restaurant_core::hold_bill::to_json(*granted));
    }
    auto approver = a.required<std::string>("approver");
    if (!approver) return std::unexpected(std::move(approver).error());
    auto pin = a.required<std::string>("pin");
    if (!pin) return std::unexpected(std::move(pin).error());
    // The keys are demanded in the order approver, pin, reason, so a call lacking several is told
    // of the first one only. A reason that is present but blank passes here and is refused by the
    // service.
    auto reason = a.required<std::string>("reason");
    if (!reason) return std::unexpected(std::move(reason).error());
    auto granted = m.state()->restaurant->override_order_hold(*order, *approver, *pin, *reason);
    if (!granted) return refuse(std::move(granted).error());
    return json::to_string(restaurant_core::hold_bill::to_json(*granted));
  });
  d.wire("order_set_pricing",
         {.args = object({optional("provider", text()), field("localId", text()), optional("orderType", text()),
                          optional("approvedBy", text()), optional("approverPin", text()),
                          optional("dryRun", boolean())}),
          .answer = of<restaurant_core::record::OrderRecord>()},
         [](const Managed& m, const Args& a) -> Outcome {
    // Three cases must stay apart: no provider key leaves given unset and the provider alone, null
    // sets given without a name and takes the provider off the order, and a text sets both. An
    // ordinary optional would merge the first two, hence the raw lookup.
    restaurant_core::service::ProviderChange provider;
    if (const json::Value* raw = a.raw("provider")) {
      // This runs before localId is read, so a provider of 5 is refused for its type even when the
      // order does not exist. A wrong type is reported as a Validation refusal of the service's
      // kind, not as an argument error.
      if (!raw->is_null() && !raw->is_string())
        return refuse(RestError(ErrorCode::Validation, "provider must be a service provider's name or null"));
      provider.given = true;
      if (raw->is_string()) provider.name = raw->as_string();
    }
    auto id = a.required<std::string>("localId");
    if (!id) return std::unexpected(std::move(id).error());
    auto type = a.optional<std::string>("orderType");
    if (!type) return std::unexpected(std::move(type).error());
    auto approver = a.optional<std::string>("approvedBy");
    if (!approver) return std::unexpected(std::move(approver).error());
    auto approver_pin = a.optional<std::string>("approverPin");
    if (!approver_pin) return std::unexpected(std::move(approver_pin).error());
    auto dry_run = a.optional<bool>("dryRun");
    if (!dry_run) return std::unexpected(std::move(dry_run).error());
    // Type, approver and PIN are passed as optionals, since whether a manager is needed depends on
    // the state of the order, which only the service knows. An order already billed needs one.
    auto order = m.state()->restaurant->order_set_pricing(*id, *type, provider, *approver, *approver_pin,
                                                          dry_run->value_or(false));
    if (!order) return refuse(std::move(order).error());
    return json::to_text(*order);
  });
  d.wire("menu_prices",
         {.args = object({field("orderType", text()), optional("provider", text())}),
          .answer = map_of(nullable(decimal()))},
         [](const Managed& m, const Args& a) -> Outcome {
    auto type = a.required<std::string>("orderType");
    if (!type) return std::unexpected(std::move(type).error());
    auto provider = a.optional<std::string>("provider");
    if (!provider) return std::unexpected(std::move(provider).error());
    auto prices = m.state()->restaurant->menu_prices(*type, *provider);
    if (!prices) return refuse(std::move(prices).error());
    json::Value out = json::Value::object();
    // An item without a rate is kept with a null, not dropped, so the caller can tell an unpriced
    // item from one that is not on the menu.
    for (const auto& [code, rate] : *prices) out.push_member(code, rate ? json::Value(*rate) : json::Value());
    return json::to_string(out);
  });
  d.wire("size_options",
         {.args = object({field("sizes", list(of<restaurant_core::sizes::SizeInput>())), field("defaultPrice", text())}),
          .answer = list(restaurant_core::sizes::size_option_schema())},
         [](const Managed& m, const Args& a) -> Outcome {
    auto sizes = a.required<std::vector<restaurant_core::sizes::SizeInput>>("sizes");
    if (!sizes) return std::unexpected(std::move(sizes).error());
    auto base = a.required<std::string>("defaultPrice");
    if (!base) return std::unexpected(std::move(base).error());
    const auto& restaurant = *m.state()->restaurant;
    // The manager check comes before the sizes are looked at, so a caller without manager rights
    // gets the permission refusal whatever the sizes are. Arguments that do not parse are still
    // reported earlier than that.
    if (auto manager = restaurant.admin_manager(); !manager) return refuse(std::move(manager).error());
    auto options = restaurant.admin_size_options(*sizes, *base);
    if (!options) return refuse(std::move(options).error());
    json::Value out = json::Value::array();
    for (const auto& o : *options) out.push(restaurant_core::sizes::to_json(o));
    return json::to_string(out);
  });
}

}  // namespace tavelo_restaurant_lib::commands
