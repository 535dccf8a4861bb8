// A paired till following its outlet hub's event feed: one long poll of
// "hub.events" after another, bringing this till's copies of the orders and
// holds the pages name up to date, telling the interface, reporting the
// till's queue, and sending what waited here once the hub answers again.
//
// `run_hub_events_loop(restaurant, stop, calls, poll, sleep)` runs passes
// until `stop` is asked (checked before each pass and in each pause). The
// loop's state (`EventsLoopState`) lives in the loop alone: the cursor of
// the last page followed and whether the hub was found unreachable.
//
// `hub_events_pass` is one pass; it answers the pause to take before the
// next one (zero: none). The default pause ends early when the branch
// status changes (PosApp::hub_link_wake: the till paired, repaired, moved,
// unpaired, the hub lost or back), so a till follows its hub as soon as it
// is paired:
//   1. not paired (`paired`): the cursor is dropped; a 15 s pause;
//   2. `refresh_marked`: the orders marked for refresh read again from the
//      hub (`refresh_from_hub`), when there are any;
//   3. the device report (`Restaurant::report_queue`; a failure logged at
//      DEBUG "queue report: " + text);
//   4. the poll after the cursor: 15 s at the hub, or answered at once
//      when there is no cursor yet or the hub was marked down, so that the
//      hub's list is read and what waited here is sent as soon as the hub
//      answers, not a long poll later. A failure: DEBUG
//      "hub events: " + text; an Offline one marks the hub down; a 5 s
//      pause; the cursor stays;
//   5. a page: when the hub was marked down, or the till found it out of
//      reach since the last page (a change or another call that gave up on
//      it: sync::SyncShared::offline_spells moved on), the mark is cleared
//      and `hub_back` runs; then `follow_hub_page`; then the page's cursor
//      is kept. No pause. The hub's "active" list is read whole
//      (`refresh_list_from_hub`) when the page may not follow on from what
//      this till last followed: the first page (no cursor), a `reset`
//      page, and the first page after the hub was out of reach (a poll or
//      another call gave up on it meanwhile, so a page may have been lost
//      on the way). Otherwise the till reads only what the pages name.
//
// `hub_back`: the restaurant documents still queued (`queued_documents_all`;
// unreadable: WARN "queued changes not read: " + text, and nothing more
// here). None: the device report only. Otherwise INFO "outlet hub back:
// sending what waits" (`documents`), all made due now (`keep_due`), then
// each sent through `calls.send_queued` in the order read: a failure is
// logged at INFO "queued changes not sent: " + text (`document`) and the
// next one tried; Unreachable stops there (the rest stay queued); Clear,
// Refused and Waiting go on. Then the device report and the sync worker's
// wake-up (as the `sync_now` command gives it).
//
// `follow_hub_page`: first the hub's questions of the page put to this till
// (`answer_hub_asks`: each "bill://ask" whose "deviceId" is this device's,
// answered by Restaurant::answer_hub_ask with its "question" and
// "localId"); then the order ids of the page (`page_order_ids`: the text
// elements of `data.localIds` of each "orders://changed" event, first
// appearance kept, repeats and other elements dropped); one
// "qr://changed" to the interface however many the page holds; on `reset`
// the hub's "active" list read again (`refresh_list_from_hub`); then, when
// any ids were named: their records read in one call (`hub_records`) and
// kept with the bills of those of them live and invoiced, changed or not
// (`keep_with_bills`, keep.hpp: the copies and those bills in one
// transaction; a failure logged at WARN "hub orders not kept: " + text)
// with the open charges recounted, their holds refreshed
// (`refresh_holds_from_hub`), the bills of those of them part paid or paid
// that were not kept with their copies refreshed (`refresh_bills_from_hub`:
// none unless reading or keeping them together failed), the bill of each
// one whose live copy the hub's ended (closed, void; `keep_hub_records`'s
// `ended`) read back once (`refresh_ended_bill`), and "orders://changed"
// with the ids.
//
// `refresh_bills_from_hub`: of the ids, the orders this till keeps that are
// live ("draft", "open", "billed", "paid") and invoiced (an invoice paid
// part of their bill) each have their bill read back from the hub
// (`refresh_bill_from_hub`, bill_refresh.hpp): what stands paid of such a
// bill can change at the hub without any change of the order (a bill
// returned there or on another till), and the floor, the order and the
// bill screens show it from this till's copy. Other orders cost no call. A
// failed read of the copies: WARN "orders to read the bill of not read: " +
// text, and no call.
//
// `refresh_holds_from_hub`: "get_holds" with {"local_ids"} through
// `call_hub`; a refused or unreached call changes nothing. An answer gives
// each id its member (a list of holds; a missing member, a member that does
// not read, or an answer that is not an object: none), kept with
// `Restaurant::keep_holds`, which replaces that order's copies. The hub
// answers the first 200 orders of a call; the copies of any after those are
// left unchanged.
//
// `EventsPoll` is the long poll (`poll_hub_events` by default: the core's
// `terminal_hub_events` for the restaurant's feed, the wait of step 4, the
// kinds "orders://changed", "qr://changed" and "bill://ask" only, so the hub's status
// events, which a page ignores, neither end a poll nor fill a page);
// `EventsSleep` the pause (by default a wait that ends early when stop is
// asked); tests give their own. A poll under way is not cut short by the
// stop: it ends within the link's long-poll limit.
//
// Any thread; no lock is held while the hub is called or while pausing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/push.hpp"
#include "restaurant_core/service/live/route.hpp"

