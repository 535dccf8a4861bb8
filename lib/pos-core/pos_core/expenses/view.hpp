// What the interface sees of a stored expense: `ExpenseView`, the row with
// the names it only refers to (category, supplier, user), whether its mode
// is cash, the amounts as money text, the photo's last upload error, the
// local time of recording and whether it may still be changed.
//
// `view` only reads. Missing references are not errors (the ids show and
// the flags are false); a failed read is the caller's error.
// `view_json` writes the view with the interface's camelCase keys in a fixed
// order. Runs on the caller's connection; safe from any thread with its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/json/schema_fwd.hpp"
#include "pos_core/expenses/host.hpp"
#include "pos_core/expenses/record.hpp"

namespace pos_core::expenses {

struct ExpenseLineView {
  std::string category;
  std::string category_name;
  std::optional<std::string> category_name_ar;
  std::optional<std::string> description;
  std::string amount;
  std::string paid;

  bool operator==(const ExpenseLineView&) const = default;
};

struct ExpenseView {
  std::string local_id;
  std::string shift_local_id;
  std::string business_date;
  std::string user;
  std::string user_name;
  std::optional<std::string> approved_by;
  std::optional<std::string> supplier;
  std::optional<std::string> supplier_name;
  std::optional<std::string> payee_name;
  std::optional<std::string> bill_no;
  std::optional<std::string> bill_date;
  std::string mode_of_payment;
  bool cash = false;
  std::string currency;
  std::string net, tax, total;
  bool with_vat = false;
  std::vector<ExpenseLineView> lines;
  std::optional<std::string> notes;
  std::string status;
  std::string photo;
  std::optional<std::string> photo_error;
  std::optional<std::string> booking;
  std::optional<std::string> booking_error;
  std::optional<std::string> erp_name;
  std::string sync_state;
  std::optional<std::string> sync_error;
  bool day_open = false;
  bool editable = false;
  std::string created_at;

  bool operator==(const ExpenseView&) const = default;
};

Result<ExpenseView> view(const ExpenseHost& host, db::Connection& conn, const repo::profile::Profile& profile,
                         const clock::Clock& clock, const ExpenseRow& row);

json::Value view_json(const ExpenseView& v);
// What `view_json` writes.
json::schema::Schema view_schema();

}  // namespace pos_core::expenses
