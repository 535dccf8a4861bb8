/*
 * Keeps, within a bill's stored progress, the shares that other devices took. A share is added to
 * or removed from the progress, which is then saved; at invoicing its rows move from the two
 * payment lists into the records of their parts, and the whole can be recast from the hub's view
 * to that of one device. The queries over the progress group rows by device or compare them by
 * mode and money. Refused shares live apart from the bill, as audit events whose standing is
 * worked out from later events.
 */
#include "restaurant_core/store/elsewhere.hpp"

#include <algorithm>

#include "pos_core/base/money.hpp"
#include "pos_core/repo/audit.hpp"
#include "restaurant_core/store/events.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/store/standing.hpp"

namespace restaurant_core::store {

namespace json = pos_core::json;
using pos_core::Decimal;
using pos_core::db::Connection;

namespace {

// Compared as optionals, so a row with no device tag matches no id, not even an empty one.
bool of_device(const json::Value& row, std::string_view device) {
  return elsewhere_device(row) == std::optional<std::string>(std::string(device));
}

bool of_part(const json::Value& row, std::string_view part) {
  return elsewhere_part(row) == std::optional<std::string>(std::string(part));
}

// What stays of the row as the device that took it keeps it.
json::Value untagged(json::Value row) {
  // Only the device tags go; the part id stays, since the device still needs it to tell which part
  // the row paid.
  if (row.is_object())
    std::erase_if(row.as_object(),
                  [](const json::Member& m) { return m.key == "device_id" || m.key == "device_name"; });
  return row;
}

}  // namespace

// Answers true when the share was added and false when this device's share of the part is already
// there. A missing order, a status that takes no payment or a part paid otherwise is an error, and
// nothing is saved.
RestResult<bool> record_elsewhere(Connection& conn, const ElsewhereShare& share, pos_core::clock::Instant now) {
  const std::string& id = share.order_local_id;
  const auto row = TRY(load_order(conn, id));
  if (!row) return error::fail(RestError(ErrorCode::NotFound, "Order " + id + " not found"));
  const std::string& status = row->state.status;
  if (status != "open" && status != "billed" && status != "draft")
    return error::fail(error::conflict("order " + id + " is " + status));
  BillProgress progress = progress_for_payment(TRY(standing_bill(conn, id)), share.request);
  if (auto paid = progress.paid.find(share.part_id); paid != progress.paid.end()) {
    // A repeat is known by device and part alone; the amount is not compared. Once the part names
    // an invoice, the same device gets the conflict too.
    const bool ours = paid->second.empty() && std::any_of(progress.elsewhere.begin(), progress.elsewhere.end(),
                                                          [&](const json::Value& r) {
                                                            return of_device(r, share.device_id) &&
                                                                   of_part(r, share.part_id);
                                                          });
    if (ours) return false;
    return error::fail(error::conflict(share.part_id + " is already paid"));
  }
  // The empty invoice id means paid but not yet invoiced. keep_drawer_shares looks for just this
  // state in the earlier progress.
  progress.paid[share.part_id] = "";
  progress.paid_amount =
      (pos_core::money::or_zero(progress.paid_amount) + pos_core::money::or_zero(share.amount)).to_string();
  // A part already on record keeps its amount and lines.
  if (!progress.part(share.part_id)) progress.parts.push_back(PaidPart{share.part_id, share.amount, share.lines});
  for (const json::Value& r : share.payments)
    progress.elsewhere.push_back(elsewhere_row(r, share.part_id, share.device_id, share.device_name));
  TRY(save_bill(conn, id, progress, now));
  return true;
}

// Answers false, with nothing written, when no bill is stored or it holds no row of this device.
RestResult<bool> return_elsewhere(Connection& conn, std::string_view order_local_id, std::string_view device_id,
                                  pos_core::clock::Instant now) {
  auto progress = TRY(load_stored_bill(conn, order_local_id));
  if (!progress) return false;
  // Gathered before the erase below, which removes the rows that name the parts. Each part is
  // listed once, so one paid with two rows is given back once.
  std::vector<std::string> parts;
  for (const json::Value& r : progress->elsewhere)
    if (of_device(r, device_id))
      if (auto part = elsewhere_part(r); part && std::find(parts.begin(), parts.end(), *part) == parts.end())
        parts.push_back(*part);
  const std::size_t before = progress->elsewhere.size();
  std::erase_if(progress->elsewhere, [&](const json::Value& r) { return of_device(r, device_id); });
  if (progress->elsewhere.size() == before) return false;
  Decimal given_back;
  for (const std::string& part : parts) {
    auto paid = progress->paid.find(part);
    // A part that names an invoice stays paid, and its amount is not given back.
    if (paid == progress->paid.end() || !paid->second.empty()) continue;
    progress->paid.erase(paid);
    // The amount must be read before the next line erases the record that holds it.
    if (const PaidPart* record = progress->part(part)) given_back += pos_core::money::or_zero(record->amount);
    std::erase_if(progress->parts, [&](const PaidPart& p) { return p.part_id == part; });
  }
  // With 128.80 paid and a 64.40 part given back, 64.40 is left. The result never goes below zero.
  const Decimal left = pos_core::money::or_zero(progress->paid_amount) - given_back;
  progress->paid_amount = left.is_positive() ? left.to_string() : std::string("0");
  // A progress with no paid part and no rows is deleted rather than saved empty.
  if (progress->paid.empty() && progress->payments.empty() && progress->elsewhere.empty()) {
    TRY(delete_bill(conn, order_local_id));
    return true;
  }
  TRY(save_bill(conn, order_local_id, *progress, now));
  return true;
}

// Moves the rows of both lists into the `carried` list of their parts and leaves both lists empty.
// A row that names no part is not carried, and goes when the lists are cleared.
void carry_shares(BillProgress& progress) {
  std::vector<std::pair<std::string, std::vector<json::Value>>> by_part;
  // This device's payments come first, so within a part they stand before the rows of other
  // devices.
  for (std::vector<json::Value>* list : {&progress.payments, &progress.elsewhere})
    for (json::Value& r : *list) {
      const auto part = elsewhere_part(r);
      if (!part) continue;
      auto at = std::find_if(by_part.begin(), by_part.end(), [&](const auto& e) { return e.first == *part; });
      if (at == by_part.end()) {
        by_part.emplace_back(*part, std::vector<json::Value>{});
        // Adding an element can move the vector's storage, so the iterator is taken afresh.
        at = std::prev(by_part.end());
      }
      at->second.push_back(std::move(r));
    }
  progress.payments.clear();
  progress.elsewhere.clear();
  for (auto& [part, rows] : by_part) {
    auto at = std::find_if(progress.parts.begin(), progress.parts.end(),
                           [&](const PaidPart& p) { return p.part_id == part; });
    // A part without a record gets one, with the amount its rows come to. The rows are copied for
    // that sum, because they are moved into the record only afterwards.
    if (at == progress.parts.end()) {
      BillProgress money;
      money.payments = rows;
      at = progress.parts.insert(progress.parts.end(), PaidPart{part, taken(money).to_string(), {}});
    }
    for (json::Value& r : rows) at->carried.push_back(std::move(r));
  }
}

// Recasts the hub's progress for one device. If the hub took a card row and dev-a a cash row,
// dev-a sees the cash row untagged in `payments` and the card row in `elsewhere`, tagged with the
// hub; dev-b sees both in `elsewhere`.
BillProgress as_seen_by(BillProgress progress, std::string_view device_id, std::string_view hub_device_id,
                        std::string_view hub_device_name) {
  // The rows of one list as `device` keeps them: its own untagged, the
  // hub's own tagged with the hub.
  auto seen = [&](std::vector<json::Value>& hub_own, std::vector<json::Value>& tagged, std::vector<json::Value>& own,
                  std::vector<json::Value>& others) {
    for (json::Value& r : hub_own) {
      // Read in its own statement, because the row is moved from in the next call and the order in
      // which arguments are evaluated is not fixed.
      const std::string part = elsewhere_part(r).value_or("");
      others.push_back(elsewhere_row(std::move(r), part, hub_device_id, hub_device_name));
    }
    for (json::Value& r : tagged) {
      if (of_device(r, device_id))
        own.push_back(untagged(std::move(r)));
      else
        others.push_back(std::move(r));
    }
  };
  // Built apart from the progress, since `seen` is still reading the progress's own lists while it
  // fills these.
  std::vector<json::Value> own;
  std::vector<json::Value> others;
  seen(progress.payments, progress.elsewhere, own, others);
  progress.payments = std::move(own);
  progress.elsewhere = std::move(others);
  for (PaidPart& part : progress.parts) {
    if (part.carried.empty()) continue;
    std::vector<json::Value> hub_own, tagged;
    // A part's carried rows are one mixed list, in which a row without a device tag is the hub's
    // own. It is split first so that `seen` can treat it like the two open lists.
    for (json::Value& r : part.carried) (elsewhere_device(r) ? tagged : hub_own).push_back(std::move(r));
    std::vector<json::Value> mine, theirs;
    seen(hub_own, tagged, mine, theirs);
    // The device's own rows end up untagged and the others tagged, which is how carries_share
    // tells them apart.
    part.carried = std::move(mine);
    for (json::Value& r : theirs) part.carried.push_back(std::move(r));
  }
  return progress;
}

namespace {

// A row's mode (a row put on an account: "House Account") and its money.
std::vector<std::pair<std::string, Decimal>> tenders_of(const std::vector<json::Value>& rows) {
  std::vector<std::pair<std::string, Decimal>> out;
  for (const json::Value& r : rows) {
    const json::Value* mode = r.is_object() ? r.find("mode_of_payment") : nullptr;
    // Each row is wrapped in a progress of its own, so that `taken` gives the money of that row
    // alone.
    BillProgress one;
    one.payments.push_back(r);
    out.emplace_back(mode && mode->is_string() ? mode->as_string() : std::string("House Account"), taken(one));
  }
  // Sorted so that two lists compare equal whatever their order. Rows are not merged: two of 20.00
  // differ from one of 40.00.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// Tells whether the progress holds exactly these rows as this device's own payment of the part. An
// empty list is answered false, so that it cannot match a part with no own rows.
bool carries_share(const BillProgress& progress, std::string_view part_id, const std::vector<json::Value>& rows) {
  if (rows.empty()) return false;
  auto paid = progress.paid.find(std::string(part_id));
  if (paid == progress.paid.end()) return false;
  std::vector<json::Value> theirs;
  // Before the invoice the own rows stand in `payments`; after it they are the untagged ones
  // carried by the part.
  if (paid->second.empty()) {
    theirs = rows_of_part(progress.payments, part_id);
  } else if (const PaidPart* part = progress.part(part_id)) {
    for (const json::Value& r : part->carried)
      if (!elsewhere_device(r)) theirs.push_back(r);
  }
  // Only mode and money count, so the rows may differ in other members.
  return tenders_of(theirs) == tenders_of(rows);
}

std::vector<json::Value> rows_of_part(const std::vector<json::Value>& rows, std::string_view part_id) {
  std::vector<json::Value> out;
  for (const json::Value& r : rows)
    if (of_part(r, part_id)) out.push_back(r);
  return out;
}

// Gives one entry per device, in the order of their first rows. Rows of dev-b for 20.00 by card
// and 44.40 in cash make one entry of 64.40 with two modes.
std::vector<HeldBy> held_elsewhere(const BillProgress& progress) {
  std::vector<HeldBy> out;
  for (const json::Value& r : progress.elsewhere) {
    const std::string device = elsewhere_device(r).value_or("");
    auto at = std::find_if(out.begin(), out.end(), [&](const HeldBy& h) { return h.device_id == device; });
    if (at == out.end()) {
      const json::Value* name = r.is_object() ? r.find("device_name") : nullptr;
      // The name comes from the device's first row, or is its id when that row has none.
      out.push_back(HeldBy{device, name && name->is_string() ? name->as_string() : device, {}, {}});
      at = std::prev(out.end());
    }
    BillProgress one;
    one.payments.push_back(r);
    at->amount += taken(one);
    const json::Value* mode = r.is_object() ? r.find("mode_of_payment") : nullptr;
    std::string named = mode && mode->is_string() ? mode->as_string() : std::string("House Account");
    if (std::find(at->modes.begin(), at->modes.end(), named) == at->modes.end()) at->modes.push_back(std::move(named));
  }
  return out;
}

namespace {

// The refusals of shares that stand: each "bill_share_refused" row with no
// later end of its order and device.
constexpr std::string_view kStandingRefusals =
    "SELECT r.entity_id, r.detail_json, r.created_at FROM audit_event r WHERE r.event_type = 'bill_share_refused' "
    "AND NOT EXISTS (SELECT 1 FROM audit_event g WHERE g.event_type = 'bill_share_refused_given_back' "
    "AND g.entity_id = r.entity_id AND g.id > r.id "
    "AND json_extract(g.detail_json, '$.device_id') = json_extract(r.detail_json, '$.device_id')) ORDER BY r.id";

std::string text_of(const json::Value& v, std::string_view key) {
  const json::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m && m->is_string() ? m->as_string() : std::string();
}

}  // namespace

// Lists the refusals oldest first. An end closes only refusals recorded before it, so a later
// refusal of the same order and device stands again. The share's request and lines stay unset,
// because the audit detail does not hold them.
RestResult<std::vector<RefusedShare>> refused_standing(Connection& conn) {
  auto st = TRY(conn.prepare(kStandingRefusals));
  std::vector<RefusedShare> out;
  while (TRY(st.step())) {
    auto detail = json::parse(st.text(1));
    // An unreadable detail skips that one event and does not fail the list.
    if (!detail || !detail->is_object()) continue;
    RefusedShare r;
    r.share.order_local_id = st.text(0);
    r.share.device_id = text_of(*detail, "device_id");
    r.share.device_name = text_of(*detail, "device_name");
    r.share.part_id = text_of(*detail, "part_id");
    r.share.amount = text_of(*detail, "amount");
    if (const json::Value* rows = detail->find("payments"); rows && rows->is_array())
      r.share.payments = rows->as_array();
    r.at = st.text(2);
    out.push_back(std::move(r));
  }
  return out;
}

RestResult<std::vector<HeldOn>> held_by(Connection& conn, std::string_view device_id) {
  // The orders are read to the end in a scope of their own, so this statement is gone before the
  // loop below queries the same connection.
  std::vector<std::pair<std::string, std::string>> orders;
  {
    auto st = TRY(conn.prepare(
        "SELECT b.order_local_id, o.status FROM rest_bill b JOIN rest_order o ON o.local_id = b.order_local_id "
        "WHERE b.elsewhere_json <> '[]' ORDER BY b.updated_at, b.order_local_id"));
    while (TRY(st.step())) orders.emplace_back(st.text(0), st.text(1));
  }
  std::vector<HeldOn> out;
  for (auto& [order, status] : orders) {
    const auto progress = TRY(load_stored_bill(conn, order));
    if (!progress) continue;
    // held_elsewhere groups by device, so a bill adds at most one entry here.
    for (HeldBy& h : held_elsewhere(*progress))
      if (h.device_id == device_id) out.push_back(HeldOn{order, status, std::move(h)});
  }
  return out;
}

// Answers false when the same refusal already stands, so a share sent again and again leaves one
// event. The same means equal order, device, part and money; the reason is not compared.
RestResult<bool> keep_refused(Connection& conn, const ElsewhereShare& share, std::string_view reason,
                              pos_core::clock::Instant now) {
  for (const RefusedShare& r : TRY(refused_standing(conn)))
    if (r.share.order_local_id == share.order_local_id && r.share.device_id == share.device_id &&
        r.share.part_id == share.part_id &&
        pos_core::money::or_zero(r.share.amount) == pos_core::money::or_zero(share.amount))
      return false;
  // refused_standing reads these members back by name, and its query matches an end to a refusal
  // by `device_id`, so the names must stay in step.
  json::Value detail = json::Value::object();
  detail.push_member("device_id", share.device_id);
  detail.push_member("device_name", share.device_name);
  detail.push_member("part_id", share.part_id);
  detail.push_member("amount", share.amount);
  detail.push_member("payments", json::Value(json::Array(share.payments)));
  detail.push_member("reason", std::string(reason));
  TRY(pos_core::repo::audit::record(conn, kShareRefused, kOrderAggregate, share.order_local_id, detail, std::nullopt,
                                    now));
  return true;
}

// Ends all standing refusals of this device on the order with one event, whatever their parts.
// Without a standing refusal it writes nothing and answers false, so a second call has no effect.
RestResult<bool> refused_given_back(Connection& conn, std::string_view order_local_id, std::string_view device_id,
                                    pos_core::clock::Instant now) {
  bool standing = false;
  for (const RefusedShare& r : TRY(refused_standing(conn)))
    standing = standing || (r.share.order_local_id == order_local_id && r.share.device_id == device_id);
  if (!standing) return false;
  json::Value detail = json::Value::object();
  // The device is the only detail needed: the query finds the order in the event's entity and the
  // sequence in its id.
  detail.push_member("device_id", std::string(device_id));
  TRY(pos_core::repo::audit::record(conn, kRefusedGivenBack, kOrderAggregate, order_local_id, detail, std::nullopt,
                                    now));
  return true;
}

}  // namespace restaurant_core::store
