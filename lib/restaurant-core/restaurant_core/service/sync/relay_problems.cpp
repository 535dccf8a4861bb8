// A paired till's sale the outlet hub's relay refused, as both devices list
// it among their sync problems, the hub's answer of it to that till, the
// manager's end of it on the hub, and that till's give-back of the sale; and
// a removed till's sales the hub never received, listed and given back there
// the same way.
// See restaurant.hpp and store/relay_refusals.hpp.
#include <algorithm>
#include <set>

#include "pos_core/base/money.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/returns.hpp"
#include "restaurant_core/bill/charges.hpp"
#include "restaurant_core/orders/prepare.hpp"
#include "restaurant_core/orders/void_refunds.hpp"
#include "restaurant_core/service/orders/refund.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_core/store/mode_list.hpp"
#include "restaurant_core/store/relay_refusals.hpp"
#include "restaurant_core/store/unsent_sales.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::Decimal;
using pos_core::db::Connection;
using pos_core::types::TillRole;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service::sync"};
// The same words as the dismiss verb in sync_problems.cpp, so a manager who ends a refused sale is
// asked for under the verb that also covers dismissing a refused change.
constexpr std::string_view kEndVerb = "dismiss refused changes";
// A paired till's copy of the hub's last answer of its refused sales.
constexpr std::string_view kKept = "hub_relay_refusals";

// A sale's problem label: its order's number and the sale's receipt.
std::string sale_label(Connection& conn, const std::string& order_local_id, const std::string& receipt) {
  return "Order " + orders::label_number(conn, order_local_id, json::Value::object()) + " · bill " + receipt;
}

json::Value texts(const std::vector<std::string>& list) {
  json::Value out = json::Value::array();
  for (const std::string& s : list) out.push(s);
  return out;
}

}  // namespace

// Any device but a paired till reads the list from its own store. A paired till asks the hub
// first, outside any database step, and falls back to its kept copy. With keep false nothing the
// hub answers is written, neither the copy nor the bill checks, which is what the dry run of
// give_back_refused_sales relies on.
RestResult<std::vector<store::RelayRefusal>> Restaurant::relay_refusals_here(bool keep) const {
  if (role() != TillRole::Terminal) {
    const auto [hub_id, hub_name] = TRY(device_ident());
    auto list = TRY(db([&](Connection& conn) { return store::relay_refusals_standing(conn); }));
    // A side stored without a device id is this device's own. It gets the id and the present name
    // here, so that callers can compare device_id with a caller's id or with device_ident without
    // a special case for the empty one. A row that already has this id gets its name refreshed
    // too.
    for (store::RelayRefusal& r : list)
      for (store::SaleSeen* sale : {&r.sale, &r.paid_by})
        if (sale->device_id.empty() || sale->device_id == hub_id) {
          sale->device_id = hub_id;
          sale->device_name = hub_name;
        }
    return list;
  }
  // The hub's answer replaces the copy; the hub not reached keeps it.
  std::optional<std::string> answered;
  // A failed call, an empty answer, one that is no object and one without an array of refusals all
  // leave "answered" empty, and the kept copy is read below instead.
  if (auto answer = call_hub("relay_refusals", json::Value::object()); answer && *answer && (*answer)->is_object()) {
    if (const json::Value* list = (*answer)->find("refusals"); list && list->is_array()) {
      answered = json::to_string(*list);
      // A copy that cannot be written is only logged: this call goes on with the fresh answer, and
      // the older copy remains for the next time the hub is out of reach.
      if (keep)
        if (auto kept = db([&](Connection& conn) { return store::set_meta(conn, kKept, *answered); }); !kept)
          kLog.warn("refused sales not kept: " + kept.error().message);
    }
    // Read apart from the refusals, so an answer that holds just one of the two arrays is still
    // used for that one.
    if (keep)
      if (const json::Value* told = (*answer)->find("charges"); told && told->is_array())
        keep_taken_after(*told);
  }
  return db([&](Connection& conn) -> RestResult<std::vector<store::RelayRefusal>> {
    // A fresh answer wins even when it lists nothing: an empty array is still text, so the result
    // is an empty list and not the older copy. No copy yet, or a copy that does not parse, also
    // gives an empty list and no error.
    const auto text = answered ? answered : TRY(store::meta(conn, kKept));
    if (!text) return std::vector<store::RelayRefusal>{};
    auto parsed = json::parse(*text);
    if (!parsed) return std::vector<store::RelayRefusal>{};
    std::vector<store::RelayRefusal> out;
    // A sale given back here is no problem, whether or not the hub heard.
    for (store::RelayRefusal& r : store::refusals_from(*parsed)) {
      // Only a sale known here as returned in full is dropped. One that is not found here, or is
      // returned in part, stays listed.
      const auto left = TRY(pos_core::repo::invoice::left_of_sale(conn, r.sale.invoice));
      if (!left || !left->returned_in_full()) out.push_back(std::move(r));
    }
    return out;
  });
}

