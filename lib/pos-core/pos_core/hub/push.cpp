/*
 * Stores small events in SQLite under a rising seq, reads them back after a cursor, prunes old
 * ones, and wakes readers when the head rises. An event is checked in full before it is inserted,
 * and its seq is the number that cursors, the pruning mark and the wake-up state all compare. The
 * table functions keep nothing in memory and work on the caller's connection, while the wake-up
 * state touches no database, so a publisher has to raise it separately after appending. Topic
 * filters are plain lists matched against the topics decoded from a row.
 */
#include "pos_core/hub/push.hpp"

#include <algorithm>
#include <charconv>

#include <sqlite3.h>

namespace pos_core::hub::push {

namespace {

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

bool kind_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == ':' || c == '_';
}

// from_chars takes a minus sign but no plus, so one leading plus is dropped first. The whole text
// must be used up: "12a", an empty text and a number beyond 64 bits all give none.
std::optional<std::int64_t> signed_decimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

json::Value topics_json(const std::vector<std::string>& topics) {
  json::Value out = json::Value::array();
  for (const auto& t : topics) out.push(t);
  return out;
}

// One element that is not a string refuses the whole list instead of being skipped.
std::optional<std::vector<std::string>> string_list(const json::Value& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : v.as_array()) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.as_string());
  }
  return out;
}

// The members of a record read from an object (by key) or an array (in order).
const json::Value* field(const json::Value& v, std::size_t index, std::string_view key) {
  if (v.is_object()) return v.find(key);
  // An array too short for the index gives null, so its reader treats the member as missing.
  if (v.is_array() && index < v.as_array().size()) return &v.as_array()[index];
  return nullptr;
}

std::optional<std::int64_t> whole(const json::Value* v) {
  if (!v) return std::nullopt;
  if (v->kind() == json::Kind::I64) return v->as_i64();
  // An unsigned value above INT64_MAX gives none, since the cast would turn it negative.
  if (v->kind() == json::Kind::U64 && v->as_u64() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v->as_u64());
  return std::nullopt;
}

const std::string* str(const json::Value* v) { return v ? v->if_string() : nullptr; }

}  // namespace

bool valid_kind(std::string_view kind) {
  if (kind.empty() || kind.size() > 64) return false;
  return std::all_of(kind.begin(), kind.end(), kind_char);
}

bool valid_topic(std::string_view topic) {
  if (topic.empty() || topic.size() > 128) return false;
  // Bytes of 128 and up fail whether char is signed (negative, so below 33) or unsigned (above
  // 126).
  for (char c : topic)
    if (c < 33 || c > 126 || c == ',') return false;
  return true;
}

std::optional<std::string> name_topic(std::string_view prefix, std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string topic(prefix);
  for (char c : name) {
    // Through unsigned char the byte 0xD8 gives the digits 13 and 8, "D8"; a negative char would
    // index outside kHex.
    const auto u = static_cast<unsigned char>(c);
    if (u < 33 || u > 126 || c == ',' || c == '%') {
      topic += '%';
      topic += kHex[u >> 4];
      topic += kHex[u & 0x0f];
    } else {
      topic += c;
    }
  }
  // The length is judged after escaping: 41 spaces become 123 bytes, which with the 8 of
  // "station:" pass 128. The prefix is not escaped, so a forbidden byte in it also gives none.
  if (!valid_topic(topic)) return std::nullopt;
  return topic;
}

Result<std::int64_t> append(db::Connection& conn, const PushEvent& event, clock::Instant now) {
  if (!valid_kind(event.kind)) return error::fail(error::validation("Invalid event name " + in_quotes(event.kind)));
  if (event.topics.empty() || event.topics.size() > kMaxTopics)
    return error::fail(error::validation("An event has 1 to 32 topics (* for everyone)"));
  for (const auto& t : event.topics)
    if (!valid_topic(t)) return error::fail(error::validation("Invalid event topic " + in_quotes(t)));
  // The text measured here is the very text inserted, so the limit holds for the stored bytes.
  const std::string data = json::to_string(event.data);
  if (data.size() > kMaxData)
    return error::fail(error::validation("Event data is too large; send ids and let clients fetch"));
  TRY(conn.execute("INSERT INTO hub_push_event (ext, kind, topics, data, created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
                   event.ext, event.kind, json::to_string(topics_json(event.topics)), data, clock::iso(now)));
  // seq is the table's rowid, and SQLite keeps this value per connection, so it must be read
  // before anything else inserts on the same connection.
  return conn.last_insert_rowid();
}

