// Local ids: UUID version 7 texts for every local record and outbox event.
//
// `new_id()` gives the lowercase hyphenated 36-character form. The first 48
// bits are the Unix time in milliseconds, then the version (7), 12 high bits
// of a 42-bit counter, the variant (10), its 30 low bits and 32 random bits.
// Within one process ids rise strictly in text order, also many in one
// millisecond and across a wall clock set back; across processes the random
// parts keep them apart. The system's real-time clock is read directly (ids
// order records, they are not business times).
//
// Thread safety: callable from any thread; the counter state is one
// process-wide value under one lock.
#pragma once

#include <cstdint>
#include <string>

namespace pos_core::repo {

std::string new_id();

namespace detail {
// The generator's state: the last millisecond used and the 42-bit counter.
struct IdState {
  std::int64_t last_ms = -1;
  std::uint64_t counter = 0;
};
// One step of the generator over `state` for a clock reading and random words
// (new_id runs it under the process-wide lock; tests run it on their own).
std::string next_id(IdState& state, std::int64_t unix_ms, std::uint64_t seed_random, std::uint32_t tail_random);
}  // namespace detail

}  // namespace pos_core::repo
