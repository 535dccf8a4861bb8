/*
 * Turns a stored expense row into what the interface shows. `view` does all the reading: it looks
 * up the categories, shift, supplier, cashier and photo error, then copies the row and adds the
 * derived flags. `view_json` needs no database and only writes the finished view out, while
 * `view_schema` describes the same keys and must be kept in step with it. A failed read ends
 * `view` early, so no half-filled view is returned.
 */
#include "pos_core/expenses/view.hpp"

#include <date/date.h>
#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/expenses/cash.hpp"
#include "pos_core/expenses/masters.hpp"
#include "pos_core/expenses/nullable.hpp"
#include "pos_core/extension/builtin/expense_aggregate.hpp"
#include "pos_core/json/schema.hpp"
#include "pos_core/repo/cashier.hpp"
#include "pos_core/repo/shift.hpp"

namespace pos_core::expenses {

namespace {

// Shows a stored instant in the outlet's time zone. Text that does not parse is returned
// unchanged, so a bad timestamp still shows something.
std::string local_minute(const clock::Clock& clock, const repo::profile::Profile& profile, const std::string& at) {
  auto instant = clock::parse_iso(at);
  if (!instant) return at;
  const auto local = clock.local_at(*instant, profile.time_zone()).local;
  // Rounds down, so seconds are dropped: 09:30:45 UTC in a zone three hours ahead shows as 12:30.
  return date::format("%Y-%m-%d %H:%M", date::floor<std::chrono::minutes>(local));
}
}  // namespace

Result<ExpenseView> view(const ExpenseHost& host, db::Connection& conn, const repo::profile::Profile& profile,
                         const clock::Clock& clock, const ExpenseRow& row) {
  // Read once for the whole expense and searched for each line below, which saves a query per
  // line.
  const auto cats = TRY(categories(host, conn));
  const auto shift = TRY(repo::shift::get(conn, row.shift_local_id));
  ExpenseView v;
  // A shift that is not found counts as closed, which also makes the expense not editable.
  v.day_open = shift && shift->status == repo::shift::ShiftStatus::Open;
  if (row.supplier) {
    // The name shown is the master's title. If the record is missing, is no object or has no
    // title, the supplier's id stands in for it.
    auto record = TRY(host.master(conn, kSupplierEntity, *row.supplier));
    std::optional<std::string> title;
    if (record && record->is_object()) title = text(record->find("title"));
    v.supplier_name = title.value_or(*row.supplier);
  }
  v.created_at = local_minute(clock, profile, row.created_at);
  // The fallback is set first; the lookup below replaces it only when it finds a cashier whose
  // full name is not blank.
  v.user_name = row.user;
  // The trimmed name is used for the lookup alone, and `v.user` below keeps the stored text as it
  // is. A blank user skips the query.
  if (const std::string_view user = pos_core::text::trim(row.user); !user.empty()) {
    auto cashier = TRY(repo::cashier::get(conn, user));
    if (cashier && !pos_core::text::is_blank(cashier->full_name)) v.user_name = cashier->full_name;
  }
  v.local_id = row.local_id;
  v.shift_local_id = row.shift_local_id;
  v.business_date = row.business_date;
  v.user = row.user;
  v.approved_by = row.approved_by;
  v.supplier = row.supplier;
  v.payee_name = row.payee_name;
  v.bill_no = row.bill_no;
  v.bill_date = row.bill_date;
  v.mode_of_payment = row.mode_of_payment;
  v.currency = row.currency;
  v.notes = row.notes;
  v.status = row.status;
  v.booking = row.booking;
  v.booking_error = row.booking_error;
  v.erp_name = row.erp_name;
  v.sync_state = row.sync_state;
  v.sync_error = row.sync_error;
  v.photo = row.photo_state;
  // Worked out from the profile passed in, not taken from the row, so the flag follows the current
  // payment methods.
  v.cash = is_cash(profile.bootstrap.payment_methods, row.mode_of_payment);
  // Uses the precision stored with the row, not the profile's. The minor units were counted at
  // that precision: 11500 is 115.00 with two decimals but 11.500 with three.
  v.net = money::fmt_minor(row.net_minor, row.precision);
  v.tax = money::fmt_minor(row.tax_minor, row.precision);
  v.total = money::fmt_minor(row.total_minor, row.precision);
  // Tells whether tax rows were stored, not whether the tax is above zero.
  v.with_vat = !row.taxes.empty();
  for (const auto& line : row.lines) {
    // Filled by position, so this must follow the field order of `ExpenseLineView`. The category
    // id goes in twice: the second is the name shown if the category is no longer found.
    ExpenseLineView lv{line.category, line.category, std::nullopt, line.description, line.amount, line.paid};
    for (const auto& c : cats)
      if (c.id == line.category) {
        lv.category_name = c.name;
        lv.category_name_ar = c.name_ar;
        break;
      }
    v.lines.push_back(std::move(lv));
  }
  // The table name comes from the host and is formatted into the SQL because a table cannot be a
  // bound parameter; the id is bound.
  v.photo_error =
      TRY(conn.query_text(fmt::format("SELECT photo_error FROM {} WHERE local_id = ?1", host.table()), row.local_id));
  // Both must hold: the status is live and the shift is still open. Closing the shift therefore
  // ends editing without any change to the row.
  v.editable = row.status == "live" && v.day_open;
  return v;
}

json::schema::Schema view_schema() {
  return json::schema::named("ExpenseView", [] {
    using namespace json::schema;
    using json::schema::text;
    Schema line = object({field("category", text()), field("categoryName", text()),
                          field("categoryNameAr", nullable(text())), field("description", nullable(text())),
                          field("amount", decimal()), field("paid", decimal())});
    // Amounts are declared as decimals although the view holds them as text, because they are
    // already formatted when they reach `view_json`.
    return object({field("localId", text()), field("shiftLocalId", text()), field("businessDate", text()),
                   field("user", text()), field("userName", text()), field("approvedBy", nullable(text())),
                   field("supplier", nullable(text())), field("supplierName", nullable(text())),
                   field("payeeName", nullable(text())), field("billNo", nullable(text())),
                   field("billDate", nullable(text())), field("modeOfPayment", text()), field("cash", boolean()),
                   field("currency", text()), field("net", decimal()), field("tax", decimal()),
                   field("total", decimal()), field("withVat", boolean()), field("lines", list(line)),
                   field("notes", nullable(text())), field("status", text()), field("photo", text()),
                   field("photoError", nullable(text())), field("booking", nullable(text())),
                   field("bookingError", nullable(text())), field("erpName", nullable(text())),
                   field("syncState", text()), field("syncError", nullable(text())), field("dayOpen", boolean()),
                   field("editable", boolean()), field("createdAt", text())});
  });
}

// Empty optionals are written as null instead of being left out, so each key is present in each
// answer. `photo` carries the state of the photo, not the image.
json::Value view_json(const ExpenseView& v) {
  json::Value o = json::Value::object();
  o.push_member("localId", v.local_id);
  o.push_member("shiftLocalId", v.shift_local_id);
  o.push_member("businessDate", v.business_date);
  o.push_member("user", v.user);
  o.push_member("userName", v.user_name);
  o.push_member("approvedBy", nullable(v.approved_by));
  o.push_member("supplier", nullable(v.supplier));
  o.push_member("supplierName", nullable(v.supplier_name));
  o.push_member("payeeName", nullable(v.payee_name));
  o.push_member("billNo", nullable(v.bill_no));
  o.push_member("billDate", nullable(v.bill_date));
  o.push_member("modeOfPayment", v.mode_of_payment);
  o.push_member("cash", v.cash);
  o.push_member("currency", v.currency);
  o.push_member("net", v.net);
  o.push_member("tax", v.tax);
  o.push_member("total", v.total);
  o.push_member("withVat", v.with_vat);
  // An expense without lines gives an empty array, not null.
  json::Value lines = json::Value::array();
  for (const auto& l : v.lines) {
    json::Value lo = json::Value::object();
    lo.push_member("category", l.category);
    lo.push_member("categoryName", l.category_name);
    lo.push_member("categoryNameAr", nullable(l.category_name_ar));
    lo.push_member("description", nullable(l.description));
    lo.push_member("amount", l.amount);
    lo.push_member("paid", l.paid);
    lines.push(std::move(lo));
  }
  o.push_member("lines", std::move(lines));
  o.push_member("notes", nullable(v.notes));
  o.push_member("status", v.status);
  o.push_member("photo", v.photo);
  o.push_member("photoError", nullable(v.photo_error));
  o.push_member("booking", nullable(v.booking));
  o.push_member("bookingError", nullable(v.booking_error));
  o.push_member("erpName", nullable(v.erp_name));
  o.push_member("syncState", v.sync_state);
  o.push_member("syncError", nullable(v.sync_error));
  o.push_member("dayOpen", v.day_open);
  o.push_member("editable", v.editable);
  o.push_member("createdAt", v.created_at);
  return o;
}

}  // namespace pos_core::expenses
