/*
 * Carries an outlet edit through its outbox life: acceptance by the server, relay through the hub,
 * refusal and dismissal. The handler methods are thin wrappers that pass the type they were built
 * with to the free functions here, which do the database work and branch on that type. The
 * functions share rows in rest_meta: an acceptance turns a "provisional:" mark to "accepted", and
 * drop_provisional later consumes that mark once the server's own prices are stored. A failing
 * step returns its error at once, and nothing here undoes the writes made before it.
 */
#include "restaurant_core/outlet_edit/aggregate.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "pos_core/logging/log.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/hub/paired.hpp"
#include "restaurant_core/outlet_edit/apply.hpp"
#include "restaurant_core/outlet_edit/edits.hpp"
#include "restaurant_core/outlet_edit/site_copy.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::outlet_edit {

namespace json = pos_core::json;
namespace logging = pos_core::logging;
using pos_core::db::Connection;
using values::member;
using values::trimmed_text;

namespace {

constexpr logging::Target kLog{"restaurant_core::outlet_edit"};
constexpr std::string_view kNotesKey = "outlet_edit_notes";

// Merges the new notes behind the stored ones and writes the whole list back as one JSON array,
// oldest first. The order matters because trimming takes from the front.
RestResult<void> keep_notes(Connection& conn, const std::vector<std::string>& notes) {
  std::vector<std::string> kept;
  if (auto stored = TRY(store::meta(conn, kNotesKey))) {
    auto parsed = json::parse(*stored);
    // The stored value counts only if it is an array made up entirely of strings. One other
    // element, as in ["old",5], discards the whole old list, and as_string below relies on that
    // check.
    const bool texts = parsed && parsed->is_array() &&
                       std::all_of(parsed->as_array().begin(), parsed->as_array().end(),
                                   [](const json::Value& v) { return v.is_string(); });
    if (texts)
      for (const json::Value& v : parsed->as_array()) kept.push_back(v.as_string());
  }
  kept.insert(kept.end(), notes.begin(), notes.end());
  // With 60 notes and a limit of 50, the first 10 are erased. The size test has to come first,
  // since a shorter list would put the end iterator before begin().
  if (kept.size() > kMaxNotes) kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(kMaxNotes));
  json::Value list = json::Value::array();
  for (auto& n : kept) list.push(std::move(n));
  return store::set_meta(conn, kNotesKey, json::to_string(list));
}

RestResult<void> synced(Connection& conn, std::string_view type, std::string_view id,
                        const std::optional<json::Value>& result) {
  // The server has the record as edited: a copy kept from before is stale,
  // unless a later edit of it is still unsent (pulls keep the copy up to
  // date meanwhile, and a refusal of that edit still needs it).
  auto unsent = conn.query_int64(
      "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 AND state <> 'done'",
      type, id);
  if (!unsent) return error::fail(RestError(unsent.error()));
  if (unsent->value_or(0) == 0) TRY(forget_site_copy(conn, type, id));
  if (type == kItemType) {
    // Only an existing mark is changed. An edit of an item without one must not create it, or
    // drop_provisional would pick that item up as well.
    const std::string key = "provisional:" + std::string(id);
    if (TRY(conn.query_int64("SELECT COUNT(*) FROM rest_meta WHERE key = ?1", key)).value_or(0) > 0)
      TRY(store::set_meta(conn, key, "accepted"));
  } else if (type == kProviderType && result) {
    // The key is built from the name in the server's result, not from the local id, so a result
    // without a text name leaves the pending mark in place.
    if (const json::Value* name = member(*result, "name"); name && name->is_string())
      TRY(store::set_meta(conn, "provider_pending:" + name->as_string(), std::nullopt));
  }
  std::vector<std::string> notes;
  // A missing result, a missing "notes" member or one that is not a list all end as no notes;
  // elements that are not text are skipped.
  if (const json::Value* list = result ? member(*result, "notes") : nullptr; list && list->is_array())
    for (const json::Value& n : list->as_array())
      if (n.is_string()) notes.push_back(n.as_string());
  if (notes.empty()) return {};
  for (const std::string& n : notes)
    kLog.info("ERPNext: " + n, {logging::text("document", id), logging::text("kind", type)});
  return keep_notes(conn, notes);
}

