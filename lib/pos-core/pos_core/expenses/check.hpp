// An expense as typed (`ExpenseInput`) turned into the validated record the
// commands store (`Checked`): the outlet's rules, the purchase tax split out
// of the amount paid, the net and the tax spread over the lines and tax rows
// so that every share adds up exactly, and every free text cleaned.
//
// What callers may rely on:
// - `check` answers the first refusal in a fixed order (switch, mode, lines,
//   categories, amounts, supplier, bill date, tax, shares, descriptions,
//   photo, payee, bill number, notes); refusals are Validation with fixed
//   English texts, a field's refusal starting with its label ("Line 2: not
//   an amount"); NotConfigured comes from the switch, the photo's refusals
//   from the photo decoder, master read failures as they are.
// - `allocate` gives one share per weight; the shares add up to the total
//   exactly and the last share takes what rounding left.
// - `read_input` checks only the shape of the JSON (keys and types), never
//   the values; its message names the field.
//
// Pure functions over values and the caller's connection; safe from any
// thread with its own connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/expenses/host.hpp"
#include "pos_core/expenses/record.hpp"
#include "pos_core/expenses/settings.hpp"

namespace pos_core::expenses {

inline constexpr std::string_view kChooseMode = "Choose how the expense was paid";
inline constexpr std::string_view kChooseCategory = "Choose what the expense was for";
inline constexpr std::string_view kNoPurchaseTax = "This outlet has no purchase tax: record the expense without VAT";
inline constexpr std::string_view kTaxOutOfRange = "The tax must be 0 or more and less than the amount paid";
inline constexpr std::string_view kApproverNeeded = "A manager's PIN is needed to change or delete an expense";
inline constexpr std::string_view kReasonRule = "Give the reason for deleting the expense (3 to 140 characters)";

struct ExpenseLineInput {
  std::string category;
  std::optional<std::string> description;
  std::string amount;

  bool operator==(const ExpenseLineInput&) const = default;
};

struct ExpenseInput {
  std::optional<std::string> supplier;
  std::optional<std::string> payee_name;
  std::optional<std::string> bill_no;
  std::optional<std::string> bill_date;
  std::string mode_of_payment;
  std::vector<ExpenseLineInput> lines;
  bool with_vat = false;
  std::optional<std::string> tax;
  std::optional<std::string> notes;
  std::optional<std::string> photo;

  bool operator==(const ExpenseInput&) const = default;
};

// The input object's shape; the error text names what is wrong.
std::expected<ExpenseInput, std::string> read_input(const json::Value& value);
// The shape `read_input` takes.
json::schema::Schema input_schema();

struct CheckContext {
  const repo::profile::Profile* profile = nullptr;
  ExpenseSettings settings;
  std::vector<std::string> kept_categories;
  std::optional<std::string> excluded_mode;
};

struct Checked {
  std::string mode;
  std::vector<StoredLine> lines;
  std::vector<StoredTax> taxes;
  std::optional<std::string> supplier, payee_name, bill_no, bill_date, notes;
  std::optional<std::string> photo;  // the decoded bytes
  Decimal net, tax, total;
};

struct TaxSplit {
  Decimal tax;
  std::vector<StoredTax> taxes;
};

Result<std::optional<std::string>> clean(const std::optional<std::string>& text, std::size_t limit,
                                         std::string_view label);
Result<Decimal> amount_of(std::string_view text, std::string_view label, std::uint32_t precision);
Result<TaxSplit> tax_split(const ExpenseSettings& settings, std::uint32_t precision, const Decimal& paid, bool with_vat,
                           const std::optional<std::string>& tax_text);
std::vector<Decimal> allocate(const Decimal& total, const std::vector<Decimal>& weights, std::uint32_t precision);
Result<Checked> check(const ExpenseHost& host, db::Connection& conn, const CheckContext& ctx,
                      const ExpenseInput& input);
Result<void> approver_ok(std::string_view approver);
Result<std::string> reason(std::string_view text);

}  // namespace pos_core::expenses
