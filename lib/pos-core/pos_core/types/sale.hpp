// The sale request that PosApp::sell stores: a cart to price, its payment
// rows, the customer, a part put on the customer's account, a remark and a
// loyalty redemption. Built by the caller (the restaurant's settlement, the
// tests), never read from JSON here; every number travels as decimal text
// exactly as the cashier entered it, checked by the sale.
//
// Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/types/cart.hpp"

namespace pos_core::types {

// One payment row: the mode of payment's name, the amount handed over in it,
// the card-terminal charge that collected it and the reference the cashier
// typed (a card slip's number).
struct PaymentInput {
  std::string mode;
  std::string amount;
  std::optional<std::string> terminal_payment_id;
  std::optional<std::string> reference;
  bool operator==(const PaymentInput&) const = default;
};

// Points to redeem and the money the cashier says they are worth.
struct LoyaltyRedemption {
  std::string amount;
  std::int64_t points = 0;
  bool operator==(const LoyaltyRedemption&) const = default;
};

struct SaleInput {
  CartInput cart;
  std::vector<PaymentInput> payments;  // at most 10
  // The customer row's local id; absent or blank: the profile's default customer.
  std::optional<std::string> customer;
  // The part put on the customer's account; absent or blank: none.
  std::optional<std::string> on_account;
  std::optional<std::string> remarks;  // at most 500 characters
  std::optional<LoyaltyRedemption> loyalty;
  bool operator==(const SaleInput&) const = default;
};

}  // namespace pos_core::types
