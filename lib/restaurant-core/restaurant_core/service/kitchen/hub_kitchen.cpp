// The outlet hub's kitchen printing for its paired tills. See
// hub_kitchen.hpp.
#include "restaurant_core/service/kitchen/hub_kitchen.hpp"

#include <set>

#include "pos_core/base/text.hpp"
#include "pos_core/json/record.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::db::Connection;
using printing::PrintedKot;

namespace {

// A missing key, a value of another type and a request that is not an object all read as absent.
std::optional<std::string> string_at(const json::Value& request, std::string_view key) {
  const json::Value* v = request.is_object() ? request.find(key) : nullptr;
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

RestError required(std::string_view key) { return RestError(ErrorCode::Validation, std::string(key) + " is required"); }

// Only a ticket row with a printer key counts. A row for K-1 with an empty key does not stop
// `hub_print_kots` from printing K-1, but one with a key does.
bool kept_for_a_printer(std::span<const kot_queue::QueuedPrint> rows, std::string_view kot) {
  for (const kot_queue::QueuedPrint& q : rows)
    if (q.job.kind == "ticket" && !q.job.printer_key.empty() && q.job.kot_local_id == kot) return true;
  return false;
}

}  // namespace

// ---- requests and answers -------------------------------------------------------

namespace hub {

RestResult<PrintKotsRequest> read_print_kots(const json::Value& request) {
  auto local_id = string_at(request, "local_id");
  if (!local_id) return error::fail(required("local_id"));
  PrintKotsRequest out{.local_id = std::move(*local_id), .kot_ids = {}};
  const json::Value* ids = request.find("kot_ids");
  // A missing or non-array list is not an error: it names no tickets, so nothing will print.
  if (!ids || !ids->is_array()) return out;
  const auto& items = ids->as_array();
  // The cap is on entries looked at, not on ids kept, so entries that are not texts use up room
  // too: ["K-1", 7, "K-2"] looks at three and keeps two.
  const std::size_t looked_at = std::min(items.size(), kMaxKotIds);
  for (std::size_t i = 0; i < looked_at; ++i)
    if (items[i].is_string()) out.kot_ids.push_back(items[i].as_string());
  return out;
}

RestResult<ReprintRequest> read_reprint_slip(const json::Value& request) {
  auto kot = string_at(request, "kot");
  if (!kot) return error::fail(required("kot"));
  ReprintRequest out{.kot = std::move(*kot)};
  // A kind or printer key that is absent or not a text leaves the default of `ReprintRequest` in
  // place.
  if (auto kind = string_at(request, "kind")) out.kind = std::move(*kind);
  if (auto key = string_at(request, "printer_key")) out.printer_key = std::move(*key);
  // A blank target is treated as no target.
  if (auto to = string_at(request, "to"); to && !pos_core::text::is_blank(*to)) out.to = std::move(*to);
  return out;
}

// Writing these records cannot fail; the answer type is the hub's.
Answer to_value(const std::vector<PrintedKot>& list) { return json::Codec<std::vector<PrintedKot>>::write(list); }

Answer to_value(const std::vector<kot_queue::KotPrintJob>& list) {
  return json::Codec<std::vector<kot_queue::KotPrintJob>>::write(list);
}

}  // namespace hub

// ---- the hub's operations -------------------------------------------------------

RestResult<kitchen_print::PrintedOrder> Restaurant::print_till_kots(record::OrderRecord order,
                                                                    std::vector<record::KotRecord> tickets,
                                                                    bool automatic) const {
  const auto ctx = TRY(db([&](Connection& conn) { return load_print_ctx(conn, clock(), order); }));
  // The print mode holds back automatic printing only. The order then comes back with no printed
  // tickets, which is a success.
  if (automatic && ctx.options.kot_mode != printing::KotMode::Auto)
    return kitchen_print::PrintedOrder{.order = std::move(order)};
  return print_new_kots(order, tickets, ctx, std::nullopt);
}

RestResult<std::vector<PrintedKot>> Restaurant::hub_print_kots(const json::Value& request) const {
  const auto req = TRY(hub::read_print_kots(request));
  // The claims come before the reads: a path that printed a ticket and let
  // its claim go has already marked it printed by then.
  std::set<std::string, std::less<>> seen;
  std::set<std::string, std::less<>> held;
  // Kept until the function returns, so the claims still cover the tickets while they print below.
  std::vector<kitchen_print::Claim> claims;
  for (const std::string& id : req.kot_ids) {
    // A repeated id is skipped, because a second claim on it could fail against the one just taken
    // and put the ticket among the held ones, leaving it unprinted.
    if (!seen.insert(id).second) continue;
    if (auto claim = kitchen_print::Claim::of(id, "ticket", "")) {
      claims.push_back(std::move(*claim));
    } else {
      held.insert(id);
    }
  }
  const auto rows = TRY(db([](Connection& conn) { return kot_queue::list(conn); }));
  auto order = TRY(get_order_local(req.local_id));

  std::vector<PrintedKot> out;
  std::vector<record::KotRecord> to_print;
  for (const record::KotRecord& k : order.kots) {
    // Walking the order's own tickets drops ids that belong to no ticket of this order: they are
    // neither printed nor reported.
    if (std::find(req.kot_ids.begin(), req.kot_ids.end(), k.local_id) == req.kot_ids.end()) continue;
    // These tickets are answered from their present state and the queue rows, not printed again.
    // With K-1 already printed once and K-2 new, a request for both reports K-1 and prints K-2.
    if (k.print_count > 0 || k.status == "cancelled" || kept_for_a_printer(rows, k.local_id) ||
        held.contains(k.local_id)) {
      out.push_back(kitchen_print::printed_answer(k, rows));
    } else {
      to_print.push_back(k);
    }
  }
  if (to_print.empty()) return out;
  // False because the till asked for these tickets by id, so they print even when the hub's mode
  // is not automatic.
  auto printed = TRY(print_till_kots(std::move(order), std::move(to_print), false));
  // Fresh prints follow the tickets answered above, so the list need not match the order of the
  // request.
  for (PrintedKot& p : printed.printed) out.push_back(std::move(p));
  return out;
}

RestResult<std::vector<kot_queue::KotPrintJob>> Restaurant::hub_reprint_slip(const json::Value& request) const {
  const auto req = TRY(hub::read_reprint_slip(request));
  // A failed reprint returns its error here. Otherwise the queue is read afterwards, so the answer
  // shows it as the reprint left it.
  TRY(reprint_slip(req.kot, req.kind, req.printer_key, req.to));
  return kot_queue_local();
}

}  // namespace restaurant_core::service
