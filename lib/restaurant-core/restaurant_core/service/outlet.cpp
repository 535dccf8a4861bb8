// The outlet snapshot and its version. See restaurant.hpp.
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/views/outlet.hpp"

namespace restaurant_core::service {

using pos_core::db::Connection;

RestResult<pos_core::json::Value> Restaurant::outlet_snapshot() const {
  const auto acting = app_->session_snapshot().second;
  return db([&](Connection& conn) -> RestResult<pos_core::json::Value> {
    auto ctx = TRY(env::Ctx::load(conn, acting, clock()));
    return views::snapshot(conn, ctx);
  });
}

RestResult<std::string> Restaurant::outlet_version() const {
  return db([](Connection& conn) { return views::outlet_version(conn); });
}

}  // namespace restaurant_core::service
