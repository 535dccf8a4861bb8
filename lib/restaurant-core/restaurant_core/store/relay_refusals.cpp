/*
 * Keeps refused sales as pairs of audit rows instead of in a table of their own: one row opens a
 * refusal, a later one for the same invoice ends it, and what stands is worked out on each read.
 * keep_relay_refusal and end_relay_refusal both consult relay_refusals_standing before they write.
 * detail_of and refusal_from are the two halves of one JSON shape, used for the audit row and for
 * the list sent to a till, so a key changed in one must change in the other.
 */
#include "restaurant_core/store/relay_refusals.hpp"

#include <algorithm>

#include "pos_core/base/money.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/hub_registry.hpp"
#include "restaurant_core/store/events.hpp"

namespace restaurant_core::store {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {

// Each "invoice_relay_refused" row with no later end of its invoice.
constexpr std::string_view kStanding =
    "SELECT r.entity_id, r.detail_json, r.created_at FROM audit_event r WHERE r.event_type = 'invoice_relay_refused' "
    "AND NOT EXISTS (SELECT 1 FROM audit_event e WHERE e.event_type = 'invoice_relay_refused_ended' AND e.id > r.id "
    "AND json_extract(e.detail_json, '$.invoice') = json_extract(r.detail_json, '$.invoice')) ORDER BY r.id";

// A missing key, a value that is not a string and a v that is not an object all give an empty
// string, so callers cannot tell these apart from a stored empty text.
std::string text_of(const json::Value& v, std::string_view key) {
  const json::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m && m->is_string() ? m->as_string() : std::string();
}

// Elements that are not strings are dropped one by one and the rest keep their order: ["Card", 3]
// reads as just Card.
std::vector<std::string> texts_of(const json::Value& v, std::string_view key) {
  std::vector<std::string> out;
  const json::Value* m = v.is_object() ? v.find(key) : nullptr;
  if (m && m->is_array())
    for (const json::Value& e : m->as_array())
      if (const std::string* s = e.if_string()) out.push_back(*s);
  return out;
}

json::Value texts(const std::vector<std::string>& list) {
  json::Value out = json::Value::array();
  for (const std::string& s : list) out.push(s);
  return out;
}

// Keeps the first appearance of each mode, with an empty one standing for House Account: Card,
// empty, Card gives Card, House Account.
void add_mode(std::vector<std::string>& modes, std::string mode) {
  if (mode.empty()) mode = "House Account";
  if (std::find(modes.begin(), modes.end(), mode) == modes.end()) modes.push_back(std::move(mode));
}

}  // namespace

// The relayed copies are searched first, so an id found in branch_invoice is answered from there
// and sales_invoice is not read.
RestResult<std::optional<SaleSeen>> sale_of(Connection& conn, std::string_view invoice_local_id) {
  {
    auto st = TRY(conn.prepare("SELECT device_id, rounded_total, payload_json FROM branch_invoice WHERE local_id = ?1"));
    TRY(st.bind_all(invoice_local_id));
    if (TRY(st.step())) {
      // The device id fills the name too, as a fallback until terminal_name_of finds a better one
      // below.
      SaleSeen out{std::string(invoice_local_id), st.text(0), st.text(0), st.text(1), {}};
      // A payload that does not parse, or has no payments array, leaves the modes empty; the sale
      // is still answered with its device and amount.
      if (auto payload = json::parse(st.text(2)); payload && payload->is_object())
        if (const json::Value* rows = payload->find("payments"); rows && rows->is_array())
          for (const json::Value& row : rows->as_array()) add_mode(out.modes, text_of(row, "mode_of_payment"));
      if (auto name = TRY(pos_core::repo::branch::terminal_name_of(conn, out.device_id))) out.device_name = *name;
      return std::optional<SaleSeen>(std::move(out));
    }
  }
  auto st = TRY(conn.prepare(
      "SELECT rounded_total_minor, currency_precision FROM sales_invoice WHERE local_id = ?1 AND is_return = 0"));
  TRY(st.bind_all(invoice_local_id));
  if (!TRY(st.step())) return std::optional<SaleSeen>{};
  SaleSeen out{std::string(invoice_local_id), "", "", "", {}};
  // This table holds the total in minor units, so it is turned into text to match the other
  // branch: 12535 at precision 2 becomes 125.35.
  out.amount = pos_core::money::fmt_minor(st.int64(0), static_cast<std::uint32_t>(st.int64(1)));
  // Rows of zero amount are left out, so a mode that took no money is not listed as having paid.
  auto modes = TRY(conn.prepare(
      "SELECT mode_of_payment FROM sales_invoice_payment WHERE invoice_local_id = ?1 AND amount_minor <> 0 ORDER BY idx"));
  TRY(modes.bind_all(invoice_local_id));
  while (TRY(modes.step())) add_mode(out.modes, modes.text(0));
  return std::optional<SaleSeen>(std::move(out));
}

namespace {

// The time and the order id are not part of the detail: in the audit row they are columns of their
// own, and to_json puts them beside it.
json::Value detail_of(const RelayRefusal& refusal) {
  json::Value paid_by = json::Value::object();
  paid_by.push_member("invoice", refusal.paid_by.invoice);
  paid_by.push_member("device_id", refusal.paid_by.device_id);
  paid_by.push_member("device_name", refusal.paid_by.device_name);
  paid_by.push_member("amount", refusal.paid_by.amount);
  paid_by.push_member("modes", texts(refusal.paid_by.modes));
  json::Value detail = json::Value::object();
  detail.push_member("invoice", refusal.sale.invoice);
  detail.push_member("part_id", refusal.part_id);
  detail.push_member("device_id", refusal.sale.device_id);
  detail.push_member("device_name", refusal.sale.device_name);
  detail.push_member("amount", refusal.sale.amount);
  detail.push_member("modes", texts(refusal.sale.modes));
  detail.push_member("receipt_no", refusal.receipt_no);
  detail.push_member("paid_by", std::move(paid_by));
  detail.push_member("reason", refusal.reason);
  return detail;
}

// Missing members become empty texts or lists instead of errors, and without a paid_by object that
// sale stays default-constructed.
RelayRefusal refusal_from(std::string order_local_id, const json::Value& detail, std::string at) {
  RelayRefusal r;
  r.order_local_id = std::move(order_local_id);
  r.part_id = text_of(detail, "part_id");
  r.sale = SaleSeen{text_of(detail, "invoice"), text_of(detail, "device_id"), text_of(detail, "device_name"),
                    text_of(detail, "amount"), texts_of(detail, "modes")};
  if (const json::Value* by = detail.is_object() ? detail.find("paid_by") : nullptr; by && by->is_object())
    r.paid_by = SaleSeen{text_of(*by, "invoice"), text_of(*by, "device_id"), text_of(*by, "device_name"),
                         text_of(*by, "amount"), texts_of(*by, "modes")};
  r.receipt_no = text_of(detail, "receipt_no");
  r.reason = text_of(detail, "reason");
  r.at = std::move(at);
  return r;
}

}  // namespace

json::Value to_json(const std::vector<RelayRefusal>& list) {
  json::Value out = json::Value::array();
  for (const RelayRefusal& r : list) {
    json::Value one = json::Value::object();
    one.push_member("order", r.order_local_id);
    one.push_member("at", r.at);
    one.push_member("refusal", detail_of(r));
    out.push(std::move(one));
  }
  return out;
}

std::vector<RelayRefusal> refusals_from(const json::Value& list) {
  std::vector<RelayRefusal> out;
  if (!list.is_array()) return out;
  for (const json::Value& one : list.as_array()) {
    const json::Value* detail = one.is_object() ? one.find("refusal") : nullptr;
    // The order and the invoice are what identify a refusal, so an entry lacking either is passed
    // over while its neighbours are still read.
    if (!detail || !detail->is_object() || text_of(one, "order").empty() || text_of(*detail, "invoice").empty())
      continue;
    out.push_back(refusal_from(text_of(one, "order"), *detail, text_of(one, "at")));
  }
  return out;
}

// Only the invoice is compared, so a second refusal of it with another part or reason writes
// nothing while the first stands. The check and the write are separate statements; the caller's
// transaction is what holds them together.
RestResult<bool> keep_relay_refusal(Connection& conn, const RelayRefusal& refusal, pos_core::clock::Instant now) {
  for (const RelayRefusal& r : TRY(relay_refusals_standing(conn)))
    if (r.sale.invoice == refusal.sale.invoice) return false;
  TRY(pos_core::repo::audit::record(conn, kRelayRefused, kOrderAggregate, refusal.order_local_id, detail_of(refusal),
                                    std::nullopt, now));
  return true;
}

RestResult<std::vector<RelayRefusal>> relay_refusals_standing(Connection& conn) {
  // An end closes only refusals with a smaller row id. With a refusal at row 5, its end at 8 and a
  // new refusal at 9, row 5 is left out and row 9 stands.
  auto st = TRY(conn.prepare(kStanding));
  std::vector<RelayRefusal> out;
  while (TRY(st.step())) {
    auto detail = json::parse(st.text(1));
    if (!detail || !detail->is_object()) continue;
    out.push_back(refusal_from(st.text(0), *detail, st.text(2)));
  }
  return out;
}

RestResult<std::optional<RelayRefusal>> end_relay_refusal(Connection& conn, std::string_view invoice_local_id,
                                                          std::string_view how, const std::optional<std::string>& by,
                                                          std::string_view reason, pos_core::clock::Instant now) {
  std::optional<RelayRefusal> standing;
  // The list is a temporary of this call, so the match can be moved out of it; if several stood
  // for one invoice, the newest would be kept.
  for (RelayRefusal& r : TRY(relay_refusals_standing(conn)))
    if (r.sale.invoice == invoice_local_id) standing = std::move(r);
  if (!standing) return standing;
  json::Value detail = json::Value::object();
  // The standing query pairs the two rows by this member, so without it the refusal would go on
  // standing.
  detail.push_member("invoice", std::string(invoice_local_id));
  detail.push_member("how", std::string(how));
  detail.push_member("device_name", standing->sale.device_name);
  detail.push_member("amount", standing->sale.amount);
  detail.push_member("modes", texts(standing->sale.modes));
  detail.push_member("reason", std::string(reason));
  TRY(pos_core::repo::audit::record(conn, kRelayRefusalEnded, kOrderAggregate, standing->order_local_id, detail,
                                    by ? std::optional<std::string_view>(*by) : std::nullopt, now));
  // This is the refusal as read before its end was written, so the caller still has its order,
  // part and paying sale.
  return standing;
}

}  // namespace restaurant_core::store
