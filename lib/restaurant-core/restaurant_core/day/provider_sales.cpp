/*
 * Collects sales per provider while a report is read, then turns them into sorted rows of money
 * text with a commission. `Tally::add` only sums, without touching the database; `finish` takes
 * the tally, looks up the records and does the rounding to text, so the adding must be complete
 * before it is called. The remaining functions settle which mode of payment stands for provider
 * sales, from the stored settings and the till's profile.
 */
#include "restaurant_core/day/provider_sales.hpp"

#include <algorithm>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/service/shifts/rules.hpp"
#include "restaurant_core/pricing/pricing.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/store/meta.hpp"

namespace restaurant_core::provider_sales {

using pos_core::Decimal;
namespace json = pos_core::json;

namespace {

// Text that does not parse counts as 0 and is not reported, so a caller cannot tell it from a real
// zero.
Decimal parse_or_zero(std::string_view text) {
  auto d = Decimal::from_text(pos_core::text::trim(text));
  return d ? *d : Decimal();
}

}  // namespace

Decimal decimal_of(const json::Value* value) {
  if (value == nullptr) return Decimal();
  if (value->is_string()) return parse_or_zero(value->as_string());
  if (value->is_number()) return parse_or_zero(json::to_string(*value));
  return Decimal();
}

// Only the exact text "fixed", once trimmed, selects the fixed kind; a missing, differently cased
// or unknown type stays percent.
Commission Commission::of(const json::Value& record) {
  Commission c;
  if (!record.is_object()) return c;
  const json::Value* type = record.find("commission_type");
  if (type != nullptr && type->is_string() && pos_core::text::trim(type->as_string()) == "fixed")
    c.type = CommissionType::Fixed;
  c.percent = decimal_of(record.find("commission_percent"));
  c.amount = decimal_of(record.find("commission_amount"));
  return c;
}

// Amounts come in already signed, so a return's negative figures lower the sums by plain addition.
// Its document is not put in `orders`: two sales and one return of the same order give 2 bills, 1
// refund and 1 order.
void Tally::add(std::string_view provider, bool is_return, const Decimal& amount, const Decimal& net,
                std::string_view document_id) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == provider; });
  if (it == entries_.end()) {
    entries_.emplace_back(std::string(provider), Acc{});
    it = std::prev(entries_.end());
  }
  Acc& acc = it->second;
  if (is_return) {
    ++acc.refunds;
  } else {
    ++acc.bills;
    acc.orders.emplace(document_id);
  }
  acc.amount += amount;
  acc.net += net;
}

RestResult<std::vector<ProviderSale>> finish(Tally tally, pos_core::db::Connection& conn, std::uint32_t precision) {
  auto entries = tally.entries();
  // The key breaks ties between equal amounts, so the order of the rows does not depend on which
  // provider was met first.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    auto c = a.second.amount <=> b.second.amount;
    if (c != 0) return c > 0;
    return a.first < b.first;
  });
  std::vector<ProviderSale> rows;
  rows.reserve(entries.size());
  for (const auto& [key, acc] : entries) {
    ProviderSale row;
    row.provider = key;
    row.label = key;
    row.bills = acc.bills;
    row.refunds_count = acc.refunds;
    Decimal commission;
    // Sales that name no provider share the empty key; it has no record to read, so that row keeps
    // an empty label and a commission of 0.
    if (!key.empty()) {
      auto record = store::master(conn, "service_provider", key);
      if (!record) return std::unexpected(record.error());
      if (*record) {
        if (auto view = pricing::provider_view(**record)) {
          row.label = view->provider_name;
          row.label_ar = view->provider_name_ar;
        }
        Commission c = Commission::of(**record);
        row.commission_type = c.type;
        // A fixed 5 on 3 bills of 2 orders gives 10; 20 percent of a net of 150 gives 30. A return
        // lowers the percent commission through the net but leaves a fixed one as it was.
        commission = c.type == CommissionType::Fixed
                         ? c.amount * Decimal(static_cast<std::int64_t>(acc.orders.size()))
                         : acc.net * c.percent / Decimal(100);
      }
    }
    row.amount = pos_core::money::fmt(acc.amount, precision);
    row.net_sales = pos_core::money::fmt(acc.net, precision);
    row.commission = pos_core::money::fmt(commission, precision);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Sums the rounded texts of the rows rather than the exact decimals, so the total equals what a
// reader gets by adding up the rows shown.
std::pair<std::uint32_t, Decimal> totals(const std::vector<ProviderSale>& rows) {
  std::uint32_t bills = 0;
  Decimal amount;
  for (const auto& r : rows) {
    bills += r.bills;
    amount += parse_or_zero(r.amount);
  }
  return {bills, amount};
}

std::optional<std::string> provider_mode(const json::Value& settings) {
  const json::Value* v = settings.find("service_provider_mode");
  if (v == nullptr || !v->is_string()) return std::nullopt;
  auto trimmed = pos_core::text::trim(v->as_string());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool usable(const std::vector<pos_core::erp::wire::BootstrapPayment>& methods, std::string_view mode) {
  bool listed = std::any_of(methods.begin(), methods.end(),
                            [&](const auto& m) { return m.mode_of_payment == mode && m.type != "Cash"; });
  // Being listed with another type is not enough: the mode the shift rules take as the till's cash
  // mode is refused too.
  return listed && pos_core::service::shifts::cash_mode(methods) != mode;
}

// Missing settings, a blank mode, a missing profile or an unusable mode all end in an empty
// optional; an error is returned only when a read fails.
RestResult<std::optional<std::string>> outlet_provider_mode(pos_core::db::Connection& conn) {
  auto settings = store::restaurant_settings(conn);
  if (!settings) return std::unexpected(settings.error());
  if (!*settings) return std::optional<std::string>{};
  auto mode = provider_mode(**settings);
  if (!mode) return std::optional<std::string>{};
  auto profile = pos_core::repo::profile::load(conn);
  if (!profile) return std::unexpected(RestError(profile.error()));
  if (!*profile || !usable((*profile)->bootstrap.payment_methods, *mode)) return std::optional<std::string>{};
  return mode;
}

}  // namespace restaurant_core::provider_sales
