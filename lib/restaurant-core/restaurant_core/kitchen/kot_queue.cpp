/*
 * Stores in SQLite the kitchen slips still to be printed and the lines each printer has already
 * put on paper. Print results arrive through keep_slips and queue_failed_tickets: a success
 * deletes or shrinks a queue row, a failure runs an upsert that creates the row or adds one to its
 * attempts. A void row carries its owed lines inside ticket_json, so changing them means reading
 * the row, merging or subtracting, and writing it back in separate statements, which relies on the
 * caller keeping other writers out in between. Queue rows are read through row(), which turns
 * unreadable stored JSON into absent data. No transaction is opened here, so a failure part way
 * leaves the earlier statements in place.
 */
#include "restaurant_core/kitchen/kot_queue.hpp"

#include <algorithm>

namespace restaurant_core::kot_queue {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {

// The order here is a contract with row(), which reads by position (0 is kot_local_id, 12 is
// updated_at). Inserting or moving a column means renumbering there too.
constexpr std::string_view kColumns =
    "kot_local_id, kind, printer_key, order_local_id, printer, station, ticket_json,\n"
    "    attempts, last_error, created_at, lines_json, reason, updated_at";

// Stored texts are this till's own, but they are read with limits all the same.
json::ParseLimits stored_limits() { return json::ParseLimits{.max_depth = 32, .max_bytes = 4u << 20}; }

// SQL NULL, malformed text and text beyond the limits (32 levels, 4u << 20 = 4,194,304 bytes) all
// give nullopt, so callers cannot tell them apart.
std::optional<json::Value> parse_stored(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto v = json::parse(*text, json::ParseMode::Value, stored_limits());
  if (!v) return std::nullopt;
  return std::move(*v);
}

// The string elements of an array, others skipped.
std::vector<std::string> strings_of(const json::Value* v) {
  // More forgiving than lines_of: ["L1", 5] gives L1 here, while a null pointer or a non-array
  // gives an empty list. Callers can therefore pass the result of find() unchecked.
  std::vector<std::string> out;
  if (!v || !v->is_array()) return out;
  for (const json::Value& e : v->as_array())
    if (e.is_string()) out.push_back(e.as_string());
  return out;
}

// A JSON array of strings, or nothing when the text is not exactly one.
std::vector<std::string> lines_of(const std::optional<std::string>& text) {
  auto v = parse_stored(text);
  if (!v) return {};
  auto r = json::Codec<std::vector<std::string>>::read(*v);
  return r ? std::move(*r) : std::vector<std::string>{};
}

std::string lines_json(std::span<const std::string> lines) {
  json::Value a = json::Value::array();
  for (const std::string& l : lines) a.push(json::Value(l));
  return json::to_string(a);
}

// Keeps the order of first appearance. Each candidate is compared with the growing list, so
// repeats within `more` are dropped as well: [L1, L2] plus [L3, L1] gives [L1, L2, L3].
void append_new(std::vector<std::string>& into, std::span<const std::string> more) {
  for (const std::string& l : more)
    if (std::find(into.begin(), into.end(), l) == into.end()) into.push_back(l);
}

// {"kot", "order"[, "void_lines"]} with sorted keys, compact.
std::string ticket_json(const record::OrderRecord& order, const record::KotRecord& ticket,
                        const std::vector<std::string>* void_lines) {
  json::Value v = json::Value::object();
  v.push_member("kot", json::to_value(ticket));
  v.push_member("order", json::to_value(order));
  // A null pointer leaves the key out altogether, as cancellations need; a pointer to an empty
  // list still writes the key.
  if (void_lines) v.push_member("void_lines", json::Codec<std::vector<std::string>>::write(*void_lines));
  json::sort_keys(v);
  return json::to_string(v);
}

// Lets an empty station be bound as SQL NULL instead of as an empty text.
std::optional<std::string> non_empty(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

// Reads the current row of a statement that selected kColumns, so step() must have succeeded
// first. Order number, table and printed number are not columns; they are filled only from the
// stored ticket JSON and stay empty when it is absent or unreadable.
QueuedPrint row(const pos_core::db::Statement& st) {
  QueuedPrint q;
  KotPrintJob& j = q.job;
  j.kot_local_id = st.text(0);
  j.kind = st.text(1);
  j.printer_key = st.text(2);
  j.order_local_id = st.text(3);
  j.printer = st.opt_text(4);
  j.station = st.opt_text(5);
  const auto stored = st.opt_text(6);
  j.attempts = st.int64(7);
  j.last_error = st.opt_text(8);
  j.created_at = st.text(9);
  j.lines = lines_of(st.opt_text(10));
  j.reason = st.opt_text(11);
  q.updated_at = st.text(12);
  // Only a slip tied to one printer gets a printer_name; a whole ticket's row may have a printer
  // but leaves this unset, and the JSON then omits the field.
  if (!j.printer_key.empty()) j.printer_name = j.printer;
  if (auto t = parse_stored(stored)) {
    // Read apart from the order and ticket below, so the owed lines survive even when either of
    // those records no longer parses.
    q.void_lines = strings_of(t->is_object() ? t->find("void_lines") : nullptr);
    const json::Value* order = t->is_object() ? t->find("order") : nullptr;
    const json::Value* kot = t->is_object() ? t->find("kot") : nullptr;
    if (order && kot) {
      auto o = json::read<record::OrderRecord>(*order);
      auto k = json::read<record::KotRecord>(*kot);
      // Both records must read or neither is kept. The display fields are copied out before the
      // records are moved into the pair, since they would be moved-from afterwards.
      if (o && k) {
        j.order_number = o->order_number;
        j.table = o->table;
        j.printed_no = k->printed_no;
        q.ticket = std::pair{std::move(*o), std::move(*k)};
      }
    }
  }
  return q;
}

// The void lines still owed on the void row of (ticket, printer key).
RestResult<std::vector<std::string>> owed_void_lines(Connection& conn, std::string_view kot, std::string_view key) {
  auto stored = TRY(conn.query_text(
      "SELECT ticket_json FROM rest_kot_print\n                 WHERE kot_local_id = ?1 AND kind = ?2 AND printer_key = ?3",
      kot, "void", key));
  auto v = parse_stored(stored);
  if (!v || !v->is_object()) return std::vector<std::string>{};
  return strings_of(v->find("void_lines"));
}

}  // namespace

// Gives the text stored in the kind column, so changing a word here would orphan existing rows.
// Ticket leaves the switch by break and shares the final return, which also covers a value outside
// the enum.
std::string_view kind_text(Kind kind) {
  switch (kind) {
    case Kind::Cancel: return "cancel";
    case Kind::Void: return "void";
    case Kind::Ticket: break;
  }
  return "ticket";
}

std::string problem_text(const std::optional<std::string>& problem) { return problem.value_or("not printed"); }

// Upserts never touch created_at, so a slip that keeps failing holds its place in this order. The
// three key columns break ties between rows written at the same instant, which makes the order
// repeatable.
RestResult<std::vector<QueuedPrint>> list(Connection& conn) {
  auto st = TRY(conn.prepare("SELECT " + std::string(kColumns) +
                             " FROM rest_kot_print ORDER BY created_at, kot_local_id, kind, printer_key"));
  std::vector<QueuedPrint> out;
  while (TRY(st.step())) out.push_back(row(st));
  return out;
}

// A missing row is a successful result holding an empty optional, not an error.
RestResult<std::optional<QueuedPrint>> get(Connection& conn, std::string_view kot, std::string_view kind,
                                           std::string_view printer_key) {
  // (ticket, kind, printer key) is the table's unique key: at most one row.
  auto st = TRY(conn.prepare("SELECT " + std::string(kColumns) +
                             " FROM rest_kot_print WHERE kot_local_id = ?1 AND kind = ?2 AND printer_key = ?3"));
  TRY(st.bind_all(kot, kind, printer_key));
  if (!TRY(st.step())) return std::optional<QueuedPrint>{};
  return std::optional<QueuedPrint>(row(st));
}

RestResult<std::vector<Dispatch>> dispatch_for(Connection& conn, std::string_view kot) {
  auto st = TRY(conn.prepare(
      "SELECT printer_key, printer_name, lines_json FROM rest_kot_dispatch\n         WHERE kot_local_id = ?1 ORDER BY "
      "printed_at, printer_key"));
  TRY(st.bind_all(kot));
  std::vector<Dispatch> out;
  while (TRY(st.step())) out.push_back(Dispatch{st.text(0), st.text(1), lines_of(st.opt_text(2))});
  return out;
}

// One blocked outbox entry is enough, hence LIMIT 1; the selected 1 is a mere marker, and the
// answer is whether a row came back.
RestResult<bool> order_refused(Connection& conn, std::string_view order_local_id) {
  auto found = TRY(conn.query_int64(
      "SELECT 1 FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2\n             AND state = "
      "'blocked' LIMIT 1",
      "Tavelo Order", order_local_id));
  return found.has_value();
}

// Covers the whole-ticket row and the per-printer rows together because no printer key is in the
// condition. Cancel and void rows of the same ticket stay. Deleting nothing is still success.
RestResult<void> remove(Connection& conn, std::string_view kot) {
  TRY(conn.execute("DELETE FROM rest_kot_print WHERE kot_local_id = ?1 AND kind = ?2", kot, "ticket"));
  return {};
}

RestResult<void> remove_slip(Connection& conn, std::string_view kot, std::string_view kind,
                             std::string_view printer_key) {
  TRY(conn.execute("DELETE FROM rest_kot_print WHERE kot_local_id = ?1 AND kind = ?2 AND printer_key = ?3", kot, kind,
                   printer_key));
  return {};
}

// A plain UPDATE: when the row has already left the queue nothing is written and success is
// returned. last_error is replaced each time, while a reason of nullopt binds NULL and COALESCE
// then keeps the stored one.
RestResult<void> failed(Connection& conn, std::string_view kot, std::string_view kind, std::string_view printer_key,
                        std::string_view last_error, const std::optional<std::string>& reason,
                        pos_core::clock::Instant now) {
  TRY(conn.execute(
      "UPDATE rest_kot_print SET attempts = attempts + 1, last_error = ?4,\n            reason = COALESCE(?5, reason), "
      "updated_at = ?6\n         WHERE kot_local_id = ?1 AND kind = ?2 AND printer_key = ?3",
      kot, kind, printer_key, last_error, reason, pos_core::clock::iso(now)));
  return {};
}

// Takes the printed lines off what the row still owes. With L1, L2, L3 stored and L1 printed, the
// row is rewritten with L2, L3; printing those two later deletes it.
RestResult<void> void_printed(Connection& conn, std::string_view kot, std::string_view printer_key,
                              std::span<const std::string> printed) {
  auto stored = TRY(conn.query_text(
      "SELECT ticket_json FROM rest_kot_print\n             WHERE kot_local_id = ?1 AND kind = ?2 AND printer_key = ?3",
      kot, "void", printer_key));
  auto v = parse_stored(stored);
  // Reached when there is no row or its JSON does not read. No line list can be worked out then,
  // so the key is cleared; for a row that does not exist the delete has no effect.
  if (!v) return remove_slip(conn, kot, "void", printer_key);
  std::vector<std::string> left;
  for (std::string& l : strings_of(v->is_object() ? v->find("void_lines") : nullptr))
    if (std::find(printed.begin(), printed.end(), l) == printed.end()) left.push_back(std::move(l));
  if (left.empty() || !v->is_object()) return remove_slip(conn, kot, "void", printer_key);
  // Rebuilds the object from every member except void_lines, so the stored order and ticket are
  // carried over as they were and the key appears once.
  json::Value out = json::Value::object();
  for (const auto& m : v->as_object())
    if (m.key != "void_lines") out.push_member(m.key, m.value);
  out.push_member("void_lines", json::Codec<std::vector<std::string>>::write(left));
  json::sort_keys(out);
  TRY(conn.execute("UPDATE rest_kot_print SET ticket_json = ?4\n         WHERE kot_local_id = ?1 AND kind = ?2 AND "
                   "printer_key = ?3",
                   kot, "void", printer_key, json::to_string(out)));
  return {};
}

// Queues a void for the ticket as a whole, under the empty printer key. The row starts with 1
// attempt because a problem is already known, and each further call adds one.
RestResult<void> queue_void(Connection& conn, const record::OrderRecord& order, const record::KotRecord& ticket,
                            std::span<const std::string> lines, const std::optional<std::string>& printer,
                            std::string_view problem, pos_core::clock::Instant now) {
  std::vector<std::string> merged;
  // The upsert below replaces ticket_json outright, so lines owed from earlier calls must be
  // gathered first or they would be lost. Rows of single printers are left out, as they track
  // their own lines.
  for (const QueuedPrint& q : TRY(list(conn)))
    if (q.job.kind == "void" && q.job.kot_local_id == ticket.local_id && q.job.printer_key.empty())
      append_new(merged, q.void_lines);
  append_new(merged, lines);
  const std::string at = pos_core::clock::iso(now);
  TRY(conn.execute(
      "INSERT INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, station, printer,\n            "
      "ticket_json, attempts, last_error, created_at, updated_at)\n         VALUES (?1, ?2, '', ?3, ?4, ?5, ?6, 1, ?7, "
      "?8, ?8)\n         ON CONFLICT (kot_local_id, kind, printer_key) DO UPDATE SET attempts = attempts + 1,\n         "
      "   ticket_json = excluded.ticket_json, last_error = excluded.last_error,\n            updated_at = "
      "excluded.updated_at",
      ticket.local_id, "void", order.local_id, ticket.station, printer, ticket_json(order, ticket, &merged), problem,
      at));
  return {};
}

// The unique key makes a repeat call a no-op: OR IGNORE leaves the attempts, the error and the
// stored ticket of an existing row alone, so counted failures are not reset.
RestResult<void> queue_cancel(Connection& conn, const record::OrderRecord& order, const record::KotRecord& ticket,
                              pos_core::clock::Instant now) {
  TRY(conn.execute(
      "INSERT OR IGNORE INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, station,\n            "
      "ticket_json, attempts, created_at, updated_at)\n         VALUES (?1, ?2, '', ?3, ?4, ?5, 0, ?6, ?6)",
      ticket.local_id, "cancel", order.local_id, ticket.station, ticket_json(order, ticket, nullptr),
      pos_core::clock::iso(now)));
  return {};
}

// Remembers what a printer has produced for a ticket. The stored lines are read first because the
// upsert overwrites lines_json; merging into them is what makes the list only grow.
RestResult<void> record_dispatch(Connection& conn, std::string_view kot, std::string_view printer_key,
                                 std::string_view printer_name, std::span<const std::string> lines,
                                 pos_core::clock::Instant now, bool confirmed) {
  std::vector<std::string> all;
  for (const Dispatch& d : TRY(dispatch_for(conn, kot)))
    if (d.printer_key == printer_key) all = d.lines;
  append_new(all, lines);
  const std::string at = pos_core::clock::iso(now);
  // An unconfirmed print binds NULL for confirmed_at and COALESCE keeps the older confirmation,
  // while printed_at moves on. Confirmed at second 1 and printed unconfirmed at second 2, the row
  // shows printed_at 2 and confirmed_at 1.
  TRY(conn.execute(
      "INSERT INTO rest_kot_dispatch (kot_local_id, printer_key, printer_name, lines_json, printed_at,\n            "
      "confirmed_at)\n         VALUES (?1, ?2, ?3, ?4, ?5, ?6)\n         ON CONFLICT (kot_local_id, printer_key) DO "
      "UPDATE SET printer_name = excluded.printer_name,\n            lines_json = excluded.lines_json, printed_at = "
      "excluded.printed_at,\n            confirmed_at = COALESCE(excluded.confirmed_at, rest_kot_dispatch.confirmed_at)",
      kot, printer_key, printer_name, lines_json(all), at, confirmed ? std::optional<std::string>(at) : std::nullopt));
  return {};
}

// Applies one ticket's per-printer results to the queue, slip by slip. A database failure ends the
// loop, and slips handled before it keep their changes.
RestResult<void> keep_slips(Connection& conn, const record::OrderRecord& order, const record::KotRecord& ticket,
                            std::span<const printing::PrintedSlip> slips, Kind kind, pos_core::clock::Instant now) {
  const std::string at = pos_core::clock::iso(now);
  for (const printing::PrintedSlip& slip : slips) {
    if (slip.ok) {
      // A printed void removes just the lines on this slip, since the row may also owe lines from
      // earlier voids. Ticket and cancel rows hold no such running list and go as a whole.
      if (kind == Kind::Void) TRY(void_printed(conn, ticket.local_id, slip.printer_key, slip.lines));
      else TRY(remove_slip(conn, ticket.local_id, kind_text(kind), slip.printer_key));
      continue;
    }
    // Stays empty for Kind::Ticket, whose rows store no ticket JSON. Cancel and void rows keep the
    // order and ticket as they are at this call.
    std::optional<std::string> stored;
    if (kind == Kind::Cancel) stored = ticket_json(order, ticket, nullptr);
    if (kind == Kind::Void) {
      // Merging before the write matters because a non-null ticket_json replaces the stored one.
      // With L1, L2 owed and a failed slip for L2, L3, the row ends up owing L1, L2, L3.
      auto owed = TRY(owed_void_lines(conn, ticket.local_id, slip.printer_key));
      append_new(owed, slip.lines);
      stored = ticket_json(order, ticket, &owed);
    }
    // On a repeat failure the reason is overwritten even by NULL, unlike in failed(), so it
    // describes the latest attempt. lines_json and created_at keep their first values; for voids
    // the up-to-date list is void_lines in ticket_json.
    TRY(conn.execute(
        "INSERT INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, station, printer,\n            "
        "lines_json, reason, ticket_json, attempts, last_error, created_at, updated_at)\n         VALUES (?1, ?2, ?3, "
        "?4, ?5, ?6, ?7, ?8, ?9, 1, ?10, ?11, ?11)\n         ON CONFLICT (kot_local_id, kind, printer_key) DO UPDATE SET "
        "attempts = attempts + 1,\n            last_error = excluded.last_error, reason = excluded.reason,\n          "
        "  ticket_json = COALESCE(excluded.ticket_json, ticket_json),\n            updated_at = excluded.updated_at",
        ticket.local_id, kind_text(kind), slip.printer_key, order.local_id, ticket.station, slip.printer,
        lines_json(slip.lines), slip.reason, stored, problem_text(slip.problem), at));
  }
  return {};
}

// Handles tickets printed as a whole. An entry that has slips is skipped, because its results are
// recorded per printer by keep_slips and a row here would queue it twice.
RestResult<void> queue_failed_tickets(Connection& conn, std::span<const printing::PrintedKot> printed,
                                      std::string_view order_local_id, pos_core::clock::Instant now) {
  const std::string at = pos_core::clock::iso(now);
  for (const printing::PrintedKot& p : printed) {
    if (!p.slips.empty()) continue;
    if (p.ok) {
      // Clears every ticket row, including slips kept for single printers, as the whole ticket has
      // now been printed.
      TRY(remove(conn, p.kot));
      continue;
    }
    // Nowhere to print and nothing said (no station, printing off): nothing
    // is owed. A ticket that found no printer is kept with its problem.
    if (!p.printer && !p.problem) continue;
    // COALESCE keeps the printer already on the row when this attempt names none, while the error
    // text is always replaced.
    TRY(conn.execute(
        "INSERT INTO rest_kot_print (kot_local_id, kind, printer_key, order_local_id, station, printer,\n            "
        "attempts, last_error, created_at, updated_at)\n         VALUES (?1, ?2, '', ?3, ?4, ?5, 1, ?6, ?7, ?7)\n       "
        "  ON CONFLICT (kot_local_id, kind, printer_key) DO UPDATE SET attempts = attempts + 1,\n            "
        "last_error = excluded.last_error, printer = COALESCE(excluded.printer, printer),\n            updated_at = "
        "excluded.updated_at",
        p.kot, "ticket", order_local_id, non_empty(p.station), p.printer, problem_text(p.problem), at));
  }
  return {};
}

// Grouping is by name, not key, so printers sharing a name share one entry. MAX over text finds
// the latest time because the stored UTC format is fixed-width and sorts chronologically. Names
// without a confirmed print are absent from the map.
RestResult<std::map<std::string, std::string>> last_confirmed(Connection& conn) {
  auto st = TRY(conn.prepare(
      "SELECT printer_name, MAX(confirmed_at) FROM rest_kot_dispatch\n         WHERE confirmed_at IS NOT NULL GROUP BY "
      "printer_name"));
  std::map<std::string, std::string> out;
  while (TRY(st.step())) out[st.text(0)] = st.text(1);
  return out;
}

}  // namespace restaurant_core::kot_queue
