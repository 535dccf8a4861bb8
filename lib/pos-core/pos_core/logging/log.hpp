// The process log: one global level, events with a target, a message and
// named fields, handed as finished lines to one sink.
//
// Every module logs through a `Target` named for its C++ namespace:
//
//   constexpr logging::Target kLog{"pos_core::db"};
//   kLog.info("applied migration", {logging::text("migration", m.name)});
//
// A line reads
//   2026-01-05T07:08:09.123456Z  INFO pos_core::db: applied migration migration="0001_initial"
// (UTC time with six decimals, the level in upper case right-aligned to five
// characters, the target, ": ", the message, then each field as name=value:
// `text` values quoted and escaped as `debug_quoted` does, `display` values,
// numbers and paths as they are). One event is one line: in the message and
// in every name and value, the control characters below U+0020 other than
// the tab are escaped (\n, \r, \0, \u{1b}), so a text from outside cannot
// end the line or forge another. Nothing else (no thread, file or colour) is
// written.
//
// Safety: fields take only texts, numbers and paths, each named and chosen by
// the caller; no record type (credentials, PINs, pairing codes, headers) has
// a conversion to a field, so none can be logged whole. Callers never pass a
// secret's text to `text` or `display`.
//
// Until a sink is installed (logging::init at start-up, or a test) and the
// level allows it, an event costs one relaxed atomic load. The line is
// formatted on the emitting thread; the sink takes it without waiting (the
// file writer queues it and drops it when its queue is full).
//
// Thread safety: every function here may be called from any thread at any
// time. `set_sink` and `set_level` are meant for start-up and for tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "pos_core/base/clock.hpp"

namespace pos_core::logging {

enum class Level : std::uint8_t { Off, Error, Warn, Info, Debug, Trace };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE" ("OFF" for Off).
std::string_view level_name(Level level);

// One named value of an event. Holds views: it lives only for the call.
class Field {
 public:
  enum class Kind : std::uint8_t { Text, Display, Signed, Unsigned };

  std::string_view name() const { return name_; }
  Kind kind() const { return kind_; }
  std::string_view view() const { return text_; }
  std::int64_t signed_value() const { return signed_; }
  std::uint64_t unsigned_value() const { return unsigned_; }

 private:
  friend Field text(std::string_view, std::string_view);
  friend Field display(std::string_view, std::string_view);
  friend Field num(std::string_view, std::int64_t);
  friend Field count(std::string_view, std::uint64_t);
  friend Field path(std::string_view, const std::filesystem::path&);
  Field(std::string_view name, Kind kind) : name_(name), kind_(kind) {}

  std::string_view name_;
  Kind kind_;
  std::string_view text_;
  std::int64_t signed_ = 0;
  std::uint64_t unsigned_ = 0;
};

// A text value, shown quoted: zone="Mars/Base".
Field text(std::string_view name, std::string_view value);
// A value shown as it is: phase=Offline.
Field display(std::string_view name, std::string_view value);
Field num(std::string_view name, std::int64_t value);
Field count(std::string_view name, std::uint64_t value);
// A path, shown as it is.
Field path(std::string_view name, const std::filesystem::path& value);

using Fields = std::initializer_list<Field>;

// Where finished lines go. `write` must not block and must not throw.
class Sink {
 public:
  virtual ~Sink() = default;
  // One finished line without its line end.
  virtual void write(std::string line) noexcept = 0;
  // Waits until the lines written so far are stored (at most about `budget`).
  virtual void flush(std::chrono::milliseconds budget) noexcept = 0;
};

namespace detail {
extern std::atomic<Level> g_level;
}

// The global level; Off until logging starts.
inline Level level() { return detail::g_level.load(std::memory_order_relaxed); }
inline bool enabled(Level l) { return l != Level::Off && static_cast<std::uint8_t>(l) <= static_cast<std::uint8_t>(level()); }
void set_level(Level level);

// The sink every event goes to (none: nothing is written). The caller keeps
// the sink alive until it is replaced; returns the previous one.
Sink* set_sink(Sink* sink);
Sink* sink();
// The clock whose time the lines carry (none: the system clock).
void set_clock(const clock::Clock* clock);

// The finished line of one event at `at`.
std::string format_line(clock::Instant at, Level level, std::string_view target, std::string_view message,
                        Fields fields);
// The UTC time as the lines show it: "YYYY-MM-DDTHH:MM:SS.ffffffZ".
std::string line_time(clock::Instant at);

// Formats and hands over one event when the level allows it.
void emit(Level level, std::string_view target, std::string_view message, Fields fields = {});
// Waits for the sink to store what it holds (no sink: returns at once).
void flush(std::chrono::milliseconds budget = std::chrono::milliseconds(2000));

// The target of the log's own lines (the start line, panics): the shell's,
// whose logging this is.
inline constexpr std::string_view kLogTarget = "tavelo_restaurant_lib::logging";

// The error line of a bug caught at a task boundary or at termination:
// "panic: " + description, target kLogTarget.
void panic(std::string_view description);

// The logger of one module.
struct Target {
  std::string_view name;

  void error(std::string_view message, Fields fields = {}) const { log(Level::Error, message, fields); }
  void warn(std::string_view message, Fields fields = {}) const { log(Level::Warn, message, fields); }
  void info(std::string_view message, Fields fields = {}) const { log(Level::Info, message, fields); }
  void debug(std::string_view message, Fields fields = {}) const { log(Level::Debug, message, fields); }
  void trace(std::string_view message, Fields fields = {}) const { log(Level::Trace, message, fields); }
  void log(Level l, std::string_view message, Fields fields = {}) const {
    if (enabled(l)) emit(l, name, message, fields);
  }
};

}  // namespace pos_core::logging
