/*
 * Carries an expense between its database row, the ExpenseRow struct and JSON. `write` and
 * `row_of` both follow the column order of kColumns, and the JSON that lines_value and taxes_value
 * build is what read_lines and read_taxes expect back, so the two sides must change together.
 * `load` fetches a row, and live_row builds on it to turn a missing or deleted expense into an
 * error. The table name is a parameter, so the code is not tied to one table.
 */
#include "pos_core/expenses/record.hpp"

#include <fmt/format.h>

#include "pos_core/expenses/nullable.hpp"
#include "pos_core/repo/device.hpp"

namespace pos_core::expenses {

namespace {

// Null when the key is missing or its value is not a string. The pointer leads into `obj` and must
// not outlive it; the readers below copy the text while the parsed value is still alive.
const std::string* member_string(const json::Value& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  return v ? v->if_string() : nullptr;
}

// Takes all or nothing: one malformed element empties the whole list, so a caller never gets part
// of the lines as if it were all of them. Two good lines and a third without "paid" give an empty
// list, not two lines.
std::vector<StoredLine> read_lines(std::string_view text) {
  auto v = json::parse(text);
  if (!v || !v->is_array()) return {};
  std::vector<StoredLine> out;
  for (const json::Value& e : v->as_array()) {
    if (!e.is_object()) return {};
    const std::string* category = member_string(e, "category");
    const std::string* amount = member_string(e, "amount");
    const std::string* paid = member_string(e, "paid");
    if (!category || !amount || !paid) return {};
    std::optional<std::string> description;
    // A missing or null description is allowed and stays unset; another type, such as a number,
    // counts as malformed.
    if (const json::Value* d = e.find("description"); d && !d->is_null()) {
      if (!d->is_string()) return {};
      description = d->as_string();
    }
    out.push_back({*category, std::move(description), *amount, *paid});
  }
  return out;
}

std::vector<StoredTax> read_taxes(std::string_view text) {
  auto v = json::parse(text);
  if (!v || !v->is_array()) return {};
  std::vector<StoredTax> out;
  for (const json::Value& e : v->as_array()) {
    if (!e.is_object()) return {};
    const std::string* head = member_string(e, "account_head");
    const std::string* description = member_string(e, "description");
    const std::string* rate = member_string(e, "rate");
    const std::string* amount = member_string(e, "amount");
    // Unlike a line's, a tax row's description is required; taxes_value writes it as a string even
    // when it is empty.
    if (!head || !description || !rate || !amount) return {};
    out.push_back({*head, *description, *rate, *amount});
  }
  return out;
}

}  // namespace

// The tag "T01-main" gives "EXP-T01main-" and 16 digits: skipped characters do not count towards
// the 12. An empty tag gives "EXP--" and the digits. The result has at most 4 + 12 + 1 + 16 = 33
// characters, all letters, digits or "-", so the stem of a photo's file name, cut at 64, keeps the
// id unchanged.
std::string new_local_id(std::string_view tag) {
  std::string out = "EXP-";
  int kept = 0;
  for (char c : tag) {
    if (kept == 12) break;
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) continue;
    out += c;
    ++kept;
  }
  out += '-';
  std::string uuid = repo::device::new_uuid_v4();
  std::string hex;
  for (char c : uuid)
    if (c != '-') hex += c;
  // The 13th digit of a version-4 UUID is the fixed "4", so these 16 digits hold 60 random bits.
  out += hex.substr(0, 16);
  return out;
}

json::Value lines_value(const std::vector<StoredLine>& lines) {
  json::Value out = json::Value::array();
  for (const auto& l : lines) {
    json::Value o = json::Value::object();
    o.push_member("category", l.category);
    o.push_member("description", nullable(l.description));
    o.push_member("amount", l.amount);
    o.push_member("paid", l.paid);
    out.push(std::move(o));
  }
  return out;
}

json::Value taxes_value(const std::vector<StoredTax>& taxes) {
  json::Value out = json::Value::array();
  for (const auto& t : taxes) {
    json::Value o = json::Value::object();
    o.push_member("account_head", t.account_head);
    o.push_member("description", t.description);
    o.push_member("rate", t.rate);
    o.push_member("amount", t.amount);
    out.push(std::move(o));
  }
  return out;
}

std::string lines_json(const std::vector<StoredLine>& lines) { return json::to_string(lines_value(lines)); }
std::string taxes_json(const std::vector<StoredTax>& taxes) { return json::to_string(taxes_value(taxes)); }

json::Value to_json(const ExpenseRow& r) {
  json::Value o = json::Value::object();
  o.push_member("local_id", r.local_id);
  o.push_member("shift_local_id", r.shift_local_id);
  o.push_member("business_date", r.business_date);
  o.push_member("user", r.user);
  o.push_member("approved_by", nullable(r.approved_by));
  o.push_member("supplier", nullable(r.supplier));
  o.push_member("payee_name", nullable(r.payee_name));
  o.push_member("bill_no", nullable(r.bill_no));
  o.push_member("bill_date", nullable(r.bill_date));
  o.push_member("mode_of_payment", r.mode_of_payment);
  o.push_member("currency", r.currency);
  o.push_member("precision", static_cast<std::uint64_t>(r.precision));
  // Amounts stay whole minor units here, with the precision beside them to read them by; the
  // outbox payload carries formatted text instead.
  o.push_member("net_minor", r.net_minor);
  o.push_member("tax_minor", r.tax_minor);
  o.push_member("total_minor", r.total_minor);
  o.push_member("lines", lines_value(r.lines));
  o.push_member("taxes", taxes_value(r.taxes));
  o.push_member("notes", nullable(r.notes));
  o.push_member("status", r.status);
  o.push_member("photo_sha256", nullable(r.photo_sha256));
  o.push_member("photo_state", r.photo_state);
  o.push_member("erp_name", nullable(r.erp_name));
  o.push_member("booking", nullable(r.booking));
  o.push_member("booking_error", nullable(r.booking_error));
  o.push_member("last_event_id", nullable(r.last_event_id));
  o.push_member("sync_state", r.sync_state);
  o.push_member("sync_error", nullable(r.sync_error));
  o.push_member("created_at", r.created_at);
  o.push_member("updated_at", r.updated_at);
  return o;
}

