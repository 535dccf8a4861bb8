#include "tavelo_restaurant_lib/commands/credit_commands.hpp"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "pos_core/json/record.hpp"
#include "pos_core/types/views.hpp"
#include "restaurant_core/service/credit/account.hpp"
#include "restaurant_core/service/credit/customers.hpp"
#include "restaurant_core/service/credit/gates.hpp"
#include "restaurant_core/service/credit/receipts.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace tavelo_restaurant_lib::commands {

namespace json = pos_core::json;

void wire_credit_commands(Dispatcher& d) {
  d.wire("bill_credit_customer", [](const Managed& m, const Args& a) -> Outcome {
    auto id = a.required<std::string>("orderLocalId");
    if (!id) return std::unexpected(std::move(id).error());
    auto customer = restaurant_core::service::bill_credit_customer(*m.state()->restaurant, *id);
    if (!customer) return refuse(std::move(customer).error());
    return json::to_string(*customer ? json::to_value(**customer) : json::Value());
  });
  d.wire("credit_account", [](const Managed& m, const Args& a) -> Outcome {
    auto key = a.required<std::string>("customerKey");
    if (!key) return std::unexpected(std::move(key).error());
    auto limit = a.optional<std::uint32_t>("limit");
    if (!limit) return std::unexpected(std::move(limit).error());
    auto account = restaurant_core::service::credit_account(*m.state()->restaurant, *key, *limit);
    if (!account) return refuse(std::move(account).error());
    return json::to_string(*account);
  });
  using Search = restaurant_core::RestResult<std::vector<pos_core::types::CustomerView>> (*)(const restaurant_core::service::Restaurant&,
                                                                          std::string_view);
  for (const auto& [name, search] : {std::pair<const char*, Search>{"credit_customers", &restaurant_core::service::credit_customers},
                                     std::pair<const char*, Search>{"credit_candidates", &restaurant_core::service::credit_candidates}})
    d.wire(name, [search](const Managed& m, const Args& a) -> Outcome {
      auto query = a.required<std::string>("query");
      if (!query) return std::unexpected(std::move(query).error());
      auto found = search(*m.state()->restaurant, *query);
      if (!found) return refuse(std::move(found).error());
      return json::to_string(json::Codec<std::vector<pos_core::types::CustomerView>>::write(*found));
    });
  d.wire("credit_receipts", [](const Managed& m, const Args& a) -> Outcome {
    auto shift = a.optional<std::string>("shiftLocalId");
    if (!shift) return std::unexpected(std::move(shift).error());
    auto receipts = restaurant_core::service::credit_receipts(*m.state()->restaurant, *shift);
    if (!receipts) return refuse(std::move(receipts).error());
    return json::to_string(json::Codec<std::vector<pos_core::types::ReceiptView>>::write(*receipts));
  });
}

}  // namespace tavelo_restaurant_lib::commands
