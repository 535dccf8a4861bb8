/*
 * Writes pulled master records and orders into the local database, one page per call. A master
 * page goes through `store_page`, which holds back whatever clashes with an unsent outlet edit;
 * floor pages first run `floor_refresh`, which compares the profile with the last values seen in
 * the meta table and clears what no longer fits. An order page is merged record by record, with
 * its tombstones after the records. Helpers return restaurant results, which the two `apply`
 * methods convert to core results, so the first failure ends the page.
 */
#include "restaurant_core/entities/pulled.hpp"

#include <algorithm>
#include <vector>

#include "pos_core/logging/log.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/outbox.hpp"
#include "restaurant_core/engine/tables.hpp"
#include "restaurant_core/item_images/item_images.hpp"
#include "restaurant_core/pricing/pricing.hpp"
#include "restaurant_core/orders/record.hpp"
#include "restaurant_core/outlet_edit/aggregate.hpp"
#include "restaurant_core/outlet_edit/site_copy.hpp"
#include "restaurant_core/store/events.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/store/meta.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::entities {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::entities"};

RestResult<void> forget_cursor(Connection& conn, std::string_view doctype) {
  TRY(pos_core::repo::outbox::forget_cursor(conn, doctype));
  return {};
}

// The meta value under `key` differs from `value` (or is missing): store it.
RestResult<bool> meta_changed(Connection& conn, std::string_view key, std::string_view value) {
  auto stored = TRY(store::meta(conn, key));
  // An equal value writes nothing. A missing one counts as changed, so the first floor page on a
  // new database also makes the caller clear the dependent records.
  if (stored && *stored == value) return false;
  TRY(store::set_meta(conn, key, value));
  return true;
}

// Records and cursor go together: with the cursor left in place, the next pull would carry on from
// it and the cleared records would not come again.
RestResult<void> clear_entity(Connection& conn, std::string_view entity) {
  TRY(store::clear_masters(conn, entity));
  return forget_cursor(conn, entity);
}

// The outlet-wide state a floor page keeps in step.
RestResult<void> floor_refresh(Connection& conn, const pos_core::repo::profile::Profile& profile) {
  // `section`, and the pointers found through it below, point into this local copy, so it has to
  // live until the function ends.
  const std::optional<json::Value> ext = profile.extension("restaurant");
  const json::Value* section = ext && ext->is_object() ? &*ext : nullptr;

  // A profile without a text outlet leaves the stored outlet and its masters alone.
  if (const json::Value* outlet = section ? section->find("outlet") : nullptr; outlet && outlet->is_string()) {
    auto stored = TRY(store::meta(conn, "outlet"));
    if (!stored || *stored != outlet->as_string()) {
      TRY(store::clear_masters_except(conn, {"expense_category", "expense_supplier"}));
      // With no outlet stored yet, expense records already here are kept. With "Jeddah" stored and
      // "Riyadh Main" in the profile, they belong to the old outlet and go too.
      if (stored) {
        TRY(clear_entity(conn, "expense_category"));
        TRY(clear_entity(conn, "expense_supplier"));
      }
      TRY(store::set_meta(conn, "outlet", outlet->as_string()));
    }
  }

  // Entries that are not text are dropped, so ["ar",7,"fr"] is compared as ["ar","fr"]. The
  // comparison is on the written array, so a new order of the same languages also counts as a
  // change; a missing list is compared as an empty array.
  json::Value languages = json::Value::array();
  if (const json::Value* list = section ? section->find("translation_languages") : nullptr; list && list->is_array())
    for (const json::Value& l : list->as_array())
      if (l.is_string()) languages.push(l);
  if (TRY(meta_changed(conn, "translation_languages", json::to_string(languages))))
    TRY(clear_entity(conn, "item_translation"));

  TRY(outlet_edit::drop_provisional(conn));
  const std::string key =
      pricing::price_lists_key(section ? *section : json::Value(), profile.bootstrap.profile.selling_price_list);
  if (TRY(meta_changed(conn, "pricing_price_lists", key))) TRY(clear_entity(conn, "channel_price"));
  return {};
}

