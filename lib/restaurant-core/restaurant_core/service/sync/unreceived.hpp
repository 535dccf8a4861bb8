// The sales the outlet hub accepted from a paired till and never received:
// the till may have taken the money (its card terminal approved, its drawer
// holds the cash) and died or lost its link before its sale reached the
// hub. The hub's manager sees each such sale among the sync problems, and
// ends it once they know what that till took.
//
// - `unreceived_sales`: on the outlet hub, each acceptance standing on a
//   hold (holds::accepted_list) of a device other than `hub_device_id` that
//   the hub no longer counts connected (pos_core::hub::presence over its
//   paired-device row; a removed till, or one without a row, counts gone),
//   as an "accepted" entry: event id "accepted:<order>:<sale id>", label
//   "Order <number>", the error "<device> may have taken <amount> by
//   <modes> for <part> of this order: the outlet hub accepted that sale
//   and it has not arrived. Ask at <device>; ending this frees <part> on
//   this hub" (amounts at the currency's places), the "accepted" record
//   ({deviceName, partId, amount, modes as a list, saleId}) and
//   "dismissible". An entry goes when that till reports: its invoice
//   settles the acceptance, its share's "bill_share" clears it, its
//   withdrawal withdraws it; and while it counts connected again.
// - `mode_names`: the modes of an acceptance's text ("Card", "Card and
//   Cash", "Card, Cash and House Account": store::modes_text) as a list.
//
// The end of such a sale is Restaurant::end_accepted_problem
// (restaurant.hpp). Free functions over the caller's connection; they
// only read. Failures: Internal "database error: " + SQLite's text. One
// thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/views/sync_problems.hpp"

namespace restaurant_core::service {

inline constexpr std::string_view kAcceptedPrefix = "accepted:";

std::vector<std::string> mode_names(std::string_view text);

RestResult<std::vector<views::SyncProblem>> unreceived_sales(pos_core::db::Connection& conn,
                                                            std::string_view hub_device_id,
                                                            pos_core::clock::Instant now, std::uint32_t places);

}  // namespace restaurant_core::service
