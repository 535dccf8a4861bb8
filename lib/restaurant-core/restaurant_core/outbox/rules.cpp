#include "restaurant_core/outbox/rules.hpp"

#include <fmt/format.h>

#include "pos_core/logging/log.hpp"

namespace restaurant_core::outbox {

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::outbox"};

constexpr std::string_view kOrderLocalId = "'$.extensions.tavelo_restaurant.order_local_id'";

// Chain rows y and z touch. Written as four equalities: an IN list of
// column values would be built as a temporary table at every evaluation.
std::string touches(std::string_view z, std::string_view y) {
  return fmt::format(
      "({0}.order_key = {1}.order_key OR {0}.order_key = {1}.target_key OR {0}.target_key = {1}.order_key "
      "OR {0}.target_key = {1}.target_key)",
      z, y);
}

// The dependency of the sync_outbox row being updated, whose chain row is y:
// a kept dependency outside the chain, else the nearest earlier stopped row
// touching y when y is held (a bill never only behind a change refused for
// good: see held_sales), else the nearest earlier row that is not stopped;
// NULL without a chain row or such a row.
// Some chain row is stuck (the partial index rest_chain_stuck answers it).
constexpr std::string_view kAnyStuck = "EXISTS (SELECT 1 FROM rest_chain WHERE stuck = 1)";

std::string dep_text() {
  return fmt::format(
      "CASE WHEN sync_outbox.depends_on_event_id IS NOT NULL "
      "AND NOT EXISTS (SELECT 1 FROM rest_chain AS k WHERE k.event_id = sync_outbox.depends_on_event_id) "
      "AND EXISTS (SELECT 1 FROM sync_outbox AS d WHERE d.event_id = sync_outbox.depends_on_event_id "
      "AND d.state <> 'done') "
      "THEN sync_outbox.depends_on_event_id "
      // Nothing stopped: the previous chain row.
      "WHEN NOT {3} THEN (SELECT z.event_id FROM rest_chain AS z WHERE z.sequence_no < "
      "(SELECT y.sequence_no FROM rest_chain AS y WHERE y.event_id = sync_outbox.event_id) "
      "ORDER BY z.sequence_no DESC LIMIT 1) "
      "ELSE (SELECT CASE WHEN CASE WHEN sync_outbox.aggregate_type = 'Sales Invoice' THEN y.event_id IN {4} "
      "ELSE y.event_id IN {0} END "
      "THEN (SELECT z.event_id FROM rest_chain AS z WHERE z.sequence_no < y.sequence_no AND {2} "
      "AND z.event_id IN {1} ORDER BY z.sequence_no DESC LIMIT 1) "
      "ELSE (SELECT z.event_id FROM rest_chain AS z WHERE z.sequence_no < y.sequence_no "
      "AND z.event_id NOT IN {1} ORDER BY z.sequence_no DESC LIMIT 1) END "
      "FROM rest_chain AS y WHERE y.event_id = sync_outbox.event_id) END",
      stopped("via = 1"), stopped("1"), touches("z", "y"), kAnyStuck, held_sales());
}

const std::string& dep() {
  static const std::string text = dep_text();
  return text;
}

// The chain rows whose dependency can change when the event `x` (a row alias
// whose chain row was just added, changed or removed) changed: the stuck
// rows and the rows reached from them or from x by touching, and the first
// row after each of those (and after x's place) that is not stopped.
std::string candidates(std::string_view x) {
  return fmt::format(
      "(WITH RECURSIVE r(event_id, sequence_no, order_key, target_key) AS ("
      "SELECT NULL, {0}.sequence_no, {1}, {2} "
      "UNION SELECT event_id, sequence_no, order_key, target_key FROM rest_chain WHERE stuck = 1 "
      "UNION SELECT c.event_id, c.sequence_no, c.order_key, c.target_key FROM r JOIN rest_chain AS c "
      "ON c.sequence_no > r.sequence_no AND {3}) "
      "SELECT event_id FROM r WHERE event_id IS NOT NULL "
      "UNION SELECT (SELECT n.event_id FROM rest_chain AS n WHERE n.sequence_no > r.sequence_no "
      "AND n.event_id NOT IN {4} ORDER BY n.sequence_no LIMIT 1) FROM r)",
      x, order_key(x), target_key(x), touches("c", "r"), stopped("1"));
}

// Places again the waiting events after NEW whose dependency can change.
std::string place_after_new(std::string_view extra = "") {
  return fmt::format(
      "UPDATE sync_outbox SET depends_on_event_id = {0} WHERE event_id IN {1} AND +sequence_no > NEW.sequence_no "
      "AND +state IN ('pending', 'retry'){2} AND depends_on_event_id IS NOT ({0});",
      dep(), candidates("NEW"), extra);
}

// As place_after_new, only when `guard` (the same for every row of the
// statement: over OLD, NEW and the chain as it stands) holds. The
// candidates are worked out only then, inside a CASE, and handed to the
// UPDATE as a JSON list of their ids (a NULL id matches nothing, as in the
// IN list): when the guard fails the statement builds none of their
// temporary tables, which would otherwise cost the usual insert or
// completion far more than the rest of its work.
std::string place_after_new_when(std::string_view guard) {
  return fmt::format(
      "UPDATE sync_outbox SET depends_on_event_id = {0} WHERE event_id IN (SELECT value FROM json_each("
      "CASE WHEN {2} THEN (SELECT json_group_array(event_id) FROM {1}) END)) "
      "AND +sequence_no > NEW.sequence_no AND +state IN ('pending', 'retry') AND depends_on_event_id IS NOT ({0});",
      dep(), candidates("NEW"), guard);
}

// After NEW joined the chain: while nothing is stopped only the next chain
// row's predecessor changed; otherwise as place_after_new.
std::string place_after_insert() {
  return fmt::format(
      "UPDATE sync_outbox SET depends_on_event_id = {0} WHERE NOT {1} AND event_id = "
      "(SELECT n.event_id FROM rest_chain AS n WHERE n.sequence_no > NEW.sequence_no ORDER BY n.sequence_no LIMIT 1) "
      "AND +state IN ('pending', 'retry') AND depends_on_event_id IS NOT ({0}); {2}",
      dep(), kAnyStuck, place_after_new_when(kAnyStuck));
}

// Places NEW itself.
std::string place_new() {
  return fmt::format(
      "UPDATE sync_outbox SET depends_on_event_id = {0} WHERE event_id = NEW.event_id "
      "AND depends_on_event_id IS NOT ({0});",
      dep());
}

// Places every waiting chain event (the rebuild at start).
std::string place_all() {
  return fmt::format(
      "UPDATE sync_outbox SET depends_on_event_id = {0} WHERE state IN ('pending', 'retry') "
      "AND event_id IN (SELECT event_id FROM rest_chain) AND depends_on_event_id IS NOT ({0})",
      dep());
}

constexpr std::string_view kHasChainRow = "EXISTS (SELECT 1 FROM rest_chain WHERE event_id = NEW.event_id)";

std::string put_off_deadline() {
  return fmt::format(
      "(SELECT strftime('%Y-%m-%dT%H:%M:%fZ', p.first_at, '+{} seconds') FROM rest_outbox_put_off AS p "
      "WHERE p.event_id = NEW.event_id)",
      kPutOffSecs);
}

std::vector<Rule> build_rules() {
  std::vector<Rule> out;
  out.push_back(
      {"rest_chain_on_insert", "trigger",
       fmt::format("CREATE TRIGGER rest_chain_on_insert AFTER INSERT ON sync_outbox "
                   "WHEN NEW.state = 'pending' AND {0} BEGIN "
                   "INSERT OR REPLACE INTO rest_chain (event_id, sequence_no, order_key, target_key, is_change, stuck) "
                   "VALUES (NEW.event_id, NEW.sequence_no, {1}, {2}, NEW.aggregate_type = 'Tavelo Order', 0); "
                   "{3} {4} END",
                   restaurant_event("NEW"), order_key("NEW"), target_key("NEW"), place_new(), place_after_insert())});
  out.push_back({"rest_chain_on_done", "trigger",
                 fmt::format("CREATE TRIGGER rest_chain_on_done AFTER UPDATE OF state ON sync_outbox "
                             "WHEN NEW.state = 'done' AND OLD.state <> 'done' BEGIN "
                             "DELETE FROM rest_chain WHERE event_id = NEW.event_id; "
                             "UPDATE sync_outbox SET depends_on_event_id = {0} WHERE depends_on_event_id = NEW.event_id "
                             "AND state IN ('pending', 'retry') AND event_id IN (SELECT event_id FROM rest_chain); "
                             "{1} "
                             "DELETE FROM rest_outbox_put_off WHERE event_id = NEW.event_id; END",
                             dep(),
                             place_after_new_when(fmt::format("{} AND (OLD.state = 'blocked' OR {} OR {})",
                                                              restaurant_event("NEW"), put_off_past_cap("NEW.event_id"),
                                                              kAnyStuck)))});
  out.push_back({"rest_chain_on_refused", "trigger",
                 fmt::format("CREATE TRIGGER rest_chain_on_refused AFTER UPDATE OF state ON sync_outbox "
                             "WHEN NEW.state = 'blocked' AND OLD.state <> 'blocked' AND {0} BEGIN "
                             "UPDATE rest_chain SET stuck = 1 WHERE event_id = NEW.event_id; {1} END",
                             kHasChainRow, place_after_new())});
  out.push_back({"rest_chain_on_retried", "trigger",
                 fmt::format("CREATE TRIGGER rest_chain_on_retried AFTER UPDATE OF state ON sync_outbox "
                             "WHEN OLD.state IN ('blocked', 'leased') AND NEW.state IN ('pending', 'retry') AND {0} BEGIN "
                             "UPDATE rest_chain SET stuck = {1} WHERE event_id = NEW.event_id; {2} {3} END",
                             kHasChainRow, put_off_past_cap("NEW.event_id"), place_new(),
                             place_after_new(" AND OLD.state = 'blocked'"))});
  const std::string past_cap = put_off_past_cap("NEW.event_id");
  out.push_back(
      {"rest_chain_on_put_off", "trigger",
       fmt::format("CREATE TRIGGER rest_chain_on_put_off AFTER UPDATE OF state ON sync_outbox "
                   "WHEN NEW.state = 'retry' AND NEW.attempt_count > OLD.attempt_count AND NEW.last_http_status = 200 "
                   "AND {0} BEGIN "
                   "INSERT OR IGNORE INTO rest_outbox_put_off (event_id, answers, first_at, last_at) "
                   "VALUES (NEW.event_id, 0, NEW.updated_at, NEW.updated_at); "
                   "UPDATE rest_outbox_put_off SET answers = answers + 1, last_at = NEW.updated_at, "
                   "last_error = NEW.last_error_text WHERE event_id = NEW.event_id; "
                   "UPDATE sync_outbox SET next_attempt_at = {1} WHERE event_id = NEW.event_id AND NOT {2} "
                   "AND next_attempt_at > {1}; "
                   "UPDATE rest_chain SET stuck = 1 WHERE event_id = NEW.event_id AND {2}; "
                   "{3} END",
                   kHasChainRow, put_off_deadline(), past_cap, place_after_new(" AND " + past_cap))});
  return out;
}

pos_core::Result<int> install(pos_core::db::Connection& conn) {
  for (std::string_view name : retired_triggers()) TRY(conn.exec(fmt::format("DROP TRIGGER IF EXISTS {}", name)));
  for (std::string_view name : retired_indexes()) TRY(conn.exec(fmt::format("DROP INDEX IF EXISTS {}", name)));
  int made = 0;
  for (const Rule& rule : rules()) {
    auto st = TRY(conn.prepare_uncached("SELECT type, sql FROM sqlite_master WHERE name = ?1"));
    TRY(st.bind(1, rule.name));
    if (TRY(st.step())) {
      if (st.text(1) == rule.sql) continue;
      TRY(conn.exec(fmt::format("{} {}", st.text(0) == "index" ? "DROP INDEX" : "DROP TRIGGER", rule.name)));
    }
    TRY(conn.exec(rule.sql));
    ++made;
  }
  // The chain from the outbox as it stands.
  TRY(conn.exec("DELETE FROM rest_chain"));
  TRY(conn.exec(fmt::format(
      "INSERT INTO rest_chain (event_id, sequence_no, order_key, target_key, is_change, stuck) "
      "SELECT o.event_id, o.sequence_no, {0}, {1}, o.aggregate_type = 'Tavelo Order', "
      "o.state = 'blocked' OR {2} FROM sync_outbox AS o "
      "WHERE o.state IN ('pending', 'retry', 'leased', 'blocked') AND {3}",
      order_key("o"), target_key("o"), put_off_past_cap("o.event_id"), restaurant_event("o"))));
  TRY(conn.exec("DELETE FROM rest_outbox_put_off WHERE event_id NOT IN (SELECT event_id FROM rest_chain)"));
  TRY(conn.exec(place_all()));
  return made;
}

}  // namespace

