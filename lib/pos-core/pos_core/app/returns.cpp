// PosApp: finding the sold invoice for a return, the return cache, another
// till's invoice, and the return's submission with its quote and probe.
//
// Network calls (the server, the outlet hub) run between database steps,
// never inside one.
//
// The submission, in order:
//   1. the sign-in gate;
//   2. the source check (a local sale must still carry the server name the
//      return was planned with) and the source id check;
//   3. the manager's approval for `return` on "invoice <name or id>";
//   4. the server's copy of the sold invoice when it may be had (for a
//      server invoice, the cached copy when the server cannot be reached);
//   5. one database step: the return row, the application's invoice
//      extenders called with it once it is stored (for a sale they are
//      called before), its document queued behind its sale, its audit row,
//      all committed together (with
//      `submit_returns_with`: every return of the call and the caller's own
//      writes, in one transaction);
//   6. after the commit: the approvals recorded as used, the outbox counts
//      and the sync wake-up, the cash drawer for a cash refund.
// Approvals taken in step 3 go back to the held list on every failure up to
// the commit. Once committed the return is the answer; failures after it
// are logged at warn, so that a cashier never submits it again.
#include <fmt/format.h>

#include <date/date.h>

#include "pos_core/app/branch_figures.hpp"
#include "pos_core/app/pos_app.hpp"
#include "pos_core/app/return_request.hpp"
#include "pos_core/hub/branch_invoice_view.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/drawer/kick.hpp"
#include "pos_core/erp/calls.hpp"
#include "pos_core/extension/registry.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/branch.hpp"
#include "pos_core/repo/ids.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/invoice_view.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/service/payload/invoice.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/service/returns/plan.hpp"
#include "pos_core/service/sales/items.hpp"
#include "pos_core/service/sales/submit.hpp"
#include "pos_core/service/shifts/open.hpp"
#include "pos_core/service/shifts/rules.hpp"
#include "pos_core/types/sale.hpp"

