// How an order is named wherever people read it: on paper (receipts,
// kitchen tickets, the day's reports) and in what the core answers the
// screens (the day close's open orders and its note). Never the order's
// local id as it is.
//
// - `code`: the order number trimmed, else the last four characters of
//   the local id in upper case ("5D26"); printed after "#".
// - `table_text`: the order's own table label, else the label of its
//   table (given by the caller, from the outlet's record of the order's
//   table), else its table; each only when it holds more than white space,
//   trimmed; none when there is none of them.
// - `guest`: the guest's name trimmed; none when blank.
// - `name`: the table text when there is one; otherwise "#" and the code,
//   then the guest's name after a space when there is one
//   ("#5D26 Noura Saleh"): how takeaway and delivery orders are told apart.
//
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>

#include "restaurant_core/orders/record.hpp"

namespace restaurant_core::order_name {

std::string code(const record::OrderRecord& order);

std::optional<std::string> table_text(const record::OrderRecord& order, const std::optional<std::string>& table_label);

std::optional<std::string> guest(const record::OrderRecord& order);

std::string name(const record::OrderRecord& order, const std::optional<std::string>& table_label);

}  // namespace restaurant_core::order_name
