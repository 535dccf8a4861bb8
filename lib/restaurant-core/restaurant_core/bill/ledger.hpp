// The bill's ledger between the devices of an outlet: which split an order's
// bill stands in, and which dishes its parts hold.
//
// The rule: a part is its dishes. From the first hold of a part (any
// device's, holds.hpp) or the first payment that stands (store/standing.hpp),
// the bill keeps one split: the split something of it stands paid in, else
// the split its holds name. A request for another split is refused while any
// device holds, is accepted for, or has paid a part of the standing one; a
// sale is recorded against the dishes it was taken for, never against
// another split's part of the same name; no dish is in two sales that stand.
//
// - `paid_split`: the split the standing progress was paid in (its
//   request's split, once something stands paid); none otherwise, or when
//   the stored request does not read.
// - `in_standing_split`: a hold request in the split that stands paid,
//   when something does (a screen may still name the split it last showed);
//   else as asked. The holds refuse a request in another split
//   (holds::split_refusal, holds::reserve).
// - `paid_there`: for a sale about to be recorded on the bill as it stands
//   (`standing`, the progress it would be recorded in): the part it pays, or
//   an equal part it closes, paid there by another invoice; else a dish of
//   the sale's part (`lines`, an order line whole or one share of it) on a
//   part another invoice paid; else, when the sale was taken in another
//   split (`request`, the bill request it was priced with) than the one
//   the bill stands paid in, the first part paid there. Each with the words
//   of its refusal and that invoice; none when the sale may be recorded.
//
// Plain values; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/json/value.hpp"
#include "restaurant_core/bill/holds.hpp"
#include "restaurant_core/bill/request.hpp"
#include "restaurant_core/store/bill.hpp"

namespace restaurant_core::ledger {

std::optional<bill::SplitRequest> paid_split(const std::optional<store::BillProgress>& standing);

holds::HoldRequest in_standing_split(holds::HoldRequest request, const std::optional<store::BillProgress>& standing);

struct PaidThere {
  std::string reason;
  std::string invoice;
  bool operator==(const PaidThere&) const = default;
};

struct SaleToRecord {
  std::string order_local_id;
  std::string invoice_local_id;
  std::vector<std::string> parts;  // the part it pays, then the equal parts it closes
  std::vector<store::PaidLine> lines;
  pos_core::json::Value request;
};

std::optional<PaidThere> paid_there(const store::BillProgress& standing, const SaleToRecord& sale);

}  // namespace restaurant_core::ledger