namespace pos_core::app {

namespace {

using erp::ErpError;
using erp::wire::ServerInvoice;
using service::returns::ReturnInput;

constexpr logging::Target kLog{"pos_core::app::returns"};
constexpr std::size_t kMaxNumberChars = 140;
constexpr std::size_t kMaxReasonChars = 500;
constexpr std::string_view kReturnSubmitted = "return_submitted";
constexpr std::string_view kBranchOffline = "This invoice is not on this till and the branch master is offline";
constexpr std::string_view kSourceMismatch = "The invoice to return does not match its name in tavelo erp";

std::string not_reachable(std::string_view number) {
  return fmt::format("Invoice {} is not on this till and the server is not reachable", number);
}

// Covers only the cases where no answer came. A 503 is an answer, so callers that want to treat it
// the same way test for it themselves.
bool unreachable(const ErpError& e) { return e.kind == ErpError::Unreachable || e.kind == ErpError::Timeout; }

// Blank counts as missing: "  " gives nothing and " X-1 " gives "X-1", so callers need to test
// only for presence.
std::optional<std::string> trimmed(const std::optional<std::string>& s) {
  if (!s || text::is_blank(*s)) return std::nullopt;
  return std::string(text::trim(*s));
}

std::uint32_t precision_of(const repo::profile::Profile& profile) {
  return repo::invoice::clamp_precision(profile.bootstrap.profile.currency_precision);
}

// The name the server's copy of a sold invoice is asked for.
std::optional<std::string> copy_name(const std::optional<std::string>& server_name,
                                     const std::optional<std::string>& local_id, types::TillRole role,
                                     bool server_source) {
  // The server name wins when it is known. Otherwise a hub or paired till may ask by the sale's
  // local id, while a stand-alone till, or a server invoice without a name, has nothing to ask by
  // and goes on without a copy.
  if (server_name) return server_name;
  if (role != types::TillRole::Standalone && !server_source && local_id) return local_id;
  return std::nullopt;
}

// The input with its source id checked ("Invalid invoice id") and trimmed.
Result<ReturnInput> checked(const ReturnInput& input) {
  ReturnInput out = input;
  if (input.source_local_id) out.source_local_id = TRY(validate_id(*input.source_local_id, "invoice id"));
  return out;
}

// What is needed after the commit, gathered while the transaction is open, so that neither the
// answer nor the drawer needs another read of the return.
struct StoredReturn {
  types::InvoiceView view;
  std::optional<drawer::DrawerTarget> drawer;
};

// Mostly references, so it must not outlive what it points to: the clock, the extender list and
// the caller's planned entry with its copy and approval. It is built afresh for each return inside
// the transaction.
struct ReturnStep {
  const clock::Clock& clock;
  std::optional<std::string> signed_in;
  service::shifts::ShiftRule rule;
  const std::optional<ServerInvoice>& copy;
  const std::optional<Approval>& approval;
  bool cash_allowed;
  const std::vector<std::shared_ptr<const extension::InvoiceExtender>>& extenders;
};

// Signs differ by member: `total` comes from the invoice totals and is negative for a return,
// while the credited and refunded amounts are positive. A return of 10.00 paid out in full logs
// total -10.00 and refunded 10.00.
json::Value submitted_detail(const repo::invoice::NewInvoice& inv, const service::returns::CreditSplit& split,
                             const Decimal& refund, std::string_view event_id, std::uint32_t p) {
  json::Value d = json::Value::object();
  d.push_member("against", inv.return_against_display ? json::Value(*inv.return_against_display) : json::Value());
  d.push_member("credited_by_default", split.by_default);
  d.push_member("credited_to_account", money::fmt(split.credited, p));
  d.push_member("customer_credit_over_on_account", money::fmt(split.over_on_account, p));
  d.push_member("event_id", std::string(event_id));
  d.push_member("offline_number", inv.offline_number);
  d.push_member("refunded", money::fmt(refund, p));
  d.push_member("total", money::fmt(inv.totals.rounded_total, p));
  return d;
}

std::vector<repo::invoice::NewInvoiceItem> return_items(const service::returns::ReturnPlan& plan,
                                                        const std::string& warehouse) {
  std::vector<repo::invoice::NewInvoiceItem> items;
  items.reserve(plan.lines.size());
  for (std::size_t i = 0; i < plan.lines.size(); ++i) {
    // plan.lines and plan.pricing.lines run in parallel, so the same index must be used for both;
    // the first says what comes back, the second what it is worth.
    const auto& [line, qty] = plan.lines[i];
    const domain::LineCalc& calc = plan.pricing.lines[i];
    repo::invoice::NewInvoiceItem it;
    it.line_no = static_cast<std::uint32_t>(i + 1);
    it.against_line_no = line.line_no;
    it.item_code = line.item_code;
    it.item_name = line.item_name;
    it.item_name_ar = line.item_name_ar;
    it.uom = line.uom;
    it.pricing_rules = line.pricing_rules;
    it.item_tax_template = line.item_tax_template;
    it.batch_no = line.batch_no;
    it.batch_expiry = line.batch_expiry;
    it.tax_code = line.tax_code;
    it.against_row_name = line.row_name;
    if (!warehouse.empty()) it.warehouse = warehouse;
    // The plan holds the returned quantity as positive and the stored invoice as negative, so 2
    // pieces back become -2. The amounts from the pricing are stored with the sign they have.
    it.qty = -qty;
    it.conversion_factor = line.conversion_factor;
    it.price_list_rate = line.price_list_rate;
    it.discount_percentage = line.discount_percentage;
    it.rate = calc.rate;
    it.amount = calc.amount;
    it.net_amount = calc.net_amount;
    it.tax_amount = calc.tax_amount;
    it.tax_rate = calc.tax_rate;
    it.is_free_item = line.is_free_item;
    items.push_back(std::move(it));
  }
  return items;
}

// Inside the caller's transaction: the return row, its document queued
// behind its sale and its audit row; then its view and the drawer to open,
// read back in the same transaction.
Result<StoredReturn> store_return(db::Connection& conn, const ReturnStep& step, const ReturnInput& input) {
  const repo::device::DeviceRow device = TRY(service::require_device(conn));
  const std::string cashier = service::shifts::resolve_cashier(device, step.signed_in);
  const repo::profile::Profile profile = TRY(service::require_profile(conn));
  const std::uint32_t p = precision_of(profile);
  const auto reason = TRY(service::clean_text(input.reason, kMaxReasonChars, "Reason"));
  const std::string mode(text::trim(input.refund_mode));
  const auto not_allowed = [](std::string_view m) {
    return error::validation(fmt::format("Mode of payment \"{}\" is not allowed on this POS Profile", m));
  };
  const auto* method = profile.payment_method(mode);
  // The single refund mode matters only without refund rows. From here on `method` is known to be
  // set whenever input.refunds is empty, and the payment branch further down relies on that.
  if (!method && input.refunds.empty()) return error::fail(not_allowed(mode));
  for (const auto& row : input.refunds) {
    if (!profile.payment_method(text::trim(row.mode))) return error::fail(not_allowed(text::trim(row.mode)));
    // A row must survive rounding unchanged: at 2 places 5.25 passes and 5.255 is refused.
    // Rounding silently would let the rows drift from the refund they must add up to.
    if (!row.amount.is_positive() || money::round(row.amount, p) != row.amount)
      return error::fail(error::validation("A refund row's amount must be more than zero, at the currency's places"));
  }
  if (input.lines.empty()) return error::fail(error::validation("Select at least one line to return"));
  if (input.lines.size() > service::returns::kMaxReturnLines)
    return error::fail(error::validation("Too many return lines"));
  // One instant serves the shift, the posting date and time, the invoice row, the event and the
  // audit row, so they cannot disagree around midnight.
  const clock::Instant now = step.clock.now();
  const clock::LocalDateTime local = step.clock.local_at(now, profile.time_zone());

  const repo::shift::ShiftRow shift =
      TRY(service::shifts::shift_for_sale(conn, cashier, step.rule, device, profile, now));
  const service::returns::ReturnPlan plan = TRY(service::returns::plan_return(conn, profile, input, step.copy, false));
  const service::returns::ResolvedSource& src = plan.source;
  // The plan prices a return as a negative invoice; the sign is turned here so that the credit and
  // the refund are worked out in positive amounts.
  const Decimal total = -plan.pricing.totals.rounded_total;
  const service::returns::CreditSplit split =
      TRY(service::returns::credit_split(src, input.credit_to_account, total, p, step.cash_allowed));
  // What is not credited to the account is paid out: a total of 50.00 with 30.00 credited leaves a
  // refund of 20.00.
  const Decimal refund = TRY(Decimal::checked_sub(total, split.credited));

  repo::invoice::NewInvoice inv;
  inv.local_id = repo::new_id();
  inv.offline_number = TRY(service::sales::next_offline_number(conn, device));
  inv.is_return = true;
  inv.pos_profile = profile.bootstrap.profile.name;
  inv.company = profile.bootstrap.profile.company;
  inv.currency = profile.bootstrap.profile.currency;
  inv.currency_precision = p;
  inv.customer_name = src.customer_name;
  inv.customer = src.customer;
  inv.customer_local_id = src.customer_local_id;
  inv.customer_tax_id = src.customer_tax_id;
  inv.posting_date = date::format("%Y-%m-%d", date::floor<date::days>(local.local));
  inv.posting_time = date::format("%H:%M:%S", date::floor<std::chrono::seconds>(local.local));
  // Just one of the three links to the sale is set, in this order: another till's sale by its
  // branch id, then the server's name, then the local id. settle_return_credit searches these same
  // columns, so a change here must be matched there.
  if (src.branch_local_id) {
    inv.return_against_branch_id = src.branch_local_id;
  } else if (src.server_name) {
    inv.return_against_erp = src.server_name;
  } else {
    inv.return_against_local_id = src.local_id;
  }
  // The number people know the sale by: its offline number first, else its server name. A branch
  // sale without an offline number gets none, and the audit detail then holds null for `against`.
  if (src.offline_number)
    inv.return_against_display = src.offline_number;
  else if (!src.branch_local_id)
    inv.return_against_display = src.server_name;
  inv.taxes_and_charges = plan.tax_template;
  inv.items = return_items(plan, profile.bootstrap.profile.warehouse);
  inv.totals = plan.pricing.totals;
  inv.taxes = service::sales::tax_rows(plan.tax_rules, plan.pricing.totals.rule_totals);
  inv.cashier = cashier;
  if (!input.refunds.empty()) {
    Decimal rows;
    for (const auto& row : input.refunds) {
      // Cannot be null: the loop at the top looked up the same trimmed mode in the same profile
      // and refused any it did not find.
      const auto* m = profile.payment_method(text::trim(row.mode));
      repo::invoice::NewInvoicePayment pay;
      pay.mode_of_payment = m->mode_of_payment;
      pay.payment_type = m->type;
      // Money going out is stored as a negative payment, while the running sum keeps the positive
      // amount to compare with the refund.
      pay.amount = -row.amount;
      pay.tendered = -row.amount;
      pay.reference = row.reference;
      inv.payments.push_back(std::move(pay));
      rows += row.amount;
    }
    // The sum must match exactly: rows of 6.00 and 5.00 against a refund of 10.00 are refused.
    // When the whole return is credited the refund is zero, so any row at all fails here, as rows
    // are above zero.
    if (rows != refund)
      return error::fail(error::validation(fmt::format("The refund rows add up to {}, not the refund {}",
                                                       money::fmt(rows, p), money::fmt(refund, p))));
  } else if (!refund.is_zero()) {
    // Without rows the single mode takes the whole refund. A zero refund skips this and stores no
    // payment.
    repo::invoice::NewInvoicePayment pay;
    pay.mode_of_payment = method->mode_of_payment;
    pay.payment_type = method->type;
    pay.amount = -refund;
    pay.tendered = -refund;
    inv.payments.push_back(std::move(pay));
  }
  inv.shift_local_id = shift.local_id;
  inv.remarks = reason;
  inv.paid_amount = refund.is_zero() ? Decimal() : -refund;
  // Stays positive, unlike the paid amount: settle_return_credit adds up this figure over returns
  // as credit already given.
  inv.on_account = split.credited;

  TRY(repo::invoice::insert(conn, inv, now));
  // The application's invoice extenders see the return once its rows are
  // stored, in its transaction, so that they can follow what it gives back
  // of its sale; whatever data they give travels with it as with a sale.
  const json::Value data = TRY(extension::invoice_extensions(conn, step.extenders, nullptr, inv));
  // The extension data must be in place before the payload is built on the next line, or the
  // document sent to the server would lack it. A key that is already present is replaced.
  for (const auto& m : data.as_object()) inv.extensions.insert_or_assign(m.key, m.value);
  json::Value document = service::payload::invoice_payload(inv, src.customer_local_id_for_server);
  service::payload::add_return_approval(document, step.approval);
  repo::outbox::NewEvent event;
  event.label = service::payload::invoice_label(inv, profile.currency_for(inv.currency, p));
  // Ties the return to its sale's event where there is one, so that it is not sent ahead of it.
  event.depends_on_event_id = src.depends_on;
  event.aggregate_type = std::string(service::payload::kInvoiceAggregate);
  event.operation = std::string(service::payload::kSubmit);
  event.aggregate_local_id = inv.local_id;
  // `document` is moved from here on; the branch record below has to read event.payload instead.
  event.payload = std::move(document);
  // The id made here goes into both the branch record and the audit detail, so the event must be
  // inserted before either.
  const std::string event_id = TRY(repo::outbox::insert(conn, event, now));
  TRY(repo::branch::record_own_invoice(conn, device, event_id, inv.customer_name, event.payload, now));
  TRY(repo::audit::record(conn, kReturnSubmitted, service::payload::kInvoiceAggregate, inv.local_id,
                          submitted_detail(inv, split, refund, event_id, p), cashier, now));

  repo::invoice::ViewOptions shown;
  shown.currency = profile.currency_for(inv.currency, p);
  auto view = TRY(repo::invoice::load_view(conn, inv.local_id, shown));
  if (!view) return error::fail(error::not_found("Invoice not found"));
  // The drawer is chosen from the payments as stored, so a return credited in full has none to
  // open it for.
  std::vector<types::PaymentInput> paid;
  for (const auto& pay : view->payments) paid.push_back({pay.mode_of_payment, pay.amount, {}, {}});
  auto target = drawer::cash_kick_target(conn, paid);
  return StoredReturn{std::move(*view), std::move(target)};
}

}  // namespace

namespace retail {

bool leaves_estimate(const ErpError& error) {
  switch (error.kind) {
    case ErpError::Unreachable:
    case ErpError::Timeout:
    case ErpError::NotFound:
      return true;
    case ErpError::Server:
      // Only 503 counts by its status. Another one, such as 500, falls through to the last test,
      // which asks whether the server lacks the method.
      if (error.status == 503) return true;
      break;
    default:
      break;
  }
  return erp::method_unsupported(error);
}

}  // namespace retail

// ---- the return cache ----

void ReturnCache::put(ServerInvoice invoice) {
  std::lock_guard lock(mu_);
  // The key is copied out first, because the same invoice is moved into the entry on the next
  // line.
  std::string key = invoice.name;
  // The counter stamps each stored copy, so replacing one also makes it the newest. With capacity
  // 2, storing A, B, A and C leaves stamps A 2, B 1, C 3, and B is dropped.
  entries_.insert_or_assign(std::move(key), std::pair{next_++, std::move(invoice)});
  while (entries_.size() > capacity_) {
    auto oldest = entries_.begin();
    // A plain scan for the lowest stamp; the map is ordered by name, so its first entry says
    // nothing about age.
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->second.first < oldest->second.first) oldest = it;
    entries_.erase(oldest);
  }
}

