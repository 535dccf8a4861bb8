/*
 * Fetches the server's changes entity by entity and stores them page by page. pull_phase walks the
 * registry's entities; for each one pull_entity reads the stored mark, requests the page after it
 * and hands the answer to apply_page, which writes the records and the new cursor in one
 * transaction. The next request reads the mark afresh, so the stored cursor is what carries
 * progress from page to page and from cycle to cycle. Since the request runs outside the database
 * step, apply_page checks that the mark has not changed meanwhile.
 */
#include "pos_core/sync/pull.hpp"

#include <optional>
#include <set>
#include <string>

#include "pos_core/erp/decode.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/ids.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/sync/pin_seal.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::sync {

namespace {

constexpr logging::Target kLog{"pos_core::sync"};

// Compared in lower case, so the server's capitals do not matter.
bool says_not_offered(std::string_view message) {
  const std::string lower = text::lower(message);
  return lower.find("unknown entity") != std::string::npos || lower.find("unsupported entity") != std::string::npos;
}

// A first pull sends the cursor as null. The pin_seal member is left out when the flag is false,
// not sent as 0.
json::Value pull_params(std::string_view device_id, std::string_view entity, const std::optional<std::string>& cursor,
                        bool seal) {
  json::Value p = json::Value::object();
  p.push_member("device_id", std::string(device_id));
  p.push_member("entity", std::string(entity));
  p.push_member("cursor", cursor ? json::Value(*cursor) : json::Value());
  p.push_member("limit", kPullPageLimit);
  if (seal) p.push_member("pin_seal", 1);
  return p;
}

erp::ErpResult<erp::wire::PullPage> fetch_page(const erp::ErpTransport& transport, const json::Value& params) {
  auto answer = transport.call("sync.pull_changes", params);
  if (!answer) return std::unexpected(std::move(answer).error());
  return erp::decode<erp::wire::PullPage>(std::move(*answer));
}

// Done moves on to the next entity, even after a page that could not be applied; Stopped ends the
// whole phase.
enum class EntityEnd { Done, Stopped };

EntityEnd pull_entity(const SyncCtx& ctx, const erp::ErpTransport& transport, std::string_view device_id,
                      const extension::PullEntity& entity, const std::string& run_id) {
  app::PosApp& app = ctx.app;
  const std::string name(entity.name());
  // The cursors sent for this entity in this run: a page that leads back to
  // one of them would have the pull go round in a circle.
  std::set<std::optional<std::string>> sent;
  // Bounds the requests spent on one entity in a cycle. A page dropped after a reset counts too,
  // as continue also moves the counter.
  for (int request = 0; request < kPullRequestsPerEntity; ++request) {
    if (ctx.cancelled()) return EntityEnd::Stopped;
    auto mark = app.with_db([&](db::Connection& c) { return repo::outbox::pull_mark(c, name); });
    if (!mark) {
      app.stop(types::SyncPhase::Backoff, mark.error().message);
      return EntityEnd::Stopped;
    }
    const std::optional<std::string>& cursor = mark->cursor;
    sent.insert(cursor);
    auto page = fetch_page(transport, pull_params(device_id, name, cursor, pin_seal_flag(ctx)));
    if (!page) {
      if (entity.optional() && entity_not_offered(page.error())) {
        kLog.info("server does not offer this entity: " + page.error().display(), {logging::text("entity", name)});
        const clock::Instant now = ctx.now();
        auto handled = app.with_db([&](db::Connection& c) { return entity.on_unsupported(c, now); });
        if (!handled) {
          app.stop(types::SyncPhase::Backoff, handled.error().message);
          return EntityEnd::Stopped;
        }
        return EntityEnd::Done;
      }
      app.on_transport_error(page.error());
      return EntityEnd::Stopped;
    }
    // Taken once, so everything stored from this page carries the same time.
    const clock::Instant page_time = ctx.now();
    // Has to come before page_context, which reads the key in force; in the other order this page
    // would be applied with the previous key.
    if (page->pin_seal_key) adopt_master_pin_key(ctx, *page->pin_seal_key);
    extension::PullCtx base = page_context(ctx, name, page_time);
    auto applied = app.with_db([&](db::Connection& c) {
      return apply_page(c, app.registry(), name, *page, std::move(base), run_id, ctx.hooks.branch.get(), *mark);
    });
    if (applied && !*applied) {
      // The cursors were reset while the page was on its way (the till was
      // made the hub, set up again...): the page is dropped and the entity
      // asked again from where it stands now, unless the link changed too,
      // in which case the next cycle asks on the new one.
      kLog.info("pulled page dropped: the pull was reset meanwhile", {logging::text("entity", name)});
      // Compares the object itself: a replaced transport means the rest of this phase would still
      // be talking over the old link.
      if (app.transport().get() != &transport) return EntityEnd::Stopped;
      // After a reset the pull may rightly pass the same cursors again, which the check below
      // would otherwise take for a circle.
      sent.clear();
      continue;
    }
    if (!applied) {
      // Nothing of the page was kept and its cursor stays, so the same page
      // is asked for again next time; the other entities are pulled on.
      const std::string text =
          text::clip("Could not apply " + name + " changes: " + applied.error().message, erp::kMaxErrorTextChars);
      kLog.warn("pulled page refused: " + text, {logging::text("entity", name)});
      app.sync().note_pull_refused(name, text);
      return EntityEnd::Done;
    }
    app.sync().clear_pull_refused(name);
    const clock::Instant progress = ctx.now();
    app.sync().update_times([&](SyncTimes& t) { t.progress = progress; });
    if (!page->has_more || !page->next_cursor) return EntityEnd::Done;
    // If "a" and then "b" were sent, a page leading back to "a" ends the entity with a warning. A
    // page that names the cursor just sent ends it quietly.
    if (sent.contains(page->next_cursor)) {
      if (cursor != page->next_cursor)
        kLog.warn("pull cursor came back to an earlier one; entity left until the next sync",
                  {logging::text("entity", name), logging::text("cursor", *page->next_cursor)});
      return EntityEnd::Done;
    }
  }
  return EntityEnd::Done;
}

}  // namespace

