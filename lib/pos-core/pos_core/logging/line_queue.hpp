// A bounded queue of log lines from many threads to one writer.
//
// `try_push` never waits: it stores the line in a free slot or, when all
// `capacity` slots hold lines the writer has not taken yet, gives false and
// the caller drops the line. `try_pop` is for the one consumer. The slots are
// a ring with a sequence number each (the classic bounded multi-producer
// queue), so producers only compete on one atomic position and never take a
// lock.
//
// Thread safety: `try_push` from any number of threads; `try_pop` from one
// thread at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace pos_core::logging {

class LineQueue {
 public:
  explicit LineQueue(std::size_t capacity);
  LineQueue(const LineQueue&) = delete;
  LineQueue& operator=(const LineQueue&) = delete;

  std::size_t capacity() const { return capacity_; }

  // False when the queue is full (the line is left untouched then).
  bool try_push(std::string& line) noexcept;
  std::optional<std::string> try_pop() noexcept;
  // Whether a line is waiting (a hint for the consumer).
  bool empty() const noexcept;

 private:
  struct Slot {
    std::atomic<std::uint64_t> seq{0};
    std::string line;
  };

  std::size_t capacity_;
  std::unique_ptr<Slot[]> slots_;
  alignas(64) std::atomic<std::uint64_t> head_{0};  // next position to push
  alignas(64) std::uint64_t tail_ = 0;              // next position to pop (consumer only)
};

}  // namespace pos_core::logging
