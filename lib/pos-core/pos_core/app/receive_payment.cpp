/*
 * Takes a payment on account: the session gate comes first, one database step stores the receipt,
 * and counts and sync follow only when something new was recorded.
 */
#include "pos_core/app/receive_payment.hpp"

#include "pos_core/service/receive_payment.hpp"

namespace pos_core::app {

Result<types::ReceiptView> receive_payment(PosApp& app, const types::ReceiptInput& input) {
  const auto signed_in = TRY(app.session_gate(true));
  auto received = TRY(app.with_db([&](db::Connection& conn) {
    return service::receipts::receive_payment(conn, input, signed_in, app.shift_rule(), app.clock());
  }));
  if (received.recorded) {
    app.refresh_counts();
    app.sync_now();
  }
  return std::move(received.view);
}

}  // namespace pos_core::app
