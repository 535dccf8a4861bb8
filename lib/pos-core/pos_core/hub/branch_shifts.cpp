/*
 * Lists the outlet's shifts by joining the hub's own with those its tills pushed. branch_shifts
 * loads both, turns each stored payload into a view with branch_shift_view, then sorts the whole
 * and cuts it to the limit. shift_limit reads that limit from the request. Missing or mistyped
 * payload fields become empty text, zero or unset values, but a payload that is not JSON fails the
 * whole list.
 */
#include "pos_core/hub/branch_shifts.hpp"

#include <algorithm>
#include <limits>

#include "pos_core/hub/service.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/hub_registry.hpp"
#include "pos_core/service/payload/shift.hpp"
#include "pos_core/service/shifts/view.hpp"

namespace pos_core::hub::service {

namespace {

// Accepts both integer kinds, as a non-negative number may be held as either. Negative numbers,
// floats and text give nothing.
std::optional<std::uint64_t> whole(const json::Value* v) {
  if (!v) return std::nullopt;
  if (v->kind() == json::Kind::U64) return v->as_u64();
  if (v->kind() == json::Kind::I64 && v->as_i64() >= 0) return static_cast<std::uint64_t>(v->as_i64());
  return std::nullopt;
}

const json::Value* member(const json::Value& payload, std::string_view key) {
  return payload.is_object() ? payload.find(key) : nullptr;
}

std::uint32_t count_of(const json::Value& payload, std::string_view key) {
  const auto n = whole(member(payload, key));
  if (!n) return 0;
  // Capped before the cast, because 4294967296 would otherwise wrap to 0.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(*n, std::numeric_limits<std::uint32_t>::max()));
}

std::string text_of(const json::Value& payload, std::string_view key) { return pv_str(payload, key).value_or(""); }

// key picks which figure of each payment row is read. The expected, counted and difference lists
// come from the same rows, so they have the same modes in the same order.
std::vector<types::ShiftAmount> amounts(const json::Value& payload, std::string_view key) {
  std::vector<types::ShiftAmount> out;
  const json::Value* payments = member(payload, "payments");
  if (!payments || !payments->is_array()) return out;
  for (const auto& p : payments->as_array()) out.push_back({text_of(p, "mode_of_payment"), text_of(p, key)});
  return out;
}

}  // namespace

// An explicit 0 is returned as 0, not as the default; branch_shifts raises it to 1 for its own
// cut.
std::uint32_t shift_limit(const json::Value& params) {
  const auto n = whole(member(params, "limit"));
  if (!n) return kDefaultShiftLimit;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(*n, std::numeric_limits<std::uint32_t>::max()));
}

types::ShiftView branch_shift_view(const json::Value& payload, types::DocSyncState sync_state,
                                   std::optional<std::string> erp_name, std::optional<std::string> till_name) {
  types::ShiftView v;
  v.local_id = text_of(payload, "local_id");
  v.shift_number = text_of(payload, "shift_number");
  v.cashier = text_of(payload, "cashier");
  // Fixed and not read from the payload, so this view is right for closed shifts alone.
  v.status = types::ShiftStatus::Closed;
  v.opened_at = text_of(payload, "opened_at");
  v.closed_at = pv_str(payload, "closed_at");
  v.opening_float = text_of(payload, "opening_float");
  v.sales_count = count_of(payload, "sales_count");
  v.returns_count = count_of(payload, "returns_count");
  v.sales_total = text_of(payload, "sales_total");
  v.returns_total = text_of(payload, "returns_total");
  v.net_total = text_of(payload, "net_total");
  v.tax_total = text_of(payload, "tax_total");
  v.expected = amounts(payload, "expected");
  v.counted = amounts(payload, "counted");
  v.difference = amounts(payload, "difference");
  v.paid_out = pos_core::service::payload::rows_with(payload, "paid_out");
  v.expense_count = count_of(payload, "expense_count");
  v.received = pos_core::service::payload::rows_with(payload, "received");
  v.on_account = pos_core::service::payload::shift_on_account(payload);
  v.notes = pv_str(payload, "notes");
  v.sync_state = sync_state;
  v.erp_name = std::move(erp_name);
  v.till_name = std::move(till_name);
  return v;
}

Result<std::vector<types::ShiftView>> branch_shifts(db::Connection& conn, std::uint32_t limit) {
  const std::size_t working = std::clamp<std::uint32_t>(limit, 1, kMaxShiftLimit);
  const auto device = TRY(repo::device::load(conn));
  // Without a device record the hub's own shifts have no till name.
  const std::optional<std::string> hub_name = device ? device->device_name : std::nullopt;

  std::vector<types::ShiftView> out = TRY(pos_core::service::shifts::list_shifts(conn, limit));
  for (auto& s : out) s.till_name = hub_name;

  // Up to the full limit is read from the tills, since the newest shifts may all be theirs. With a
  // limit of 50, 20 own and 50 pushed shifts make 70, which are cut to 50 below.
  auto rows = TRY(repo::branch::list_shifts(conn, static_cast<std::int64_t>(working)));
  for (auto& row : rows) {
    auto payload = json::parse(row.payload_json);
    if (!payload) return error::fail(error::internal("serialization error: " + payload.error().message));
    auto name = TRY(repo::branch::terminal_name_of(conn, row.device_id));
    out.push_back(branch_shift_view(*payload, row.sync_state, std::move(row.erp_name), std::move(name)));
  }
  // opened_at is compared as text, so newest first depends on both sources writing times in one
  // sortable form. The sort is stable: at equal times the hub's own shifts, added first, stay
  // ahead. An empty time goes last.
  std::stable_sort(out.begin(), out.end(),
                   [](const types::ShiftView& a, const types::ShiftView& b) { return a.opened_at > b.opened_at; });
  // Must follow the sort, or pushed shifts would be dropped for being at the end rather than for
  // being older.
  if (out.size() > working) out.resize(working);
  return out;
}

}  // namespace pos_core::hub::service
