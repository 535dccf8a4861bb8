// A settable clock for tests.
//
// Starts at a fixed instant (2026-01-05T07:08:09.000Z), a machine offset of 0
// and a boot clock of 1000 s; tests move it with `set`/`advance` and may take
// the boot clock away. Local times use the machine offset set here (no zone)
// or the zone's own rules. Every method is safe from any thread (one mutex).
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "pos_core/base/clock.hpp"

namespace tavelo_testing {

class FakeClock final : public pos_core::clock::Clock {
 public:
  FakeClock();
  explicit FakeClock(pos_core::clock::Instant start);

  pos_core::clock::Instant now() const override;
  std::chrono::seconds machine_offset(pos_core::clock::Instant at) const override;
  std::optional<pos_core::clock::BootElapsed> boot_elapsed() const override;

  void set(pos_core::clock::Instant at);
  // Moves both the wall clock and the boot clock forward.
  void advance(std::chrono::nanoseconds by);
  // Moves only the wall clock (a clock set back or forward by hand).
  void set_wall_only(pos_core::clock::Instant at);
  void set_offset(std::chrono::seconds offset);
  void set_boot(std::optional<pos_core::clock::BootElapsed> boot);

 private:
  mutable std::mutex mu_;
  pos_core::clock::Instant now_;
  std::chrono::seconds offset_{0};
  std::optional<std::chrono::nanoseconds> boot_;
};

// An instant from "YYYY-MM-DDTHH:MM:SS.mmmZ"; aborts the test program on a
// malformed text (a bug in the test).
pos_core::clock::Instant at(std::string_view iso_text);

}  // namespace tavelo_testing