namespace restaurant_core::service {
class Restaurant;
}

namespace restaurant_core::service::live {

inline constexpr std::chrono::seconds kEventsWait{15};
inline constexpr std::chrono::seconds kNotPairedPause{15};
inline constexpr std::chrono::seconds kPollFailedPause{5};
inline constexpr std::string_view kOrdersChangedKind = "orders://changed";
inline constexpr std::string_view kQrChangedKind = "qr://changed";
inline constexpr std::string_view kGetHolds = "get_holds";
inline constexpr std::string_view kActiveScope = "active";

using EventsPoll = std::function<pos_core::Result<pos_core::hub::push::EventsPage>(
    pos_core::app::PosApp& app, const std::optional<std::string>& after, std::chrono::seconds wait)>;
// Sleeps the time given or until stop is asked; false once the loop is to
// stop.
using EventsSleep = std::function<bool(std::chrono::seconds, std::stop_token)>;

struct EventsLoopState {
  std::optional<std::string> cursor;
  bool hub_was_down = false;
  // The till's offline spells when the last page came; none before the first.
  std::optional<std::uint64_t> offline_spells;
};

pos_core::Result<pos_core::hub::push::EventsPage> poll_hub_events(pos_core::app::PosApp& app,
                                                                  const std::optional<std::string>& after,
                                                                  std::chrono::seconds wait);

void run_hub_events_loop(const Restaurant& restaurant, std::stop_token stop, const HubCalls& calls = app_hub_calls(),
                         EventsPoll poll = {}, EventsSleep sleep = {});
std::chrono::seconds hub_events_pass(const Restaurant& restaurant, const HubCalls& calls, const EventsPoll& poll,
                                     EventsLoopState& state);

void refresh_marked(const Restaurant& restaurant, const HubCalls& calls);
void hub_back(const Restaurant& restaurant, const HubCalls& calls);
void answer_hub_asks(const Restaurant& restaurant, const pos_core::hub::push::EventsPage& page);
void follow_hub_page(const Restaurant& restaurant, const HubCalls& calls, const pos_core::hub::push::EventsPage& page);
void refresh_holds_from_hub(const Restaurant& restaurant, const HubCalls& calls, const std::vector<std::string>& ids);
void refresh_bills_from_hub(const Restaurant& restaurant, const HubCalls& calls, const std::vector<std::string>& ids);
std::vector<std::string> page_order_ids(const pos_core::hub::push::EventsPage& page);

}  // namespace restaurant_core::service::live
