// Guest QR requests as the server sends them, this device's decision on
// them, and their local store `rest_qr`.
//
// `QrRecord` (with its lines `QrRecordLine`) is a guest's order or call from
// the table's QR code; `QrDecision` is the decision this device took and
// keeps until the server confirms it; `QrRow` is one stored row read back.
//
// Readers: objects or arrays in field order, unknown keys ignored. The
// lenient readers `de_text` and `de_int` take a number or a text alike for
// request numbers, line numbers, amounts and quantities; every other text
// field must be a JSON string (or null where optional), and `lines` and
// `modifiers` must be arrays when present.
//
// `upsert` is the one way a server copy enters `rest_qr`: it writes only when
// the copy's status or modified stamp differ from the stored row's, keeps
// this device's decision while the server still says "pending" and drops it
// once the server reports any other status. A "pending" copy no newer than
// a row the server has reported decided (by its modified stamp, as text) is
// a stale one and changes nothing. `first_seen` never changes.
//
// All functions are free functions over the caller's connection; they never
// begin or commit a transaction. Plain values; safe to copy between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::qr {

inline constexpr std::string_view kPending = "pending";
// The columns every reader of `rest_qr` selects, in this order, for `row_of`.
inline constexpr std::string_view kRowColumns = "record_json, status, local_status, decision_json, first_seen";

struct QrRecordLine {
  std::int64_t line_no = 0;
  std::string item_code;
  std::optional<std::string> item_name;
  std::optional<std::string> item_name_ar;
  std::string qty;
  std::optional<std::string> uom;
  std::string rate;
  std::string amount;
  std::vector<pos_core::json::Value> modifiers;
  std::optional<std::string> notes;
  bool operator==(const QrRecordLine&) const = default;
};

struct QrRecord {
  std::string name;
  std::string kind;
  std::string status;
  std::int64_t request_no = 0;
  std::optional<std::string> table;
  std::optional<std::string> table_label;
  std::optional<std::string> guest_name;
  std::optional<std::string> guest_phone;
  std::optional<std::string> language;
  std::vector<QrRecordLine> lines;
  std::string subtotal;
  std::string total;
  std::optional<std::string> created_at;
  std::optional<std::string> expires_at;
  std::optional<std::string> decided_at;
  std::optional<std::string> decided_by;
  std::optional<std::string> reject_reason;
  std::optional<std::string> order_local_id;
  std::optional<std::string> modified;
  bool operator==(const QrRecord&) const = default;

  bool is_order() const { return kind == "order"; }
};

struct QrDecision {
  std::string status;  // "approved", "rejected" or "done"
  std::optional<std::string> by;
  std::string at;
  std::optional<std::string> order_local_id;
  std::vector<std::string> line_ids;
  std::optional<std::string> reason;
  bool operator==(const QrDecision&) const = default;
};

struct QrRow {
  QrRecord record;
  std::string status;
  std::string first_seen;
  std::optional<std::string> local_status;
  std::optional<QrDecision> decision;
  bool operator==(const QrRow&) const = default;

  // The status in force: the local decision's while the server lacks it.
  const std::string& status_in_force() const { return local_status ? *local_status : status; }
};

// The five selected columns of one row, as text.
struct QrRowText {
  std::string record_json;
  std::string status;
  std::optional<std::string> local_status;
  std::optional<std::string> decision_json;
  std::string first_seen;
};

// JSON null "", a string itself, a number its JSON text (12.5 -> "12.5"),
// anything else its compact JSON text.
std::string de_text(const pos_core::json::Value& v);
// A JSON integer that fits, or a trimmed decimal integer text with an
// optional sign; 0 for everything else (fractions, exponents, overflow).
std::int64_t de_int(const pos_core::json::Value& v);

// The record read from a JSON value, or the JSON reader's message.
pos_core::json::ReadResult<QrRecord> read_record(const pos_core::json::Value& v);
// The stored record form: compact JSON in field order, absent values null.
std::string record_json(const QrRecord& record);
// The decision as compact JSON, keys in field order, absent values null.
std::string decision_json(const QrDecision& decision);

