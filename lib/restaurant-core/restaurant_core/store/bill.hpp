// The settlement progress of an order's bill.
//
// `BillProgress` is one row of `rest_bill`: the bill request in force (any
//   JSON, kept as given), the parts already paid (part id to invoice local
//   id, in byte order), the amount paid so far (decimal text, kept as given)
//   and the payments of an equal split taken before its invoice exists. Its
//   JSON object has the keys request, paid, paid_amount and payments in that
//   order (all four required when read; an array of the four values reads
//   too; null reads as no progress).
//
// Free functions over the caller's connection or open transaction; none
// begins or ends a transaction. Failures: Internal "database error: " or
// "serialization error: " + the failure's text. One thread at a time.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::store {

struct BillProgress {
  pos_core::json::Value request;
  std::map<std::string, std::string> paid;
  std::string paid_amount;
  std::vector<pos_core::json::Value> payments;
  bool operator==(const BillProgress&) const = default;
};

// A BillProgress from a JSON value (null: none).
pos_core::json::ReadResult<std::optional<BillProgress>> read_bill(const pos_core::json::Value& value);

RestResult<std::optional<BillProgress>> load_bill(pos_core::db::Connection& conn, std::string_view order_local_id);
RestResult<void> save_bill(pos_core::db::Connection& conn, std::string_view order_local_id, const BillProgress& bill,
                           pos_core::clock::Instant now);
RestResult<void> delete_bill(pos_core::db::Connection& conn, std::string_view order_local_id);

}  // namespace restaurant_core::store

namespace pos_core::json {

template <>
struct Record<restaurant_core::store::BillProgress> {
  using T = restaurant_core::store::BillProgress;
  static constexpr std::string_view name = "BillProgress";
  static ReadResult<std::map<std::string, std::string>> read_paid(const Value& v);
  static Value write_paid(const std::map<std::string, std::string>& paid);
  static constexpr auto fields = std::tuple{
      field("request", &T::request, Need::Required),
      field("paid", &T::paid, Need::Required, read_paid, write_paid),
      field("paid_amount", &T::paid_amount, Need::Required),
      field("payments", &T::payments, Need::Required),
  };
};

}  // namespace pos_core::json
