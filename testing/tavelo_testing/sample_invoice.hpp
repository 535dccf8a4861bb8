// The header of a sales invoice for tests: "Main POS" of "Tavelo LLC", a
// walk-in customer, 2026-01-05 11:08:09, SAR at two places, one cashier;
// no totals, lines or payments (each test sets its own).
#pragma once

#include <string_view>

#include "pos_core/repo/invoice.hpp"

namespace tavelo_testing {

pos_core::repo::invoice::NewInvoice sample_sale(std::string_view local_id, std::string_view offline_number);

}  // namespace tavelo_testing
