// The one rule by which an ERP answer becomes a typed record.
//
// `decode<T>(value)` reads the answer value as T and gives the record, or
// ErpError::BadResponse carrying the reader's text ("missing field `x`",
// "invalid length 2, expected struct X with 5 elements", ...), displayed as
// "unexpected server response: " followed by that text.
//   - a record (a json::Record<T> table) is read from an object or from an
//     array of its field values, as the wire records are (wire::de::record);
//   - a list std::vector<T> must be a JSON array (null fails too); one element
//     that fails fails the whole list;
//   - anything else by its json::Codec.
// The value is consumed; nothing of a half-read record is kept.
//
// Pure; safe from any thread.
#pragma once

#include <utility>
#include <vector>

#include "pos_core/erp/error.hpp"
#include "pos_core/erp/wire/de.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::erp {

namespace detail {

template <class T>
struct Decoder {
  static json::ReadResult<T> read(const json::Value& v) {
    if constexpr (json::HasRecord<T>)
      return wire::de::record<T>(v);
    else
      return json::Codec<T>::read(v);
  }
};

template <class T>
struct Decoder<std::vector<T>> {
  static json::ReadResult<std::vector<T>> read(const json::Value& v) {
    const json::Array* a = v.if_array();
    if (!a) return json::read_fail(json::invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(a->size());
    for (const json::Value& e : *a) {
      auto r = Decoder<T>::read(e);
      if (!r) return std::unexpected(std::move(r).error());
      out.push_back(std::move(*r));
    }
    return out;
  }
};

}  // namespace detail

template <class T>
ErpResult<T> decode(json::Value value) {
  auto r = detail::Decoder<T>::read(value);
  if (!r) return fail(ErpError::bad_response(std::move(r).error()));
  return std::move(*r);
}

}  // namespace pos_core::erp
