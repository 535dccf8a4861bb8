/*
 * Picks out the refunds for shares held on a bill and compares refund lists. Payment rows become
 * held rows, which as_shown puts in the dialog's form, so that same_refunds can set them against
 * the rows held_shown keeps.
 */
#include "restaurant_core/orders/void_refunds.hpp"

#include <map>
#include <tuple>

#include "pos_core/base/money.hpp"

namespace restaurant_core::orders::void_refunds {

namespace json = pos_core::json;
using pos_core::Decimal;

std::vector<HeldRow> held_rows(const store::BillProgress& progress) {
  // Gives null unless the row is an object with text under the key, so an amount stored as a JSON
  // number is skipped as well. The pointer looks into progress.
  const auto text = [](const json::Value& row, std::string_view key) -> const std::string* {
    const json::Value* v = row.is_object() ? row.find(key) : nullptr;
    return v && v->is_string() ? &v->as_string() : nullptr;
  };
  std::vector<HeldRow> out;
  for (const json::Value& row : progress.payments) {
    const std::string* mode = text(row, "mode_of_payment");
    const std::string* amount = text(row, "amount");
    if (!mode || !amount) continue;
    const auto value = Decimal::from_text(*amount);
    if (!value || !value->is_positive()) continue;
    const std::string* reference = text(row, "reference");
    out.push_back({*mode, *value, reference ? std::optional<std::string>(*reference) : std::nullopt});
  }
  return out;
}

std::vector<ShownRefund> held_shown(const std::vector<ShownRefund>& shown) {
  std::vector<ShownRefund> out;
  for (const ShownRefund& row : shown)
    if (!row.receipt_no && !row.on_account) out.push_back(row);
  return out;
}

std::vector<ShownRefund> as_shown(const std::vector<HeldRow>& held) {
  std::vector<ShownRefund> out;
  for (const HeldRow& row : held) out.push_back({row.mode, row.amount, std::nullopt, false});
  return out;
}

bool same_refunds(const std::vector<ShownRefund>& a, const std::vector<ShownRefund>& b, std::uint32_t places) {
  using Key = std::tuple<std::string, bool, std::string>;
  const auto sums = [&](const std::vector<ShownRefund>& rows) {
    std::map<Key, Decimal> all;
    // Account rows leave the mode out of their key, so their mode's name cannot make a difference.
    for (const ShownRefund& row : rows)
      all[{row.receipt_no.value_or(""), row.on_account, row.on_account ? std::string() : row.mode.value_or("")}] +=
          row.amount;
    std::map<Key, Decimal> kept;
    // Rounding follows summing, so fractions spread over several rows add up first. Dropping zero
    // sums lets a lone 0.00 row equal an empty list.
    for (const auto& [key, sum] : all) {
      const Decimal at = pos_core::money::round(sum, places);
      if (!at.is_zero()) kept.emplace(key, at);
    }
    return kept;
  };
  return sums(a) == sums(b);
}

}  // namespace restaurant_core::orders::void_refunds
