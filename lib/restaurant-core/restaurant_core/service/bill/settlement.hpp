// The settlement command's records: what the interface sends to pay one bill
// part (`SettleInput`, camelCase keys, unknown keys ignored, also readable
// as an array of its eight values) and what it answers (`SettleResult`, keys
// invoiceLocalId, receiptNo, change, settled, order, receipt in that order).
//
// The settlement itself is `Restaurant::settle_bill` (restaurant.hpp,
// settlement.cpp). After the money is stored: the receipt when asked (the
// invoice's; for a share of a bill paid in equal parts that does not make
// the invoice yet, the share's payment slip), its outcome in `receipt`; the
// cash drawer opens only when this payment's own rows take cash. Such a
// share is money in the drawer before any invoice: it belongs to the open
// shift and opens one as a sale would (the core's shift rule).
//
// The settlement takes the order's turn (service/order_turns.hpp) for its
// reads, checks and its sale or share, and gives it back before printing.
// A paired till holds the part on its outlet hub before it prices it. What
// the part sells is priced once and checked again on the transaction that
// stores it (the sale's, through the staged `still_as_priced`, or the
// share's): the bill as it stands there must make the same cart, else the
// payment is refused as payments that do not match the amount due are
// (with the part's amount now; "Bill part <id> not found" when the part is
// gone; Conflict "<part> changed while it was being paid: look at the bill
// again" for the same amount), storing nothing. A share of an equal split
// is taken only on an order that is open at that commit and whose share is
// not paid there.
//
// Between the devices of an outlet the hub decides first who takes a
// part's money. A paired till stores a sale or a share only once its hub
// accepted it: "bill_check" with a sale id the till makes, checked in the
// order's turn on the hub (the part held by that till or free, the order
// open, the part not paid there, the same cart; else the same refusals),
// and kept there on the till's hold (holds::accept), which then no longer
// lapses: no other device, no hub screen and no manager's release of a till
// that is still connected takes, frees or changes the part until the till's
// invoice (or its share) reaches the hub. An answer lost on the way (the
// hub may have accepted) is asked for again with the same sale id, which
// the hub answers as it did (the sale accepted, or the same refusal): up to
// three times more, 100, 200 and 400 ms apart, so that the cashier waits at
// most 0.7 s beyond the asks themselves; a hub that ran out the link's time
// limit counts silent and is not asked again, so that limit is waited once.
// A hub still not reached accepted nothing the till knows of: on an order
// of the till's own the sale is billed from its copy (the hub-down road,
// checked against the hub's order when it arrives); on another device's it
// is refused. A sale or share the till did not store after all is withdrawn on
// the hub (at once, or after the till's next queue report while the hub
// cannot be reached: Restaurant::withdraw_on_hub).
//
// Whether the payment pays the order (`settled`) is decided by the sale's
// own transaction, from the order and its bill as they stand there
// (bill/settle.hpp `record_settlement`): the order read back is "paid".
// That transaction refuses the sale of an order voided, paid or closed
// since the bill was read ("Conflict: order <id> is <status>"), and of a
// part another invoice paid meanwhile, storing nothing.
//
// Plain values; safe to copy between threads.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/service/approvals.hpp"
#include "restaurant_core/bill/request.hpp"
#include "restaurant_core/hooks/pause.hpp"
#include "restaurant_core/printing/connector.hpp"
#include "restaurant_core/printing/test_page.hpp"
#include "restaurant_core/orders/record.hpp"
#include "restaurant_core/service/bill/tender.hpp"

namespace restaurant_core::service {

// Holds the settle lock for a whole task (a settlement, or a day close) and
// marks it held while it does. A task that finds the lock taken passes the
// test pause `hooks::kSettleWaits` before it waits.
class SettleLockHeld {
 public:
  SettleLockHeld(printing::FifoLock& lock, std::atomic<bool>& flag) : lock_(lock), flag_(flag) {
    if (!lock_.try_lock()) {
      hooks::pause_point(hooks::kSettleWaits);
      lock_.lock();
    }
    flag_ = true;
  }
  ~SettleLockHeld() {
    flag_ = false;
    lock_.unlock();
  }
  SettleLockHeld(const SettleLockHeld&) = delete;
  SettleLockHeld& operator=(const SettleLockHeld&) = delete;

 private:
  printing::FifoLock& lock_;
  std::atomic<bool>& flag_;
};

inline constexpr std::string_view kShareRefused = "A dish cannot be shared as asked";
// After the part's id: the part holds other dishes than it was priced with,
// for the same amount.
inline constexpr std::string_view kPartChanged = " changed while it was being paid: look at the bill again";
inline constexpr std::string_view kCreditNotYet = "House Account is not available on this till yet";

struct CreditTender {
  std::string customer_key;
  std::string amount;
  bool operator==(const CreditTender&) const = default;
};

struct SettleInput {
  bill::BillRequest request;
  std::string part_id;
  std::vector<tender::PaymentLine> payments;
  std::optional<std::string> tendered;
  bool print_receipt = false;
  bool complete_for_provider = false;
  std::optional<CreditTender> credit;
  std::vector<pos_core::service::approvals::Approval> approvals;
};

struct SettleResult {
  std::string invoice_local_id;
  std::string receipt_no;
  std::string change;
  bool settled = false;
  record::OrderRecord order;
  std::optional<printing::PrintOutcome> receipt;
};

pos_core::json::Value to_json(const SettleResult& result);

// The refusal of a payment (`payments` and a House Account `credit`) whose
// part the bill `now` no longer makes as it was priced.
RestError changed_part_refusal(const bill::BillView& now, std::string_view part_id, const pos_core::Decimal& payments,
                               const pos_core::Decimal& credit, std::uint32_t money);
pos_core::json::schema::Schema settle_result_schema();

}  // namespace restaurant_core::service

namespace pos_core::json {

template <>
struct Record<restaurant_core::service::CreditTender> {
  using T = restaurant_core::service::CreditTender;
  static constexpr std::string_view name = "CreditTender";
  static constexpr auto fields = std::tuple{
      field("customerKey", &T::customer_key, Need::Required),
      field("amount", &T::amount, Need::Required),
  };
};

template <>
struct Record<restaurant_core::service::SettleInput> {
  using T = restaurant_core::service::SettleInput;
  static constexpr std::string_view name = "SettleInput";
  static constexpr auto fields = std::tuple{
      field("request", &T::request, Need::Required),
      field("partId", &T::part_id, Need::Required),
      field("payments", &T::payments, Need::Required),
      field("tendered", &T::tendered, Need::Optional),
      field("printReceipt", &T::print_receipt, Need::Default),
      field("completeForProvider", &T::complete_for_provider, Need::Default),
      field("credit", &T::credit, Need::Default),
      field("approvals", &T::approvals, Need::Default),
  };
};

}  // namespace pos_core::json
