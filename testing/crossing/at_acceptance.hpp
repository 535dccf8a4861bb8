// A step run once on Till A's payment at the point where the hub accepted
// its sale or share (the test pause hooks::kSettleAccepted), for tests that
// cut Till A's link there: its sale or share is stored and does not reach
// the hub.
//
// `install()` / `uninstall()` put the pause handler in place for a test
// suite; `once_accepted(step)` arms `step` for the next payment that passes
// the point (the step runs on that payment's thread, once); `disarm()`
// drops a step no payment took. `end_unreceived(hub, reason)` is the
// hub's manager ending the sale it accepted and never received (the
// "accepted" sync problem) in words: what went wrong, in words; empty once
// it is ended.
//
// Thread safety: any thread; the step is taken under a mutex and run
// outside it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "crossing/sample_till.hpp"

namespace crossing::at_acceptance {

void install();
void uninstall();
void once_accepted(std::function<void()> step);
void disarm();
std::string end_unreceived(SampleTill& hub, std::string_view reason);

}  // namespace crossing::at_acceptance