// Tells a server that lacks the entity from a real failure. A rejection with ValidationError
// counts whatever its text, while a server error counts only by its wording; connection and login
// failures do not count. pull_entity consults this for optional entities only.
bool entity_not_offered(const erp::ErpError& error) {
  switch (error.kind) {
    case erp::ErpError::Server:
      return says_not_offered(error.message);
    case erp::ErpError::Rejected:
      return error.exc_type == "ValidationError" || says_not_offered(error.message);
    default:
      return false;
  }
}

bool pull_phase(const SyncCtx& ctx, const erp::ErpTransport& transport, std::string_view device_id) {
  ctx.app.set_phase(types::SyncPhase::PullingChanges);
  // One id for all entities of this phase, saved beside each cursor.
  const std::string run_id = repo::new_id();
  for (const auto& entity : ctx.app.registry().entities)
    if (pull_entity(ctx, transport, device_id, *entity, run_id) == EntityEnd::Stopped) return true;
  return false;
}

// Returns the number of records and tombstones applied, an empty optional when the mark is no
// longer the one the page was asked with, or an error. Only the first of these commits.
Result<std::optional<std::size_t>> apply_page(db::Connection& conn, const extension::Registry& registry,
                                              std::string_view entity, const erp::wire::PullPage& page,
                                              extension::PullCtx base, std::string_view run_id,
                                              const BranchStore* branch, const repo::outbox::PullMark& asked) {
  auto handler = registry.entity(entity);
  if (!handler) return error::fail(error::internal("unknown entity " + std::string(entity)));
  base.entity = std::string(entity);
  base.registry = &registry;
  auto tx = TRY(db::Tx::begin(conn));
  // Read inside the transaction, so the mark cannot pass this check and then change before the new
  // cursor is saved.
  if (TRY(repo::outbox::pull_mark(conn, entity)) != asked) return std::optional<std::size_t>{};
  base.profile = TRY(repo::profile::load(conn));
  TRY(handler->apply(conn, page, base));
  // Only a hub keeps pages for its tills. A failure here also gives up the page just applied, so
  // hub and tills do not drift apart.
  if (handler->relayed() && branch && TRY(repo::device::role(conn)) == types::TillRole::Hub)
    TRY(branch->relay_page(conn, entity, page, base));
  std::optional<std::string_view> next;
  if (page.next_cursor) next = *page.next_cursor;
  // Saved in the same transaction as the records: the cursor cannot move past a page that was not
  // stored.
  TRY(repo::outbox::save_cursor(conn, entity, next, base.now, run_id));
  TRY(tx.commit());
  return std::optional<std::size_t>(page.records.size() + page.tombstones.size());
}

}  // namespace pos_core::sync
