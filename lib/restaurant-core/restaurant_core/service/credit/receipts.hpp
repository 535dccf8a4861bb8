// The till's payments on account as the receipts screen lists them.
//
// `credit_receipts`: the gate (credit_profile), the session gate (counted
// as activity), then the shift id when one is given, validated as "shift
// id" (trimmed, 1 to 64 of letters, digits and '-'; Validation "Invalid
// shift id"), and the views of that shift's receipts, or of every shift's
// without one: newest first, at most 200 (service::receipts::list).
//
// `receive_credit_payment`: the gate (credit_profile), then the payment on
// account as the application takes it (app::receive_payment); its
// refusals pass on kind by kind. Answers the new receipt's view, or the
// first one's for a repeated request id.
//
// Thread safety: as the restaurant service (any thread).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "pos_core/types/receipt.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::service {

class Restaurant;

RestResult<std::vector<pos_core::types::ReceiptView>> credit_receipts(const Restaurant& r,
                                                                      std::optional<std::string_view> shift_local_id);

RestResult<pos_core::types::ReceiptView> receive_credit_payment(const Restaurant& r,
                                                                const pos_core::types::ReceiptInput& input);

}  // namespace restaurant_core::service
