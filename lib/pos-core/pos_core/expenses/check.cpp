/*
 * Turns a typed expense into the record to store. `read_input` copies the JSON into an
 * ExpenseInput, and `check` then applies the outlet's rules: it parses each line's amount, adds
 * them up, takes the tax out of the total and spreads the net back over the lines. Amounts are
 * computed as decimals and written as text at the profile's precision. The first refusal ends the
 * work, so moving a step changes which message the user sees.
 */
#include "pos_core/expenses/check.hpp"

#include <algorithm>

#include <date/date.h>
#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"
#include "pos_core/base/white_space.hpp"
#include "pos_core/expenses/masters.hpp"
#include "pos_core/expenses/photos.hpp"
#include "pos_core/json/schema.hpp"

namespace pos_core::expenses {

namespace {

using InputStep = std::expected<void, std::string>;

// A missing key and an explicit null both leave `out` as it was, which for a fresh input means
// absent.
InputStep input_text(const json::Value& obj, std::string_view key, std::optional<std::string>& out) {
  const json::Value* v = obj.find(key);
  if (!v || v->is_null()) return {};
  if (!v->is_string()) return std::unexpected(fmt::format("\"{}\" must be a string", key));
  out = v->as_string();
  return {};
}

// Null is refused here as not a string, unlike in `input_text`. An empty string passes, since
// values are judged later by `check`.
InputStep input_required(const json::Value& obj, std::string_view key, std::string& out) {
  const json::Value* v = obj.find(key);
  if (!v) return std::unexpected(fmt::format("missing field \"{}\"", key));
  if (!v->is_string()) return std::unexpected(fmt::format("\"{}\" must be a string", key));
  out = v->as_string();
  return {};
}

// Only the error text is passed on, so a step without a value can end a function that returns an
// ExpenseInput.
#define EXPENSE_INPUT_TRY(step)                            \
  do {                                                     \
    if (auto r_ = (step); !r_) return std::unexpected(r_.error()); \
  } while (0)

// The parser's own error rarely reaches the user: `amount_of` and `tax_split` put a labelled text
// in its place.
Result<Decimal> decimal_of(std::string_view text) {
  auto d = money::parse(text, "amount");
  if (!d) return error::fail(d.error());
  return *d;
}

// Decimals that count: trailing zeros do not.
std::uint32_t decimals_of(const Decimal& d) { return d.normalize().scale(); }

Result<Decimal> sum_of(const std::vector<Decimal>& values) {
  Decimal sum;
  // The checked addition turns an overflow into an error result.
  for (const auto& v : values) sum = TRY(Decimal::checked_add(sum, v));
  return sum;
}

// a × b ÷ c, exact in order while a × b fits (so a midpoint stays a
// midpoint for the rounding that follows); else a × (b ÷ c).
Decimal scaled(const Decimal& a, const Decimal& b, const Decimal& c) {
  // With 115, 15 and 115 the product 1725 divides to exactly 15, while 15 ÷ 115 has no finite
  // decimal form and would carry its cut-off into the result. `c` must not be zero; callers pass a
  // positive sum.
  if (auto product = Decimal::checked_mul(a, b)) return *product / c;
  return a * (b / c);
}

bool is_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (text[i] < '0' || text[i] > '9') return false;
  // The digits were checked above, so `stoi` cannot throw here. A text such as "2024-02-30" gets
  // this far and is refused by the calendar check.
  const int y = std::stoi(std::string(text.substr(0, 4)));
  const unsigned m = static_cast<unsigned>(std::stoi(std::string(text.substr(5, 2))));
  const unsigned d = static_cast<unsigned>(std::stoi(std::string(text.substr(8, 2))));
  return date::year_month_day{date::year{y}, date::month{m}, date::day{d}}.ok();
}

}  // namespace

