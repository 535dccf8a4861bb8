#include "pos_core/repo/ids.hpp"

#include <openssl/rand.h>

#include <chrono>
#include <mutex>
#include <random>

#include <fmt/format.h>

namespace pos_core::repo {

namespace {

constexpr std::uint64_t kCounterBits = 42;
constexpr std::uint64_t kCounterMax = (std::uint64_t{1} << kCounterBits) - 1;
constexpr std::uint64_t kSeedMask = (std::uint64_t{1} << (kCounterBits - 1)) - 1;  // 41 bits: top bit 0

struct State {
  std::mutex mu;
  detail::IdState ids;
};

State& state() {
  static State s;
  return s;
}

std::uint64_t random_u64() {
  std::uint64_t v = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v) != 1) {
    // The system's random source failing is extraordinary; fall back to the
    // standard device rather than handing out predictable ids.
    std::random_device rd;
    v = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }
  return v;
}

// Two random words from one draw of the random source.
void random_pair(std::uint64_t& a, std::uint64_t& b) {
  std::uint64_t v[2] = {0, 0};
  if (RAND_bytes(reinterpret_cast<unsigned char*>(v), sizeof v) != 1) {
    a = random_u64();
    b = random_u64();
    return;
  }
  a = v[0];
  b = v[1];
}

std::string format_id(std::uint64_t ms, std::uint64_t counter, std::uint32_t tail) {
  std::uint64_t hi = (ms & 0xFFFFFFFFFFFFull) << 16 | 0x7000u | ((counter >> 30) & 0xFFFu);
  std::uint64_t lo = (std::uint64_t{0b10} << 62) | ((counter & 0x3FFFFFFFull) << 32) | tail;
  return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", hi >> 32, (hi >> 16) & 0xFFFF, hi & 0xFFFF, lo >> 48,
                     lo & 0xFFFFFFFFFFFFull);
}

}  // namespace

namespace detail {

std::string next_id(IdState& s, std::int64_t unix_ms, std::uint64_t seed_random, std::uint32_t tail_random) {
  if (unix_ms > s.last_ms) {
    s.last_ms = unix_ms;
    s.counter = seed_random & kSeedMask;
  } else {
    s.counter += 1;
    if (s.counter > kCounterMax) {
      s.last_ms += 1;
      s.counter = seed_random & kSeedMask;
    }
  }
  return format_id(static_cast<std::uint64_t>(s.last_ms), s.counter, tail_random);
}

}  // namespace detail

std::string new_id() {
  auto now = std::chrono::system_clock::now();
  std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::uint64_t r = 0, seed = 0;
  random_pair(r, seed);
  State& s = state();
  std::lock_guard lock(s.mu);
  return detail::next_id(s.ids, ms, seed, static_cast<std::uint32_t>(r));
}

}  // namespace pos_core::repo
