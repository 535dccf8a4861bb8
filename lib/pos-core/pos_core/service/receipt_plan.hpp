// How a payment on account is to be spread over the customer's open bills,
// decided when the payment is taken and kept with its receipt.
//
// `plan`: the customer's open bills as this till knows them
// (open_bills::work over the cached server list, every unsent payment on
// account taken off whatever its mode), reduced to (key, outstanding) in
// that order, and allocation::plan_allocation over them with `ticked` (none
// when empty). With nothing ticked and no cached list for the customer
// there is no plan (none, not an empty plan). Each row keeps the number the
// list shows for its bill (the offline number of the till that made it),
// the one the payment slip names it by.
//
// Runs on the caller's connection inside its transaction and writes
// nothing. Failures pass on unchanged: Internal "database error: ", the
// missing-profile refusal of require_profile. Thread safety: as the
// connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/repo/credit.hpp"
#include "pos_core/types/receipt.hpp"

namespace pos_core::service::receipts {

Result<std::optional<types::PlannedAllocation>> plan(db::Connection& conn, const repo::credit::CustomerKeys& keys,
                                                     std::int64_t amount_minor,
                                                     const std::vector<std::string>& ticked);

}  // namespace pos_core::service::receipts
