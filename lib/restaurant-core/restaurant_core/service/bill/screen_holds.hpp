// Which screen of this till is paying which part of an order's bill.
//
// The payment holds of bill/holds.hpp decide between the devices of an
// outlet; the screens of one till (the windows or pages of one core) share
// its device, so a device's hold lets all of them in. A screen that opens a
// part's payment dialog names itself (`screen`: a text its page keeps for
// its life) and holds the part here as well, under the part a hold names
// (holds::hold_part: "equal" for any share of an equal split). While another
// screen holds the same part, or either part is a whole-bill one ("all",
// "equal"), `reserve` refuses with Conflict "{who} is paying this bill on
// another screen of this till" for a whole-bill part held, else "{who} is
// paying {part} on another screen of this till" (who: the holder's name;
// without one "This bill is being paid on another screen of this till", or
// "{part} is being paid on ..."); the screen's own hold of the
// part is renewed. A hold lapses kHoldLife after its last reservation, and
// ends at its screen's `release` (the dialog closed, or its part paid).
// A reservation without a screen (a caller that names none) holds nothing
// here and is never refused here. `others` lists, for a screen, the parts of
// an order the other screens hold (not lapsed): the part, who pays it and
// the split it was reserved in (the request's split as written), so that
// the screen shows them held and in that split.
//
// Kept in memory only: when the core starts again every screen starts
// again. Thread safety: every method may be called from any thread.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_core/error.hpp"

namespace restaurant_core::service {

class ScreenHolds {
 public:
  struct Other {
    std::string part;
    std::optional<std::string> who;
    pos_core::json::Value split;
    bool operator==(const Other&) const = default;
  };

  RestResult<void> reserve(std::string_view order, std::string_view part, std::string_view screen,
                           std::optional<std::string> who, pos_core::clock::Instant now,
                           pos_core::json::Value split = {});
  void release(std::string_view order, std::string_view part, std::string_view screen);
  std::vector<Other> others(std::string_view order, std::string_view screen, pos_core::clock::Instant now);

 private:
  struct Held {
    std::string order;
    std::string part;
    std::string screen;
    std::optional<std::string> who;
    pos_core::clock::Instant until;
    pos_core::json::Value split;
  };
  std::mutex mu_;
  std::vector<Held> held_;
};

}  // namespace restaurant_core::service
