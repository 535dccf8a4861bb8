/*
 * Applies the money rules of settling a bill part and builds the payment rows that go on the
 * invoice. Before payment, provider_completion and same_way decide whether the part may go to a
 * service provider; check_tender then turns the typed rows into exact decimals, totals and change.
 * progress_row stores a checked row as JSON, and invoice_rows reads such rows back to merge them
 * with the current ones. No state is kept between calls: modes are looked up through the
 * ModeLookup passed in, and the first rule broken ends the call with its refusal.
 */
#include "restaurant_core/service/bill/tender.hpp"

#include <fmt/format.h>

#include "pos_core/base/text.hpp"

#include <algorithm>

#include "restaurant_core/service/bill/bills.hpp"
#include "restaurant_core/bill/shares.hpp"

namespace restaurant_core::service::tender {

namespace json = pos_core::json;
using pos_core::Decimal;

namespace {

RestError refuse(std::string text) { return RestError(ErrorCode::Validation, std::move(text)); }

// None when the row is not an object, lacks the key or holds something other than text there, so a
// JSON null reads the same as a missing member.
std::optional<std::string> text_member(const json::Value& row, std::string_view key) {
  const json::Value* v = row.is_object() ? row.find(key) : nullptr;
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

}  // namespace

RestResult<ProviderCompletion> provider_completion(const std::optional<std::string>& order_provider,
                                                   const std::optional<std::string>& provider_mode,
                                                   const ModeLookup& modes) {
  const std::string provider = order_provider ? std::string(pos_core::text::trim(*order_provider)) : std::string();
  if (provider.empty()) return error::fail(refuse(std::string(kNoProvider)));
  // This tests whether the lookup found the mode, not the cash flag inside it: a non-cash mode
  // returns an optional holding false and passes.
  if (!provider_mode || !modes(*provider_mode)) return error::fail(refuse(std::string(kNoProviderMode)));
  return ProviderCompletion{provider, *provider_mode};
}

RestResult<void> same_way(const std::vector<json::Value>& earlier, const std::optional<std::string>& provider_mode,
                          bool complete_for_provider) {
  bool any = false;
  bool to_provider = false;
  for (const json::Value& row : earlier) {
    auto mode = text_member(row, "mode_of_payment");
    // Rows without a text mode, such as a House Account share, say nothing about which way the
    // order went.
    if (!mode) continue;
    any = true;
    if (provider_mode && *mode == *provider_mode) to_provider = true;
  }
  // With no earlier payment row either way is open. After a row in the provider mode,
  // complete_for_provider must be true; after other rows only, it must be false.
  if (any && to_provider != complete_for_provider) return error::fail(refuse(std::string(kOneWay)));
  return {};
}

RestError mismatch(const Decimal& payments, const Decimal& credit, const Decimal& due, std::uint32_t money) {
  // Rounding is for the message only. The caller compares exact values, so 10 against 10.005 is
  // refused even though both can print as 10.00.
  const auto r = [&](const Decimal& d) { return shares::round(d, money).to_string(); };
  if (credit == Decimal())
    return refuse(fmt::format("Payments {} do not match the amount due {}", r(payments), r(due)));
  return refuse(
      fmt::format("Payments {} and House Account {} do not match the amount due {}", r(payments), r(credit), r(due)));
}

RestResult<Tender> check_tender(const TenderInput& in, const ModeLookup& modes) {
  Tender out;
  std::vector<PaymentLine> given = in.payments;
  // The typed rows are dropped and one row carries the whole amount due, so a provider completion
  // adds up only with a credit of zero. That row still passes the checks below, which refuse it
  // when nothing is due.
  if (in.provider) given = {PaymentLine{in.provider->mode, in.amount_due.to_string(), std::nullopt}};
  for (const PaymentLine& line : given) {
    if (!in.provider && in.provider_mode && line.mode_of_payment == *in.provider_mode)
      return error::fail(refuse(fmt::format("{} is for orders a service provider completes", line.mode_of_payment)));
    // Two levels: no value means the profile lacks the mode, and the value inside says whether it
    // is cash.
    const auto cash = modes(line.mode_of_payment);
    if (!cash) return error::fail(refuse(fmt::format("{} is not a payment mode of this outlet", line.mode_of_payment)));
    const Decimal amount = TRY(bills::money(line.amount, line.mode_of_payment, in.money));
    if (amount <= Decimal()) return error::fail(refuse(std::string(kNotPositive)));
    if (*cash) out.cash_total += amount;
    out.payments_total += amount;
    auto reference = TRY(bills::reference(line.reference));
    out.rows.push_back({line.mode_of_payment, amount, std::move(reference)});
  }
  if (out.payments_total + in.credit != in.amount_due)
    return error::fail(mismatch(out.payments_total, in.credit, in.amount_due, in.money));
  // Without a tender the cash handed over equals the cash rows, which makes the change zero.
  out.tendered = out.cash_total;
  if (in.tendered && !in.provider && !pos_core::text::is_blank(*in.tendered)) {
    out.tendered = TRY(bills::money(*in.tendered, kCashLabel, in.money));
    if (out.tendered < out.cash_total) return error::fail(refuse(std::string(kShortCash)));
    // Card 10 with a tender of 20 is refused here, while a tender of 0 passes.
    if (out.cash_total == Decimal() && out.tendered > Decimal())
      return error::fail(refuse(std::string(kChangeNeedsCash)));
  }
  // Cash 35 with 100 handed over gives "65.00" at two places.
  out.change = shares::round(out.tendered - out.cash_total, in.money).to_string();
  return out;
}

RestResult<std::vector<CheckedRow>> invoice_rows(const std::vector<json::Value>& earlier,
                                                 const std::vector<CheckedRow>& rows, const Decimal& over_tender,
                                                 const ModeLookup& modes) {
  std::vector<CheckedRow> all;
  // An earlier share's cash handed over beyond its amount went back as its
  // change: the invoice shows all the cash handed over and all the change.
  Decimal over = over_tender > Decimal() ? over_tender : Decimal();
  for (const json::Value& row : earlier) {
    auto mode = text_member(row, "mode_of_payment");
    if (!mode) continue;
    // A missing amount counts as 0, but text that is no decimal fails the whole call, with the
    // mode named in the message.
    const Decimal amount = TRY(bills::dec(text_member(row, "amount").value_or("0"), *mode));
    all.push_back({*mode, amount, text_member(row, "reference")});
    // A stored row of 10 with 15 tendered adds 5 to the over-tender; its own amount stays 10.
    if (auto tendered = text_member(row, "tendered"))
      if (const Decimal handed = TRY(bills::dec(*tendered, *mode)); handed > amount) over += handed - amount;
  }
  all.insert(all.end(), rows.begin(), rows.end());
  std::vector<CheckedRow> merged;
  for (CheckedRow& row : all) {
    // Two absent references compare equal, so cash rows without one merge, while Card A1 and Card
    // B2 stay apart.
    auto same = std::find_if(merged.begin(), merged.end(), [&](const CheckedRow& m) {
      return m.mode == row.mode && m.reference == row.reference;
    });
    // The iterator is used before merged can grow; push_back may invalidate it, so the search runs
    // afresh for the next row.
    if (same != merged.end())
      same->amount += row.amount;
    else
      merged.push_back(std::move(row));
  }
  if (over > Decimal())
    for (CheckedRow& row : merged)
      if (modes(row.mode).value_or(false)) {
        // Added once, after merging: a cash row of 35 with 65 over becomes 100. A mode the profile
        // no longer has counts as not cash and is passed over.
        row.amount += over;
        break;
      }
  return merged;
}

json::Value progress_row(const CheckedRow& row, const std::optional<Decimal>& tendered) {
  json::Value o = json::Value::object();
  o.push_member("mode_of_payment", row.mode);
  o.push_member("amount", row.amount.to_string());
  o.push_member("reference", row.reference ? json::Value(*row.reference) : json::Value());
  if (tendered) o.push_member("tendered", tendered->to_string());
  return o;
}

}  // namespace restaurant_core::service::tender
