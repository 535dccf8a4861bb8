/*
 * Applies sync results to the local documents and lets a hub take in events pushed by paired
 * tills. `hub_accept` checks an event and returns its label and the event it must wait for;
 * `hub_stored` writes the hub's own copy. Later `on_synced` records the server's name for the
 * document, or `set_state` records another state. `Aggregate` serves customers, invoices and
 * shifts by switching on its type, while receipts and facilities have classes of their own.
 * Everything runs on the caller's connection, and an error is passed straight up.
 */
#include "pos_core/extension/builtin/aggregate.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/erp/wire/de.hpp"
#include "pos_core/hub/service.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/ids.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/repo/settle_dependency.hpp"

namespace pos_core::extension::builtin {

namespace {

using ::pos_core::hub::service::pv_dec;
using ::pos_core::hub::service::pv_flag;
using ::pos_core::hub::service::pv_str;

constexpr std::string_view kDot = " \u00b7 ";
// Synced copies of paired tills' payments are kept this long on the hub.
constexpr std::chrono::seconds kReceiptKeep{2'592'000};

std::string str_or_empty(const json::Value& payload, std::string_view key) { return pv_str(payload, key).value_or(""); }

// The newest event of (type, local id) when it is not done.
Result<std::optional<std::string>> unsent_event(db::Connection& conn, std::string_view type,
                                                std::string_view local_id) {
  // The newest event alone decides. If it is done the answer is empty, even if an older event for
  // the same document is not.
  auto latest = TRY(repo::outbox::latest_for(conn, type, local_id));
  if (!latest || latest->state == types::OutboxState::Done) return std::optional<std::string>{};
  return std::optional<std::string>(latest->event_id);
}

// The amount in the cached profile's currency, or plain without a profile.
Result<std::string> amount_text(db::Connection& conn, const Decimal& amount) {
  auto profile = TRY(repo::profile::load(conn));
  if (!profile) return money::fmt_plain(amount);
  return money::format_money(amount, profile->currency_view());
}

// The profile's value is clamped before use, so the amounts stored on the hub follow the same
// limits as invoices.
std::uint32_t precision_of(const repo::profile::Profile& p) {
  return repo::invoice::clamp_precision(p.bootstrap.profile.currency_precision);
}

// The table name is formatted into the SQL because it cannot be bound; the callers here pass fixed
// names. The error is written each time, so setting a state without one clears the old message.
Result<void> set_row_state(db::Connection& conn, std::string_view table, std::string_view local_id,
                           types::DocSyncState state, std::optional<std::string_view> error, clock::Instant at,
                           bool with_synced_at) {
  // This form does not mention `synced_at`, so it also suits a table that lacks the column.
  if (!with_synced_at) {
    TRY(conn.execute(fmt::format("UPDATE {} SET sync_state = ?1, sync_error = ?2, updated_at = ?3 WHERE local_id = ?4",
                                 table),
                     types::text(state), error, clock::iso(at), local_id));
    return {};
  }
  // `synced_at` keeps the first success. A document synced at 10:00, blocked later and synced
  // again at 11:00 still says 10:00, while `updated_at` moves on.
  TRY(conn.execute(fmt::format("UPDATE {} SET sync_state = ?1, sync_error = ?2, updated_at = ?3, "
                               "synced_at = CASE WHEN ?1 = 'synced' AND (synced_at IS NULL OR synced_at = '') "
                               "THEN ?3 ELSE synced_at END WHERE local_id = ?4",
                               table),
                   types::text(state), error, clock::iso(at), local_id));
  return {};
}

// A missing rounded total is written as null, which keeps it apart from a rounded total of zero.
json::Value totals_json(std::int64_t grand, std::optional<std::int64_t> rounded) {
  json::Value v = json::Value::object();
  v.push_member("grand_total_minor", json::Value(static_cast<long long>(grand)));
  v.push_member("rounded_total_minor", rounded ? json::Value(static_cast<long long>(*rounded)) : json::Value());
  return v;
}

}  // namespace

// Keeps both sets of totals for comparison and leaves the invoice itself unchanged. The server's
// figures must already be in minor units at the invoice's precision, or the two sides cannot be
// compared.
Result<void> record_total_difference(db::Connection& conn, const repo::invoice::InvoiceHeader& header,
                                     std::string_view erp_name, std::int64_t server_grand_minor,
                                     std::optional<std::int64_t> server_rounded_minor, clock::Instant at) {
  TRY(conn.execute(
      "INSERT INTO sync_conflict (conflict_id, doctype, local_id, erp_name, conflict_type, local_json, server_json, "
      "detected_at) VALUES (?1, ?2, ?3, ?4, 'total_difference', ?5, ?6, ?7)",
      repo::new_id(), kSalesInvoice, header.local_id, erp_name,
      json::to_string(totals_json(header.grand_total_minor, header.rounded_total_minor)),
      json::to_string(totals_json(server_grand_minor, server_rounded_minor)), clock::iso(at)));
  return {};
}

// ---- Aggregate ----------------------------------------------------------------

Aggregate::Kind Aggregate::kind() const {
  // Shift is the fallback: a type that is neither customer nor invoice is handled as a shift in
  // each switch below.
  if (type_ == kCustomer) return Kind::Customer;
  if (type_ == kSalesInvoice) return Kind::Invoice;
  return Kind::Shift;
}

std::optional<std::string> Aggregate::doc_table() const {
  switch (kind()) {
    case Kind::Customer: return "customer";
    case Kind::Invoice: return "sales_invoice";
    case Kind::Shift: return "shift";
  }
  return std::nullopt;
}

Result<void> Aggregate::on_synced(db::Connection& conn, std::string_view local_id, const SyncedDoc& doc,
                                  clock::Instant at) const {
  const std::string now = clock::iso(at);
  switch (kind()) {
    case Kind::Customer:
      // Must come before the update below. Another local row may already carry this server name;
      // it gives the name up and is disabled, so the name ends up on the pushed customer alone. In
      // the other order two rows would share it for a moment.
      TRY(conn.execute("UPDATE customer SET erp_name = NULL, disabled = 1 WHERE erp_name = ?1 AND local_id <> ?2",
                       doc.erp_name, local_id));
      TRY(conn.execute("UPDATE customer SET erp_name = ?1, sync_state = 'synced', sync_error = NULL, "
                       "updated_at = ?2 WHERE local_id = ?3",
                       doc.erp_name, now, local_id));
      return {};
    case Kind::Shift:
      TRY(conn.execute("UPDATE shift SET erp_name = ?1, sync_state = 'synced', sync_error = NULL, updated_at = ?2 "
                       "WHERE local_id = ?3",
                       doc.erp_name, now, local_id));
      return {};
    case Kind::Invoice: break;
  }
  // Loaded before the invoice is marked synced, because the till's own totals are needed for the
  // comparison at the end.
  auto header = TRY(repo::invoice::load_header(conn, local_id));
  if (!header) {
    // A follow-up may arrive for an invoice this device does not hold, and that is no error. For a
    // first answer the invoice must exist.
    if (doc.followup) return {};
    return error::fail(error::internal("pushed invoice missing locally"));
  }
  // An invoice already synced has had its answer. Stopping here avoids marking it again and
  // recording the same difference twice.
  if (doc.followup && header->sync_state == types::DocSyncState::Synced) return {};
  repo::invoice::SyncedAnswer answer;
  answer.erp_name = doc.erp_name;
  answer.server_modified = doc.modified;
  answer.fawtara_status = doc.fawtara_status;
  if (doc.totals) {
    // Converted with the invoice's own precision, so both sides count the same unit: 10.25 with
    // two decimals becomes 1025.
    answer.grand_total_minor = TRY(money::to_minor(doc.totals->grand_total, header->currency_precision));
    if (doc.totals->rounded_total)
      answer.rounded_total_minor = TRY(money::to_minor(*doc.totals->rounded_total, header->currency_precision));
  }
  TRY(repo::invoice::mark_synced(conn, local_id, answer, at));
  // The grand total alone decides whether a difference is recorded; the rounded total is only
  // stored with it. 1025 here against 1026 on the server writes a row, and an answer without
  // totals writes none.
  if (answer.grand_total_minor && *answer.grand_total_minor != header->grand_total_minor)
    TRY(record_total_difference(conn, *header, doc.erp_name, *answer.grand_total_minor, answer.rounded_total_minor,
                                at));
  return {};
}

Result<void> Aggregate::set_state(db::Connection& conn, std::string_view local_id, types::DocSyncState state,
                                  std::optional<std::string_view> error, clock::Instant at) const {
  switch (kind()) {
    case Kind::Customer: return set_row_state(conn, "customer", local_id, state, error, at, false);
    case Kind::Shift: return set_row_state(conn, "shift", local_id, state, error, at, false);
    case Kind::Invoice: break;
  }
  // An invoice can have a row in both tables, the till's own and the hub's copy. Both are updated
  // by local id, and a table without that row is simply not changed.
  TRY(set_row_state(conn, "sales_invoice", local_id, state, error, at, true));
  return set_row_state(conn, "branch_invoice", local_id, state, error, at, false);
}

Result<HubAcceptance> Aggregate::hub_accept(db::Connection& conn, const PushedEvent& event) const {
  const json::Value& p = event.payload;
  HubAcceptance out;
  switch (kind()) {
    case Kind::Customer:
      out.label = fmt::format("Customer{}{}{}{}", kDot, str_or_empty(p, "customer_name"), kDot,
                              event.device_short.value_or(""));
      return out;
    case Kind::Shift:
      out.label = str_or_empty(p, "shift_number") + std::string(kDot) + "Shift";
      return out;
    case Kind::Invoice: break;
  }
  // One dependency is kept, tried in this order: the original invoice of a return, the customer,
  // then the customer's credit facility. Each later step runs only if nothing was found before it,
  // so a return whose original is already done still waits for an unsent customer.
  if (auto against = pv_str(p, "return_against_local_id"))
    out.depends_on = TRY(unsent_event(conn, kSalesInvoice, *against));
  if (!out.depends_on)
    if (auto customer_local = pv_str(p, "customer_local_id"))
      out.depends_on = TRY(unsent_event(conn, kCustomer, *customer_local));
  // Facility events are filed under a local id built from this prefix and the customer, so the
  // text must match the one used when they are queued.
  if (!out.depends_on)
    if (auto customer = pv_str(p, "customer"))
      out.depends_on = TRY(unsent_event(conn, kCreditFacility, "credit-facility:" + *customer));
  // The totals affect the label only. Without them the label shows a zero amount and the invoice
  // is still accepted.
  const json::Value* totals = p.is_object() ? p.find("client_totals") : nullptr;
  const Decimal amount = totals ? pv_dec(*totals, "rounded_total") : Decimal();
  out.label = str_or_empty(p, "offline_number") + std::string(kDot) + (pv_flag(p, "is_return") ? "Return" : "Sale") +
              std::string(kDot) + TRY(amount_text(conn, amount));
  return out;
}

// Customers get no copy on the hub. Invoices and shifts go to the branch tables in the state
// at_hub, to be changed when the server answers.
Result<void> Aggregate::hub_stored(db::Connection& conn, const PushedEvent& event, std::string_view payload,
                                   std::vector<std::string>& touched, clock::Instant at) const {
  switch (kind()) {
    case Kind::Customer: return {};
    case Kind::Invoice: {
      repo::branch::BranchInvoiceInput in;
      in.device_short = event.device_short;
      in.event_id = event.event_id;
      in.device_id = event.device_id;
      // The copy keeps the payload text as received, while the stock codes below are read from the
      // parsed event.
      in.payload = std::string(payload);
      in.sync_state = types::DocSyncState::AtHub;
      in.with_stock_lines = true;
      TRY(repo::branch::record_invoice(conn, in, at));
      const std::vector<std::string> codes = ::pos_core::hub::service::stock_item_codes(event.payload);
      // Added to what the list already holds, so a caller can collect codes over several events.
      touched.insert(touched.end(), codes.begin(), codes.end());
      return {};
    }
    case Kind::Shift: break;
  }
  // The shift's fields are read from the same text that is stored in payload_json, so the columns
  // and the payload agree.
  auto parsed = erp::wire::de::parse_text(payload);
  if (!parsed) return error::fail(error::serialization(parsed.error()));
  auto local_id = pv_str(*parsed, "local_id");
  // The local id is the key that the insert below checks for duplicates, so a shift without one is
  // refused.
  if (!local_id) return error::fail(error::internal("shift payload without local_id"));
  const std::string now = clock::iso(at);
  // A shift pushed again keeps its first row, including its state, so a repeat cannot set a synced
  // shift back to at_hub. Both timestamps share one parameter and start out equal.
  TRY(conn.execute(
      "INSERT INTO branch_shift (local_id, device_id, device_short, shift_number, cashier, opened_at, closed_at, "
      "sync_state, payload_json, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'at_hub', ?8, ?9, ?9) ON CONFLICT(local_id) DO NOTHING",
      *local_id, event.device_id, event.device_short, str_or_empty(*parsed, "shift_number"),
      pv_str(*parsed, "cashier"), pv_str(*parsed, "opened_at"), pv_str(*parsed, "closed_at"), payload, now));
  return {};
}

// None of the three kinds can be dismissed here; the refusal is built from the type.
Result<DismissPlan> Aggregate::on_dismissed(Dismissal&, const repo::outbox::BlockedEvent&) const {
  return error::fail(dismissal_refused(type_));
}

// ---- ReceiptAggregate ----------------------------------------------------------

Result<void> ReceiptAggregate::on_synced(db::Connection& conn, std::string_view local_id, const SyncedDoc& doc,
                                         clock::Instant at) const {
  // `synced_at` is filled the first time only, so a repeated answer keeps the original time.
  TRY(conn.execute("UPDATE account_receipt SET erp_name = ?1, sync_state = 'synced', sync_error = NULL, "
                   "updated_at = ?2, synced_at = CASE WHEN synced_at IS NULL OR synced_at = '' THEN ?2 "
                   "ELSE synced_at END WHERE local_id = ?3",
                   doc.erp_name, clock::iso(at), local_id));
  // The server's payment object is kept as JSON text. An answer without one leaves an allocation
  // saved earlier in place.
  if (doc.result)
    if (const json::Value* payment = doc.result->find("payment"); payment && payment->is_object())
      TRY(conn.execute("UPDATE account_receipt SET allocation = ?1 WHERE local_id = ?2", json::to_string(*payment),
                       local_id));
  return {};
}

Result<void> ReceiptAggregate::set_state(db::Connection& conn, std::string_view local_id, types::DocSyncState state,
                                         std::optional<std::string_view> error, clock::Instant at) const {
  return set_row_state(conn, "account_receipt", local_id, state, error, at, true);
}

Result<HubAcceptance> ReceiptAggregate::hub_accept(db::Connection& conn, const PushedEvent& event) const {
  const json::Value& p = event.payload;
  // The checks come before any lookup, so a payment without a mode, or for zero or less, is
  // refused without reading the database.
  if (!pv_str(p, "mode_of_payment")) return error::fail(error::validation("A payment names its mode of payment"));
  const Decimal amount = pv_dec(p, "amount");
  if (!(amount > Decimal())) return error::fail(error::validation("A payment is for more than zero"));
  std::optional<std::string> customer_event;
  // Set only while the customer's newest event is still unsent; a customer already synced adds
  // nothing to wait for.
  if (auto customer_local = pv_str(p, "customer_local_id"))
    customer_event = TRY(unsent_event(conn, kCustomer, *customer_local));
  std::vector<std::string> invoices;
  // Entries that are not strings are skipped, and a missing list counts as empty.
  if (const json::Value* list = p.is_object() ? p.find("invoices") : nullptr; list && list->is_array())
    for (const json::Value& v : list->as_array())
      if (v.is_string()) invoices.push_back(v.as_string());
  HubAcceptance out;
  out.depends_on = TRY(service::receipts::settle_dependency(conn, customer_event, invoices));
  out.label = "Payment " + TRY(amount_text(conn, amount)) + std::string(kDot) + event.device_short.value_or("");
  return out;
}

Result<void> ReceiptAggregate::hub_stored(db::Connection& conn, const PushedEvent& event, std::string_view,
                                          std::vector<std::string>&, clock::Instant at) const {
  // The profile is required here, unlike for the label, because the amount is stored in minor
  // units and its precision comes from the profile.
  auto profile = TRY(repo::profile::load(conn));
  if (!profile) return error::fail(error::internal("the hub has no POS Profile"));
  const json::Value& p = event.payload;
  const std::int64_t amount_minor = TRY(money::to_minor(pv_dec(p, "amount"), precision_of(*profile)));
  // Decided now and stored with the row, so a later change to the payment methods does not alter
  // receipts already taken.
  const bool cash = profile->is_cash(str_or_empty(p, "mode_of_payment"));
  const std::string now = clock::iso(at);
  // A payment pushed again finds its local id and changes nothing, so it is not counted twice.
  TRY(conn.execute("INSERT INTO branch_receipt (local_id, device_id, event_id, customer, customer_local_id, "
                   "amount_minor, sync_state, created_at, updated_at, cash) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'at_hub', ?7, ?7, ?8) ON CONFLICT(local_id) DO NOTHING",
                   event.local_id, event.device_id, event.event_id, pv_str(p, "customer"),
                   pv_str(p, "customer_local_id"), amount_minor, now, cash));
  // Old copies are cleared as new payments come in, whichever till they came from. 2592000 seconds
  // are 30 days: at noon on 31 March, rows synced before noon on 1 March go. Rows not yet synced
  // stay, however old. The times are compared as text, which works because ISO times of one format
  // sort in time order.
  TRY(conn.execute("DELETE FROM branch_receipt WHERE sync_state = 'synced' AND synced_at < ?1",
                   clock::iso(at - kReceiptKeep)));
  return {};
}

Result<DismissPlan> ReceiptAggregate::on_dismissed(Dismissal&, const repo::outbox::BlockedEvent&) const {
  return error::fail(dismissal_refused(kCustomerPayment));
}

// ---- FacilityAggregate ---------------------------------------------------------

Result<HubAcceptance> FacilityAggregate::hub_accept(db::Connection& conn, const PushedEvent& event) const {
  const json::Value& p = event.payload;
  HubAcceptance out;
  // A facility request waits for the unsent event with the same local id, so changes to one
  // account go up in order. Without a local id there is nothing to wait for.
  if (auto local_id = pv_str(p, "local_id")) out.depends_on = TRY(unsent_event(conn, kCreditFacility, *local_id));
  out.label = "House Account" + std::string(kDot) + str_or_empty(p, "customer") + std::string(kDot) +
              event.device_short.value_or("");
  return out;
}

// Refused whatever the blocked event holds, so neither argument is used.
Result<DismissPlan> FacilityAggregate::on_dismissed(Dismissal&, const repo::outbox::BlockedEvent&) const {
  return error::fail(dismissal_refused(kCreditFacility));
}

}  // namespace pos_core::extension::builtin