// The enabled kitchen stations from every stored station record.
RestResult<std::set<std::string>> enabled_stations(Connection& conn) {
  std::set<std::string> names;
  for (const json::Value& r : TRY(store::masters(conn, "kitchen_station"))) {
    if (!r.is_object()) continue;
    const json::Value* name = r.find("name");
    if (!name || !name->is_string()) continue;
    // A flag that `values::check` gives no value for counts as not disabled, so the station stays
    // in the set.
    if (!values::check(r.find("disabled")).value_or(false)) names.insert(name->as_string());
  }
  return names;
}

RestResult<void> store_page(Connection& conn, std::string_view entity, const pos_core::erp::wire::PullPage& page,
                            pos_core::clock::Instant now) {
  for (const json::Value& r : page.records) {
    // A record with an unsent outlet edit keeps the edit; the server's copy waits beside it.
    if (TRY(outlet_edit::set_aside(conn, entity, r))) continue;
    if (entity == item_images::kEntity) {
      TRY(item_images::apply(conn, r, now));
      continue;
    }
    TRY(store::upsert_master(conn, entity, r, now));
  }
  // Tombstones come after the records, so a name found in both ends up deleted, unless an unsent
  // edit holds it.
  for (const std::string& t : page.tombstones) {
    if (TRY(outlet_edit::set_aside_tombstone(conn, entity, t))) continue;
    TRY(store::delete_master(conn, entity, t));
  }
  return {};
}

// The pulled order's table letter, moved off a letter another live order at
// the table holds here.
RestResult<void> keep_letters_apart(Connection& conn, engine::model::OrderState& state,
                                    const std::optional<store::OrderRow>& local) {
  static constexpr std::string_view live[] = {"draft", "open", "billed", "paid"};
  // Only an order with a table, a letter and one of these four statuses can clash; any other keeps
  // the server's letter.
  if (!state.table || !state.table_seq || std::find(std::begin(live), std::end(live), state.status) == std::end(live))
    return {};
  std::vector<std::int64_t> taken;
  // The order's own id goes into the query: if its stored row were counted, pulling the same order
  // twice would make it clash with itself.
  for (const auto& o : TRY(store::table_orders(conn, *state.table, state.local_id)))
    if (o.table_seq) taken.push_back(*o.table_seq);
  const std::int64_t pulled = *state.table_seq;
  // Without a clash the server's letter wins, even over a different one stored here.
  if (std::find(taken.begin(), taken.end(), pulled) == taken.end()) return {};
  std::int64_t chosen = 0;
  // A letter given here earlier is kept while it is free at the same table. If this order was
  // moved from 1 to 2 and the server sends 1 again, it stays at 2 and does not change letter with
  // each pull.
  if (local && local->state.table == state.table && local->state.table_seq &&
      std::find(taken.begin(), taken.end(), *local->state.table_seq) == taken.end()) {
    chosen = *local->state.table_seq;
  } else {
    chosen = engine::free_letter(taken, 0);
  }
  state.table_seq = chosen;
  if (state.table_order_label) {
    // Cutting at the last dash keeps dashes inside the table's name: "T-1-A" with 2 chosen becomes
    // "T-1-B". A label without a dash has no letter part to replace, so it is removed.
    const auto dash = state.table_order_label->rfind('-');
    if (dash == std::string::npos)
      state.table_order_label.reset();
    else
      state.table_order_label = state.table_order_label->substr(0, dash) + "-" + engine::seq_letters(chosen);
  }
  kLog.info("another order at the table has this letter: kept apart here",
            {pos_core::logging::text("order", state.local_id), pos_core::logging::text("table", *state.table),
             pos_core::logging::num("from", pulled), pos_core::logging::num("to", chosen)});
  return {};
}

}  // namespace

bool MasterEntity::optional() const {
  static constexpr std::string_view optional_ones[] = {"kitchen_printer", "item_translation", "delivery_driver",
                                                       "service_provider", "channel_price", "item_image"};
  return std::find(std::begin(optional_ones), std::end(optional_ones), name_) != std::end(optional_ones);
}

