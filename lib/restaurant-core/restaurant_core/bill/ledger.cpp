#include "restaurant_core/bill/ledger.hpp"

#include <algorithm>

namespace restaurant_core::ledger {

namespace json = pos_core::json;

namespace {

std::optional<bill::SplitRequest> split_of(const json::Value& request) {
  auto read = json::read<bill::BillRequest>(request);
  if (!read) return std::nullopt;
  return std::move(read->split);
}

bool stands_paid(const store::BillProgress& progress) {
  return std::ranges::any_of(progress.paid, [](const auto& paid) { return !paid.second.empty(); });
}

// Whether two dishes on parts overlap: the same line, whole on either, or
// the same share of it.
bool same_dish(const store::PaidLine& a, const store::PaidLine& b) {
  return a.line_id == b.line_id && (!a.share_no || !b.share_no || *a.share_no == *b.share_no);
}

}  // namespace

std::optional<bill::SplitRequest> paid_split(const std::optional<store::BillProgress>& standing) {
  if (!standing || standing->paid.empty()) return std::nullopt;
  return split_of(standing->request);
}

holds::HoldRequest in_standing_split(holds::HoldRequest request, const std::optional<store::BillProgress>& standing) {
  if (auto kept = paid_split(standing); kept && request.split) request.split = std::move(kept);
  return request;
}

std::optional<PaidThere> paid_there(const store::BillProgress& standing, const SaleToRecord& sale) {
  const auto by_another = [&](const std::string& invoice) { return !invoice.empty() && invoice != sale.invoice_local_id; };
  for (const std::string& part : sale.parts)
    if (auto at = standing.paid.find(part); at != standing.paid.end() && by_another(at->second))
      return PaidThere{part + " of order " + sale.order_local_id + " is already paid by invoice " + at->second,
                       at->second};
  for (const store::PaidPart& paid : standing.parts) {
    auto at = standing.paid.find(paid.part_id);
    if (at == standing.paid.end() || !by_another(at->second)) continue;
    for (const store::PaidLine& line : sale.lines)
      if (std::ranges::any_of(paid.lines, [&](const store::PaidLine& l) { return same_dish(l, line); }))
        return PaidThere{sale.parts.front() + " of order " + sale.order_local_id + " holds a dish of " +
                             paid.part_id + ", already paid by invoice " + at->second,
                         at->second};
  }
  if (!stands_paid(standing)) return std::nullopt;
  const auto kept = split_of(standing.request);
  const auto taken = split_of(sale.request);
  if (!kept || !taken || *kept == *taken) return std::nullopt;
  for (const auto& [part, invoice] : standing.paid)
    if (by_another(invoice))
      return PaidThere{sale.parts.front() + " of order " + sale.order_local_id +
                           " was taken in another split than the one its bill is paid in: " + part +
                           " is already paid by invoice " + invoice,
                       invoice};
  return std::nullopt;
}

}  // namespace restaurant_core::ledger
