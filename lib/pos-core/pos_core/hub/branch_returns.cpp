/*
 * Compares and merges what was sold on an invoice with what has been returned of it, line by line.
 * return_overrun tests a new return against the sale held here, server_invoice_from_branch writes
 * a held invoice out as a returnable one, and add_returned adds branch returns to an answer that
 * already has that form. All three work with ReturnedByLine, a map from line number to returned
 * quantity. The first two take a line's number from "line_no", or its position counted from 1, so
 * both must keep the same rule for quantities to land on the right line.
 */
#include "pos_core/hub/branch_returns.hpp"

#include <limits>

#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/erp/wire/de.hpp"
#include "pos_core/hub/branch_invoice_view.hpp"
#include "pos_core/hub/service.hpp"
#include "pos_core/repo/catalog.hpp"

namespace pos_core::hub::service {

namespace {

// Missing text becomes JSON null, so the key is still present in the answer.
json::Value opt(const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(); }

const json::Value* member(const json::Value& v, std::string_view key) { return v.is_object() ? v.find(key) : nullptr; }

// Floats, numeric strings and unsigned values above the signed 64-bit maximum give nothing, which
// lets the caller use its fallback instead of a wrapped number.
std::optional<std::int64_t> integer(const json::Value* v) {
  if (!v) return std::nullopt;
  if (v->kind() == json::Kind::I64) return v->as_i64();
  if (v->kind() == json::Kind::U64 && v->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v->as_u64());
  return std::nullopt;
}

// Map keys are 32-bit unsigned. A negative index is looked up as 0, and one too large for the key
// type counts as nothing returned rather than being cut down to another line's number.
Decimal returned_at(const repo::branch::ReturnedByLine& returned, std::int64_t idx) {
  const std::int64_t key = idx < 0 ? 0 : idx;
  if (key > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) return Decimal();
  auto found = returned.find(static_cast<std::uint32_t>(key));
  return found == returned.end() ? Decimal() : found->second;
}

Decimal at_least_zero(const Decimal& d) { return d.is_negative() ? Decimal() : d; }

// A number, or a string read as a decimal untrimmed; anything else 0.
Decimal figure(const json::Value* v) {
  if (!v) return Decimal();
  std::string text;
  if (v->is_number()) text = erp::wire::de::number_text(*v);
  else if (const std::string* s = v->if_string()) text = *s;
  else return Decimal();
  auto d = Decimal::from_text(text);
  return d ? *d : Decimal();
}

// Finds the sale by local id or server name; with neither there is no query. is_return = 0 keeps a
// return from being taken for the sale. A missing local id is bound as null, which equals no row.
Result<std::optional<repo::branch::BranchInvoiceRow>> held_sale(db::Connection& conn,
                                                                std::optional<std::string> local_id,
                                                                std::optional<std::string> erp_name) {
  if (!local_id && !erp_name) return std::optional<repo::branch::BranchInvoiceRow>{};
  auto st = TRY(conn.prepare("SELECT " + std::string(repo::branch::kBranchInvoiceColumns) + " FROM " +
                             std::string(repo::branch::kBranchInvoiceSource) +
                             " WHERE b.is_return = 0 AND (b.local_id = ?1 OR (?2 IS NOT NULL AND b.erp_name = ?2)) "
                             "LIMIT 1"));
  TRY(st.bind_all(local_id, erp_name));
  if (!TRY(st.step())) return std::optional<repo::branch::BranchInvoiceRow>{};
  return std::optional<repo::branch::BranchInvoiceRow>(repo::branch::invoice_from_row(st));
}

}  // namespace

Result<std::optional<ReturnOverrun>> return_overrun(db::Connection& conn, const json::Value& payload) {
  const auto sale = TRY(held_sale(conn, pv_str(payload, "return_against_local_id"), pv_str(payload, "return_against")));
  if (!sale) return std::optional<ReturnOverrun>{};
  auto sold_doc = json::parse(sale->payload_json);
  if (!sold_doc) return std::optional<ReturnOverrun>{};  // an unreadable copy: the server decides
  const std::optional<std::string_view> name =
      sale->erp_name ? std::optional<std::string_view>(*sale->erp_name) : std::nullopt;
  // Quantities taken back before this return. name is a view into sale, which therefore has to
  // outlive the call.
  const auto before = TRY(repo::branch::returned_by_line(conn, sale->local_id, name, std::nullopt));
  repo::branch::ReturnedByLine asked;
  repo::branch::add_return_lines(payload, asked);

  const json::Value* listed = member(*sold_doc, "items");
  if (!listed || !listed->is_array()) return std::optional<ReturnOverrun>{};
  std::optional<ReturnOverrun> out;
  bool any_left = false;
  std::int64_t position = 0;
  for (const auto& item : listed->as_array()) {
    ++position;
    const std::int64_t idx = integer(member(item, "line_no")).value_or(position);
    const Decimal now = returned_at(asked, idx);
    // Lines this return does not take are passed over before any_left is touched, so what remains
    // of them has no effect on nothing_left.
    if (!now.is_positive()) continue;
    // Sold 5 with 3 already returned leaves 2: a return of 2 passes and a return of 3 is an
    // overrun. The size of the sold quantity is used, whatever its sign.
    const Decimal left = at_least_zero(pv_dec(item, "qty").abs() - returned_at(before, idx));
    if (left.is_positive()) any_left = true;
    // The first overrun is kept, but the loop goes on because any_left needs the remaining lines.
    // If the first line has 0 left and a later line of the return has 1, nothing_left must come
    // out false.
    if (now <= left || out) continue;
    const std::string what = pv_str(item, "item_name").value_or(pv_str(item, "item_code").value_or("line"));
    out = ReturnOverrun{false, fmt::format("{} on invoice {} was already returned on another till: {} left to "
                                           "return, this return takes {}",
                                           what, sale->offline_number, money::fmt_plain(left), money::fmt_plain(now))};
  }
  // Can be set only after the loop, when all the lines of the sale have been seen.
  if (out) out->nothing_left = !any_left;
  return out;
}

// Builds the answer from the row's columns and its stored payload. The caller supplies returned
// and credited, and neither is worked out here. A member missing from the payload gives null or a
// default, not an error.
Result<json::Value> server_invoice_from_branch(db::Connection& conn, const repo::branch::BranchInvoiceRow& row,
                                               const repo::branch::ReturnedByLine& returned, const Decimal& credited) {
  auto parsed = json::parse(row.payload_json);
  if (!parsed) return error::fail(error::internal("serialization error: " + parsed.error().message));
  const json::Value& p = *parsed;
  const json::Value* totals = member(p, "client_totals");
  const json::Value* loyalty = member(p, "loyalty");

  json::Value out = json::Value::object();
  out.push_member("name", row.erp_name.value_or(row.local_id));
  out.push_member("branch_only", !row.erp_name);
  out.push_member("tavelo_local_id", row.local_id);
  out.push_member("tavelo_offline_number", row.offline_number);
  out.push_member("customer", row.customer.value_or(""));
  out.push_member("customer_local_id", opt(row.customer_local_id));
  out.push_member("customer_name", opt(row.customer_name));
  out.push_member("posting_date", row.posting_date);
  out.push_member("currency", row.currency);
  out.push_member("grand_total", totals ? opt(pv_str(*totals, "grand_total")) : json::Value());
  out.push_member("pos_profile", opt(pv_str(p, "pos_profile")));
  out.push_member("taxes_and_charges", opt(pv_str(p, "taxes_and_charges")));
  // An absent loyalty or on-account amount is written as "0", whereas an absent grand total above
  // is null.
  out.push_member("loyalty_amount", (loyalty ? pv_str(*loyalty, "amount") : std::nullopt).value_or("0"));
  out.push_member("on_account", pv_str(p, "on_account").value_or("0"));
  out.push_member("credited", money::fmt_plain(credited));

  json::Value items = json::Value::array();
  const json::Value* listed = member(p, "items");
  if (listed && listed->is_array()) {
    std::int64_t position = 0;
    for (const auto& item : listed->as_array()) {
      ++position;
      const std::int64_t idx = integer(member(item, "line_no")).value_or(position);
      const std::string code = pv_str(item, "item_code").value_or("");
      std::optional<std::string> name_ar;
      // A failed look-up or an unknown item leaves the Arabic name null, and the invoice is still
      // answered.
      if (auto known = repo::catalog::get_item(conn, code); known && *known) name_ar = (*known)->item_name_ar;
      const Decimal qty = pv_dec(item, "qty").abs();
      // Must use the same idx that is written to the line, since add_returned and the caller's map
      // identify lines by that number.
      const Decimal back = returned_at(returned, idx);
      json::Value line = json::Value::object();
      line.push_member("idx", idx);
      line.push_member("row_name", json::Value());
      line.push_member("item_code", code);
      line.push_member("item_name", opt(pv_str(item, "item_name")));
      line.push_member("item_name_ar", opt(name_ar));
      line.push_member("qty", money::fmt_plain(qty));
      for (const char* key : {"uom", "conversion_factor", "price_list_rate", "discount_percentage", "rate", "amount",
                              "item_tax_template"})
        line.push_member(key, opt(pv_str(item, key)));
      // returned_qty is shown as it stands and returnable_qty stops at zero: 2 sold and 3 returned
      // gives "3" and "0".
      line.push_member("returned_qty", money::fmt_plain(back));
      line.push_member("returnable_qty", money::fmt_plain(at_least_zero(qty - back)));
      line.push_member("is_free_item", pv_flag(item, "is_free_item"));
      line.push_member("batch_no", opt(pv_str(item, "batch_no")));
      line.push_member("expiry_date", opt(batch_expiry(conn, item)));
      items.as_array().push_back(std::move(line));
    }
  }
  out.push_member("items", std::move(items));
  const json::Value* payments = member(p, "payments");
  // Payments are copied as the payload has them; without that member the answer has an empty
  // array.
  out.push_member("payments", payments ? *payments : json::Value::array());
  return out;
}

// Changes the answer in place and adds to the figure it finds, so calling it twice with the same
// map would count the returns twice. An empty map or an answer without item lines is left
// untouched.
void add_returned(json::Value& answer, const repo::branch::ReturnedByLine& returned) {
  if (returned.empty() || !answer.is_object()) return;
  json::Value* items = answer.find("items");
  if (!items || !items->is_array() || items->as_array().empty()) return;
  for (auto& item : items->as_array()) {
    if (!item.is_object()) continue;
    // A line without a usable "idx" is looked up as 0 here, not by its position.
    const std::int64_t idx = integer(item.find("idx")).value_or(0);
    const std::int64_t key = idx < 0 ? 0 : idx;
    if (key > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) continue;
    auto found = returned.find(static_cast<std::uint32_t>(key));
    if (found == returned.end()) continue;
    const Decimal qty = figure(item.find("qty")).abs();
    // With qty 5, returned_qty 1 and 2 in the map, returned becomes 3 and returnable 2. Returnable
    // is worked out anew from qty, so the old returnable_qty is not read.
    const Decimal back = figure(item.find("returned_qty")).abs() + found->second;
    item.set("returned_qty", json::Value(money::fmt_plain(back)));
    item.set("returnable_qty", json::Value(money::fmt_plain(at_least_zero(qty - back))));
  }
}

}  // namespace pos_core::hub::service
