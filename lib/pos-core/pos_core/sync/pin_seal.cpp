/*
 * Works out the pin_seal flag of a pull request, keeps a key that a page brings and builds the
 * context for applying the page; all three reach the keys through ctx.hooks.pins, which may be
 * empty.
 */
#include "pos_core/sync/pin_seal.hpp"

#include "pos_core/logging/log.hpp"
#include "pos_core/repo/device.hpp"

namespace pos_core::sync {

namespace {

constexpr logging::Target kLog{"pos_core::sync"};

}  // namespace

bool pin_seal_flag(const SyncCtx& ctx) {
  const auto& pins = ctx.hooks.pins;
  if (!pins || !pins->holds_key()) return false;
  auto stored = ctx.app.deps().secrets->get(kPinSealKeyEntry);
  // The read can fail, or succeed without an entry, so both layers are checked before the double
  // dereference.
  if (!stored || !*stored) return false;
  return pins->is_key(**stored);
}

void adopt_master_pin_key(const SyncCtx& ctx, std::string_view key_text) {
  auto role = ctx.app.with_db([](db::Connection& c) { return repo::device::role(c); });
  if (!role || *role != types::TillRole::Terminal || !ctx.hooks.pins) return;
  if (auto kept = ctx.hooks.pins->keep(key_text); !kept)
    kLog.warn("could not keep the branch master's PIN key: " + kept.error().message);
}

extension::PullCtx page_context(const SyncCtx& ctx, std::string_view entity, clock::Instant at) {
  extension::PullCtx pc;
  pc.entity = std::string(entity);
  pc.registry = &ctx.app.registry();
  pc.now = at;
  if (ctx.hooks.pins) ctx.hooks.pins->put_key(pc);
  return pc;
}

}  // namespace pos_core::sync
