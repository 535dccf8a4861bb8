// A reply of the outlet hub's method dispatcher (`PosApp::hub_dispatch`) as
// a paired till's transport reads it over HTTPS: its JSON (or the text it
// wrote) inside {"message": ...} with status 200, an error as the hub's
// router answers it (its status and body, a 429 asking 60 s), judged as the
// transport judges an answer; a reply with neither reads as a bad response.
//
// For in-process tests that wire a till straight to a hub's dispatcher.
#pragma once

#include "pos_core/erp/transport.hpp"
#include "pos_core/hub/dispatch.hpp"
#include "pos_core/json/value.hpp"

namespace tavelo_testing {

pos_core::erp::ErpResult<pos_core::json::Value> as_transport_answer(const pos_core::hub::service::HubReply& reply);

}  // namespace tavelo_testing
