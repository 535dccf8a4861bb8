#include "pos_core/repo/ids.hpp"

#include <openssl/rand.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>

namespace pos_core::repo {

namespace {

constexpr std::uint64_t kCounterBits = 42;
constexpr std::uint64_t kCounterMax = (std::uint64_t{1} << kCounterBits) - 1;
constexpr std::uint64_t kSeedMask = (std::uint64_t{1} << (kCounterBits - 1)) - 1;  // 41 bits: top bit 0

// Random words for the ids, drawn from the system's random source a block
// at a time: one draw of 4 KiB costs less than two of 16 bytes. A forked
// child throws away what it inherited, so it never hands out its parent's
// words.
constexpr std::size_t kPoolWords = 512;

// Counts the forks this process came out of (as the child).
std::atomic<unsigned> forks{0};

struct State {
  State() {
    pthread_atfork(nullptr, nullptr, [] { forks.fetch_add(1, std::memory_order_relaxed); });
  }
  std::mutex mu;
  detail::IdState ids;
  std::array<std::uint64_t, kPoolWords> pool{};
  std::size_t pool_next = kPoolWords;  // all used: fill before the next take
  unsigned pool_forks = 0;             // `forks` when the pool was filled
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

// Two random words from the pool (under the state's lock), filling it when
// it runs out.
void random_pair(State& s, std::uint64_t& a, std::uint64_t& b) {
  const unsigned now_forks = forks.load(std::memory_order_relaxed);
  if (s.pool_next + 2 > kPoolWords || s.pool_forks != now_forks) {
    s.pool_forks = now_forks;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(s.pool.data()), sizeof s.pool) != 1)
      for (auto& w : s.pool) w = random_u64();
    s.pool_next = 0;
  }
  a = s.pool[s.pool_next++];
  b = s.pool[s.pool_next++];
}

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" of the two words, lowercase.
std::string format_id(std::uint64_t ms, std::uint64_t counter, std::uint32_t tail) {
  std::uint64_t hi = (ms & 0xFFFFFFFFFFFFull) << 16 | 0x7000u | ((counter >> 30) & 0xFFFu);
  std::uint64_t lo = (std::uint64_t{0b10} << 62) | ((counter & 0x3FFFFFFFull) << 32) | tail;
  static constexpr char hex[] = "0123456789abcdef";
  std::string out(36, '-');
  std::size_t at = 36;
  const auto put = [&](std::uint64_t word, int digits) {
    for (int i = 0; i < digits; ++i, word >>= 4) out[--at] = hex[word & 0xF];
  };
  put(lo, 12);
  --at;
  put(lo >> 48, 4);
  --at;
  put(hi, 4);
  --at;
  put(hi >> 16, 4);
  --at;
  put(hi >> 32, 8);
  return out;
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
  State& s = state();
  std::lock_guard lock(s.mu);
  std::uint64_t r = 0, seed = 0;
  random_pair(s, r, seed);
  return detail::next_id(s.ids, ms, seed, static_cast<std::uint32_t>(r));
}

}  // namespace pos_core::repo
