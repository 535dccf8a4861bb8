// The bill's ledger between the devices of an outlet: which split an order's
// bill stands in, which device holds or is accepted for which part, which
// dishes its parts hold, and what stands paid on it by which sale.
//
// The rule: the hub decides first, and a part is its dishes. From the first
// hold of a part (any device's, holds.hpp) or the first payment that stands
// (store/standing.hpp), the bill keeps one split: the split something of it
// stands paid in, else the split its holds name. A request for another
// split is refused while any device holds, is accepted for, or has paid a
// part of the standing one; a part paid is never paid again; a sale is
// recorded against the dishes it was taken for, never against another
// split's part of the same name; no dish is in two sales that stand, and a
// sale the relay cannot record so is kept as a problem named on both
// devices.
//
// Its rows are the holds and their acceptances (bill/holds.hpp), the bill
// progress with the shares each device took (store/bill.hpp,
// store/elsewhere.hpp), the refused shares and sales (store/elsewhere.hpp,
// store/relay_refusals.hpp) and a paired till's sales asked and not yet
// stored (store/asked_sales.hpp). The roads that move money between devices
// ask it before they write: the hub's reservation (`reserve`), the hub's
// check of a till's sale (`sale_refusal`, `accept`), a paired till's own
// reservation while the hub cannot be reached (`hold_refusal`), a sale
// recorded on the bill (`paid_there`, bill/settle.hpp) and the relay's
// refusal of one (`refuse_relayed`), a device's give-back (`gave_back`;
// its void's refund of what it took, `give_back_taken`), what a till holds
// as the hub removes it (`held_on_hub`), a manager's end of a share
// (`end_share`) or of a sale never received (`accepted_sale`), a till's
// read of the bill (`seen_by`) and a paired till's copy of it
// (`keep_hub_progress`, `forget_given_back`). A paired till's asked sales
// are its own memory of a question to the hub, written before it asks and
// deleted with the sale it stored; the sale keeps them through their
// store module, which decides nothing.
//
// - `paid_split`: the split the standing progress was paid in (its
//   request's split, once something stands paid); none otherwise, or when
//   the stored request does not read.
// - `in_standing_split`: a hold request in the split that stands paid,
//   when something does (a screen may still name the split it last showed);
//   else as asked. The holds refuse a request in another split
//   (holds::split_refusal, holds::reserve).
// - `paid_there`: for a sale about to be recorded on the bill as it stands
//   (`standing`, the progress it would be recorded in): the part it pays, or
//   an equal part it closes, paid there by another invoice; else a dish of
//   the sale's part (`lines`, an order line whole or one share of it) on a
//   part another invoice paid; else, when the sale was taken in another
//   split (`request`, the bill request it was priced with) than the one
//   the bill stands paid in, the first part paid there. Each with the words
//   of its refusal and that invoice; none when the sale may be recorded.
// - `shares_of(standing, device, hub_device, hub_name)`: what `device`
//   took on the bill as the hub keeps it (its shares taken before the
//   bill's invoice; the hub's own known as `hub_device`); none when it took
//   none.
//
// Over the caller's connection or open transaction (they never begin or
// commit), the questions every road asks before money is taken for a part
// (the hub's reservation, the hub's check of a till's sale, a paired till's
// own reservation while the hub cannot be reached), and the give-back:
// - `hold_refusal(conn, request, now)`: what refuses `request` on the bill
//   as it stands here (store::standing_bill): "<part> is already paid" for
//   a part paid there (never for a whole-bill part); "part of this bill is
//   already paid" for an equal split's hold once any part stands paid by an
//   invoice; else the split refusal of the request in the standing split
//   (holds::split_refusal). None when it may be held. Reads only.
//   `sale_refusal(conn, request, part_id, now)` is the same question for a
//   sale of bill part `part_id` held under `request` (an equal split's
//   share is held as "equal"): the paid part is the sale's own. It answers
//   with the request in the standing split, for `accept` to hold it in.
// - `reserve(conn, request, now)`: the hub's reservation: `hold_refusal`
//   refuses with Conflict and its words; else holds::reserve of the request
//   in the standing split.
// - `accept(conn, hold, checked, acceptance, now)`: the hub accepted a
//   sale of the checked request's device on its part: `hold`, that
//   device's hold of it as the road read it inside the same transaction
//   (else a new one, without expiry, in the split `sale_refusal` found the
//   bill standing in), takes the acceptance (holds::accept). Asked after
//   `sale_refusal` found no refusal; it reads nothing again.
// - `gave_back(conn, order, device, now)`: that device gave back the
//   shares it took on the bill (its void's refund): its rows leave the
//   progress (store::return_elsewhere) and the hub's refusals of its shares
//   end (store::refused_given_back). Answers whether anything changed.
// - `taken_here(conn, order)`: the money this device took on the bill as
//   it stands (store::taken: its shares that no invoice holds yet).
// - `give_back_taken(conn, order, shown, approver, actor, now)`: a manager
//   gives back what this device took on the bill (its void's refund of the
//   shares it kept): decided from the bill as it stands, so that it moves
//   only the money its screen showed; false, nothing written, when the bill
//   no longer holds `shown` taken here; else store::refund_bill.
// - `end_share(conn, order, device, removed, now)`: a manager on the hub
//   ends the share `device` took on the bill (a till that can no longer
//   give it back): its rows leave the progress (store::return_elsewhere)
//   and, for a till the hub `removed`, its holds of the bill end with them
//   (holds::release_device). Answers the device's name as the bill knows
//   it (none when it names none).
// - `forget_given_back(conn, order, at_hub, now)`: a paired till's copy of
//   the hub's bill keeps no share of another device that the hub's own
//   (`at_hub`, the shares it names) no longer holds: that device gave it
//   back, or a manager ended it. Answers whether anything changed.
// - `refuse_relayed(conn, sale, amount, receipt_no, reason, now)`: the
//   hub's relay did not record a paired till's sale (`sale`, its total
//   `amount` as relayed, its offline number): it is kept named on the hub
//   (store::keep_relay_refusal) with the sale that pays its part there on
//   the bill as it stands (store::progress_for_payment under the sale's
//   request; `paid_there`), each as store::sale_of knows it, so that both
//   devices list it. Answers whether it wrote.
// - `held_on_hub(conn, device)`: what `device` holds of the bills this hub
//   keeps, as its removal names it: its shares (store::held_by) and each
//   sale this hub accepted from it and never received (holds::accepted_list),
//   each in their own order.
// - `accepted_sale(conn, order, sale_id)`: the acceptance of that sale on
//   the order's holds, with its hold; none once it stands no more (stored,
//   withdrawn or ended).
//
// What a device reads of the hub's ledger, and what a paired till keeps:
// - `seen_by(conn, order, device, hub_device, hub_name, now)`: the hub's
//   bill of the order as `device` reads it ("get_bill"), in one database
//   step so that no sale, hold or return lands between its parts: the
//   progress as it stands, as that device keeps it (store::as_seen_by; the
//   hub's own as it is; none without one), the order's holds (holds::list,
//   the lapsed ones pruned) and its invoices returned in full
//   (store::returned_invoices; none for an order not found). A paired
//   till's bill refresh (service/live/bill_refresh.hpp) reads it so.
// - `keep_hub_progress(conn, id, hub, now, returned)`: a paired till keeps
//   the hub's bill progress `hub` of the order, inside the caller's database
//   step; answers whether it wrote: none stored, the hub's is stored; equal
//   in request, paid, paid amount, payments and the shares of other devices,
//   nothing is written; a part this till recorded as paid that the hub's
//   progress does not hold as paid by the same invoice keeps the stored
//   progress (a paid part never changes: the hub has not heard of that
//   payment yet), unless that invoice is among `returned` (the answer's
//   "returned": the order's invoices the hub knows were returned in full, so
//   the part is due again) or the part is a share another device took
//   before the bill's invoice that the hub holds paid by an invoice (the
//   bill's one invoice holds it now). A share this till took itself (its
//   own payment rows of the part) leaves only when the hub's progress
//   carries it as this till took it (store/elsewhere.hpp `carries_share`:
//   the part, its money and modes, still without an invoice or carried by
//   the bill's one invoice); otherwise the stored progress stays, the share
//   paid here and counted in this till's drawer, and the sync problems name
//   it with the way to give it back. A stored progress that keeps a part
//   so still takes, on the same split (not an equal one), each part the
//   hub holds paid by an invoice that it holds due (paid on another
//   device), so that an order read paid never shows a part due here.
//   Otherwise the hub's is stored, and a
//   share of this till's that an invoice now holds stays counted in its
//   drawer (store/drawer_shares.hpp).
//
// Plain values are safe from any thread; the rest is one thread at a time,
// like the connection.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/bill/holds.hpp"
#include "restaurant_core/bill/request.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/elsewhere.hpp"