// The numbers are positions in kColumns counted from 0, so a column added in the middle there
// shifts all that follow it here.
ExpenseRow row_of(const db::Statement& st) {
  ExpenseRow r;
  r.local_id = st.text(0);
  r.shift_local_id = st.text(1);
  r.business_date = st.text(2);
  r.user = st.text(3);
  r.approved_by = st.opt_text(4);
  r.supplier = st.opt_text(5);
  r.payee_name = st.opt_text(6);
  r.bill_no = st.opt_text(7);
  r.bill_date = st.opt_text(8);
  r.mode_of_payment = st.text(9);
  r.currency = st.text(10);
  r.precision = static_cast<std::uint32_t>(st.int64(11));
  r.net_minor = st.int64(12);
  r.tax_minor = st.int64(13);
  r.total_minor = st.int64(14);
  r.lines = read_lines(st.text_view(15));
  r.taxes = read_taxes(st.text_view(16));
  r.notes = st.opt_text(17);
  r.status = st.text(18);
  r.photo_sha256 = st.opt_text(19);
  r.photo_state = st.text(20);
  r.erp_name = st.opt_text(21);
  r.booking = st.opt_text(22);
  r.booking_error = st.opt_text(23);
  r.last_event_id = st.opt_text(24);
  r.sync_state = st.text(25);
  r.sync_error = st.opt_text(26);
  r.created_at = st.text(27);
  r.updated_at = st.text(28);
  return r;
}

Result<void> write(db::Connection& conn, std::string_view table, const ExpenseRow& r) {
  // The placeholders, kColumns and the arguments must agree in number and order: precision is ?12
  // here and index 11 in row_of. `table` goes into the SQL as it stands, since a table name cannot
  // be bound, so it must be a name fixed in code. The conflict clause needs local_id to be unique
  // in that table, or the statement is refused.
  const std::string sql = fmt::format(
      "INSERT INTO {} ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, "
      "?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29) ON CONFLICT(local_id) DO UPDATE SET "
      "approved_by = excluded.approved_by, supplier = excluded.supplier, payee_name = excluded.payee_name, "
      "bill_no = excluded.bill_no, bill_date = excluded.bill_date, mode_of_payment = excluded.mode_of_payment, "
      "net_minor = excluded.net_minor, tax_minor = excluded.tax_minor, total_minor = excluded.total_minor, "
      "lines_json = excluded.lines_json, taxes_json = excluded.taxes_json, notes = excluded.notes, "
      "status = excluded.status, photo_sha256 = excluded.photo_sha256, photo_state = excluded.photo_state, "
      "last_event_id = excluded.last_event_id, sync_state = excluded.sync_state, sync_error = excluded.sync_error, "
      "updated_at = excluded.updated_at",
      table, kColumns);
  // When the row exists, values for columns the update does not list are ignored without an error:
  // a changed erp_name or booking in `r` does not reach the table.
  TRY(conn.execute(sql, r.local_id, r.shift_local_id, r.business_date, r.user, r.approved_by, r.supplier,
                   r.payee_name, r.bill_no, r.bill_date, r.mode_of_payment, r.currency,
                   static_cast<std::int64_t>(r.precision), r.net_minor, r.tax_minor, r.total_minor,
                   lines_json(r.lines), taxes_json(r.taxes), r.notes, r.status, r.photo_sha256, r.photo_state,
                   r.erp_name, r.booking, r.booking_error, r.last_event_id, r.sync_state, r.sync_error, r.created_at,
                   r.updated_at));
  return {};
}

Result<std::optional<ExpenseRow>> load(db::Connection& conn, std::string_view table, std::string_view local_id) {
  auto st = TRY(conn.prepare(fmt::format("SELECT {} FROM {} WHERE local_id = ?1", kColumns, table)));
  TRY(st.bind_all(local_id));
  // No match is a success with an empty optional, while a failed query is an error, so callers can
  // tell the two apart.
  if (!TRY(st.step())) return std::optional<ExpenseRow>{};
  return std::optional<ExpenseRow>(row_of(st));
}

Result<ExpenseRow> live_row(db::Connection& conn, std::string_view table, std::string_view local_id) {
  auto row = TRY(load(conn, table, local_id));
  if (!row) return error::fail(error::not_found(std::string(kExpenseNotFound)));
  // Any status other than "live" counts as deleted.
  if (row->status != "live") return error::fail(error::validation(std::string(kExpenseDeleted)));
  return std::move(*row);
}

}  // namespace pos_core::expenses