std::optional<ServerInvoice> ReturnCache::get(std::string_view name) const {
  std::lock_guard lock(mu_);
  // Returns a copy made under the lock, so the caller's invoice stays valid when the entry is
  // later replaced or dropped.
  if (auto it = entries_.find(name); it != entries_.end()) return it->second.second;
  return std::nullopt;
}

std::size_t ReturnCache::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

// ---- finding the sold invoice ----

erp::ErpResult<ServerInvoice> PosApp::fetch_server_invoice(std::string_view name) {
  // A failure is kept and not returned at once. It counts only on the transport path below, where
  // it becomes "not registered" and is handled like an unreachable server.
  auto device = with_db([](db::Connection& conn) { return service::require_device(conn); });
  erp::ErpResult<ServerInvoice> got = std::unexpected(ErpError::unreachable("not connected"));
  // A hub with a branch link looks the invoice up through that link, and the online flag is left
  // alone on this path.
  if (device && device->role == types::TillRole::Hub && deps_.branch) {
    got = deps_.branch->return_lookup(name);
  } else {
    auto t = transport();
    if (!t) return std::unexpected(ErpError::unreachable("not connected"));
    if (!device) return std::unexpected(ErpError::unreachable("not registered"));
    // Success marks the till online, and no answer or a timeout marks it offline. Other errors
    // leave the flag as it was, since they do not show a lost connection.
    got = erp::get_invoice_for_return(*t, device->device_id, name);
    if (got)
      sync_.set_online(true);
    else if (unreachable(got.error()))
      sync_.set_online(false);
  }
  // Keeps every fetched copy, so that a submission against a server invoice can still go ahead if
  // the connection drops after the look-up.
  if (got) return_cache_.put(*got);
  return got;
}