// Builds the object with the members "refusals" and "charges" that relay_refusals_here reads on a
// paired till. Both are narrowed to the sales the calling device took, and both are present even
// when empty, so a till can tell "nothing refused" from a hub that gave no list.
RestResult<json::Value> Restaurant::hub_relay_refusals(const payments::Caller& caller) const {
  auto list = TRY(relay_refusals_here());
  // The test is on the refused sale's device and not on paid_by: the till whose payment came first
  // is not sent the refusal.
  std::erase_if(list, [&](const store::RelayRefusal& r) { return r.sale.device_id != caller.device_id; });
  // The caller's sales this hub took after their orders were no longer open.
  const json::Value charges = TRY(db([&](Connection& conn) -> RestResult<json::Value> {
    json::Value out = json::Value::array();
    for (const charges::TakenAfter& t : TRY(charges::taken_after(conn))) {
      // A sale for which no device is found cannot be matched to the caller and is left out.
      const auto sale = TRY(store::sale_of(conn, t.invoice_local_id));
      if (sale && sale->device_id == caller.device_id) out.push(json::Codec<charges::TakenAfter>::write(t));
    }
    return out;
  }));
  json::Value out = json::Value::object();
  out.push_member("refusals", store::to_json(list));
  out.push_member("charges", charges);
  return out;
}

// Turns the hub's "charges" into this till's own bill checks. The caller must have made sure that
// "told" is an array. The entries share one transaction, and an error on one returns before the
// commit. That error goes to the log and not to the caller, so the list of refusals is still
// given.
void Restaurant::keep_taken_after(const json::Value& told) const {
  const auto now = clock().now();
  auto kept = db([&](Connection& conn) -> RestResult<bool> {
    bool wrote = false;
    auto tx = TRY(pos_core::db::Tx::begin(conn));
    for (const json::Value& entry : told.as_array()) {
      auto read = json::Codec<charges::TakenAfter>::read(entry);
      // An entry that does not read is passed over and does not hold back the others.
      if (!read) continue;
      // Only this till's own sale, and not one given back here in full.
      const auto left = TRY(pos_core::repo::invoice::left_of_sale(conn, read->invoice_local_id));
      if (!left || left->branch_copy || left->returned_in_full()) continue;
      const bool changed = TRY(charges::keep_taken_after(conn, *read, now));
      // The store call has its own line above on purpose: put on the right of the "or", it would
      // be skipped for the entries after the first change.
      wrote = wrote || changed;
    }
    TRY(tx.commit());
    return wrote;
  });
  if (!kept) {
    kLog.warn("sales the hub took after their orders ended not kept: " + kept.error().message);
    return;
  }
  // Counted after the commit, and only when an entry changed something, so hearing the same answer
  // again leads to no new count.
  if (*kept) count_charges();
}

// Puts this till's unsent sales first and then one entry for each refusal. "here" decides the
// wording: for its own sale the device is told to void the order, while for another till's sale
// the text names the till that gives the money back. The device's identity is asked for only when
// there is a refusal to compare it with.
RestResult<std::vector<views::SyncProblem>> Restaurant::relay_refusal_problems(std::uint32_t places) const {
  std::vector<views::SyncProblem> out = TRY(unsent_sale_problems(places));
  const auto list = TRY(relay_refusals_here());
  if (list.empty()) return out;
  const auto ident = TRY(device_ident());
  const bool paired = role() == TillRole::Terminal;
  for (const store::RelayRefusal& r : list) {
    const bool here = r.sale.device_id == ident.first;
    const std::string money = pos_core::money::fmt(pos_core::money::or_zero(r.sale.amount), places);
    const std::string other = pos_core::money::fmt(pos_core::money::or_zero(r.paid_by.amount), places);
    // A sale without a receipt number is named by its invoice id, in the label as well as in the
    // text.
    const std::string receipt = r.receipt_no.empty() ? r.sale.invoice : r.receipt_no;
    const std::string sale = "sale " + receipt + " (" + money + " by " + store::modes_text(r.sale.modes) + ")";
    const std::string paid = r.paid_by.device_name + " had paid it there (" + other + " by " +
                             store::modes_text(r.paid_by.modes) + ")";
    views::SyncProblem p;
    // dismiss_sync_event takes this prefix off again to reach end_relay_problem: the sale "inv7"
    // becomes "refused:inv7" here, and "inv7" is what is looked up there.
    p.event_id = "refused:" + r.sale.invoice;
    p.kind = "held";
    p.local_id = r.order_local_id;
    p.label = TRY(db([&](Connection& conn) -> RestResult<std::string> {
      return sale_label(conn, r.order_local_id, receipt);
    }));
    p.error = here ? "The outlet hub refused this till's " + sale + " for " + r.part_id + ": " + paid +
                         ". The guest paid twice: void the order on this till to give " + money + " back"
                   : r.sale.device_name + "'s " + sale + " for " + r.part_id + " was refused: " + paid +
                         ". The guest paid twice: it is given back on " + r.sale.device_name;
    p.created_at = r.at;
    json::Value held = json::Value::object();
    held.push_member("deviceName", r.sale.device_name);
    held.push_member("amount", money);
    held.push_member("modes", texts(r.sale.modes));
    held.push_member("here", here);
    held.push_member("paidElsewhere", true);
    // This inner object mixes two sales. "invoice" and "receiptNo" are those of the refused sale,
    // while "deviceName", "amount" and "modes" describe the payment that came first. The same
    // three keys on the outer object describe the refused sale.
    json::Value by = json::Value::object();
    by.push_member("invoice", r.sale.invoice);
    by.push_member("receiptNo", receipt);
    by.push_member("deviceName", r.paid_by.device_name);
    by.push_member("amount", other);
    by.push_member("modes", texts(r.paid_by.modes));
    held.push_member("refused", std::move(by));
    p.held = std::move(held);
    // The hub's manager ends another till's; a till gives its own back.
    p.dismissible = !paired && !here;
    out.push_back(std::move(p));
  }
  return out;
}

