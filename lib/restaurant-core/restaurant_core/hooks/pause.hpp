// Test pauses: named points where a command can be held between what it
// read and what it writes, so that an end-to-end test has another command
// commit inside that window on every run rather than once in many.
//
// In the programs nothing is installed: `pause_point` reads one atomic
// pointer and returns. Only a test, or a test build of the headless core
// (testing/hub_e2e/paused_core_hook.cpp), installs a handler, once, before
// the first command; it is called on the command's own thread with no lock
// of the restaurant service or the database held, and returns when the
// command may go on.
//
// Points:
//   kSettleBeforeSale  `Restaurant::settle_bill` of a part that becomes an
//                      invoice, after its bill was read and its part
//                      reserved, just before the sale is stored.
//
// Thread safety: any thread.
#pragma once

#include <string_view>

namespace restaurant_core::hooks {

inline constexpr std::string_view kSettleBeforeSale = "settle_bill.before_sale";

using PauseHandler = void (*)(std::string_view point);

void install_pause_handler(PauseHandler handler);
void pause_point(std::string_view point);

}  // namespace restaurant_core::hooks
