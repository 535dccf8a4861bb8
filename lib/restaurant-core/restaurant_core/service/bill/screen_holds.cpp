/*
 * Keeps the holds in one vector guarded by one mutex, and answers each call with a linear scan of
 * it. Time comes in from the caller as `now`, so nothing here reads a clock. Only `reserve`
 * removes lapsed entries; `others` merely skips them, and `release` needs no time at all.
 */
#include "restaurant_core/service/bill/screen_holds.hpp"

#include <algorithm>

#include "restaurant_core/bill/holds.hpp"

namespace restaurant_core::service {

namespace {

constexpr std::string_view kOtherScreen = " on another screen of this till";

std::string busy(std::string_view part, const std::optional<std::string>& who) {
  const std::string what = holds::whole_bill(part) ? std::string("this bill") : std::string(part);
  if (who && !who->empty()) return *who + " is paying " + what + std::string(kOtherScreen);
  return (holds::whole_bill(part) ? std::string("This bill") : what) + " is being paid" + std::string(kOtherScreen);
}

}  // namespace

RestResult<void> ScreenHolds::reserve(std::string_view order, std::string_view part, std::string_view screen,
                                      std::optional<std::string> who, pos_core::clock::Instant now,
                                      pos_core::json::Value split) {
  if (screen.empty()) return {};
  std::lock_guard lock(mu_);
  // A hold is gone at the very instant `until`: with a life of 300 s, one taken at 0 s still
  // blocks at 299 s but not at 300 s. `others` uses the same boundary.
  std::erase_if(held_, [&](const Held& h) { return now >= h.until; });
  // The conflict scan ends before anything is stored, so a refused call neither adds a hold nor
  // renews one the screen already has.
  for (const Held& h : held_)
    if (h.order == order && h.screen != screen &&
        (h.part == part || holds::whole_bill(h.part) || holds::whole_bill(part)))
      return error::fail(error::conflict(busy(h.part, h.who)));
  const auto until = now + holds::kHoldLife;
  auto mine = std::ranges::find_if(held_, [&](const Held& h) {
    return h.order == order && h.part == part && h.screen == screen;
  });
  // Renewing in place keeps one entry per order, part and screen. The payer and split are replaced
  // too, even by empty ones.
  if (mine != held_.end()) {
    mine->until = until;
    mine->who = std::move(who);
    mine->split = std::move(split);
  } else {
    held_.push_back({std::string(order), std::string(part), std::string(screen), std::move(who), until, std::move(split)});
  }
  return {};
}

std::vector<ScreenHolds::Other> ScreenHolds::others(std::string_view order, std::string_view screen,
                                                    pos_core::clock::Instant now) {
  std::vector<Other> out;
  if (screen.empty()) return out;
  std::lock_guard lock(mu_);
  for (const Held& h : held_)
    if (h.order == order && h.screen != screen && now < h.until) out.push_back({h.part, h.who, h.split});
  return out;
}

void ScreenHolds::release(std::string_view order, std::string_view part, std::string_view screen) {
  if (screen.empty()) return;
  std::lock_guard lock(mu_);
  std::erase_if(held_, [&](const Held& h) { return h.order == order && h.part == part && h.screen == screen; });
}

}  // namespace restaurant_core::service