// Gives an empty list unless the hub has removed this till. The way out of such an entry is
// give_back_refused_sales, which reads the same unsent sales for one order. dismiss_sync_event has
// no branch for the "unsent:" prefix.
RestResult<std::vector<views::SyncProblem>> Restaurant::unsent_sale_problems(std::uint32_t places) const {
  std::vector<views::SyncProblem> out;
  if (!removed_from_hub()) return out;
  const auto [_, here_name] = TRY(device_ident());
  const auto list = TRY(db([&](Connection& conn) { return store::unsent_sales(conn); }));
  for (const store::UnsentSale& u : list) {
    const std::string money = pos_core::money::fmt(pos_core::money::or_zero(u.sale.amount), places);
    const std::string receipt = u.receipt_no.empty() ? u.sale.invoice : u.receipt_no;
    views::SyncProblem p;
    p.event_id = "unsent:" + u.sale.invoice;
    p.kind = "held";
    p.local_id = u.order_local_id;
    p.label = TRY(db([&](Connection& conn) -> RestResult<std::string> {
      return sale_label(conn, u.order_local_id, receipt);
    }));
    p.error = "The outlet hub removed this till before its sale " + receipt + " (" + money + " by " +
              store::modes_text(u.sale.modes) + ") reached the hub, whose manager may take that part again: void "
              "the order on this till to give " + money + " back";
    p.created_at = u.at;
    json::Value held = json::Value::object();
    held.push_member("deviceName", here_name);
    held.push_member("amount", money);
    held.push_member("modes", texts(u.sale.modes));
    held.push_member("here", true);
    json::Value unsent = json::Value::object();
    unsent.push_member("receiptNo", receipt);
    held.push_member("unsent", std::move(unsent));
    p.held = std::move(held);
    out.push_back(std::move(p));
  }
  return out;
}

// Reached from dismiss_sync_event, which has already trimmed the approver and refused a blank
// reason. A paired till is turned away before the PIN is looked at, because its list is only a
// copy of the hub's. An invoice with no refusal to end gives NotFound.
RestResult<pos_core::sync::DismissOutcome> Restaurant::end_relay_problem(std::string_view invoice_local_id,
                                                                         std::string_view approver,
                                                                         std::string_view pin,
                                                                         std::string_view reason) const {
  if (role() == TillRole::Terminal)
    return error::fail(RestError(ErrorCode::Validation, "A manager ends it on the outlet hub"));
  const auto manager = TRY(manager_pin_here_for(approver, pin, kEndVerb));
  const std::string id = "refused:" + std::string(invoice_local_id);
  const auto now = clock().now();
  const auto ended = TRY(db([&](Connection& conn) -> RestResult<std::optional<store::RelayRefusal>> {
    auto tx = TRY(pos_core::db::Tx::begin(conn));
    auto done = TRY(store::end_relay_refusal(conn, invoice_local_id, "ended", manager.user, reason, now));
    TRY(tx.commit());
    return done;
  }));
  if (!ended) return error::fail(RestError(ErrorCode::NotFound, "Sync problem " + id + " not found"));
  kLog.info("refused sale ended by a manager", {pos_core::logging::text("order", ended->order_local_id),
                                                 pos_core::logging::text("invoice", std::string(invoice_local_id)),
                                                 pos_core::logging::text("by", manager.user)});
  // Told after the commit. The order's id comes from the ended record, since the caller knows only
  // the invoice.
  bill_changed(ended->order_local_id);
  return pos_core::sync::DismissOutcome{{id}, {}, 0};
}

