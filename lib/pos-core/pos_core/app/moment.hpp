// The application's reading of the clock as a Moment.
//
// `app_moment(clock)` is what the application core hands to PIN checks and
// sessions: `wall` = clock.now(), `boot_ms` = the boot clock in milliseconds
// (seconds * 1000 + nanoseconds / 1,000,000, saturating), absent without a
// boot clock. Cannot fail; safe from any thread the clock is.
#pragma once

#include "pos_core/base/clock.hpp"

namespace pos_core::app {

inline clock::Moment app_moment(const clock::Clock& clock) { return clock::moment_of(clock); }

}  // namespace pos_core::app
