// The outlet hub's answer to a paired till's order change: the orders the
// change touched, as they stand on the hub after it, and the local ids of
// the kitchen tickets the change made there; for a void recorded there for
// the first time, the lines it cancelled on the hub's order as it stood
// ("cancelled": which the till counts its void by, its own copy being
// possibly behind the hub's).
//
// `HubApplied` reads from an object ("orders" required, "newKots" may be
// left out and then reads empty, "cancelled" may be left out or null and
// then reads none; other members are skipped, a member given twice is
// refused) or from an array of one to three elements, "orders" first.
// `read_applied` turns a failed read into Internal "serialization error: "
// + the reader's message. `applied_of` is the outcome the order paths hand
// on: the orders, the new tickets, the lines cancelled on the hub, and not
// a duplicate. On the hub, `hub::to_value` writes it as an object of the
// three members ("cancelled" null when it says none).
//
// Plain records and pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/hub/replies.hpp"
#include "restaurant_core/orders/apply.hpp"
#include "restaurant_core/orders/record.hpp"

namespace restaurant_core::service::live {

struct HubApplied {
  std::vector<record::OrderRecord> orders;
  std::vector<std::string> new_kots;
  std::optional<std::vector<std::string>> cancelled;
  bool operator==(const HubApplied&) const = default;
};

RestResult<HubApplied> read_applied(const pos_core::json::Value& value);
orders::Applied applied_of(HubApplied answer);

}  // namespace restaurant_core::service::live

namespace pos_core::json {

template <>
struct Record<restaurant_core::service::live::HubApplied> {
  using T = restaurant_core::service::live::HubApplied;
  static constexpr std::string_view name = "HubApplied";
  static constexpr auto fields = std::tuple{
      field("orders", &T::orders, Need::Required),
      field("newKots", &T::new_kots, Need::Default),
      field("cancelled", &T::cancelled, Need::Default),
  };
};

}  // namespace pos_core::json

namespace restaurant_core::hub {

HubResult<pos_core::json::Value> to_value(const service::live::HubApplied& answer);

}  // namespace restaurant_core::hub
