// What every step of a sync run is given: the application, the engine's
// hooks into the rest of it, and the stop token of the worker that runs it.
//
// A step checks the token between its server calls and ends as stopped when
// a stop was requested (the supervisor cancels a worker that hung); it never
// records anything for a stop. The context only refers to its parts; the
// caller keeps them alive for the step.
#pragma once

#include <stop_token>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/sync/hooks.hpp"

namespace pos_core::sync {

struct SyncCtx {
  app::PosApp& app;
  const SyncHooks& hooks;
  std::stop_token stop = {};

  bool cancelled() const { return stop.stop_requested(); }
  clock::Instant now() const { return app.clock().now(); }
};

}  // namespace pos_core::sync
