/*
 * Ties a stored sale to the restaurant order it pays for. A settlement is staged first; when the
 * sale is then stored, `extend_with` takes it from the slot, marks the bill's parts and the
 * order's lines as paid, releases the holds, keeps the line notes and hands back the JSON to
 * attach to the sale. A return takes another path: it may turn a paid order back to billed. The
 * clock must be set before either path runs, and the slot and the clock each have their own mutex.
 */
#include "restaurant_core/bill/settle.hpp"

#include <algorithm>
#include <set>

#include "pos_core/base/money.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/returns.hpp"
#include "restaurant_core/engine/statuses.hpp"
#include "restaurant_core/engine/times.hpp"
#include "restaurant_core/bill/holds.hpp"
#include "restaurant_core/bill/ledger.hpp"
#include "restaurant_core/orders/paid.hpp"
#include "restaurant_core/store/asked_sales.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/drawer_shares.hpp"
#include "restaurant_core/store/elsewhere.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/store/standing.hpp"

namespace restaurant_core::settle {

namespace json = pos_core::json;
using pos_core::Decimal;
using pos_core::db::Connection;

namespace {

// Gives one note per sale item, in the sale's order. The service percent goes only on a top-level
// line with the service item's code; a line under a parent with the same code gets none.
std::vector<InvoiceLineNote> line_notes(const pos_core::repo::invoice::NewInvoice& sale,
                                        const std::optional<ServiceCharge>& service) {
  std::vector<InvoiceLineNote> out;
  out.reserve(sale.items.size());
  for (const auto& item : sale.items) {
    InvoiceLineNote note{item.line_no, item.note, item.parent_line_no, std::nullopt};
    // An empty note is stored as no note, so readers have one case to handle.
    if (note.notes && note.notes->empty()) note.notes.reset();
    if (service && item.item_code == service->item_code && !item.parent_line_no)
      note.service_percent = service->percent;
    out.push_back(std::move(note));
  }
  return out;
}

std::string lines_text(const std::vector<InvoiceLineNote>& notes) {
  json::Value list = json::Value::array();
  for (const auto& n : notes) list.push(json::to_value(n));
  return json::to_string(list);
}

}  // namespace

json::Value extension_value(std::string_view order_local_id, const std::vector<Share>& shares,
                            const std::optional<std::string>& table, std::int64_t covers,
                            const std::optional<std::string>& waiter, const std::vector<std::string>& line_ids) {
  json::Value out = json::Value::object();
  out.push_member("order_local_id", std::string(order_local_id));
  // Only a starting value: `extend_with` sets this key on the staged extension once the order's
  // own rule has decided.
  out.push_member("settles_order", false);
  out.push_member("covers", covers);
  // Empty lists and an absent table or waiter leave their key out altogether, so a reader must
  // treat a missing key as none.
  if (!line_ids.empty()) {
    json::Value ids = json::Value::array();
    for (const auto& id : line_ids) ids.push(id);
    out.push_member("line_ids", std::move(ids));
  }
  if (!shares.empty()) {
    json::Value list = json::Value::array();
    for (const auto& [line, no] : shares) {
      json::Value s = json::Value::object();
      s.push_member("line_id", line);
      s.push_member("share_no", static_cast<std::uint64_t>(no));
      list.push(std::move(s));
    }
    out.push_member("shares", std::move(list));
  }
  if (table) out.push_member("table", *table);
  if (waiter) out.push_member("waiter", *waiter);
  return out;
}

// Amounts are written as decimal text. `payable` is the whole sale's rounded total, kept beside
// `amount` and `earlier_amount`, which are the figures that `record_settlement` adds to the bill.
json::Value bill_block(const Settlement& settlement, std::string_view receipt_no) {
  const PendingSettle& p = settlement.pending;
  json::Value out = json::Value::object();
  out.push_member("part_id", p.part_id);
  json::Value parts = json::Value::array();
  for (const auto& part : p.equal_parts) parts.push(part);
  out.push_member("equal_parts", std::move(parts));
  out.push_member("amount", p.amount.to_string());
  out.push_member("earlier_amount", p.earlier_amount.to_string());
  out.push_member("payable", settlement.payable.to_string());
  out.push_member("request", p.request);
  out.push_member("receipt_no", std::string(receipt_no));
  if (p.copy_lines) {
    out.push_member("copy_lines", json::Codec<std::vector<charges::CopyLine>>::write(*p.copy_lines));
  }
  return out;
}

// The sale as the ledger's conflict check wants it: its own part first, then the equal parts it
// also carries. Lines are filled in only when the settlement names a paid part.
ledger::SaleToRecord sale_to_record(const Settlement& s) {
  ledger::SaleToRecord sale{s.pending.order_local_id, s.invoice_local_id, {s.pending.part_id}, {}, s.pending.request};
  sale.parts.insert(sale.parts.end(), s.pending.equal_parts.begin(), s.pending.equal_parts.end());
  if (s.pending.paid_part) sale.lines = s.pending.paid_part->lines;
  return sale;
}

// Applies one sale to the bill and the order. Nothing is written until the checks have passed: a
// fully returned or already recorded sale comes back with `recorded` unset, and a conflict comes
// back as an error.
RestResult<Recorded> record_settlement(Connection& conn, const Settlement& settlement, pos_core::clock::Instant now,
                                       OnFinished finished) {
  const PendingSettle& p = settlement.pending;
  Recorded out;
  // A sale given back in full before it reached here pays nothing.
  if (!TRY(pos_core::repo::invoice::returned_in_full(conn, {settlement.invoice_local_id})).empty()) return out;
  // The order may be unknown to this database. It then counts as open, the bill is still saved,
  // and the steps on the order itself are skipped.
  auto row = TRY(store::load_order(conn, p.order_local_id));
  const std::string status = row ? row->state.status : std::string();
  const bool open = !row || engine::is_unsettled_status(status);
  // Recorded under the split it was taken in.
  store::BillProgress progress =
      store::progress_for_payment(TRY(store::standing_bill(conn, p.order_local_id)), p.request);
  // Makes a repeat harmless: a sale already named on some part is not added to the amount twice.
  // It comes before the status check, so repeating the sale that finished the order is not
  // reported as a conflict.
  for (const auto& [part, invoice] : progress.paid)
    if (invoice == settlement.invoice_local_id) return out;
  if (!open && finished == OnFinished::Refuse)
    return error::fail(error::conflict("order " + p.order_local_id + " is " + status));
  // A part is its dishes: a sale whose part, or a dish of it, another
  // invoice paid, or that was taken in another split than the bill is paid
  // in, is not recorded on it.
  if (auto other = ledger::paid_there(progress, sale_to_record(settlement)))
    return error::fail(error::conflict(std::move(other->reason)));
  // Copied before the changes below, because the drawer shares are worked out from the bill before
  // and after this sale.
  const std::optional<store::BillProgress> before = progress;
  // Must be asked before the loop below marks these parts as paid. With earlier shares of 20.00
  // and 10.00 now, a bill that does not know those parts goes from 0 to 30.00; one that already
  // counts them goes from 20.00 to 30.00 without adding them again. One unknown part is enough to
  // add the whole earlier amount.
  const bool new_equal_part = std::any_of(p.equal_parts.begin(), p.equal_parts.end(),
                                          [&](const std::string& part) { return !progress.paid.contains(part); });
  const Decimal extra = new_equal_part ? p.earlier_amount : Decimal();
  // Overwrites whatever invoice these parts named before, which is why the earlier state was kept.
  for (const auto& part : p.equal_parts) progress.paid[part] = settlement.invoice_local_id;
  progress.paid[p.part_id] = settlement.invoice_local_id;
  progress.paid_amount = (pos_core::money::or_zero(progress.paid_amount) + extra + p.amount).to_string();
  // The bill's one invoice holds every share taken before it, here and on
  // the outlet's other devices: each drawer counts the shares it took (a
  // sale refused on a finished order is this till's own; one kept there is
  // a paired till's, relayed to the hub), and each stays named on its part,
  // so that the device that took it sees its share carried.
  TRY(store::keep_drawer_shares(conn, p.order_local_id, before, progress,
                                finished == OnFinished::Refuse ? store::Carrier::ThisDevice
                                                               : store::Carrier::AnotherDevice,
                                now));
  if (p.paid_part && !progress.part(p.paid_part->part_id)) progress.parts.push_back(*p.paid_part);
  store::carry_shares(progress);
  // Saved before the order's rule runs further down, as that rule is given the connection and the
  // order but not `progress`.
  TRY(store::save_bill(conn, p.order_local_id, progress, now));
  out.recorded = true;

  if (!row) return out;
  engine::model::OrderState& order = row->state;
  // A share whose line is no longer on the order is skipped without an error.
  for (const auto& [line_id, share_no] : p.shares)
    if (auto* line = order.line(line_id)) line->paid_shares[share_no] = settlement.invoice_local_id;
  order.invoiced = true;
  // Grows by the invoice's payable, whereas the bill's `paid_amount` grew by the part's amount
  // plus any earlier shares.
  order.invoiced_total = order.invoiced_total + settlement.payable;
  order.sales_invoice = settlement.invoice_local_id;
  // Keeps each invoice in the list once.
  if (std::find(order.settled_invoices.begin(), order.settled_invoices.end(), settlement.invoice_local_id) ==
      order.settled_invoices.end())
    order.settled_invoices.push_back(settlement.invoice_local_id);
  // Whether the order is paid now is decided here, from its lines and its
  // bill as this sale leaves them, by the order's own rule.
  if (open) out.settles_order = TRY(orders::paid::paid_when_nothing_left(conn, order, engine::utc_text(now)));
  else out.finished_status = status;
  TRY(store::save_order(conn, order, now));
  return out;
}

namespace {

// Whether `invoice` paid a part of the order: it settled it, or its stored
// bill progress (as stored: the part is dropped from what stands) or a share
// of one of its lines names it.
RestResult<bool> paid_by(Connection& conn, const engine::model::OrderState& order, const std::string& invoice) {
  // The order in memory is searched first, so the stored bill is loaded only if neither the
  // settled invoices nor the line shares name the invoice.
  if (std::find(order.settled_invoices.begin(), order.settled_invoices.end(), invoice) != order.settled_invoices.end())
    return true;
  for (const auto& line : order.lines)
    for (const auto& [no, by] : line.paid_shares)
      if (by == invoice) return true;
  if (const auto stored = TRY(store::load_stored_bill(conn, order.local_id)))
    for (const auto& [part, by] : stored->paid)
      if (by == invoice) return true;
  return false;
}

}  // namespace

// Handles the sales that a return was made against and gives the ids of the orders concerned, each
// once. Only a sale returned in full counts: after a partial return the order stays as it is and
// is not listed.
RestResult<std::vector<std::string>> record_return(Connection& conn, const std::vector<std::string>& sales,
                                                   pos_core::clock::Instant now) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& key : sales) {
    if (key.empty()) continue;
    const auto sale = TRY(pos_core::repo::invoice::left_of_sale(conn, key));
    // Several keys can name the same sale, so duplicates are recognised by the local id that the
    // lookup gives, not by the key itself.
    if (!sale || !seen.insert(sale->local_id).second || !sale->returned_in_full()) continue;
    const auto order_id = TRY(store::order_of_sale(conn, sale->local_id));
    if (!order_id) continue;
    auto row = TRY(store::load_order(conn, *order_id));
    if (!row) continue;
    engine::model::OrderState& order = row->state;
    // Closed and void orders are final here: they are neither reopened nor reported.
    if (order.status == "closed" || order.status == "void") continue;
    // A paid order with a part due again is paid no longer: the order's
    // own rule, on its bill as this return leaves it.
    if (order.status == "paid" &&
        (TRY(paid_by(conn, order, sale->local_id)) || (sale->erp_name && TRY(paid_by(conn, order, *sale->erp_name)))) &&
        !TRY(orders::paid::nothing_left(conn, order))) {
      // `paid_at` goes together with the status, so that a billed order does not carry a payment
      // time.
      order.status = "billed";
      order.paid_at.reset();
      TRY(store::save_order(conn, order, now));
    }
    // Reached even when the status did not change, for example for an order still open, because
    // one of its parts may be due again and callers need to hear of it.
    if (std::find(out.begin(), out.end(), *order_id) == out.end()) out.push_back(*order_id);
  }
  return out;
}

