// The engine's time texts.
//
// Every time the engine records is UTC RFC 3339 text: date, "T",
// hours:minutes:seconds, a fraction of 3, 6 or 9 digits only when the
// sub-second part is not zero (the fewest that show every non-zero digit),
// and "Z": 2024-05-01T09:30:00Z, 2024-05-01T09:30:00.250Z.
//
// `read_rfc3339` reads an RFC 3339 date-time with its offset ("Z", "z" or
// +hh:mm / -hh:mm; "T" or "t" between date and time; the seconds required;
// any number of fraction digits, nanoseconds kept); `reads_zoneless` tells
// whether a text is a
// date-time without an offset ("YYYY-MM-DDTHH:MM", with optional ":SS" and
// optional fraction), the form a payload sends when its clock forgot the
// zone. Both check the calendar (no 30 February, hours 0-23, minutes and
// seconds 0-59).
//
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/clock.hpp"

namespace restaurant_core::engine {

std::string utc_text(pos_core::clock::Instant at);
std::optional<pos_core::clock::Instant> read_rfc3339(std::string_view text);
bool reads_zoneless(std::string_view text);

}  // namespace restaurant_core::engine
