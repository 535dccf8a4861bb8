/*
 * Registers the House Account commands with the dispatcher, each as a description of its arguments
 * and answer next to the handler that serves it. A handler reads its arguments, stops at the first
 * one that cannot be read, calls the restaurant service, and turns the result into JSON text or a
 * refusal. No business rule is decided here; the checks on bills, customers and approvals come
 * from the service. The handlers keep no state of their own and reach the restaurant through the
 * Managed state at each call.
 */
#include "tavelo_restaurant_lib/commands/credit_commands.hpp"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/json/record.hpp"
#include "pos_core/json/schema.hpp"
#include "pos_core/types/views.hpp"
#include "restaurant_core/service/credit/account.hpp"
#include "restaurant_core/service/credit/bills.hpp"
#include "restaurant_core/service/credit/customers.hpp"
#include "restaurant_core/service/credit/facility.hpp"
#include "restaurant_core/service/credit/gates.hpp"
#include "restaurant_core/service/credit/receipts.hpp"
#include "restaurant_core/service/credit_cancel/cancel.hpp"
#include "restaurant_core/service/credit_cancel/slip.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace tavelo_restaurant_lib::commands {

namespace json = pos_core::json;

// The description and the handler name the same arguments separately, so they have to be changed
// together: field goes with a.required, optional with a.optional, and the C++ type read must match
// the type described. A renamed argument changed on one side only would leave the rendered
// contract telling the pages something the handler does not read.
void wire_credit_commands(Dispatcher& d) {
  using namespace pos_core::json::schema;
  using pos_core::json::schema::text;
  namespace service = restaurant_core::service;
  namespace cancel = restaurant_core::service::credit_cancel;
  using pos_core::types::CustomerView;
  // One description shared by the two reprint commands. Inside their handlers the name printed
  // means the service's result instead; the lambdas capture nothing, so the two do not meet.
  const Schema printed = of<restaurant_core::printing::PrintOutcome>();
  d.wire("bill_credit_customer",
         {.args = object({field("orderLocalId", text())}), .answer = nullable(of<CustomerView>())},
         [](const Managed& m, const Args& a) -> Outcome {
    auto id = a.required<std::string>("orderLocalId");
    // An argument that cannot be read is handed back as the reader's own error, while a service
    // error goes through refuse. The other handlers keep the same split.
    if (!id) return std::unexpected(std::move(id).error());
    auto customer = restaurant_core::service::bill_credit_customer(*m.state()->restaurant, *id);
    if (!customer) return refuse(std::move(customer).error());
    // Two layers are unwrapped: *customer is the optional inside the successful result, **customer
    // the view itself. An empty optional is a good answer, written as null, which is why the
    // description says nullable.
    return json::to_string(*customer ? json::to_value(**customer) : json::Value());
  });
  d.wire("credit_account",
         {.args = object({field("customerKey", text()), optional("limit", integer<std::uint32_t>())}),
          .answer = service::credit_account_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto key = a.required<std::string>("customerKey");
    if (!key) return std::unexpected(std::move(key).error());
    auto limit = a.optional<std::uint32_t>("limit");
    // This tests whether the read failed, not whether a limit was given. An absent limit passes as
    // an empty optional and the service picks the default, whereas -1 does not fit the unsigned
    // type and ends here.
    if (!limit) return std::unexpected(std::move(limit).error());
    auto account = restaurant_core::service::credit_account(*m.state()->restaurant, *key, *limit);
    if (!account) return refuse(std::move(account).error());
    // The service's result is written as it is, without to_value, and its shape is described by
    // the service's own credit_account_schema rather than by a record type.
    return json::to_string(*account);
  });
  using Search = restaurant_core::RestResult<std::vector<pos_core::types::CustomerView>> (*)(const restaurant_core::service::Restaurant&,
                                                                          std::string_view);
  // Both searches share the Search signature, so one handler body serves two command names. The
  // function pointer is captured by copy because the handler lives on after this loop has ended.
  for (const auto& [name, search] : {std::pair<const char*, Search>{"credit_customers", &restaurant_core::service::credit_customers},
                                     std::pair<const char*, Search>{"credit_candidates", &restaurant_core::service::credit_candidates}})
    d.wire(name, {.args = object({field("query", text())}), .answer = list(of<CustomerView>())},
           [search](const Managed& m, const Args& a) -> Outcome {
      auto query = a.required<std::string>("query");
      if (!query) return std::unexpected(std::move(query).error());
      auto found = search(*m.state()->restaurant, *query);
      if (!found) return refuse(std::move(found).error());
      return json::to_string(json::Codec<std::vector<pos_core::types::CustomerView>>::write(*found));
    });
  d.wire("credit_receipts",
         {.args = object({optional("shiftLocalId", text())}), .answer = list(of<pos_core::types::ReceiptView>())},
         [](const Managed& m, const Args& a) -> Outcome {
    // Absent or null means the receipts of all shifts. An empty string is not absent: it reaches
    // the service as a shift id and is refused there as invalid.
    auto shift = a.optional<std::string>("shiftLocalId");
    if (!shift) return std::unexpected(std::move(shift).error());
    auto receipts = restaurant_core::service::credit_receipts(*m.state()->restaurant, *shift);
    if (!receipts) return refuse(std::move(receipts).error());
    // The vector's codec writes the whole list, so no receipts gives [] and not null.
    return json::to_string(json::Codec<std::vector<pos_core::types::ReceiptView>>::write(*receipts));
  });
  d.wire("receive_credit_payment",
         {.args = object({field("input", of<pos_core::types::ReceiptInput>())}),
          .answer = of<pos_core::types::ReceiptView>()},
         [](const Managed& m, const Args& a) -> Outcome {
    // The whole ReceiptInput is read in one step, so a record that cannot be read ends the command
    // before the service has taken any payment.
    auto input = a.required<pos_core::types::ReceiptInput>("input");
    if (!input) return std::unexpected(std::move(input).error());
    auto receipt = restaurant_core::service::receive_credit_payment(*m.state()->restaurant, *input);
    if (!receipt) return refuse(std::move(receipt).error());
    return json::to_string(json::to_value(*receipt));
  });
  d.wire("credit_bills", {.args = object({field("customerKey", text())}), .answer = list(of<cancel::CreditBill>())},
         [](const Managed& m, const Args& a) -> Outcome {
    auto key = a.required<std::string>("customerKey");
    if (!key) return std::unexpected(std::move(key).error());
    auto bills = restaurant_core::service::credit_bills(*m.state()->restaurant, *key);
    if (!bills) return refuse(std::move(bills).error());
    return json::to_string(
        json::Codec<std::vector<restaurant_core::service::credit_cancel::CreditBill>>::write(*bills));
  });
  d.wire("create_credit_customer",
         {.args = object({field("input", of<service::NewCreditCustomerInput>())}),
          .answer = of<service::CreatedCreditCustomer>()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto input = a.required<restaurant_core::service::NewCreditCustomerInput>("input");
    if (!input) return std::unexpected(std::move(input).error());
    // Both outcomes, a new customer and a duplicate mobile number, are successful results and are
    // written by the same line below; only real refusals take the error branch.
    auto created = restaurant_core::service::create_credit_customer(*m.state()->restaurant, *input);
    if (!created) return refuse(std::move(created).error());
    return json::to_string(json::to_value(*created));
  });
  d.wire("approve_credit",
         {.args = object({field("action", of<pos_core::service::approvals::ApprovalAction>()),
                          optional("subject", text()), field("approver", text()), field("pin", text()),
                          optional("customer", of<service::NewCreditCustomerInput>()),
                          optional("existing", of<service::EnableFacilityInput>())}),
          .answer = of<service::Approval>()},
         [](const Managed& m, const Args& a) -> Outcome {
    // The six arguments are read one after another and the request is filled only when all of them
    // could be read. With several bad arguments the caller hears of the first in this order:
    // action, subject, approver, pin, customer, existing.
    restaurant_core::service::CreditApprovalRequest request;
    auto action = a.required<pos_core::service::approvals::ApprovalAction>("action");
    if (!action) return std::unexpected(std::move(action).error());
    auto subject = a.optional<std::string>("subject");
    if (!subject) return std::unexpected(std::move(subject).error());
    auto approver = a.required<std::string>("approver");
    if (!approver) return std::unexpected(std::move(approver).error());
    auto pin = a.required<std::string>("pin");
    if (!pin) return std::unexpected(std::move(pin).error());
    auto customer = a.optional<restaurant_core::service::NewCreditCustomerInput>("customer");
    if (!customer) return std::unexpected(std::move(customer).error());
    auto existing = a.optional<restaurant_core::service::EnableFacilityInput>("existing");
    if (!existing) return std::unexpected(std::move(existing).error());
    request.action = *action;
    // The strings and records are moved out of their locals, which are not used again. An absent
    // subject, customer or existing is carried on as absent, so the service sees which of them the
    // page sent.
    request.subject = std::move(*subject);
    request.approver = std::move(*approver);
    request.pin = std::move(*pin);
    request.customer = std::move(*customer);
    request.existing = std::move(*existing);
    auto approval = restaurant_core::service::approve_credit(*m.state()->restaurant, request);
    if (!approval) return refuse(std::move(approval).error());
    return json::to_string(json::to_value(*approval));
  });
  d.wire("quote_credit_cancel", {.args = object({field("billKey", text())}), .answer = of<cancel::CancelQuote>()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto key = a.required<std::string>("billKey");
    if (!key) return std::unexpected(std::move(key).error());
    // Quoting takes only the bill's key; the reason and the clientRef belong to the input of
    // cancel_credit_bill.
    auto quote = restaurant_core::service::quote_credit_cancel(*m.state()->restaurant, *key);
    if (!quote) return refuse(std::move(quote).error());
    return json::to_string(json::to_value(*quote));
  });
  d.wire("cancel_credit_bill", {.args = object({field("input", of<cancel::CancelInput>())}), .answer = of<cancel::CancelView>()},
         [](const Managed& m, const Args& a) -> Outcome {
    // CancelInput cannot be read without its clientRef, so such a call fails here. A blank one,
    // such as " ", is read and then refused by the service.
    auto input = a.required<restaurant_core::service::credit_cancel::CancelInput>("input");
    if (!input) return std::unexpected(std::move(input).error());
    auto view = restaurant_core::service::cancel_credit_bill(*m.state()->restaurant, *input);
    if (!view) return refuse(std::move(view).error());
    return json::to_string(json::to_value(*view));
  });
  d.wire("print_credit_cancel", {.args = object({field("billKey", text())}), .answer = printed},
         [](const Managed& m, const Args& a) -> Outcome {
    auto key = a.required<std::string>("billKey");
    if (!key) return std::unexpected(std::move(key).error());
    auto printed = restaurant_core::service::print_credit_cancel(*m.state()->restaurant, *key);
    if (!printed) return refuse(std::move(printed).error());
    return json::to_string(json::to_value(*printed));
  });
  d.wire("print_credit_receipt", {.args = object({field("localId", text())}), .answer = printed},
         [](const Managed& m, const Args& a) -> Outcome {
    auto id = a.required<std::string>("localId");
    if (!id) return std::unexpected(std::move(id).error());
    // This takes the payment receipt's own local id, unlike print_credit_cancel, which takes the
    // key of the bill.
    auto printed = restaurant_core::service::print_credit_receipt(*m.state()->restaurant, *id);
    if (!printed) return refuse(std::move(printed).error());
    return json::to_string(json::to_value(*printed));
  });
  d.wire("enable_credit_customer",
         {.args = object({field("input", of<service::EnableFacilityInput>()), field("approval", of<service::Approval>())}),
          .answer = of<CustomerView>()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto input = a.required<restaurant_core::service::EnableFacilityInput>("input");
    if (!input) return std::unexpected(std::move(input).error());
    // The approval has the type that approve_credit answers, so the page calls that command first
    // and passes its answer on here. The input likewise has the type of approve_credit's
    // "existing" argument.
    auto approval = a.required<restaurant_core::service::Approval>("approval");
    if (!approval) return std::unexpected(std::move(approval).error());
    auto enabled = restaurant_core::service::enable_credit_customer(*m.state()->restaurant, *input, *approval);
    if (!enabled) return refuse(std::move(enabled).error());
    return json::to_string(json::to_value(*enabled));
  });
}

}  // namespace tavelo_restaurant_lib::commands
