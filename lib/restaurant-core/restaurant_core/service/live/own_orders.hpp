// The own-orders rule of a paired till whose outlet hub cannot be reached:
// it works alone only on the orders it opened, and only while nothing says
// the hub removed it or never confirmed it.
//
// `may_work_alone(restaurant)`: a till that is not paired passes at once
// (nothing read). A paired till is refused with Permission kRemoved when
// its hub link says the hub refused it, then with Permission kNotConfirmed
// (and the WARN line "hub down and this device is not known to be
// confirmed: refused") unless its kept hub access says confirmed with no
// type or a type of full or waiter access.
//
// `own_orders_only(restaurant, op, ids)`: `may_work_alone`, then for any
// operation but "create" each touched order in turn: one not in this
// till's store is not judged; one recorded by another device (or by none)
// is refused with Offline `offline_not_own` (with that device's name when
// this till knows it) after the INFO line "another device's order refused:
// hub down" with `order`, `op` and `owner`.
// `own_orders_only_offline(restaurant, id)` is the rule for "bill";
// `own_order_while_cut_off(restaurant, id)` applies it only while this till
// is paired and its hub did not answer the last call.
//
// `cut_off_letter(restaurant, op, payload)`: in one database step, the
// payload numbered at its table as this till numbers changes it applies
// itself (a paired till takes letters from its own device's block, so the
// letters of tills cut off at one table never meet the hub's).
// `letter_taken(error)`: the hub's refusal of a table letter another device
// took meanwhile.
//
// Reads only; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::service {
class Restaurant;
}

namespace restaurant_core::service::live {

inline constexpr std::string_view kRemoved =
    "This device was removed from the outlet hub: it cannot take orders or print kitchen tickets. A manager lets it "
    "back in on the hub till";
inline constexpr std::string_view kNotConfirmed =
    "A manager has not confirmed this device on the outlet hub: it cannot take orders or print kitchen tickets while "
    "the hub is not reachable. Try again when the hub is back";
inline constexpr std::string_view kLetterTaken = "the outlet hub gives the next letter";

std::string offline_not_own(const std::optional<std::string>& owner_name);

RestResult<void> may_work_alone(const Restaurant& restaurant);
RestResult<void> own_orders_only(const Restaurant& restaurant, std::string_view op,
                                 const std::vector<std::string>& order_ids);
RestResult<void> own_orders_only_offline(const Restaurant& restaurant, std::string_view order_local_id);
RestResult<void> own_order_while_cut_off(const Restaurant& restaurant, std::string_view order_local_id);

RestResult<pos_core::json::Value> cut_off_letter(const Restaurant& restaurant, std::string_view op,
                                                 pos_core::json::Value payload);
bool letter_taken(const RestError& error);

}  // namespace restaurant_core::service::live
