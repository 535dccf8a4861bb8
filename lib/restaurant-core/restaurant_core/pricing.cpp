/*
 * Turns the restaurant settings and the stored provider records into plain structs. config() and
 * provider_view() are tolerant readers that fall back to defaults when a field gives no value, and
 * int_value() supplies the number reading that provider_view() relies on. providers() runs
 * provider_view() over the stored records and sorts the result, while price_lists_key() runs
 * config() and writes its list as text. Nothing is cached here, so each call reads its input
 * again.
 */
#include "restaurant_core/pricing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pos_core/erp/wire/de.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::pricing {

namespace json = pos_core::json;

using values::member;
using values::trimmed_text;

std::optional<PricingConfig> config(const json::Value& settings, std::string_view profile_price_list) {
  const json::Value* pricing = member(settings, "pricing");
  if (!pricing || !pricing->is_object()) return std::nullopt;
  PricingConfig c;
  c.default_price_list =
      trimmed_text(pricing->find("default_price_list")).value_or(std::string(profile_price_list));
  const json::Value* by_type = pricing->find("order_type_price_lists");
  if (by_type && by_type->is_object()) {
    c.dine_in = trimmed_text(by_type->find("dine_in"));
    c.takeaway = trimmed_text(by_type->find("takeaway"));
    c.delivery = trimmed_text(by_type->find("delivery"));
  }
  if (const json::Value* lists = pricing->find("price_lists"); lists && lists->is_array())
    for (const json::Value& e : lists->as_array())
      if (auto t = trimmed_text(&e)) c.price_lists.push_back(std::move(*t));
  // Equal names must be adjacent for std::unique to drop them, so the sort has to come first: B,
  // A, B becomes A, B.
  std::sort(c.price_lists.begin(), c.price_lists.end());
  c.price_lists.erase(std::unique(c.price_lists.begin(), c.price_lists.end()), c.price_lists.end());
  return c;
}

std::optional<std::int64_t> int_value(const json::Value* v) {
  if (!v) return std::nullopt;
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  switch (v->kind()) {
    case json::Kind::Bool: return v->as_bool() ? 1 : 0;
    case json::Kind::U64: return v->as_u64() > static_cast<std::uint64_t>(max) ? max : static_cast<std::int64_t>(v->as_u64());
    case json::Kind::I64: return v->as_i64();
    case json::Kind::Double: {
      double d = std::trunc(v->as_double());
      if (std::isnan(d)) return 0;
      // The bound is 2^63 as a double. Casting a double outside the 64-bit range is undefined
      // behaviour, so both ends saturate before the cast.
      if (d >= 9.2233720368547758e18) return max;
      if (d <= -9.2233720368547758e18) return min;
      return static_cast<std::int64_t>(d);
    }
    case json::Kind::String: return pos_core::erp::wire::de::parse_int(v->as_string());
    default: return std::nullopt;
  }
}

std::optional<ServiceProviderView> provider_view(const json::Value& record) {
  auto name = trimmed_text(member(record, "name"));
  if (!name) return std::nullopt;
  ServiceProviderView p;
  p.name = *name;
  p.provider_name = trimmed_text(member(record, "provider_name")).value_or(*name);
  p.provider_name_ar = trimmed_text(member(record, "provider_name_ar"));
  p.price_list = trimmed_text(member(record, "price_list")).value_or("");
  // Compares with a present 0, so a value that has no integer reading leaves the provider enabled.
  // A number such as 0.4 truncates to 0 and disables it.
  p.enabled = int_value(member(record, "enabled")) != std::optional<std::int64_t>(0);
  p.sort_order = int_value(member(record, "sort_order")).value_or(0);
  p.shared = int_value(member(record, "shared")).value_or(0) != 0;
  return p;
}

RestResult<std::vector<ServiceProviderView>> providers(pos_core::db::Connection& conn) {
  auto records = TRY(store::masters(conn, "service_provider"));
  std::vector<ServiceProviderView> out;
  for (const json::Value& r : records)
    if (auto p = provider_view(r)) out.push_back(std::move(*p));
  // The name breaks ties in sort_order, and the stable sort keeps records equal in both in the
  // order the store gave.
  std::stable_sort(out.begin(), out.end(), [](const ServiceProviderView& a, const ServiceProviderView& b) {
    if (a.sort_order != b.sort_order) return a.sort_order < b.sort_order;
    return a.name < b.name;
  });
  return out;
}

// Two settings that differ only in the order or repetition of their lists give the same key,
// because config() has already sorted them.
std::string price_lists_key(const pos_core::json::Value& settings, std::string_view profile_price_list) {
  pos_core::json::Value list = pos_core::json::Value::array();
  if (auto c = config(settings, profile_price_list))
    for (const auto& name : c->price_lists) list.push(name);
  return pos_core::json::to_string(list);
}

}  // namespace restaurant_core::pricing
