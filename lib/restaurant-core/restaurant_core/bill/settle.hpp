// What a settled bill part leaves beside its sales invoice, written by the
// restaurant's invoice extender inside the sale's own transaction.
//
// The settlement stages one `PendingSettle` in the `SettleExtender` slot
// just before the core stores the sale; `extend`, called by the core inside
// the sale's transaction, takes it (the slot is empty afterwards), and for a
// sale (never a return):
//   1. records the settlement in the bill progress as it stands (the
//      part's paid record with it; a part whose invoice was returned in
//      full is paid anew; when nothing of the bill stands paid, in a new
//      progress under the settlement's own request, store/standing.hpp
//      `progress_for_payment`) and the order (`record_settlement`, below);
//   2. deletes the payment holds the settlement ends (`release_holds`:
//      every hold of the order when the order is paid by it or is no longer
//      open, else the part's, and for an equal split also "equal");
//   3. upserts `rest_invoice_lines` (one `InvoiceLineNote` per invoice row,
//      the staged service-charge percent on the service-charge rows, the
//      staged `CreditPrint`);
//   4. for the payment that settles the order from this till's own copy,
//      records the open charge check;
//   5. answers the staged extension value with "settles_order" set to
//      what step 1 decided and its "bill" block, which the core keeps under
//      "tavelo_restaurant" in the invoice's extensions.
// Before step 1 the staged `still_as_priced` check runs on the sale's
// transaction: a bill changed since the part was priced refuses the sale.
// Any failure fails the sale: its transaction rolls back with everything
// written here. No clock yet: Internal "settlement clock missing".
//
// For a return (`sale.is_return`, called once its rows are stored, in its
// transaction) `extend` leaves whatever was staged in the slot (it is the
// sale's a settlement is storing, perhaps on another thread), records the
// return
// (`record_return` with the sales it is against: its local id, branch id
// and server name), marks the orders it answers changed in the shared state
// (when the extender has one), and adds no data to the return.
//
// `record_settlement(conn, settlement, now, finished)` works on the rows as
// they stand in the caller's transaction: nothing for a sale returned in
// full or an invoice recorded before (`recorded` false); Conflict with the
// ledger's words (bill/ledger.hpp `paid_there`: "<part> of order <id> is
// already paid by invoice <other>", or a dish of it is, or it was taken in
// another split than the bill is paid in) when the part, an equal part it
// closes or a dish of it is paid by another invoice that stands. An order
// that is not "draft", "open" or "billed" (void, paid, closed) refuses the
// settlement with Conflict "order <id> is <status>" under
// `OnFinished::Refuse` (a sale on this till: it is not stored); under
// `OnFinished::Keep` (a paired till's sale that reached the outlet hub: the
// money is taken) the part is recorded on the bill and the invoice on the
// order, its status is left as it is and `finished_status` names it. The
// shares of an equal split taken before the invoice, on this device and on
// the outlet's others, are carried by it (store/elsewhere.hpp
// `carry_shares`: each named on its part with the rows it was taken with).
// Otherwise the part's shares are marked, the invoice is added to the
// order, and whether the order is paid now is decided by the order's own
// rule (orders/paid.hpp `paid_when_nothing_left`), never by what the till
// read before its sale: `settles_order`. The equal shares taken before,
// which the invoice now holds, stay counted in the drawers that took them
// (store/drawer_shares.hpp): under `OnFinished::Refuse` the sale is this
// till's, which leaves out the other devices' shares; under `Keep` it is
// another device's, and this one keeps its own.
//
// `record_return(conn, sales, now)` is the return's side of
// `record_settlement`: for each of `sales` (a local id or server name) this
// till holds a copy of that is now returned in full (pos_core/repo/returns.hpp),
// the order it paid a part of (`store::order_of_sale`); an order that is
// "paid" and was paid by that sale (it is among the order's settled
// invoices, its stored bill progress or its lines' shares) and that the
// order's rule no longer finds paid (orders/paid.hpp `nothing_left`) is due
// again and goes back to "billed", `paid_at` cleared, saved as the
// settlement saves it. Answers the orders that are not closed or void (each once, in the
// order found), whose screens show something due again; a closed order
// stays closed (a return after the guest left is a refund) and is not
// answered. A sale returned only in part changes nothing.
//
// `extension_value` builds the invoice data without its "bill" key:
// order_local_id, settles_order (false until the sale's transaction decides
// it), covers, line_ids (when any), shares (when any, {"line_id",
// "share_no"}), table and waiter (when present).
//
// `load_invoice_lines` reads one invoice's row (none without a row).
//
// Thread safety: the extender's slot and clock are each behind a mutex (the
// shared state is thread-safe); the free functions run on the caller's
// connection, one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/decimal.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/extension/interfaces.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/bill/charges.hpp"
#include "restaurant_core/bill/ledger.hpp"
#include "restaurant_core/entities/shared.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/store/bill.hpp"