// Looks on this till first and asks the server only for a number it does not know. The work is
// split into a database step, a possible network call and a second database step, so that no step
// is held open while the network is waited for.
Result<types::ReturnSource> PosApp::find_invoice_for_return(std::string_view typed) {
  TRY(session_gate(true));
  const std::string number = TRY(service::required_text(typed, kMaxNumberChars, "Invoice number"));

  struct Local {
    std::string local_id;
    std::optional<std::string> erp_name;
    types::TillRole role = types::TillRole::Standalone;
  };
  // The first step only finds the sale and the names it can be asked for by. Returns are left out,
  // so a return cannot itself be returned, and either number matches whatever the case of its
  // letters.
  auto found = TRY(with_db([&](db::Connection& conn) -> Result<std::optional<Local>> {
    auto id = TRY(conn.query_text(
        "SELECT local_id FROM sales_invoice\n"
        "WHERE is_return = 0 AND (offline_number = ?1 COLLATE NOCASE OR erp_name = ?1 COLLATE NOCASE)\n"
        "LIMIT 1",
        std::string(text::trim(number))));
    if (!id) return std::optional<Local>{};
    Local local{*id, {}, TRY(repo::device::role(conn))};
    if (auto header = TRY(repo::invoice::load_header(conn, *id))) local.erp_name = header->erp_name;
    return std::optional<Local>(std::move(local));
  }));

  if (found) {
    std::optional<ServerInvoice> copy;
    const auto name = copy_name(found->erp_name, found->local_id, found->role, false);
    // The copy is a help and not a condition for a local sale: when the fetch fails, the source is
    // resolved from the till's own rows without it.
    if (name && may_be_online() && transport())
      if (auto got = fetch_server_invoice(*name)) copy = std::move(*got);
    return with_db([&](db::Connection& conn) -> Result<types::ReturnSource> {
      const service::returns::ResolvedSource src = TRY(service::returns::resolve_local(conn, found->local_id, copy));
      const repo::profile::Profile profile = TRY(service::require_profile(conn));
      return src.view(precision_of(profile));
    });
  }

  // Nothing was asked in this case, so the message says that the server is not reachable and not
  // that the invoice does not exist.
  if (!transport() || !may_be_online()) return error::fail(error::not_found(not_reachable(number)));
  auto got = fetch_server_invoice(number);
  if (!got) {
    const ErpError& e = got.error();
    if (e.kind == ErpError::NotFound) return error::fail(error::not_found(fmt::format("Invoice {} was not found", number)));
    // A 503 is put with the unreachable cases, as the server could not say whether the invoice
    // exists. Other errors keep their own meaning.
    if (unreachable(e) || (e.kind == ErpError::Server && e.status == 503))
      return error::fail(error::not_found(not_reachable(number)));
    return std::unexpected(erp::to_core(e));
  }
  return with_db([&](db::Connection& conn) -> Result<types::ReturnSource> {
    const repo::profile::Profile profile = TRY(service::require_profile(conn));
    const std::uint32_t p = precision_of(profile);
    const service::returns::ResolvedSource src = TRY(service::returns::resolve_server(conn, *got, p));
    return src.view(p);
  });
}

