// A JSON array whose elements are kept already written.
//
// An answer made of records that are kept between calls (the outlet hub's
// order lists, whose records it keeps by each order's version) is sent
// without building, copying or writing those values again: each element is
// the compact text of one value, shared by every answer that holds it, and
// the array's text is written once, straight into the place it goes.
//
// An element is one JSON value as `write` gives it (compact; the writer of
// the element decides the key order). `text_size` is the length of the
// array's text, "[" + the elements joined by "," + "]"; `append_to` writes
// it; `value` parses it back (for callers that look into the answer).
//
// Plain data: copyable (the elements are shared, never changed), safe to
// read from several threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "pos_core/json/value.hpp"

namespace pos_core::json {

struct WrittenArray {
  std::vector<std::shared_ptr<const std::string>> elements;

  std::size_t text_size() const;
  void append_to(std::string& out) const;
  std::string text() const;
  // The array as a value (keys in value mode's order).
  Value value() const;
  bool operator==(const WrittenArray& other) const;
};

}  // namespace pos_core::json
