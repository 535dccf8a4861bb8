// The manager's list of stuck changes and what a manager does about them:
// retrying refused changes, dismissing a refused change or a bill check.
// See restaurant.hpp and sync_problems.hpp.
#include "restaurant_core/service/sync/sync_problems.hpp"
#include "restaurant_core/service/sync/unreceived.hpp"
#include "restaurant_core/store/mode_list.hpp"

#include <algorithm>

#include "pos_core/base/white_space.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/hub_registry.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/bill/ledger.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/store/elsewhere.hpp"
#include "restaurant_core/orders/prepare.hpp"
#include "restaurant_core/outbox/queries.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/events.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/views/status.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::db::Connection;
using pos_core::repo::outbox::OutboxRow;

namespace {

constexpr std::string_view kRetryVerb = "retry refused changes";
constexpr std::string_view kDismissVerb = "dismiss refused changes";
// Dismissing a bill check asks for the manager under this verb and not under the dismiss verb
// above.
constexpr std::string_view kApproveVoids = "approve voids";
// dismiss_sync_event picks its branch by these prefixes. The lists that build the event ids write
// the same text out in full, here and in relay_problems.cpp, so a prefix changed here must be
// changed there too, or the dismissal goes down the wrong branch.
constexpr std::string_view kChargePrefix = "charge:";
constexpr std::string_view kHeldPrefix = "held:";
constexpr std::string_view kRefusedPrefix = "refused:";
// The answer to a retry asked for on a paired till, for every change but the one that
// facility_hub_unsupported lets through.
constexpr std::string_view kHubRefused =
    "The outlet hub refused this change and its tickets were cancelled: dismiss it here; a change ERPNext refused "
    "is retried on the outlet hub";
constexpr std::string_view kOnlyRefusedRetried =
    "Only a refused change is retried (a held one goes with the change it follows)";
constexpr std::string_view kNothingToRetry = "No refused change can be sent again";

// The order is fixed: problem_rows reads the first ten columns by position, 0 to 9, and its "ORDER
// BY 11" sorts by the eleventh, sequence_no. A column added or moved here has to be matched in
// both places.
constexpr std::string_view kRowColumns =
    "event_id, aggregate_type, aggregate_local_id, label, state, attempt_count, next_attempt_at, last_error_code, "
    "last_error_text, created_at, sequence_no";

// Wraps a fixed text as a validation error, the kind used below for input or a request that is
// turned down before anything is changed.
RestError validation(std::string_view text) { return RestError(ErrorCode::Validation, std::string(text)); }

// The approver trimmed, when it and the PIN are fit to check.
RestResult<std::string> manager_input(std::string_view approver, std::string_view pin) {
  // Only the name is trimmed. The PIN is taken as typed, must not be empty, and has its upper
  // limit counted in bytes. Callers go on with the returned name and not with the raw approver, so
  // a space around it does not matter later.
  std::string user(pos_core::white_space::trim(approver));
  if (user.empty() || pin.empty() || pin.size() > kMaxManagerPinBytes) return error::fail(validation(kChooseManager));
  return user;
}

// The entries of a refusal query (event id, local id, label, error text,
// time) over the rows at or after `since`.
RestResult<std::vector<views::SyncProblem>> refusals(Connection& conn, std::string_view sql, std::string_view since,
                                                     bool cancels) {
  // The five columns are read by position, so each query handed in must select them in the same
  // order. The time bound is the only parameter.
  auto prepared = conn.prepare(sql);
  if (!prepared) return error::fail(RestError(prepared.error()));
  auto& st = *prepared;
  if (auto b = st.bind_all(since); !b) return error::fail(RestError(b.error()));
  std::vector<views::SyncProblem> out;
  for (;;) {
    // A step ends in an error, a row or the end of the rows. An error drops the entries gathered
    // so far, so a list cut short is not taken for a whole one.
    auto row = st.step();
    if (!row) return error::fail(RestError(row.error()));
    if (!*row) break;
    views::SyncProblem p;
    p.event_id = st.text(0);
    p.local_id = st.text(1);
    p.label = st.text(2);
    const auto text = st.opt_text(3);
    p.created_at = st.text(4);
    // The flag picks one of two readings of the same columns. A refused cancel opens with a fixed
    // sentence and adds the stored text after ". " when that is not blank, so " closed period "
    // ends the message as ". closed period". A refused enable carries the stored text as it is,
    // which may be none.
    if (cancels) {
      p.kind = "sale";
      p.error = std::string(kCancelRefused);
      if (text && !pos_core::white_space::trim(*text).empty())
        *p.error += ". " + std::string(pos_core::white_space::trim(*text));
      p.cancel_refused = true;
    } else {
      p.kind = "customer";
      p.error = text;
      p.facility_refused = true;
    }
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

// Gathers the blocked rows and, by id, the rows in "also" that are not done yet. UNION drops
// duplicates, so a blocked row that is also named comes once. The ids are bound as one JSON array
// that json_each unpacks, so their number does not change the SQL, and an empty list adds nothing.
// The newest sequence number comes first.
RestResult<std::vector<OutboxRow>> problem_rows(Connection& conn, const std::vector<std::string>& also) {
  const std::string sql = fmt::format(
      "SELECT {0} FROM sync_outbox WHERE state = 'blocked' UNION "
      "SELECT {0} FROM sync_outbox WHERE event_id IN (SELECT value FROM json_each(?1)) AND state <> 'done' "
      "ORDER BY 11 DESC",
      kRowColumns);
  auto st = conn.prepare(sql);
  if (!st) return error::fail(RestError(st.error()));
  if (auto b = st->bind_all(json::to_string(views::texts(also))); !b) return error::fail(RestError(b.error()));
  std::vector<OutboxRow> out;
  for (;;) {
    auto row = st->step();
    if (!row) return error::fail(RestError(row.error()));
    if (!*row) break;
    out.push_back(OutboxRow{st->text(0), st->text(1), st->text(2), st->text(3),
                            pos_core::types::parse_outbox_state(st->text(4)), st->int64(5), st->opt_text(6),
                            st->opt_text(7), st->opt_text(8), st->text(9)});
  }
  return out;
}

// A cancel is a return invoice, and a refused one has an outbox row in state "done", which
// problem_rows leaves out, so it is found through the invoice's own sync_state. An empty label
// falls back to the offline number. The time bound is on when the return was created.
RestResult<std::vector<views::SyncProblem>> refused_cancels(Connection& conn, std::string_view since) {
  return refusals(
      conn,
      "SELECT o.event_id, si.local_id, COALESCE(NULLIF(o.label, ''), si.offline_number), o.last_error_text, "
      "si.created_at FROM sales_invoice AS si JOIN sync_outbox AS o ON o.aggregate_type = 'Sales Invoice' "
      "AND o.aggregate_local_id = si.local_id AND o.state = 'done' "
      "WHERE si.is_return = 1 AND si.sync_state = 'refused' AND si.created_at >= ?1 "
      "ORDER BY si.created_at DESC, o.sequence_no DESC",
      since, true);
}

// A refused enable is likewise "done" in the outbox, and the error code left on the row is what
// tells it from one that went through. The time bound is on when it finished: done_at, or
// updated_at where that is null.
RestResult<std::vector<views::SyncProblem>> refused_enables(Connection& conn, std::string_view since) {
  return refusals(
      conn,
      "SELECT event_id, aggregate_local_id, label, last_error_text, COALESCE(done_at, updated_at) AS finished "
      "FROM sync_outbox WHERE aggregate_type = 'Customer Credit Facility' AND state = 'done' "
      "AND last_error_code IS NOT NULL AND COALESCE(done_at, updated_at) >= ?1 "
      "ORDER BY finished DESC, sequence_no DESC",
      since, false);
}

namespace {

// Looks the table up by name, because preparing a query on a table that does not exist would fail.
// Both callers take false as "no bill checks" and not as an error.
RestResult<bool> has_charge_checks(Connection& conn) {
  auto n = conn.query_int64("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'rest_charge_check'");
  if (!n) return error::fail(RestError(n.error()));
  return n->value_or(0) > 0;
}

// A missing member, one that is no string and a value that is no object all read as empty text, so
// gap_text can tell the kinds of gap apart by a test for emptiness alone.
std::string text_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m && m->is_string() ? m->as_string() : std::string();
}

// The explanation of one gap; none when the gap does not read as one.
std::optional<std::string> gap_text(const json::Value& gap, const std::optional<std::string>& receipt) {
  if (!gap.is_object()) return std::nullopt;
  const std::string bill = receipt && !receipt->empty() ? "bill " + *receipt : "a bill";
  // The kinds of gap are tried in a fixed order: merged into another order, ended on the hub, then
  // items not charged. A gap that names both a merge and a status is explained as a merge.
  if (const std::string merged = text_member(gap, "mergedInto"); !merged.empty())
    return "The outlet hub merged this order into order " + merged + " before " + bill +
           " of it reached the hub: its items may be charged again on that order's bill. Check both bills and refund "
           "a double charge";
  if (const std::string status = text_member(gap, "orderStatus"); !status.empty())
    return "This order was " + status + " on the outlet hub before " + bill + " of it (" + text_member(gap, "amount") +
           ") reached the hub: it was taken on a till that could not reach the hub. Refund it with a return, or "
           "charge what it paid for on a new order, then dismiss this";
  // With neither of the first two, a gap needs an array of lines. Without one it has no
  // explanation, and charge_gaps leaves it out of the list.
  const json::Value* lines = gap.find("lines");
  if (!lines || !lines->is_array()) return std::nullopt;
  std::string items;
  for (const json::Value& line : lines->as_array()) {
    // The item's name is used, or its code when there is no name, and the quantity has to be
    // stored as text to show. Tea with "2" and cake with "1" read as "tea x2, cake x1".
    std::string name = text_member(line, "itemName");
    if (name.empty()) name = text_member(line, "itemCode");
    if (!items.empty()) items += ", ";
    items += name + " x" + text_member(line, "qty");
  }
  return "The outlet hub's copy of this order has items " + bill + " did not charge (" + items + "; " +
         text_member(gap, "amount") + "): the bill was taken while this till could not reach the hub. Charge them on a "
         "new order, then dismiss this";
}

}  // namespace

// Lists the bill checks in state "gap", oldest first. A check whose gap is missing, does not parse
// or has no explanation is skipped, so it does not make the list fail, and its row is left as it
// is. Without the table the list is empty.
RestResult<std::vector<views::SyncProblem>> charge_gaps(Connection& conn) {
  std::vector<views::SyncProblem> out;
  if (!TRY(has_charge_checks(conn))) return out;
  auto st = conn.prepare(
      "SELECT invoice_local_id, order_local_id, receipt_no, gap_json, COALESCE(checked_at, created_at) "
      "FROM rest_charge_check WHERE state = 'gap' ORDER BY created_at, invoice_local_id");
  if (!st) return error::fail(RestError(st.error()));
  struct Row {
    std::string invoice, order;
    std::optional<std::string> receipt, gap;
    std::string at;
  };
  // The rows are all copied out first, so the statement has run to its end before label_number
  // uses the same connection.
  std::vector<Row> rows;
  for (;;) {
    auto row = st->step();
    if (!row) return error::fail(RestError(row.error()));
    if (!*row) break;
    rows.push_back({st->text(0), st->text(1), st->opt_text(2), st->opt_text(3), st->text(4)});
  }
  for (auto& r : rows) {
    if (!r.gap) continue;
    auto gap = json::parse(*r.gap);
    if (!gap) continue;
    auto error = gap_text(*gap, r.receipt);
    if (!error) continue;
    json::Value charge = json::Value::object();
    // gap_text has already turned away a gap that is no object, so as_object holds here. A
    // receiptNo inside the stored gap is dropped in favour of the row's own column, which is added
    // below and is null when there is none.
    for (const auto& [key, value] : gap->as_object())
      if (key != "receiptNo") charge.push_member(key, value);
    charge.push_member("receiptNo", r.receipt ? json::Value(*r.receipt) : json::Value());
    views::SyncProblem p;
    p.event_id = "charge:" + r.invoice;
    p.kind = "charge";
    p.local_id = r.order;
    p.label = "Order " + orders::label_number(conn, r.order, json::Value::object()) +
              (r.receipt && !r.receipt->empty() ? " · bill " + *r.receipt : "");
    p.error = std::move(error);
    p.created_at = std::move(r.at);
    p.charge = std::move(charge);
    // This entry is closed by its event id: dismiss_sync_event takes off the prefix and hands the
    // invoice to dismiss_charge_problem.
    p.dismissible = true;
    out.push_back(std::move(p));
  }
  return out;
}

namespace {

// The details that go with each held entry of this file. "here" tells this device's own money from
// another's. "paidElsewhere" is written only when it is true, so a reader must take its absence as
// false.
json::Value held_value(const std::string& device_name, const std::string& amount,
                       const std::vector<std::string>& modes, bool here, bool paid_elsewhere = false) {
  json::Value held = json::Value::object();
  held.push_member("deviceName", device_name);
  held.push_member("amount", amount);
  json::Value list = json::Value::array();
  for (const std::string& m : modes) list.push(m);
  held.push_member("modes", std::move(list));
  held.push_member("here", here);
  if (paid_elsewhere) held.push_member("paidElsewhere", true);
  return held;
}

std::string parts_text(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

}  // namespace

// Finds void orders whose bill still has payments of this device or rows of money taken elsewhere.
// One order can give several entries: one for this device's whole sum and one for each other
// device. They share the label and the time of the bill's last update, and differ in the event id,
// which ends in the device's id.
RestResult<std::vector<views::SyncProblem>> held_on_void_orders(Connection& conn, std::string_view device_id,
                                                               std::string_view device_name, std::uint32_t places) {
  std::vector<views::SyncProblem> out;
  auto st = TRY(conn.prepare(
      "SELECT b.order_local_id, b.updated_at FROM rest_bill b JOIN rest_order o ON o.local_id = b.order_local_id "
      "WHERE o.status = 'void' AND (b.payments_json <> '[]' OR b.elsewhere_json <> '[]') ORDER BY b.updated_at"));
  std::vector<std::pair<std::string, std::string>> orders;
  while (TRY(st.step())) orders.emplace_back(st.text(0), st.text(1));
  for (const auto& [order, at] : orders) {
    const auto progress = TRY(store::load_stored_bill(conn, order));
    if (!progress) continue;
    const std::string label = "Order " + orders::label_number(conn, order, json::Value::object());
    auto problem = [&](const std::string& device, const std::string& name, const pos_core::Decimal& amount,
                       const std::vector<std::string>& modes, bool here) {
      const std::string money = pos_core::money::fmt(amount, places);
      views::SyncProblem p;
      p.event_id = "held:" + order + ":" + device;
      p.kind = "held";
      p.local_id = order;
      p.label = label;
      p.error = here ? "This till holds " + money + " by " + store::modes_text(modes) +
                           " of this order's bill, which was voided on another device: void the order again on "
                           "this till to give it back"
                     : name + " took " + money + " by " + store::modes_text(modes) +
                           " of this order's bill before it was voided: it is given back on " + name;
      p.created_at = at;
      p.held = held_value(name, money, modes, here);
      // Another device's share ends here on a manager's word too (that
      // device may be gone); this device's own goes only with its refund.
      p.dismissible = !here;
      out.push_back(std::move(p));
    };
    // Rows of payments alone make no entry: their sum must be above zero.
    if (store::taken(*progress).is_positive()) {
      std::vector<std::string> modes;
      // held_elsewhere lists sums and modes by device. The bill is passed through as_seen_by with
      // this device's id and name, so that its own money shows up in that list, and the modes are
      // read off the matching entry. Without a match they stay empty.
      for (const auto& h : store::held_elsewhere(store::as_seen_by(*progress, "", device_id, device_name)))
        if (h.device_id == device_id) modes = h.modes;
      problem(std::string(device_id), std::string(device_name), store::taken(*progress), modes, true);
    }
    // A row that bears this device's own id is skipped, as this device's money is told by the
    // entry above.
    for (const store::HeldBy& h : store::held_elsewhere(*progress))
      if (h.device_id != device_id) problem(h.device_id, h.device_name, h.amount, h.modes, false);
  }
  return out;
}

// Run only on a hub, and only over orders that are neither void, paid nor closed. Void orders
// belong to held_on_void_orders, so no share is listed by both. The event ids have the same shape
// in both, so a dismissal takes the same way to end_held_problem.
RestResult<std::vector<views::SyncProblem>> held_by_removed(Connection& conn, std::uint32_t places) {
  std::vector<views::SyncProblem> out;
  auto st = TRY(conn.prepare(
      "SELECT b.order_local_id, b.updated_at FROM rest_bill b JOIN rest_order o ON o.local_id = b.order_local_id "
      "WHERE o.status NOT IN ('void', 'paid', 'closed') AND b.elsewhere_json <> '[]' ORDER BY b.updated_at"));
  std::vector<std::pair<std::string, std::string>> orders;
  while (TRY(st.step())) orders.emplace_back(st.text(0), st.text(1));
  for (const auto& [order, at] : orders) {
    const auto progress = TRY(store::load_stored_bill(conn, order));
    if (!progress) continue;
    for (const store::HeldBy& h : store::held_elsewhere(*progress)) {
      // A device this hub removed: its newest paired row is revoked.
      const auto latest = TRY(pos_core::repo::branch::latest_terminal_for_device(conn, h.device_id));
      // The newest row decides: a till that was removed and then paired again has a later row that
      // is not revoked, so its share is no problem. A device with no paired row at all is skipped
      // as well.
      if (!latest || !latest->revoked) continue;
      const std::string money = pos_core::money::fmt(h.amount, places);
      views::SyncProblem p;
      p.event_id = "held:" + order + ":" + h.device_id;
      p.kind = "held";
      p.local_id = order;
      p.label = "Order " + orders::label_number(conn, order, json::Value::object());
      p.error = h.device_name + " was removed from this hub holding " + money + " by " + store::modes_text(h.modes) +
                " of this order's bill: it gives it back on its own screen, where a manager voids the order; ending "
                "this makes that part due again on this hub";
      p.created_at = at;
      p.held = held_value(h.device_name, money, h.modes, false);
      // Sets this entry apart from the other held ones, whose details have the same members
      // otherwise.
      p.held->push_member("removed", true);
      p.dismissible = true;
      out.push_back(std::move(p));
    }
  }
  return out;
}

// Joins two sources. The first is this device's own money on orders that are paid or closed while
// its payments are still on the bill. The second is the standing refusals of other devices'
// shares. Neither kind is marked dismissible here, as the money is to be given back on the device
// that took it.
RestResult<std::vector<views::SyncProblem>> kept_shares(Connection& conn, std::string_view device_id,
                                                       std::string_view device_name, std::uint32_t places) {
  std::vector<views::SyncProblem> out;
  auto st = TRY(conn.prepare(
      "SELECT b.order_local_id, b.updated_at FROM rest_bill b JOIN rest_order o ON o.local_id = b.order_local_id "
      "WHERE o.status IN ('paid', 'closed') AND b.payments_json <> '[]' ORDER BY b.updated_at"));
  std::vector<std::pair<std::string, std::string>> orders;
  while (TRY(st.step())) orders.emplace_back(st.text(0), st.text(1));
  for (const auto& [order, at] : orders) {
    const auto progress = TRY(store::load_stored_bill(conn, order));
    if (!progress || !store::taken(*progress).is_positive()) continue;
    std::vector<std::string> modes, parts;
    for (const auto& h : store::held_elsewhere(store::as_seen_by(*progress, "", device_id, device_name)))
      if (h.device_id == device_id) modes = h.modes;
    // Collects the part names on this device's payments, each once and in the order first met. A
    // row without a part adds nothing, and with no names at all the text leaves out the brackets.
    for (const json::Value& row : progress->payments)
      if (auto part = store::elsewhere_part(row); part && std::find(parts.begin(), parts.end(), *part) == parts.end())
        parts.push_back(*part);
    const std::string money = pos_core::money::fmt(store::taken(*progress), places);
    views::SyncProblem p;
    p.event_id = "held:" + order + ":" + std::string(device_id);
    p.kind = "held";
    p.local_id = order;
    p.label = "Order " + orders::label_number(conn, order, json::Value::object());
    p.error = "This till holds " + money + " by " + store::modes_text(modes) + " of this order's bill" +
              (parts.empty() ? "" : " (" + parts_text(parts) + ")") +
              ", which was paid on another device without it: void the order on this till to give it back";
    p.created_at = at;
    p.held = held_value(std::string(device_name), money, modes, true, true);
    out.push_back(std::move(p));
  }
  for (const store::RefusedShare& r : TRY(store::refused_standing(conn))) {
    // A bill made up only to pass the share's payments through held_elsewhere, so the modes are
    // worked out in the same way as for a real bill. All its rows bear the one device, so the
    // first entry is enough, and a share without payments has no modes.
    store::BillProgress rows;
    for (const json::Value& row : r.share.payments)
      rows.elsewhere.push_back(store::elsewhere_row(row, r.share.part_id, r.share.device_id, r.share.device_name));
    const auto held = store::held_elsewhere(rows);
    const std::vector<std::string> modes = held.empty() ? std::vector<std::string>{} : held.front().modes;
    const std::string money = pos_core::money::fmt(pos_core::money::or_zero(r.share.amount), places);
    const std::string& name = r.share.device_name;
    // The order's state decides the wording and "paidElsewhere". An order that is not found here
    // is worded as paid.
    const auto row = TRY(store::load_order(conn, r.share.order_local_id));
    const bool voided = row && row->state.status == "void";
    views::SyncProblem p;
    // The part is added to the id because one device may have more than one refused share on the
    // same order: parts "p1" and "p2" give "held:o1:d2:p1" and "held:o1:d2:p2".
    p.event_id = "held:" + r.share.order_local_id + ":" + r.share.device_id + ":" + r.share.part_id;
    p.kind = "held";
    p.local_id = r.share.order_local_id;
    p.label = "Order " + orders::label_number(conn, r.share.order_local_id, json::Value::object());
    p.error = name + " took " + money + " by " + store::modes_text(modes) + " of this order's bill (" +
              r.share.part_id + "), which was " + (voided ? "voided" : "paid") + " without it: it is given back on " +
              name;
    p.created_at = r.at;
    p.held = held_value(name, money, modes, false, !voided);
    out.push_back(std::move(p));
  }
  return out;
}

// Tells the one blocked change that a paired till may retry itself. The type, the state and the
// error code must all match. For any other row, or an id that is not found, the answer is false
// and retry_sync_event sends the manager to the hub.
RestResult<bool> facility_hub_unsupported(Connection& conn, std::string_view event_id) {
  auto n = conn.query_int64(
      "SELECT COUNT(*) FROM sync_outbox WHERE event_id = ?1 AND aggregate_type = 'Customer Credit Facility' "
      "AND state = 'blocked' AND last_error_code = 'hub_unsupported'",
      event_id);
  if (!n) return error::fail(RestError(n.error()));
  return n->value_or(0) > 0;
}

// Brings a paired till's copies of void bills in line with the hub before they are listed. It
// returns no error: when a step fails the remaining bills stay as they are, and sync_problems goes
// on to list them. The hub is asked between database steps and not within one, so no transaction
// is open while the answer is awaited.
void Restaurant::forget_shares_given_back() const {
  if (role() != pos_core::types::TillRole::Terminal) return;
  // The void orders whose bill here names money another device took.
  auto listed = db([&](Connection& conn) -> RestResult<std::vector<std::string>> {
    std::vector<std::string> out;
    auto st = TRY(conn.prepare(
        "SELECT b.order_local_id FROM rest_bill b JOIN rest_order o ON o.local_id = b.order_local_id "
        "WHERE o.status = 'void' AND b.elsewhere_json <> '[]' ORDER BY b.updated_at"));
    while (TRY(st.step())) out.push_back(st.text(0));
    return out;
  });
  if (!listed) return;
  for (const std::string& order : *listed) {
    json::Value args = json::Value::object();
    args.push_member("local_id", order);
    auto answer = call_hub("get_bill", args);
    if (!answer || !*answer || !(*answer)->is_object()) return;  // the hub not reached: kept as they are
    // No progress in the answer means the hub holds no share on this order, so the list stays
    // empty and is passed on as such. A progress that does not read must not be taken for that, or
    // shares still held would be forgotten, so the order is skipped.
    std::vector<store::HeldBy> at_hub;
    if (const json::Value* progress = (*answer)->find("progress"); progress && !progress->is_null()) {
      auto read = json::read<store::BillProgress>(*progress);
      if (!read) continue;
      at_hub = store::held_elsewhere(*read);
    }
    const auto now = clock().now();
    // Each order has a transaction of its own. A failure ends the loop, but the orders already
    // brought up to date stay so.
    auto forgotten = db([&](Connection& conn) -> RestResult<void> {
      auto tx = TRY(pos_core::db::Tx::begin(conn));
      TRY(ledger::forget_given_back(conn, order, at_hub, now));
      return tx.commit();
    });
    if (!forgotten) return;
  }
}

// Builds one list from several sources, and the order of steps matters: hub calls come first, then
// the database steps that read what those calls stored. Changes in the outbox lead the list,
// followed by bill checks, held money, refused cancels and enables, with the refused and unsent
// sales last. Apart from forgetting shares given back and the missing identity, an error from one
// source fails the whole list.
RestResult<std::vector<views::SyncProblem>> Restaurant::sync_problems() const {
  TRY(reader());
  // Shares another device gave back since are no problem here either.
  forget_shares_given_back();
  // Bounds only the refused cancels and enables. The queries compare it with stored times as text,
  // so both sides must keep the same form of date.
  const std::string since = pos_core::clock::iso(clock().now() - std::chrono::seconds(kRefusalWindowSecs));
  // Money of shares on a void order's bill is this device's to give back,
  // or another's: named by device.
  std::optional<std::pair<std::string, std::string>> device;
  // Without an identity the lists that compare or name devices are left out, and the rest of the
  // list is still given.
  if (auto ident = device_ident()) device = std::move(*ident);
  // Read once and handed to each list, so all amounts have the same number of places. Without a
  // stored profile it is 2, so 12.5 shows two decimals.
  const std::uint32_t places = TRY(db([&](Connection& conn) -> RestResult<std::uint32_t> {
    auto profile = TRY(pos_core::repo::profile::load(conn));
    return profile ? pos_core::repo::invoice::clamp_precision(profile->bootstrap.profile.currency_precision) : 2u;
  }));
  // A till's sale the hub refused: the hub's record, or this till's copy of
  // it (asked of the hub outside the database step, before this till's bill
  // checks are read: the hub's answer names its sales taken after their
  // orders ended, which become checks of its own).
  std::vector<views::SyncProblem> refused;
  if (device) refused = TRY(relay_refusal_problems(places));
  struct Sets {
    views::PutOffMap put_off;
    std::set<std::string, std::less<>> held;
    std::vector<views::SyncProblem> extra;
  };
  auto sets = TRY(db([&](Connection& conn) -> RestResult<Sets> {
    Sets s;
    // The changes put off, with their last error by event id, and the held bills below serve
    // twice: their ids widen the query for outbox rows, and views::outbox_problems needs both sets
    // beside those rows.
    for (auto& p : TRY(outbox::put_off(conn))) s.put_off.emplace(std::move(p.event_id), std::move(p.last_error));
    for (auto& id : TRY(outbox::held_bills(conn))) s.held.insert(std::move(id));
    s.extra = TRY(charge_gaps(conn));
    if (device)
      for (auto& p : TRY(held_on_void_orders(conn, device->first, device->second, places)))
        s.extra.push_back(std::move(p));
    if (device)
      for (auto& p : TRY(kept_shares(conn, device->first, device->second, places))) s.extra.push_back(std::move(p));
    // The shares of tills this hub removed, on bills still open here.
    if (device && role() == pos_core::types::TillRole::Hub)
      for (auto& p : TRY(held_by_removed(conn, places))) s.extra.push_back(std::move(p));
    // The sales this hub accepted from tills gone before they arrived.
    if (device && role() == pos_core::types::TillRole::Hub)
      for (auto& p : TRY(unreceived_sales(conn, device->first, clock().now(), places))) s.extra.push_back(std::move(p));
    for (auto& p : TRY(refused_cancels(conn, since))) s.extra.push_back(std::move(p));
    for (auto& p : TRY(refused_enables(conn, since))) s.extra.push_back(std::move(p));
    return s;
  }));
  for (auto& p : refused) sets.extra.push_back(std::move(p));
  const bool paired = role() == pos_core::types::TillRole::Terminal;
  // Another device's money is the hub's record to end, not a copy's.
  if (paired)
    for (auto& p : sets.extra)
      if (p.kind == "held") p.dismissible = false;
  // These rows need not be blocked, so problem_rows could miss them by state and is given their
  // ids. An id that is in both sets does no harm, since the query matches each row once.
  std::vector<std::string> also;
  for (const auto& [id, _] : sets.put_off) also.push_back(id);
  for (const auto& id : sets.held) also.push_back(id);
  // This is a later database step than the one that gathered the ids. A change that finished in
  // between is dropped there by its state, so it is not shown as stuck.
  const auto rows = TRY(db([&](Connection& conn) { return problem_rows(conn, also); }));
  auto problems = views::outbox_problems(rows, sets.put_off, sets.held, paired);
  for (auto& p : sets.extra) problems.push_back(std::move(p));
  return problems;
}

// Sends the changes of the retry set again first and the named event after them, while the
// returned list has the named event first. The first failure ends the call, with no undo here for
// the ones already queued. The PIN must have been checked before this is called.
RestResult<std::vector<std::string>> Restaurant::requeue_refused(std::string_view event_id,
                                                                 const std::vector<std::string>& retry_set) const {
  for (const auto& id : retry_set)
    if (auto r = app_->retry_event(id); !r) return error::fail(RestError(r.error()));
  if (auto r = app_->retry_event(event_id); !r) return error::fail(RestError(r.error()));
  std::vector<std::string> out{std::string(event_id)};
  out.insert(out.end(), retry_set.begin(), retry_set.end());
  return out;
}

// Ends typing and then checks the PIN against the roles, and fails when either does. Both callers
// run it as the last step before requeueing, so a request that has nothing to send again is
// answered without a PIN check.
RestResult<void> Restaurant::approve_refused_retry(std::string_view approver, std::string_view pin,
                                                   const std::vector<std::string>& roles) const {
  if (auto ended = app_->end_typing(approver, pin); !ended) return error::fail(RestError(ended.error()));
  if (auto verified = app_->verify_pin_for(approver, pin, roles); !verified)
    return error::fail(RestError(verified.error()));
  return {};
}

// Goes from the plain checks to the PIN: the input, a signed-in actor, the device's role, the
// approver's roles and the retry set all have to hold before the PIN is verified, and only then is
// anything queued.
RestResult<views::RetryOutcome> Restaurant::retry_sync_event(std::string_view event_id, std::string_view approver,
                                                             std::string_view pin) const {
  const std::string user = TRY(manager_input(approver, pin));
  TRY(actor());
  const bool hub_exception = TRY(db([&](Connection& conn) { return facility_hub_unsupported(conn, event_id); }));
  if (role() == pos_core::types::TillRole::Terminal && !hub_exception) return error::fail(validation(kHubRefused));
  const auto roles = TRY(approver_roles_for(user, kRetryVerb));
  const auto retry_set = TRY(db([&](Connection& conn) { return store::retry_set(conn, event_id); }));
  // No set at all means the event may not be retried. That differs from an empty set, with which
  // the event is sent again alone.
  if (!retry_set) return error::fail(validation(kOnlyRefusedRetried));
  TRY(approve_refused_retry(user, pin, roles));
  return views::RetryOutcome{TRY(requeue_refused(event_id, *retry_set))};
}

// Works from the same list the manager sees and checks the PIN once for all of it. The retry sets
// are read in one database step, and a candidate without one is dropped. When none is left the
// call ends before the PIN check.
RestResult<views::RetryOutcome> Restaurant::retry_all_sync_events(std::string_view approver,
                                                                  std::string_view pin) const {
  const std::string user = TRY(manager_input(approver, pin));
  TRY(actor());
  std::vector<std::string> candidates;
  // A bill check has no outbox row to send again, so it is no candidate even if it is marked
  // retryable.
  for (const auto& p : TRY(sync_problems()))
    if (p.retryable && !p.charge) candidates.push_back(p.event_id);
  const auto roles = TRY(approver_roles_for(user, kRetryVerb));
  using Pairs = std::vector<std::pair<std::string, std::vector<std::string>>>;
  const auto pairs = TRY(db([&](Connection& conn) -> RestResult<Pairs> {
    Pairs out;
    for (const auto& id : candidates)
      if (auto set = TRY(store::retry_set(conn, id))) out.emplace_back(id, std::move(*set));
    return out;
  }));
  if (pairs.empty()) return error::fail(validation(kNothingToRetry));
  TRY(approve_refused_retry(user, pin, roles));
  views::RetryOutcome outcome;
  // Each event is queued together with its own set, and the outcome lists them in that order:
  // event "a" with the set "b", "c" adds "a", "b", "c".
  for (const auto& [id, set] : pairs)
    for (auto& done : TRY(requeue_refused(id, set))) outcome.retried.push_back(std::move(done));
  return outcome;
}

// The single entry for dismissals, which picks the way by the prefix of the event id. An id
// without a known prefix is taken as that of an outbox row. The name and the reason are trimmed
// and checked before any branch, so the branches receive them ready. Each branch is handed the PIN
// and returns at once, so the actor and role checks below serve only the outbox rows.
RestResult<pos_core::sync::DismissOutcome> Restaurant::dismiss_sync_event(std::string_view event_id,
                                                                          std::string_view approver,
                                                                          std::string_view pin,
                                                                          std::string_view reason_text) const {
  const std::string user = TRY(manager_input(approver, pin));
  const std::string reason(pos_core::white_space::trim(reason_text));
  if (reason.empty()) return error::fail(validation("Say why the change is dismissed"));
  if (event_id.size() >= kChargePrefix.size() && event_id.starts_with(kChargePrefix))
    return dismiss_charge_problem(event_id.substr(kChargePrefix.size()), user, pin, reason);
  if (event_id.starts_with(kAcceptedPrefix)) {
    const std::string_view rest = event_id.substr(kAcceptedPrefix.size());
    const std::size_t colon = rest.rfind(':');
    // Both halves must have text. In "a1:d2" the colon is at 2 of 5 characters and the id is
    // split; in "a1:" the colon is the last character, 2 + 1 equals the size of 3, and the id is
    // refused.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == rest.size())
      return error::fail(validation("Invalid event id"));
    return end_accepted_problem(rest.substr(0, colon), rest.substr(colon + 1), user, pin, reason);
  }
  if (event_id.starts_with(kHeldPrefix)) {
    const std::string_view rest = event_id.substr(kHeldPrefix.size());
    // Split at the last colon, so the order's id may hold colons but the device's id may not:
    // "held:o:1:d2" gives the order "o:1" and the device "d2".
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == rest.size())
      return error::fail(validation("Invalid event id"));
    return end_held_problem(rest.substr(0, colon), rest.substr(colon + 1), user, pin, reason);
  }
  // The bare prefix names no invoice and goes on as an ordinary event id.
  if (event_id.starts_with(kRefusedPrefix) && event_id.size() > kRefusedPrefix.size())
    return end_relay_problem(event_id.substr(kRefusedPrefix.size()), user, pin, reason);
  TRY(actor());
  const auto roles = TRY(approver_roles_for(user, kDismissVerb));
  // The same order as in approve_refused_retry: typing is ended before the PIN is used, here by
  // dismiss_event, which is given the roles as well.
  if (auto ended = app_->end_typing(user, pin); !ended) return error::fail(RestError(ended.error()));
  auto outcome = app_->dismiss_event(event_id, user, pin, reason, roles);
  if (!outcome) return error::fail(RestError(outcome.error()));
  // Taken only after the dismissal has succeeded. The refresh from the hub comes before the notice
  // of changed orders, and an empty list leads to neither a refresh nor a notice.
  if (auto ids = shared_->take_refresh(); !ids.empty()) refresh_from_hub(ids);
  if (auto ids = shared_->take_changed(); !ids.empty()) observer_->sink().orders_changed(ids);
  return std::move(*outcome);
}

// Moves a check from "gap" to "dismissed" and keeps the row, with who did it, why and when. The
// audit entry is written in the same transaction, so a dismissal does not stand without its
// record. The PIN is checked before the transaction begins.
RestResult<pos_core::sync::DismissOutcome> Restaurant::dismiss_charge_problem(std::string_view invoice_local_id,
                                                                              std::string_view approver,
                                                                              std::string_view pin,
                                                                              std::string_view reason) const {
  const auto manager = TRY(manager_pin_here_for(approver, pin, kApproveVoids));
  const std::string problem_id = std::string(kChargePrefix) + std::string(invoice_local_id);
  const auto now = clock().now();
  const bool dismissed = TRY(db([&](Connection& conn) -> RestResult<bool> {
    // A till whose settlement keeps no bill checks has none to dismiss.
    if (!TRY(has_charge_checks(conn))) return false;
    auto tx = pos_core::db::Tx::begin(conn);
    if (!tx) return error::fail(RestError(tx.error()));
    // Read before the update because the audit entry needs the order and the gap.
    auto st = conn.prepare("SELECT order_local_id, gap_json FROM rest_charge_check WHERE invoice_local_id = ?1 "
                           "AND state = 'gap'");
    if (!st) return error::fail(RestError(st.error()));
    if (auto b = st->bind_all(invoice_local_id); !b) return error::fail(RestError(b.error()));
    auto row = st->step();
    if (!row) return error::fail(RestError(row.error()));
    if (!*row) return false;
    const std::string order = st->text(0);
    const auto gap_text = st->opt_text(1);
    // A gap that is missing or does not parse does not stop the dismissal: the audit entry then
    // carries a default value in its place.
    json::Value gap;
    if (gap_text)
      if (auto parsed = json::parse(*gap_text); parsed) gap = std::move(*parsed);
    auto changed = conn.execute(
        "UPDATE rest_charge_check SET state = 'dismissed', dismissed_by = ?2, dismiss_reason = ?3, "
        "dismissed_at = ?4 WHERE invoice_local_id = ?1 AND state = 'gap'",
        invoice_local_id, manager.user, reason, pos_core::clock::iso(now));
    if (!changed) return error::fail(RestError(changed.error()));
    // The update tests the state again, and when it touches no row the call returns before the
    // audit entry and the commit.
    if (*changed == 0) return false;
    json::Value detail = json::Value::object();
    detail.push_member("invoice", std::string(invoice_local_id));
    detail.push_member("gap", std::move(gap));
    detail.push_member("reason", std::string(reason));
    if (auto a = pos_core::repo::audit::record(conn, "charge_problem_dismissed", "Tavelo Order", order, detail,
                                                manager.user, now);
        !a)
      return error::fail(RestError(a.error()));
    if (auto c = tx->commit(); !c) return error::fail(RestError(c.error()));
    return true;
  }));
  // One answer for several cases: no table of bill checks, no check for this invoice, or one that
  // is no longer in state "gap", such as one dismissed before.
  if (!dismissed) return error::fail(RestError(ErrorCode::NotFound, "Sync problem " + problem_id + " not found"));
  // Runs after the commit and outside the database step, so the count no longer includes this
  // check.
  count_charges();
  return pos_core::sync::DismissOutcome{{problem_id}, {}, 0};
}

}  // namespace restaurant_core::service