// Has three outcomes that callers keep apart: an invoice, an empty optional when the outlet does
// not know the id or there is no outlet to ask, and an error when the question could not be
// answered.
Result<std::optional<BranchInvoice>> PosApp::branch_invoice(std::string_view local_id) {
  const std::string id = TRY(validate_id(local_id, "invoice id"));
  const types::TillRole role = TRY(with_db([](db::Connection& conn) { return repo::device::role(conn); }));
  if (role == types::TillRole::Standalone) return std::optional<BranchInvoice>{};
  if (role == types::TillRole::Hub) {
    // The hub reads the outlet's invoices in a database step, through its branch link when it has
    // one, with no call to another machine from here.
    return with_db([&](db::Connection& conn) -> Result<std::optional<BranchInvoice>> {
      if (deps_.branch) return deps_.branch->invoice_view(conn, id);
      return hub::service::branch_invoice_view(conn, id);
    });
  }
  json::Value params = json::Value::object();
  params.push_member("local_id", id);
  // A paired till's transport reaches its hub; the link, when there is one,
  // is the hub's own way in.
  erp::ErpResult<json::Value> answer = std::unexpected(ErpError::unreachable("no hub link"));
  if (deps_.branch)
    answer = deps_.branch->master_call("hub.get_invoice", params);
  else if (auto hub = transport())
    answer = hub->call("hub.get_invoice", params);
  if (!answer) {
    const ErpError& e = answer.error();
    // No answer is reported as offline and not as an empty result, so that a cashier is not told
    // that an existing invoice is missing.
    if (unreachable(e)) return error::fail(error::offline(std::string(kBranchOffline)));
    if (e.kind == ErpError::NotFound) return std::optional<BranchInvoice>{};
    return std::unexpected(erp::to_core(e));
  }
  const json::Value* member = answer->find("invoice");
  if (!member) return error::fail(error::server("missing field `invoice`"));
  auto view = json::read<types::InvoiceView>(*member);
  if (!view) return error::fail(error::server(view.error()));
  std::optional<std::string> device_short;
  // The short name is optional: when it is absent or not a string the invoice is still returned,
  // and the receipt then shows no till name.
  if (const json::Value* d = answer->find("device_short"); d && d->is_string()) device_short = d->as_string();
  return std::optional<BranchInvoice>(BranchInvoice{std::move(*view), std::move(device_short)});
}

