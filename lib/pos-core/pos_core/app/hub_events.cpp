/*
 * Asks the paired till's hub for one page of an extension's events and turns the JSON answer into
 * an EventsPage. The stored role and the transport are checked before anything is sent, and the
 * outcome of the call is reported through note_master before it is sorted into an error or a page.
 * The answer is first read into private structs by the Record tables below, then moved into the
 * hub's own types. The tables must stand before read_events_page, which instantiates the reader
 * with them.
 */
#include "pos_core/app/hub_events.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "pos_core/app/hub_calls.hpp"
#include "pos_core/hub/terminal.hpp"
#include "pos_core/repo/device.hpp"

namespace pos_core::app {
namespace {

// The page as it is read, so that its reading table stays in this file.
struct EventRead {
  std::int64_t seq = 0;
  std::string id;
  std::string kind;
  std::vector<std::string> topics;
  // Any JSON value, null included; the member has to be there, but its content is not checked.
  json::Value data;
  std::string created_at;
};

struct PageRead {
  std::string stream;
  std::string cursor;
  bool reset = false;
  std::vector<EventRead> events;
};

}  // namespace
}  // namespace pos_core::app

namespace pos_core::json {

template <>
struct Record<app::EventRead> {
  using T = app::EventRead;
  static constexpr std::string_view name = "StoredHubEvent";
  static constexpr auto fields = std::tuple{
      field("seq", &T::seq, Need::Required),
      field("id", &T::id, Need::Required),
      field("kind", &T::kind, Need::Required),
      field("topics", &T::topics, Need::Required),
      field("data", &T::data, Need::Required),
      field("created_at", &T::created_at, Need::Required),
  };
};

template <>
struct Record<app::PageRead> {
  using T = app::PageRead;
  // This name reaches the user-visible error text, as in "expected struct EventsPage with 4
  // elements".
  static constexpr std::string_view name = "EventsPage";
  static constexpr auto fields = std::tuple{
      field("stream", &T::stream, Need::Required),
      field("cursor", &T::cursor, Need::Required),
      field("reset", &T::reset, Need::Required),
      field("events", &T::events, Need::Required),
  };
};

}  // namespace pos_core::json

namespace pos_core::app {

namespace {

// These two kinds mean that no answer came. A 500 or a 401 is an answer, so the hub counts as
// reachable.
bool unreached(const erp::ErpError& e) {
  return e.kind == erp::ErpError::Unreachable || e.kind == erp::ErpError::Timeout;
}

}  // namespace

json::ReadResult<hub::push::EventsPage> read_events_page(const json::Value& answer) {
  auto read = json::read<PageRead>(answer);
  if (!read) return std::unexpected(std::move(read).error());
  hub::push::EventsPage page{std::move(read->stream), std::move(read->cursor), read->reset, {}};
  page.events.reserve(read->events.size());
  // Taken by non-const reference so that the strings, topics and data can be moved out.
  for (EventRead& e : read->events)
    page.events.push_back(hub::push::StoredHubEvent{e.seq, std::move(e.id), std::move(e.kind), std::move(e.topics),
                                                    std::move(e.data), std::move(e.created_at)});
  return page;
}

Result<hub::push::EventsPage> terminal_hub_events(PosApp& app, std::string_view ext,
                                                  const std::optional<std::string>& after, std::chrono::seconds wait,
                                                  const std::vector<std::string>& kinds) {
  const auto role = TRY(app.with_db([](db::Connection& c) { return repo::device::role(c); }));
  // Held in a local so that the null check and the call use the same transport.
  auto transport = app.transport();
  if (role != types::TillRole::Terminal || !transport)
    return error::fail(error::not_configured(std::string(hub::terminal::kNotPaired)));
  // Clamped while still signed: 60 becomes 15 and -1 becomes 0, where a direct cast of -1 to
  // unsigned would ask for an enormous wait.
  const auto seconds = std::clamp<std::int64_t>(wait.count(), 0, kMaxHubEventsWait.count());
  json::Value request = json::Value::object();
  request.push_member("ext", std::string(ext));
  request.push_member("wait", json::Value(static_cast<unsigned long long>(seconds)));
  // An empty cursor is still a cursor and is sent as "after":"".
  if (after) request.push_member("after", *after);
  if (!kinds.empty()) {
    json::Value list = json::Value::array();
    for (const std::string& kind : kinds) list.push(kind);
    request.push_member("kinds", std::move(list));
  }
  auto answer = transport->call(kHubEventsMethod, request);
  note_master(app, answer);
  if (!answer) {
    if (unreached(answer.error())) return error::fail(error::offline(std::string(kHubNotReachable)));
    return error::fail(error::server(answer.error().display()));
  }
  auto page = read_events_page(*answer);
  if (!page) return error::fail(error::internal(std::string(kBadEventsPage) + page.error()));
  return std::move(*page);
}

}  // namespace pos_core::app