namespace restaurant_core::ledger {

std::optional<bill::SplitRequest> paid_split(const std::optional<store::BillProgress>& standing);

holds::HoldRequest in_standing_split(holds::HoldRequest request, const std::optional<store::BillProgress>& standing);

struct PaidThere {
  std::string reason;
  std::string invoice;
  bool operator==(const PaidThere&) const = default;
};

struct SaleToRecord {
  std::string order_local_id;
  std::string invoice_local_id;
  std::vector<std::string> parts;  // the part it pays, then the equal parts it closes
  std::vector<store::PaidLine> lines;
  pos_core::json::Value request;
};

std::optional<PaidThere> paid_there(const store::BillProgress& standing, const SaleToRecord& sale);

std::optional<store::HeldBy> shares_of(const store::BillProgress& standing, std::string_view device_id,
                                       std::string_view hub_device_id, std::string_view hub_name);

RestResult<std::optional<std::string>> hold_refusal(pos_core::db::Connection& conn,
                                                    const holds::HoldRequest& request, pos_core::clock::Instant now);
struct SaleChecked {
  std::optional<std::string> refusal;
  holds::HoldRequest in_split;  // the request in the split the bill stands in
};
RestResult<SaleChecked> sale_refusal(pos_core::db::Connection& conn, const holds::HoldRequest& request,
                                     std::string_view part_id, pos_core::clock::Instant now);
RestResult<holds::Hold> reserve(pos_core::db::Connection& conn, const holds::HoldRequest& request,
                                pos_core::clock::Instant now);
RestResult<void> accept(pos_core::db::Connection& conn, const std::optional<holds::Hold>& hold,
                        const SaleChecked& checked, const holds::Acceptance& acceptance,
                        pos_core::clock::Instant now);
RestResult<bool> gave_back(pos_core::db::Connection& conn, std::string_view order_local_id,
                           std::string_view device_id, pos_core::clock::Instant now);
RestResult<pos_core::Decimal> taken_here(pos_core::db::Connection& conn, std::string_view order_local_id);
RestResult<bool> give_back_taken(pos_core::db::Connection& conn, std::string_view order_local_id,
                                 const pos_core::Decimal& shown, std::string_view approver,
                                 const std::optional<std::string>& actor, pos_core::clock::Instant now);
RestResult<std::optional<std::string>> end_share(pos_core::db::Connection& conn, std::string_view order_local_id,
                                                 std::string_view device_id, bool removed,
                                                 pos_core::clock::Instant now);
RestResult<bool> forget_given_back(pos_core::db::Connection& conn, std::string_view order_local_id,
                                   const std::vector<store::HeldBy>& at_hub, pos_core::clock::Instant now);
RestResult<bool> refuse_relayed(pos_core::db::Connection& conn, const SaleToRecord& sale,
                                const pos_core::Decimal& amount, std::string_view receipt_no, std::string_view reason,
                                pos_core::clock::Instant now);
struct HeldOnHub {
  std::vector<store::HeldOn> shares;
  std::vector<holds::AcceptedHold> accepted;
};
RestResult<HeldOnHub> held_on_hub(pos_core::db::Connection& conn, std::string_view device_id);
RestResult<std::optional<holds::AcceptedHold>> accepted_sale(pos_core::db::Connection& conn,
                                                             std::string_view order_local_id,
                                                             std::string_view sale_id);

struct BillSeen {
  std::optional<store::BillProgress> progress;
  std::vector<holds::Hold> holds;
  std::vector<std::string> returned;
};
RestResult<BillSeen> seen_by(pos_core::db::Connection& conn, std::string_view order_local_id,
                             std::string_view device_id, std::string_view hub_device_id, std::string_view hub_name,
                             pos_core::clock::Instant now);
RestResult<bool> keep_hub_progress(pos_core::db::Connection& conn, std::string_view order_local_id,
                                   const store::BillProgress& hub, pos_core::clock::Instant now,
                                   const std::set<std::string>& returned = {});

}  // namespace restaurant_core::ledger
