// Slips of money that moved without a receipt of its own: a share of a bill
// paid in equal parts (its one invoice is made by the last share), and the
// refund of a voided order.
//
// `share_slip`: the outlet's header, "Payment slip" and "Share <i> of <n>",
// the table or order, the time, each payment row (mode, amount, reference,
// the cash handed over and the change), then the bill total, what is paid
// on it so far and what is still due, and the note that the receipt comes
// with the last share.
//
// `refund_slip`: the outlet's header, "Refund" and "Order voided", the
// table or order, the time, the reason and the approving manager, then what
// goes back mode by mode (cash out of the drawer; a card or other mode with
// its reference, refunded on its terminal; the part of a receipt on a
// House Account, back on the customer's account), the return documents made
// for the order's receipts, and the total given back.
//
// Amounts are texts already written at the currency's places. Pure; safe
// from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "restaurant_core/printing/bill_docs.hpp"
#include "restaurant_core/printing/doc.hpp"

namespace restaurant_core::printing {

struct SlipRow {
  std::string mode;
  std::string amount;
  std::optional<std::string> reference;
  bool cash = false;
  std::optional<std::string> tendered;  // cash handed over, when more than the amount
  std::optional<std::string> change;
  // A refund credited back to a customer's House Account (named when known).
  bool on_account = false;
  std::optional<std::string> customer;
  bool operator==(const SlipRow&) const = default;
};

struct ShareSlip {
  std::string order;  // the table's or the order's label
  std::uint32_t share = 0;
  std::uint32_t shares = 0;
  std::vector<SlipRow> payments;
  std::string total, paid, due;
};

struct RefundSlip {
  std::string order;
  std::optional<std::string> reason;
  std::optional<std::string> approver;
  std::vector<SlipRow> refunds;
  std::vector<std::string> returns;  // the return documents' receipt numbers
  std::string total;
};

doc::Doc share_slip(const ShareSlip& slip, const PrintSetup& setup);
doc::Doc refund_slip(const RefundSlip& slip, const PrintSetup& setup);

}  // namespace restaurant_core::printing
