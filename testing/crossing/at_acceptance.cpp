/*
 * Holds a single step that the pause handler runs when a payment passes `kSettleAccepted`. Arming
 * again replaces a step not yet taken. The hub-side helper works apart from this, through the sync
 * problem list.
 */
#include "crossing/at_acceptance.hpp"

#include <mutex>
#include <string_view>
#include <utility>

#include "restaurant_core/hooks/pause.hpp"

namespace crossing::at_acceptance {

namespace {

namespace hooks = restaurant_core::hooks;

std::mutex mu;
std::function<void()> armed;

void on_pause(std::string_view point) {
  if (point != hooks::kSettleAccepted) return;
  std::function<void()> step;
  {
    std::lock_guard lock(mu);
    // Emptying the slot under the lock lets only one of two simultaneous payments get the step.
    // Running it after unlocking lets the step arm another without deadlocking on `mu`.
    step = std::exchange(armed, nullptr);
  }
  if (step) step();
}

}  // namespace

void install() { hooks::install_pause_handler(&on_pause); }
void uninstall() { hooks::install_pause_handler(nullptr); }

void once_accepted(std::function<void()> step) {
  std::lock_guard lock(mu);
  armed = std::move(step);
}

void disarm() { once_accepted(nullptr); }

std::string end_unreceived(SampleTill& hub, std::string_view reason) {
  auto problems = hub.r().sync_problems();
  if (!problems) return "the hub's sync problems do not read: " + problems.error().message;
  std::string accepted;
  // If several are listed, the last one is ended.
  for (const auto& p : *problems)
    if (p.kind == "accepted") accepted = p.event_id;
  if (accepted.empty()) return "the hub lists no sale it accepted and never received";
  auto ended = hub.r().dismiss_sync_event(accepted, kManager, kManagerPin, std::string(reason));
  return ended ? std::string() : "not ended: " + ended.error().message;
}

}  // namespace crossing::at_acceptance
