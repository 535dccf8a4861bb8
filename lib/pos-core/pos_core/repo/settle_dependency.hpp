// Which earlier outbox event a payment on account must wait for.
//
// `settle_dependency` takes the customer's own pending event (optional) and
// the ticked bill keys; every key "local:<id>" adds the newest "Sales
// Invoice" event of that local id unless it is done. Of the candidates that
// still have an outbox row, the one queued last (highest sequence number)
// wins, the earlier candidate on a tie; none when no candidate is left.
//
// Runs on the caller's connection inside its transaction; database failures
// are Internal "database error: ".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "pos_core/base/error.hpp"

namespace pos_core::service::receipts {

Result<std::optional<std::string>> settle_dependency(db::Connection& conn,
                                                     const std::optional<std::string>& customer_event,
                                                     const std::vector<std::string>& invoice_keys);

}  // namespace pos_core::service::receipts
