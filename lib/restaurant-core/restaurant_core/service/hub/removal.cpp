// What a paired till holds of the hub's bills when a manager removes it,
// and a manager's end of the hub's record of a share that till still
// holds. See restaurant.hpp.
#include "pos_core/base/money.hpp"
#include "pos_core/base/white_space.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/hub_registry.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/bill/holds.hpp"
#include "restaurant_core/bill/ledger.hpp"
#include "restaurant_core/orders/prepare.hpp"
#include "restaurant_core/store/mode_list.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/elsewhere.hpp"
#include "restaurant_core/service/sync/unreceived.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service::devices"};
constexpr std::string_view kEndVerb = "dismiss refused changes";

// Decimal places for showing amounts: the stored profile's currency precision after clamping, or 2
// when no profile is stored. A failed load is passed on as an error rather than falling back to 2.
RestResult<std::uint32_t> places_of(Connection& conn) {
  auto profile = TRY(pos_core::repo::profile::load(conn));
  return profile ? pos_core::repo::invoice::clamp_precision(profile->bootstrap.profile.currency_precision) : 2u;
}

// The status of a sale the hub accepted from a device and never received.
constexpr std::string_view kAcceptedStatus = "accepted";

// What `device_id` holds, as the removal names it: the shares this hub
// keeps under it, then each sale this hub accepted from it and never
// received (the device may have taken that money).
RestResult<std::vector<views::HeldShare>> shares_of(Connection& conn, std::string_view device_id,
                                                    std::uint32_t places) {
  // Both sources become the same HeldShare shape, with the amount already formatted as text, so
  // the callers need no money arithmetic. The shares come first and the accepted sales after them,
  // an order end_held_problem depends on when it picks an entry.
  std::vector<views::HeldShare> out;
  ledger::HeldOnHub held = TRY(ledger::held_on_hub(conn, device_id));
  for (store::HeldOn& on : held.shares)
    out.push_back(views::HeldShare{on.order_local_id,
                                   "Order " + orders::label_number(conn, on.order_local_id, json::Value::object()),
                                   std::move(on.status), pos_core::money::fmt(on.held.amount, places),
                                   std::move(on.held.modes)});
  // These entries carry kAcceptedStatus in place of a status from the ledger, and held_summary
  // compares against that same constant to choose its longer wording.
  for (holds::AcceptedHold& a : held.accepted)
    out.push_back(views::HeldShare{a.hold.order_local_id,
                                   "Order " + orders::label_number(conn, a.hold.order_local_id, json::Value::object()),
                                   std::string(kAcceptedStatus),
                                   pos_core::money::fmt(pos_core::money::or_zero(a.sale.amount), places),
                                   mode_names(a.sale.modes)});
  return out;
}

// The audit form of the holdings. It records the order's local id rather than the "Order ..."
// label, and the amount stays the formatted text, so the record shows the same figure the manager
// was shown.
json::Value shares_json(const std::vector<views::HeldShare>& shares) {
  json::Value list = json::Value::array();
  for (const views::HeldShare& h : shares) {
    json::Value one = json::Value::object();
    one.push_member("order", h.order_local_id);
    one.push_member("status", h.status);
    one.push_member("amount", h.amount);
    json::Value modes = json::Value::array();
    for (const std::string& m : h.modes) modes.push(m);
    one.push_member("modes", std::move(modes));
    list.push(std::move(one));
  }
  return list;
}

// Builds the sentence revoke_device puts before its request to confirm. Entries are joined by ", "
// and each ends with its status in brackets, or with the longer note for an accepted sale. An
// empty list would leave the text hanging after "holds", so the caller checks for shares first.
std::string held_summary(std::string_view device_name, const std::vector<views::HeldShare>& shares) {
  std::string out(device_name);
  out += " holds ";
  for (std::size_t i = 0; i < shares.size(); ++i) {
    const views::HeldShare& h = shares[i];
    if (i > 0) out += ", ";
    out += h.amount + " by " + store::modes_text(h.modes) + " of " + h.order +
           (h.status == kAcceptedStatus ? " (a sale this hub accepted and never received)" : " (" + h.status + ")");
  }
  return out;
}

}  // namespace

