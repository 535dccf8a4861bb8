#include "restaurant_core/store/elsewhere.hpp"

#include <algorithm>

#include "pos_core/base/money.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/store/standing.hpp"

namespace restaurant_core::store {

namespace json = pos_core::json;
using pos_core::Decimal;
using pos_core::db::Connection;

namespace {

bool of_device(const json::Value& row, std::string_view device) {
  return elsewhere_device(row) == std::optional<std::string>(std::string(device));
}

bool of_part(const json::Value& row, std::string_view part) {
  return elsewhere_part(row) == std::optional<std::string>(std::string(part));
}

// What stays of the row as the device that took it keeps it.
json::Value untagged(json::Value row) {
  if (row.is_object())
    std::erase_if(row.as_object(),
                  [](const json::Member& m) { return m.key == "device_id" || m.key == "device_name"; });
  return row;
}

}  // namespace

RestResult<bool> record_elsewhere(Connection& conn, const ElsewhereShare& share, pos_core::clock::Instant now) {
  const std::string& id = share.order_local_id;
  const auto row = TRY(load_order(conn, id));
  if (!row) return error::fail(RestError(ErrorCode::NotFound, "Order " + id + " not found"));
  const std::string& status = row->state.status;
  if (status != "open" && status != "billed" && status != "draft")
    return error::fail(error::conflict("order " + id + " is " + status));
  BillProgress progress = progress_for_payment(TRY(standing_bill(conn, id)), share.request);
  if (auto paid = progress.paid.find(share.part_id); paid != progress.paid.end()) {
    const bool ours = paid->second.empty() && std::any_of(progress.elsewhere.begin(), progress.elsewhere.end(),
                                                          [&](const json::Value& r) {
                                                            return of_device(r, share.device_id) &&
                                                                   of_part(r, share.part_id);
                                                          });
    if (ours) return false;
    return error::fail(error::conflict(share.part_id + " is already paid"));
  }
  progress.paid[share.part_id] = "";
  progress.paid_amount =
      (pos_core::money::or_zero(progress.paid_amount) + pos_core::money::or_zero(share.amount)).to_string();
  if (!progress.part(share.part_id)) progress.parts.push_back(PaidPart{share.part_id, share.amount, share.lines});
  for (const json::Value& r : share.payments)
    progress.elsewhere.push_back(elsewhere_row(r, share.part_id, share.device_id, share.device_name));
  TRY(save_bill(conn, id, progress, now));
  return true;
}

RestResult<bool> return_elsewhere(Connection& conn, std::string_view order_local_id, std::string_view device_id,
                                  pos_core::clock::Instant now) {
  auto progress = TRY(load_stored_bill(conn, order_local_id));
  if (!progress) return false;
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
    if (paid == progress->paid.end() || !paid->second.empty()) continue;
    progress->paid.erase(paid);
    if (const PaidPart* record = progress->part(part)) given_back += pos_core::money::or_zero(record->amount);
    std::erase_if(progress->parts, [&](const PaidPart& p) { return p.part_id == part; });
  }
  const Decimal left = pos_core::money::or_zero(progress->paid_amount) - given_back;
  progress->paid_amount = left.is_positive() ? left.to_string() : std::string("0");
  if (progress->paid.empty() && progress->payments.empty() && progress->elsewhere.empty()) {
    TRY(delete_bill(conn, order_local_id));
    return true;
  }
  TRY(save_bill(conn, order_local_id, *progress, now));
  return true;
}

BillProgress as_seen_by(BillProgress progress, std::string_view device_id, std::string_view hub_device_id,
                        std::string_view hub_device_name) {
  std::vector<json::Value> own;
  std::vector<json::Value> others;
  for (json::Value& r : progress.payments) {
    const std::string part = elsewhere_part(r).value_or("");
    others.push_back(elsewhere_row(std::move(r), part, hub_device_id, hub_device_name));
  }
  for (json::Value& r : progress.elsewhere) {
    if (of_device(r, device_id))
      own.push_back(untagged(std::move(r)));
    else
      others.push_back(std::move(r));
  }
  progress.payments = std::move(own);
  progress.elsewhere = std::move(others);
  return progress;
}

std::vector<json::Value> rows_of_part(const std::vector<json::Value>& rows, std::string_view part_id) {
  std::vector<json::Value> out;
  for (const json::Value& r : rows)
    if (of_part(r, part_id)) out.push_back(r);
  return out;
}

std::vector<HeldBy> held_elsewhere(const BillProgress& progress) {
  std::vector<HeldBy> out;
  for (const json::Value& r : progress.elsewhere) {
    const std::string device = elsewhere_device(r).value_or("");
    auto at = std::find_if(out.begin(), out.end(), [&](const HeldBy& h) { return h.device_id == device; });
    if (at == out.end()) {
      const json::Value* name = r.is_object() ? r.find("device_name") : nullptr;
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

RestResult<std::vector<HeldOn>> held_by(Connection& conn, std::string_view device_id) {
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
    for (HeldBy& h : held_elsewhere(*progress))
      if (h.device_id == device_id) out.push_back(HeldOn{order, status, std::move(h)});
  }
  return out;
}

}  // namespace restaurant_core::store