Result<void> PosApp::check_return_source(const ReturnInput& input) {
  const auto name = trimmed(input.source_server_name);
  // There is something to compare only when a local sale comes with both an id and a server name;
  // a return planned without a name passes.
  if (input.server_source || !input.source_local_id || !name) return {};
  const std::string id = TRY(validate_id(*input.source_local_id, "invoice id"));
  auto header = TRY(with_db([&](db::Connection& conn) { return repo::invoice::load_header(conn, id); }));
  // With the sale on this till its stored server name must equal the given one, and a sale that
  // has none yet is a mismatch. Without a row here, the id itself must be that name.
  const bool matches = header ? header->erp_name == *name : id == *name;
  if (!matches) return error::fail(error::validation(std::string(kSourceMismatch)));
  return {};
}

// ---- the submission ----

Result<types::InvoiceView> PosApp::submit_return_inner(const ReturnInput& given, const std::optional<Approval>& approval,
                                                       bool cash_allowed) {
  // One request in gives one view out, so the front element exists once TRY has passed.
  auto stored = TRY(submit_returns_with({ReturnRequest{given, approval}}, cash_allowed, {}));
  return std::move(stored.front());
}

// Returns one view for each request, in the order given. All requests are checked and approved
// before the first network call, and all are stored in one transaction, so one refusal means that
// none is stored.
Result<std::vector<types::InvoiceView>> PosApp::submit_returns_with(const std::vector<ReturnRequest>& returns,
                                                                    bool cash_allowed, const WithReturns& with) {
  if (returns.empty()) return error::fail(error::validation("Select at least one line to return"));
  const std::optional<std::string> cashier = TRY(session_gate(true));
  // Carries one return through the steps. Its Taken gives the approvals back when destroyed
  // without done(), so this list must live until the commit is known to have succeeded.
  struct Planned {
    ReturnInput input;
    Taken taken;
    std::optional<ServerInvoice> copy;
    std::optional<Approval> used;
  };
  std::vector<Planned> planned;
  planned.reserve(returns.size());
  for (const ReturnRequest& r : returns) {
    TRY(check_return_source(r.input));
    // The id is checked before any approval is taken, so that a refusal here
    // costs the manager nothing.
    ReturnInput input = TRY(checked(r.input));
    const auto server_name = trimmed(input.source_server_name);
    // The approval is bound to this text: a return of local sale "ab-1" needs one for "invoice
    // ab-1". Changing the wording here would stop approvals granted under the old subject from
    // matching.
    const std::string subject =
        fmt::format("invoice {}", input.server_source ? server_name.value_or("")
                                                      : std::string(text::trim(input.source_local_id.value_or(""))));
    // Given back to the held list on every return before `done`.
    Taken taken = TRY(authorize(ApprovalAction::Return, subject, {}, r.approval));
    planned.push_back(Planned{std::move(input), std::move(taken), std::nullopt, std::nullopt});
  }

  const types::TillRole role = TRY(with_db([](db::Connection& conn) { return repo::device::role(conn); }));
  for (Planned& p : planned) {
    const auto server_name = trimmed(p.input.source_server_name);
    if (const auto name = copy_name(server_name, p.input.source_local_id, role, p.input.server_source);
        name && transport() && may_be_online()) {
      // For a local sale any failure is passed over and the return goes on without a copy. For a
      // server invoice an answer such as not found ends the submission, and only a missing answer
      // moves on to the cached copy.
      auto got = fetch_server_invoice(*name);
      if (got)
        p.copy = std::move(*got);
      else if (p.input.server_source && !unreachable(got.error()))
        return std::unexpected(erp::to_core(got.error()));
    }
    // The assignment inside the condition is meant: the cached copy is stored in p.copy and then
    // tested for presence. Having no cached copy is not an error here, and planning goes on
    // without one.
    if (!p.copy && p.input.server_source && server_name)
      if ((p.copy = cached_return(*server_name))) p.copy->credit_settled = true;  // not fresh
    // Picks out the return approval to be written into the document; when several are held the
    // last one stays.
    for (const Approval& a : p.taken.approvals())
      if (a.action == ApprovalAction::Return) p.used = a;
  }

  // Set inside the transaction but read only after the commit, to know whether the caller's own
  // writes queued events.
  std::int64_t queued = 0;
  const clock::Instant at = deps_.clock->now();
  auto stored = with_db([&](db::Connection& conn) -> Result<std::vector<StoredReturn>> {
    auto tx = TRY(db::Tx::begin(conn));
    std::vector<StoredReturn> out;
    // Each return is planned after the ones before it were stored on the same connection, so two
    // returns of one sale are not planned as if the other were absent.
    for (const Planned& p : planned) {
      const ReturnStep step{clock(), cashier, deps_.shift_rule, p.copy, p.used, cash_allowed,
                            registry().invoice_extenders};
      out.push_back(TRY(store_return(conn, step, p.input)));
    }
    // The caller's writes join the same transaction and see the views of the stored returns. An
    // error from the callback leaves before the commit, so the returns are not kept either.
    if (with) {
      std::vector<types::InvoiceView> views;
      for (const StoredReturn& r : out) views.push_back(r.view);
      EventTx events(conn, at, event_check());
      TRY(with(events, views));
      queued = events.count();
    }
    TRY(tx.commit());
    return out;
  });
  // Leaving here destroys `planned` with no done() called, which hands the approvals back to the
  // held list.
  if (!stored) return std::unexpected(std::move(stored).error());

  std::vector<types::InvoiceView> views;
  // stored and planned have the same length and order, so the index joins each stored return to
  // its own approvals.
  for (std::size_t i = 0; i < stored->size(); ++i) {
    const types::InvoiceView& view = (*stored)[i].view;
    if (auto done = planned[i].taken.done(std::nullopt); !done)
      kLog.warn(fmt::format("return {}: approvals used but not recorded: {}", view.summary.local_id,
                            done.error().message));
    reemit_branch_stock(*this, view);  // before the sync worker hands the return on
  }
  if (queued > 0) events_queued();
  refresh_counts();
  sync_now();
  // The drawer opens once for the cash of the submission.
  bool kicked = false;
  for (StoredReturn& r : *stored) {
    if (r.drawer && !kicked) {
      // Set before the attempt, so a drawer that fails to open is logged and not tried again for
      // the next return in the list.
      kicked = true;
      if (auto done = kick_drawer(*r.drawer, r.view.cashier, "return", r.view.summary.local_id); !done)
        kLog.warn(fmt::format("return {}: {}", r.view.summary.local_id, done.error().message));
    }
    // The view is moved only now, because the drawer call and its log line still read the cashier
    // and the id.
    views.push_back(std::move(r.view));
  }
  return views;
}