// Checks the device, then the profile, then the approver's role, and writes only after all three
// pass. The dependency is looked up last, once the edit has been applied.
RestResult<pos_core::extension::HubAcceptance> accept(Connection& conn, std::string_view type,
                                                      const pos_core::extension::PushedEvent& event,
                                                      pos_core::clock::Instant now) {
  // device_type is optional, and an absent one compares unequal to the till type, so a push
  // without a type is refused too.
  if (event.device_type != paired::kTillType)
    return error::fail(
        RestError(ErrorCode::Validation, "Only a restaurant till changes tables, menu items and service providers"));
  auto profile = pos_core::repo::profile::load(conn);
  if (!profile) return error::fail(RestError(profile.error()));
  if (!*profile) return error::fail(RestError(ErrorCode::Server, "The outlet hub is not set up"));
  const json::Value settings = (*profile)->extension("restaurant").value_or(json::Value(nullptr));
  // A missing approver becomes the empty string and goes through the same staff lookup, so it is
  // refused like an unknown name.
  const std::string approver = trimmed_text(member(event.payload, "approved_by")).value_or("");
  const auto roles = env::void_approver_roles(settings);
  const auto staff = TRY(env::staff_roles(conn));
  const auto found = staff.find(approver);
  // One role in common between the approver and the configured list is enough; an approver not
  // found in staff fails before the roles are read.
  const bool approves = found != staff.end() && std::any_of(found->second.begin(), found->second.end(), [&](const auto& r) {
                          return std::find(roles.begin(), roles.end(), r) != roles.end();
                        });
  if (!approves) {
    std::string joined;
    // Roles A and B come out as "A or B" in the refusal text.
    for (const auto& r : roles) joined += (joined.empty() ? "" : " or ") + r;
    return error::fail(RestError(ErrorCode::Validation, approver + " may not change the outlet's tables and menu (needs the " +
                                                            joined + " role)"));
  }
  if (type == kProviderType) {
    TRY(apply_provider(conn, event.payload, now));
  } else if (type == kTableType) {
    TRY(apply_table(conn, event.payload, now));
  } else {
    // Every type other than provider and table is handled as an item. The price step runs before
    // apply_item, so its refusal leaves the item unapplied, and apply_item sees the copy as that
    // step left it.
    json::Value copy = event.payload;
    const std::string code = trimmed_text(member(copy, "local_id")).value_or("");
    TRY(shared_provider_prices(conn, **profile, settings, code, approver, copy));
    TRY(apply_item(conn, **profile, settings, copy, now));
  }
  auto latest = pos_core::repo::outbox::latest_for(conn, type, event.local_id);
  if (!latest) return error::fail(RestError(latest.error()));
  std::optional<std::string> depends_on;
  // A finished predecessor needs no waiting for, so only an event in another state is named as the
  // dependency.
  if (*latest && (*latest)->state != pos_core::types::OutboxState::Done) depends_on = (*latest)->event_id;
  return pos_core::extension::HubAcceptance{label(type, event.payload) + " · " + event.device_short.value_or(""),
                                            depends_on};
}

// A server record whose copy was kept gets it back; a record only this
// till made ("T-", "M-") is switched off; any other is left as it is, since
// the server still has it and will not send it again.
RestResult<void> dismissed_record(Connection& conn, std::string_view type, std::string_view id,
                                  pos_core::clock::Instant now) {
  // Refused before anything is read or written, so the provider's record stays as the edit left
  // it.
  if (type == kProviderType)
    return error::fail(RestError(ErrorCode::Validation, "A refused " + std::string(type) +
                                                            " cannot be dismissed; fix it in tavelo erp and retry it"));
  // A restored copy ends the work here. The prefix checks below therefore only see records that
  // had no copy to restore.
  if (TRY(restore_site_copy(conn, type, id, now))) return {};
  if (type == kTableType && id.starts_with("T-")) {
    auto table = TRY(store::master(conn, "restaurant_table", id));
    // A table that is no longer stored counts as dismissed already, not as an error.
    if (!table || !table->is_object()) return {};
    table->set("active", 0);
    return store::upsert_master(conn, "restaurant_table", *table, now);
  }
  if (type == kItemType && id.starts_with("M-")) {
    if (auto done = conn.execute("UPDATE item SET disabled = 1 WHERE item_code = ?1", id); !done)
      return error::fail(RestError(done.error()));
  }
  return {};
}

// The server's own undated plain price row for the item is stored.
RestResult<bool> site_plain_stored(Connection& conn, std::string_view code) {
  // NULL and empty dates both count as undated through COALESCE. A row with either date set does
  // not count, since it may not apply on every day.
  auto n = conn.query_int64(
      "SELECT COUNT(*) FROM item_price WHERE item_code = ?1 AND name NOT LIKE 'LOCAL-%' "
      "AND COALESCE(valid_from, '') = '' AND COALESCE(valid_upto, '') = ''",
      code);
  if (!n) return error::fail(RestError(n.error()));
  return n->value_or(0) > 0;
}

}  // namespace

void OutletEditAggregate::set_clock(std::shared_ptr<const pos_core::clock::Clock> clock) const {
  std::lock_guard lock(clock_mu_);
  clock_ = std::move(clock);
}

pos_core::clock::Instant OutletEditAggregate::now() const {
  std::lock_guard lock(clock_mu_);
  // Until set_clock has run this is a default-constructed Instant, so the clock has to be set
  // before edits are accepted or dismissed.
  return clock_ ? clock_->now() : pos_core::clock::Instant{};
}

std::vector<std::string> OutletEditAggregate::operations() const { return {std::string(kUpsert)}; }

pos_core::Result<void> OutletEditAggregate::on_synced(Connection& conn, std::string_view local_id,
                                                      const pos_core::extension::SyncedDoc& doc,
                                                      pos_core::clock::Instant) const {
  return error::to_core_result(synced(conn, type_, local_id, doc.result));
}