json::schema::Schema input_schema() {
  // The keys and which of them are required mirror `read_input`; a new field has to be added in
  // both.
  return json::schema::named("ExpenseInput", [] {
    using namespace json::schema;
    using json::schema::text;
    Schema line = object({field("category", text()), optional("description", text()), field("amount", text())});
    return object({optional("supplier", text()), optional("payeeName", text()), optional("billNo", text()),
                   optional("billDate", text()), field("modeOfPayment", text()), field("lines", list(line)),
                   optional("withVat", boolean()), optional("tax", text()), optional("notes", text()),
                   optional("photo", text())});
  });
}

std::expected<ExpenseInput, std::string> read_input(const json::Value& value) {
  if (!value.is_object()) return std::unexpected(std::string("the expense must be an object"));
  ExpenseInput in;
  EXPENSE_INPUT_TRY(input_text(value, "supplier", in.supplier));
  EXPENSE_INPUT_TRY(input_text(value, "payeeName", in.payee_name));
  EXPENSE_INPUT_TRY(input_text(value, "billNo", in.bill_no));
  EXPENSE_INPUT_TRY(input_text(value, "billDate", in.bill_date));
  EXPENSE_INPUT_TRY(input_required(value, "modeOfPayment", in.mode_of_payment));
  const json::Value* lines = value.find("lines");
  if (!lines) return std::unexpected(std::string("missing field \"lines\""));
  if (!lines->is_array()) return std::unexpected(std::string("\"lines\" must be an array"));
  for (const json::Value& line : lines->as_array()) {
    if (!line.is_object()) return std::unexpected(std::string("each of \"lines\" must be an object"));
    ExpenseLineInput l;
    EXPENSE_INPUT_TRY(input_required(line, "category", l.category));
    EXPENSE_INPUT_TRY(input_text(line, "description", l.description));
    EXPENSE_INPUT_TRY(input_required(line, "amount", l.amount));
    in.lines.push_back(std::move(l));
  }
  // A missing key means no VAT, but an explicit null is refused, unlike for the optional texts.
  if (const json::Value* vat = value.find("withVat")) {
    if (!vat->is_bool()) return std::unexpected(std::string("\"withVat\" must be a boolean"));
    in.with_vat = vat->as_bool();
  }
  EXPENSE_INPUT_TRY(input_text(value, "tax", in.tax));
  EXPENSE_INPUT_TRY(input_text(value, "notes", in.notes));
  EXPENSE_INPUT_TRY(input_text(value, "photo", in.photo));
  return in;
}

#undef EXPENSE_INPUT_TRY

// Blank text becomes absent, so callers never store an empty string. The limit counts code points,
// not bytes: 140 two-byte letters fit a limit of 140.
Result<std::optional<std::string>> clean(const std::optional<std::string>& text, std::size_t limit,
                                         std::string_view label) {
  if (!text) return std::optional<std::string>{};
  const std::string_view t = white_space::trim(*text);
  if (t.empty()) return std::optional<std::string>{};
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < t.size();) {
    const auto d = utf8::next(t, pos);
    // A line feed inside the text is kept; tab, carriage return, DEL and the C1 controls are
    // refused.
    if ((d.cp < 0x20 && d.cp != 0x0A) || (d.cp >= 0x7F && d.cp <= 0x9F))
      return error::fail(error::validation(std::string(label) + " contains characters that cannot be kept"));
    pos += d.len;
    ++chars;
  }
  if (chars > limit) return error::fail(error::validation(fmt::format("{} is longer than {} characters", label, limit)));
  return std::optional<std::string>(std::string(t));
}

Result<Decimal> amount_of(std::string_view text, std::string_view label, std::uint32_t precision) {
  auto parsed = decimal_of(text);
  if (!parsed) return error::fail(error::validation(std::string(label) + ": not an amount"));
  if (!parsed->is_positive())
    return error::fail(error::validation(std::string(label) + ": the amount must be more than zero"));
  // Extra decimals are refused, not rounded: at precision 2, "1.005" fails while "1.500" passes.
  if (decimals_of(*parsed) > precision)
    return error::fail(error::validation(fmt::format("{}: the amount has more than {} decimals", label, precision)));
  TRY(money::check_bound(*parsed, label, precision));
  return *parsed;
}