// The manager and hub checks run before the database is touched. A row marked revoked is still
// answered here, unlike in revoke_device, so what a removed till holds can be read; a missing row
// alone gives NotFound.
RestResult<std::vector<views::HeldShare>> Restaurant::device_holdings(std::string_view terminal_id) const {
  TRY(manager_may());
  TRY(require_hub());
  return db([&](Connection& conn) -> RestResult<std::vector<views::HeldShare>> {
    auto row = TRY(pos_core::repo::branch::get_terminal(conn, pos_core::white_space::trim(terminal_id)));
    if (!row) return error::fail(RestError(ErrorCode::NotFound, "Device not found or already removed"));
    return shares_of(conn, row->device_id, TRY(places_of(conn)));
  });
}

RestResult<views::DeviceHolds> Restaurant::device_holds(
    const std::vector<pos_core::types::PairedTerminalView>& devices) const {
  return db([&](Connection& conn) -> RestResult<views::DeviceHolds> {
    const std::uint32_t places = TRY(places_of(conn));
    views::DeviceHolds out;
    // A device that holds nothing gets no entry, so an absent key means no holdings. An error on
    // one device fails the whole answer instead of leaving that device out, which would read as
    // holding nothing.
    for (const auto& d : devices)
      if (auto shares = TRY(shares_of(conn, d.device_id, places)); !shares.empty())
        out.emplace(d.device_id, std::move(shares));
    return out;
  });
}

// Removal can take two calls: if the till holds something and confirmed is false, the answer is a
// conflict listing the holdings and nothing is changed; a second call with confirmed true goes
// through. The holdings are read before the revoke so that the question and the audit entry
// describe the same list.
RestResult<std::vector<pos_core::types::PairedTerminalView>> Restaurant::revoke_device(std::string_view terminal_id,
                                                                                       bool confirmed) const {
  const views::ManagerApproval manager = TRY(require_manager());
  TRY(require_hub());
  struct Found {
    std::string name;
    std::vector<views::HeldShare> shares;
  };
  const auto found = TRY(db([&](Connection& conn) -> RestResult<std::optional<Found>> {
    auto row = TRY(pos_core::repo::branch::get_terminal(conn, pos_core::white_space::trim(terminal_id)));
    // A missing or already revoked row is not an error yet: the empty result skips the
    // confirmation, and hub_revoke_terminal below decides what to answer.
    if (!row || row->revoked) return std::optional<Found>{};
    return std::optional<Found>(Found{row->name, TRY(shares_of(conn, row->device_id, TRY(places_of(conn))))});
  }));
  if (found && !found->shares.empty() && !confirmed)
    return error::fail(error::conflict(held_summary(found->name, found->shares) +
                                       ": once removed it gives that back on its own screen. Confirm to remove it"));
  if (auto removed = app_->hub_revoke_terminal(terminal_id); !removed) {
    RestError e(removed.error());
    // NotFound alone is reworded, to match device_holdings; other failures keep their kind and
    // message.
    if (e.kind == ErrorCode::NotFound) e = RestError(ErrorCode::NotFound, "Device not found or already removed");
    return error::fail(std::move(e));
  }
  kLog.info("paired device revoked", {pos_core::logging::text("terminal", std::string(terminal_id)),
                                      pos_core::logging::text("by", manager.user)});
  // The till is already revoked by now, so a failed audit is logged as a warning and not returned:
  // an error here would tell the manager that the removal had not happened.
  if (found && !found->shares.empty()) {
    json::Value detail = json::Value::object();
    detail.push_member("device", found->name);
    detail.push_member("holds", shares_json(found->shares));
    if (auto audited = audit_hub("device_removed_holding", std::string(terminal_id), std::move(detail), manager.user);
        !audited)
      kLog.warn("removal of a device holding money not audited: " + audited.error().message);
  }
  return paired_devices();
}

