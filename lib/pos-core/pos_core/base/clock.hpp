// Time for the core: the injected clock, the one text form of time stamps,
// server time texts, time-zone names and elapsed-time readings.
//
// Nothing in the core asks the operating system for the time directly; it
// asks a `Clock` handed in at start-up (SystemClock in production, a fake in
// tests). Wall-clock instants are UTC with nanosecond resolution. Elapsed
// times that guard security are measured on the boot clock (CLOCK_MONOTONIC:
// unmoved by wall-clock changes; it does not count time the machine spent
// suspended) whenever it can be read; see `Moment`.
//
// `iso` gives the fixed-width form "YYYY-MM-DDTHH:MM:SS.mmmZ" of every stored
// or sent time stamp, so two such texts compare in time order.
//
// Thread safety: every Clock implementation must be callable from any thread
// at any time. The free functions are pure (parse_zone reads the process-wide
// tz database, which date/tz loads once under its own lock).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <date/tz.h>

namespace pos_core::clock {

// A UTC instant.
using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;
// A date and time without zone (what a local clock or a server text shows).
using NaiveDateTime = date::local_time<std::chrono::nanoseconds>;

// One zone of the IANA database, found by `parse_zone`. "No zone"
// (std::nullopt) means the machine's own zone.
struct Zone {
  std::string name;
  const date::time_zone* tz = nullptr;
  bool operator==(const Zone& o) const { return name == o.name; }
};

// A local date-time with the offset from UTC (seconds east) it was derived
// with.
struct LocalDateTime {
  NaiveDateTime local;
  std::chrono::seconds offset{0};
  bool operator==(const LocalDateTime&) const = default;
};

// A boot-clock reading: whole seconds and the nanoseconds beyond them.
struct BootElapsed {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  bool operator==(const BootElapsed&) const = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The current UTC instant.
  virtual Instant now() const = 0;
  // The machine's local offset from UTC at `at`, in seconds east of UTC.
  virtual std::chrono::seconds machine_offset(Instant at) const = 0;
  // Time since the machine started, or none when it cannot be read.
  virtual std::optional<BootElapsed> boot_elapsed() const = 0;
  // local_at(now(), zone).
  virtual LocalDateTime local_now(const std::optional<Zone>& zone) const;
  // The local date-time of `at` in `zone` (none: the machine's offset at `at`).
  virtual LocalDateTime local_at(Instant at, const std::optional<Zone>& zone) const;
};

// The production clock: the operating system's clocks.
class SystemClock final : public Clock {
 public:
  Instant now() const override;
  std::chrono::seconds machine_offset(Instant at) const override;
  std::optional<BootElapsed> boot_elapsed() const override;
};

// The local date-time of `at` shifted by the zone's offset at that instant.
LocalDateTime zone_local(Instant at, const Zone& zone);

// One reading of both clocks taken together.
struct Moment {
  // Milliseconds since the machine started (saturating), none without a
  // boot clock.
  std::optional<std::int64_t> boot_ms;
  Instant wall{};

  // Milliseconds from an earlier reading to this one. With both boot readings:
  // their difference, or this boot reading itself when it is the smaller (the
  // machine restarted). Otherwise the wall difference truncated to whole
  // milliseconds, never negative.
  std::int64_t since(Instant earlier_wall, std::optional<std::int64_t> earlier_boot_ms) const;

  bool operator==(const Moment&) const = default;
};

// seconds * 1000 + nanoseconds / 1,000,000, saturating at INT64_MAX.
std::int64_t boot_millis(const BootElapsed& b);
// A Moment read from `clock`.
Moment moment_of(const Clock& clock);

// "%Y-%m-%dT%H:%M:%S.mmmZ" with the milliseconds truncated.
std::string iso(Instant at);
// Reads exactly the form `iso` writes back into an instant; none otherwise.
std::optional<Instant> parse_iso(std::string_view text);

// Time texts from ERP answers: an RFC 3339 date-time with an offset gives its
// UTC date-time; else "YYYY-MM-DD HH:MM:SS[.f…]" or "YYYY-MM-DDTHH:MM:SS[.f…]"
// taken as written; anything else gives none (never an error).
std::optional<NaiveDateTime> parse_server_time(std::optional<std::string_view> text);

// The zone whose IANA name (zone or link) equals the trimmed `name` exactly;
// none for the empty text and for unknown names.
std::optional<Zone> parse_zone(std::string_view name);

}  // namespace pos_core::clock
