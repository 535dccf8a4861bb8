/*
 * Builds the slip as a list of blocks, pushed in print order. When the receipt carries a booking
 * object, it is read into a ServerResult and compared with the till's plan twice: once to find a
 * partly paid bill, once to decide whether the balances may be printed. Otherwise the plan's rows
 * supply bills and amounts directly. Each path fills the same local lists before the first balance
 * row is pushed, and one shared tail prints them. Bill keys stay raw until they are compared or
 * printed, when Names turns them into text.
 */
#include "restaurant_core/printing/settlement_slip.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"

namespace restaurant_core::printing {

namespace {

using doc::bi;
using doc::BiText;
using doc::Block;
using pos_core::Decimal;
using pos_core::types::PlannedAllocation;

std::optional<Decimal> parsed(std::string_view s) {
  auto d = Decimal::from_text(pos_core::text::trim(s));
  if (!d) return std::nullopt;
  return *d;
}
Decimal or_zero(const std::optional<std::string>& s) { return s ? parsed(*s).value_or(Decimal()) : Decimal(); }

// A missing key or a non-array gives an empty list, and elements that are not strings are dropped,
// so an odd booking shortens the list instead of failing.
std::vector<std::string> texts(const pos_core::json::Value& object, std::string_view key) {
  std::vector<std::string> out;
  const auto* v = object.find(key);
  if (v == nullptr || !v->is_array()) return out;
  for (const auto& e : v->as_array())
    if (e.is_string()) out.push_back(e.as_string());
  return out;
}

// A member of another type counts as absent: a numeric "allocated" yields nullopt, not its digits.
std::optional<std::string> text_member(const pos_core::json::Value& object, std::string_view key) {
  const auto* v = object.find(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->as_string();
}

// The server's booking as the slip reads it.
struct ServerResult {
  std::vector<std::string> cleared;
  std::vector<std::string> refused;
  Decimal unallocated;
  std::optional<std::string> unallocated_text;  // parses and is above zero
  std::optional<std::string> applied;
};

ServerResult read_server(const pos_core::json::Value& a) {
  ServerResult s;
  s.cleared = texts(a, "invoices");
  s.refused = texts(a, "skipped");
  if (auto u = text_member(a, "unallocated")) {
    if (auto d = parsed(*u)) {
      s.unallocated = *d;
      // Zero or a negative amount keeps its value for the comparisons but leaves no text, so no
      // advance row is printed for it.
      if (d->is_positive()) s.unallocated_text = *u;
    }
  }
  s.applied = text_member(a, "allocated");
  return s;
}

class Names {
 public:
  explicit Names(const SlipContext& c) : c_(c) {}
  // For comparisons: the printed name, else the key.
  std::string name(const std::string& key) const {
    auto it = c_.bill_names.find(key);
    return it != c_.bill_names.end() ? it->second : key;
  }
  // For printing: the printed name, else the key without "local:".
  std::string label(const std::string& key) const {
    auto it = c_.bill_names.find(key);
    if (it != c_.bill_names.end()) return it->second;
    constexpr std::string_view local = "local:";
    if (key.starts_with(local)) return key.substr(local.size());
    return key;
  }

 private:
  // Held by reference, so the context must outlive this object.
  const SlipContext& c_;
};

// The booking is read without amounts per bill, so a part payment can only be inferred from the
// plan, and only when both agree on bills, order and total. The key returned is the server's own
// spelling, because the caller looks it up among bills built from that same list.
std::optional<std::string> part_paid_key(const ServerResult& s, const std::optional<PlannedAllocation>& plan,
                                         const Names& names, std::uint32_t precision) {
  if (!plan || s.cleared.empty() || !s.applied) return std::nullopt;
  const auto applied = parsed(*s.applied);
  if (!applied || plan->rows.size() != s.cleared.size()) return std::nullopt;
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < s.cleared.size(); ++i) {
    // Printed names are compared because the two sides may spell one bill differently, such as
    // "local:17" in the plan and "T1-000017" from the server.
    if (names.name(plan->rows[i].key) != names.name(s.cleared[i])) return std::nullopt;
    sum += plan->rows[i].allocated_minor;
  }
  // Minor units pass through text to become a Decimal: 5000 + 3000 at precision 2 gives "80.00",
  // which then compares with the applied amount by value.
  const auto planned_sum = parsed(pos_core::money::fmt_minor(sum, precision));
  if (!planned_sum || *planned_sum != *applied) return std::nullopt;
  // The sizes match and the cleared list is not empty, so back() has a row to read. Only that last
  // row's remainder is tested; earlier rows are not looked at.
  if (!s.unallocated.is_zero() || plan->rows.back().left_minor <= 0) return std::nullopt;
  return s.cleared.back();
}

// True when the booking departs from what the till expected, which makes the slip drop both
// balances. Without a previous balance there is nothing to compare, so the answer is false even if
// bills were refused.
bool outstanding(const ServerResult& s, const pos_core::types::ReceiptView& r, const Names& names,
                 std::uint32_t precision) {
  if (!r.previous_balance) return false;
  if (!r.planned) {
    if (!s.refused.empty()) return true;
    // With no plan, the expected advance is whatever exceeds the debt: 150.00 against 100.00
    // expects 50.00, and 80.00 against 100.00 expects zero. A negative previous balance counts as
    // zero, so it does not inflate the expectation.
    const Decimal previous = std::max(or_zero(r.previous_balance), Decimal());
    const Decimal expected = std::max(or_zero(r.amount) - previous, Decimal());
    return expected != s.unallocated;
  }
  const auto advance = parsed(pos_core::money::fmt_minor(r.planned->advance_minor, precision)).value_or(Decimal());
  if (advance != s.unallocated) return true;
  std::vector<std::string> skipped;
  for (const auto& k : r.planned->skipped) skipped.push_back(names.name(k));
  // Refusals the plan had already skipped were expected; a single other one is enough to return
  // true.
  for (const auto& k : s.refused)
    if (std::find(skipped.begin(), skipped.end(), names.name(k)) == skipped.end()) return true;
  return false;
}

struct Bill {
  std::string key;
  std::string amount;
};

}  // namespace

doc::Doc settlement_slip(const pos_core::types::ReceiptView& r, const std::string& customer, const SlipContext& c) {
  const Names names(c);
  std::vector<Block> out = doc::header(c.company, doc::wording(c.company));
  std::optional<std::string> title_ar;
  if (!r.title_ar.empty()) title_ar = r.title_ar;
  out.push_back(doc::Rule{});
  out.push_back(doc::Title{BiText{r.title_en, title_ar}, false, true});
  out.push_back(doc::Rule{});
  out.push_back(doc::row(bi("Customer", "العميل"), customer));
  out.push_back(doc::row(bi("Date", "التاريخ"), c.date));

  const bool server = r.allocation && r.allocation->is_object();
  std::vector<Bill> bills;
  std::vector<std::string> part_paid;
  std::vector<std::string> refused;
  std::optional<std::string> applied;
  std::optional<std::string> advance;
  bool is_outstanding = false;
  if (server) {
    const ServerResult s = read_server(*r.allocation);
    // The amount stays empty because the booking is read as bare names; the total goes in the
    // "Applied to bills" row instead.
    for (const auto& k : s.cleared) bills.push_back({k, ""});
    if (auto k = part_paid_key(s, r.planned, names, c.precision)) part_paid.push_back(*k);
    refused = s.refused;
    applied = s.applied;
    advance = s.unallocated_text;
    is_outstanding = outstanding(s, r, names, c.precision);
  } else if (r.planned) {
    for (const auto& row : r.planned->rows) {
      bills.push_back({row.key, pos_core::money::fmt_minor(row.allocated_minor, c.precision)});
      if (row.left_minor > 0) part_paid.push_back(row.key);
    }
    if (r.planned->advance_minor > 0) {
      advance = pos_core::money::fmt_minor(r.planned->advance_minor, c.precision);
    } else if (bills.empty()) {
      advance = r.advance;
    }
  } else {
    advance = r.advance;
  }

  if (r.previous_balance && !is_outstanding)
    out.push_back(doc::row(bi("Previous balance", "الرصيد السابق"), *r.previous_balance));
  out.push_back(doc::row(bi("Received", "المبلغ المستلم"), r.amount, true));
  out.push_back(doc::row(bi("Mode", "طريقة الدفع"), r.mode_of_payment));
  if (r.reference)
    if (auto ref = doc::filled(*r.reference)) out.push_back(doc::row(bi("Reference", "المرجع"), *ref));

  if (!bills.empty()) {
    out.push_back(doc::Rule{});
    out.push_back(doc::Title{bi("Bills cleared", "الفواتير المسددة"), false, true});
    for (const auto& b : bills) {
      const std::string label = names.label(b.key);
      // Keys are matched raw, not by printed name, which works because both lists take their
      // spelling from the same source.
      const bool part = std::find(part_paid.begin(), part_paid.end(), b.key) != part_paid.end();
      BiText text = part ? bi(fmt::format("{} (Part paid)", label), fmt::format("{} (مسددة جزئياً)", label))
                         : BiText{label, std::nullopt};
      out.push_back(doc::row(std::move(text), b.amount));
    }
    if (server && applied && !doc::is_zero(*applied))
      out.push_back(doc::row(bi("Applied to bills", "المخصص للفواتير"), doc::money(*applied, c.precision)));
  }
  for (const auto& k : refused)
    out.push_back(doc::row(bi("Not booked (paid elsewhere)", "لم تُسجّل (سُددت في مكان آخر)"), names.label(k)));

  if (advance && !doc::is_zero(*advance))
    out.push_back(doc::row(bi("Kept as advance", "محفوظ كدفعة مقدمة"), doc::money(*advance, c.precision)));

  if (is_outstanding) {
    out.push_back(doc::Rule{});
    out.push_back(doc::Text{bi("Outstanding: see statement", "الرصيد: راجع كشف الحساب")});
  } else if (r.balance) {
    out.push_back(doc::Rule{});
    out.push_back(doc::row(bi("Remaining balance", "الرصيد المتبقي"), *r.balance, true));
  }
  if (r.note)
    if (auto note = doc::filled(*r.note)) out.push_back(doc::Text{BiText{*note, std::nullopt}});
  return doc::Doc{std::move(out), doc::bilingual(c.company)};
}

}  // namespace restaurant_core::printing
