/*
 * Works out how much of an order's invoice money still stands by taking off the sales the POS core
 * reports as returned in full. One path edits a bill's progress in memory; the other gathers the
 * order's invoices from several places and subtracts the returned ones from its invoiced total.
 * standing_paid joins the two and prefers the bill progress, while order_of_sale goes the other
 * way, from a sale to its order. Nothing is written here, so a changed progress lasts only if the
 * caller saves it.
 */
#include "restaurant_core/store/standing.hpp"

#include <algorithm>
#include <set>

#include "pos_core/base/money.hpp"
#include "pos_core/repo/returns.hpp"

namespace restaurant_core::store {

namespace json = pos_core::json;
namespace returns = pos_core::repo::invoice;
using pos_core::Decimal;
using pos_core::db::Connection;

namespace {

Decimal at_least_zero(const Decimal& d) { return d.is_negative() ? Decimal() : d; }

}  // namespace

RestResult<BillProgress> standing_of(Connection& conn, BillProgress progress) {
  // One invoice can pay several parts, as in an equal split, so each is asked about once. An empty
  // name marks a share held without an invoice, which no return can undo.
  std::vector<std::string> invoices;
  for (const auto& [part, invoice] : progress.paid)
    if (!invoice.empty() && std::find(invoices.begin(), invoices.end(), invoice) == invoices.end())
      invoices.push_back(invoice);
  const std::set<std::string> returned = TRY(returns::returned_in_full(conn, invoices));
  if (returned.empty()) return progress;
  Decimal given_back;
  for (const std::string& invoice : returned) {
    // The part ids are copied out first because the erasing below changes the map they come from.
    std::vector<std::string> parts;
    for (const auto& [part, by] : progress.paid)
      if (by == invoice) parts.push_back(part);
    Decimal recorded;
    bool every_part_recorded = true;
    for (const std::string& part : parts) {
      if (const PaidPart* record = progress.part(part))
        recorded += pos_core::money::or_zero(record->amount);
      else
        every_part_recorded = false;
    }
    // The recorded amounts count only if every part of the invoice has a record, since a partial
    // sum would take off too little. Two shares of 64.40 give 128.80; without records the sale's
    // own total is used, so 175.95 less 128.80 leaves 47.15.
    if (every_part_recorded) {
      given_back += recorded;
    } else if (const auto sale = TRY(returns::left_of_sale(conn, invoice))) {
      given_back += sale->sold_total;
    }
    for (const std::string& part : parts) {
      progress.paid.erase(part);
      std::erase_if(progress.parts, [&](const PaidPart& record) { return record.part_id == part; });
    }
  }
  // With no part and no payment left the amount is set to plain "0", whatever the subtraction
  // gives. Otherwise the rest stays: 140.00 less 128.80 leaves 11.20 for a share still held.
  progress.paid_amount = progress.paid.empty() && progress.payments.empty()
                             ? std::string("0")
                             : at_least_zero(pos_core::money::or_zero(progress.paid_amount) - given_back).to_string();
  return progress;
}

BillProgress progress_for_payment(std::optional<BillProgress> standing, const json::Value& request) {
  // A share held without an invoice also sits in the paid map and so keeps the old split. Pass the
  // progress as it stands, not as stored, or an invoice already returned in full would count as
  // paid here.
  if (standing && !standing->paid.empty()) return std::move(*standing);
  BillProgress fresh{request, {}, "0", {}};
  // Shares another device holds stay with the bill until it gives them back.
  if (standing) fresh.elsewhere = std::move(standing->elsewhere);
  return fresh;
}

namespace {

// The order's sales returned in full, each once.
RestResult<std::vector<returns::LeftOfSale>> returned_sales(Connection& conn, const engine::model::OrderState& order) {
  // The sources overlap and may name one sale differently: the order can hold the server name
  // "SINV-1" where the settlement row holds the local id "S-1".
  std::vector<std::string> invoices = order.settled_invoices;
  {
    auto st = TRY(conn.prepare("SELECT invoice_local_id FROM rest_invoice_lines WHERE order_local_id = ?1"));
    TRY(st.bind(1, order.local_id));
    while (TRY(st.step())) invoices.push_back(st.text(0));
  }
  // Reads the stored progress on purpose: the standing one has already dropped the invoices this
  // function looks for.
  if (const auto stored = TRY(load_stored_bill(conn, order.local_id)))
    for (const auto& [part, invoice] : stored->paid) invoices.push_back(invoice);
  std::vector<std::string> named;
  for (std::string& invoice : invoices)
    if (!invoice.empty() && std::find(named.begin(), named.end(), invoice) == named.end())
      named.push_back(std::move(invoice));
  const std::set<std::string> returned = TRY(returns::returned_in_full(conn, named));
  std::vector<returns::LeftOfSale> out;
  // Names were made unique as text above; here sales are made unique by local id. Without this,
  // "SINV-1" and "S-1" would both take off 81.65 for the same sale.
  for (const std::string& invoice : named) {
    if (!returned.contains(invoice)) continue;
    auto sale = TRY(returns::left_of_sale(conn, invoice));
    if (!sale || std::any_of(out.begin(), out.end(),
                             [&](const returns::LeftOfSale& s) { return s.local_id == sale->local_id; }))
      continue;
    out.push_back(std::move(*sale));
  }
  return out;
}

}  // namespace

RestResult<std::vector<std::string>> returned_invoices(Connection& conn, const engine::model::OrderState& order) {
  std::vector<std::string> out;
  for (returns::LeftOfSale& sale : TRY(returned_sales(conn, order))) out.push_back(std::move(sale.local_id));
  return out;
}

RestResult<Decimal> standing_invoiced(Connection& conn, const engine::model::OrderState& order) {
  if (!order.invoiced_total.is_positive()) return order.invoiced_total;
  Decimal standing = order.invoiced_total;
  // With 210.45 invoiced, returning a sale of 81.65 leaves 128.80; returning the others, 47.15 and
  // 81.65, leaves zero.
  for (const returns::LeftOfSale& sale : TRY(returned_sales(conn, order))) standing -= sale.sold_total;
  return at_least_zero(standing);
}

RestResult<std::optional<std::string>> order_of_sale(Connection& conn, std::string_view invoice) {
  // Turns a local id or a server name into the sale, so the queries below can rely on its local
  // id.
  const auto sale = TRY(returns::find_sale(conn, invoice));
  if (!sale) return std::optional<std::string>{};
  if (auto settled = TRY(conn.query_text("SELECT order_local_id FROM rest_invoice_lines WHERE invoice_local_id = ?1",
                                         sale->local_id)))
    return settled;
  if (!sale->branch_copy) return std::optional<std::string>{};
  const auto payload =
      TRY(conn.query_text("SELECT payload_json FROM branch_invoice WHERE local_id = ?1", sale->local_id));
  if (!payload) return std::optional<std::string>{};
  // Walks extensions, tavelo_restaurant, order_local_id and checks the type at each step. A
  // payload that does not parse, lacks a key or holds an empty id means no order, not an error.
  const auto doc = json::parse(*payload);
  const json::Value* extensions = doc && doc->is_object() ? doc->find("extensions") : nullptr;
  const json::Value* data = extensions && extensions->is_object() ? extensions->find("tavelo_restaurant") : nullptr;
  const json::Value* order = data && data->is_object() ? data->find("order_local_id") : nullptr;
  if (!order || !order->is_string() || order->as_string().empty()) return std::optional<std::string>{};
  return std::optional<std::string>(order->as_string());
}

RestResult<Decimal> standing_paid(Connection& conn, const engine::model::OrderState& order) {
  // An existing progress decides even when its amount is zero; the invoices are consulted only
  // when the order has none.
  if (const auto progress = TRY(standing_bill(conn, order.local_id)))
    return at_least_zero(pos_core::money::or_zero(progress->paid_amount));
  return standing_invoiced(conn, order);
}

}  // namespace restaurant_core::store
