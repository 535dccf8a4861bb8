#include "pos_core/json/written.hpp"

namespace pos_core::json {

std::size_t WrittenArray::text_size() const {
  std::size_t n = 2 + (elements.empty() ? 0 : elements.size() - 1);
  for (const auto& e : elements) n += e->size();
  return n;
}

void WrittenArray::append_to(std::string& out) const {
  out.reserve(out.size() + text_size());
  out += '[';
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += ',';
    out += *elements[i];
  }
  out += ']';
}

std::string WrittenArray::text() const {
  std::string out;
  append_to(out);
  return out;
}

Value WrittenArray::value() const {
  // The elements were written by `write`, so they read back; an element that
  // does not (a bug of its writer) reads as null rather than failing the list.
  Value list = Value::array();
  for (const auto& e : elements) {
    auto v = parse(*e);
    list.push(v ? std::move(*v) : Value());
  }
  return list;
}

bool WrittenArray::operator==(const WrittenArray& other) const {
  if (elements.size() != other.elements.size()) return false;
  for (std::size_t i = 0; i < elements.size(); ++i)
    if (*elements[i] != *other.elements[i]) return false;
  return true;
}

}  // namespace pos_core::json
