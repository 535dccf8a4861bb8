// The link status commands of the interface, wired into the dispatcher at
// start-up:
//
//   hub_status  the hub status view ({"role","hubReachable",
//               "serverReachable","hubAddress","devicesOnline","pending",
//               "blocked","lastSyncedAt","revoked","charges","syncError",
//               "authRequired","stalled"}) of `Restaurant::hub_status`
//   sync_now    wakes the sync worker, then answers as hub_status
//   app_status  the till's status view (restaurant_core::views::AppStatus)
//   reset_device  takes the till back to set-up, then answers its status
//   outlet_snapshot  the outlet's master data in one object (views/outlet.hpp)
//   outlet_version   its change marker, 16 hexadecimal digits, as a JSON text
//   sync_problems    the manager's list of stuck changes (views/sync_problems.hpp)
//   retry_sync_event {eventId, approver, pin} -> {"retried": [...]}
//   retry_all_sync_events {approver, pin} -> {"retried": [...]}
//   dismiss_sync_event {eventId, approver, pin, reason}
//                    -> {"dismissed": [...], "sent": [...], "queued": n}
//
// Only the last three take arguments, every one a required text; a failure of the application status is the
// command's error. `app_status_reply` writes a status view as the answer,
// for every command that answers with it.
//
// Safe to call once, before commands arrive; the handlers run on any
// thread.
#pragma once

#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/views/app_status.hpp"
#include "restaurant_core/views/status.hpp"
#include "tavelo_restaurant_lib/commands/dispatcher.hpp"

namespace tavelo_restaurant_lib::commands {

Outcome app_status_reply(restaurant_core::RestResult<restaurant_core::views::AppStatus> status);

void wire_status_commands(Dispatcher& dispatcher);

}  // namespace tavelo_restaurant_lib::commands
