#include "restaurant_core/service/live/events_loop.hpp"

#include <algorithm>
#include <utility>

#include "pos_core/app/hub_events.hpp"
#include "pos_core/logging/init.hpp"
#include "pos_core/logging/log.hpp"
#include "restaurant_core/bill/holds.hpp"
#include "restaurant_core/bill/till_answers.hpp"
#include "restaurant_core/hub/paired.hpp"
#include "restaurant_core/outbox/queries.hpp"
#include "restaurant_core/service/bill/payments.hpp"
#include "restaurant_core/service/live/due.hpp"
#include "restaurant_core/service/live/bill_refresh.hpp"
#include "restaurant_core/service/live/keep.hpp"
#include "restaurant_core/service/live/refresh.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/orders.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::service::live {

namespace json = pos_core::json;
namespace logging = pos_core::logging;
using pos_core::app::QueuedFirst;
using pos_core::db::Connection;
using pos_core::hub::push::EventsPage;

namespace {

constexpr logging::Target kLog{"restaurant_core::service::live::events"};

void report_logged(const Restaurant& restaurant) {
  if (auto reported = restaurant.report_queue(); !reported) kLog.debug("queue report: " + reported.error().message);
}

// The pause, ended early by a change of the link to the hub.
bool wait_or_stop(pos_core::app::PosApp& app, std::chrono::seconds pause, std::stop_token stop) {
  (void)app.hub_link_wake().wait_for(pause, stop);
  return !stop.stop_requested();
}

}  // namespace

pos_core::Result<EventsPage> poll_hub_events(pos_core::app::PosApp& app, const std::optional<std::string>& after,
                                             std::chrono::seconds wait) {
  // Only the kinds a page acts on: the hub's status, published at nearly
  // every change, would otherwise end every poll at once with nothing to do.
  static const std::vector<std::string> kinds{std::string(kOrdersChangedKind), std::string(kQrChangedKind),
                                              std::string(till_answers::kAskKind)};
  return pos_core::app::terminal_hub_events(app, kExtension, after, wait, kinds);
}

