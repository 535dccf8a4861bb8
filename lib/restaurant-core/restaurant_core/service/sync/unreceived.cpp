// The sales the outlet hub accepted and never received, and a manager's end
// of one (see unreceived.hpp and restaurant.hpp).
#include "restaurant_core/service/sync/unreceived.hpp"

#include "pos_core/base/money.hpp"
#include "pos_core/base/white_space.hpp"
#include "pos_core/hub/presence.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/hub_registry.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/bill/holds.hpp"
#include "restaurant_core/bill/ledger.hpp"
#include "restaurant_core/orders/prepare.hpp"
#include "restaurant_core/service/bill/payments.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/mode_list.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {

// Log target of this file; only a finished end of a sale is logged here, refusals go back to the
// caller unlogged.
constexpr pos_core::logging::Target kLog{"restaurant_core::service::unreceived"};
constexpr std::string_view kEndVerb = "dismiss refused changes";

// Whether the hub counts `device_id` connected: its paired row's last
// contact; a removed till (no active row) is gone.
RestResult<bool> counts_connected(Connection& conn, std::string_view device_id, pos_core::clock::Instant now) {
  // Finding no active row is an answer here, not a failure: the device then counts as not
  // connected. Only an error of the lookup itself goes back through TRY.
  const auto terminal = TRY(pos_core::repo::branch::active_terminal_for_device(conn, device_id));
  return terminal && pos_core::hub::presence::connected(terminal->last_seen_at, now);
}

// Builds the id under which a sale is listed and which end_accepted_problem puts in its outcome
// and its not-found error. Order o1 and sale s1 give accepted:o1:s1; the two sides match because
// both use this builder.
std::string problem_id(std::string_view order, std::string_view sale_id) {
  return std::string(kAcceptedPrefix) + std::string(order) + ":" + std::string(sale_id);
}

}  // namespace

// Undoes the joined text in two steps: the name after the final " and " is set aside, then the
// rest is cut at each ", ". For "Card, Cash and House Account" the last is "House Account" and the
// rest "Card, Cash", so the list is Card, Cash, House Account in the order written.
std::vector<std::string> mode_names(std::string_view text) {
  std::vector<std::string> out;
  const std::string_view trimmed = pos_core::white_space::trim(text);
  // Blank text means no modes; without this return the loop below would yield one empty name.
  if (trimmed.empty()) return out;
  // The last two are joined by " and ", the others by ", ".
  std::string_view rest = trimmed;
  std::string_view last;
  if (const auto and_at = rest.rfind(" and "); and_at != std::string_view::npos) {
    last = rest.substr(and_at + 5);
    rest = rest.substr(0, and_at);
  }
  // Runs at least once, so a text with no comma, such as "Card", yields itself.
  for (;;) {
    const auto comma = rest.find(", ");
    out.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 2);
  }
  if (!last.empty()) out.emplace_back(last);
  return out;
}

// Every acceptance is judged against the one `now` the caller passes, so the whole list speaks of
// a single instant. A database error on a presence lookup ends the call with that error, not with
// a partial list.
RestResult<std::vector<views::SyncProblem>> unreceived_sales(Connection& conn, std::string_view hub_device_id,
                                                            pos_core::clock::Instant now, std::uint32_t places) {
  std::vector<views::SyncProblem> out;
  for (const holds::AcceptedHold& a : TRY(holds::accepted_list(conn))) {
    // The hub's own holds are passed over first, which also spares them the presence lookup.
    if (a.hold.device_id == hub_device_id || TRY(counts_connected(conn, a.hold.device_id, now))) continue;
    const std::string& name = a.hold.device_name;
    const std::string money = pos_core::money::fmt(pos_core::money::or_zero(a.sale.amount), places);
    const std::vector<std::string> modes = mode_names(a.sale.modes);
    // With no modes the word "by" goes too, so the sentence runs straight from the amount to the
    // part.
    const std::string by = modes.empty() ? std::string() : " by " + store::modes_text(modes);
    views::SyncProblem p;
    p.event_id = problem_id(a.hold.order_local_id, a.sale.sale_id);
    p.kind = "accepted";
    p.local_id = a.hold.order_local_id;
    p.label = "Order " + orders::label_number(conn, a.hold.order_local_id, json::Value::object());
    p.error = name + " may have taken " + money + by + " for " + a.sale.part_id +
              " of this order: the outlet hub accepted that sale and it has not arrived. Ask at " + name +
              "; ending this frees " + a.sale.part_id + " on this hub";
    p.created_at = a.sale.accepted_at;
    // The facts of the sentence again as separate members, so a reader need not take the text
    // apart. The amount is the formatted one, not the stored value.
    json::Value accepted = json::Value::object();
    accepted.push_member("deviceName", name);
    accepted.push_member("partId", a.sale.part_id);
    accepted.push_member("amount", money);
    json::Value list = json::Value::array();
    for (const std::string& m : modes) list.push(m);
    accepted.push_member("modes", std::move(list));
    accepted.push_member("saleId", a.sale.sale_id);
    p.accepted = std::move(accepted);
    p.dismissible = true;
    out.push_back(std::move(p));
  }
  return out;
}