pos_core::Result<void> MasterEntity::apply(Connection& conn, const pos_core::erp::wire::PullPage& page,
                                           const pos_core::extension::PullCtx& ctx) const {
  // This has to run before the page is stored: a changed outlet clears the floors as well, and
  // would take the new page's records with it.
  if (name_ == "restaurant_floor") {
    const auto* profile = TRY(ctx.require_profile());
    TRY(error::to_core_result(floor_refresh(conn, *profile)));
  }
  // The page is reported as applied, though neither its records nor its tombstones are used.
  if (name_ == "kitchen_printer" && shared_->skip_kitchen_printers()) return {};
  TRY(error::to_core_result(store_page(conn, name_, page, ctx.now)));
  // The set is read back from the store after the page is written, because a page need not name
  // every station.
  if (name_ == "kitchen_station") shared_->set_kitchen_stations(TRY(error::to_core_result(enabled_stations(conn))));
  return {};
}

pos_core::Result<void> OrderEntity::apply(Connection& conn, const pos_core::erp::wire::PullPage& page,
                                          const pos_core::extension::PullCtx& ctx) const {
  // The role is read once and holds for the whole page. It decides only how records are treated;
  // the tombstone loop does not look at it.
  const auto role = TRY(pos_core::repo::device::role(conn));
  std::vector<std::string> changed;
  for (const json::Value& pulled : page.records) {
    json::Value copy = pulled;
    if (copy.is_object()) {
      const json::Value* id = copy.find("local_id");
      const json::Value* name = copy.find("name");
      // An order without a text local id takes the server's name as its id, so {"name":"RO-9"} is
      // stored under "RO-9".
      if ((!id || !id->is_string()) && name) copy.set("local_id", *name);
    }
    auto record = record::read_order(copy);
    // One unreadable record fails the whole page, on a paired till too, since reading comes before
    // the role check.
    if (!record) return pos_core::error::fail(pos_core::error::internal("invalid restaurant_order record: " + record.error()));
    const std::string& id = record->local_id;
    if (role == pos_core::types::TillRole::Terminal) {
      shared_->mark_refresh(id);
      continue;
    }
    // The server's copy lacks these changes, so storing it would undo them here. A skipped order
    // is not reported as changed.
    if (TRY(error::to_core_result(store::unsent_events(conn, id))) > 0) continue;
    const pos_core::Decimal pulled_total =
        record::dec(record->invoiced_total, "invoiced_total").value_or(pos_core::Decimal{});
    auto local = TRY(error::to_core_result(store::load_order(conn, id)));
    // With 50 invoiced here and 20 on the server, storing the pulled state would put the total
    // back to 20 while the bill is still under way. Once no invoice is in flight, the server's
    // lower total is accepted. An unreadable pulled total counts as zero.
    if (local && local->state.invoiced_total > pulled_total && TRY(error::to_core_result(store::invoice_in_flight(conn, id)))) continue;
    // The profile is asked for only when an order is about to be stored, so skipped orders and a
    // paired till's records do not need one.
    const auto* profile = TRY(ctx.require_profile());
    auto state = TRY(error::to_core_result(record::state_from_record(*record, profile->bootstrap.profile.name)));
    // `local` was loaded before the save, which replaces the letter it holds. Each order is saved
    // before the next is looked at, so two orders of one page with the same letter are kept apart
    // as well.
    TRY(error::to_core_result(keep_letters_apart(conn, state, local)));
    TRY(error::to_core_result(store::save_order(conn, state, ctx.now)));
    // The row must exist by now: for an order new to this till, an update before the save would
    // match nothing.
    TRY(conn.execute("UPDATE rest_order SET server_modified = ?2 WHERE local_id = ?1", id, record->modified));
    TRY(error::to_core_result(store::set_order_sync(conn, id, "synced", std::nullopt, record->name, ctx.now)));
    changed.push_back(id);
  }
  for (const std::string& gone : page.tombstones) {
    // Tombstones are matched against the local id, not the server's name. An id that has no row
    // here is still reported as changed.
    if (TRY(error::to_core_result(store::unsent_events(conn, gone))) != 0) continue;
    TRY(conn.execute("DELETE FROM rest_order WHERE local_id = ?1", gone));
    TRY(conn.execute("DELETE FROM rest_bill WHERE order_local_id = ?1", gone));
    changed.push_back(gone);
  }
  // Reported once, after both loops, so a page that fails on the way adds nothing to the list.
  if (!changed.empty()) shared_->append_changed(changed);
  return {};
}

}  // namespace restaurant_core::entities