std::vector<std::string> page_order_ids(const EventsPage& page) {
  std::vector<std::string> ids;
  for (const auto& event : page.events) {
    if (event.kind != kOrdersChangedKind || !event.data.is_object()) continue;
    const json::Value* listed = event.data.find("localIds");
    if (!listed || !listed->is_array()) continue;
    for (const json::Value& element : listed->as_array()) {
      const std::string* id = element.if_string();
      if (id && std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
    }
  }
  return ids;
}

void refresh_marked(const Restaurant& restaurant, const HubCalls& calls) {
  if (auto ids = restaurant.shared().take_refresh(); !ids.empty()) refresh_from_hub(restaurant, calls, ids);
}

void refresh_holds_from_hub(const Restaurant& restaurant, const HubCalls& calls, const std::vector<std::string>& ids) {
  json::Value list = json::Value::array();
  for (const std::string& id : ids) list.push(id);
  json::Value args = json::Value::object();
  args.push_member("local_ids", std::move(list));
  auto answer = call_hub(restaurant, calls, kGetHolds, args);
  if (!answer || !*answer) return;
  const json::Value& by_order = **answer;
  // The hub answers the first orders only: the holds of the others are not
  // known, so their copies are left as they are rather than cleared.
  const std::size_t answered = std::min(ids.size(), payments::kMaxHoldOrders);
  for (std::size_t i = 0; i < answered; ++i) {
    const std::string& id = ids[i];
    const json::Value* member = by_order.is_object() ? by_order.find(id) : nullptr;
    std::vector<holds::Hold> held;
    if (member)
      if (auto read = holds::read_list(*member)) held = std::move(*read);
    restaurant.keep_holds(id, held);
  }
}

void refresh_bills_from_hub(const Restaurant& restaurant, const HubCalls& calls,
                            const std::vector<std::string>& ids) {
  auto invoiced = restaurant.db([&](Connection& conn) -> RestResult<std::vector<std::string>> {
    std::vector<std::string> out;
    for (const std::string& id : ids) {
      const auto row = TRY(store::load_order(conn, id));
      if (!row || !row->state.invoiced) continue;
      const std::string& status = row->state.status;
      if (store::is_live_status(status)) out.push_back(id);
    }
    return out;
  });
  if (!invoiced) {
    kLog.warn("orders to read the bill of not read: " + invoiced.error().message);
    return;
  }
  if (invoiced->empty()) return;
  const HubRead read = reads_over(restaurant, calls);
  for (const std::string& id : *invoiced) refresh_bill_from_hub(restaurant, read, id);
}

void answer_hub_asks(const Restaurant& restaurant, const EventsPage& page) {
  std::optional<std::string> self;
  for (const auto& event : page.events) {
    if (event.kind != till_answers::kAskKind || !event.data.is_object()) continue;
    const auto question = values::trimmed_text(event.data.find("question"));
    const auto order = values::trimmed_text(event.data.find("localId"));
    const auto device = values::trimmed_text(event.data.find("deviceId"));
    if (!question || !order || !device) continue;
    if (!self) {
      auto ident = restaurant.device_ident();
      if (!ident) return;
      self = ident->first;
    }
    if (paired::same_device(*device, *self)) restaurant.answer_hub_ask(*question, *order);
  }
}

void follow_hub_page(const Restaurant& restaurant, const HubCalls& calls, const EventsPage& page) {
  // The hub waits on these, a few seconds at most: answered first.
  answer_hub_asks(restaurant, page);
  const std::vector<std::string> ids = page_order_ids(page);
  if (std::ranges::any_of(page.events, [](const auto& e) { return e.kind == kQrChangedKind; }))
    restaurant.observer().sink().qr_changed();
  if (page.reset) refresh_list_from_hub(restaurant, calls, kActiveScope);
  if (ids.empty()) return;
  std::vector<std::string> ended, billed;
  if (auto records = hub_records(restaurant, calls, ids)) {
    auto kept = keep_with_bills(restaurant, reads_over(restaurant, calls), std::move(*records), true);
    if (kept) {
      ended = std::move(kept->ended);
      billed = std::move(kept->billed);
    } else {
      kLog.warn("hub orders not kept: " + kept.error().message);
    }
    restaurant.count_charges();
  }
  refresh_holds_from_hub(restaurant, calls, ids);
  std::vector<std::string> unbilled;
  for (const std::string& id : ids)
    if (std::ranges::find(billed, id) == billed.end()) unbilled.push_back(id);
  refresh_bills_from_hub(restaurant, calls, unbilled);
  // A copy this page ended (closed, void) is no longer live: its bill is
  // read back this once, as the hub left it.
  if (!ended.empty()) {
    const HubRead read = reads_over(restaurant, calls);
    for (const std::string& id : ended) refresh_ended_bill(restaurant, read, id);
  }
  restaurant.observer().sink().orders_changed(ids);
}

void hub_back(const Restaurant& restaurant, const HubCalls& calls) {
  auto documents = restaurant.db([](Connection& conn) { return outbox::queued_documents_all(conn); });
  if (!documents) {
    kLog.warn("queued changes not read: " + documents.error().message);
    return;
  }
  if (documents->empty()) {
    report_logged(restaurant);
    return;
  }
  kLog.info("outlet hub back: sending what waits", {logging::count("documents", documents->size())});
  keep_due(restaurant, *documents);
  for (const outbox::QueuedDocument& d : *documents) {
    auto sent = calls.send_queued(restaurant.app(), d.aggregate_type, d.aggregate_local_id);
    if (!sent) {
      kLog.info("queued changes not sent: " + sent.error().message, {logging::text("document", d.aggregate_local_id)});
      continue;
    }
    if (sent->kind == QueuedFirst::Kind::Unreachable) break;
  }
  report_logged(restaurant);
  restaurant.app().sync_now();
}

std::chrono::seconds hub_events_pass(const Restaurant& restaurant, const HubCalls& calls, const EventsPoll& poll,
                                     EventsLoopState& state) {
  if (!paired(restaurant)) {
    state.cursor.reset();
    return kNotPairedPause;
  }
  refresh_marked(restaurant, calls);
  report_logged(restaurant);
  // Without a cursor the list is read only once the first page is in, and
  // what waited here goes only once the hub answered: neither waits a long
  // poll.
  const std::chrono::seconds wait = !state.cursor || state.hub_was_down ? std::chrono::seconds(0) : kEventsWait;
  auto page = poll ? poll(restaurant.app(), state.cursor, wait) : poll_hub_events(restaurant.app(), state.cursor, wait);
  if (!page) {
    kLog.debug("hub events: " + page.error().message);
    if (page.error().kind == pos_core::ErrorKind::Offline) state.hub_was_down = true;
    return kPollFailedPause;
  }
  const std::uint64_t spells = restaurant.app().sync().offline_spells();
  const bool went_down = state.offline_spells && *state.offline_spells != spells;
  state.offline_spells = spells;
  const bool was_down = std::exchange(state.hub_was_down, false) || went_down;
  if (was_down) hub_back(restaurant, calls);
  follow_hub_page(restaurant, calls, *page);
  // The first page (after start or pairing) begins at the feed's head: what
  // changed before it, while this till was not following (stopped, not yet
  // paired), is on no page, so the list is read once, as after a reset. So
  // after the hub was out of reach: a page the hub sent may never have come.
  if ((!state.cursor || was_down) && !page->reset) refresh_list_from_hub(restaurant, calls, kActiveScope);
  state.cursor = page->cursor;
  return std::chrono::seconds(0);
}

void run_hub_events_loop(const Restaurant& restaurant, std::stop_token stop, const HubCalls& calls, EventsPoll poll,
                         EventsSleep sleep) {
  EventsLoopState state;
  while (!stop.stop_requested()) {
    std::chrono::seconds pause = kPollFailedPause;
    try {
      pause = hub_events_pass(restaurant, calls, poll, state);
    } catch (...) {
      // A bug in one pass ends that pass, never the loop.
      logging::panic_of("task hub events", std::current_exception());
    }
    if (pause.count() == 0) continue;
    if (!(sleep ? sleep(pause, stop) : wait_or_stop(restaurant.app(), pause, stop))) return;
  }
}

}  // namespace restaurant_core::service::live