// The role and the manager's PIN are checked before the order's turn is taken; one transaction
// then finds the sale, checks its till, frees the part and writes the audit record. The lambda
// hands back the sale it ended, or nothing when no such sale stands.
RestResult<pos_core::sync::DismissOutcome> Restaurant::end_accepted_problem(std::string_view order_local_id,
                                                                            std::string_view sale_id,
                                                                            std::string_view approver,
                                                                            std::string_view pin,
                                                                            std::string_view reason) const {
  if (role() == pos_core::types::TillRole::Terminal)
    return error::fail(RestError(ErrorCode::Validation, "A manager ends it on the outlet hub"));
  const auto manager = TRY(manager_pin_here_for(approver, pin, kEndVerb));
  const std::string order(order_local_id), sale(sale_id);
  // Held until the method returns, so bill_changed below still runs within this order's turn.
  const OrderTurns::Turn turn = order_turn({order});
  const auto now = clock().now();
  const auto ended = TRY(db([&](Connection& conn) -> RestResult<std::optional<holds::AcceptedHold>> {
    auto tx = TRY(pos_core::db::Tx::begin(conn));
    // Looked up again inside the transaction, because the list the manager saw may be out of date.
    // Nothing found is not an error yet; it becomes NotFound below.
    std::optional<holds::AcceptedHold> found = TRY(ledger::accepted_sale(conn, order, sale));
    if (!found) return std::optional<holds::AcceptedHold>{};
    // A till that reports again tells what it took: ask it.
    if (TRY(counts_connected(conn, found->hold.device_id, now)))
      return error::fail(error::conflict(payments::accepted_sale_stays(found->hold, found->sale)));
    // The part is free again, as a manager's release frees it.
    TRY(holds::release(conn, order, found->hold.part_id, found->hold.device_id));
    // Recorded on the same connection before the commit, so the release and its audit record stand
    // or fall together. Amount and modes go in as stored, not formatted as in the list.
    json::Value detail = json::Value::object();
    detail.push_member("device", found->hold.device_name);
    detail.push_member("device_id", found->hold.device_id);
    detail.push_member("sale_id", found->sale.sale_id);
    detail.push_member("part_id", found->sale.part_id);
    detail.push_member("amount", found->sale.amount);
    detail.push_member("modes", found->sale.modes);
    detail.push_member("accepted_at", found->sale.accepted_at);
    detail.push_member("reason", std::string(reason));
    TRY(pos_core::repo::audit::record(conn, "accepted_sale_ended", "Tavelo Order", order, detail, manager.user, now));
    TRY(tx.commit());
    return found;
  }));
  const std::string id = problem_id(order, sale);
  if (!ended) return error::fail(RestError(ErrorCode::NotFound, "Sync problem " + id + " not found"));
  kLog.info("a sale accepted and never received ended by a manager",
            {pos_core::logging::text("order", order), pos_core::logging::text("device", ended->hold.device_id),
             pos_core::logging::text("by", manager.user)});
  // Reached only after the commit; each refusal or failure above returns first.
  bill_changed(order);
  return pos_core::sync::DismissOutcome{{id}, {}, 0};
}

}  // namespace restaurant_core::service
