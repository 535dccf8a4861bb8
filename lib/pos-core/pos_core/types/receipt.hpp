// Payments on account: what the interface sends to take one (ReceiptInput),
// the plan for spreading it over the customer's open bills
// (PlannedAllocation), and the recorded payment as shown and printed
// (ReceiptView with its bilingual ReceiptLine rows).
//
// Amounts are decimal texts written by the producer; these records only carry
// them. Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/json/record.hpp"

namespace pos_core::types {

struct ReceiptInput {
  std::string customer_key;
  std::string mode_of_payment;
  std::string amount;
  std::optional<std::string> reference;
  std::optional<std::string> note;
  std::optional<std::string> client_ref;
  std::vector<std::string> invoices;
  bool advance_confirmed = false;
  bool operator==(const ReceiptInput&) const = default;
};

struct PlannedAllocationRow {
  std::string key;  // the open bill's name
  std::int64_t allocated_minor = 0;
  std::int64_t left_minor = 0;
  // The number the bill list showed for the bill when the payment was
  // planned (the till that made it numbered it so); none when it showed
  // none, or for a plan kept before numbers were.
  std::optional<std::string> number{};
  bool operator==(const PlannedAllocationRow&) const = default;
};

struct PlannedAllocation {
  std::vector<PlannedAllocationRow> rows;
  std::int64_t advance_minor = 0;
  std::vector<std::string> skipped;
  bool operator==(const PlannedAllocation&) const = default;
};

enum class ReceiptLineKind { Customer, PreviousBalance, Received, Balance, Advance, Mode, Reference, Text };

struct ReceiptLine {
  ReceiptLineKind kind = ReceiptLineKind::Text;
  std::string en;
  std::string ar;
  std::string value;
  bool operator==(const ReceiptLine&) const = default;
};

struct ReceiptView {
  std::string local_id;
  std::string shift_local_id;
  std::string customer_key;
  std::string customer_name;
  std::string mode_of_payment;
  bool cash = false;
  std::string currency;
  std::string amount;
  std::optional<std::string> previous_balance;
  std::optional<std::string> balance;
  std::optional<std::string> advance;
  std::optional<std::string> reference;
  std::optional<std::string> note;
  std::string created_at;
  std::string sync_state;  // a DocSyncState text form
  std::optional<std::string> sync_error;
  std::string title_en;
  std::string title_ar;
  std::vector<ReceiptLine> lines;
  std::vector<std::string> invoices;  // left out of the JSON when empty
  std::optional<PlannedAllocation> planned;
  std::optional<json::Value> allocation;
  bool operator==(const ReceiptView&) const = default;
};

}  // namespace pos_core::types

namespace pos_core::json {

TAVELO_ENUM_TEXT(types::ReceiptLineKind, "ReceiptLineKind",
                 {{E::Customer, "customer"},
                  {E::PreviousBalance, "previous_balance"},
                  {E::Received, "received"},
                  {E::Balance, "balance"},
                  {E::Advance, "advance"},
                  {E::Mode, "mode"},
                  {E::Reference, "reference"},
                  {E::Text, "text"}});

template <>
struct Record<types::ReceiptInput> {
  using T = types::ReceiptInput;
  static constexpr std::string_view name = "ReceiptInput";
  static constexpr auto fields = std::tuple{
      field("customerKey", &T::customer_key, Need::Required),
      field("modeOfPayment", &T::mode_of_payment, Need::Required),
      field("amount", &T::amount, Need::Required),
      field("reference", &T::reference),
      field("note", &T::note),
      field("clientRef", &T::client_ref),
      field("invoices", &T::invoices),
      field("advanceConfirmed", &T::advance_confirmed),
  };
};

template <>
struct Record<types::PlannedAllocationRow> {
  using T = types::PlannedAllocationRow;
  static constexpr std::string_view name = "PlannedAllocationRow";
  static constexpr auto fields = std::tuple{
      field("key", &T::key, Need::Required),
      field("allocatedMinor", &T::allocated_minor, Need::Required),
      field("leftMinor", &T::left_minor, Need::Required),
      field("number", &T::number, Need::Optional).skip_null(),
  };
};

template <>
struct Record<types::PlannedAllocation> {
  using T = types::PlannedAllocation;
  static constexpr std::string_view name = "PlannedAllocation";
  static constexpr auto fields = std::tuple{
      field("rows", &T::rows, Need::Required),
      field("advanceMinor", &T::advance_minor, Need::Required),
      field("skipped", &T::skipped, Need::Required),
  };
};

template <>
struct Record<types::ReceiptLine> {
  using T = types::ReceiptLine;
  static constexpr std::string_view name = "ReceiptLine";
  static constexpr auto fields = std::tuple{
      field("kind", &T::kind, Need::Required),
      field("en", &T::en, Need::Required),
      field("ar", &T::ar, Need::Required),
      field("value", &T::value, Need::Required),
  };
};

namespace detail {
// The server's allocation of a receipt to bills, kept as it came.
schema::Schema allocation_schema();
inline Value texts_or_null(const std::vector<std::string>& list) {
  return list.empty() ? Value() : Codec<std::vector<std::string>>::write(list);
}
}  // namespace detail

template <>
struct Record<types::ReceiptView> {
  using T = types::ReceiptView;
  using Texts = std::vector<std::string>;
  static constexpr std::string_view name = "ReceiptView";
  // The server's allocation is kept as it came; a JSON null counts as none.
  static ReadResult<std::optional<Value>> read_allocation(const Value& v) {
    if (v.is_null()) return std::optional<Value>{};
    return std::optional<Value>(v);
  }
  static Value write_allocation(const std::optional<Value>& v) { return v ? *v : Value(); }

  static constexpr auto fields = std::tuple{
      field("localId", &T::local_id, Need::Required),
      field("shiftLocalId", &T::shift_local_id, Need::Required),
      field("customerKey", &T::customer_key, Need::Required),
      field("customerName", &T::customer_name, Need::Required),
      field("modeOfPayment", &T::mode_of_payment, Need::Required),
      field("cash", &T::cash, Need::Required),
      field("currency", &T::currency, Need::Required),
      field("amount", &T::amount, Need::Required),
      field("previousBalance", &T::previous_balance, Need::Optional),
      field("balance", &T::balance, Need::Optional),
      field("advance", &T::advance, Need::Optional),
      field("reference", &T::reference, Need::Optional),
      field("note", &T::note, Need::Optional),
      field("createdAt", &T::created_at, Need::Required),
      field("syncState", &T::sync_state, Need::Required),
      field("syncError", &T::sync_error, Need::Optional),
      field("titleEn", &T::title_en, Need::Required),
      field("titleAr", &T::title_ar, Need::Required),
      field("lines", &T::lines, Need::Required),
      field("invoices", &T::invoices, Need::Default, &Codec<Texts>::read, &detail::texts_or_null)
          .skip_null()
          .described(&schema::texts),
      field("planned", &T::planned).skip_null(),
      field("allocation", &T::allocation, Need::Default, &read_allocation, &write_allocation)
          .skip_null()
          .described(&detail::allocation_schema),
  };

};

}  // namespace pos_core::json
