// Money received on account at the till, as the application takes it.
//
// `receive_payment`: the session gate with activity recorded (its locked
// refusal), then service::receipts::receive_payment in one database step
// with the signed-in cashier and the till's shift rule; after a receipt was
// recorded the outbox counts are refreshed and the sync worker woken (a
// repeated request id records nothing and wakes nobody). Answers the
// receipt's view.
//
// Thread safety: as the application's own operations (any thread).
#pragma once

#include "pos_core/app/pos_app.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/types/receipt.hpp"

namespace pos_core::app {

Result<types::ReceiptView> receive_payment(PosApp& app, const types::ReceiptInput& input);

}  // namespace pos_core::app
