// The sold invoice a return is made against, as the return operations need
// it: lines with what was sold, already returned and still returnable, the
// non-zero payments, and the house-account part with what was credited back.
//
// Built in memory by the returns service (from this till's database or the
// server's copy); it has no JSON form. A plain value, copied as a whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pos_core::types {

struct ReturnSourceLine {
  std::uint32_t line_no = 0;
  std::string item_code;
  std::string item_name;
  std::optional<std::string> item_name_ar;
  std::string uom;
  std::string qty;             // plain decimal text
  std::string returned_qty;    // plain decimal text
  std::string returnable_qty;  // max(0, qty - returned_qty), plain decimal text
  std::string rate;            // money text
  std::optional<std::string> batch_no;
  std::optional<std::string> batch_expiry;
  std::optional<std::string> row_name;
  bool operator==(const ReturnSourceLine&) const = default;
};

struct ReturnPayment {
  std::string mode_of_payment;
  std::string amount;  // money text
  bool operator==(const ReturnPayment&) const = default;
};

struct ReturnSource {
  std::optional<std::string> local_id;
  std::optional<std::string> erp_name;
  std::optional<std::string> offline_number;
  std::optional<std::string> customer;  // the server's name
  std::optional<std::string> customer_local_id;
  std::string customer_name;
  std::string currency;
  std::string posting_date;
  std::string grand_total;
  std::vector<ReturnSourceLine> lines;
  std::vector<ReturnPayment> payments;
  // Present together: the house-account part and what was credited back.
  std::optional<std::string> on_account;
  std::optional<std::string> credited;
  bool from_server = false;
  bool operator==(const ReturnSource&) const = default;
};

}  // namespace pos_core::types
