// What the expense form needs before anything is typed, and the amount
// quote it shows while the form is filled.
//
// `setup` answers the switch and its reason, the PIN rule, the cash
// supplier, the purchase tax, the photo limits, the categories, the
// suppliers (the cash supplier marked), the modes of payment expenses may
// use (the cash mode first, the rest in the server's order, the excluded
// mode left out) and the cash mode, as the interface's JSON object. It never
// refuses for expenses being off; only a failed master read fails it.
// `quote` splits an amount by the same rules as recording does.
//
// Runs on the caller's connection; safe from any thread with its own.
#pragma once

#include <optional>
#include <string>

#include "pos_core/expenses/host.hpp"
#include "pos_core/json/schema_fwd.hpp"

namespace pos_core::expenses {

Result<json::Value> setup(const ExpenseHost& host, db::Connection& conn, const repo::profile::Profile& profile);

Result<json::Value> quote(const ExpenseHost& host, const repo::profile::Profile& profile, std::string_view total,
                          bool with_vat, const std::optional<std::string>& tax);

// What `setup` and `quote` answer.
json::schema::Schema setup_schema();
json::schema::Schema quote_schema();

}  // namespace pos_core::expenses
