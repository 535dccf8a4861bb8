// Where an application keeps its expenses and their master lists.
//
// The expense engine serves a retail till on the core alone and the
// restaurant till; what differs between them reaches it through an
// `ExpenseHost`. These are the operations the core's pulled expense entities
// and its "POS Expense" aggregate use: the name of the expense table, the
// master store of categories and suppliers, where the expense settings come
// from, how the business day is counted and whether it must be open, which
// mode of payment expenses may not use, which paired devices may send
// expenses through the outlet hub, and the texts and server method that
// differ. `RetailExpenseHost` is the core's own host over "pos_expense" and
// "pos_expense_master".
//
// `settings` loads the cached profile and answers `settings_of` (the
// defaults of a missing block on a till without a profile). `master` answers
// none for a missing row; stored text that is not JSON is Internal
// "serialization error: ".
//
// Functions take the caller's connection (inside the caller's transaction)
// and begin nothing; database failures are Internal "database error: ".
// Implementations are shared and safe to call from any thread.
#pragma once

#include <optional>
#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/expenses/settings.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/profile.hpp"

#include <date/date.h>
#include <string>
#include <vector>

namespace pos_core::expenses::host {

class ExpenseHost {
 public:
  virtual ~ExpenseHost() = default;
  // The table of expense rows (a fixed identifier of the host).
  virtual std::string_view table() const = 0;
  virtual ExpenseSettings settings_of(const repo::profile::Profile& profile) const = 0;
  Result<ExpenseSettings> settings(db::Connection& conn) const;
  virtual Result<std::optional<json::Value>> master(db::Connection& conn, std::string_view entity,
                                                    std::string_view name) const = 0;
  // The entity's stored records in the host's order.
  virtual Result<std::vector<json::Value>> masters(db::Connection& conn, std::string_view entity) const = 0;
  virtual Result<void> delete_master(db::Connection& conn, std::string_view entity, std::string_view name) const = 0;
  // Stores `record` (an object) as the master (entity, its trimmed "name").
  virtual Result<void> upsert_master(db::Connection& conn, std::string_view entity, const json::Value& record,
                                     clock::Instant now) const = 0;
  // Whether a paired device of this type may send expenses through the hub.
  virtual bool accepts_device(std::optional<std::string_view> device_type) const = 0;
  // The refusal for a device that may not.
  virtual std::string_view hub_refusal() const = 0;
  // The roles that may approve expenses, and a user's roles (none for a user
  // who is no enabled cashier); the hub compares them for a relayed expense.
  virtual Result<std::vector<std::string>> approver_roles(db::Connection& conn) const = 0;
  virtual Result<std::vector<std::string>> roles_of(db::Connection& conn, std::string_view user) const = 0;
  // The business date an expense recorded at `at` belongs to.
  virtual date::year_month_day business_day(const repo::profile::Profile& profile, const clock::Clock& clock,
                                            clock::Instant at) const = 0;
  // Whether an expense may only be recorded while the day is open.
  virtual bool day_open_required(db::Connection& conn) const = 0;
  std::string_view day_not_open() const { return "Open the day first: enter the opening cash on Day Open"; }
  // A mode of payment expenses may not be paid with.
  virtual std::optional<std::string> excluded_mode(const repo::profile::Profile& profile) const = 0;
  // The refusal when the server sends no expense settings at all.
  virtual std::string_view not_on_server() const = 0;
  // The server method that receives a bill photo.
  virtual std::string_view attach_method() const = 0;
};

class RetailExpenseHost : public ExpenseHost {
 public:
  std::string_view table() const override { return "pos_expense"; }
  Result<void> delete_master(db::Connection& conn, std::string_view entity, std::string_view name) const override;
  // Internal "<entity> record without name" for a record that is not an
  // object or whose "name" is not a non-blank string.
  Result<void> upsert_master(db::Connection& conn, std::string_view entity, const json::Value& record,
                             clock::Instant now) const override;
  bool accepts_device(std::optional<std::string_view>) const override { return true; }
  std::string_view hub_refusal() const override { return "This device does not record expenses"; }
  // The bootstrap's approver roles ("Tavelo POS Manager" without an
  // approvals section; none without a profile).
  Result<std::vector<std::string>> approver_roles(db::Connection& conn) const override;
  Result<std::vector<std::string>> roles_of(db::Connection& conn, std::string_view user) const override;
  // The profile's section "expenses".
  ExpenseSettings settings_of(const repo::profile::Profile& profile) const override;
  Result<std::optional<json::Value>> master(db::Connection& conn, std::string_view entity,
                                            std::string_view name) const override;
  // Ordered by name.
  Result<std::vector<json::Value>> masters(db::Connection& conn, std::string_view entity) const override;
  // The calendar date of `at` in the profile's time zone.
  date::year_month_day business_day(const repo::profile::Profile& profile, const clock::Clock& clock,
                                    clock::Instant at) const override;
  bool day_open_required(db::Connection&) const override { return false; }
  std::optional<std::string> excluded_mode(const repo::profile::Profile&) const override { return std::nullopt; }
  std::string_view not_on_server() const override {
    return "Expenses need tavelo pos api 0.13 on the server: update it to record expenses on the till";
  }
  std::string_view attach_method() const override { return "tavelo_pos_api.api.expenses.attach_photo"; }
};

// A stored master's record_json read back; Internal "serialization error: ".
Result<json::Value> stored_record(std::string_view text);

}  // namespace pos_core::expenses::host

namespace pos_core::expenses {
using host::ExpenseHost;
using host::RetailExpenseHost;
}  // namespace pos_core::expenses
