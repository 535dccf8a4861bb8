// The answers of the bill printer's commands: `print_bill` answers
// {"order", "print"} (the outcome, or null when nothing was printed);
// `order_receipts` a list of {"invoiceLocalId","receiptNo","total",
// "postedAt"}. The operations are the restaurant service's
// (restaurant.hpp, bill_print.cpp).
//
// Plain values; safe to copy between threads.
#pragma once

#include <optional>
#include <string>

#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/printing/test_page.hpp"
#include "restaurant_core/orders/record.hpp"

namespace restaurant_core::service {

inline constexpr std::string_view kReceiptsOff = "Receipts are not printed on this device (Settings, Printers)";

struct PrintBillResult {
  record::OrderRecord order;
  std::optional<printing::PrintOutcome> print;
};

struct OrderReceipt {
  std::string invoice_local_id;
  std::string receipt_no;
  std::string total;
  std::string posted_at;
  bool operator==(const OrderReceipt&) const = default;
};

pos_core::json::Value to_json(const PrintBillResult& result);
pos_core::json::Value to_json(const OrderReceipt& receipt);
// What those write.
pos_core::json::schema::Schema print_bill_result_schema();
pos_core::json::schema::Schema order_receipt_schema();

}  // namespace restaurant_core::service
