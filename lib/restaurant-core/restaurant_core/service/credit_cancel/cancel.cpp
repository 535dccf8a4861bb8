/*
 * Quotes and carries out the cancel of a House Account bill, done as a return of what can still be
 * returned of it. Both paths first plan the cancel, which finds the bill and checks its outlet and
 * state, then work out the value of the whole return and the mode to refund in. The cancel goes on
 * to check the manager's approval and stores the return, its kept answer and any reopening of the
 * order in one transaction. It holds the cancel lock throughout and takes the order's turn after
 * it. Screens are told and the slip is printed once the store has succeeded.
 */
#include "restaurant_core/service/credit_cancel/cancel.hpp"

#include <date/date.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/erp/wire/de.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/returns.hpp"
#include "pos_core/service/credit/standing.hpp"
#include "pos_core/service/shifts/rules.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/hooks/pause.hpp"
#include "restaurant_core/orders/order_name.hpp"
#include "restaurant_core/orders/paid.hpp"
#include "restaurant_core/orders/prepare.hpp"
#include "restaurant_core/service/credit/gates.hpp"
#include "restaurant_core/service/credit_cancel/slip.hpp"
#include "restaurant_core/service/queue.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/store/receipts.hpp"
#include "restaurant_core/store/standing.hpp"
#include "restaurant_core/views/outlet.hpp"

namespace restaurant_core::service {

namespace de = pos_core::erp::wire::de;
namespace json = pos_core::json;

namespace credit_cancel {
namespace {

// One settlement as the server writes it; the array form follows this order.
struct SettlementWire {
  // Goes with `from_till` into the check of how much of a settled part may be handed back in cash.
  std::optional<std::string> mode_type;
  bool from_till = false;
  pos_core::Decimal allocated;

  static constexpr std::string_view record_name = "InvoiceSettlement";
  static constexpr auto record_fields() {
    using T = SettlementWire;
    return std::tuple{
        de::field<de::opt_string>("mode_type", &T::mode_type),
        de::field<de::flag>("from_till", &T::from_till),
        de::field<de::dec>("allocated", &T::allocated),
    };
  }
};

// The server's answer about one invoice, decoded here and then copied into InvoiceOutstanding by
// read_outstanding.
struct OutstandingWire {
  pos_core::Decimal outstanding;
  std::vector<SettlementWire> settlements;

