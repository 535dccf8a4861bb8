/*
 * Reads the outlet's expense settings out of JSON and guards the operations that need them.
 * settings_of finds the block and settings_of_block starts from the defaults, replacing those for
 * which it finds a usable value. require_enabled then works on that result, while profile_of and
 * precision_of deal with the till's cached profile.
 */
#include "pos_core/expenses/settings.hpp"

#include <algorithm>
#include <limits>

#include "pos_core/expenses/host.hpp"
#include "pos_core/extension/builtin/expense_aggregate.hpp"

namespace pos_core::expenses {

namespace {

// A non-negative whole JSON number, or none.
std::optional<std::uint64_t> whole(const json::Value* v) {
  if (!v) return std::nullopt;
  // A whole number may be held as signed or unsigned, so both kinds are accepted; -5 or 1.5 gives
  // none.
  if (v->kind() == json::Kind::U64) return v->as_u64();
  if (v->kind() == json::Kind::I64 && v->as_i64() >= 0) return static_cast<std::uint64_t>(v->as_i64());
  return std::nullopt;
}

std::optional<ExpenseTaxSetting> tax_of(const json::Value* tax) {
  if (!tax || !tax->is_object()) return std::nullopt;
  std::vector<ExpenseTaxRow> rows;
  if (const json::Value* list = tax->find("rows"); list && list->is_array())
    for (const json::Value& row : list->as_array()) {
      // A row without an account head or rate is skipped alone and the others stay; a missing
      // description becomes empty text.
      if (!row.is_object()) continue;
      auto head = text(row.find("account_head"));
      auto rate = text(row.find("rate"));
      if (!head || !rate) continue;
      rows.push_back({std::move(*head), text(row.find("description")).value_or(""), std::move(*rate)});
    }
  auto name = text(tax->find("template"));
  // Without a template name there is no tax setting at all, however many rows were read.
  if (!name) return std::nullopt;
  return ExpenseTaxSetting{std::move(*name), std::move(rows)};
}

}  // namespace

ExpenseSettings settings_of(const json::Value& settings) {
  return settings_of_block(settings.is_object() ? settings.find("expenses") : nullptr);
}

ExpenseSettings settings_of_block(const json::Value* block) {
  ExpenseSettings s;
  if (!block || !block->is_object()) return s;
  // Set for an empty block too: it tells "off at the server" from "unknown to the server", which
  // require_enabled answers with different texts.
  s.on_server = true;
  s.enabled = flag(block->find("enabled"));
  s.reason = text(block->find("reason"));
  s.needs_pin_to_add = flag(block->find("needs_pin_to_add"));
  s.cash_supplier = text(block->find("cash_supplier"));
  s.tax = tax_of(block->find("tax"));
  if (const json::Value* photo = block->find("photo"); photo && photo->is_object()) {
    if (auto side = whole(photo->find("max_side")); side && static_cast<std::uint32_t>(*side) != 0)
      s.max_side = static_cast<std::uint32_t>(*side);
    // Zero keeps the default and larger values are cut: 10485760 becomes 8388608.
    if (auto bytes = whole(photo->find("max_bytes")); bytes && *bytes != 0)
      s.max_bytes = std::min(*bytes, kMaxPhotoBytes);
  }
  return s;
}

Result<void> require_enabled(const ExpenseSettings& settings, const host::ExpenseHost& host) {
  if (settings.enabled) return {};
  if (settings.on_server)
    return error::fail(error::not_configured(
        std::string("Expenses are off for this outlet: a manager turns them on (with its Cash Supplier) on ") +
        std::string(kConsoleHost)));
  return error::fail(error::not_configured(std::string(host.not_on_server())));
}

Result<repo::profile::Profile> profile_of(db::Connection& conn) {
  auto profile = TRY(repo::profile::load(conn));
  if (!profile) return error::fail(error::not_configured(std::string(kNoProfile)));
  return std::move(*profile);
}

std::uint32_t precision_of(const repo::profile::Profile& profile) {
  // Clamped while still signed, then narrowed: -1 gives 0 and 9 gives 6, whereas narrowing first
  // would turn -1 into 4294967295.
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(profile.bootstrap.profile.currency_precision, 0, 6));
}

}  // namespace pos_core::expenses
