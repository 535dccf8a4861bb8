/*
 * Keeps a wall clock and a boot clock that tests move by hand, together or apart, with one mutex
 * guarding both and the machine offset.
 */
#include "tavelo_testing/fake_clock.hpp"

#include <cstdlib>
#include <cstdio>

namespace tavelo_testing {

using pos_core::clock::BootElapsed;
using pos_core::clock::Instant;

FakeClock::FakeClock() : FakeClock(at("2026-01-05T07:08:09.000Z")) {}

FakeClock::FakeClock(Instant start) : now_(start), boot_(std::chrono::seconds{1000}) {}

Instant FakeClock::now() const {
  std::lock_guard lock(mu_);
  return now_;
}

std::chrono::seconds FakeClock::machine_offset(Instant) const {
  std::lock_guard lock(mu_);
  return offset_;
}

std::optional<BootElapsed> FakeClock::boot_elapsed() const {
  std::lock_guard lock(mu_);
  if (!boot_) return std::nullopt;
  // Splits into whole seconds and the remainder: 1000.25 s gives 1000 and 250000000.
  auto s = std::chrono::duration_cast<std::chrono::seconds>(*boot_);
  return BootElapsed{s.count(), (*boot_ - s).count()};
}

void FakeClock::set(Instant t) {
  std::lock_guard lock(mu_);
  // Compared before `now_` changes. A jump 10 s ahead takes the boot clock from 1000 to 1010 s; a
  // jump back leaves it, as boot time does not run backwards.
  if (boot_ && t > now_) *boot_ += t - now_;
  now_ = t;
}

void FakeClock::advance(std::chrono::nanoseconds by) {
  std::lock_guard lock(mu_);
  now_ += by;
  if (boot_) *boot_ += by;
}

void FakeClock::set_wall_only(Instant t) {
  std::lock_guard lock(mu_);
  now_ = t;
}

void FakeClock::set_offset(std::chrono::seconds offset) {
  std::lock_guard lock(mu_);
  offset_ = offset;
}

void FakeClock::set_boot(std::optional<BootElapsed> boot) {
  std::lock_guard lock(mu_);
  if (!boot) {
    boot_.reset();
  } else {
    boot_ = std::chrono::seconds{boot->seconds} + std::chrono::nanoseconds{boot->nanoseconds};
  }
}

Instant at(std::string_view iso_text) {
  auto t = pos_core::clock::parse_iso(iso_text);
  if (!t) {
    // The view need not end in a null, hence the explicit length.
    std::fprintf(stderr, "tavelo_testing::at: bad time text %.*s\n", static_cast<int>(iso_text.size()),
                 iso_text.data());
    std::abort();
  }
  return *t;
}

}  // namespace tavelo_testing
