// Stored sales for report tests and benchmarks: a shift row, sales invoices
// and returns with their lines, taxes and payments, and the link of an
// invoice to its order, written straight into a restaurant till's database
// (see outlet.hpp) the way the till stores them.
//
// Failed set-up throws std::runtime_error. One thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "pos_core/types/views.hpp"

namespace restaurant_testing {

struct SaleLine {
  std::string item_code;
  std::string qty = "1";
  std::int64_t price_list_rate_minor = 0;
  std::int64_t rate_minor = 0;
  std::int64_t amount_minor = 0;
  std::string discount_percentage = "0";
  std::optional<std::string> item_name_ar{};
  std::int64_t bill_discount_minor{};  // the share of the bill discount spread on the line
};

struct SalePayment {
  std::string mode;
  std::int64_t amount_minor = 0;
};

struct SaleTax {
  std::string description;
  std::int64_t amount_minor = 0;
};

struct StoredSale {
  std::string local_id;
  std::string shift_local_id = "S1";
  bool is_return = false;
  std::string posting_date = "2026-01-05";
  std::string posting_time = "10:00:00";
  std::int64_t net_minor = 0;
  std::int64_t taxes_minor = 0;
  std::int64_t rounding_minor = 0;
  std::int64_t rounded_total_minor = 0;
  std::int64_t bill_discount_minor = 0;
  std::int64_t on_account_minor = 0;
  std::string sync_state = "synced";
  std::string created_at;  // empty: the posting date and time
  std::optional<std::string> order_local_id;
  std::vector<SaleLine> lines;
  std::vector<SalePayment> payments;
  std::vector<SaleTax> taxes;
};

// A shift row of the outlet "Riyadh Main"; `closed_at` none: open.
void add_shift(pos_core::db::Connection& conn, std::string_view local_id, std::string_view opened_at,
               const std::optional<std::string>& closed_at, std::string_view cashier = "cashier@example.com");
// The view of such a shift as the report builders receive it.
pos_core::types::ShiftView shift_view(std::string_view local_id, std::string_view opened_at,
                                      const std::optional<std::string>& closed_at);

void add_sale(pos_core::db::Connection& conn, const StoredSale& sale);

// An order stored with the given order type, source and platform.
void add_order(pos_core::db::Connection& conn, std::string_view local_id, std::string_view order_type,
               std::string_view source = "pos", const std::optional<std::string>& platform = std::nullopt,
               const std::optional<std::string>& table = std::nullopt);

void add_audit(pos_core::db::Connection& conn, std::string_view event_type, std::string_view entity_id,
               std::string_view detail_json, std::string_view created_at);

}  // namespace restaurant_testing