  static constexpr std::string_view record_name = "InvoiceOutstanding";
  static constexpr auto record_fields() {
    using T = OutstandingWire;
    return std::tuple{
        de::field<de::dec>("outstanding", &T::outstanding),
        de::field<de::vec_or_null<SettlementWire>>("settlements", &T::settlements),
    };
  }
};

}  // namespace

// An empty key and one longer than kMaxKeyChars get the same refusal. The length is measured after
// trimming, so blanks around a key do not count against it.
RestResult<std::string> bill_key(std::string_view key) {
  const std::string_view trimmed = pos_core::text::trim(key);
  if (trimmed.empty() || chars(trimmed) > kMaxKeyChars)
    return error::fail(RestError(ErrorCode::Validation, std::string(kBillMissing)));
  return std::string(trimmed);
}

// Counts UTF-8 code points, not bytes, by skipping continuation bytes (binary 10xxxxxx). For "é",
// stored as C3 A9, C3 counts and A9 does not, which gives 1. The bytes are not checked to be valid
// UTF-8.
std::size_t chars(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Reads a time in the core's own ISO form, else one that names its zone. A text without a zone
// gives none, since the instant it means would be a guess.
std::optional<pos_core::clock::Instant> rfc3339(std::string_view given) {
  const std::string_view text = pos_core::text::trim(given);
  if (auto own = pos_core::clock::parse_iso(text)) return own;
  const bool zulu = !text.empty() && (text.back() == 'Z' || text.back() == 'z');
  // An offset such as "+05:30" is six characters long, so its sign stands at size - 6 and its
  // colon at size - 3. The size test comes first because size - 6 would wrap around on a shorter
  // text.
  const bool offset = text.size() > 6 && (text[text.size() - 6] == '+' || text[text.size() - 6] == '-') &&
                      text[text.size() - 3] == ':';
  if (!zulu && !offset) return std::nullopt;
  const auto utc = pos_core::clock::parse_server_time(text);
  if (!utc) return std::nullopt;
  return pos_core::clock::Instant{utc->time_since_epoch()};
}

// A null answer means that the server does not know the invoice, and an answer of another shape is
// an Internal error. A success here is never an empty optional: invoice_outstanding uses that for
// a server that could not be asked.
RestResult<std::optional<InvoiceOutstanding>> read_outstanding(const pos_core::json::Value& answer,
                                                               std::string_view invoice) {
  if (answer.is_null())
    return error::fail(RestError(ErrorCode::NotFound, fmt::format("Invoice {} not found on server", invoice)));
  auto wire = de::record<OutstandingWire>(answer);
  if (!wire) return error::fail(RestError(ErrorCode::Internal, "serialization error: " + wire.error()));
  InvoiceOutstanding out;
  out.outstanding = wire->outstanding;
  // The amount comes first in this initialiser, unlike in SettlementWire, so the order matters
  // when a field is added.
  for (auto& s : wire->settlements) out.settlements.push_back({s.allocated, std::move(s.mode_type), s.from_till});
  return std::optional<InvoiceOutstanding>(std::move(out));
}

}  // namespace credit_cancel

namespace {

using credit_cancel::CancelInput;
using credit_cancel::CancelQuote;
using credit_cancel::CancelView;
using credit_cancel::InvoiceOutstanding;
using credit_cancel::KeptCancel;
using credit_cancel::Plan;
using credit_cancel::WholeReturn;
using pos_core::Decimal;
using pos_core::db::Connection;
using pos_core::repo::profile::Profile;
using pos_core::service::approvals::Approval;
using pos_core::service::approvals::ApprovalAction;

constexpr pos_core::logging::Target kLog{"restaurant_core::credit_cancel"};
// Marks a bill key that holds a till's local id: "local:abc" names the sale with local id "abc",
// and a key without the prefix is taken as a server name.
constexpr std::string_view kLocalPrefix = "local:";

RestError fail_as(ErrorCode code, std::string_view text) { return RestError(code, std::string(text)); }

// The places used for every amount formatted in the quote and the cancel, so that the figures of
// one bill agree.
std::uint32_t precision_of(const Profile& profile) {
  return pos_core::service::shifts::shift_precision(profile.bootstrap.profile.currency_precision);
}

// Used where one figure may overtake another: with 100 on account and 120 already credited, what
// is left is 0, not -20.
Decimal at_least_zero(const Decimal& d) { return d.is_negative() ? Decimal(0) : d; }

// "%Y-%m-%d %H:%M" of an instant in the outlet's zone.
std::string local_text(const Restaurant& r, const Profile& profile, pos_core::clock::Instant at) {
  // The seconds are cut off, not rounded: 10:05:59 gives 10:05.
  const auto local = r.clock().local_at(at, profile.time_zone());
  return date::format("%Y-%m-%d %H:%M", date::floor<std::chrono::minutes>(local.local));
}

// The subject the core's return path asks the manager's approval for.
std::string return_subject(const pos_core::types::ReturnSource& source) {
  // cancel_credit_bill compares this text for equality with the subject of an approval, so a
  // change to its wording or trimming leaves approvals already granted without a match.
  if (source.from_server) return "invoice " + source.erp_name.value_or("");
  return "invoice " + std::string(pos_core::text::trim(source.local_id.value_or("")));
}

// What the till's database knows of a bill. `own` is a sale stored on this till and `listed` a row
// of the customers' open invoices; both may be filled for one bill. `refused` tells that a return
// of the bill was refused at sync.
struct Found {
  std::optional<credit_cancel::OwnBill> own;
  std::optional<credit_cancel::ListedBill> listed;
  bool refused = false;
};

// The caller fills just one of `local` and `server`, by the form of the key. The three look-ups
// share one database access.
pos_core::Result<Found> read_bill(Connection& conn, std::string_view key, const std::optional<std::string>& local,
                                  const std::optional<std::string>& server) {
  Found out;
  {
    // A null equals nothing in SQL, so the half of the key that is none matches no row. Returns
    // are left out, as a return cannot itself be cancelled here.
    auto st = TRY(conn.prepare(
        "SELECT offline_number, pos_profile FROM sales_invoice WHERE is_return = 0 "
        "AND (local_id = ?1 OR (?2 IS NOT NULL AND erp_name = ?2)) LIMIT 1"));
    TRY(st.bind(1, local));
    TRY(st.bind(2, server));
    if (TRY(st.step())) out.own = credit_cancel::OwnBill{st.text(0), st.text(1)};
  }
  {
    // The list is searched with the whole key, the "local:" prefix included, not with the split
    // halves.
    auto st = TRY(conn.prepare(
        "SELECT name, offline_number, outlet, customer_key, posting_date FROM customer_open_invoice "
        "WHERE key = ?1 OR name = ?1 LIMIT 1"));
    TRY(st.bind(1, key));
    if (TRY(st.step()))
      out.listed = credit_cancel::ListedBill{st.opt_text(0), st.opt_text(1), st.opt_text(2), st.opt_text(3),
                                             st.opt_text(4)};
  }
  // A return may point at its sale by server name or by local id. The inner select turns either
  // form of the key into the sale's local id, so a return that holds just the local id is also
  // found when the bill is asked for by its server name.
  out.refused = TRY(conn.query_int64(
                        "SELECT EXISTS (SELECT 1 FROM sales_invoice r WHERE r.is_return = 1 AND r.sync_state = "
                        "'refused' AND ((?2 IS NOT NULL AND r.return_against_erp = ?2) OR r.return_against_local_id "
                        "IN (SELECT s.local_id FROM sales_invoice s WHERE s.is_return = 0 AND (s.local_id = ?1 OR "
                        "(?2 IS NOT NULL AND s.erp_name = ?2)))))",
                        local, server))
                    .value_or(0) != 0;
  return out;
}

bool is_offline(const Restaurant& r) { return !r.app().is_online(); }

// The sale a bill key names, as the order stores know it: the local id of
// a local key, else the server name.
std::string_view sale_of(std::string_view key) {
  // The answer is a view into `key`, so the caller's text must outlive it.
  std::string_view sale = pos_core::text::trim(key);
  if (sale.starts_with(kLocalPrefix)) sale.remove_prefix(kLocalPrefix.size());
  return sale;
}

// The order the sale paid a part of, as people read it, and whether the
// sale's return leaves its bill due there (`due`): an order still to pay or
// paid, or a closed one that no other invoice pays a part of
// (reopen_closed); not a closed one another invoice still pays (its guest
// has left: the return is a refund). None for a sale of no order or of a
// void one.
struct OrderOfBill {
  credit_cancel::DueAgain order;
  bool due = true;
};

RestResult<std::optional<OrderOfBill>> order_of_bill(Connection& conn, std::string_view sale, std::uint32_t places) {
  // A sale of no order is a normal case and gives none. The quote calls this before any return is
  // stored, so the sale still counts in the order's invoiced total.
  const auto id = TRY(store::order_of_sale(conn, sale));
  if (!id) return std::optional<OrderOfBill>{};
  const auto row = TRY(store::load_order(conn, *id));
  if (!row || row->state.status == "void") return std::optional<OrderOfBill>{};
  bool due = true;
  if (row->state.status == "closed") {
    const auto left = TRY(pos_core::repo::invoice::left_of_sale(conn, sale));
    // Takes this sale off what stands invoiced on the closed order. With 300 standing and a sale
    // of 100, another 200 is still paid elsewhere and `due` is false; with a sale of 300 nothing
    // is left and `due` is true.
    const Decimal others = TRY(store::standing_invoiced(conn, row->state)) - (left ? left->sold_total : Decimal());
    due = !others.is_positive();
  }
  const record::OrderRecord order = TRY(orders::record_of(conn, places, *id));
  std::optional<std::string> label;
  // The label comes from the stored table master; without one the order is still named, and
  // table_text gets no label.
  if (order.table)
    if (const auto table = TRY(store::master(conn, "restaurant_table", *order.table)); table && table->is_object())
      label = views::opt(table->find("table_label"));
  return std::optional<OrderOfBill>(
      OrderOfBill{credit_cancel::DueAgain{*id, order_name::code(order), order_name::table_text(order, label)}, due});
}

// The order of the returned sale when it was closed with its bill paid and
// the return leaves that bill due in full (no invoice of it stands):
// opened again by an order change made in the return's transaction (none
// when there is no such order, or the restaurant is off). A closed order
// another invoice still pays a part of stays closed (orders/apply.hpp).
// The server refuses a reopen of a closed order, so the change is kept on
// the outlet (orders::kept_at_outlet): a paired till queues it for its hub,
// which keeps it there; a stand-alone till or the hub keeps it at once.
RestResult<std::optional<orders::Applied>> reopen_closed(const Restaurant& r, pos_core::app::EventTx& events,
                                                         const std::optional<std::string>& actor,
                                                         std::string_view return_local_id) {
  // Must run on the transaction's own connection and after the return is stored, so that the
  // standing total read below already reflects the return. order_of_bill, which runs before, takes
  // the sale off by hand instead.
  Connection& conn = events.conn();
  const auto id = TRY(store::returned_order(conn, return_local_id));
  if (!id) return std::optional<orders::Applied>{};
  const auto row = TRY(store::load_order(conn, *id));
  // An order stays as it is when it is not closed, when another invoice still stands on it, or
  // when nothing is left of it to bill.
  if (!row || row->state.status != "closed" || TRY(store::standing_invoiced(conn, row->state)).is_positive() ||
      TRY(orders::paid::nothing_left(conn, row->state)))
    return std::optional<orders::Applied>{};
  const env::Ctx ctx = TRY(env::Ctx::load(conn, actor, r.clock()));
  // A restaurant that is switched off does not fail the return: the refusal becomes none, and the
  // bill is cancelled without reopening the order.
  if (!require_restaurant(ctx)) return std::optional<orders::Applied>{};
  // Builds {"local_id": <order id>, "ops": [{"op": "reopen"}]}, an ordinary "update" event with a
  // single step.
  json::Value reopen = json::Value::object();
  reopen.push_member("op", "reopen");
  json::Value ops = json::Value::array();
  ops.push(std::move(reopen));
  json::Value payload = json::Value::object();
  payload.push_member("local_id", *id);
  payload.push_member("ops", std::move(ops));
  if (TRY(pos_core::repo::device::role(conn)) == pos_core::types::TillRole::Terminal)
    return std::optional<orders::Applied>(TRY(queue_event(events, ctx, "update", std::move(payload))));
  return std::optional<orders::Applied>(TRY(keep_event(events, ctx, "update", std::move(payload))));
}

}  // namespace

// A plan without `source` is a success, not an error: the bill is on the customer's list, but its
// sale cannot be loaded while the till is offline. Callers must test `source` before using it; the
// quote and the cancel both answer NeedsConnection then.
RestResult<Plan> cancel_plan(const Restaurant& r, std::string_view key_text) {
  Profile profile = TRY(credit_profile(r));
  const std::string key = TRY(credit_cancel::bill_key(key_text));
  const std::string outlet = profile.bootstrap.profile.name;
  std::optional<std::string> local, server;
  if (key.starts_with(kLocalPrefix))
    local = key.substr(kLocalPrefix.size());
  else
    server = key;
  const Found found = TRY(r.db([&](Connection& conn) -> RestResult<Found> { return TRY(read_bill(conn, key, local, server)); }));

  std::string number;
  // A sale stored on this till goes before the list row. Either way the bill must belong to the
  // current outlet before anything else about it is told.
  if (!found.own) {
    if (!found.listed)
      return error::fail(fail_as(ErrorCode::NotFound,
                                 "This bill is not on the customer's list: open the House Account again"));
    if (!credit_cancel::listed_here(*found.listed, outlet))
      return error::fail(fail_as(ErrorCode::NotThisOutlet, credit_cancel::kNotThisOutlet));
    // The sale is looked up by its server name when the list has one, else by its offline number,
    // else by the key as given.
    number = found.listed->name ? *found.listed->name : found.listed->offline_number.value_or(key);
  } else {
    if (found.own->pos_profile != outlet)
      return error::fail(fail_as(ErrorCode::NotThisOutlet, credit_cancel::kNotThisOutlet));
    number = found.own->offline_number;
  }
  // Tested before the sale is looked up, so such a bill is refused offline as well.
  if (found.refused)
    return error::fail(fail_as(ErrorCode::AlreadyCancelled,
                               "Cancel refused at sync: this bill was already cancelled on another till"));

  Plan plan{std::move(profile), key, found.own, std::nullopt, found.listed};
  // The till's own sale can go on offline because it is stored here; a bill known just from the
  // list needs the server.
  if (!found.own && is_offline(r)) return plan;
  auto source = r.app().find_invoice_for_return(number);
  if (!source) {
    // The connection may have dropped since the test above. NotFound while offline then proves
    // nothing about a bill of another till, so it gives a plan without a source.
    if (source.error().kind == pos_core::ErrorKind::NotFound && !found.own && is_offline(r)) return plan;
    return error::fail(RestError(source.error()));
  }
  if (!credit_cancel::dec(source->on_account.value_or("")).is_positive())
    return error::fail(fail_as(ErrorCode::NotHouseAccount,
                               "This bill has nothing on House Account: only a House Account bill is cancelled here"));
  bool any_left = false;
  // A cancel takes back the whole bill, so one returned line rules it out: with 3 sold and 1
  // returned it is refused, though 2 could still go back. A bill with no line left to return gets
  // the same answer.
  for (const auto& line : source->lines) {
    if (credit_cancel::dec(line.returned_qty).is_positive())
      return error::fail(fail_as(ErrorCode::AlreadyCancelled, credit_cancel::kAlreadyCancelled));
    if (credit_cancel::dec(line.returnable_qty).is_positive()) any_left = true;
  }
  if (!any_left) return error::fail(fail_as(ErrorCode::AlreadyCancelled, credit_cancel::kAlreadyCancelled));
  plan.source = std::move(*source);
  return plan;
}

// Builds the return request for all that can still go back and works out its amounts. Nothing is
// stored, so the quote and the cancel share it; the quote gives no reason and no mode.
RestResult<WholeReturn> whole_return(const Restaurant& r, std::optional<std::string_view> reason,
                                     const Profile& profile, const pos_core::types::ReturnSource& source,
                                     std::optional<std::string_view> refund_mode) {
  WholeReturn w;
  // The default mode is that of the first payment above zero: with 0 by card and 50 in cash it is
  // cash. A bill wholly on account has no such payment and falls back to the outlet's first Cash
  // method, then to its first method of any type.
  for (const auto& pay : source.payments)
    if (credit_cancel::dec(pay.amount).is_positive()) {
      w.default_mode = pay.mode_of_payment;
      break;
    }
  const auto& methods = profile.bootstrap.payment_methods;
  if (!w.default_mode)
    for (const auto& m : methods)
      if (m.type == "Cash") {
        w.default_mode = m.mode_of_payment;
        break;
      }
  if (!w.default_mode && !methods.empty()) w.default_mode = methods.front().mode_of_payment;
  std::optional<std::string> mode;
  // A blank mode counts as not given. Whether the outlet allows the mode is tested later, by the
  // cancel.
  if (refund_mode && !pos_core::text::is_blank(*refund_mode))
    mode = std::string(pos_core::text::trim(*refund_mode));
  else
    mode = w.default_mode;
  if (!mode) return error::fail(fail_as(ErrorCode::Validation, "This outlet has no mode to refund in"));

  auto& in = w.input;
  in.server_source = source.from_server;
  // The local id is passed just for a sale of this till's store, while the server name goes along
  // in both cases when there is one.
  if (!source.from_server) in.source_local_id = source.local_id;
  in.source_server_name = source.erp_name;
  for (const auto& line : source.lines)
    if (credit_cancel::dec(line.returnable_qty).is_positive()) in.lines.push_back({line.line_no, line.returnable_qty});
  in.refund_mode = *mode;
  if (reason) in.reason = std::string(*reason);

  std::optional<pos_core::erp::wire::ServerInvoice> held;
  // Fetched before the database access below; a server sale is quoted from the invoice the
  // application holds in its cache.
  if (source.from_server && source.erp_name) held = r.app().cached_return(*source.erp_name);
  const auto credit = TRY(r.db([&](Connection& conn) -> RestResult<pos_core::app::retail::ReturnCredit> {
    return TRY(pos_core::app::PosApp::quote_return_credit(conn, in, held));
  }));
  // The absolute value keeps the arithmetic here free of the sign the core gives a return.
  w.value = credit_cancel::dec(credit.total).abs();
  const Decimal on_account = credit_cancel::dec(source.on_account.value_or(""));
  // With a total of 500, 300 on account and 100 already credited, 200 is still on account and 200
  // was paid at the sale.
  w.still_on_account = at_least_zero(on_account - credit_cancel::dec(source.credited.value_or("")));
  w.paid_at_sale = at_least_zero(credit_cancel::dec(source.grand_total) - on_account);
  return w;
}

// Asks how much of an invoice is still owed: a terminal asks its hub, another till asks the server
// itself. None means that no answer could be had, which callers must keep apart from an
// outstanding amount of zero.
RestResult<std::optional<InvoiceOutstanding>> invoice_outstanding(const Restaurant& r, std::string_view invoice) {
  pos_core::json::Value args = pos_core::json::Value::object();
  if (r.role() == pos_core::types::TillRole::Terminal) {
    args.push_member("invoice", std::string(invoice));
    auto answer = TRY(r.call_hub(credit_cancel::kHubOutstandingMethod, args));
    if (!answer) return std::optional<InvoiceOutstanding>{};
    return credit_cancel::read_outstanding(*answer, invoice);
  }
  auto endpoint = r.app().update_endpoint();
  if (!endpoint) return error::fail(RestError(endpoint.error()));
  if (!*endpoint) return std::optional<InvoiceOutstanding>{};
  const std::string& url = (*endpoint)->url_template;
  // Cuts the address down to what stands before the method path. Without that marker find answers
  // npos and the whole text is kept.
  const std::string base = url.substr(0, url.find("/api/method/"));
  // Read in a database access of its own that ends before the request is sent, so the network is
  // not waited for inside it.
  const std::string device = TRY(r.db([](Connection& conn) -> RestResult<std::string> {
    auto row = TRY(pos_core::repo::device::load(conn));
    return row ? row->device_id : std::string();
  }));
  args.push_member("device_id", device);
  args.push_member("invoice", std::string(invoice));
  auto answer = r.shared().admin().http().post(base, (*endpoint)->authorization, credit_cancel::kOutstandingMethod, args);
  if (!answer) {
    // Being offline is an expected state and becomes none; other failures are passed on with the
    // site names hidden from their message.
    if (answer.error().kind == ErrorCode::Offline) return std::optional<InvoiceOutstanding>{};
    return error::fail(RestError(answer.error().kind, r.site_names().hide(answer.error().message)));
  }
  return credit_cancel::read_outstanding(*answer, invoice);
}

RestResult<CancelQuote> quote_credit_cancel(const Restaurant& r, std::string_view bill_key) {
  // The name is not used; the call is here for its refusal.
  TRY(r.actor());
  const Plan plan = TRY(cancel_plan(r, bill_key));
  if (!plan.source) return error::fail(fail_as(ErrorCode::NeedsConnection, credit_cancel::kOtherTill));
  const std::uint32_t p = precision_of(plan.profile);
  const WholeReturn w = TRY(whole_return(r, std::nullopt, plan.profile, *plan.source, std::nullopt));
  const bool online = r.app().is_online();
  // With a return worth 500 and 300 still on account, 300 is credited and 200 refunded while
  // online. Offline the whole 500 is credited and the refund is 0.
  const Decimal credit = online ? std::min(w.still_on_account, w.value) : w.value;
  const Decimal refund = w.value - credit;

  CancelQuote q;
  if (online && plan.source->erp_name) {
    auto io = invoice_outstanding(r, *plan.source->erp_name);
    // A hub or server out of reach must not spoil the quote: it is then given without a settled
    // part. Other errors do end it.
    if (!io && io.error().kind != ErrorCode::Offline) return std::unexpected(std::move(io).error());
    if (io && *io) {
      // The server may call less owed than the till does, when the customer has settled a part
      // since. With 500 returned, 300 on account and 100 outstanding, 100 is owed, 200 is settled,
      // and 400 would go back: the settled 200 and the 200 paid at the sale.
      const Decimal owed = std::min({at_least_zero((*io)->outstanding), w.still_on_account, w.value});
      const Decimal settled = std::min(w.still_on_account, w.value) - owed;
      if (settled.is_positive()) {
        q.settled = pos_core::money::fmt(settled, p);
        const Decimal back = w.value - owed;
        q.settled_refund = credit_cancel::SettledRefund{
            pos_core::money::fmt(owed, p), pos_core::money::fmt(back, p),
            credit_cancel::cash_refund_allowed(back, w.paid_at_sale,
                                               credit_cancel::till_cash_settled((*io)->settlements))};
      }
    }
  }
  q.bill_key = plan.bill_key;
  q.number = plan.bill(w.value).number;
  q.total = pos_core::money::fmt(w.value, p);
  q.offline = !online;
  q.credit_to_account = pos_core::money::fmt(credit, p);
  q.refund = pos_core::money::fmt(refund, p);
  // A mode is named just when there is money to hand back in it.
  if (refund.is_positive()) q.refund_mode = w.default_mode;
  q.paid_at_sale = pos_core::money::fmt(w.paid_at_sale, p);
  // One of the two fields is filled, by whether the bill falls due on its order again; a sale of
  // no order leaves both empty.
  if (auto of = TRY(r.db([&](Connection& conn) { return order_of_bill(conn, sale_of(plan.bill_key), p); })))
    (of->due ? q.due_again : q.closed_order) = std::move(of->order);
  return q;
}

// The customer's balance as it may be printed, with the time of the figure. None when the customer
// is not stored here or the credit service has no printable figure.
RestResult<std::optional<credit_cancel::Balance>> printable_balance_of(
    const Restaurant& r, const Profile& profile, const std::optional<std::string>& customer_local_id,
    const std::optional<std::string>& customer_key) {
  const auto now = r.clock().now();
  const std::uint32_t p = precision_of(profile);
  struct Raw {
    std::int64_t minor = 0;
    std::optional<std::string> fetched;
  };
  const auto raw = TRY(r.db([&](Connection& conn) -> RestResult<std::optional<Raw>> {
    std::optional<pos_core::repo::customer::CustomerRow> row;
    // A given local id decides alone: when it finds no customer, the key is not tried. The key
    // itself is tried as a server name first, then as a local id.
    if (customer_local_id) {
      row = TRY(pos_core::repo::customer::get(conn, *customer_local_id));
    } else if (customer_key) {
      row = TRY(pos_core::repo::customer::get_by_erp_name(conn, *customer_key));
      if (!row) row = TRY(pos_core::repo::customer::get(conn, *customer_key));
    }
    if (!row) return std::optional<Raw>{};
    const auto keys = pos_core::repo::credit::CustomerKeys::of(*row);
    const auto minor = TRY(pos_core::service::credit::printable_balance(conn, keys, p, now));
    if (!minor) return std::optional<Raw>{};
    Raw out{*minor, std::nullopt};
    if (const auto cached = TRY(pos_core::repo::credit::cached(conn, keys)))
      out.fetched = pos_core::service::credit::figure_time(cached->fetched_at, cached->local_fetched_at);
    return std::optional<Raw>(std::move(out));
  }));
  if (!raw) return std::optional<credit_cancel::Balance>{};
  std::optional<std::string> as_of;
  // A time that cannot be read costs the balance its time, not the balance itself.
  if (raw->fetched)
    if (const auto at = credit_cancel::rfc3339(*raw->fetched))
      as_of = local_text(r, profile, *at);
  // Minor units are turned back into an amount: 12345 with 2 places is 123.45.
  return std::optional<credit_cancel::Balance>(credit_cancel::Balance{Decimal::from_minor(raw->minor, p), as_of});
}

RestResult<CancelView> cancel_credit_bill(const Restaurant& r, const CancelInput& input) {
  // The gate, the actor, the reference and the key are checked before the lock is taken, so a
  // malformed request does not wait for a running cancel.
  TRY(credit_profile(r));
  const std::optional<std::string> actor = TRY(r.actor());
  const std::string_view ref = pos_core::text::trim(input.client_ref);
  if (ref.empty() || credit_cancel::chars(ref) > credit_cancel::kMaxKeyChars)
    return error::fail(fail_as(ErrorCode::Validation, "The cancel is missing its reference"));
  TRY(credit_cancel::bill_key(input.bill_key));

  // Cancels of one process run one at a time; one that finds another
  // running passes the test pause of waiting first.
  if (!r.credit_cancel_lock().try_lock()) {
    hooks::pause_point(hooks::kCancelWaits);
    r.credit_cancel_lock().lock();
  }
  // The mutex is already held on both ways here. adopt_lock takes it over without locking again,
  // and the guard frees it on every return below.
  const std::lock_guard cancelling(r.credit_cancel_lock(), std::adopt_lock);
  // Looked up under the lock, so that a retry which waited for its first attempt finds the answer
  // kept by it. It gets that answer before the reason and approval are checked, and nothing is
  // stored or printed again.
  const auto kept = TRY(r.db([&](Connection& conn) -> RestResult<std::optional<KeptCancel>> {
    return TRY(credit_cancel::kept_by_ref(conn, ref));
  }));
  if (kept) return kept->view;

  // The bill's order, if it has one, is changed by the return: the cancel
  // is planned and stored in its turn, so that what it finds of the bill is
  // what it returns.
  const std::string_view sale = sale_of(input.bill_key);
  std::vector<std::string> orders;
  if (auto order = TRY(r.db([&](Connection& conn) { return store::order_of_sale(conn, sale); })))
    orders.push_back(std::move(*order));
  OrderTurns::Turn turn = r.order_turn(orders);

  // Planned afresh inside the turn: the bill may have changed since the quote, and no figure of
  // the quote is taken over.
  const Plan plan = TRY(cancel_plan(r, input.bill_key));
  const std::string_view reason = pos_core::text::trim(input.reason);
  if (reason.empty()) return error::fail(fail_as(ErrorCode::ReasonRequired, "Give a reason for the cancel"));
  if (credit_cancel::chars(reason) > credit_cancel::kMaxReasonChars)
    return error::fail(fail_as(ErrorCode::ReasonRequired, "Keep the reason to 140 characters"));
  if (!plan.source) return error::fail(fail_as(ErrorCode::NeedsConnection, credit_cancel::kOtherTill));
  const pos_core::types::ReturnSource& source = *plan.source;
  const std::uint32_t p = precision_of(plan.profile);
  const std::optional<std::string_view> asked =
      input.refund_mode ? std::optional<std::string_view>(*input.refund_mode) : std::nullopt;
  WholeReturn w = TRY(whole_return(r, reason, plan.profile, source, asked));
  // The mode must be one of the outlet's methods even when nothing turns out to be refunded, as
  // the request carries it anyway.
  const auto* method = plan.profile.payment_method(w.input.refund_mode);
  if (!method)
    return error::fail(fail_as(ErrorCode::Validation, fmt::format("Mode of payment \"{}\" is not allowed on this POS "
                                                                  "Profile",
                                                                  w.input.refund_mode)));
  const bool cash = method->type == "Cash";
  const bool offline = is_offline(r);

  // Filled just when the settled part is to be refunded; none credits all that is still on the
  // account. Offline the wish to refund it has no effect.
  std::optional<Decimal> still_owed;
  if (!offline && input.refund_settled) {
    if (!source.erp_name) return error::fail(fail_as(ErrorCode::NeedsConnection, credit_cancel::kSettledNeedsServer));
    // Stricter than the quote: without the server's figure the cancel stops, because that figure
    // decides how much money is handed out.
    const auto io = TRY(invoice_outstanding(r, *source.erp_name));
    if (!io) return error::fail(fail_as(ErrorCode::NeedsConnection, credit_cancel::kSettledNeedsServer));
    // The same sum as in the quote, so 500 returned with 100 still owed gives 400 to refund. Cash
    // must pass the check below; other modes are not limited by it.
    still_owed = std::min({at_least_zero(io->outstanding), w.still_on_account, w.value});
    const Decimal to_refund = w.value - *still_owed;
    if (cash && !credit_cancel::cash_refund_allowed(to_refund, w.paid_at_sale,
                                                    credit_cancel::till_cash_settled(io->settlements)))
      return error::fail(fail_as(ErrorCode::CashNotAllowed,
                                 "Cash goes back only for a part settled in cash at a till: refund it in another "
                                 "mode, or credit it to the House Account"));
  }

  const std::string subject = return_subject(source);
  std::optional<Approval> approval;
  for (const Approval& a : input.approvals)
    if (a.action == ApprovalAction::Return && a.subject && *a.subject == subject) {
      approval = a;
      break;
    }
  // The refusal names the action and the subject joined by "@", so the caller can ask for exactly
  // this approval and send the request again.
  if (!approval)
    return error::fail(fail_as(ErrorCode::ApprovalRequired,
                               std::string(pos_core::service::approvals::key(ApprovalAction::Return)) + "@" + subject));
  // An approval in hand is not enough: when the policy does not call for one on returns, the
  // cancel is refused.
  const auto policy = r.app().approval_policy();
  if (!policy) return error::fail(RestError(policy.error()));
  if (!policy->needs(ApprovalAction::Return))
    return error::fail(fail_as(ErrorCode::Validation,
                               "This till's server does not ask for a manager's approval of a cancel: update the "
                               "server, then sync the till"));

  const std::optional<std::string> customer_key = plan.listed ? plan.listed->customer_key : std::nullopt;
  // Read before the return is stored, so the balance does not yet include it; the credited amount
  // is taken off further down.
  const auto balance = TRY(printable_balance_of(r, plan.profile, source.customer_local_id, customer_key));

  // Online, what is still on the account goes back to it (or only what the
  // server still calls owed when the settled part is refunded); offline the
  // returns service credits the whole return to the account.
  if (!offline) w.input.credit_to_account = pos_core::money::fmt(still_owed ? *still_owed : std::min(w.still_on_account, w.value), p);
  // The return and its kept answer are one transaction: a cancel is stored
  // with the answer a retry of its reference gets, or not at all.
  KeptCancel out;
  // A reference into `out`: what is filled in through it is what is kept for a retry.
  CancelView& view = out.view;
  const auto now = r.clock().now();
  out.slip = credit_cancel::SlipInfo{plan.bill(w.value), source.customer_name, local_text(r, plan.profile, now)};
  // The transaction's callback can answer just a core error. The restaurant's own error is set
  // aside here so that its kind and message are not lost on the way out.
  std::optional<RestError> refused;
  std::optional<orders::Applied> reopened;
  hooks::pause_point(hooks::kCancelBeforeReturn);
  auto stored = r.app().submit_returns_with(
      {pos_core::app::ReturnRequest{w.input, approval}}, true,
      [&](pos_core::app::EventTx& events, const std::vector<pos_core::types::InvoiceView>& views) -> pos_core::Result<void> {
        // One request was submitted, so its view is the first.
        const pos_core::types::InvoiceView& returned = views.front();
        // Taken from the return as stored, not from the plan: worth 500 with 300 credited, it
        // refunds 200.
        const Decimal credited = credit_cancel::dec(returned.on_account).abs();
        const Decimal refunded = at_least_zero(w.value - credited);
        view.return_local_id = returned.summary.local_id;
        view.credited_to_account = pos_core::money::fmt(credited, p);
        view.refunded = pos_core::money::fmt(refunded, p);
        if (refunded.is_positive()) view.refund_mode = w.input.refund_mode;
        view.offline = offline;
        if (!pos_core::text::is_blank(approval->approver))
          view.approver = approval->approver;
        else
          view.approver = actor.value_or("");
        view.reason = std::string(reason);
        if (balance) {
          // A balance of 800 before the return and 300 credited print as 500.
          view.new_outstanding = pos_core::money::fmt(balance->first - credited, p);
          view.as_of = balance->second;
        }
        // Runs once the view is filled, since a retry gets what is stored here. The print outcome
        // is set after the transaction and is not part of it.
        if (auto kept = credit_cancel::keep(events.conn(), ref, plan.bill_key, view.return_local_id, out, now); !kept) {
          refused = RestError(kept.error());
          return std::unexpected(std::move(kept).error());
        }
        // A bill whose order was closed is billed again on that order.
        auto opened = reopen_closed(r, events, actor, view.return_local_id);
        // A reopening that fails fails the whole store, so the return does not stay behind without
        // its order.
        if (!opened) {
          refused = opened.error();
          return std::unexpected(error::to_core(opened.error()));
        }
        reopened = std::move(*opened);
        return {};
      });
  if (!stored) {
    // The refusal set aside by the callback goes first, as the more exact one.
    if (refused) return error::fail(std::move(*refused));
    if (stored.error().kind == pos_core::ErrorKind::ApprovalRequired)
      return error::fail(RestError(ErrorCode::ApprovalRequired, stored.error().message));
    return error::fail(RestError(stored.error()));
  }
  // A bill of an order still to pay is due again: its screens read it anew.
  if (reopened)
    r.changed(reopened->orders);
  else if (auto order = r.db([&](Connection& conn) { return store::returned_order(conn, view.return_local_id); }); !order)
    kLog.warn("order of a cancelled bill not read: " + order.error().message);
  else if (*order)
    r.bill_changed(**order);
  // Given back before printing, so that a slow printer does not hold up other changes to the
  // order.
  turn.release();
  kLog.info("House Account bill cancelled",
            {pos_core::logging::text("bill", view.return_local_id),
             pos_core::logging::text("credited", view.credited_to_account),
             pos_core::logging::text("refunded", view.refunded),
             pos_core::logging::text("offline", offline ? "true" : "false")});
  // Printed after the store. The outcome just goes into the answer and cannot undo the cancel.
  view.print = print_cancel(r, out, false);
  return view;
}

}  // namespace restaurant_core::service
