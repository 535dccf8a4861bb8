// The application's database steps for restaurant code.
//
// `with_db(app, f)` runs f(connection) in the application's database step;
// `enqueue_with(app, f)` runs f(EventTx&) in its write transaction
// ("BEGIN IMMEDIATE", committed when f succeeds, rolled back otherwise) and
// also gives the number of outbox events f queued. Both hand back f's own
// RestError unchanged (kind and text); a failure of the step itself (begin,
// commit, a step that could not run) comes back converted from the core's
// error, for example Internal "database error: ..." or "database task
// failed: ...".
//
// Thread safety: as the application's `with_db` and `enqueue_with`.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "pos_core/app/pos_app.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::env {

template <class F>
auto with_db(pos_core::app::PosApp& app, F&& f)
    -> RestResult<typename std::invoke_result_t<F&, pos_core::db::Connection&>::value_type> {
  using T = typename std::invoke_result_t<F&, pos_core::db::Connection&>::value_type;
  std::optional<RestError> own;
  auto r = app.with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<T> {
    auto v = f(conn);
    if (!v) {
      own = v.error();
      return std::unexpected(error::to_core(v.error()));
    }
    if constexpr (std::is_void_v<T>)
      return {};
    else
      return std::move(*v);
  });
  if (!r) return error::fail(own ? *own : RestError(r.error()));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*r);
}

template <class T>
struct Queued {
  T value;
  std::int64_t events = 0;
};

template <class F>
auto enqueue_with(pos_core::app::PosApp& app, F&& f)
    -> RestResult<Queued<typename std::invoke_result_t<F&, pos_core::app::EventTx&>::value_type>> {
  using T = typename std::invoke_result_t<F&, pos_core::app::EventTx&>::value_type;
  std::optional<RestError> own;
  auto r = app.enqueue_with([&](pos_core::app::EventTx& events) -> pos_core::Result<Queued<T>> {
    auto v = f(events);
    if (!v) {
      own = v.error();
      return std::unexpected(error::to_core(v.error()));
    }
    return Queued<T>{std::move(*v), events.count()};
  });
  if (!r) return error::fail(own ? *own : RestError(r.error()));
  return std::move(*r);
}

}  // namespace restaurant_core::env
