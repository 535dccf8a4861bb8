// The fixed subject texts that tie a manager's approval to one thing: a
// line's rate, the discounts of a cart, a credit sale, a new customer, a
// customer's credit terms, the invoice a return is made against. An approval
// counts only for the exact action and subject text it was granted for, so
// these are the only builders of such texts.
//
//   plain(text)                 trimmed; a number in its shortest form
//                               (" 5.500 " -> "5.5", "0.00" -> "0")
//   line_rate(n, rate)          "line 3 rate 12.5"
//   discounts_of(cart, amount)  "line 1 10%, line 3 2.5%, bill 5%" (an amount
//                               bill discount: "bill 5 of 120" with the
//                               amount it is taken from, "bill 5" without)
//   credit(customer, amount)    "credit CUST-1 250"
//   new_customer(name, mobile)  "new_customer:Sara|96650123" (digits only)
//   credit_terms(c, limit, days) "credit_terms:CUST-1|500|30", "-" for none
//   invoice(source)             "invoice <server name or local id>"
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/decimal.hpp"
#include "pos_core/types/cart.hpp"
#include "pos_core/types/return_source.hpp"

namespace pos_core::service::approvals::subject {

std::string plain(std::string_view text);
std::string line_rate(std::uint32_t line_no, const Decimal& rate);
std::string discounts_of(const types::CartInput& cart, const std::optional<Decimal>& amount);
std::string credit(std::string_view customer, const Decimal& amount);
std::string new_customer(std::string_view name, std::string_view mobile);
std::string credit_terms(std::string_view customer, const std::optional<Decimal>& limit,
                         std::optional<std::uint32_t> days);
std::string invoice(const types::ReturnSource& source);

}  // namespace pos_core::service::approvals::subject
