/*
 * Compares a bill's progress before and after its invoice and turns the payment rows of newly
 * invoiced parts into signed entries on the open shift. The helpers pick out the rows that hold
 * money; the main function pairs the two progresses by part, chooses the list of rows by carrier
 * and builds a key for each entry. The shift is read on first need and shared by all rows of the
 * call.
 */
#include "restaurant_core/store/drawer_shares.hpp"

#include <fmt/format.h>

#include "pos_core/base/text.hpp"
#include "pos_core/repo/drawer_share.hpp"
#include "pos_core/repo/shift.hpp"

namespace restaurant_core::store {

namespace json = pos_core::json;
using pos_core::Decimal;
using pos_core::db::Connection;

namespace drawer_shares_detail {

// The pointer looks into the row, so the row must outlive it.
const std::string* row_text(const json::Value& row, std::string_view key) {
  const json::Value* v = row.is_object() ? row.find(key) : nullptr;
  return v ? v->if_string() : nullptr;
}

// The row's mode and money, when it moves money in a drawer.
std::optional<std::pair<std::string, Decimal>> money_of(const json::Value& row) {
  const std::string* mode = row_text(row, "mode_of_payment");
  const std::string* amount = row_text(row, "amount");
  if (!mode || !amount || mode->empty()) return std::nullopt;
  // An amount that is not a number, or is zero, leaves nothing to record.
  auto value = Decimal::from_text(pos_core::text::trim(*amount));
  if (!value || value->is_zero()) return std::nullopt;
  return std::pair{*mode, *value};
}

}  // namespace drawer_shares_detail

RestResult<std::size_t> keep_drawer_shares(Connection& conn, std::string_view order_local_id,
                                           const std::optional<BillProgress>& before, const BillProgress& after,
                                           Carrier carrier, pos_core::clock::Instant now) {
  using drawer_shares_detail::money_of;
  using drawer_shares_detail::row_text;
  if (!before) return std::size_t{0};
  std::size_t written = 0;
  std::optional<pos_core::repo::shift::ShiftRow> shift;
  bool shift_read = false;
  for (const auto& [part, invoice] : before->paid) {
    if (!invoice.empty()) continue;
    auto now_paid = after.paid.find(part);
    if (now_paid == after.paid.end() || now_paid->second.empty()) continue;
    const std::string& carried_by = now_paid->second;
    const bool here = carrier == Carrier::ThisDevice;
    // Here: the shares other devices took; elsewhere: this device's own.
    const std::vector<json::Value>& rows = here ? before->elsewhere : before->payments;
    std::size_t place = 0;
    for (const json::Value& row : rows) {
      if (elsewhere_part(row) != std::optional<std::string>(part)) continue;
      // Counted before the money check, so a row that moves nothing still takes its place: after
      // an on-account row, a cash row of the same part is place 2. The key relies on this staying
      // the same between calls.
      ++place;
      const auto money = money_of(row);
      if (!money) continue;
      if (!shift_read) {
        shift = TRY(pos_core::repo::shift::current(conn));
        shift_read = true;
      }
      if (!shift) return written;
      pos_core::repo::drawer_share::DrawerShare share;
      // The first row of part-2 under INV-1 gives "INV-1/part-2/1/out".
      share.key = fmt::format("{}/{}/{}/{}", carried_by, part, place, here ? "out" : "in");
      share.shift_local_id = shift->local_id;
      share.invoice_local_id = carried_by;
      share.order_local_id = std::string(order_local_id);
      share.mode_of_payment = money->first;
      // The sale stored here counts 64.40 that another drawer holds, so -64.40 cancels it.
      share.amount = here ? -money->second : money->second;
      share.precision = shift->precision;
      if (here) {
        share.device_id = elsewhere_device(row).value_or("");
        const std::string* name = row_text(row, "device_name");
        share.device_name = name ? *name : share.device_id;
      }
      if (TRY(pos_core::repo::drawer_share::record(conn, share, now))) ++written;
    }
  }
  return written;
}

}  // namespace restaurant_core::store
