// View records the core hands to the interface (and, for shifts, to the tills
// of a branch) as camelCase JSON: shifts with their per-mode amounts,
// customers, and the telephone-code and cash-denomination lists of the
// outlet snapshot.
//
// Amounts are decimal texts made by their producers (money text at the
// currency precision); the views never parse or change them. Keys are written
// in declared order; which keys are written as null and which are left out
// when empty is fixed per field below.
//
// Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/json/record.hpp"
#include "pos_core/types/states.hpp"

namespace pos_core::types {

enum class ShiftStatus { Open, Closed };
enum class DenominationKind { Note, Coin };

struct ShiftAmount {
  std::string mode_of_payment;
  std::string amount;
  bool operator==(const ShiftAmount&) const = default;
};

struct OnAccountSummary {
  std::uint32_t sales_count = 0;
  std::string sales_amount;
  std::string returned_amount;
  std::uint32_t received_count = 0;
  std::string received_amount;
  bool operator==(const OnAccountSummary&) const = default;
};

struct ShiftView {
  std::string local_id;
  std::string shift_number;
  std::string cashier;
  ShiftStatus status = ShiftStatus::Open;
  std::string opened_at;
  std::optional<std::string> closed_at;
  std::string opening_float;
  std::uint32_t sales_count = 0;
  std::uint32_t returns_count = 0;
  std::string sales_total;
  std::string returns_total;
  std::string net_total;
  std::string tax_total;
  std::vector<ShiftAmount> expected;
  std::optional<std::vector<ShiftAmount>> counted;
  std::optional<std::vector<ShiftAmount>> difference;
  std::vector<ShiftAmount> paid_out;
  std::uint32_t expense_count = 0;
  std::vector<ShiftAmount> received;  // left out of the JSON when empty
  std::optional<OnAccountSummary> on_account;
  std::optional<std::string> notes;
  DocSyncState sync_state = DocSyncState::Local;
  std::optional<std::string> erp_name;
  std::optional<std::string> till_name;
  bool operator==(const ShiftView&) const = default;
};

struct CustomerView {
  std::string local_id;
  std::optional<std::string> erp_name;
  std::string customer_name;
  std::optional<std::string> mobile_no;
  std::optional<std::string> tax_id;
  DocSyncState sync_state = DocSyncState::Local;
  std::optional<bool> credit_enabled;
  std::optional<std::string> location;
  std::optional<std::string> overdue;
  std::optional<std::string> oldest_unpaid;
  bool operator==(const CustomerView&) const = default;
};

struct PhoneCountryCode {
  std::string iso;
  std::string name;
  std::string code;
  bool operator==(const PhoneCountryCode&) const = default;
};

struct CashDenomination {
  std::string value;
  std::string label;
  DenominationKind kind = DenominationKind::Note;
  bool operator==(const CashDenomination&) const = default;
};

// One POS profile offered at set-up: the fields of the row the server listed
// ("device.list_pos_profiles"), the ones it does not name kept in `extra`.
struct PosProfileSummary {
  std::string name;
  std::string company;
  std::string currency;
  std::string warehouse;
  std::map<std::string, json::Value> extra;
  bool operator==(const PosProfileSummary&) const = default;
};

// The "restaurant_mode" mark of a POS profile listed at sign-in, read from the
// profile row's members that the row does not name itself: yes, no, or
// absent when missing or unreadable.
namespace pos_profile_summary {
std::optional<bool> flag(const std::map<std::string, json::Value>& extra);
}

}  // namespace pos_core::types