std::string restaurant_event(std::string_view row) {
  return fmt::format(
      "({0}.aggregate_type = 'Tavelo Order' OR {0}.aggregate_type = 'Tavelo Table' "
      "OR {0}.aggregate_type = 'Tavelo Menu Item' OR {0}.aggregate_type = 'Tavelo Service Provider' "
      "OR ({0}.aggregate_type = 'Sales Invoice' AND json_valid({0}.payload_json) "
      "AND json_extract({0}.payload_json, {1}) IS NOT NULL))",
      row, kOrderLocalId);
}

std::string order_key(std::string_view row) {
  // An outlet edit is keyed by its document (type and local id), so a
  // refused edit holds the later edits of the same record; the type in the
  // key keeps it apart from every order's local id.
  return fmt::format(
      "CASE WHEN {0}.aggregate_type = 'Tavelo Order' THEN {0}.aggregate_local_id "
      "WHEN {0}.aggregate_type = 'Sales Invoice' AND json_valid({0}.payload_json) "
      "THEN json_extract({0}.payload_json, {1}) "
      "WHEN {0}.aggregate_type IN ('Tavelo Table', 'Tavelo Menu Item', 'Tavelo Service Provider') "
      "THEN {0}.aggregate_type || ': ' || {0}.aggregate_local_id END",
      row, kOrderLocalId);
}

