// The outlet hub's push event log: the durable log of small events that the
// hub's screens (event streams) and paired tills (long polls) read after a
// cursor, and the wake-up state that tells waiting readers the head moved.
//
// Tables `hub_push_event` (seq AUTOINCREMENT, ext, kind, topics as a compact
// JSON array, data as compact JSON, created_at as clock::iso) and
// `hub_push_meta` (keys "pruned_through" and "stream_id"), made by the module
// set "pos_core_hub_push".
//
// `append` checks, in this order, each failing Validation: the kind, 1 to 64
// bytes of ASCII letters, digits, "-", ".", "/", ":" or "_" ("Invalid event
// name \"KIND\""); 1 to 32 topics ("An event has 1 to 32 topics (* for
// everyone)"); every topic `valid_topic` ("Invalid event topic \"T\"", the
// first that fails); the data's compact JSON at most 65,536 bytes ("Event
// data is too large; send ids and let clients fetch"); then inserts and
// gives the new seq. `read_after` gives the rows of one extension after a
// cursor in seq order, at most `limit`. `head` is the last seq ever handed
// out (SQLite's sequence row, so it stays put after pruning; 0 before the
// first append); `pruned_through` the "pruned_through" meta read as a signed
// decimal (0 when absent or unreadable). `prune` deletes, across every
// extension, through the larger of the newest seq older than the retention's
// age and head minus the number kept (at least 1), when that lies above
// "pruned_through", and stores the new mark; it gives the rows deleted.
//
// `valid_topic`: 1 to 128 bytes, each visible ASCII (33 to 126) other than
// ",". The topic "*" addresses everyone. `name_topic(prefix, name)` is the
// one way a topic is made from a name (a kitchen station's: "station:" and
// the name): the prefix, then the name's UTF-8 bytes with every byte outside
// 33 to 126, and "," and "%", written "%XX" (upper-case hexadecimal), so a
// name with spaces or in Arabic makes a valid topic and two names never make
// the same one; none when the topic would pass 128 bytes (its publisher
// leaves that topic out, never the event). `TopicFilter::make` is a
// subscriber's filter: requested topics (more than 32, or one that fails
// valid_topic: the hub's validation "Invalid topics") kept when allowed (all
// when the allowed list holds "*"), in the requested order; no request: the
// allowed list. An event reaches the filter when either list holds "*" or
// they share a topic.
//
// `StoredHubEvent` and `EventsPage` are the records readers receive, in JSON
// with the keys in the order declared (read back from an object or from an
// array of the values in that order).
//
// `PushState` is the wake-up state, one per application: the highest head
// announced (only rises), one-shot watchers called when it rises above the
// value they saw, a blocking wait with a deadline, and the publish counter.
// A raise names the kind of the event published (none: a wake for every
// kind, after appends made elsewhere); a watcher that names kinds is called
// only by a raise of one of them, or of none, above the value it saw (a
// raise below the highest head still wakes the watchers of its kind that
// saw less: publishes may raise out of order). A watcher of every kind and
// the blocking wait are woken by any raise above their value.
//
// The table functions run on the caller's connection (inside its database
// step); database failures are Internal "database error: ". PushState is
// thread-safe; watchers are called on the raising thread without its lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/hub/service.hpp"
#include "pos_core/json/value.hpp"