pos_core::Result<void> OutletEditAggregate::set_state(Connection&, std::string_view local_id,
                                                      pos_core::types::DocSyncState state,
                                                      std::optional<std::string_view> error,
                                                      pos_core::clock::Instant) const {
  // Refusals are only logged; no state passed in here changes the database.
  if (state == pos_core::types::DocSyncState::Blocked)
    kLog.warn("outlet change refused: " + std::string(error.value_or("refused")),
              {logging::text("document", local_id), logging::text("kind", type_)});
  return {};
}

pos_core::Result<pos_core::extension::HubAcceptance> OutletEditAggregate::hub_accept(
    Connection& conn, const pos_core::extension::PushedEvent& event) const {
  return error::to_core_result(accept(conn, type_, event, now()));
}

pos_core::Result<pos_core::extension::DismissPlan> OutletEditAggregate::on_dismissed(
    pos_core::extension::Dismissal& dismissal, const pos_core::repo::outbox::BlockedEvent& dismissed) const {
  Connection& conn = dismissal.conn;
  const std::string& id = dismissed.aggregate_local_id;
  // This runs before the log line and the plan, so a record that cannot be dismissed yields
  // neither.
  TRY(error::to_core_result(dismissed_record(conn, type_, id, now())));
  kLog.info("refused outlet change dismissed: " + dismissal.reason,
            {logging::text("document", id), logging::text("kind", type_),
             logging::text("approved_by", dismissal.approved_by)});
  auto plan = pos_core::extension::DismissPlan::dismiss_all();
  for (const auto& later : dismissal.later) {
    auto head = TRY(pos_core::repo::outbox::get(conn, later.event_id));
    // The plan starts as dismissing everything, and events to be spared are listed in release.
    // Both type and id must match to go along with the dismissed one; an event that is no longer
    // found is released.
    if (!head || head->aggregate_type != type_ || head->aggregate_local_id != id) plan.release.insert(later.event_id);
  }
  return plan;
}

// Can be run again and again: each run removes the LOCAL- rows that have a server counterpart by
// then, and an item keeps its mark until a run leaves none behind.
RestResult<void> drop_provisional(Connection& conn) {
  std::vector<std::string> ids;
  {
    // "provisional:" is 12 characters long, so the id starts at position 13: "provisional:M-1"
    // gives "M-1". The ids are collected first and the statement is closed at the end of this
    // block, before rows of the same table are deleted.
    auto st = conn.prepare("SELECT substr(key, 13) FROM rest_meta WHERE key LIKE 'provisional:%' AND value = 'accepted'");
    if (!st) return error::fail(RestError(st.error()));
    while (true) {
      auto more = st->step();
      if (!more) return error::fail(RestError(more.error()));
      if (!*more) break;
      ids.push_back(st->text(0));
    }
  }
  if (ids.empty()) return {};
  // One read of the channel rows: the server's undated (item, list) pairs,
  // and each item's LOCAL- rows with their list.
  std::set<std::pair<std::string, std::string>> site_rows;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> local_rows;
  for (const json::Value& r : TRY(store::masters(conn, "channel_price"))) {
    const std::string name = trimmed_text(member(r, "name")).value_or("");
    const std::string item = trimmed_text(member(r, "item_code")).value_or("");
    const std::string list = trimmed_text(member(r, "price_list")).value_or("");
    if (!name.starts_with("LOCAL-")) {
      // A dated server row is passed over, because it could not stand in for an undated local
      // price outside its dates.
      if (!trimmed_text(member(r, "valid_from")) && !trimmed_text(member(r, "valid_upto"))) site_rows.emplace(item, list);
    } else if (name.starts_with("LOCAL-" + item + "-")) {
      local_rows[item].emplace_back(name, list);
    }
  }
  for (const std::string& id : ids) {
    bool left = false;
    // The plain price row.
    const std::string plain = "LOCAL-" + id + "-default";
    auto has_plain = conn.query_int64("SELECT COUNT(*) FROM item_price WHERE item_code = ?1 AND name = ?2", id, plain);
    if (!has_plain) return error::fail(RestError(has_plain.error()));
    if (has_plain->value_or(0) > 0) {
      // The local price goes only when the server's is stored, so the item is not left without a
      // plain price in between.
      if (TRY(site_plain_stored(conn, id))) {
        if (auto done = conn.execute("DELETE FROM item_price WHERE item_code = ?1 AND name = ?2", id, plain); !done)
          return error::fail(RestError(done.error()));
      } else {
        left = true;
      }
    }
    if (auto local = local_rows.find(id); local != local_rows.end())
      for (const auto& [name, list] : local->second) {
        // A local row without a price list has no pair to look for, so the server's plain price
        // decides for it instead.
        if (list.empty() ? TRY(site_plain_stored(conn, id)) : site_rows.contains({id, list}))
          TRY(store::delete_master(conn, "channel_price", name));
        else
          left = true;
      }
    // The mark stays while a local row remains, which is what brings the item back on the next
    // run.
    if (left) continue;
    if (auto done = conn.execute("DELETE FROM rest_meta WHERE key = ?1", "provisional:" + id); !done)
      return error::fail(RestError(done.error()));
  }
  return {};
}

}  // namespace restaurant_core::outlet_edit