namespace pos_core::json {

TAVELO_ENUM_TEXT(types::ShiftStatus, "ShiftStatus",
                 {{E::Open, "open"}, {E::Closed, "closed"}});

TAVELO_ENUM_TEXT(types::DenominationKind, "DenominationKind",
                 {{E::Note, "note"}, {E::Coin, "coin"}});

template <>
struct Record<types::ShiftAmount> {
  using T = types::ShiftAmount;
  static constexpr std::string_view name = "ShiftAmount";
  static constexpr auto fields = std::tuple{
      field("modeOfPayment", &T::mode_of_payment, Need::Required),
      field("amount", &T::amount, Need::Required),
  };
};

template <>
struct Record<types::OnAccountSummary> {
  using T = types::OnAccountSummary;
  static constexpr std::string_view name = "OnAccountSummary";
  static constexpr auto fields = std::tuple{
      field("salesCount", &T::sales_count, Need::Required),
      field("salesAmount", &T::sales_amount, Need::Required),
      field("returnedAmount", &T::returned_amount, Need::Required),
      field("receivedCount", &T::received_count, Need::Required),
      field("receivedAmount", &T::received_amount, Need::Required),
  };
};

namespace detail {
// Writes a list, or null (so the key is left out) when it is empty.
// What `list_or_null` writes when the list has amounts.
schema::Schema amounts_schema();
inline Value list_or_null(const std::vector<types::ShiftAmount>& list) {
  return list.empty() ? Value() : Codec<std::vector<types::ShiftAmount>>::write(list);
}
}  // namespace detail

template <>
struct Record<types::ShiftView> {
  using T = types::ShiftView;
  using Amounts = std::vector<types::ShiftAmount>;
  static constexpr std::string_view name = "ShiftView";
  static constexpr auto fields = std::tuple{
      field("localId", &T::local_id, Need::Required),
      field("shiftNumber", &T::shift_number, Need::Required),
      field("cashier", &T::cashier, Need::Required),
      field("status", &T::status, Need::Required),
      field("openedAt", &T::opened_at, Need::Required),
      field("closedAt", &T::closed_at, Need::Optional),
      field("openingFloat", &T::opening_float, Need::Required),
      field("salesCount", &T::sales_count, Need::Required),
      field("returnsCount", &T::returns_count, Need::Required),
      field("salesTotal", &T::sales_total, Need::Required),
      field("returnsTotal", &T::returns_total, Need::Required),
      field("netTotal", &T::net_total, Need::Required),
      field("taxTotal", &T::tax_total, Need::Required),
      field("expected", &T::expected, Need::Required),
      field("counted", &T::counted, Need::Optional),
      field("difference", &T::difference, Need::Optional),
      field("paidOut", &T::paid_out, Need::Required),
      field("expenseCount", &T::expense_count, Need::Required),
      field("received", &T::received, Need::Default, &Codec<Amounts>::read, &detail::list_or_null)
          .skip_null()
          .described(&detail::amounts_schema),
      field("onAccount", &T::on_account, Need::Default).skip_null(),
      field("notes", &T::notes, Need::Optional),
      field("syncState", &T::sync_state, Need::Required),
      field("erpName", &T::erp_name, Need::Optional),
      field("tillName", &T::till_name, Need::Optional),
  };
};

template <>
struct Record<types::CustomerView> {
  using T = types::CustomerView;
  static constexpr std::string_view name = "CustomerView";
  static constexpr auto fields = std::tuple{
      field("localId", &T::local_id, Need::Required),
      field("erpName", &T::erp_name, Need::Optional),
      field("customerName", &T::customer_name, Need::Required),
      field("mobileNo", &T::mobile_no, Need::Optional),
      field("taxId", &T::tax_id, Need::Optional),
      field("syncState", &T::sync_state, Need::Required),
      field("creditEnabled", &T::credit_enabled, Need::Default).skip_null(),
      field("location", &T::location, Need::Default).skip_null(),
      field("overdue", &T::overdue, Need::Default).skip_null(),
      field("oldestUnpaid", &T::oldest_unpaid, Need::Default).skip_null(),
  };
};

template <>
struct Record<types::PhoneCountryCode> {
  using T = types::PhoneCountryCode;
  static constexpr std::string_view name = "PhoneCountryCode";
  static constexpr auto fields = std::tuple{
      field("iso", &T::iso, Need::Required),
      field("name", &T::name, Need::Required),
      field("code", &T::code, Need::Required),
  };
};

template <>
struct Record<types::CashDenomination> {
  using T = types::CashDenomination;
  static constexpr std::string_view name = "CashDenomination";
  static constexpr auto fields = std::tuple{
      field("value", &T::value, Need::Required),
      field("label", &T::label, Need::Required),
      field("kind", &T::kind, Need::Required),
  };
};

}  // namespace pos_core::json