// Gives back this device's refused or unsent sales of one order and leaves its other receipts
// alone. An empty result means there was nothing of that kind to give back, which the caller can
// tell from a returned order. A dry run stops at that answer: it needs no approver and submits
// nothing. A real run needs an approver and refunds that match those shown.
RestResult<std::optional<record::OrderRecord>> Restaurant::give_back_refused_sales(
    const record::OrderRecord& order, const std::optional<std::string>& approver,
    const std::optional<std::string>& pin, const std::optional<std::string>& actor,
    const json::Value& payload, bool dry_run) const {
  const std::string& local_id = order.local_id;
  const auto [here, _] = TRY(device_ident());
  std::set<std::string> refused;
  // The order alone is not enough, as the list on a hub also holds other tills' sales: the sale
  // must have been taken on this device. The ids go into a set, so a sale that is both refused and
  // unsent counts once.
  for (const store::RelayRefusal& r : TRY(relay_refusals_here(!dry_run)))
    if (r.order_local_id == local_id && r.sale.device_id == here) refused.insert(r.sale.invoice);
  // A till the hub removed gives back its sales the hub never received:
  // the hub's manager may have taken those parts again there.
  if (removed_from_hub())
    for (const store::UnsentSale& u :
         TRY(db([&](Connection& conn) { return store::unsent_sales(conn, std::string_view(local_id)); })))
      refused.insert(u.sale.invoice);
  if (refused.empty()) return std::optional<record::OrderRecord>{};
  // Read only once there is something to give back, but before the dry run ends, so refunds that
  // do not read fail the dry run as well.
  const auto shown =
      engine::validate::shown_refunds(payload.is_object() ? payload.find("refunds") : nullptr, "refunds");
  if (!shown) return error::fail(engine::to_rest(shown.error()));
  auto [plan, places] = TRY(void_plan(local_id, {}));
  // Only the sales the hub refused go back: the order stays paid by the
  // sale that paid it there.
  std::erase_if(plan.receipts, [&](const refunds::Receipt& r) { return !refused.contains(r.local_id); });
  if (plan.receipts.empty()) return std::optional<record::OrderRecord>{};
  if (dry_run) return std::optional<record::OrderRecord>(order);
  // The plan was made for voiding the whole order. Held shares and other tills' parts are no part
  // of this give-back, so they are cleared, and the total is added up again. With receipts of 40
  // and 60 of which only the 60 was refused, the total becomes 60. This has to come before the
  // message and the comparison below, which both read the plan.
  plan.held.clear();
  plan.elsewhere = 0;
  plan.elsewhere_tills.clear();
  plan.total = Decimal();
  for (const refunds::Receipt& r : plan.receipts) plan.total = plan.total + r.value;
  if (!approver)
    return error::fail(error::conflict("order " + local_id + " has " + pos_core::money::fmt(plan.total, places) +
                                       " taken on its bill: take the rest of the bill, or a manager voids it to "
                                       "refund it"));
  // The refunds sent in the payload must equal those worked out now, at the currency's places. If
  // a payment changed them in between, the call ends in a conflict before a return is submitted.
  if (!orders::void_refunds::same_refunds(*shown, refunds::shown_of(plan.rows()), places))
    return error::fail(error::conflict(orders::void_refunds::kPaidSince));
  const std::optional<std::string> reason = [&]() -> std::optional<std::string> {
    const json::Value* v = payload.is_object() ? payload.find("reason") : nullptr;
    if (!v || !v->is_string() || v->as_string().empty()) return std::nullopt;
    return v->as_string();
  }();
  // Every request is built before the first is submitted, so a receipt that yields no request ends
  // the call with no return made.
  std::vector<pos_core::app::ReturnRequest> requests;
  for (const refunds::Receipt& receipt : plan.receipts)
    requests.push_back(TRY(return_request(receipt, std::nullopt, *approver, pin, reason)));
  auto stored = app_->submit_returns_with(requests, true, {});
  if (!stored) return error::fail(RestError(stored.error()));
  // The slip names the returns by the offline numbers of the stored views, so it can be printed
  // only after the submit has succeeded.
  std::vector<std::string> numbers;
  for (const pos_core::types::InvoiceView& view : *stored) numbers.push_back(view.summary.offline_number);
  kLog.info("a sale the outlet hub refused given back", {pos_core::logging::text("order", local_id)});
  bill_changed(local_id);
  print_refund_slip(order, plan, numbers, reason, *approver, actor, places);
  return std::optional<record::OrderRecord>(order);
}

}  // namespace restaurant_core::service