// Ends this hub's record of what another device holds on one order. The role, device and PIN
// checks come first, then the order's turn is taken, and one transaction finds the share, ends it
// and writes the audit entry. The "not found" answer and the change notice are both handled after
// that transaction.
RestResult<pos_core::sync::DismissOutcome> Restaurant::end_held_problem(std::string_view order_local_id,
                                                                        std::string_view device_id,
                                                                        std::string_view approver, std::string_view pin,
                                                                        std::string_view reason) const {
  if (role() == pos_core::types::TillRole::Terminal)
    return error::fail(RestError(ErrorCode::Validation, "A manager ends it on the outlet hub"));
  const auto [here, _] = TRY(device_ident());
  // This device's own share is given back by the void's road, never ended.
  if (device_id == here) return error::fail(RestError(ErrorCode::Validation, "Invalid event id"));
  const auto manager = TRY(manager_pin_here_for(approver, pin, kEndVerb));
  const std::string order(order_local_id), device(device_id);
  // The turn is a named local so that it lasts until the function returns, covering the
  // transaction and bill_changed; an unnamed temporary would be gone at the end of this statement.
  const OrderTurns::Turn turn = order_turn({order});
  // One reading of the clock serves both end_share and the audit entry, so the two carry the same
  // time.
  const auto now = clock().now();
  const auto ended = TRY(db([&](Connection& conn) -> RestResult<std::optional<views::HeldShare>> {
    auto tx = TRY(pos_core::db::Tx::begin(conn));
    const std::uint32_t places = TRY(places_of(conn));
    std::optional<views::HeldShare> share;
    // The share is read before end_share runs, because the audit entry needs its amount and modes.
    // The last match is kept: if the device has both a share and an accepted sale on this order,
    // the accepted sale is the one described.
    for (views::HeldShare& s : TRY(shares_of(conn, device, places)))
      if (s.order_local_id == order) share = std::move(s);
    // Nothing has been written at this point, so leaving without a commit loses nothing; the empty
    // result becomes NotFound below.
    if (!share) return std::optional<views::HeldShare>{};
    // A till this hub removed pays nothing more here: its holds of the bill
    // end with the record of its money.
    const auto latest = TRY(pos_core::repo::branch::latest_terminal_for_device(conn, device));
    // A device with no terminal row counts as not revoked. When end_share gives no name, the
    // device id stands in for it in the audit entry.
    const std::string name =
        TRY(ledger::end_share(conn, order, device, latest && latest->revoked, now)).value_or(device);
    json::Value detail = json::Value::object();
    detail.push_member("device", name);
    detail.push_member("device_id", device);
    detail.push_member("amount", share->amount);
    json::Value modes = json::Value::array();
    for (const std::string& m : share->modes) modes.push(m);
    detail.push_member("modes", std::move(modes));
    detail.push_member("reason", std::string(reason));
    // Unlike in revoke_device, a failed audit stops the work here: it returns before the commit,
    // so a share is not ended without a record of who ended it and why.
    TRY(pos_core::repo::audit::record(conn, "held_share_ended", "Tavelo Order", order, detail, manager.user, now));
    TRY(tx.commit());
    return share;
  }));
  if (!ended) {
    // This lookup serves the wording of the refusal and nothing else, so its own failure is
    // dropped and the device id is shown instead.
    auto name = db([&](Connection& conn) -> RestResult<std::optional<std::string>> {
      auto named = pos_core::repo::branch::terminal_name_of(conn, device);
      if (!named) return error::fail(RestError(named.error()));
      return std::move(*named);
    });
    // Two layers are tested before the text is reached: whether the lookup succeeded, then whether
    // it found a name.
    const std::string who = name && *name ? **name : device;
    return error::fail(RestError(ErrorCode::NotFound, who + " holds nothing of order " + order + " on this hub's records"));
  }
  kLog.info("held share ended by a manager", {pos_core::logging::text("order", order),
                                               pos_core::logging::text("device", device),
                                               pos_core::logging::text("by", manager.user)});
  // Called after the commit, so whatever reads the bill in response finds the share already ended.
  bill_changed(order);
  // The id is built from both keys: order "o1" on device "d2" gives "held:o1:d2".
  return pos_core::sync::DismissOutcome{{"held:" + order + ":" + device}, {}, 0};
}

}  // namespace restaurant_core::service
