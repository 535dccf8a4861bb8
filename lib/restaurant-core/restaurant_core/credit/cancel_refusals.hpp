// Which server refusals of a House Account cancel lose nothing, so that the
// sync engine may close the event as a void instead of blocking it for a
// manager.
//
// `CancelRefusals::takes_as_void` is yes exactly for a "Sales Invoice" whose
// payload is a return ("is_return" true or a non-zero whole number) that
// put more than 0 back on the account ("credit_offset") and paid nothing
// out (every "payments" element's "amount" reads as 0; a payload without a
// payments array passes), refused with "return_already_cancelled", or with
// "return_not_allowed" and a message saying "is already cancelled". It never
// fails; a payload that does not match answers no.
//
// No state; safe from any thread.
#pragma once

#include "pos_core/extension/interfaces.hpp"

namespace restaurant_core::credit {

class CancelRefusals final : public pos_core::extension::RefusalPolicy {
 public:
  pos_core::Result<bool> takes_as_void(pos_core::db::Connection& conn,
                                       const pos_core::extension::RefusedEvent& event) const override;
};

}  // namespace restaurant_core::credit