// The cursor itself is excluded, so passing the last seq read continues without a repeat.
// Extensions share one numbering, so gaps between the seqs of one of them are normal. SQLite takes
// a negative limit as no limit.
Result<std::vector<EventRow>> read_after(db::Connection& conn, std::string_view ext, std::int64_t cursor,
                                         std::int64_t limit) {
  auto st = TRY(conn.prepare(
      "SELECT seq, kind, topics, data, created_at FROM hub_push_event\n         WHERE ext = ?1 AND seq > ?2 "
      "ORDER BY seq LIMIT ?3"));
  TRY(st.bind_all(ext, cursor, limit));
  std::vector<EventRow> rows;
  while (TRY(st.step())) rows.push_back(EventRow{st.int64(0), st.text(1), st.text(2), st.text(3), st.text(4)});
  return rows;
}

Result<std::int64_t> head(db::Connection& conn) {
  auto st = TRY(conn.prepare("SELECT seq FROM sqlite_sequence WHERE name = 'hub_push_event'"));
  // SQLite adds the row for a table at its first AUTOINCREMENT insert, so there is none before the
  // first event.
  if (!TRY(st.step())) return std::int64_t{0};
  if (sqlite3_column_type(st.raw(), 0) != SQLITE_INTEGER) return std::int64_t{0};
  return st.int64(0);
}

Result<std::optional<std::string>> meta(db::Connection& conn, std::string_view key) {
  return conn.query_text("SELECT value FROM hub_push_meta WHERE key = ?1", key);
}

Result<void> set_meta(db::Connection& conn, std::string_view key, std::string_view value) {
  TRY(conn.execute("INSERT INTO hub_push_meta (key, value) VALUES (?1, ?2)\n         ON CONFLICT (key) DO UPDATE "
                   "SET value = excluded.value",
                   key, value));
  return {};
}

Result<std::int64_t> pruned_through(db::Connection& conn) {
  auto text = TRY(meta(conn, "pruned_through"));
  if (!text) return std::int64_t{0};
  return signed_decimal(*text).value_or(0);
}

Result<std::int64_t> prune(db::Connection& conn, const Retention& retention, clock::Instant now) {
  const std::int64_t top = TRY(head(conn));
  // Clamped to 1 through INT64_MAX before the cast, so a huge count cannot turn negative. The
  // subtraction from top below then cannot overflow either, as top is 0 or more.
  const std::int64_t keep =
      static_cast<std::int64_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(retention.keep, 1), INT64_MAX));
  const std::string age_limit = clock::iso(now - retention.max_age);
  // Through the index on created_at: left to itself SQLite answers MAX(seq)
  // by walking the log from its newest event back until one is old enough,
  // every event of the day when none is (tens of milliseconds with the
  // database held, every 128th publication).
  const std::int64_t old =
      TRY(conn.query_int64(
              "SELECT MAX(seq) FROM hub_push_event INDEXED BY hub_push_event_created WHERE created_at < ?1",
              age_limit))
          .value_or(0);
  // With head 50,010 and 50,000 to keep, the count gives 10; if the newest event past its age is
  // seq 12, the point is 12. Everything up to the point goes, even an event whose created_at is
  // later because the clock was set back. A log shorter than the count gives a negative number,
  // which loses to old's 0.
  const std::int64_t point = std::max(old, top - keep);
  // The mark must not move back: at or below it the earlier prune has already deleted everything.
  if (point <= TRY(pruned_through(conn))) return std::int64_t{0};
  const std::int64_t deleted = TRY(conn.execute("DELETE FROM hub_push_event WHERE seq <= ?1", point));
  // The mark holds the point, not the number of rows deleted, so a cursor below it may have missed
  // events.
  TRY(set_meta(conn, "pruned_through", std::to_string(point)));
  return deleted;
}