// Once the order is settled, or was already finished, all its holds go. Otherwise only those of
// the paid part are released, so other parts still being paid keep theirs.
RestResult<void> release_holds(Connection& conn, const Settlement& settlement, const Recorded& recorded) {
  const PendingSettle& p = settlement.pending;
  if (recorded.settles_order || recorded.finished_status) return holds::release_order(conn, p.order_local_id);
  return holds::release_paid(conn, p.order_local_id, p.part_id, holds::is_equal_split(p.request));
}

// An invoice without a row gives an empty optional, not an error; stored JSON that cannot be read
// is an error. Columns are fetched by their position in the SELECT, so the two must change
// together.
RestResult<std::optional<InvoiceLines>> load_invoice_lines(Connection& conn, std::string_view invoice_local_id) {
  auto st = conn.prepare(
      "SELECT order_local_id, lines_json, credit_json, created_at FROM rest_invoice_lines WHERE invoice_local_id = ?1");
  if (!st) return error::fail(RestError(st.error()));
  if (auto b = st->bind_all(invoice_local_id); !b) return error::fail(RestError(b.error()));
  auto step = st->step();
  if (!step) return error::fail(RestError(step.error()));
  if (!*step) return std::optional<InvoiceLines>{};
  InvoiceLines out;
  out.invoice_local_id = std::string(invoice_local_id);
  out.order_local_id = st->text(0);
  out.created_at = st->text(3);
  auto lines = json::read_text_as<std::vector<InvoiceLineNote>>(st->text(1));
  if (!lines) return error::fail(error::serialization(lines.error()));
  out.lines = std::move(*lines);
  if (!st->is_null(2)) {
    auto credit = json::read_text<CreditPrint>(st->text(2));
    if (!credit) return error::fail(error::serialization(credit.error()));
    out.credit = std::move(*credit);
  }
  return std::optional<InvoiceLines>(std::move(out));
}

