// The bodies of the restaurant's hub methods on the outlet hub, over the
// restaurant service (`HubMethods`, linked into `hub::RestaurantHub` once
// the service is open). The caller is always the device the hub
// authenticated (`HubCall::by`), never one named in the arguments.
//
// Served here: "expense_photo" (the photo relay), "credit_invoice_outstanding"
// (the server asked for the calling till, relay_methods.hpp), "qr_list", "qr_quote"
// (what an approval would charge), "qr_approve", "qr_reject", "qr_done" (the hub's QR
// decisions), "bill_reserve" (the
// whole arguments a reservation request, its device the caller's),
// "get_holds" ("local_ids": its text elements in order, others skipped; none
// gives {}), "get_bill" (the stored bill progress as the caller keeps it,
// or null, and the live reservations), "bill_share" / "bill_share_returned"
// (an equal share the caller took, and its shares it gave back:
// shares_known.cpp), "bill_check" (the caller's part about to be sold, as
// the hub's order makes it: settlement.cpp), "relay_refusals" (the
// caller's sales the hub's relay refused, still standing, and those it
// took after their orders were no longer open: sync/relay_problems.cpp),
// "bill_answer" ({}; the caller's answer to the
// hub's question about an order it opened: service/bill/till_answers.cpp),
// "approve" (a manager's PIN checked on the hub for a one-use
// token of the caller), "hold_override" (null when nothing holds the bill),
// "bill_release" ({}; forced only with the caller's token), "print_kots"
// and "reprint_slip" (the hub's kitchen printing); "list_orders",
// "get_order" and "get_orders" (the hub's order reads, order_methods.hpp);
// "order_event", "order_fire", "order_update" and "table_letter" (the hub's
// order changes for paired devices, order_write_methods.hpp);
// "hub_status", "outlet_version", "outlet_snapshot", "printer_settings",
// "kot_queue", "print_bill" and "device_report" (status_methods.hpp).
// Every other method of the table answers 503 "The branch master cannot do
// this yet" (retryable, so a till keeps what it sent). The service's
// refusals become hub errors as `hub::hub_error` maps them.
//
// Thread safety: holds the service weakly; called from any thread.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pos_core/json/schema.hpp"
#include "restaurant_core/hub/restaurant_hub.hpp"

namespace restaurant_core::service {

class Restaurant;

// The methods the kitchen display's page calls on the hub (POST
// "/hub/x/tavelo_restaurant/rpc/" + NAME), each with what it takes and what
// it answers.
std::vector<std::pair<std::string, pos_core::json::schema::Call>> page_methods();

class HubMethods final : public ::restaurant_core::hub::MethodBodies {
 public:
  explicit HubMethods(std::weak_ptr<const Restaurant> restaurant) : restaurant_(std::move(restaurant)) {}

  std::shared_ptr<const void> hold() const override { return restaurant_.lock(); }
  pos_core::extension::hub::HubResult<pos_core::extension::hub::HubAnswer> run(std::string_view method,
                                                                 const ::restaurant_core::hub::HubCall& call,
                                                                 const pos_core::json::Value& args) const override;

 private:
  std::weak_ptr<const Restaurant> restaurant_;
};

}  // namespace restaurant_core::service