// Works out the split of a return with the same planning and credit rules as the submission, but
// writes nothing: no number, row or event. It runs on the caller's connection and returns amounts
// as text at the currency's places.
Result<retail::ReturnCredit> PosApp::quote_return_credit(db::Connection& conn, const ReturnInput& given,
                                                         const std::optional<ServerInvoice>& held) {
  const ReturnInput input = TRY(checked(given));
  const repo::profile::Profile profile = TRY(service::require_profile(conn));
  const std::uint32_t p = precision_of(profile);
  const auto plan = TRY(service::returns::plan_return(conn, profile, input, held, true));
  const Decimal total = -plan.pricing.totals.rounded_total;
  const auto split = TRY(service::returns::credit_split(plan.source, input.credit_to_account, total, p, false));
  retail::ReturnCredit out;
  out.total = money::fmt(total, p);
  out.credited_to_account = money::fmt(split.credited, p);
  // The same remainder that the submission pays out: a total of 25.00 with 10.00 credited shows a
  // refund of 15.00.
  out.refund = money::fmt(total - split.credited, p);
  out.over_on_account = money::fmt(split.over_on_account, p);
  // The zero test matters: a return worth nothing has credited equal to total, yet must not be
  // shown as wholly credited.
  out.whole_to_account = !total.is_zero() && split.credited == total;
  out.credited_by_default = split.by_default;
  return out;
}

