// The one rule by which an ERP answer becomes a typed record.
//
// `decode<T>(value)` runs T's JSON reader (its json::Record<T> table, or the
// codec of a list of records) over the answer value and gives the record, or
// ErpError::BadResponse carrying the reader's text ("missing field `x`",
// "invalid length 2, expected struct X with 5 elements", ...), displayed as
// "unexpected server response: " followed by that text. The value is consumed;
// nothing of a half-read record is kept.
//
// Pure; safe from any thread.
#pragma once

#include <utility>

#include "pos_core/erp/error.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::erp {

template <class T>
ErpResult<T> decode(json::Value value) {
  const json::Value answer = std::move(value);
  auto r = json::Codec<T>::read(answer);
  if (!r) return fail(ErpError::bad_response(std::move(r).error()));
  return std::move(*r);
}

}  // namespace pos_core::erp
