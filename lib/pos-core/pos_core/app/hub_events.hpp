// A paired till's long poll of its outlet hub's event feed ("hub.events"):
// one page of an extension's pushed events after a cursor.
//
// `terminal_hub_events(app, ext, after, wait, kinds)`:
//   1. the till's stored role (a database failure is answered unchanged);
//   2. not a paired till, or no transport: NotConfigured "This till is not
//      paired with a branch master", nothing sent;
//   3. the request {"ext": ext, "wait": the wait in whole seconds, 0 to 15}
//      with "after": after when given and "kinds": the event kinds the till
//      follows when any are named (the hub then neither answers for nor
//      sends events of other kinds), to the method "hub.events";
//   4. `note_master` with the outcome before it is looked at (so whether the
//      hub answered reaches the branch status);
//   5. a call that did not reach the hub or timed out: Offline "The branch
//      master is not reachable"; any other failed call: Server with the
//      failure's own text;
//   6. the answer read as an `EventsPage` (an object with "stream",
//      "cursor", "reset" and "events", other keys ignored, or an array of
//      the four in that order); one that does not read: Internal "bad events
//      page: " + the reader's message.
//
// The transport gives "hub.events" its long-poll limit, so the call may
// block up to the hub's wait and a little more; nothing else is held.
//
// Thread safety: any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/push.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::app {

inline constexpr std::string_view kHubEventsMethod = "hub.events";
inline constexpr std::chrono::seconds kMaxHubEventsWait{15};
inline constexpr std::string_view kBadEventsPage = "bad events page: ";

// An events page read from the hub's answer, or the reader's message.
json::ReadResult<hub::push::EventsPage> read_events_page(const json::Value& answer);

Result<hub::push::EventsPage> terminal_hub_events(PosApp& app, std::string_view ext,
                                                  const std::optional<std::string>& after, std::chrono::seconds wait,
                                                  const std::vector<std::string>& kinds = {});

}  // namespace pos_core::app
