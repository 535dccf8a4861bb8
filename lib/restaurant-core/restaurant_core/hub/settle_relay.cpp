/*
 * Brings a sale or return taken on a paired till into the hub's own order, bill and hold rows, and
 * announces the change. `relayed` wraps `relay`, which sends returns to `relay_return` and
 * otherwise reads the settlement, records it, releases holds, opens a charge check where one is
 * due and appends the push event. Row writes go through the caller's connection and can be rolled
 * back with it; the shared state cannot, so a sale marks it last. A clock must be set before a
 * sale with a bill, or a return that names a sale, arrives.
 */
#include "restaurant_core/hub/settle_relay.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "pos_core/base/text.hpp"
#include "pos_core/hub/push.hpp"
#include "pos_core/hub/service.hpp"
#include "pos_core/logging/log.hpp"
#include "restaurant_core/bill/charges.hpp"
#include "restaurant_core/hub/replies.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/store/relay_refusals.hpp"
#include "pos_core/repo/returns.hpp"

namespace restaurant_core::settle {

namespace json = pos_core::json;
using pos_core::Decimal;
using pos_core::db::Connection;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::settle::relay"};

// The prefix is fixed, so the order id, which lies beside the bill, is also reported as
// "bill.order_local_id".
RestError missing(std::string_view key) {
  return RestError(ErrorCode::Validation, fmt::format("bill.{} is missing", key));
}

RestResult<std::string> required_text(const json::Value& from, std::string_view key) {
  const json::Value* v = from.find(key);
  const std::string* s = v ? v->if_string() : nullptr;
  if (!s) return error::fail(missing(key));
  const std::string_view trimmed = pos_core::text::trim(*s);
  if (trimmed.empty()) return error::fail(missing(key));
  return std::string(trimmed);
}

// A JSON number counts as absent, so 5 reads as 0 while "5" reads as 5. An empty text is an error,
// not zero.
RestResult<Decimal> amount(const json::Value& bill, std::string_view key) {
  const json::Value* v = bill.find(key);
  const std::string* s = v ? v->if_string() : nullptr;
  if (!s) return Decimal();
  auto d = Decimal::from_text(*s);
  if (!d) return error::fail(RestError(ErrorCode::Validation, fmt::format("bill.{} is not an amount", key)));
  return *d;
}

// The range is checked before the cast: 4294967296 would otherwise wrap to 0, and -1 to
// 4294967295.
std::optional<std::uint32_t> share_no(const json::Value& v) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (v.kind() == json::Kind::U64 && v.as_u64() <= kMax) return static_cast<std::uint32_t>(v.as_u64());
  if (v.kind() == json::Kind::I64 && v.as_i64() >= 0 && static_cast<std::uint64_t>(v.as_i64()) <= kMax)
    return static_cast<std::uint32_t>(v.as_i64());
  return std::nullopt;
}

std::vector<Share> shares_of(const json::Value& data) {
  std::vector<Share> out;
  const json::Value* list = data.find("shares");
  if (!list || !list->is_array()) return out;
  for (const json::Value& e : list->as_array()) {
    if (!e.is_object()) continue;
    const json::Value* line = e.find("line_id");
    const json::Value* no = e.find("share_no");
    if (!line || !line->is_string() || !no) continue;
    if (auto n = share_no(*no)) out.emplace_back(line->as_string(), *n);
  }
  return out;
}

// What the paid part held, from the invoice data: each of its lines
// ("line_ids") whole, or the shares of it the invoice paid ("shares"); none
// when the data names no line (an invoice listing more lines than the data
// carries names none).
std::optional<store::PaidPart> paid_part_of(const json::Value& data, const PendingSettle& p) {
  const json::Value* ids = data.find("line_ids");
  if (!ids || !ids->is_array() || ids->as_array().empty()) return std::nullopt;
  store::PaidPart part{p.part_id, p.amount.to_string(), {}};
  for (const json::Value& id : ids->as_array()) {
    const std::string* line = id.if_string();
    if (!line) continue;
    // With "line_ids" L1 and L2 and a share 1 of L2, the part holds L1 whole and share 1 of L2. A
    // share whose line is not among the ids is left out.
    bool shared = false;
    for (const auto& [share_line, no] : p.shares)
      if (share_line == *line) {
        part.lines.push_back({*line, no});
        shared = true;
      }
    if (!shared) part.lines.push_back({*line, std::nullopt});
  }
  if (part.lines.empty()) return std::nullopt;
  return part;
}

// "role:pos" and the order's stations in line order.
std::vector<std::string> topics_of(const std::optional<store::OrderRow>& order) {
  std::vector<std::string> stations;
  if (order)
    for (const auto& line : order->state.lines)
      if (line.station) stations.push_back(*line.station);
  return hub::order_topics(stations);
}

