// PosApp: quotes of a cart for the screen and the restaurant's bills.
#include "pos_core/app/event_tx.hpp"
#include "pos_core/app/pos_app.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/service/batches.hpp"
#include "pos_core/service/sales/price_cart.hpp"
#include "pos_core/service/sales/priced.hpp"
#include "pos_core/types/cart.hpp"

namespace pos_core::app {

// With no customer and no approvals, this runs through the two overloads below, so a plain quote
// passes the same gate in quote_cart_approved.
Result<service::sales::CartTotals> PosApp::quote_cart(const types::CartInput& cart) {
  return quote_cart_for(cart, std::nullopt);
}

Result<service::sales::CartTotals> PosApp::quote_cart_for(const types::CartInput& cart,
                                                          std::optional<std::string_view> customer) {
  return quote_cart_approved(cart, customer, {});
}

Result<service::sales::CartTotals> PosApp::quote_cart_approved(const types::CartInput& cart,
                                                               std::optional<std::string_view> customer,
                                                               const std::vector<Approval>& approvals) {
  TRY(session_gate(true));
  // Narrows the offered approvals to the ones the application holds, without using them up: the
  // same approval can still serve the sale afterwards.
  const std::vector<Approval> usable = given(approvals);
  std::optional<std::string> id;
  // A blank customer counts as none: "  " leaves id empty and quotes without a customer, while "a
  // b" is refused as "Invalid customer id" before the database is touched.
  if (customer && !text::is_blank(*customer)) id = TRY(validate_id(*customer, "customer id"));
  return with_db([&](db::Connection& conn) {
    return service::sales::quote_cart_with(conn, clock(), cart, id, usable,
                                           {.allocate_batches = service::sales::allocate_batches});
  });
}

}  // namespace pos_core::app
