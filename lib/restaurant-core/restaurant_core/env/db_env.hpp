// The order environment over the local database and the till context.
//
// `DbEnv` answers the engine's questions (engine/order_env.hpp) for one
// event: from the event's connection (inside its transaction) and the
// context loaded for it, with the event's late flag. Every read failure is
// folded into the answer as OrderEnv states. It counts the ids it makes.
// `answer_paid_lines` makes it answer the given lines as the order's lines
// on paid bill parts instead of reading the bill progress (to ask how those
// lines alone decide a change).
//
// One event, one thread: a DbEnv is made for an event and dropped with it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "restaurant_core/engine/order_env.hpp"
#include "restaurant_core/env/ctx.hpp"

namespace restaurant_core::env {

class DbEnv final : public engine::OrderEnv {
 public:
  DbEnv(pos_core::db::Connection& conn, const Ctx& ctx, bool late = false) : conn_(&conn), ctx_(&ctx), late_(late) {}

  const Ctx& ctx() const override { return *ctx_; }
  bool late() const override { return late_; }
  std::size_t ids_made() const { return ids_made_; }
  void answer_paid_lines(std::vector<std::string> lines) { paid_lines_as_ = std::move(lines); }

  std::string new_id() override;
  std::optional<std::string> resolve_station(std::string_view item_code) const override;
  bool station_ok(std::string_view station) const override;
  std::optional<std::string> table_busy(std::string_view table, std::string_view own_id) const override;
  std::vector<engine::TableOrder> table_orders(std::string_view table, std::string_view own_id) const override;
  std::optional<std::int64_t> table_seats(std::string_view table) const override;
  bool user_ok(std::string_view user) const override;
  bool is_void_approver(std::string_view user) const override;
  std::vector<std::pair<std::string, std::optional<std::string>>> find_invoices(
      std::span<const std::string> ids) const override;
  engine::QtyRules qty_rules(std::string_view item_code, std::optional<std::string_view> uom) const override;
  std::optional<std::string> driver_problem(std::string_view driver) const override;
  engine::ProviderAnswer service_provider(std::string_view platform) const override;
  std::vector<std::string> paid_lines(std::string_view order_local_id) const override;

 private:
  pos_core::db::Connection* conn_;
  const Ctx* ctx_;
  bool late_;
  std::size_t ids_made_ = 0;
  std::optional<std::vector<std::string>> paid_lines_as_;
};

}  // namespace restaurant_core::env