json::Value to_json(const StoredHubEvent& e) {
  json::Value v = json::Value::object();
  v.push_member("seq", json::Value(static_cast<long long>(e.seq)));
  v.push_member("id", e.id);
  v.push_member("kind", e.kind);
  v.push_member("topics", topics_json(e.topics));
  v.push_member("data", e.data);
  v.push_member("created_at", e.created_at);
  return v;
}

json::Value to_json(const EventsPage& p) {
  json::Value v = json::Value::object();
  v.push_member("stream", p.stream);
  v.push_member("cursor", p.cursor);
  v.push_member("reset", p.reset);
  json::Value events = json::Value::array();
  for (const auto& e : p.events) events.push(to_json(e));
  v.push_member("events", std::move(events));
  return v;
}

// The numbers given to field are positions in the array form and must follow the order in which
// to_json writes the members. Any missing or wrongly typed member refuses the record, while data
// is taken as whatever JSON it holds.
std::optional<StoredHubEvent> stored_event_from(const json::Value& v) {
  auto seq = whole(field(v, 0, "seq"));
  const std::string* id = str(field(v, 1, "id"));
  const std::string* kind = str(field(v, 2, "kind"));
  const json::Value* topics = field(v, 3, "topics");
  const json::Value* data = field(v, 4, "data");
  const std::string* created = str(field(v, 5, "created_at"));
  if (!seq || !id || !kind || !topics || !data || !created) return std::nullopt;
  auto list = string_list(*topics);
  if (!list) return std::nullopt;
  return StoredHubEvent{*seq, *id, *kind, std::move(*list), *data, *created};
}

std::optional<EventsPage> events_page_from(const json::Value& v) {
  const std::string* stream = str(field(v, 0, "stream"));
  const std::string* cursor = str(field(v, 1, "cursor"));
  const json::Value* reset = field(v, 2, "reset");
  const json::Value* events = field(v, 3, "events");
  if (!stream || !cursor || !reset || !reset->is_bool() || !events || !events->is_array()) return std::nullopt;
  EventsPage page{*stream, *cursor, reset->as_bool(), {}};
  for (const auto& e : events->as_array()) {
    auto one = stored_event_from(e);
    // One unreadable event refuses the page, so its cursor is not handed on with an event silently
    // left out.
    if (!one) return std::nullopt;
    page.events.push_back(std::move(*one));
  }
  return page;
}

std::expected<TopicFilter, service::HubError> TopicFilter::make(
    const std::optional<std::vector<std::string>>& requested, const std::vector<std::string>& allowed) {
  TopicFilter f;
  if (requested) {
    if (requested->size() > kMaxTopics || !std::all_of(requested->begin(), requested->end(), valid_topic))
      return std::unexpected(service::HubError::validation("Invalid topics"));
  }
  // An empty request counts as no request and gets the whole allowed list. A request of which
  // nothing is allowed is different: asking for "x" with "a" allowed leaves an empty filter, which
  // matches only events sent to "*". A requested "*" is likewise dropped unless it is allowed.
  if (requested && !requested->empty()) {
    const bool all = std::find(allowed.begin(), allowed.end(), kEveryone) != allowed.end();
    for (const auto& t : *requested)
      if (all || std::find(allowed.begin(), allowed.end(), t) != allowed.end()) f.topics_.push_back(t);
  } else {
    f.topics_ = allowed;
  }
  return f;
}

bool TopicFilter::matches(const std::vector<std::string>& event_topics) const {
  if (std::find(topics_.begin(), topics_.end(), kEveryone) != topics_.end()) return true;
  for (const auto& t : event_topics) {
    if (t == kEveryone) return true;
    if (std::find(topics_.begin(), topics_.end(), t) != topics_.end()) return true;
  }
  return false;
}

