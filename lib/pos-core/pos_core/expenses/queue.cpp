/*
 * Turns an expense row into an outbox event and marks the row as queued. `queue` is the entry: it
 * gets the payload and the label from the two functions above it, looks up the event to wait for,
 * enqueues through the caller's transaction and then changes the row in memory. It does not store
 * the row, so without the caller's write afterwards the database would not know which event
 * belongs to the expense.
 */
#include "pos_core/expenses/queue.hpp"

#include "pos_core/base/money.hpp"
#include "pos_core/expenses/nullable.hpp"
#include "pos_core/extension/builtin/expense_aggregate.hpp"

namespace pos_core::expenses {

json::Value payload_of(const ExpenseRow& row, const repo::profile::Profile& profile, clock::Instant at,
                       const std::optional<std::string>& tax_template, const std::optional<std::string>& reason) {
  json::Value o = json::Value::object();
  o.push_member("local_id", row.local_id);
  o.push_member("pos_profile", profile.bootstrap.profile.name);
  o.push_member("company", profile.bootstrap.profile.company);
  o.push_member("shift_local_id", row.shift_local_id);
  o.push_member("business_date", row.business_date);
  o.push_member("user", row.user);
  o.push_member("approved_by", nullable(row.approved_by));
  o.push_member("edited_at", clock::iso(at));
  o.push_member("supplier", nullable(row.supplier));
  o.push_member("payee_name", nullable(row.payee_name));
  o.push_member("bill_no", nullable(row.bill_no));
  o.push_member("bill_date", nullable(row.bill_date));
  o.push_member("mode_of_payment", row.mode_of_payment);
  o.push_member("currency", row.currency);
  json::Value lines = json::Value::array();
  for (const auto& l : row.lines) {
    json::Value lo = json::Value::object();
    lo.push_member("category", l.category);
    lo.push_member("description", nullable(l.description));
    lo.push_member("amount", l.amount);
    lines.push(std::move(lo));
  }
  o.push_member("lines", std::move(lines));
  // Without tax rows the template goes out as null even when the caller passed one, so the payload
  // never names a template with no taxes beside it.
  o.push_member("tax_template", row.taxes.empty() ? json::Value(nullptr) : nullable(tax_template));
  json::Value taxes = json::Value::array();
  for (const auto& t : row.taxes) {
    json::Value to = json::Value::object();
    to.push_member("account_head", t.account_head);
    to.push_member("rate", t.rate);
    to.push_member("amount", t.amount);
    taxes.push(std::move(to));
  }
  o.push_member("taxes", std::move(taxes));
  // Formatted with the precision stored in the row, not the profile's, so an older expense keeps
  // its decimals when the profile changes.
  o.push_member("net", money::fmt_minor(row.net_minor, row.precision));
  o.push_member("tax", money::fmt_minor(row.tax_minor, row.precision));
  o.push_member("total", money::fmt_minor(row.total_minor, row.precision));
  o.push_member("notes", nullable(row.notes));
  o.push_member("reason", nullable(reason));
  return o;
}

std::string label_of(const ExpenseRow& row, std::string_view operation) {
  std::string out = "Expense ";
  // The supplier wins when both names are set; with neither, the total directly follows "Expense
  // ".
  if (row.supplier) out += *row.supplier + " ";
  else if (row.payee_name) out += *row.payee_name + " ";
  out += money::fmt_minor(row.total_minor, row.precision);
  out += " \u00b7 ";
  out += operation;
  return out;
}

Result<void> queue(app::EventTx& tx, ExpenseRow& row, std::string_view operation,
                   const repo::profile::Profile& profile, const std::optional<std::string>& tax_template,
                   const std::optional<std::string>& reason) {
  repo::outbox::NewEvent event;
  event.payload = payload_of(row, profile, tx.at(), tax_template, reason);
  // Looked up before the enqueue: afterwards the expense's newest unsent event would be this one,
  // and it would wait for itself.
  event.depends_on_event_id = TRY(pending_event(tx.conn(), row.local_id));
  event.label = label_of(row, operation);
  event.aggregate_type = std::string(kAggregateType);
  event.operation = std::string(operation);
  event.aggregate_local_id = row.local_id;
  // A failed enqueue returns here, before the row is changed, so the row does not claim an event
  // that was not queued.
  row.last_event_id = TRY(tx.enqueue(std::move(event)));
  row.sync_state = "queued";
  row.sync_error.reset();
  return {};
}

}  // namespace pos_core::expenses