// Merges one server copy into `rest_qr`; true when the table changed.
// Validation "bad qr_request record: <reader's text>" for an unreadable copy;
// false for a copy whose name is blank.
RestResult<bool> upsert(pos_core::db::Connection& conn, const pos_core::json::Value& value,
                        pos_core::clock::Instant now);

// The five columns of a statement's current row selected as `kRowColumns`.
QrRowText row_of(const pos_core::db::Statement& st);
// The stored row; Internal with the reader's text for an unreadable record,
// no decision for an unreadable decision.
RestResult<QrRow> parse_row(const QrRowText& row);

}  // namespace restaurant_core::qr

namespace pos_core::json {

template <>
struct Record<restaurant_core::qr::QrRecordLine> {
  using L = restaurant_core::qr::QrRecordLine;
  static constexpr std::string_view name = "QrRecordLine";
  static ReadResult<std::int64_t> int_of(const Value& v) { return restaurant_core::qr::de_int(v); }
  static ReadResult<std::string> text_of(const Value& v) { return restaurant_core::qr::de_text(v); }
  static constexpr auto fields = std::tuple{
      field("line_no", &L::line_no, Need::Default, &int_of),
      field("item_code", &L::item_code, Need::Required),
      field("item_name", &L::item_name, Need::Default),
      field("item_name_ar", &L::item_name_ar, Need::Default),
      field("qty", &L::qty, Need::Default, &text_of),
      field("uom", &L::uom, Need::Default),
      field("rate", &L::rate, Need::Default, &text_of),
      field("amount", &L::amount, Need::Default, &text_of),
      field("modifiers", &L::modifiers, Need::Default),
      field("notes", &L::notes, Need::Default),
  };
};

template <>
struct Record<restaurant_core::qr::QrRecord> {
  using R = restaurant_core::qr::QrRecord;
  static constexpr std::string_view name = "QrRecord";
  static ReadResult<std::int64_t> int_of(const Value& v) { return restaurant_core::qr::de_int(v); }
  static ReadResult<std::string> text_of(const Value& v) { return restaurant_core::qr::de_text(v); }
  static constexpr auto fields = std::tuple{
      field("name", &R::name, Need::Required),
      field("kind", &R::kind, Need::Default),
      field("status", &R::status, Need::Default),
      field("request_no", &R::request_no, Need::Default, &int_of),
      field("table", &R::table, Need::Default),
      field("table_label", &R::table_label, Need::Default),
      field("guest_name", &R::guest_name, Need::Default),
      field("guest_phone", &R::guest_phone, Need::Default),
      field("language", &R::language, Need::Default),
      field("lines", &R::lines, Need::Default),
      field("subtotal", &R::subtotal, Need::Default, &text_of),
      field("total", &R::total, Need::Default, &text_of),
      field("created_at", &R::created_at, Need::Default),
      field("expires_at", &R::expires_at, Need::Default),
      field("decided_at", &R::decided_at, Need::Default),
      field("decided_by", &R::decided_by, Need::Default),
      field("reject_reason", &R::reject_reason, Need::Default),
      field("order_local_id", &R::order_local_id, Need::Default),
      field("modified", &R::modified, Need::Default),
  };
};

template <>
struct Record<restaurant_core::qr::QrDecision> {
  using D = restaurant_core::qr::QrDecision;
  static constexpr std::string_view name = "QrDecision";
  static constexpr auto fields = std::tuple{
      field("status", &D::status, Need::Required),
      field("by", &D::by, Need::Optional),
      field("at", &D::at, Need::Required),
      field("order_local_id", &D::order_local_id, Need::Optional),
      field("line_ids", &D::line_ids, Need::Default),
      field("reason", &D::reason, Need::Optional),
  };
};

}  // namespace pos_core::json