std::vector<std::string> decode_topics(std::string_view stored) {
  auto parsed = json::parse(stored);
  // Without topics a row still reaches a filter that holds "*", and no other.
  if (!parsed) return {};
  return string_list(*parsed).value_or(std::vector<std::string>{});
}

std::uint64_t PushState::current() const {
  std::lock_guard lock(mu_);
  return value_;
}

bool PushState::due(std::uint64_t seen, const std::vector<std::string>& kinds) const {
  if (kinds.empty()) return value_ > seen;
  if (untyped_head_ > seen) return true;
  for (const std::string& kind : kinds)
    if (auto it = kind_heads_.find(kind); it != kind_heads_.end() && it->second > seen) return true;
  return false;
}

void PushState::raise(std::uint64_t head, std::optional<std::string_view> kind) {
  std::vector<std::function<void()>> woken;
  bool rose = false;
  {
    std::lock_guard lock(mu_);
    if (kind) {
      auto it = kind_heads_.find(*kind);
      if (it == kind_heads_.end()) it = kind_heads_.emplace(std::string(*kind), 0).first;
      // Compared with the head of this kind, not with value_, so a late raise of 12 for one kind
      // still counts after another kind reached 13. A repeated or lower head of the same kind ends
      // here and wakes nobody.
      if (head <= it->second) return;
      it->second = head;
    } else {
      if (head <= untyped_head_) return;
      untyped_head_ = head;
    }
    // Must be worked out before value_ is updated on the next line.
    rose = head > value_;
    value_ = std::max(value_, head);
    for (auto it = watchers_.begin(); it != watchers_.end();) {
      const Watcher& w = it->second;
      const bool follows = !kind || w.kinds.empty() || std::find(w.kinds.begin(), w.kinds.end(), *kind) != w.kinds.end();
      if (follows && w.seen < head) {
        // Moving the callback out and erasing the entry under the lock makes each watcher run at
        // most once, even when two threads raise together.
        woken.push_back(std::move(it->second.wake));
        it = watchers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // wait_above looks at value_ alone, so a raise that left it unchanged has nothing to tell its
  // waiters.
  if (rose) cv_.notify_all();
  // Run after the lock is released, so a callback may call watch, unwatch or raise on this object
  // without deadlocking.
  for (auto& wake : woken) wake();
}

PushState::Watch PushState::watch(std::uint64_t seen, std::function<void()> wake) {
  return watch(seen, {}, std::move(wake));
}

PushState::Watch PushState::watch(std::uint64_t seen, std::vector<std::string> kinds, std::function<void()> wake) {
  {
    std::lock_guard lock(mu_);
    // The check and the registration share one lock; between two separate locks a raise could slip
    // in, and the watcher would sleep through it.
    if (!due(seen, kinds)) {
      const Watch id = next_++;
      watchers_.emplace(id, Watcher{seen, std::move(kinds), std::move(wake)});
      return id;
    }
  }
  // Called outside the lock for the same reason as in raise. The 0 returned is never a real id,
  // since next_ starts at 1.
  wake();
  return 0;
}

void PushState::unwatch(Watch id) {
  if (id == 0) return;
  std::lock_guard lock(mu_);
  // Erasing an id that has already been woken does nothing. A callback that raise has taken out
  // but not yet called still runs after this returns, so whatever it uses must outlive that call.
  watchers_.erase(id);
}

bool PushState::wait_above(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mu_);
  // The condition is tested before sleeping and after each wake-up, so a raise that came earlier
  // or a spurious wake-up does no harm. With a deadline already past, the answer is simply whether
  // value_ is above seen now.
  return cv_.wait_until(lock, deadline, [&] { return value_ > seen; });
}

bool Subscription::follows_kind(std::string_view kind) const {
  return kinds.empty() || std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}  // namespace pos_core::hub::push
