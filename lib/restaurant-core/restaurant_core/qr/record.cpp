/*
 * Moves QR requests from server JSON into `rest_qr` and back out as `QrRow`. `upsert` is the way
 * in: it drops a record that brings nothing new or is out of date, and otherwise writes the
 * columns beside the record's JSON. `row_of` and `parse_row` are the way out. `de_text` and
 * `de_int` turn unexpected values into text or 0 instead of failing.
 */
#include "restaurant_core/qr/record.hpp"

#include <limits>

#include "pos_core/base/white_space.hpp"

namespace restaurant_core::qr {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {

using pos_core::white_space::trim;

// Gives 0 for anything but an optional sign and digits, and for overflow: "+7" is 7, "12.5" is 0.
std::int64_t int_of_text(std::string_view text) {
  text = trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  // Accumulated as a negative number so that INT64_MIN is reachable.
  std::int64_t acc = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    const int digit = c - '0';
    // Tested before multiplying, since signed overflow is undefined. At the last digit of
    // "9223372036854775809", `acc` is -922337203685477580 and the bound -922337203685477579, so
    // the result is 0.
    if (acc < (kMin + digit) / 10) return 0;
    acc = acc * 10 - digit;
  }
  if (!negative) {
    // INT64_MIN has no positive counterpart: "9223372036854775808" gives 0, but with a minus it is
    // kept.
    if (acc == kMin) return 0;
    return -acc;
  }
  return acc;
}

}  // namespace

std::string de_text(const json::Value& v) {
  if (v.is_null()) return "";
  if (const auto* s = v.if_string()) return *s;
  return json::to_string(v);
}

std::int64_t de_int(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::I64:
      return v.as_i64();
    case json::Kind::U64:
      return v.as_u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? 0
                 : static_cast<std::int64_t>(v.as_u64());
    case json::Kind::String:
      return int_of_text(v.as_string());
    default:
      return 0;
  }
}

json::ReadResult<QrRecord> read_record(const json::Value& v) { return json::read<QrRecord>(v); }

std::string record_json(const QrRecord& record) { return json::to_text(record); }

std::string decision_json(const QrDecision& decision) { return json::to_text(decision); }

RestResult<bool> upsert(Connection& conn, const json::Value& value, pos_core::clock::Instant now) {
  auto record = read_record(value);
  if (!record) return error::fail(RestError(ErrorCode::Validation, "bad qr_request record: " + record.error()));
  if (trim(record->name).empty()) return false;

  auto st = TRY(conn.prepare("SELECT status, modified, local_status FROM rest_qr WHERE name = ?1"));
  TRY(st.bind_all(record->name));
  if (TRY(st.step())) {
    const std::string stored_status = st.text(0);
    const std::optional<std::string> stored_modified = st.opt_text(1);
    // Only status and stamp are compared: a record that differs elsewhere but carries the same
    // pair is not stored.
    if (stored_status == record->status && stored_modified == record->modified) return false;
    // A copy read before the server decided (a feed answer or a pull page
    // fetched while the decision was on its way) says "pending" about a
    // request the server has since reported decided: unless its stamp is
    // newer than the stored one, it would show the request undecided again
    // and let it be decided twice.
    if (record->status == kPending && stored_status != kPending &&
        (!record->modified || (stored_modified && *record->modified <= *stored_modified)))
      return false;
  }
  st.reset();

  // A pending record leaves the local decision in place; any other status clears both of its
  // columns.
  const bool keep = record->status == kPending;
  const std::string stamp = pos_core::clock::iso(now);
  // `first_seen` is set by the insert alone, so later copies keep the first time.
  TRY(conn.execute(
      "INSERT INTO rest_qr (name, kind, status, table_name, record_json, modified, first_seen, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7) "
      "ON CONFLICT (name) DO UPDATE SET kind = excluded.kind, status = excluded.status, "
      "table_name = excluded.table_name, record_json = excluded.record_json, modified = excluded.modified, "
      "updated_at = excluded.updated_at, "
      "local_status = CASE WHEN ?8 THEN rest_qr.local_status ELSE NULL END, "
      "decision_json = CASE WHEN ?8 THEN rest_qr.decision_json ELSE NULL END",
      record->name, record->kind, record->status, record->table, record_json(*record), record->modified, stamp,
      keep));
  return true;
}

// Reads by position: the caller's select must yield five columns in the field order of
// `QrRowText`.
QrRowText row_of(const pos_core::db::Statement& st) {
  return {st.text(0), st.text(1), st.opt_text(2), st.opt_text(3), st.text(4)};
}

RestResult<QrRow> parse_row(const QrRowText& row) {
  auto record = json::read_text<QrRecord>(row.record_json);
  if (!record) return error::fail(RestError(ErrorCode::Internal, record.error()));
  QrRow out;
  out.record = std::move(*record);
  // `on_synced` updates the status column but not `record_json`, so this can be newer than
  // `record.status`.
  out.status = row.status;
  out.first_seen = row.first_seen;
  out.local_status = row.local_status;
  if (row.decision_json) {
    auto decision = json::read_text<QrDecision>(*row.decision_json);
    // An unreadable decision is dropped and the row still loads, whereas an unreadable record
    // fails it.
    if (decision) out.decision = std::move(*decision);
  }
  return out;
}

}  // namespace restaurant_core::qr
