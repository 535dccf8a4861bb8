/*
 * Records a payment on a customer's account and queues it for the server. Input checks that need
 * no transaction run first, so most bad requests end before the write lock is taken; the shift,
 * customer, open bills and balance are then read in the same transaction that writes the results.
 * The receipt row is filled completely before the event payload and audit detail are built from
 * it. A new payment and a repeated request both answer with a view read back from the table.
 */
#include "pos_core/service/receive_payment.hpp"

#include <algorithm>
#include <fmt/format.h>

#include <date/date.h>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"
#include "pos_core/expenses/cash.hpp"
#include "pos_core/repo/account_receipt.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/ids.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/repo/settle_dependency.hpp"
#include "pos_core/service/credit/standing.hpp"
#include "pos_core/service/open_bills.hpp"
#include "pos_core/service/payload/customer.hpp"
#include "pos_core/service/payload/names.hpp"
#include "pos_core/service/receipt_plan.hpp"
#include "pos_core/service/receipt_views.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/service/sales/priced.hpp"
#include "pos_core/service/sales/submit.hpp"
#include "pos_core/service/shifts/open.hpp"

namespace pos_core::service::receipts {
namespace {

// Fails in every case. It returns Result<void> so that TRY(refuse(...)) can leave a function
// whatever its own result type is.
Result<void> refuse(std::string text) { return error::fail(error::validation(std::move(text))); }

// Counting is asked to go one past the limit, which is enough to tell 140 characters from 141.
// Unlike `clean_text`, tab and newline are refused here too, since a bill name is a key and not
// free text.
bool bill_name_ok(std::string_view key) {
  if (key.empty() || utf8::count(key, kBillKeyChars + 1) > kBillKeyChars) return false;
  for (std::size_t i = 0; i < key.size();) {
    const auto d = utf8::next(key, i);
    if (is_control(d.cp)) return false;
    i += d.len;
  }
  return true;
}

json::Value texts(const std::vector<std::string>& list) {
  json::Value out = json::Value::array();
  for (const auto& s : list) out.push(json::Value(s));
  return out;
}

}  // namespace

// The limit is tested on the entries as sent, before repeats are dropped: 1001 copies of one bill
// are refused although one name would remain. It also bounds the linear search for repeats below.
Result<std::vector<std::string>> clean_ticked(const std::vector<std::string>& entries) {
  if (entries.size() > kMaxTickedBills)
    return error::fail(error::validation(fmt::format("A payment can name at most {} bills", kMaxTickedBills)));
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (const auto& e : entries) {
    const std::string_view key = text::trim(e);
    if (!bill_name_ok(key)) return error::fail(error::validation("A chosen bill is not a bill name"));
    // Repeats are compared after trimming, so " SINV-1" and "SINV-1" count as one bill, and the
    // first one keeps its place.
    if (std::find(out.begin(), out.end(), key) == out.end()) out.emplace_back(key);
  }
  return out;
}

Result<Received> receive_payment(db::Connection& conn, const types::ReceiptInput& input,
                                 const std::optional<std::string>& signed_in, shifts::ShiftRule rule,
                                 const clock::Clock& clock) {
  const auto device = TRY(require_device(conn));
  const std::string cashier = shifts::resolve_cashier(device, signed_in);
  const auto profile = TRY(require_profile(conn));
  if (!profile.extension("credit"))
    return error::fail(error::validation("Receiving payments on account needs the server to be updated first"));

  // A blank request id counts as none, and such a request is recorded anew each time it is sent.
  const auto client_ref = TRY(clean_text(input.client_ref, kRequestIdChars, "Request id"));
  if (client_ref) {
    // Looked up before the amount, mode and customer are checked, so a repeat gets its receipt
    // even if the same input would be refused now, for instance because the bills have been paid
    // since.
    const auto earlier = TRY(conn.query_text("SELECT local_id FROM account_receipt WHERE client_ref = ?1", *client_ref));
    if (earlier) return Received{TRY(view_of(conn, *earlier)), false};
  }

  const std::vector<std::string> ticked = TRY(clean_ticked(input.invoices));
  if (!ticked.empty() && !profile.feature("credit_settle_invoices"))
    TRY(refuse("This server cannot settle chosen bills yet; settle without choosing bills"));

  const std::uint32_t precision = sales::precision_of(profile);
  const Decimal amount = TRY(money::parse_money(input.amount, "Amount", precision));
  if (amount.is_negative() || amount.is_zero()) TRY(refuse("The amount must be more than zero"));

  const std::string_view mode = text::trim(input.mode_of_payment);
  const auto* method = profile.payment_method(mode);
  // The refusal leaves the function, so `method` is not null from here on.
  if (!method) TRY(refuse(fmt::format("Mode of payment \"{}\" is not allowed on this POS Profile", mode)));
  const auto reference = TRY(clean_text(input.reference, kReferenceChars, "Reference"));
  const auto note = TRY(clean_text(input.note, kReceiptNoteChars, "Note"));
  // Decides whether a reference is required, and is stored on the row as the mode's type at the
  // time of payment.
  const bool cash = expenses::is_cash(profile.bootstrap.payment_methods, method->mode_of_payment);
  if (!cash && !reference) TRY(refuse("A card or bank payment needs its reference (slip or transfer number)"));

  const clock::Instant now = clock.now();
  // Begun before the shift is settled, so that anything the shift rule writes is undone when a
  // later step refuses the payment.
  auto tx = TRY(db::Tx::begin(conn));
  const auto shift = TRY(shifts::shift_for_sale(conn, cashier, rule, device, profile, now));

  const auto customer = TRY(open_bills::resolve(conn, input.customer_key));
  if (customer.disabled) TRY(refuse("Customer is disabled"));
  const auto& walk_in = profile.bootstrap.profile.customer;
  // The comparison is by ERP name. A customer who has none yet cannot match and passes.
  if (customer.erp_name && walk_in && *customer.erp_name == *walk_in)
    TRY(refuse("A payment on account needs a named customer, not the walk-in customer"));
  const auto keys = repo::credit::CustomerKeys::of(customer);
  const auto chosen = TRY(sales::choose_customer(conn, profile, customer.local_id));

  const std::int64_t amount_minor = TRY(money::to_minor(amount, precision));
  // Planned before the row is inserted; afterwards this payment would already count against the
  // bills it is meant to pay.
  const auto planned = TRY(plan(conn, keys, amount_minor, ticked));
  // Asked just when bills were ticked. With 1.000 ticked and 1.500 paid, 0.500 is left over and
  // the caller must send the request again with the advance confirmed. Nothing has been written to
  // the receipt table at this point.
  if (!ticked.empty() && planned && planned->advance_minor > 0 && !input.advance_confirmed) {
    return error::fail(error::advance_unconfirmed(fmt::format(
        "{} is more than the selected bills. Keep it as advance on the account?",
        money::fmt_minor(planned->advance_minor, precision))));
  }
  const auto depends_on = TRY(settle_dependency(conn, chosen.depends_on_event_id, ticked));
  const auto previous = TRY(credit::printable_balance(conn, keys, precision, now));

  repo::account_receipt::ReceiptRow row;
  row.local_id = repo::new_id();
  row.shift_local_id = shift.local_id;
  // The ERP name is preferred; the local id stands in while the customer has none.
  row.customer_key = customer.erp_name.value_or(customer.local_id);
  row.customer_name = customer.customer_name;
  row.mode_of_payment = method->mode_of_payment;
  // The amount is in minor units and means nothing without the precision stored beside it: 1500 is
  // 1.500 at three decimals but 15.00 at two.
  row.amount_minor = amount_minor;
  row.currency_precision = precision;
  row.reference = reference;
  row.note = note;
  row.created_at = clock::iso(now);
  row.previous_balance_minor = previous;
  row.cash = cash;
  row.client_ref = client_ref;
  row.invoices = ticked;
  row.planned = planned;
  TRY(repo::account_receipt::insert(conn, row, now));

  const auto local = clock.local_at(now, profile.time_zone());
  payload::PaymentContext context;
  context.pos_profile = profile.bootstrap.profile.name;
  context.company = profile.bootstrap.profile.company;
  context.currency = profile.bootstrap.profile.currency;
  // The business date is the day in the till's time zone, not in UTC: 22:30 UTC at a till three
  // hours ahead belongs to the next day.
  context.business_date = date::format("%Y-%m-%d", date::floor<date::days>(local.local));
  context.cashier = cashier;
  context.customer = chosen.customer;
  context.customer_local_id = chosen.unsynced_local_id;
  context.advance_confirmed = input.advance_confirmed;
  const auto currency = profile.currency_for(profile.bootstrap.profile.currency, precision);
  // The event carries the receipt's local id as its aggregate id, which ties the two together. Its
  // own id is kept for the audit detail.
  const std::string event_id = TRY(repo::outbox::insert(
      conn,
      {payload::customer_payment_label(row, currency), depends_on, std::string(payload::kCustomerPaymentAggregate),
       std::string(payload::kSubmit), row.local_id, payload::customer_payment_payload(row, context)},
      now));

  json::Value detail = json::Value::object();
  detail.push_member("event_id", json::Value(event_id));
  detail.push_member("customer", json::Value(row.customer_key));
  detail.push_member("amount", json::Value(money::fmt_minor(amount_minor, precision)));
  detail.push_member("mode_of_payment", json::Value(row.mode_of_payment));
  detail.push_member("shift", json::Value(shift.shift_number));
  // Null means the balance was not known, which is different from a balance of 0.00.
  detail.push_member("balance_before", previous ? json::Value(money::fmt_minor(*previous, precision)) : json::Value());
  if (!ticked.empty()) {
    detail.push_member("invoices", texts(ticked));
    detail.push_member("advance_confirmed", json::Value(input.advance_confirmed));
  }
  // The view points into `cashier`, which outlives the audit call. An empty cashier is recorded as
  // no actor.
  const auto actor = cashier.empty() ? std::nullopt : std::optional<std::string_view>(cashier);
  TRY(repo::audit::record(conn, kPaymentReceived, payload::kCustomerPaymentAggregate, row.local_id, detail, actor, now));
  // From here the payment stands, and the view is read from the committed row.
  TRY(tx.commit());
  return Received{TRY(view_of(conn, row.local_id)), true};
}

}  // namespace pos_core::service::receipts
