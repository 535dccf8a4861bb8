// Writers for the JSON forms of wire records.
//
// Decimals travel as JSON text with their own scale (a decimal held as 12.50
// is written "12.50"), never as JSON numbers; absent optional decimals are
// null. `true_or_null` writes a yes/no whose key is left out when no (pair it
// with FieldDef::skip_null). Records that are written as a JSON value (the
// hub's answers, server invoice copies) have their object keys sorted:
// `sorted` gives that form of any record or list.
//
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <vector>

#include "pos_core/base/decimal.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::erp::wire::ser {

inline json::Value dec(const Decimal& d) { return json::Value(d.to_string()); }

inline json::Value opt_dec(const std::optional<Decimal>& d) {
  return d ? json::Value(d->to_string()) : json::Value();
}

inline json::Value true_or_null(bool b) { return b ? json::Value(true) : json::Value(); }

// The record (or list of records) as a JSON value with every object's keys sorted.
template <class T>
json::Value sorted(const T& rec) {
  json::Value v = json::Codec<T>::write(rec);
  json::sort_keys(v);
  return v;
}

}  // namespace pos_core::erp::wire::ser