// "orders://changed" for the order, as it now stands, in the push log.
RestResult<void> append_order_changed(Connection& conn, const std::string& order_id, pos_core::clock::Instant at) {
  // Loaded again here, after the caller's writes, so the stations are those now stored.
  const auto order = TRY(store::load_order(conn, order_id));
  TRY(pos_core::hub::push::append(
      conn,
      pos_core::hub::push::PushEvent{std::string(kExtenderName), std::string(kOrdersChanged), topics_of(order),
                                     hub::orders_changed_data({order_id})},
      at));
  return {};
}

}  // namespace

RestResult<std::optional<Settlement>> read_settlement(std::string_view invoice_local_id, const json::Value& data) {
  const json::Value* bill = data.is_object() ? data.find("bill") : nullptr;
  if (!bill || !bill->is_object()) return std::optional<Settlement>{};
  Settlement s;
  PendingSettle& p = s.pending;
  p.order_local_id = TRY(required_text(data, "order_local_id"));
  p.shares = shares_of(data);
  s.invoice_local_id = std::string(invoice_local_id);
  s.payable = TRY(amount(*bill, "payable"));
  p.part_id = TRY(required_text(*bill, "part_id"));
  if (const json::Value* parts = bill->find("equal_parts"); parts && parts->is_array())
    for (const json::Value& e : parts->as_array())
      if (const std::string* t = e.if_string()) p.equal_parts.push_back(*t);
  p.amount = TRY(amount(*bill, "amount"));
  p.earlier_amount = TRY(amount(*bill, "earlier_amount"));
  if (const json::Value* request = bill->find("request")) p.request = *request;
  if (const json::Value* copy = bill->find("copy_lines")) {
    // One unreadable line drops the whole list, since a partial copy would look as if the till had
    // not charged the missing lines. An empty list still counts as present, which matters to the
    // charge check in `relay`.
    auto lines = json::Codec<std::vector<charges::CopyLine>>::read(*copy);
    if (lines) p.copy_lines = std::move(*lines);
  }
  // Must follow the fields above, because it reads the part id, the amount and the shares from
  // `p`.
  p.paid_part = paid_part_of(data, p);
  return std::optional<Settlement>(std::move(s));
}

std::optional<std::string> receipt_of(const json::Value& bill) {
  const json::Value* v = bill.is_object() ? bill.find("receipt_no") : nullptr;
  const std::string* s = v ? v->if_string() : nullptr;
  if (!s || s->empty()) return std::nullopt;
  return *s;
}

void SettleRelay::set_clock(std::shared_ptr<const pos_core::clock::Clock> clock) const {
  std::lock_guard lock(clock_mu_);
  clock_ = std::move(clock);
}

pos_core::Result<void> SettleRelay::relayed(Connection& conn, const json::Value& invoice,
                                            const json::Value& entry) const {
  return error::to_core_result(relay(conn, invoice, entry));
}

RestResult<pos_core::clock::Instant> SettleRelay::clock_now() const {
  // The pointer is copied under the lock and the clock is read after it. A `set_clock` in between
  // cannot destroy the clock in use, because the copy keeps it alive.
  std::shared_ptr<const pos_core::clock::Clock> clock;
  {
    std::lock_guard lock(clock_mu_);
    clock = clock_;
  }
  if (!clock) return error::fail(RestError(ErrorCode::Internal, std::string(kClockMissing)));
  return clock->now();
}

RestResult<void> SettleRelay::relay_return(Connection& conn, const json::Value& invoice) const {
  std::vector<std::string> sales;
  for (std::string_view key : {"return_against_local_id", "return_against"}) {
    const json::Value* v = invoice.is_object() ? invoice.find(key) : nullptr;
    if (const std::string* s = v ? v->if_string() : nullptr; s && !s->empty()) sales.push_back(*s);
  }
  // Comes before the clock is asked for, so a return that names no sale succeeds even without one.
  if (sales.empty()) return {};
  const auto at = TRY(clock_now());
  const std::vector<std::string> orders = TRY(record_return(conn, sales, at));
  // A refused sale given back in full: the till's money went back.
  std::vector<std::string> ended;
  for (const std::string& key : sales) {
    // The return being relayed is already counted. For a refused sale of 2, a return of 1 leaves
    // the refusal standing and a second return of 1 ends it.
    const auto left = TRY(pos_core::repo::invoice::left_of_sale(conn, key));
    if (!left || !left->returned_in_full()) continue;
    // Looked up by the sale's own local id, whichever key found the sale.
    if (const auto refusal = TRY(store::end_relay_refusal(conn, left->local_id, "given_back", std::nullopt, "", at)))
      ended.push_back(refusal->order_local_id);
  }
  // Orders already in `orders` are skipped because the loop below announces them; otherwise they
  // would get two events.
  for (const std::string& order_id : ended)
    if (std::find(orders.begin(), orders.end(), order_id) == orders.end()) {
      TRY(append_order_changed(conn, order_id, at));
      shared_->mark_changed({order_id});
    }
  for (const std::string& order_id : orders) TRY(append_order_changed(conn, order_id, at));
  if (!orders.empty()) shared_->mark_changed(orders);
  return {};
}