std::string target_key(std::string_view row) {
  return fmt::format(
      "CASE WHEN {0}.aggregate_type = 'Tavelo Order' AND json_valid({0}.payload_json) "
      "THEN NULLIF(json_extract({0}.payload_json, '$.merge_into'), '') END",
      row);
}

std::string put_off_past_cap(std::string_view event_id) {
  return fmt::format(
      "EXISTS (SELECT 1 FROM rest_outbox_put_off AS p WHERE p.event_id = {} "
      "AND strftime('%s', p.last_at) - strftime('%s', p.first_at) >= {})",
      event_id, kPutOffSecs);
}

namespace {

std::string stopped_from(std::string_view seed, std::string_view filter) {
  return fmt::format(
      "(WITH RECURSIVE s(event_id, sequence_no, order_key, target_key, via) AS ("
      "SELECT event_id, sequence_no, order_key, target_key, 0 FROM rest_chain WHERE stuck = 1{2} "
      "UNION SELECT c.event_id, c.sequence_no, c.order_key, c.target_key, 1 FROM s JOIN rest_chain AS c "
      "ON c.sequence_no > s.sequence_no AND {0}) "
      "SELECT event_id FROM s WHERE {1})",
      touches("c", "s"), filter, seed);
}

}  // namespace

std::string stopped(std::string_view filter) { return stopped_from("", filter); }

