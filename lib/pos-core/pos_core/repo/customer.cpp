/*
 * Runs the SQL behind the customer rows and the undo record of a facility change. Both single-row
 * lookups share one query helper and from_row, which relies on the column order of kColumns. For
 * an enable, save_facility_undo copies the old flag and limit before they are overwritten, and
 * mark_facility_applied notes updated_at after the flag is written; saved too late, the record
 * would hold the new values as the old ones. undo_refused_facility compares that note with the row
 * to tell whether the old values may go back.
 */
#include "pos_core/repo/customer.hpp"

#include <chrono>
#include <vector>


#include "pos_core/base/text.hpp"

namespace pos_core::repo::customer {

namespace {

// One code point of UTF-8 text, or none for an invalid sequence (one byte).
const std::string& select_by(std::string_view column) {
  // Both texts are built once, on first use, and live as long as the program, so the returned
  // reference stays valid. The column name only chooses between them and never enters the SQL.
  static const std::string by_local = std::string("SELECT ") + std::string(kColumns) +
                                      " FROM customer WHERE local_id = ?1";
  static const std::string by_erp = std::string("SELECT ") + std::string(kColumns) +
                                    " FROM customer WHERE erp_name = ?1";
  return column == "erp_name" ? by_erp : by_local;
}

Result<std::optional<CustomerRow>> get_one(db::Connection& conn, const std::string& sql, std::string_view key) {
  auto st = TRY(conn.prepare(sql));
  TRY(st.bind(1, key));
  if (!TRY(st.step())) return std::optional<CustomerRow>{};
  return std::optional<CustomerRow>(from_row(st));
}

// A change counts as open while its event is not done, and also when it is done but carries
// neither a server name nor an error code. Events with an origin device are left out. created_at
// is compared as text, so the bound has to be in the same form as the stored times.
constexpr std::string_view kPending =
    "SELECT EXISTS (SELECT 1 FROM sync_outbox WHERE aggregate_type = ?1 AND aggregate_local_id = ?2 "
    "AND created_at >= ?3 AND origin_device_id IS NULL "
    "AND (state <> 'done' OR (aggregate_erp_name IS NULL AND last_error_code IS NULL)))";

// From the refused event ?1, finds the next higher sequence number of the same aggregate that
// still has an undo row. With events 4, 6 and 9, refusing 4 gives 6, or 9 if 6 has no undo row.
constexpr std::string_view kLaterUndo =
    "SELECT u.event_id FROM sync_outbox o JOIN facility_undo u ON u.event_id = o.event_id "
    "JOIN sync_outbox r ON r.event_id = ?1 "
    "WHERE o.aggregate_type = r.aggregate_type AND o.aggregate_local_id = r.aggregate_local_id "
    "AND o.sequence_no > r.sequence_no ORDER BY o.sequence_no LIMIT 1";

}  // namespace

types::CustomerView CustomerRow::view() const {
  types::CustomerView v;
  v.local_id = local_id;
  v.erp_name = erp_name;
  v.customer_name = customer_name;
  v.mobile_no = mobile_no;
  v.tax_id = tax_id;
  v.sync_state = sync_state;
  v.credit_enabled = credit_enabled;
  v.location = location;
  return v;
}

// Offsets 0 to 10 follow kColumns, so a change there must be made here too. With first = 2 the
// local id is read from column 2 and the location from column 12.
CustomerRow from_row(const db::Statement& st, int first) {
  CustomerRow r;
  r.local_id = st.text(first + 0);
  r.erp_name = st.opt_text(first + 1);
  r.customer_name = st.text(first + 2);
  r.mobile_no = st.opt_text(first + 3);
  r.email_id = st.opt_text(first + 4);
  r.tax_id = st.opt_text(first + 5);
  r.disabled = st.int64(first + 6) != 0;
  r.sync_state = types::parse_doc_sync_state(st.text(first + 7));
  // NULL stays none, while a stored 0 becomes false.
  if (auto flag = st.opt_int64(first + 8)) r.credit_enabled = *flag != 0;
  r.modified_server = st.opt_text(first + 9);
  r.location = st.opt_text(first + 10);
  return r;
}

Result<std::optional<CustomerRow>> get(db::Connection& conn, std::string_view local_id) {
  return get_one(conn, select_by("local_id"), local_id);
}

Result<std::optional<CustomerRow>> get_by_erp_name(db::Connection& conn, std::string_view erp_name) {
  return get_one(conn, select_by("erp_name"), erp_name);
}

// The row's erp_name, disabled and modified_server are not written, whatever they hold. Both time
// stamps take the same text.
Result<void> insert_local(db::Connection& conn, const CustomerRow& row, clock::Instant now) {
  const std::string at = clock::iso(now);
  TRY(conn.execute(
      "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, mobile_no, email_id, tax_id, "
      "disabled, sync_state, location, credit_enabled, created_at, updated_at) "
      "VALUES (?1, NULL, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?8, ?9, ?10, ?10)",
      row.local_id, row.customer_name, text::lower(row.customer_name), row.mobile_no, row.email_id, row.tax_id,
      types::text(row.sync_state), row.location, row.credit_enabled, at));
  return {};
}

Result<void> set_credit_enabled(db::Connection& conn, std::string_view local_id, clock::Instant now) {
  TRY(conn.execute("UPDATE customer SET credit_enabled = 1, updated_at = ?2 WHERE local_id = ?1", local_id,
                   clock::iso(now)));
  return {};
}

// As updated_at stays as it is, this may run before or after mark_facility_applied without
// upsetting the undo's comparison.
Result<void> set_local_limit(db::Connection& conn, std::string_view local_id, std::int64_t limit_minor,
                             clock::Instant now) {
  TRY(conn.execute(
      "UPDATE customer SET credit_limit_minor = ?2, credit_limit_updated_at = ?3 WHERE local_id = ?1", local_id,
      limit_minor, clock::iso(now)));
  return {};
}

// The test for empty text keeps a caller without a local id from matching on it. If the local-id
// row wins but has no flag, the answer is none, even when the other row has one.
Result<std::optional<bool>> credit_flag(db::Connection& conn, std::string_view local_id,
                                        std::optional<std::string_view> erp_name) {
  auto st = TRY(conn.prepare(
      "SELECT credit_enabled FROM customer "
      "WHERE (?1 <> '' AND local_id = ?1) OR (?2 IS NOT NULL AND erp_name = ?2) "
      "ORDER BY CASE WHEN ?1 <> '' AND local_id = ?1 THEN 0 ELSE 1 END LIMIT 1"));
  TRY(st.bind_all(local_id, erp_name));
  if (!TRY(st.step())) return std::optional<bool>{};
  auto flag = st.opt_int64(0);
  if (!flag) return std::optional<bool>{};
  return std::optional<bool>(*flag != 0);
}

Result<std::optional<std::string>> customer_group(db::Connection& conn, std::string_view local_id) {
  auto group = TRY(conn.query_text("SELECT customer_group FROM customer WHERE local_id = ?1", local_id));
  if (!group || pos_core::text::is_blank(*group)) return std::optional<std::string>{};
  return group;
}

std::string phone_digits(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out.push_back(c);
  return out;
}

Result<bool> facility_pending(db::Connection& conn, std::optional<std::string_view> customer_local_id,
                              clock::Instant now) {
  if (!customer_local_id) return false;
  std::string_view id = pos_core::text::trim(*customer_local_id);
  if (id.empty()) return false;
  const std::string aggregate = std::string(kFacilityIdPrefix) + std::string(id);
  // 86'400 seconds are one day; an event made exactly that long ago still counts, as the query
  // uses >=.
  const std::string since = clock::iso(now - std::chrono::seconds(86'400));
  auto found = TRY(conn.query_int64(kPending, kFacilityAggregateType, aggregate, since));
  return found.value_or(0) != 0;
}

// Copying with INSERT from SELECT keeps NULLs as they are, so a limit that was never set comes
// back as none and not as 0.
Result<void> save_facility_undo(db::Connection& conn, std::string_view event_id,
                                std::string_view customer_local_id) {
  TRY(conn.execute(
      "INSERT INTO facility_undo (event_id, customer_local_id, prev_credit_enabled, prev_limit_minor, "
      "prev_limit_updated_at) "
      "SELECT ?1, local_id, credit_enabled, credit_limit_minor, credit_limit_updated_at FROM customer "
      "WHERE local_id = ?2",
      event_id, customer_local_id));
  return {};
}

Result<void> mark_facility_applied(db::Connection& conn, std::string_view event_id) {
  TRY(conn.execute(
      "UPDATE facility_undo SET applied_updated_at = "
      "(SELECT updated_at FROM customer WHERE customer.local_id = facility_undo.customer_local_id) "
      "WHERE event_id = ?1",
      event_id));
  return {};
}

Result<void> undo_refused_facility(db::Connection& conn, std::string_view event_id) {
  std::string customer_local_id;
  std::optional<std::int64_t> prev_enabled;
  std::optional<std::int64_t> prev_limit;
  std::optional<std::string> prev_limit_at;
  std::optional<std::string> applied_at;
  {
    auto st = TRY(conn.prepare(
        "SELECT customer_local_id, prev_credit_enabled, prev_limit_minor, prev_limit_updated_at, "
        "applied_updated_at FROM facility_undo WHERE event_id = ?1"));
    TRY(st.bind(1, event_id));
    if (!TRY(st.step())) return {};  // the event changed nothing here
    customer_local_id = st.text(0);
    prev_enabled = st.opt_int64(1);
    prev_limit = st.opt_int64(2);
    prev_limit_at = st.opt_text(3);
    applied_at = st.opt_text(4);
  }

  // The later change of the same customer, if one stands, takes over what
  // must come back should it be refused too. Looked up before the refused
  // event's own undo row goes.
  auto later = TRY(conn.query_text(kLaterUndo, event_id));
  TRY(conn.execute("DELETE FROM facility_undo WHERE event_id = ?1", event_id));

  // Say event A replaced limit 100 with 500 and event B then replaced 500 with 800. Refusing A
  // leaves the customer at 800 and changes B's record from 500 to 100, so a later refusal of B
  // goes back to 100, not to the refused 500.
  if (later) {
    TRY(conn.execute(
        "UPDATE facility_undo SET prev_credit_enabled = ?2, prev_limit_minor = ?3, prev_limit_updated_at = ?4 "
        "WHERE event_id = ?1",
        *later, prev_enabled, prev_limit, prev_limit_at));
    return {};
  }
  // Only a row nobody wrote since the enable is put back.
  TRY(conn.execute(
      "UPDATE customer SET credit_enabled = ?2, credit_limit_minor = ?3, credit_limit_updated_at = ?4 "
      "WHERE local_id = ?1 AND updated_at IS ?5",
      customer_local_id, prev_enabled, prev_limit, prev_limit_at, applied_at));
  // Success also when the update matched no row because updated_at has moved on. IS rather than =
  // lets a NULL note match a NULL in the row.
  return {};
}

}  // namespace pos_core::repo::customer