RestResult<void> SettleRelay::relay(Connection& conn, const json::Value& invoice, const json::Value& entry) const {
  if (pos_core::hub::service::pv_flag(invoice, "is_return")) return relay_return(conn, invoice);
  const json::Value* id = invoice.is_object() ? invoice.find("local_id") : nullptr;
  const std::string invoice_id = id && id->is_string() ? id->as_string() : std::string();
  const json::Value* bill = entry.is_object() ? entry.find("bill") : nullptr;
  if (!bill || !bill->is_object()) {
    kLog.info(std::string(kNoBill), {pos_core::logging::text("invoice", invoice_id)});
    return {};
  }
  if (invoice_id.empty()) return error::fail(RestError(ErrorCode::Validation, "The relayed invoice has no local id"));
  auto read = TRY(read_settlement(invoice_id, entry));
  // `*read` holds a value here: `read_settlement` gives none only when the bill is not an object,
  // which was ruled out above.
  const Settlement settlement = std::move(*read);
  const std::string& order_id = settlement.pending.order_local_id;

  const auto now = TRY(clock_now());

  // Taken before recording, because `merged_away` needs the state from before the sale and
  // recording may change the order.
  const auto before = TRY(store::load_order(conn, order_id));
  // The money is taken whatever the hub's order is now: a sale for an
  // order no longer open is kept on it and put before the manager.
  auto recording = record_settlement(conn, settlement, now, OnFinished::Keep);
  // The part is paid there by another sale: the till took money the bill
  // does not need. Nothing of the sale is recorded on the bill; the refusal
  // stays named as a problem on both devices until that money goes back.
  if (!recording && recording.error().kind == ErrorCode::Conflict)
    return keep_refused(conn, settlement, *bill, recording.error().message, now);
  // Conflicts have left already. Any other error goes back to the core, which rolls back what the
  // relay wrote.
  if (!recording) return error::fail(std::move(recording).error());
  const Recorded recorded = *recording;
  // A repeat of a recorded invoice stops here, so a hold taken again since the first relay stays.
  if (!recorded.recorded) return {};
  TRY(release_holds(conn, settlement, recorded));

  // Stays empty when no check was written, and the shared count is then left alone.
  std::optional<std::int64_t> gaps;
  const bool merged_away = before && before->state.status == "void" && before->state.merged_into;
  // A bill from the till's copy gets a check only if it settles the hub's order: on an order of
  // 16.50, a copy lacking the cola leaves that line due and opens none. A merged order comes here
  // even without copy lines, with an empty list, and takes this branch before the one for finished
  // orders.
  if ((recorded.settles_order && settlement.pending.copy_lines) || merged_away) {
    static const std::vector<charges::CopyLine> kNoLines;
    TRY(charges::record(conn, invoice_id, order_id, receipt_of(*bill),
                        settlement.pending.copy_lines ? *settlement.pending.copy_lines : kNoLines, now));
    // Loaded again because recording may have changed the order. If the hub has no such order, the
    // check stays recorded but is not compared.
    if (const auto order = TRY(store::load_order(conn, order_id))) TRY(charges::check(conn, order->state, now));
    // Counts gaps over all orders, not this one alone.
    gaps = TRY(charges::open_count(conn));
  } else if (recorded.finished_status) {
    // For example, 5.00 taken for an order voided meanwhile becomes a gap of 5.00 with the order
    // status "void".
    TRY(charges::record_taken_after(conn, invoice_id, order_id, receipt_of(*bill), *recorded.finished_status,
                                    settlement.payable, now));
    gaps = TRY(charges::open_count(conn));
  }

  TRY(append_order_changed(conn, order_id, now));
  // Told last, once everything the relay writes is written.
  shared_->mark_changed({order_id});
  if (gaps) shared_->set_open_charges(*gaps);
  return {};
}

RestResult<void> SettleRelay::keep_refused(Connection& conn, const Settlement& settlement, const json::Value& bill,
                                          const std::string& reason, pos_core::clock::Instant now) const {
  const std::string& order_id = settlement.pending.order_local_id;
  // A false answer means there is no new refusal to tell, as when the same sale is relayed again,
  // so nothing is logged or announced.
  if (!TRY(ledger::refuse_relayed(conn, sale_to_record(settlement), settlement.payable,
                                  receipt_of(bill).value_or(""), reason, now)))
    return {};
  kLog.warn("a till's sale refused: " + reason, {pos_core::logging::text("order", order_id),
                                                 pos_core::logging::text("invoice", settlement.invoice_local_id)});
  TRY(append_order_changed(conn, order_id, now));
  shared_->mark_changed({order_id});
  return {};
}

}  // namespace restaurant_core::settle
