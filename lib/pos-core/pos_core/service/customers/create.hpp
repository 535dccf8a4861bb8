// The database step of making a customer at the till.
//
// `create_customer` checks the input (device required; with credit terms
// the profile and its terms rules, and then a manager's approval; an
// approval must be of action credit_facility for exactly this customer's
// subject, else ApprovalRequired), then in one "BEGIN IMMEDIATE"
// transaction stores the customer (sync state "queued", the facility flag
// on when approved), its local credit limit (a limit of zero is sent but
// not stored), the "Customer" outbox event and the "customer_created" audit
// row, and answers the stored customer's view with the event's id. A
// refusal or failure stores and queues nothing.
//
// Thread safety: as the connection (one thread at a time).
#pragma once

#include <string>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/service/customers/input.hpp"
#include "pos_core/types/views.hpp"

namespace pos_core::service::customers {

struct CreatedCustomer {
  types::CustomerView view;
  std::string event_id;
};

Result<CreatedCustomer> create_customer(db::Connection& conn, const NewCustomerInput& input,
                                        const clock::Clock& clock);

}  // namespace pos_core::service::customers