namespace pos_core::hub::push {

inline constexpr std::size_t kMaxTopics = 32;
inline constexpr std::size_t kMaxData = 65'536;
inline constexpr std::string_view kEveryone = "*";

struct PushEvent {
  std::string ext;
  std::string kind;
  std::vector<std::string> topics;
  json::Value data;
};

struct EventRow {
  std::int64_t seq = 0;
  std::string kind;
  std::string topics;
  std::string data;
  std::string created_at;
};

struct Retention {
  std::chrono::seconds max_age{86'400};
  std::uint64_t keep = 50'000;
};

bool valid_kind(std::string_view kind);
bool valid_topic(std::string_view topic);
std::optional<std::string> name_topic(std::string_view prefix, std::string_view name);

Result<std::int64_t> append(db::Connection& conn, const PushEvent& event, clock::Instant now);
Result<std::vector<EventRow>> read_after(db::Connection& conn, std::string_view ext, std::int64_t cursor,
                                         std::int64_t limit);
Result<std::int64_t> head(db::Connection& conn);
Result<std::int64_t> pruned_through(db::Connection& conn);
Result<std::optional<std::string>> meta(db::Connection& conn, std::string_view key);
Result<void> set_meta(db::Connection& conn, std::string_view key, std::string_view value);
Result<std::int64_t> prune(db::Connection& conn, const Retention& retention, clock::Instant now);

struct StoredHubEvent {
  std::int64_t seq = 0;
  std::string id;
  std::string kind;
  std::vector<std::string> topics;
  json::Value data;
  std::string created_at;
  bool operator==(const StoredHubEvent&) const = default;
};

struct EventsPage {
  std::string stream;
  std::string cursor;
  bool reset = false;
  std::vector<StoredHubEvent> events;
  bool operator==(const EventsPage&) const = default;
};

json::Value to_json(const StoredHubEvent& event);
json::Value to_json(const EventsPage& page);
std::optional<StoredHubEvent> stored_event_from(const json::Value& value);
std::optional<EventsPage> events_page_from(const json::Value& value);

class TopicFilter {
 public:
  TopicFilter() = default;
  static std::expected<TopicFilter, service::HubError> make(const std::optional<std::vector<std::string>>& requested,
                                                            const std::vector<std::string>& allowed);
  bool matches(const std::vector<std::string>& event_topics) const;
  const std::vector<std::string>& topics() const { return topics_; }

 private:
  std::vector<std::string> topics_;
};

// A reader's place in one extension's log: where it reads from, whether it
// had to start over, and what it follows: the events its topics reach, of
// the kinds named in `kinds` (none named: of every kind). An event of
// another kind is passed over like one of another topic.
struct Subscription {
  std::string ext;
  std::string stream_id;
  std::int64_t cursor = 0;
  bool reset = false;
  TopicFilter topics;
  std::vector<std::string> kinds;

  bool follows_kind(std::string_view kind) const;
};

// The events of one page that passed the filter, and the seq of the last
// row examined (kept or not).
struct EventBatch {
  std::vector<StoredHubEvent> events;
  std::int64_t cursor = 0;
};

// The topics of a row as stored (a text that is not a JSON array of strings
// counts as no topics).
std::vector<std::string> decode_topics(std::string_view stored);

class PushState {
 public:
  using Watch = std::uint64_t;

  std::uint64_t current() const;
  void raise(std::uint64_t head, std::optional<std::string_view> kind = std::nullopt);
  // `wake` runs once when the value rises above `seen` (by a raise of one of
  // `kinds`, or of none; every raise when `kinds` is empty): at once on this
  // thread when it already has (the answer is then 0), else on the raising
  // thread. `unwatch` forgets a watcher that has not run.
  Watch watch(std::uint64_t seen, std::function<void()> wake);
  Watch watch(std::uint64_t seen, std::vector<std::string> kinds, std::function<void()> wake);
  void unwatch(Watch id);
  // Blocks until the value rises above `seen` (true) or the deadline passes.
  bool wait_above(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) const;
  // The publish counter's value before this publish.
  std::uint64_t count_publish() { return published_.fetch_add(1); }

 private:
  struct Watcher {
    std::uint64_t seen = 0;
    std::vector<std::string> kinds;  // empty: every kind
    std::function<void()> wake;
  };
  // Whether a watcher that saw `seen` of `kinds` is due now.
  bool due(std::uint64_t seen, const std::vector<std::string>& kinds) const;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::uint64_t value_ = 0;
  // The highest head raised for each kind, and by raises of no kind.
  std::map<std::string, std::uint64_t, std::less<>> kind_heads_;
  std::uint64_t untyped_head_ = 0;
  Watch next_ = 1;
  std::map<Watch, Watcher> watchers_;
  std::atomic<std::uint64_t> published_{0};
};

}  // namespace pos_core::hub::push
