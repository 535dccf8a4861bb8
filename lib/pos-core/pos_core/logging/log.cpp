/*
 * Turns an event into one line of text on the caller's thread and hands it to the one installed
 * sink. emit checks the level, marks itself in flight, loads the sink, formats into a per-thread
 * buffer and writes. Level, sink and clock are process-wide atomics, and the in-flight count ties
 * emit and flush to set_sink, so a sink can be swapped while other threads log. Text is quoted or
 * escaped on the way, so one event stays on one line.
 */
#include "pos_core/logging/log.hpp"

#include <thread>

#include <fmt/format.h>

#include "pos_core/base/error.hpp"

namespace pos_core::logging {

namespace detail {
std::atomic<Level> g_level{Level::Off};
}

namespace {

std::atomic<Sink*> g_sink{nullptr};
// Events between loading the sink and handing it their line; `set_sink`
// waits for them, so a replaced sink may be destroyed once it returns.
std::atomic<int> g_in_flight{0};

struct InFlight {
  // Sequentially consistent together with the sink load in emit and the exchange in set_sink:
  // either set_sink sees this count, or the event sees the new sink. A weaker order could let both
  // miss each other and leave an event with a destroyed sink.
  InFlight() { g_in_flight.fetch_add(1, std::memory_order_seq_cst); }
  // Release, so that what the sink call did is visible to set_sink once it reads 0.
  ~InFlight() { g_in_flight.fetch_sub(1, std::memory_order_release); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
};
std::atomic<const clock::Clock*> g_clock{nullptr};

const clock::Clock& line_clock() {
  static const clock::SystemClock system;
  const clock::Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : system;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Shifts the epoch to 0000-03-01, so a leap day falls at the end of a year, and splits the days
  // into 400-year eras of 146,097 days. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10,
  // which is 1 January of 369 + 1600 + 1 = 1970.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

void append_time(fmt::memory_buffer& out, clock::Instant at) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(at.time_since_epoch()).count();
  std::int64_t days = micros / 86'400'000'000LL;
  std::int64_t rest = micros % 86'400'000'000LL;
  // Division rounds toward zero, so times before 1970 leave a negative rest. One microsecond
  // before the epoch becomes day -1 with 86,399,999,999 left, 1969-12-31T23:59:59.999999Z.
  if (rest < 0) {
    rest += 86'400'000'000LL;
    --days;
  }
  std::int64_t y = 0;
  unsigned mo = 0, d = 0;
  civil_from_days(days, y, mo, d);
  const std::int64_t secs = rest / 1'000'000;
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", y, mo, d, secs / 3600,
                 (secs / 60) % 60, secs % 60, rest % 1'000'000);
}

// Appends `s` with its control characters below U+0020 other than the tab
// escaped as `debug_quoted` writes them (\n, \r, \0, \u{1b}), so that no
// text from outside can end the line or forge another one.
void append_escaped(fmt::memory_buffer& out, std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t clean = i;
    while (clean < s.size() && (static_cast<unsigned char>(s[clean]) >= 0x20 || s[clean] == '\t')) ++clean;
    out.append(s.substr(i, clean - i));
    if (clean == s.size()) return;
    switch (const auto c = static_cast<unsigned char>(s[clean])) {
      case '\n': out.append(std::string_view("\\n")); break;
      case '\r': out.append(std::string_view("\\r")); break;
      case '\0': out.append(std::string_view("\\0")); break;
      default: fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", c); break;
    }
    i = clean + 1;
  }
}

void append_line(fmt::memory_buffer& out, clock::Instant at, Level level, std::string_view target,
                 std::string_view message, Fields fields) {
  append_time(out, at);
  fmt::format_to(std::back_inserter(out), " {:>5} ", level_name(level));
  append_escaped(out, target);
  out.append(std::string_view(": "));
  append_escaped(out, message);
  for (const Field& f : fields) {
    out.push_back(' ');
    append_escaped(out, f.name());
    out.push_back('=');
    switch (f.kind()) {
      case Field::Kind::Text: {
        // Text is quoted, so a value with spaces or an equals sign cannot be taken for further
        // fields. Display values below are only escaped.
        const std::string q = debug_quoted(f.view());
        out.append(q);
        break;
      }
      case Field::Kind::Display: append_escaped(out, f.view()); break;
      case Field::Kind::Signed: fmt::format_to(std::back_inserter(out), "{}", f.signed_value()); break;
      case Field::Kind::Unsigned: fmt::format_to(std::back_inserter(out), "{}", f.unsigned_value()); break;
    }
  }
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Off: return "OFF";
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  // Reached only by a value outside the enumeration.
  return "OFF";
}

Field text(std::string_view name, std::string_view value) {
  Field f(name, Field::Kind::Text);
  f.text_ = value;
  return f;
}

Field display(std::string_view name, std::string_view value) {
  Field f(name, Field::Kind::Display);
  f.text_ = value;
  return f;
}

Field num(std::string_view name, std::int64_t value) {
  Field f(name, Field::Kind::Signed);
  f.signed_ = value;
  return f;
}

Field count(std::string_view name, std::uint64_t value) {
  Field f(name, Field::Kind::Unsigned);
  f.unsigned_ = value;
  return f;
}

Field path(std::string_view name, const std::filesystem::path& value) {
  Field f(name, Field::Kind::Display);
  f.text_ = value.native();
  return f;
}

void set_level(Level level) { detail::g_level.store(level, std::memory_order_relaxed); }

Sink* set_sink(Sink* s) {
  // The swap comes before the wait, so events that start later no longer use the old sink. A sink
  // that called this from its own write would wait for itself without end.
  Sink* old = g_sink.exchange(s, std::memory_order_seq_cst);
  while (g_in_flight.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  return old;
}
Sink* sink() { return g_sink.load(std::memory_order_acquire); }
void set_clock(const clock::Clock* c) { g_clock.store(c, std::memory_order_release); }

std::string line_time(clock::Instant at) {
  fmt::memory_buffer out;
  append_time(out, at);
  return fmt::to_string(out);
}

std::string format_line(clock::Instant at, Level level, std::string_view target, std::string_view message,
                        Fields fields) {
  fmt::memory_buffer out;
  append_line(out, at, level, target, message, fields);
  return fmt::to_string(out);
}

void emit(Level level, std::string_view target, std::string_view message, Fields fields) {
  if (!enabled(level)) return;
  InFlight in_flight;
  Sink* s = g_sink.load(std::memory_order_seq_cst);
  if (!s) return;
  // Formatting happens here, into this thread's own buffer.
  thread_local fmt::memory_buffer buffer;
  // Keeps the memory of earlier lines, so a thread rarely allocates to format.
  buffer.clear();
  try {
    append_line(buffer, line_clock().now(), level, target, message, fields);
    s->write(std::string(buffer.data(), buffer.size()));
  } catch (...) {
    // Out of memory while formatting: the line is lost, the caller goes on.
  }
}

void flush(std::chrono::milliseconds budget) {
  // Held through the whole flush, so a concurrent set_sink waits until the flush is done.
  InFlight in_flight;
  if (Sink* s = g_sink.load(std::memory_order_seq_cst)) s->flush(budget);
}

void panic(std::string_view description) {
  constexpr Target kLog{kLogTarget};
  // Checked before the string is built, so a disabled log costs no allocation here.
  if (!enabled(Level::Error)) return;
  try {
    kLog.error(std::string("panic: ").append(description));
  } catch (...) {
  }
}

}  // namespace pos_core::logging
