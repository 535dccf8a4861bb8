// The outlet hub's relay of a paired till's question to the server about
// what is still owed on one House Account invoice ("credit_invoice_outstanding").
//
// "invoice" must be a text, not blank and at most 140 characters once
// trimmed (Validation "invoice is required"); without the hub's server
// connection Offline "The outlet hub is not connected to ERPNext"; then the
// server is asked "credit.get_invoice_outstanding" with the asking till's
// device id (never one named in the arguments) and the trimmed invoice, and
// its answer is the answer, unchanged; its failure keeps its kind. Nothing is
// stored.
//
// Thread safety: as the service; called from any thread.
#pragma once

#include "pos_core/extension/hub.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/hub/restaurant_hub.hpp"

namespace restaurant_core::service {

class Restaurant;

namespace hub {

inline constexpr std::size_t kMaxInvoiceChars = 140;

pos_core::extension::hub::HubResult<pos_core::json::Value> invoice_outstanding_answer(
    const Restaurant& restaurant, const ::restaurant_core::hub::HubCall& call, const pos_core::json::Value& args);

}  // namespace hub
}  // namespace restaurant_core::service