// Rounds the running total, not each share, so rounding errors cannot pile up. For 10.00 over
// weights 1, 1, 1 at precision 2 the targets are 3.33 and 6.67, giving shares 3.33, 3.34 and, as
// the remainder, 3.33.
std::vector<Decimal> allocate(const Decimal& total, const std::vector<Decimal>& weights, std::uint32_t precision) {
  std::vector<Decimal> shares;
  if (weights.empty()) return shares;
  Decimal sum;
  for (const auto& w : weights)
    if (w.is_positive()) sum += w;
  // Without a positive weight there is nothing to divide by, so the last share takes the whole
  // total.
  if (sum.is_zero()) {
    shares.assign(weights.size(), Decimal{});
    shares.back() = total;
    return shares;
  }
  Decimal running, previous;
  for (std::size_t i = 0; i + 1 < weights.size(); ++i) {
    if (weights[i].is_positive()) running += weights[i];
    const Decimal target = money::round(scaled(total, running, sum), precision);
    shares.push_back(target - previous);
    previous = target;
  }
  shares.push_back(total - previous);
  return shares;
}

Result<TaxSplit> tax_split(const ExpenseSettings& settings, std::uint32_t precision, const Decimal& paid, bool with_vat,
                           const std::optional<std::string>& tax_text) {
  TaxSplit out;
  if (!with_vat) return out;
  if (!settings.tax || settings.tax->rows.empty()) return error::fail(error::validation(std::string(kNoPurchaseTax)));
  std::vector<Decimal> rates;
  for (const auto& row : settings.tax->rows) {
    auto rate = decimal_of(row.rate);
    // An unreadable rate counts as zero and still takes its place, because rates, rows and amounts
    // are matched by index below.
    rates.push_back(rate ? *rate : Decimal{});
  }
  std::optional<Decimal> manual;
  // Blank text means the tax is to be computed from the rates.
  if (tax_text && !text::is_blank(*tax_text)) {
    auto parsed = decimal_of(*tax_text);
    if (!parsed) return error::fail(error::validation("The tax: not an amount"));
    manual = *parsed;
  }
  Decimal rate_sum;
  for (const auto& r : rates) rate_sum += r;
  std::vector<Decimal> amounts(rates.size());
  if (rate_sum.is_positive()) {
    if (manual) {
      if (decimals_of(*manual) > precision)
        return error::fail(error::validation(fmt::format("The tax has more than {} decimals", precision)));
      out.tax = *manual;
    } else {
      // The amount paid already includes the tax: 115 at 15% gives 115 × 15 ÷ 115 = 15, not 17.25.
      out.tax = money::round(scaled(paid, rate_sum, Decimal(100) + rate_sum), precision);
    }
    // The tax must stay strictly below the amount paid, so that some net is left to book.
    if (out.tax.is_negative() || out.tax >= paid) return error::fail(error::validation(std::string(kTaxOutOfRange)));
    amounts = allocate(out.tax, rates, precision);
  }
  // Rows are listed even when their amount is zero.
  for (std::size_t i = 0; i < rates.size(); ++i) {
    const auto& row = settings.tax->rows[i];
    out.taxes.push_back({row.account_head, row.description, row.rate, money::fmt(amounts[i], precision)});
  }
  return out;
}

