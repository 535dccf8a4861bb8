// What a void gives back, against what its dialog showed.
//
// A void carries the rows its dialog showed going back (the payload's
// "refunds", engine::validate::ShownRefund); when what the void would give
// back differs (a payment, or a return, came in while the dialog was open)
// it is refused with `kPaidSince` and nothing of it is stored; an order that
// was voided since (on another screen or till: its money went back with that
// void) with `kVoidedSince`.
//
// - `held_rows`: the money of the shares held on the bill (taken before the
//   bill's invoice): the payment rows with a mode and a positive "amount",
//   in order. House Account rows charge nothing before the invoice and are
//   none of them.
// - `held_shown`: of the rows a dialog showed, those of held shares (no
//   receipt, not on account).
// - `same_refunds`: whether two lists give back the same: summed by receipt
//   (none for a held share), by account or mode, at the currency's places;
//   a sum of zero counts as no row.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "restaurant_core/engine/validate.hpp"
#include "restaurant_core/store/bill.hpp"

namespace restaurant_core::orders::void_refunds {

using engine::validate::ShownRefund;

inline constexpr std::string_view kPaidSince = "Part of this order was paid since: look at the void again";
inline constexpr std::string_view kVoidedSince =
    "This order was already voided: what it took went back with that void";

struct HeldRow {
  std::string mode;
  pos_core::Decimal amount;
  std::optional<std::string> reference;
};

std::vector<HeldRow> held_rows(const store::BillProgress& progress);
std::vector<ShownRefund> held_shown(const std::vector<ShownRefund>& shown);
std::vector<ShownRefund> as_shown(const std::vector<HeldRow>& held);
bool same_refunds(const std::vector<ShownRefund>& a, const std::vector<ShownRefund>& b, std::uint32_t places);

}  // namespace restaurant_core::orders::void_refunds