void SettleExtender::set_clock(std::shared_ptr<const pos_core::clock::Clock> clock) const {
  std::lock_guard lock(clock_mu_);
  clock_ = std::move(clock);
}

// There is a single slot: staging again replaces a settlement that no sale has taken yet.
void SettleExtender::stage(PendingSettle pending) const {
  std::lock_guard lock(slot_mu_);
  slot_ = std::move(pending);
}

std::optional<PendingSettle> SettleExtender::take() const {
  std::lock_guard lock(slot_mu_);
  // Moving out of an optional leaves it engaged with a moved-from value, so the reset is what
  // really empties the slot. Without it the next sale would take a hollow settlement.
  std::optional<PendingSettle> out = std::move(slot_);
  slot_.reset();
  return out;
}

pos_core::Result<std::optional<json::Value>> SettleExtender::extend(Connection& conn,
                                                                    const pos_core::repo::invoice::NewInvoice& sale) const {
  return error::to_core_result(extend_with(conn, sale));
}

// The settlement is taken before anything can fail and is not put back, so after an error it has
// to be staged again before a retry. A sale with nothing staged gets no extension and does not
// even need the clock.
RestResult<std::optional<json::Value>> SettleExtender::extend_with(
    Connection& conn, const pos_core::repo::invoice::NewInvoice& sale) const {
  // A return leaves the slot alone: what is staged belongs to the sale a
  // settlement is storing, which may be on its way on another thread.
  std::optional<PendingSettle> pending;
  if (!sale.is_return) {
    pending = take();
    if (!pending) return std::optional<json::Value>{};
  }
  // Copies the pointer under the lock and uses it outside, so a `set_clock` on another thread
  // cannot destroy the clock while it is being read.
  std::shared_ptr<const pos_core::clock::Clock> clock;
  {
    std::lock_guard lock(clock_mu_);
    clock = clock_;
  }
  if (!clock) return error::fail(RestError(ErrorCode::Internal, std::string(kClockMissing)));
  const auto now = clock->now();
  if (sale.is_return) {
    // The same sale may be named by up to three ids; `record_return` sorts out which of them mean
    // the same one.
    std::vector<std::string> sales;
    for (const auto* against : {&sale.return_against_local_id, &sale.return_against_branch_id, &sale.return_against_erp})
      if (*against) sales.push_back(**against);
    const std::vector<std::string> orders = TRY(record_return(conn, sales, now));
    if (shared_ && !orders.empty()) shared_->mark_changed(orders);
    return std::optional<json::Value>{};
  }
  Settlement settlement{std::move(*pending), sale.local_id, sale.totals.rounded_total};
  const PendingSettle& p = settlement.pending;
  // Runs before the first write, so a settlement whose check fails changes nothing on the bill.
  if (p.still_as_priced) TRY(p.still_as_priced(conn));
  const Recorded recorded = TRY(record_settlement(conn, settlement, now, OnFinished::Refuse));
  TRY(release_holds(conn, settlement, recorded));
  // The sale this till asked its hub to accept is stored with it.
  if (p.asked_sale) TRY(store::forget(conn, *p.asked_sale));

  std::optional<std::string> credit_text;
  if (p.credit) credit_text = json::to_text(*p.credit);
  // Storing the same invoice again refreshes the lines and the credit but keeps the first
  // `created_at` and order id.
  auto stored = conn.execute(
      "INSERT INTO rest_invoice_lines (invoice_local_id, order_local_id, lines_json, created_at, credit_json) "
      "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (invoice_local_id) DO UPDATE SET lines_json = excluded.lines_json, "
      "credit_json = excluded.credit_json",
      sale.local_id, p.order_local_id, lines_text(line_notes(sale, p.service_charge)), pos_core::clock::iso(now),
      credit_text);
  if (!stored) return error::fail(RestError(stored.error()));
  // Copy lines are recorded only by the sale that settles the order; a part payment leaves them
  // unrecorded here, though `bill_block` still lists them.
  if (recorded.settles_order && p.copy_lines)
    TRY(charges::record(conn, sale.local_id, p.order_local_id, sale.offline_number, *p.copy_lines, now));

  // A staged extension that is not an object is replaced by an empty one, so the two keys below
  // can be set on it.
  json::Value out = p.extension.is_object() ? p.extension : json::Value::object();
  out.set("settles_order", recorded.settles_order);
  out.set("bill", bill_block(settlement, sale.offline_number));
  return std::optional<json::Value>(std::move(out));
}

}  // namespace restaurant_core::settle
