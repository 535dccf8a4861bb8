// The order engine's questions to the outlet and the local database.
//
// The engine decides from the order state and the event alone, except where
// it must ask: a new id, the kitchen station of an item, whether a table is
// busy or full, whether a user may act, which invoices exist, how a quantity
// may be split, whether a driver or a delivery platform is known, which
// lines sit on a paid bill part. It asks
// through `OrderEnv`; `env::DbEnv` answers from the till context and the
// event's connection. No question fails: a read that cannot be made is
// folded into the answer (a table counts as free, a list as empty, a user as
// allowed, an invoice as not synced, an item as having no group or unit).
//
// An environment serves one event on one thread, inside the event's
// transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "restaurant_core/env/ctx.hpp"

namespace restaurant_core::engine {

// Another live order ("draft", "open", "billed" or "paid") at a table.
struct TableOrder {
  std::string local_id;
  std::int64_t covers = 1;
  std::optional<std::int64_t> table_seq;
  bool operator==(const TableOrder&) const = default;
};

// How a line's quantity may be split.
struct QtyRules {
  std::optional<std::string> uom;
  bool whole_only = false;
  std::uint32_t qty_precision = 0;
  bool operator==(const QtyRules&) const = default;
};

enum class ProviderAnswer { Usable, NotUsable, Unknown };

// Remarks an operation makes; logged by the caller, never shown, never a failure.
using Notes = std::vector<std::string>;

class OrderEnv {
 public:
  virtual ~OrderEnv() = default;

  virtual const env::Ctx& ctx() const = 0;
  // A paired till's change reaching the outlet hub only now.
  virtual bool late() const = 0;

  // A random UUID version 4, lowercase hyphenated.
  virtual std::string new_id() = 0;
  virtual std::optional<std::string> resolve_station(std::string_view item_code) const = 0;
  virtual bool station_ok(std::string_view station) const = 0;
  virtual std::optional<std::string> table_busy(std::string_view table, std::string_view own_id) const = 0;
  virtual std::vector<TableOrder> table_orders(std::string_view table, std::string_view own_id) const = 0;
  virtual std::optional<std::int64_t> table_seats(std::string_view table) const = 0;
  virtual bool user_ok(std::string_view user) const = 0;
  virtual bool is_void_approver(std::string_view user) const = 0;
  // For each id in order: the id and the invoice's server name, or none.
  virtual std::vector<std::pair<std::string, std::optional<std::string>>> find_invoices(
      std::span<const std::string> ids) const = 0;
  virtual QtyRules qty_rules(std::string_view item_code, std::optional<std::string_view> uom) const = 0;
  // None when the driver may take deliveries, else the problem as a sentence tail.
  virtual std::optional<std::string> driver_problem(std::string_view driver) const = 0;
  virtual ProviderAnswer service_provider(std::string_view platform) const = 0;
  // The ids of the order's lines on a bill part already paid (the whole line
  // or a share of it), as the order's bill progress records them.
  virtual std::vector<std::string> paid_lines(std::string_view order_local_id) const = 0;
};

}  // namespace restaurant_core::engine