Result<Checked> check(const ExpenseHost& host, db::Connection& conn, const CheckContext& ctx,
                      const ExpenseInput& input) {
  TRY(require_enabled(ctx.settings, host));
  const std::uint32_t precision = precision_of(*ctx.profile);
  Checked out;
  out.mode = std::string(text::trim(input.mode_of_payment));
  if (out.mode.empty()) return error::fail(error::validation(std::string(kChooseMode)));
  // The excluded mode gets the same refusal as an unknown one, although the profile has it.
  if (!ctx.profile->payment_method(out.mode) || (ctx.excluded_mode && *ctx.excluded_mode == out.mode))
    return error::fail(error::validation(out.mode + " is not a mode of payment of this outlet"));
  if (input.lines.empty()) return error::fail(error::validation(std::string(kChooseCategory)));
  const auto offered = TRY(categories(host, conn));
  std::vector<std::string> ids;
  std::vector<Decimal> amounts;
  for (std::size_t i = 0; i < input.lines.size(); ++i) {
    const std::string id(text::trim(input.lines[i].category));
    const bool active = std::any_of(offered.begin(), offered.end(),
                                    [&](const CategoryView& c) { return c.active && c.id == id; });
    // Kept categories pass even when they are no longer offered or active.
    const bool kept = std::find(ctx.kept_categories.begin(), ctx.kept_categories.end(), id) != ctx.kept_categories.end();
    if (!active && !kept) {
      if (id.empty()) return error::fail(error::validation(std::string(kChooseCategory)));
      return error::fail(error::validation(id + " is not an expense category of this outlet"));
    }
    // Lines are numbered from 1 in messages. `amounts` and `ids` grow together, so index i means
    // the same line in both.
    amounts.push_back(TRY(amount_of(input.lines[i].amount, fmt::format("Line {}", i + 1), precision)));
    ids.push_back(id);
  }
  out.total = TRY(sum_of(amounts));
  // Each line has passed the bound by itself, but their sum can still exceed it.
  TRY(money::check_bound(out.total, "The expense", precision));
  out.supplier = TRY(clean(input.supplier, 140, "The supplier"));
  if (out.supplier) {
    // The lookup uses the cleaned name, so spaces typed around it do not matter.
    auto record = TRY(host.master(conn, kSupplierEntity, *out.supplier));
    if (!record) return error::fail(error::validation(*out.supplier + " is not a supplier of this outlet"));
  }
  out.bill_date = TRY(clean(input.bill_date, 10, "The bill date"));
  if (out.bill_date && !is_date(*out.bill_date))
    return error::fail(error::validation("The bill date does not read as a date"));
  auto split = TRY(tax_split(ctx.settings, precision, out.total, input.with_vat, input.tax));
  out.tax = split.tax;
  out.taxes = std::move(split.taxes);
  // Taking the net as the difference keeps net plus tax equal to the total, whatever the rounding
  // of the tax.
  out.net = out.total - out.tax;
  const auto shares = allocate(out.net, amounts, precision);
  // Four lines of 0.01 at 15% give a tax of 0.01 and a net of 0.03, which cannot give four lines a
  // cent each, so one share is 0.00 and the expense is refused.
  for (std::size_t i = 0; i < shares.size(); ++i)
    if (!shares[i].is_positive())
      return error::fail(error::validation(fmt::format("Line {}: the amount is too small to book after the tax", i + 1)));
  for (std::size_t i = 0; i < shares.size(); ++i) {
    auto description = TRY(clean(input.lines[i].description, 140, "A line's description"));
    // Each stored line holds its net share first and then the amount as typed, tax included.
    out.lines.push_back({ids[i], std::move(description), money::fmt(shares[i], precision),
                         money::fmt(amounts[i], precision)});
  }
  if (input.photo && !text::is_blank(*input.photo))
    out.photo = TRY(photos::decode(*input.photo, ctx.settings.max_bytes));
  out.payee_name = TRY(clean(input.payee_name, 140, "The payee"));
  out.bill_no = TRY(clean(input.bill_no, 140, "The bill number"));
  out.notes = TRY(clean(input.notes, 500, "The notes"));
  return out;
}

Result<void> approver_ok(std::string_view approver) {
  // Any approver text that is not blank passes. The refusal has its own kind, ApprovalRequired,
  // which sets it apart from a Validation error.
  if (text::is_blank(approver))
    return error::fail(error::make(ErrorKind::ApprovalRequired, std::string(kApproverNeeded)));
  return {};
}

Result<std::string> reason(std::string_view text) {
  // Runs of white space shrink to one space before counting, so padding cannot reach the minimum
  // length.
  std::string joined;
  for (std::string_view word : white_space::split(text)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  // Counting up to 141 is enough to tell that a text is longer than 140.
  const std::size_t chars = utf8::count(joined, 141);
  if (chars < 3 || chars > 140) return error::fail(error::validation(std::string(kReasonRule)));
  return joined;
}

}  // namespace pos_core::expenses
