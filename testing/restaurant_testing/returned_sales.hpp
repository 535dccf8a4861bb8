// Sales and returns written straight into a till's tables
// (tavelo_testing/returned_sales.hpp), and the restaurant's settlement link
// of a sale to the order it paid a part of.
//
// One thread at a time, like the connection.
#pragma once

#include <string_view>

#include "pos_core/db/connection.hpp"
#include "tavelo_testing/returned_sales.hpp"

namespace restaurant_testing {

using tavelo_testing::ReturnAgainst;
using tavelo_testing::SaleLines;
using tavelo_testing::store_branch_invoice;
using tavelo_testing::store_return;
using tavelo_testing::store_sale;

// The settlement link of sale `id` to the order it paid a part of (its
// `rest_invoice_lines` row, with no lines).
void settled_order(pos_core::db::Connection& conn, std::string_view id, std::string_view order);

}  // namespace restaurant_testing
