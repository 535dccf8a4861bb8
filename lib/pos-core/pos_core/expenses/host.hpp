// Where an application keeps its expenses and their master lists.
//
// The expense engine serves a retail till on the core alone and the
// restaurant till; what differs between them reaches it through an
// `ExpenseHost`. These are the operations the core's pulled expense entities
// and its "POS Expense" aggregate use: the name of the expense table, the
// master store of categories and suppliers, and which paired devices may send
// expenses through the outlet hub. `RetailExpenseHost` is the core's own host
// over "pos_expense" and "pos_expense_master".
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
#include "pos_core/json/value.hpp"

namespace pos_core::expenses::host {

class ExpenseHost {
 public:
  virtual ~ExpenseHost() = default;
  // The table of expense rows (a fixed identifier of the host).
  virtual std::string_view table() const = 0;
  virtual Result<void> delete_master(db::Connection& conn, std::string_view entity, std::string_view name) const = 0;
  // Stores `record` (an object) as the master (entity, its trimmed "name").
  virtual Result<void> upsert_master(db::Connection& conn, std::string_view entity, const json::Value& record,
                                     clock::Instant now) const = 0;
  // Whether a paired device of this type may send expenses through the hub.
  virtual bool accepts_device(std::optional<std::string_view> device_type) const = 0;
  // The refusal for a device that may not.
  virtual std::string_view hub_refusal() const = 0;
};

class RetailExpenseHost final : public ExpenseHost {
 public:
  std::string_view table() const override { return "pos_expense"; }
  Result<void> delete_master(db::Connection& conn, std::string_view entity, std::string_view name) const override;
  // Internal "<entity> record without name" for a record that is not an
  // object or whose "name" is not a non-blank string.
  Result<void> upsert_master(db::Connection& conn, std::string_view entity, const json::Value& record,
                             clock::Instant now) const override;
  bool accepts_device(std::optional<std::string_view>) const override { return true; }
  std::string_view hub_refusal() const override { return "This device does not record expenses"; }
};

}  // namespace pos_core::expenses::host

namespace pos_core::expenses {
using host::ExpenseHost;
using host::RetailExpenseHost;
}  // namespace pos_core::expenses
