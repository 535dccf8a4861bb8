/*
 * Compares an order's lines before and after a void, sums what the void took off and stores the
 * sums as one audit row. One entry point picks the lines by their change of status between two
 * records, the other by a list of ids. Both gather pointers into the caller's records and hand
 * them to the same row writer, so those records must stay unchanged until it returns. The earlier
 * record has to be loaded before the void is stored, as loading reads the order as it then stands.
 */
#include "restaurant_core/service/orders/void_record.hpp"

#include <algorithm>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/repo/audit.hpp"
#include "restaurant_core/store/events.hpp"
#include "restaurant_core/store/orders.hpp"

namespace restaurant_core::service::void_record {

namespace json = pos_core::json;
using pos_core::Decimal;

namespace {

// a + b, or a unchanged when the sum does not fit.
Decimal add(const Decimal& a, const Decimal& b) {
  auto s = Decimal::checked_add(a, b);
  return s ? *s : a;
}

// The line of `lines` with this id, if any.
const record::OrderLineRecord* line_with(const std::vector<record::OrderLineRecord>& lines, const std::string& id) {
  auto it = std::find_if(lines.begin(), lines.end(), [&](const record::OrderLineRecord& l) { return l.line_id == id; });
  // The pointer leads into `lines` itself, so it holds only while that vector is neither changed
  // nor destroyed.
  return it == lines.end() ? nullptr : &*it;
}

// The row for `cancelled` (each line as its amounts stood before the void).
RestResult<void> write_row(pos_core::db::Connection& conn, const std::optional<std::string>& actor,
                           const std::optional<std::string>& approver, const record::OrderRecord& after,
                           const std::vector<const record::OrderLineRecord*>& cancelled,
                           pos_core::clock::Instant now) {
  if (cancelled.empty()) return {};
  Decimal qty, amount;
  for (const auto* line : cancelled) {
    // A line whose value is no decimal still counts in "lines": quantities "1.000", "2" and "oops"
    // give 3 lines with a quantity of 3.
    qty = add(qty, pos_core::money::or_zero(line->qty));
    amount = add(amount, pos_core::money::or_zero(line->amount));
  }
  json::Value detail = json::Value::object();
  detail.push_member("order", after.local_id);
  detail.push_member("lines", static_cast<std::uint64_t>(cancelled.size()));
  // Only the quantity is normalized: 1.000 + 2 prints as "3", while the amounts 12.500 + 3.5 print
  // as "16.000".
  detail.push_member("qty", qty.normalize().to_string());
  detail.push_member("amount", amount.to_string());
  detail.push_member("whole_order", after.status == "void");
  detail.push_member("approved_by", approver ? json::Value(*approver) : json::Value());
  // A failed insert goes back to the caller as an error, so a void sharing the transaction can be
  // rolled back with it.
  TRY(pos_core::repo::audit::record(conn, kOrderVoided, store::kOrderAggregate, after.local_id, detail,
                                    actor ? std::optional<std::string_view>(*actor) : std::nullopt, now));
  return {};
}

}  // namespace

RestResult<void> write(pos_core::db::Connection& conn, const std::optional<std::string>& actor,
                       const std::optional<std::string>& approver, const record::OrderRecord& before,
                       const record::OrderRecord& after, pos_core::clock::Instant now) {
  std::vector<const record::OrderLineRecord*> cancelled;
  for (const auto& line : after.lines) {
    if (line.status != "cancelled") continue;
    const auto* earlier = line_with(before.lines, line.line_id);
    // A line cancelled in both records belongs to an earlier void and would otherwise be counted
    // twice.
    if (earlier && earlier->status != "cancelled") cancelled.push_back(earlier);
  }
  return write_row(conn, actor, approver, after, cancelled, now);
}

RestResult<void> write_cancelled(pos_core::db::Connection& conn, const std::optional<std::string>& actor,
                                 const std::optional<std::string>& approver,
                                 const std::optional<record::OrderRecord>& before, const record::OrderRecord& after,
                                 const std::vector<std::string>& line_ids, pos_core::clock::Instant now) {
  const auto named = [&](const std::string& id) {
    return std::find(line_ids.begin(), line_ids.end(), id) != line_ids.end();
  };
  std::vector<const record::OrderLineRecord*> cancelled;
  for (const auto& line : after.lines) {
    if (line.status != "cancelled" || !named(line.line_id)) continue;
    // A cancelled line charges nothing: its amounts as this till knew them.
    const auto* earlier = before ? line_with(before->lines, line.line_id) : nullptr;
    // The earlier status is not checked here, as the ids already say what was cancelled. With "a"
    // at 68 before and 0 after, and "d" only in `after` at 4, the amount is 72.
    cancelled.push_back(earlier ? earlier : &line);
  }
  // A line the hub cancelled that this till's copy no longer holds (the
  // order was merged into another meanwhile, its lines going with it) was
  // still voided here: it counts at the amounts this till knew.
  if (before)
    for (const auto& line : before->lines)
      if (named(line.line_id) && line.status != "cancelled" && !line_with(after.lines, line.line_id))
        cancelled.push_back(&line);
  // With line ids unique in each record no line is counted twice, even if `line_ids` repeats one:
  // the first loop takes lines `after` holds, the second only lines it lacks.
  return write_row(conn, actor, approver, after, cancelled, now);
}

RestResult<std::optional<record::OrderRecord>> before_void(pos_core::db::Connection& conn, std::uint32_t places,
                                                           const json::Value& payload) {
  const json::Value* id = payload.is_object() ? payload.find("local_id") : nullptr;
  // A payload without a usable id gives an empty result, not an error; a failed load or an
  // unreadable record does come back as an error.
  if (!id || !id->is_string()) return std::optional<record::OrderRecord>{};
  auto row = TRY(store::load_order(conn, id->as_string()));
  if (!row) return std::optional<record::OrderRecord>{};
  return std::optional<record::OrderRecord>(
      TRY(record::order_record(row->state, places, row->erp_name, row->modified)));
}

}  // namespace restaurant_core::service::void_record
