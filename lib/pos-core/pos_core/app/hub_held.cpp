/*
 * Routes a method name to list, hold or take, and turns what comes back into a JSON reply or a
 * HubError. hold checks the bill's shape, size and texts before it opens the database, then checks
 * the limit and the id in the transaction that inserts the row. take reads and deletes the row in
 * one transaction, for a resume and a delete alike. Inside with_db, TRY passes on database
 * failures, while refusals travel as the inner Outcome, so each keeps its own HubError.
 */
#include "pos_core/app/hub_held.hpp"

#include <expected>
#include <fmt/format.h>

#include "pos_core/json/record.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/held_bill.hpp"
#include "pos_core/service/required_text.hpp"

namespace pos_core::app {

namespace {

using hub::service::HubError;
using hub::service::HubReply;
using hub::service::TerminalCtx;
using types::HeldBill;
using Outcome = std::expected<HeldBill, HubError>;

constexpr std::size_t kMaxLabelChars = 60;
constexpr std::size_t kMaxCustomerChars = 140;
constexpr std::string_view kNotHeld = "Held bill not found";

// Holds a summary and not the cart. line_count is read from the bill, so hold must set it before
// calling this.
json::Value audit_detail(const HeldBill& bill, std::string_view device_id) {
  json::Value d = json::Value::object();
  d.push_member("label", bill.label);
  d.push_member("lines", static_cast<std::uint64_t>(bill.line_count));
  d.push_member("total", bill.total);
  d.push_member("device", device_id);
  return d;
}

// One bill that can't be read fails the whole list, with no partial answer.
HubReply list(PosApp& app) {
  auto bills = app.with_db([](db::Connection& conn) { return repo::branch::held_list(conn); });
  if (!bills) return HubError::from(bills.error());
  json::Value out = json::Value::array();
  for (const auto& b : *bills) out.as_array().push_back(json::to_value(b));
  return out;
}

HubReply hold(PosApp& app, const TerminalCtx& till, const json::Value& params) {
  // A missing "bill" is read as an empty json::Value, so it is refused by the reader like any
  // malformed bill.
  const json::Value* sent = params.is_object() ? params.find("bill") : nullptr;
  auto read = json::read<HeldBill>(sent ? *sent : json::Value());
  if (!read) return HubError::validation("Invalid held bill: " + read.error());
  HeldBill bill = std::move(*read);
  const json::Value* automatic = params.is_object() ? params.find("auto_label") : nullptr;
  const bool auto_label = automatic && automatic->is_bool() && automatic->as_bool();

  if (bill.cart.lines.empty()) return HubError::validation("Cart is empty");
  {
    auto id = hub::service::check_id(bill.local_id, "held bill id");
    // check_id accepts an empty id, so emptiness is tested here as well.
    if (!id || id->empty()) return HubError::validation("Invalid held bill id");
  }
  // Measures the cart as written out again from the parsed bill, so spacing in the request doesn't
  // count. A cart of exactly the limit passes.
  if (json::to_string(json::to_value(bill.cart)).size() > types::kMaxHeldCartBytes)
    return HubError::validation("Cart is too large to hold");
  // The label sent is checked even when auto_label will replace it, so a bad one still refuses the
  // hold.
  auto label = service::clean_text(bill.label, kMaxLabelChars, "Label");
  if (!label) return HubError::from(label.error());
  auto customer = service::clean_text(bill.customer_name, kMaxCustomerChars, "Customer");
  if (!customer) return HubError::from(customer.error());
  bill.customer_name = customer->value_or("");

  const auto now = app.clock().now();
  auto done = app.with_db([&](db::Connection& conn) -> Result<Outcome> {
    auto tx = TRY(db::Tx::begin(conn));
    // Counted in the same transaction as the insert, so that two tills can't both take the last
    // place.
    const std::int64_t held = TRY(repo::branch::held_count(conn));
    if (held >= static_cast<std::int64_t>(kMaxHeldBills))
      return Outcome(std::unexpect, HubError::validation(fmt::format(
                                        "Up to {} bills can be held; resume or delete one first", kMaxHeldBills)));
    if (auto_label || !*label) {
      // Starts one past the count and climbs until a label is free. If Hold 1 to Hold 3 were held
      // and Hold 1 was resumed, two remain: Hold 3 is tried first, is taken, and Hold 4 is used.
      for (std::int64_t n = held + 1;; ++n) {
        std::string candidate = fmt::format("Hold {}", n);
        if (!TRY(repo::branch::held_label_exists(conn, candidate))) {
          bill.label = std::move(candidate);
          break;
        }
      }
    } else {
      bill.label = **label;
    }
    if (TRY(repo::branch::held_get(conn, bill.local_id)))
      return Outcome(std::unexpect, HubError::validation("This bill is already held"));
    // Overwrites whatever time and line count the till sent.
    bill.held_at = clock::iso(now);
    bill.line_count = static_cast<std::uint32_t>(bill.cart.lines.size());
    TRY(repo::branch::held_insert(conn, bill, till.device_id, till.name));
    TRY(repo::audit::record(conn, "bill_held", "Held Bill", bill.local_id, audit_detail(bill, till.device_id),
                            std::nullopt, now));
    TRY(tx.commit());
    // Answers with the stored row and not the local bill, whose till_name is not set here.
    auto stored = TRY(repo::branch::held_get(conn, bill.local_id));
    if (!stored) return Outcome(std::unexpect, HubError::not_found(std::string(kNotHeld)));
    return Outcome(std::move(*stored));
  });
  // The outer error is a failed database step, the inner one a refusal.
  if (!done) return HubError::from(done.error());
  if (!*done) return done->error();
  return json::to_value(**done);
}

HubReply take(PosApp& app, const TerminalCtx& till, const json::Value& params, std::string_view event) {
  auto id = hub::service::check_id(hub::service::arg_str(params, "local_id"), "held bill id");
  if (!id) return id.error();
  const auto now = app.clock().now();
  auto done = app.with_db([&](db::Connection& conn) -> Result<Outcome> {
    auto tx = TRY(db::Tx::begin(conn));
    // Read before the delete, because the bill is both the answer and the source of the audit
    // detail.
    auto bill = TRY(repo::branch::held_get(conn, *id));
    if (!bill) return Outcome(std::unexpect, HubError::not_found(std::string(kNotHeld)));
    TRY(repo::branch::held_delete(conn, bill->local_id));
    TRY(repo::audit::record(conn, event, "Held Bill", bill->local_id, audit_detail(*bill, till.device_id),
                            std::nullopt, now));
    TRY(tx.commit());
    return Outcome(std::move(*bill));
  });
  if (!done) return HubError::from(done.error());
  if (!*done) return done->error();
  return json::to_value(**done);
}

}  // namespace

// Must name the same methods as hub_held: one added only here would end in its not found reply.
bool is_held_method(std::string_view method) {
  return method == "hub.held.list" || method == "hub.held.hold" || method == "hub.held.resume" ||
         method == "hub.held.delete";
}

HubReply hub_held(PosApp& app, const TerminalCtx& till, std::string_view method, const json::Value& params) {
  if (method == "hub.held.list") return list(app);
  if (method == "hub.held.hold") return hold(app, till, params);
  if (method == "hub.held.resume") return take(app, till, params, "held_bill_resumed");
  if (method == "hub.held.delete") return take(app, till, params, "held_bill_deleted");
  return HubError::not_found("Failed to get method for command " + std::string(method));
}

}  // namespace pos_core::app
