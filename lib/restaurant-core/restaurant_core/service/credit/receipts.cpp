/*
 * Puts the House Account gate in front of two calls of the shared point-of-sale core, listing
 * receipts and taking a payment on account, and passes their answers on.
 */
#include "restaurant_core/service/credit/receipts.hpp"

#include <string>

#include "pos_core/app/event_tx.hpp"
#include "pos_core/app/receive_payment.hpp"
#include "pos_core/service/receipt_views.hpp"
#include "restaurant_core/service/credit/gates.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {

RestResult<std::vector<pos_core::types::ReceiptView>> credit_receipts(const Restaurant& r,
                                                                      std::optional<std::string_view> shift_local_id) {
  // The profile is dropped: what counts here is the gate's refusal.
  TRY(credit_profile(r));
  TRY(r.app().session_gate(true));
  std::optional<std::string> shift;
  // A malformed id is refused before the database is opened.
  if (shift_local_id) shift = TRY(pos_core::app::validate_id(*shift_local_id, "shift id"));
  return r.db([&](pos_core::db::Connection& conn) -> RestResult<std::vector<pos_core::types::ReceiptView>> {
    return TRY(pos_core::service::receipts::list(conn, shift));
  });
}

RestResult<pos_core::types::ReceiptView> receive_credit_payment(const Restaurant& r,
                                                                const pos_core::types::ReceiptInput& input) {
  TRY(credit_profile(r));
  return TRY(pos_core::app::receive_payment(r.app(), input));
}

}  // namespace restaurant_core::service