// Collects the figures for settling a return's credit, in minor units and without writing. Like
// the quote, it checks and plans the input anew, so its total rests on the same pricing.
Result<retail::Probe> PosApp::settle_return_credit(db::Connection& conn, const ReturnInput& given,
                                                   const std::optional<ServerInvoice>& held) {
  const ReturnInput input = TRY(checked(given));
  const repo::profile::Profile profile = TRY(service::require_profile(conn));
  const std::uint32_t p = precision_of(profile);
  std::optional<ServerInvoice> copy = held;
  // The mark is set on a copy, so the invoice the caller holds stays as it was.
  // submit_returns_with sets the same mark on a copy taken from the cache.
  if (copy) copy->credit_settled = true;
  const auto plan = TRY(service::returns::plan_return(conn, profile, input, copy, true));
  const service::returns::ResolvedSource& src = plan.source;
  retail::Probe out;
  out.on_account_minor = src.on_account_minor;
  out.server_name = src.server_name;
  out.credited_minor = src.credited_minor;
  // Turned to positive before the conversion: a rounded total of -12.50 at 2 places becomes 1250.
  out.return_total_minor = TRY(money::to_minor(-plan.pricing.totals.rounded_total, p));
  // A sale known by its own local id uses that; another till's sale uses its branch id. The query
  // tries this one key against both columns.
  const std::optional<std::string> key_id = src.local_id ? src.local_id : src.branch_local_id;
  // Adds up the credit of this till's returns against the sale that are still on their way. With
  // waiting returns of 300 and 200 and a synced one of 400 the sum is 500. A missing key switches
  // off its half of the condition, and no match at all gives 0.
  out.open_credited_minor =
      TRY(conn.query_int64("SELECT COALESCE(SUM(on_account_minor), 0) FROM sales_invoice\n"
                           "WHERE is_return = 1 AND sync_state NOT IN ('synced', 'refused')\n"
                           "AND ((?1 IS NOT NULL AND (return_against_local_id = ?1 OR return_against_branch_id = ?1))\n"
                           "OR (?2 IS NOT NULL AND return_against_erp = ?2))",
                           key_id, src.server_name))
          .value_or(0);
  out.precision = p;
  out.server_source = src.server_source;
  out.credit_extension = profile.extension("credit").has_value();
  return out;
}

}  // namespace pos_core::app
