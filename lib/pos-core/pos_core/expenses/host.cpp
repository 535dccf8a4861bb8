/*
 * Answers the expense engine's questions from two places: the cached profile, which gives
 * settings, approver roles and the business day, and the table pos_expense_master, which holds
 * categories and suppliers as JSON text. Each profile lookup that takes a connection loads the
 * profile afresh, so nothing is remembered between calls. Records are written by upsert_master and
 * read back through stored_record, whether one by one or as a list.
 */
#include "pos_core/expenses/host.hpp"

#include <limits>

#include "pos_core/base/text.hpp"
#include "pos_core/repo/cashier.hpp"
#include "pos_core/service/approvals.hpp"

namespace pos_core::expenses::host {

Result<ExpenseSettings> ExpenseHost::settings(db::Connection& conn) const {
  auto profile = TRY(repo::profile::load(conn));
  if (!profile) return ExpenseSettings{};
  return settings_of(*profile);
}

Result<std::vector<std::string>> RetailExpenseHost::approver_roles(db::Connection& conn) const {
  auto profile = TRY(repo::profile::load(conn));
  if (!profile) return std::vector<std::string>{};
  if (!profile->bootstrap.approvals) return std::vector<std::string>{"Tavelo POS Manager"};
  return service::approvals::ApprovalPolicy::from_bootstrap(profile->bootstrap).approver_roles;
}

Result<std::vector<std::string>> RetailExpenseHost::roles_of(db::Connection& conn, std::string_view user) const {
  auto cashier = TRY(repo::cashier::get(conn, user));
  // An unknown and a disabled cashier both yield an empty list rather than an error, so a
  // comparison with the approver roles simply finds no match.
  if (!cashier || !cashier->enabled) return std::vector<std::string>{};
  return cashier->roles;
}

Result<json::Value> stored_record(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return error::fail(error::internal("serialization error: " + v.error().message));
  return std::move(*v);
}

ExpenseSettings RetailExpenseHost::settings_of(const repo::profile::Profile& profile) const {
  auto block = profile.extension("expenses");
  // Null tells settings_of_block that the profile has no such section.
  return settings_of_block(block ? &*block : nullptr);
}

Result<std::optional<json::Value>> RetailExpenseHost::master(db::Connection& conn, std::string_view entity,
                                                             std::string_view name) const {
  // The name is matched exactly as given, while upsert_master stores it trimmed; a caller holding
  // a name with blanks around it must trim it first.
  auto text = TRY(conn.query_text("SELECT record_json FROM pos_expense_master WHERE entity = ?1 AND name = ?2",
                                  entity, name));
  if (!text) return std::optional<json::Value>{};
  return std::optional<json::Value>(TRY(stored_record(*text)));
}

Result<std::vector<json::Value>> RetailExpenseHost::masters(db::Connection& conn, std::string_view entity) const {
  // Disabled records are returned too, as the query does not filter on that column; readers look
  // at the flag inside the record. One unreadable record fails the whole list.
  auto st = TRY(conn.prepare("SELECT record_json FROM pos_expense_master WHERE entity = ?1 ORDER BY name"));
  TRY(st.bind_all(entity));
  std::vector<json::Value> out;
  while (TRY(st.step())) out.push_back(TRY(stored_record(st.text_view(0))));
  return out;
}

date::year_month_day RetailExpenseHost::business_day(const repo::profile::Profile& profile,
                                                     const clock::Clock& clock, clock::Instant at) const {
  // The shift to local time must come before the cut to whole days: 22:30 UTC in a zone three
  // hours ahead is 01:30 of the next day, and the expense belongs to that next day.
  const auto local = clock.local_at(at, profile.time_zone()).local;
  return date::year_month_day{date::floor<date::days>(local)};
}

Result<void> RetailExpenseHost::delete_master(db::Connection& conn, std::string_view entity,
                                              std::string_view name) const {
  TRY(conn.execute("DELETE FROM pos_expense_master WHERE entity = ?1 AND name = ?2", entity, name));
  return {};
}

Result<void> RetailExpenseHost::upsert_master(db::Connection& conn, std::string_view entity,
                                              const json::Value& record, clock::Instant now) const {
  const json::Value* name = record.find("name");
  const std::string* text_name = name ? name->if_string() : nullptr;
  if (!text_name || text::is_blank(*text_name))
    return error::fail(error::internal(std::string(entity) + " record without name"));
  // Accepts true or a non-zero integer. An unsigned value above the signed 64-bit maximum, a text
  // or a fraction leaves the record enabled.
  bool disabled = false;
  if (const json::Value* d = record.find("disabled")) {
    if (d->is_bool()) disabled = d->as_bool();
    else if (d->kind() == json::Kind::I64) disabled = d->as_i64() != 0;
    else if (d->kind() == json::Kind::U64)
      disabled = d->as_u64() != 0 && d->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  }
  std::optional<std::string> modified;
  if (const json::Value* m = record.find("modified"); m && m->is_string()) modified = m->as_string();
  // The conflict clause keeps one row per entity and name, so storing a record again overwrites it
  // in place. Only the key is trimmed; the JSON keeps the name as it came.
  TRY(conn.execute(
      "INSERT INTO pos_expense_master (entity, name, record_json, disabled, modified, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
      "ON CONFLICT(entity, name) DO UPDATE SET record_json = excluded.record_json, disabled = excluded.disabled, "
      "modified = excluded.modified, updated_at = excluded.updated_at",
      entity, text::trim(*text_name), json::to_string(record), disabled, modified, clock::iso(now)));
  return {};
}

}  // namespace pos_core::expenses::host
