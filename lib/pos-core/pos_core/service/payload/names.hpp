// The outbox names of the documents the till queues for the server: every
// document is sent with the operation "submit" under its aggregate type.
#pragma once

#include <string_view>

#include "pos_core/extension/builtin/aggregate.hpp"

namespace pos_core::service::payload {

inline constexpr std::string_view kSubmit = "submit";
inline constexpr std::string_view kInvoiceAggregate = extension::builtin::kSalesInvoice;
inline constexpr std::string_view kShiftAggregate = extension::builtin::kShift;
inline constexpr std::string_view kCustomerAggregate = extension::builtin::kCustomer;
inline constexpr std::string_view kCustomerPaymentAggregate = extension::builtin::kCustomerPayment;

}  // namespace pos_core::service::payload