std::string held_sales() {
  static const std::string text = stopped_from(
      " AND NOT EXISTS (SELECT 1 FROM sync_outbox AS b WHERE b.event_id = rest_chain.event_id "
      "AND b.state = 'blocked' AND b.last_error_code IN ('dependency_blocked', 'conflict'))",
      "via = 1");
  return text;
}

std::string dependency() { return dep(); }

const std::vector<Rule>& rules() {
  static const std::vector<Rule> built = build_rules();
  return built;
}

const std::vector<std::string_view>& retired_triggers() {
  static const std::vector<std::string_view> names = {
      "rest_sale_after_order", "rest_sale_freed_by_refused_order", "rest_wait_on_insert",
      "rest_wait_on_done",     "rest_wait_on_refused",             "rest_wait_on_put_off"};
  return names;
}

const std::vector<std::string_view>& retired_indexes() {
  // The core's idx_outbox_dependents finds the rows waiting for an event now.
  static const std::vector<std::string_view> names = {"rest_outbox_waiting"};
  return names;
}

pos_core::Result<int> ensure(pos_core::db::Connection& conn) {
  TRY(conn.exec("BEGIN"));
  auto made = install(conn);
  if (!made) {
    (void)conn.exec("ROLLBACK");
    return made;
  }
  if (auto c = conn.exec("COMMIT"); !c) {
    (void)conn.exec("ROLLBACK");
    return std::unexpected(std::move(c).error());
  }
  if (*made > 0) kLog.info("restaurant outbox rules created", {pos_core::logging::num("made", *made)});
  return made;
}

}  // namespace restaurant_core::outbox
