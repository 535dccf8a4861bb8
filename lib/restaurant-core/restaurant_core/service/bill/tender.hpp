// The money rules of a bill part's settlement, before and after the part is
// reserved. Every refusal is Validation with the text the user sees.
//
// `provider_completion`: the order's provider (trimmed, "This order has no
// service provider") and the outlet's provider mode, which must be a mode
// of the profile ("This outlet cannot complete service provider orders yet:
// ERPNext needs its Service Provider mode of payment").
//
// `same_way`: once an earlier share of the order was paid, every later one
// goes the same way (to the provider or paid).
//
// `check_tender` checks each payment row in order (not the provider mode on
// a paid order, a mode of the profile, a decimal above zero written with at
// most the currency's decimals, a clean reference), the payments plus the
// House Account against the amount due
// (exact decimals), then the cash handed over: not less than the cash rows,
// and never with no cash row at all when it is above zero ("Change can only
// be given when paying with cash"), since no change can come out of cash
// that was not taken. A provider completion pays with one row of the amount
// due in the provider mode and no tender.
//
// `invoice_rows` makes the sale's payment rows: the earlier shares' rows of
// an equal split (their stored order) then this settlement's, merged by mode
// and reference in first-seen order (two card slips stay two rows), the cash
// over-tender (this settlement's and the earlier shares' kept "tendered")
// added to the first cash row, so that the invoice shows every share's cash
// handed over and change.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::service::tender {

inline constexpr std::string_view kNoProvider = "This order has no service provider";
inline constexpr std::string_view kNoProviderMode =
    "This outlet cannot complete service provider orders yet: ERPNext needs its Service Provider mode of payment";
inline constexpr std::string_view kOneWay =
    "An order is completed for its provider or paid, not both: finish it the way its first part went";
inline constexpr std::string_view kNotPositive = "A payment must be more than zero";
inline constexpr std::string_view kShortCash = "Cash handed over is less than the cash payment";
inline constexpr std::string_view kChangeNeedsCash = "Change can only be given when paying with cash";
inline constexpr std::string_view kCashLabel = "Cash handed over";
inline constexpr std::string_view kTooManyRows =
    "A bill takes at most 10 payment rows: pay the rest with a mode and reference it already has";

// A payment row as the interface sends it.
struct PaymentLine {
  std::string mode_of_payment;
  std::string amount;
  std::optional<std::string> reference;
  bool operator==(const PaymentLine&) const = default;
};

struct CheckedRow {
  std::string mode;
  pos_core::Decimal amount;
  std::optional<std::string> reference;
  bool operator==(const CheckedRow&) const = default;
};

// A mode of the profile: none when the profile has no such mode, else
// whether it is a cash mode.
using ModeLookup = std::function<std::optional<bool>(std::string_view mode)>;

struct ProviderCompletion {
  std::string provider;
  std::string mode;
  bool operator==(const ProviderCompletion&) const = default;
};

struct TenderInput {
  std::vector<PaymentLine> payments;
  std::optional<std::string> tendered;
  std::optional<ProviderCompletion> provider;
  std::optional<std::string> provider_mode;
  pos_core::Decimal credit;  // the House Account part; 0 when none
  pos_core::Decimal amount_due;
  std::uint32_t money = 2;
};

struct Tender {
  std::vector<CheckedRow> rows;
  pos_core::Decimal cash_total;
  pos_core::Decimal payments_total;
  pos_core::Decimal tendered;
  std::string change;
};

RestResult<ProviderCompletion> provider_completion(const std::optional<std::string>& order_provider,
                                                   const std::optional<std::string>& provider_mode,
                                                   const ModeLookup& modes);

RestResult<void> same_way(const std::vector<pos_core::json::Value>& earlier,
                          const std::optional<std::string>& provider_mode, bool complete_for_provider);

RestResult<Tender> check_tender(const TenderInput& in, const ModeLookup& modes);

// The refusal of payments (and a House Account amount) that do not add up
// to the amount due: "Payments <p> do not match the amount due <d>", or
// "Payments <p> and House Account <c> do not match the amount due <d>",
// each amount rounded at `money`.
RestError mismatch(const pos_core::Decimal& payments, const pos_core::Decimal& credit, const pos_core::Decimal& due,
                   std::uint32_t money);

RestResult<std::vector<CheckedRow>> invoice_rows(const std::vector<pos_core::json::Value>& earlier,
                                                 const std::vector<CheckedRow>& rows,
                                                 const pos_core::Decimal& over_tender, const ModeLookup& modes);

// A checked row as the bill progress keeps it:
// {"mode_of_payment","amount","reference"}, and "tendered" when the cash
// handed over for it was more than its amount.
pos_core::json::Value progress_row(const CheckedRow& row, const std::optional<pos_core::Decimal>& tendered = {});

}  // namespace restaurant_core::service::tender

namespace pos_core::json {

template <>
struct Record<restaurant_core::service::tender::PaymentLine> {
  using T = restaurant_core::service::tender::PaymentLine;
  static constexpr std::string_view name = "PaymentLine";
  static constexpr auto fields = std::tuple{
      field("modeOfPayment", &T::mode_of_payment, Need::Required),
      field("amount", &T::amount, Need::Required),
      field("reference", &T::reference, Need::Optional),
  };
};

}  // namespace pos_core::json