namespace restaurant_core::settle {

inline constexpr std::string_view kExtenderName = "tavelo_restaurant";
inline constexpr std::string_view kClockMissing = "settlement clock missing";

using Share = std::pair<std::string, std::uint32_t>;

struct CreditPrint {
  std::string customer;
  std::string on_account;
  std::optional<std::string> new_outstanding;
  std::optional<std::string> as_of;
  bool operator==(const CreditPrint&) const = default;
};

struct InvoiceLineNote {
  std::uint32_t line_no = 0;
  std::optional<std::string> notes;
  std::optional<std::uint32_t> parent_line_no;
  std::optional<std::string> service_percent;
  bool operator==(const InvoiceLineNote&) const = default;
};

struct InvoiceLines {
  std::string invoice_local_id;
  std::string order_local_id;
  std::vector<InvoiceLineNote> lines;
  std::optional<CreditPrint> credit;
  std::string created_at;
  bool operator==(const InvoiceLines&) const = default;
};

struct ServiceCharge {
  std::string item_code;
  std::string percent;
  bool operator==(const ServiceCharge&) const = default;
};

struct PendingSettle {
  std::string order_local_id;
  std::string part_id;
  // The equal parts this one invoice settles (the last share of an equal
  // split); empty otherwise.
  std::vector<std::string> equal_parts;
  std::vector<Share> shares;
  pos_core::json::Value request;
  // The invoice data of `extension_value` plus the settlement's own keys.
  pos_core::json::Value extension;
  std::optional<std::vector<charges::CopyLine>> copy_lines;
  std::optional<ServiceCharge> service_charge;
  std::optional<CreditPrint> credit;
  pos_core::Decimal amount;
  pos_core::Decimal earlier_amount;
  // What the part holds, kept with the bill progress so that it stays as
  // it was paid.
  std::optional<store::PaidPart> paid_part{};
  // The settlement's own check, in the sale's transaction before anything
  // of it is recorded, that the bill as it stands there still makes the
  // part it priced (a refusal fails the sale); none: no check.
  std::function<RestResult<void>(pos_core::db::Connection&)> still_as_priced{};
  // The sale id this paired till asked its hub to accept for it: its row
  // of store/asked_sales.hpp goes with the sale's transaction.
  std::optional<std::string> asked_sale{};
};

struct Settlement {
  PendingSettle pending;
  std::string invoice_local_id;
  pos_core::Decimal payable;
};

// What a settlement's record did (record_settlement).
struct Recorded {
  bool recorded = false;       // false: returned in full, or recorded before
  bool settles_order = false;  // the order is paid by it
  std::optional<std::string> finished_status;  // kept on an order no longer open
};

enum class OnFinished { Refuse, Keep };

// The settlement as the bill's ledger weighs it before it is recorded
// (bill/ledger.hpp `paid_there`).
ledger::SaleToRecord sale_to_record(const Settlement& settlement);

pos_core::json::Value extension_value(std::string_view order_local_id, const std::vector<Share>& shares,
                                      const std::optional<std::string>& table, std::int64_t covers,
                                      const std::optional<std::string>& waiter,
                                      const std::vector<std::string>& line_ids);

pos_core::json::Value bill_block(const Settlement& settlement, std::string_view receipt_no);

RestResult<Recorded> record_settlement(pos_core::db::Connection& conn, const Settlement& settlement,
                                       pos_core::clock::Instant now, OnFinished finished);

RestResult<void> release_holds(pos_core::db::Connection& conn, const Settlement& settlement,
                               const Recorded& recorded);

RestResult<std::vector<std::string>> record_return(pos_core::db::Connection& conn,
                                                   const std::vector<std::string>& sales, pos_core::clock::Instant now);

RestResult<std::optional<InvoiceLines>> load_invoice_lines(pos_core::db::Connection& conn,
                                                           std::string_view invoice_local_id);

class SettleExtender final : public pos_core::extension::InvoiceExtender {
 public:
  SettleExtender() = default;
  // `shared` hears of the orders a return makes due again.
  explicit SettleExtender(std::shared_ptr<entities::Shared> shared) : shared_(std::move(shared)) {}
  std::string_view name() const override { return kExtenderName; }
  pos_core::Result<std::optional<pos_core::json::Value>> extend(
      pos_core::db::Connection& conn, const pos_core::repo::invoice::NewInvoice& sale) const override;

  void set_clock(std::shared_ptr<const pos_core::clock::Clock> clock) const;
  // Puts the settlement in the slot, dropping whatever it held.
  void stage(PendingSettle pending) const;
  // Empties the slot, giving what it held.
  std::optional<PendingSettle> take() const;

 private:
  RestResult<std::optional<pos_core::json::Value>> extend_with(pos_core::db::Connection& conn,
                                                                const pos_core::repo::invoice::NewInvoice& sale) const;
  mutable std::mutex slot_mu_;
  mutable std::optional<PendingSettle> slot_;
  mutable std::mutex clock_mu_;
  mutable std::shared_ptr<const pos_core::clock::Clock> clock_;
  std::shared_ptr<entities::Shared> shared_;
};

}  // namespace restaurant_core::settle

namespace pos_core::json {

template <>
struct Record<restaurant_core::settle::CreditPrint> {
  using T = restaurant_core::settle::CreditPrint;
  static constexpr std::string_view name = "CreditPrint";
  static constexpr auto fields = std::tuple{
      field("customer", &T::customer, Need::Required),
      field("onAccount", &T::on_account, Need::Required),
      field("newOutstanding", &T::new_outstanding, Need::Optional).skip_null(),
      field("asOf", &T::as_of, Need::Optional).skip_null(),
  };
};

template <>
struct Record<restaurant_core::settle::InvoiceLineNote> {
  using T = restaurant_core::settle::InvoiceLineNote;
  static constexpr std::string_view name = "InvoiceLineNote";
  static constexpr auto fields = std::tuple{
      field("line_no", &T::line_no, Need::Required),
      field("notes", &T::notes, Need::Optional),
      field("parent_line_no", &T::parent_line_no, Need::Optional),
      field("service_percent", &T::service_percent, Need::Optional).skip_null(),
  };
};

}  // namespace pos_core::json
