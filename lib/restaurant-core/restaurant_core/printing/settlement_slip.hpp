// The House Account settlement slip: what a customer paid towards the
// account, the bills it cleared (partly paid ones marked), bills the server
// did not book, the part kept as an advance and the remaining balance.
//
// The bill list comes from the server's booking result when the receipt has
// one (a JSON object), else from the till's own plan, else there is none.
// When the server's booking differs from what the till expected, the slip
// prints "Outstanding: see statement" and neither balance. Amounts received
// and balances print as stored; the applied amount and the advance are
// raised to the precision, plan amounts written from minor units.
//
// Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "pos_core/types/profile_view.hpp"
#include "pos_core/types/receipt.hpp"
#include "restaurant_core/printing/doc.hpp"

namespace restaurant_core::printing {

struct SlipContext {
  pos_core::types::CompanyView company;
  std::string date;  // formatted by the caller
  std::map<std::string, std::string, std::less<>> bill_names;  // bill key -> printed name
  std::uint32_t precision = 2;
};

doc::Doc settlement_slip(const pos_core::types::ReceiptView& receipt, const std::string& customer,
                         const SlipContext& context);

}  // namespace restaurant_core::printing
