/*
 * Adds up the store control events that the audit trail holds for one shift and shapes the totals
 * as JSON. store_controls makes a single pass over the matching audit rows, and
 * store_controls_payload then only arranges the finished figures.
 */
#include "pos_core/service/store_controls.hpp"

#include "pos_core/base/money.hpp"
#include "pos_core/repo/invoice.hpp"

namespace pos_core::service::approvals {

Result<StoreControls> store_controls(db::Connection& conn, std::string_view shift_local_id,
                                     std::uint32_t precision) {
  auto st = TRY(conn.prepare(
      "SELECT event_type, json_extract(detail_json, '$.amount') FROM audit_event\n"
      "         WHERE entity_type = 'Store Control' AND json_extract(detail_json, '$.shift') = ?1"));
  TRY(st.bind(1, shift_local_id));
  StoreControls c;
  Decimal voided;
  Decimal cleared;
  while (TRY(st.step())) {
    const std::string event = st.text(0);
    const std::optional<std::string> amount_text = st.opt_text(1);
    // An event without an amount adds zero but is still counted.
    const Decimal amount = amount_text ? repo::invoice::dec(*amount_text) : Decimal();
    if (event == "line_voided") {
      ++c.line_voids;
      // A sum that cannot be held fails the whole call instead of giving a wrong total.
      voided = TRY(Decimal::checked_add(voided, amount));
    } else if (event == "bill_cleared") {
      ++c.bill_clears;
      cleared = TRY(Decimal::checked_add(cleared, amount));
    } else if (event == "no_sale") {
      ++c.no_sales;
    } else if (event == "approval_used") {
      ++c.approvals;
    }
  }
  // Formatted once after the loop, so rounding cannot build up from row to row.
  c.line_voids_amount = money::fmt(voided, precision);
  c.bill_clears_amount = money::fmt(cleared, precision);
  return c;
}

json::Value store_controls_payload(const StoreControls& c) {
  // Voids and clears carry an amount beside their count; approvals and no-sales are bare counts.
  auto part = [](std::uint32_t count, const std::string& amount) {
    json::Value o = json::Value::object();
    o.push_member("amount", json::Value(amount));
    o.push_member("count", json::Value(count));
    return o;
  };
  json::Value v = json::Value::object();
  v.push_member("approvals", json::Value(c.approvals));
  v.push_member("bill_clears", part(c.bill_clears, c.bill_clears_amount));
  v.push_member("line_voids", part(c.line_voids, c.line_voids_amount));
  v.push_member("no_sales", json::Value(c.no_sales));
  return v;
}

}  // namespace pos_core::service::approvals
