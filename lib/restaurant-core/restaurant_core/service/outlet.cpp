// The outlet snapshot and its version. See restaurant.hpp.
#include <sqlite3.h>

#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/views/outlet.hpp"

namespace restaurant_core::service {

using pos_core::db::Connection;

namespace {

// Runs `f` inside one read transaction: the many small reads of a snapshot
// then share one file lock instead of taking it each, and see one state.
template <class F>
auto in_read(Connection& conn, F&& f) -> decltype(f()) {
  if (auto begun = conn.exec("BEGIN DEFERRED"); !begun) return error::fail(RestError(begun.error()));
  auto result = f();
  (void)conn.exec(result ? "COMMIT" : "ROLLBACK");
  return result;
}

}  // namespace

RestResult<pos_core::json::Value> Restaurant::outlet_snapshot() const {
  const auto acting = app_->session_snapshot().second;
  return db([&](Connection& conn) -> RestResult<pos_core::json::Value> {
    return in_read(conn, [&]() -> RestResult<pos_core::json::Value> {
      auto ctx = TRY(env::Ctx::load(conn, acting, clock()));
      return views::snapshot(conn, ctx);
    });
  });
}

RestResult<std::string> Restaurant::outlet_version() const {
  // Every write of the till goes through its one connection, so the
  // connection's change count tells whether anything the version covers
  // may have changed since it was last computed.
  return db([this](Connection& conn) -> RestResult<std::string> {
    const std::int64_t changes = sqlite3_total_changes64(conn.raw());
    {
      std::lock_guard lock(version_mu_);
      if (version_cache_ && version_cache_->first == changes) return version_cache_->second;
    }
    auto version = TRY(in_read(conn, [&] { return views::outlet_version(conn); }));
    std::lock_guard lock(version_mu_);
    version_cache_ = std::pair{changes, version};
    return version;
  });
}

}  // namespace restaurant_core::service
