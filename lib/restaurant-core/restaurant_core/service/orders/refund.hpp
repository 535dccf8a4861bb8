// What voiding a whole order gives back of the money taken on its bill.
//
// `refund_plan` reads, in the caller's database step, the money the order's
// bill holds: the payment rows of shares taken before the bill's invoice
// exists (the bill progress; House Account rows charge nothing before the
// invoice, so they give nothing back), and the payment rows of the order's
// own receipts on this till that are not returned whole yet
// (store/receipts.hpp). Each row says
// its mode, amount, reference and whether it is cash (the profile's "Cash"
// type), and, for a receipt, its local id and receipt number. Receipts made
// by another till are counted apart (`elsewhere`): this till cannot return
// them.
//
// `taken_text` is how a refusal names the money: "131.10 (Card 131.10 ref
// slip-1)".
//
// Plain values; functions over the caller's connection, one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/record.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::service::refunds {

struct TakenRow {
  std::string mode;
  std::string amount;  // at the currency's places
  std::optional<std::string> reference;
  bool cash = false;
  std::optional<std::string> invoice_local_id;  // none: a share held on the bill
  std::optional<std::string> receipt_no;
  bool operator==(const TakenRow&) const = default;
};

struct Receipt {
  std::string local_id;
  std::string receipt_no;
  pos_core::Decimal on_account;  // the House Account part, credited back
  std::vector<TakenRow> rows;
};

struct RefundPlan {
  std::vector<TakenRow> held;
  std::vector<Receipt> receipts;
  std::uint32_t elsewhere = 0;  // receipts of the order this till does not hold
  pos_core::Decimal total;      // every row, held and invoiced

  bool empty() const { return held.empty() && receipts.empty() && elsewhere == 0; }
  // Every row, held ones first.
  std::vector<TakenRow> rows() const;
};

RestResult<RefundPlan> refund_plan(pos_core::db::Connection& conn, std::string_view order_local_id,
                                   std::uint32_t places);

std::string taken_text(const RefundPlan& plan, std::uint32_t places);

}  // namespace restaurant_core::service::refunds

namespace pos_core::json {

template <>
struct Record<restaurant_core::service::refunds::TakenRow> {
  using T = restaurant_core::service::refunds::TakenRow;
  static constexpr std::string_view name = "TakenRow";
  static constexpr auto fields = std::tuple{
      field("mode", &T::mode, Need::Required),
      field("amount", &T::amount, Need::Required),
      field("reference", &T::reference, Need::Optional),
      field("cash", &T::cash, Need::Required),
      field("invoiceLocalId", &T::invoice_local_id, Need::Optional),
      field("receiptNo", &T::receipt_no, Need::Optional),
  };
};

}  // namespace pos_core::json
