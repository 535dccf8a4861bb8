#include "pos_core/erp/wire/masters.hpp"

#include <algorithm>

namespace pos_core::erp::wire::de {

namespace {
constexpr std::string_view kLocationAlias = "tavelo_location";
}  // namespace

template <>
json::ReadResult<CustomerRecord> record<CustomerRecord>(const json::Value& v) {
  const json::Object* obj = v.if_object();
  if (!obj || std::none_of(obj->begin(), obj->end(),
                           [](const json::Member& m) { return m.key == kLocationAlias; }))
    return json::read<CustomerRecord>(v);
  // Both keys fill one field: rename the alias so that a second spelling is
  // the reader's own duplicate-field failure.
  json::Object renamed = *obj;
  for (json::Member& m : renamed)
    if (m.key == kLocationAlias) m.key = "location";
  return json::read<CustomerRecord>(json::Value(std::move(renamed)));
}

}  // namespace pos_core::erp::wire::de
