// Void slips: lines voided after the kitchen had their ticket print on the
// printers that had them. See restaurant.hpp and kitchen_queue.hpp.
#include <algorithm>

#include "pos_core/logging/log.hpp"
#include "restaurant_core/service/kitchen/kitchen_queue.hpp"
#include "restaurant_core/service/queue.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service {

using pos_core::db::Connection;
using printing::PrintedKot;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service::void_slips"};

}  // namespace

namespace kitchen_print {

// Walks the order's lines rather than `voided`, so a repeated id adds nothing and the groups come
// in the order of their first voided line. L1 and L2 on one ticket and L3 on another give two
// groups, {L1, L2} and {L3}.
std::vector<VoidGroup> void_groups(const record::OrderRecord& order, std::span<const std::string> voided) {
  std::vector<VoidGroup> groups;
  for (const record::OrderLineRecord& line : order.lines) {
    if (line.status != "cancelled" || !line.kot) continue;
    if (std::find(voided.begin(), voided.end(), line.line_id) == voided.end()) continue;
    auto ticket = std::find_if(order.kots.begin(), order.kots.end(),
                               [&](const record::KotRecord& k) { return k.local_id == *line.kot; });
    // The kitchen never had a ticket that neither printed nor was sent.
    if (ticket == order.kots.end() || (ticket->print_count < 1 && !ticket->printed_at)) continue;
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const VoidGroup& g) { return g.ticket.local_id == ticket->local_id; });
    if (group == groups.end()) {
      groups.push_back(VoidGroup{*ticket, {}});
      // push_back may move the elements, so the iterator is taken afresh before it is used.
      group = std::prev(groups.end());
    }
    group->lines.push_back(line.line_id);
  }
  return groups;
}

}  // namespace kitchen_print

// Call this before the void is applied: the whole-order case reads the stored order, and once its
// lines are cancelled it would list none. A null "line_ids" means the whole order, while an empty
// list does not and goes to voided_lines.
std::vector<std::string> Restaurant::lines_a_void_cancels(const pos_core::json::Value& payload) const {
  const pos_core::json::Value* ids = payload.is_object() ? payload.find("line_ids") : nullptr;
  if (ids && !ids->is_null()) return voided_lines(payload);
  // A whole-order void cancels every line still live.
  std::vector<std::string> out;
  const pos_core::json::Value* id = payload.is_object() ? payload.find("local_id") : nullptr;
  if (!id || !id->is_string()) return out;
  if (auto before = get_order_local(id->as_string()))
    for (const auto& line : before->lines)
      if (line.status != "cancelled") out.push_back(line.line_id);
  return out;
}

// `order` is the record after the void, since void_groups takes only lines already cancelled in
// it. Failures are logged or returned in the results, never raised as an error of the call.
std::vector<PrintedKot> Restaurant::print_void_slips(const record::OrderRecord& order,
                                                     std::span<const std::string> voided) const {
  const auto groups = kitchen_print::void_groups(order, voided);
  if (groups.empty()) return {};
  // Loaded once and shared by all the groups; without it nothing can be printed, and no slip is
  // queued either.
  auto ctx = db([&](Connection& conn) { return load_print_ctx(conn, clock(), order); });
  if (!ctx) {
    kLog.warn("void slips not printed: " + ctx.error().message);
    return {};
  }
  std::vector<PrintedKot> out;
  for (const kitchen_print::VoidGroup& g : groups) {
    // One ticket per call, so that each result belongs to `g` and can be kept or queued with that
    // ticket and its lines.
    auto printed = print_kots(order, std::span<const record::KotRecord>(&g.ticket, 1), *ctx, g.lines, false);
    for (const PrintedKot& p : printed) {
      // Slips that came back are kept whether or not the print succeeded. A failure without slips
      // is queued, provided its printer is known; any other result is only passed on to the
      // caller.
      if (!p.slips.empty()) {
        keep_slips(p.slips, order, g.ticket, kot_queue::Kind::Void);
      } else if (!p.ok && p.printer) {
        const auto now = clock().now();
        auto kept = db([&](Connection& conn) {
          return kot_queue::queue_void(conn, order, g.ticket, g.lines, p.printer, kot_queue::problem_text(p.problem),
                                       now);
        });
        // A slip that cannot be queued does not stop the loop, so the remaining tickets still get
        // theirs.
        if (!kept) kLog.warn("void slip not kept: " + kept.error().message);
      }
      out.push_back(p);
    }
  }
  return out;
}

}  // namespace restaurant_core::service
