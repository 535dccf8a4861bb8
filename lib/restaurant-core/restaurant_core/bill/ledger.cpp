/*
 * Decides from an order's stored bill progress and holds whether a part may be held, sold or
 * recorded, and reconciles that progress between the hub and its tills. The `paid` map ties a part
 * to an invoice; an empty invoice there marks a share taken before the bill's invoice exists, and
 * the checks below treat the two cases differently. A request is first moved into the split the
 * bill was paid in, and only then put to the holds. A check and the write that relies on it belong
 * in one transaction of the caller, since the answer holds only for the rows as read.
 */
#include "restaurant_core/bill/ledger.hpp"

#include <algorithm>

#include "pos_core/base/money.hpp"
#include "restaurant_core/store/drawer_shares.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/store/relay_refusals.hpp"
#include "restaurant_core/store/standing.hpp"

namespace restaurant_core::ledger {

namespace json = pos_core::json;

namespace {

// None for a request that does not read, so callers see "no split known" and not an error.
std::optional<bill::SplitRequest> split_of(const json::Value& request) {
  auto read = json::read<bill::BillRequest>(request);
  if (!read) return std::nullopt;
  return std::move(read->split);
}

// Shares still without an invoice do not count: {"A": ""} answers false, {"A": "", "B": "inv-1"}
// answers true.
bool stands_paid(const store::BillProgress& progress) {
  return std::ranges::any_of(progress.paid, [](const auto& paid) { return !paid.second.empty(); });
}

// Whether two dishes on parts overlap: the same line, whole on either, or
// the same share of it.
bool same_dish(const store::PaidLine& a, const store::PaidLine& b) {
  return a.line_id == b.line_id && (!a.share_no || !b.share_no || *a.share_no == *b.share_no);
}

// Decides whether a copy from the hub needs a write at all. `parts` is not compared, so a
// difference there alone counts as the same progress.
bool same_progress(const store::BillProgress& a, const store::BillProgress& b) {
  return a.request == b.request && a.paid == b.paid && a.paid_amount == b.paid_amount && a.payments == b.payments &&
         a.elsewhere == b.elsewhere;
}

// Every part the stored progress holds as paid is paid by the same invoice
// in the hub's, or by an invoice the hub knows was returned in full; a
// share another device took before the bill's invoice is in the hub's once
// an invoice holds it there (the bill's one invoice, made on whichever
// device). A share this till took (its drawer holds the money) is in the
// hub's only as this till took it: the hub's progress carries it by its
// part, money and modes, not merely a payment of that part.
bool holds_every_paid_part(const store::BillProgress& stored, const store::BillProgress& hub,
                           const std::set<std::string>& returned) {
  // With nothing paid in the stored progress this is true at once, and the hub's copy may replace
  // it.
  return std::ranges::all_of(stored.paid, [&](const auto& entry) {
    // A share with payment rows of this till is decided here alone: neither the looser match below
    // nor `returned` can let it go.
    if (entry.second.empty())
      if (const auto own = store::rows_of_part(stored.payments, entry.first); !own.empty())
        return store::carries_share(hub, entry.first, own);
    auto at = hub.paid.find(entry.first);
    // Stored "" passes against "" or "inv-9" at the hub; stored "inv-3" passes only against
    // "inv-3".
    if (at != hub.paid.end() && (at->second == entry.second || (entry.second.empty() && !at->second.empty())))
      return true;
    // Last way out for an invoiced part: stored "inv-3" passes although the hub shows the part due
    // or paid by "inv-9", if "inv-3" is among the returned.
    return !entry.second.empty() && returned.contains(entry.second);
  });
}

// The stored progress with the parts the hub holds paid by an invoice that
// it holds due (the hub's own sale, another till's invoice), when both are
// of the same split and it is no equal split (whose shares make one
// invoice): this till's own paid parts stay as they are, and the order it
// reads paid never shows one of them due here. None when there is no such
// part.
std::optional<store::BillProgress> with_paid_there(const store::BillProgress& stored, const store::BillProgress& hub) {
  // Part names mean the same dishes only within one split, so parts of different requests are
  // never merged.
  if (stored.request != hub.request || holds::is_equal_split(stored.request)) return std::nullopt;
  store::BillProgress out = stored;
  bool added = false;
  for (const auto& [part, invoice] : hub.paid) {
    const store::PaidPart* paid = hub.part(part);
    // Skips a share the hub holds without an invoice, a part already paid in the stored progress
    // (its invoice must not be overwritten, nor its amount added twice), and a part whose dishes
    // and amount the hub's progress does not give.
    if (invoice.empty() || out.paid.contains(part) || !paid) continue;
    out.paid[part] = invoice;
    out.parts.push_back(*paid);
    // The total moves with the part: 20 paid here plus a part of 15 paid elsewhere gives 35.
    // `payments` stays as stored, so the other device's money is not listed as a payment of this
    // till.
    out.paid_amount =
        (pos_core::money::or_zero(out.paid_amount) + pos_core::money::or_zero(paid->amount)).to_string();
    added = true;
  }
  // Nothing added answers none, which spares the caller a write of an unchanged progress.
  if (!added) return std::nullopt;
  return out;
}

}  // namespace

// Unlike `stands_paid`, a share without an invoice is enough here: money already taken fixes the
// split too.
std::optional<bill::SplitRequest> paid_split(const std::optional<store::BillProgress>& standing) {
  if (!standing || standing->paid.empty()) return std::nullopt;
  return split_of(standing->request);
}

holds::HoldRequest in_standing_split(holds::HoldRequest request, const std::optional<store::BillProgress>& standing) {
  // A request without a split keeps none; the standing split only replaces one the request names.
  if (auto kept = paid_split(standing); kept && request.split) request.split = std::move(kept);
  return request;
}

// The checks run from the most exact to the broadest: the same part, then a shared dish, then a
// different split. `sale.parts` must not be empty, as its first entry names the sale in the later
// messages.
std::optional<PaidThere> paid_there(const store::BillProgress& standing, const SaleToRecord& sale) {
  // The sale's own invoice is no obstacle, so asking again for a sale already recorded does not
  // refuse it against itself.
  const auto by_another = [&](const std::string& invoice) { return !invoice.empty() && invoice != sale.invoice_local_id; };
  for (const std::string& part : sale.parts)
    if (auto at = standing.paid.find(part); at != standing.paid.end() && by_another(at->second))
      return PaidThere{part + " of order " + sale.order_local_id + " is already paid by invoice " + at->second,
                       at->second};
  for (const store::PaidPart& paid : standing.parts) {
    auto at = standing.paid.find(paid.part_id);
    // `parts` may list a part that is not paid, or one paid by this very sale; neither blocks.
    if (at == standing.paid.end() || !by_another(at->second)) continue;
    for (const store::PaidLine& line : sale.lines)
      if (std::ranges::any_of(paid.lines, [&](const store::PaidLine& l) { return same_dish(l, line); }))
        return PaidThere{sale.parts.front() + " of order " + sale.order_local_id + " holds a dish of " +
                             paid.part_id + ", already paid by invoice " + at->second,
                         at->second};
  }
  // Shares without an invoice do not refuse a sale for its split at this point; only an invoiced
  // part does.
  if (!stands_paid(standing)) return std::nullopt;
  const auto kept = split_of(standing.request);
  const auto taken = split_of(sale.request);
  // A split that cannot be read on either side gives no ground for refusal, so the sale passes
  // this check.
  if (!kept || !taken || *kept == *taken) return std::nullopt;
  for (const auto& [part, invoice] : standing.paid)
    if (by_another(invoice))
      return PaidThere{sale.parts.front() + " of order " + sale.order_local_id +
                           " was taken in another split than the one its bill is paid in: " + part +
                           " is already paid by invoice " + invoice,
                       invoice};
  // Reached in a differing split when the invoiced parts are all paid by this sale's own invoice.
  return std::nullopt;
}

std::optional<store::HeldBy> shares_of(const store::BillProgress& standing, std::string_view device_id,
                                       std::string_view hub_device_id, std::string_view hub_name) {
  // The bill is viewed with an empty device id, so that the hub's own shares are also listed,
  // under `hub_device_id`, and can be matched like another till's.
  for (store::HeldBy& held : store::held_elsewhere(store::as_seen_by(standing, "", hub_device_id, hub_name)))
    if (held.device_id == device_id) return std::move(held);
  return std::nullopt;
}

namespace {

// Gives the words for a part already paid, or none. It looks only at the progress; conflicts with
// holds are asked separately.
std::optional<std::string> paid_refusal(const std::optional<store::BillProgress>& standing,
                                        std::string_view part_id) {
  if (!standing) return std::nullopt;
  // Any entry counts, even one with an empty invoice: a share already taken cannot be taken twice.
  if (!holds::whole_bill(part_id) && standing->paid.contains(std::string(part_id)))
    return std::string(part_id) + " is already paid";
  // Shares taken without an invoice leave the equal split open, so the remaining guests can still
  // pay theirs; an invoiced part closes it.
  if (part_id == holds::kEqualSplit && stands_paid(*standing)) return std::string("part of this bill is already paid");
  return std::nullopt;
}

}  // namespace

RestResult<SaleChecked> sale_refusal(pos_core::db::Connection& conn, const holds::HoldRequest& request,
                                     std::string_view part_id, pos_core::clock::Instant now) {
  // Read once, so the paid check and the choice of split rest on the same state of the bill.
  const auto standing = TRY(store::standing_bill(conn, request.order_local_id));
  SaleChecked out{paid_refusal(standing, part_id), in_standing_split(request, standing)};
  // Asked only when the part is not paid, so "already paid" wins over a split conflict in the
  // message.
  if (!out.refusal) out.refusal = TRY(holds::split_refusal(conn, out.in_split, now));
  return out;
}

RestResult<std::optional<std::string>> hold_refusal(pos_core::db::Connection& conn,
                                                    const holds::HoldRequest& request, pos_core::clock::Instant now) {
  return TRY(sale_refusal(conn, request, request.part_id, now)).refusal;
}

RestResult<holds::Hold> reserve(pos_core::db::Connection& conn, const holds::HoldRequest& request,
                                pos_core::clock::Instant now) {
  const auto standing = TRY(store::standing_bill(conn, request.order_local_id));
  // Only the paid check is made here; holds::reserve refuses a conflicting split itself.
  if (auto paid = paid_refusal(standing, request.part_id)) return error::fail(error::conflict(*paid));
  return holds::reserve(conn, in_standing_split(request, standing), now);
}

// Does not look at `checked.refusal`: the caller must have stopped on it before coming here.
RestResult<void> accept(pos_core::db::Connection& conn, const std::optional<holds::Hold>& hold,
                        const SaleChecked& checked, const holds::Acceptance& acceptance,
                        pos_core::clock::Instant now) {
  const holds::HoldRequest& request = checked.in_split;
  // A hold of another device is never turned into an acceptance; its busy message goes back as a
  // conflict.
  if (hold && hold->device_id != request.device_id) return error::fail(error::conflict(hold->busy_message()));
  if (hold) return holds::accept(conn, *hold, acceptance);
  return holds::accept(conn,
                       holds::Hold{request.order_local_id, request.part_id, request.device_id, request.device_name,
                                   request.cashier, request.cashier_name, pos_core::clock::iso(now), std::nullopt,
                                   request.split},
                       acceptance);
}

RestResult<bool> gave_back(pos_core::db::Connection& conn, std::string_view order_local_id,
                           std::string_view device_id, pos_core::clock::Instant now) {
  // Both calls run before their answers are joined. Written as one `||` expression, a returned
  // share would skip ending the refusals.
  const bool returned = TRY(store::return_elsewhere(conn, order_local_id, device_id, now));
  const bool ended = TRY(store::refused_given_back(conn, order_local_id, device_id, now));
  return returned || ended;
}

RestResult<pos_core::Decimal> taken_here(pos_core::db::Connection& conn, std::string_view order_local_id) {
  const auto standing = TRY(store::standing_bill(conn, order_local_id));
  return standing ? store::taken(*standing) : pos_core::Decimal();
}

RestResult<bool> give_back_taken(pos_core::db::Connection& conn, std::string_view order_local_id,
                                 const pos_core::Decimal& shown, std::string_view approver,
                                 const std::optional<std::string>& actor, pos_core::clock::Instant now) {
  // Compared just before the refund. If the screen showed 30 and another share of 15 has been
  // taken since, 45 differs from 30 and nothing is given back.
  if (TRY(taken_here(conn, order_local_id)) != shown) return false;
  TRY(store::refund_bill(conn, order_local_id, approver, actor, now));
  return true;
}

RestResult<std::optional<std::string>> end_share(pos_core::db::Connection& conn, std::string_view order_local_id,
                                                 std::string_view device_id, bool removed,
                                                 pos_core::clock::Instant now) {
  std::optional<std::string> name;
  // The name is read before the share's rows are removed, since afterwards the progress no longer
  // tells it.
  if (const auto progress = TRY(store::load_stored_bill(conn, order_local_id)))
    if (const auto took = shares_of(*progress, device_id, "", "")) name = took->device_name;
  TRY(store::return_elsewhere(conn, order_local_id, device_id, now));
  // A till that was not removed keeps its holds and can go on with the bill.
  if (removed) TRY(holds::release_device(conn, order_local_id, device_id));
  return name;
}

RestResult<bool> forget_given_back(pos_core::db::Connection& conn, std::string_view order_local_id,
                                   const std::vector<store::HeldBy>& at_hub, pos_core::clock::Instant now) {
  const auto here = TRY(store::load_stored_bill(conn, order_local_id));
  if (!here) return false;
  bool changed = false;
  // Walks the shares of the progress loaded above, so the removals do not disturb the loop. An
  // empty `at_hub` drops every share listed here.
  for (const store::HeldBy& h : store::held_elsewhere(*here))
    if (std::ranges::none_of(at_hub, [&](const store::HeldBy& a) { return a.device_id == h.device_id; }))
      changed = TRY(store::return_elsewhere(conn, order_local_id, h.device_id, now)) || changed;
  return changed;
}

RestResult<bool> refuse_relayed(pos_core::db::Connection& conn, const SaleToRecord& sale,
                                const pos_core::Decimal& amount, std::string_view receipt_no, std::string_view reason,
                                pos_core::clock::Instant now) {
  // The payer is looked up in the progress this sale would have been recorded in, so the answer
  // matches the check made when recording.
  const store::BillProgress standing = store::progress_for_payment(
      TRY(store::standing_bill(conn, sale.order_local_id)), sale.request);
  const auto there = paid_there(standing, sale);
  // Stays empty when no other invoice stands in the way, for instance when the sale was refused
  // for another reason; the refusal is kept all the same.
  const std::string other = there ? there->invoice : std::string();
  store::RelayRefusal refusal;
  refusal.order_local_id = sale.order_local_id;
  refusal.part_id = sale.parts.front();
  // A sale not known here is still named by its invoice id, with the other fields empty.
  refusal.sale = TRY(store::sale_of(conn, sale.invoice_local_id))
                     .value_or(store::SaleSeen{sale.invoice_local_id, "", "", "", {}});
  // The relayed total fills in only where the stored sale gives no amount.
  if (refusal.sale.amount.empty()) refusal.sale.amount = amount.to_string();
  refusal.paid_by = TRY(store::sale_of(conn, other)).value_or(store::SaleSeen{other, "", "", "", {}});
  refusal.receipt_no = std::string(receipt_no);
  refusal.reason = std::string(reason);
  return store::keep_relay_refusal(conn, refusal, now);
}

RestResult<HeldOnHub> held_on_hub(pos_core::db::Connection& conn, std::string_view device_id) {
  HeldOnHub out;
  out.shares = TRY(store::held_by(conn, device_id));
  // The list covers all orders, so it is narrowed to this device here.
  for (holds::AcceptedHold& a : TRY(holds::accepted_list(conn)))
    if (a.hold.device_id == device_id) out.accepted.push_back(std::move(a));
  return out;
}

RestResult<std::optional<holds::AcceptedHold>> accepted_sale(pos_core::db::Connection& conn,
                                                             std::string_view order_local_id,
                                                             std::string_view sale_id) {
  std::optional<holds::AcceptedHold> found;
  for (holds::AcceptedHold& a : TRY(holds::accepted_list(conn)))
    if (a.hold.order_local_id == order_local_id && a.sale.sale_id == sale_id) found = std::move(a);
  // The loop does not stop at a match; should several fit, the last one is answered.
  return found;
}

RestResult<BillSeen> seen_by(pos_core::db::Connection& conn, std::string_view order_local_id,
                             std::string_view device_id, std::string_view hub_device_id, std::string_view hub_name,
                             pos_core::clock::Instant now) {
  BillSeen out;
  out.progress = TRY(store::standing_bill(conn, order_local_id));
  // The hub reading its own bill gets the progress untouched; another device gets it turned to its
  // own point of view.
  if (out.progress && device_id != hub_device_id)
    out.progress = store::as_seen_by(std::move(*out.progress), device_id, hub_device_id, hub_name);
  out.holds = TRY(holds::list(conn, order_local_id, now));
  // An order not found is no error: `returned` just stays empty.
  if (const auto row = TRY(store::load_order(conn, order_local_id)))
    out.returned = TRY(store::returned_invoices(conn, row->state));
  return out;
}

RestResult<bool> keep_hub_progress(pos_core::db::Connection& conn, std::string_view order_local_id,
                                   const store::BillProgress& hub, pos_core::clock::Instant now,
                                   const std::set<std::string>& returned) {
  const auto stored = TRY(store::standing_bill(conn, order_local_id));
  // Tested first, so a refresh that brings nothing new writes nothing and answers false.
  if (stored && same_progress(*stored, hub)) return false;
  // Example: "A" stands paid here by "inv-3" and the hub shows it due. The stored progress is
  // kept, unless "inv-3" is among `returned`; then the hub's replaces it and "A" is due again.
  if (stored && !holds_every_paid_part(*stored, hub, returned)) {
    // This till's paid parts stay; those paid on another device join them.
    const auto merged = with_paid_there(*stored, hub);
    if (!merged) return false;
    TRY(store::save_bill(conn, order_local_id, *merged, now));
    return true;
  }
  // A share this till took that an invoice made elsewhere now holds stays
  // in this till's drawer.
  TRY(store::keep_drawer_shares(conn, order_local_id, stored, hub, store::Carrier::AnotherDevice, now));
  // Replaces the stored progress as a whole, which is why the drawer's shares are worked out from
  // the old one first.
  TRY(store::save_bill(conn, order_local_id, hub, now));
  return true;
}

}  // namespace restaurant_core::ledger
