/*
 * Turns the engine's order state into the document that is shown and exchanged, and such a
 * document back into a state. On the way out, decimals become texts, optional numbers and flags
 * become plain integers, and totals are computed from the lines. On the way in, the texts are
 * parsed, and what the document does not carry is derived: a ticket's lines from the lines' own
 * ticket ids, and the invoiced flag from the invoice and its total. Any decimal that fails ends
 * the conversion with an error, so a caller never gets half an order.
 */
#include "restaurant_core/orders/record.hpp"

#include <algorithm>
#include <map>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"

namespace restaurant_core::record {

namespace json = pos_core::json;
namespace model = engine::model;
using pos_core::Decimal;

// The key order is that of the `fields` tuple in the header, so moving an entry there changes this
// text.
std::string OrderRecord::body() const { return json::to_text(*this); }

// Rounding removes extra digits and rescaling adds missing zeros; both are needed for a fixed
// width. At two places 1.005 becomes "1.00", 1.015 becomes "1.02" and 5 becomes "5.00".
std::string fmt(const Decimal& value, std::uint32_t places) {
  return value.round_dp(places).rescale(places).to_string();
}

// Spaces around the number are accepted, and the error quotes the text after trimming. The label
// tells which field failed.
RestResult<Decimal> dec(std::string_view text, std::string_view label) {
  auto d = Decimal::from_text(pos_core::text::trim(text));
  if (!d)
    return error::fail(RestError(ErrorCode::Internal, "restaurant_order: invalid " + std::string(label) + " " +
                                                          pos_core::debug_quoted(text)));
  return *d;
}

namespace {

std::string plain(const Decimal& d) { return pos_core::money::fmt_plain(d); }

RestError out_of_range(const model::OrderState& state, std::string_view what) {
  return RestError(ErrorCode::Validation,
                   "order " + state.local_id + ": " + std::string(what) + " is out of range");
}

// The amount is handed in because the caller has already computed and checked it for the subtotal.
OrderLineRecord line_record(const model::Line& line, const Decimal& amount, std::uint32_t places,
                            const std::map<std::string_view, std::int64_t>& ticket_numbers) {
  OrderLineRecord r;
  r.line_id = line.line_id;
  r.item_code = line.item_code;
  r.item_name = line.item_name;
  r.qty = plain(line.qty);
  r.uom = line.uom;
  r.rate = fmt(line.rate, places);
  r.amount = fmt(amount, places);
  r.modifiers.reserve(line.modifiers.size());
  for (const model::Modifier& m : line.modifiers)
    r.modifiers.push_back(LineModifierRecord{m.group, m.option, m.name, plain(m.price_delta), m.item_code, plain(m.qty)});
  r.notes = line.notes;
  r.seat = line.seat;
  r.course = line.course;
  r.station = line.station;
  r.status = line.status;
  r.kot = line.kot;
  r.kot_no = line.kot_no;
  // The ticket's own number wins over the one kept on the line, which stays only when the ticket
  // is not in the order or has no number yet.
  if (line.kot)
    if (auto it = ticket_numbers.find(*line.kot); it != ticket_numbers.end()) r.kot_no = it->second;
  r.refired = line.refired ? 1 : 0;
  r.sent_at = line.sent_at;
  r.ready_at = line.ready_at;
  r.served_at = line.served_at;
  r.voided_at = line.voided_at;
  r.void_reason = line.void_reason;
  r.voided_by = line.voided_by;
  r.approved_by = line.approved_by;
  r.source = line.source;
  r.share_count = line.share_count;
  // A share's number is its position plus one, so `share_qtys[0]` is share 1, and `paid_shares` is
  // looked up by that number. A share without an entry there goes out with a null invoice. A line
  // with a share count of 0 shows no shares, even if quantities are left on it.
  if (line.share_count != 0) {
    for (std::size_t i = 0; i < line.share_qtys.size(); ++i) {
      auto no = static_cast<std::uint32_t>(i + 1);
      auto paid = line.paid_shares.find(no);
      r.shares.push_back(LineShareRecord{no, plain(line.share_qtys[i]),
                                         paid == line.paid_shares.end() ? std::nullopt
                                                                        : std::optional<std::string>(paid->second)});
    }
  }
  return r;
}

// A ticket without a number is written as 0, which `state_from_record` turns back into no number.
KotRecord kot_record(const model::Kot& k) {
  return KotRecord{k.local_id, k.station,     k.kot_no.value_or(0), k.printed_no, k.status,    k.rush ? 1 : 0,
                   k.refire ? 1 : 0, k.fired_at, k.bumped_at,          k.printed_at, k.print_count};
}

}  // namespace

RestResult<OrderRecord> order_record(const model::OrderState& state, std::uint32_t places,
                                     const std::optional<std::string>& erp_name, std::string_view modified) {
  // The keys are views into the ids held by `state.kots`, so the map must not outlive the state;
  // it is used only within this call.
  std::map<std::string_view, std::int64_t> ticket_numbers;
  for (const model::Kot& k : state.kots)
    if (k.kot_no) ticket_numbers[k.local_id] = *k.kot_no;

  OrderRecord r;
  Decimal subtotal;
  r.lines.reserve(state.lines.size());
  for (const model::Line& line : state.lines) {
    auto amount = model::line_amount(line);
    // This check comes before the test for cancelled lines, because a cancelled line still shows
    // its amount. One that is out of range therefore fails the whole document, although it would
    // not count in the subtotal.
    if (!amount) return error::fail(out_of_range(state, "the amount of item " + line.line_id));
    if (line.status != "cancelled") {
      // The sum runs over the amounts before `fmt` rounds them, and is itself rounded once at the
      // end. Two amounts of 0.125 at two places are shown as 0.12 each, with a subtotal of 0.25,
      // so the shown lines need not add up to the shown subtotal.
      auto sum = Decimal::checked_add(subtotal, *amount);
      if (!sum) return error::fail(out_of_range(state, "the subtotal"));
      subtotal = *sum;
    }
    r.lines.push_back(line_record(line, *amount, places, ticket_numbers));
  }

  // The `erp_name` is used when there is one; until then the local id stands in, so the required
  // name is filled either way.
  r.name = erp_name.value_or(state.local_id);
  r.local_id = state.local_id;
  r.status = state.status;
  r.source = state.source;
  r.order_type = state.order_type;
  r.order_number = state.order_number;
  r.table = state.table;
  r.covers = state.covers;
  r.table_seq = state.table_seq;
  r.table_order_label = state.table_order_label;
  r.customer = state.customer;
  r.customer_name = state.customer_name;
  r.customer_phone = state.customer_phone;
  r.waiter = state.waiter;
  r.notes = state.notes;
  r.opened_at = state.opened_at;
  r.billed_at = state.billed_at;
  r.paid_at = state.paid_at;
  r.closed_at = state.closed_at;
  r.subtotal = fmt(subtotal, places);
  r.invoiced_total = fmt(state.invoiced_total, places);
  r.sales_invoice = state.sales_invoice;
  r.merged_into = state.merged_into;
  r.device = state.device;
  r.prepaid = state.prepaid ? 1 : 0;
  r.source_platform = state.source_platform;
  r.external_order_id = state.external_order_id;
  r.qr_request = state.qr_request;
  r.void_reason = state.void_reason;
  r.voided_by = state.voided_by;
  r.removed_line_ids = state.removed;
  // For other order types the block stays null, and delivery details still held in the state are
  // not sent. The values are matched to `DeliveryRecord` by position, so a reordering of its
  // fields must be followed here.
  if (state.order_type == "delivery")
    r.delivery = DeliveryRecord{state.delivery_address,     state.delivery_address_text, state.delivery_driver,
                                state.delivery_driver_name, state.delivery_status,       state.delivery_assigned_at,
                                state.out_for_delivery_at,  state.delivered_at,          state.returned_at};
  r.kots.reserve(state.kots.size());
  for (const model::Kot& k : state.kots) r.kots.push_back(kot_record(k));
  r.modified = std::string(modified);
  return r;
}

// The document's `subtotal`, line amounts and `grand_total` are not read back, since the state
// holds the quantities and rates they come from. `name` and `modified` are dropped as well.
RestResult<model::OrderState> state_from_record(const OrderRecord& record, const std::optional<std::string>& outlet) {
  model::OrderState s;
  s.lines.reserve(record.lines.size());
  for (const OrderLineRecord& lr : record.lines) {
    model::Line l;
    if (lr.share_count != 0 && !lr.shares.empty()) {
      // The state keeps share quantities by position only, so they must be added in the order of
      // their numbers. The record is const, hence the sorted copy. Shares arriving as 2, 1 end up
      // with share 1 at index 0, which is what `line_record` expects when it numbers them again.
      std::vector<LineShareRecord> shares = lr.shares;
      std::stable_sort(shares.begin(), shares.end(),
                       [](const LineShareRecord& a, const LineShareRecord& b) { return a.share_no < b.share_no; });
      for (const LineShareRecord& share : shares) {
        l.share_qtys.push_back(TRY(dec(share.qty, "share qty")));
        if (share.sales_invoice) l.paid_shares[share.share_no] = *share.sales_invoice;
      }
    }
    for (const LineModifierRecord& m : lr.modifiers) {
      // Both decimals start empty and are parsed below, where a text that does not read can still
      // end the function.
      model::Modifier mod{m.group, m.option, m.name, {}, m.item_code, {}};
      mod.price_delta = TRY(dec(m.price_delta, "price_delta"));
      mod.qty = TRY(dec(m.qty, "modifier qty"));
      l.modifiers.push_back(std::move(mod));
    }
    l.qty = TRY(dec(lr.qty, "qty"));
    l.rate = TRY(dec(lr.rate, "rate"));
    l.line_id = lr.line_id;
    l.item_code = lr.item_code;
    l.item_name = lr.item_name;
    l.uom = lr.uom;
    l.notes = lr.notes;
    // A seat of 0 or less is taken as no seat.
    if (lr.seat && *lr.seat > 0) l.seat = lr.seat;
    l.course = lr.course;
    l.station = lr.station;
    l.source = lr.source;
    l.status = lr.status;
    l.kot = lr.kot;
    l.kot_no = lr.kot_no;
    l.refired = lr.refired != 0;
    l.sent_at = lr.sent_at;
    l.ready_at = lr.ready_at;
    l.served_at = lr.served_at;
    l.void_reason = lr.void_reason;
    l.voided_by = lr.voided_by;
    l.approved_by = lr.approved_by;
    l.voided_at = lr.voided_at;
    l.share_count = lr.share_count;
    s.lines.push_back(std::move(l));
  }
  for (const KotRecord& kr : record.kots) {
    model::Kot k;
    k.local_id = kr.local_id;
    k.status = kr.status;
    k.station = kr.station;
    k.printed_no = kr.printed_no;
    k.printed_at = kr.printed_at;
    k.fired_at = kr.fired_at;
    k.bumped_at = kr.bumped_at;
    // Undoes the 0 that `kot_record` writes for a missing number.
    if (kr.kot_no > 0) k.kot_no = kr.kot_no;
    k.rush = kr.rush != 0;
    k.refire = kr.refire != 0;
    // A negative count from outside is raised to 0.
    k.print_count = std::max<std::int64_t>(kr.print_count, 0);
    // The document's tickets do not list their lines, so the list is rebuilt from the lines that
    // name this ticket, in document order. Cancelled lines are included.
    for (const OrderLineRecord& lr : record.lines)
      if (lr.kot && *lr.kot == kr.local_id) k.line_ids.push_back(lr.line_id);
    s.kots.push_back(std::move(k));
  }
  s.invoiced_total = TRY(dec(record.invoiced_total, "invoiced_total"));

  s.local_id = record.local_id;
  s.status = record.status;
  s.source = record.source;
  s.order_type = record.order_type;
  s.device = record.device;
  s.order_number = record.order_number;
  s.table = record.table;
  s.table_order_label = record.table_order_label;
  s.customer = record.customer;
  s.customer_name = record.customer_name;
  s.customer_phone = record.customer_phone;
  s.waiter = record.waiter;
  s.notes = record.notes;
  s.opened_at = record.opened_at;
  s.billed_at = record.billed_at;
  s.paid_at = record.paid_at;
  s.closed_at = record.closed_at;
  s.void_reason = record.void_reason;
  s.voided_by = record.voided_by;
  s.merged_into = record.merged_into;
  s.source_platform = record.source_platform;
  s.external_order_id = record.external_order_id;
  s.qr_request = record.qr_request;
  s.sales_invoice = record.sales_invoice;
  s.covers = record.covers;
  // As with seats, only a positive letter is taken; 0 or less leaves the order without one.
  if (record.table_seq && *record.table_seq > 0) s.table_seq = record.table_seq;
  // The document has no key for the outlet, so the caller has to supply it.
  s.outlet = outlet;
  s.prepaid = record.prepaid != 0;
  // Without the block the delivery fields keep their empty defaults, whatever the order type says.
  if (const auto& d = record.delivery) {
    s.delivery_address = d->address;
    s.delivery_address_text = d->address_text;
    s.delivery_driver = d->driver;
    s.delivery_driver_name = d->driver_name;
    s.delivery_status = d->status;
    s.delivery_assigned_at = d->assigned_at;
    s.out_for_delivery_at = d->out_for_delivery_at;
    s.delivered_at = d->delivered_at;
    s.returned_at = d->returned_at;
  }
  // Derived because the document carries no such flag: an invoice name alone is enough, and so is
  // a positive total without one. It must follow the assignments of both fields above.
  s.invoiced = s.sales_invoice.has_value() || s.invoiced_total.is_positive();
  s.removed = record.removed_line_ids;
  return s;
}

json::ReadResult<OrderRecord> read_order(const json::Value& value) { return json::read<OrderRecord>(value); }
// The header describes single documents, so a list goes through the vector codec, which reads its
// entries by that description.
json::ReadResult<std::vector<OrderRecord>> read_orders(const json::Value& value) {
  return json::Codec<std::vector<OrderRecord>>::read(value);
}
json::ReadResult<KotRecord> read_kot(const json::Value& value) { return json::read<KotRecord>(value); }
json::ReadResult<std::vector<KotRecord>> read_kots(const json::Value& value) {
  return json::Codec<std::vector<KotRecord>>::read(value);
}

}  // namespace restaurant_core::record
