// What voiding a whole order gives back of the money taken on its bill.
//
// `refund_plan` reads, in the caller's database step, what a whole-order
// void would give back, row by row: the payment rows of shares taken before
// the bill's invoice exists (the bill progress; House Account rows charge
// nothing before the invoice, so they give nothing back), and for each of
// the order's own receipts on this till that is not returned whole yet
// (store/receipts.hpp) what its return of everything left gives back. That
// return is priced as the core prices it (every line still returnable, by
// the server's copy of the receipt when `copies` has one: the copy the
// return itself goes by); of its value, what is still on the customer's
// account goes back to it (an account row), and the rest goes back to the
// modes the receipt was paid in, each at most what its returns have not
// paid back yet (repo/returns.hpp `left_of_sale`), in the receipt's order;
// whatever is still over goes to the last of them (or, for a receipt with
// no payment row, to the outlet's cash mode). Each row says its mode,
// amount, reference and whether it is cash (the profile's "Cash" type), and,
// for a receipt, its local id and receipt number; an account row names the
// customer. Receipts made by another till are counted apart (`elsewhere`):
// this till cannot return them. On the outlet hub, `elsewhere_tills` names
// the paired tills that made them, as the hub knows those tills (the copy of
// the receipt a till sent through it, and the till's name in the outlet's
// device list or the hub's own); distinct, in the order the order names the
// receipts, none for a receipt whose till is not known here.
//
// The dialog of a void shows these rows (the bill's "taken") and the void
// carries what it showed; `shown_of` is the plan's rows as a void carries
// them, for orders/void_refunds.hpp to compare.
//
// `taken_text` is how a refusal names the money: "131.10 (Card 131.10 ref
// slip-1)".
//
// Plain values; functions over the caller's connection, one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/erp/wire/server_invoice.hpp"
#include "pos_core/json/record.hpp"
#include "restaurant_core/engine/validate.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::service::refunds {

// The label of an account row; the row says `on_account` and names the customer.
inline constexpr std::string_view kAccountMode = "House Account";

struct TakenRow {
  std::string mode;
  std::string amount;  // at the currency's places
  std::optional<std::string> reference;
  bool cash = false;
  std::optional<std::string> invoice_local_id;  // none: a share held on the bill
  std::optional<std::string> receipt_no;
  bool on_account = false;  // credited back to the customer's account
  std::optional<std::string> customer;
  bool operator==(const TakenRow&) const = default;
};

struct Receipt {
  std::string local_id;
  std::string receipt_no;
  pos_core::Decimal credit;    // credited back to the customer's account
  std::vector<TakenRow> rows;  // the account row (when any) first, then the modes
  pos_core::Decimal value;     // what its return gives back in all
};

struct RefundPlan {
  std::vector<TakenRow> held;
  std::vector<Receipt> receipts;
  std::uint32_t elsewhere = 0;  // receipts of the order this till does not hold
  std::vector<std::string> elsewhere_tills;  // the tills that made them, by name
  pos_core::Decimal total;      // every row, held and invoiced

  bool empty() const { return held.empty() && receipts.empty() && elsewhere == 0; }
  // Every row, held ones first.
  std::vector<TakenRow> rows() const;
};

// The server's copy of a receipt by its server name, when one is at hand.
using ServerCopies = std::function<std::optional<pos_core::erp::wire::ServerInvoice>(std::string_view)>;

RestResult<RefundPlan> refund_plan(pos_core::db::Connection& conn, std::string_view order_local_id,
                                   std::uint32_t places, const ServerCopies& copies = {});

std::vector<engine::validate::ShownRefund> shown_of(const std::vector<TakenRow>& rows);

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
      field("onAccount", &T::on_account, Need::Default),
      field("customer", &T::customer, Need::Optional),
  };
};

}  // namespace pos_core::json
