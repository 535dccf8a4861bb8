/*
 * Runs the steps of one sync cycle in a fixed order and returns true as soon as one of them ends
 * it early. The transport that comes out of the bootstrap refresh serves the later server calls.
 * Reaching the end writes the completion mark and returns false.
 */
#include "pos_core/sync/cycle.hpp"

#include "pos_core/sync/bootstrap.hpp"
#include "pos_core/sync/capabilities.hpp"
#include "pos_core/sync/fawtara.hpp"
#include "pos_core/sync/followup.hpp"
#include "pos_core/sync/pull.hpp"
#include "pos_core/sync/push.hpp"

namespace pos_core::sync {

bool cycle_body(const SyncCtx& ctx, std::shared_ptr<const erp::ErpTransport> transport, std::string_view device_id) {
  app::PosApp& app = ctx.app;
  app.set_phase(types::SyncPhase::PullingReference);
  auto current = bootstrap_refresh(ctx, std::move(transport), device_id);
  if (!current) return true;
  // Stays valid because `current` owns the transport until the function returns.
  const erp::ErpTransport& t = **current;
  if (ctx.cancelled()) return true;

  refresh_capabilities(ctx, t);

  app.set_phase(types::SyncPhase::Pushing);
  if (push_phase(ctx, t, device_id)) return true;
  if (after_push(ctx)) return true;

  app.set_phase(types::SyncPhase::PullingChanges);
  const bool pull_stopped = pull_phase(ctx, t, device_id);
  // Comes before the check of `pull_stopped`, so a stopped pull cannot skip it.
  if (ctx.hooks.refresh_session) ctx.hooks.refresh_session();
  if (pull_stopped) return true;

  if (!app.sync().fawtara_unsupported().load()) fawtara_phase(ctx, t, device_id);

  const clock::Instant now = ctx.now();
  // A pulled entity whose page was refused stays named until a page of it
  // applies; everything else of the cycle went through.
  const auto refused = app.sync().pull_refusal();
  app.sync().update_times([&](SyncTimes& times) { times.last_success = now; });
  // One update, so observers never see Idle next to an old error.
  app.sync().update([&](SyncStatus& s) {
    s.last_synced_at = clock::iso(now);
    s.last_error = refused;
    s.stalled = false;
    s.phase = types::SyncPhase::Idle;
  });
  return false;
}

}  // namespace pos_core::sync
