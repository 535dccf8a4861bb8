/*
 * Pulls the till's reference data from the server, checks it and stores it as the profile,
 * replacing the transport's credentials when the server calls for it. bootstrap_refresh leads: it
 * fetches, re-keys if needed, validates, takes the terminal secrets out of the answer or hands
 * them to a hook, then saves. It returns the transport to use from then on, which may be a new
 * one, or nothing once the app has been told of the failure. rekey_now is for a server that
 * demands a new key and ends the run on failure; rekey_if_asked is optional and falls back to the
 * present key.
 */
#include "pos_core/sync/bootstrap.hpp"

#include <utility>

#include "pos_core/erp/decode.hpp"
#include "pos_core/erp/wire/bootstrap.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/profile.hpp"

namespace pos_core::sync {

namespace {

constexpr logging::Target kLog{"pos_core::sync"};

struct Fetched {
  erp::wire::Bootstrap bootstrap;
  json::Value answer;
};

erp::ErpResult<Fetched> fetch(const erp::ErpTransport& transport, std::string_view device_id) {
  json::Value params = json::Value::object();
  params.push_member("device_id", std::string(device_id));
  auto answer = transport.call("device.get_bootstrap", params);
  if (!answer) return std::unexpected(std::move(answer).error());
  auto bootstrap = erp::decode<erp::wire::Bootstrap>(*answer);
  if (!bootstrap) return std::unexpected(std::move(bootstrap).error());
  // The raw answer is kept beside the decoded form because key_kind is read from it and the save
  // takes both.
  return Fetched{std::move(*bootstrap), std::move(*answer)};
}

bool asks_for_device_key(const json::Value& answer) {
  const json::Value* kind = answer.is_object() ? answer.find("key_kind") : nullptr;
  return kind && kind->is_string() && kind->as_string() == "user";
}

Result<TransportHandle> exchange(const SyncCtx& ctx, const TransportHandle& transport) {
  // A missing hook is an Internal error, not Offline, so rekey_now ends in NeedsAttention and
  // rekey_if_asked notes the attempt.
  if (!ctx.hooks.rekey_credentials) return error::fail(error::internal(std::string(kNoKeyExchange)));
  return ctx.hooks.rekey_credentials(transport);
}

}  // namespace

// Edits the answer in place. Entries of an unexpected shape are skipped, and the other config
// members stay.
void drop_terminal_tokens(json::Value& answer) {
  json::Value* terminals = answer.is_object() ? answer.find("payment_terminals") : nullptr;
  if (!terminals || !terminals->is_array()) return;
  for (json::Value& t : terminals->as_array()) {
    json::Value* config = t.is_object() ? t.find("config") : nullptr;
    if (!config || !config->is_object()) continue;
    auto& members = config->as_object();
    std::erase_if(members, [](const json::Member& m) { return m.key == "security_token"; });
  }
}

std::optional<TransportHandle> bootstrap_refresh(const SyncCtx& ctx, TransportHandle transport,
                                                 std::string_view device_id) {
  app::PosApp& app = ctx.app;
  app.set_phase(types::SyncPhase::PullingReference);
  auto fetched = fetch(*transport, device_id);
  if (!fetched && fetched.error().kind == erp::ErpError::RekeyRequired) {
    auto replaced = rekey_now(ctx, transport);
    if (!replaced) return std::nullopt;
    transport = std::move(*replaced);
    // One retry only: a second RekeyRequired is handled below like any other transport error.
    fetched = fetch(*transport, device_id);
  }
  if (!fetched) {
    app.on_transport_error(fetched.error());
    return std::nullopt;
  }
  // The answer already fetched is still used; only later calls go through the new transport.
  if (asks_for_device_key(fetched->answer)) transport = rekey_if_asked(ctx, transport);

  app.sync().set_online(true);
  app.sync().touch_contact(ctx.now());
  // Validation comes before the save, so a rejected bootstrap leaves the stored profile as it was.
  // The till already counts as online, since the server did answer.
  if (auto valid = repo::profile::validate_bootstrap(fetched->bootstrap); !valid) {
    app.stop(types::SyncPhase::NeedsAttention, valid.error().message);
    return std::nullopt;
  }
  // This has to come before the save, which stores the answer as it stands after this step.
  if (ctx.hooks.stash_terminal_secrets)
    ctx.hooks.stash_terminal_secrets(fetched->bootstrap, fetched->answer);
  else
    drop_terminal_tokens(fetched->answer);
  const clock::Instant fetched_at = ctx.now();
  auto saved = app.with_db([&](db::Connection& c) {
    return repo::profile::save(c, fetched->bootstrap, fetched->answer, fetched_at);
  });
  if (!saved) {
    app.stop(types::SyncPhase::Backoff, saved.error().message);
    return std::nullopt;
  }
  return transport;
}

std::optional<TransportHandle> rekey_now(const SyncCtx& ctx, const TransportHandle& transport) {
  auto replaced = exchange(ctx, transport);
  if (replaced) return std::move(*replaced);
  const CoreError& e = replaced.error();
  kLog.warn("re-key failed: " + e.message);
  if (e.kind == ErrorKind::Offline) {
    ctx.app.sync().set_online(false);
    ctx.app.stop(types::SyncPhase::Offline, e.message);
  } else {
    // An error other than Offline doesn't count as lost contact, so the till shows online but
    // needing attention.
    ctx.app.sync().set_online(true);
    ctx.app.stop(types::SyncPhase::NeedsAttention, erp::ErpError::rekey_required().display() + ": " + e.message +
                                                       "; update this till or sign in again");
  }
  return std::nullopt;
}

TransportHandle rekey_if_asked(const SyncCtx& ctx, const TransportHandle& transport) {
  auto role = ctx.app.with_db([](db::Connection& c) { return repo::device::role(c); });
  const clock::Instant now = ctx.now();
  const auto last = ctx.app.sync().last_rekey_attempt();
  if (role && *role == types::TillRole::Terminal) return transport;
  // An attempt dated in the future, as after the clock was set back, doesn't block; otherwise the
  // till might wait far longer than the spacing.
  if (last && *last <= now && now < add(*last, kRekeyRetrySpacing)) return transport;
  auto replaced = exchange(ctx, transport);
  if (replaced) return std::move(*replaced);
  // Being offline is not noted as an attempt, so the next refresh may try again without waiting
  // out the spacing.
  if (replaced.error().kind == ErrorKind::Offline) return transport;
  ctx.app.sync().set_last_rekey_attempt(now);
  kLog.info("this till keeps the key it has: " + replaced.error().message);
  return transport;
}

}  // namespace pos_core::sync
