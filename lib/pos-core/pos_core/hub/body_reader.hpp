// A thread of the hub server's own that reads large request bodies into
// their JSON values, one after another.
//
// The memory of a value parsed on a thread comes from, and goes back to,
// that thread's allocator arena wherever the value is freed. Parsed on the
// task pool, a flood of large bodies would leave a share in the arena of
// every pool thread, each too small to be given back to the system; parsed
// here, it stays with one arena, which gives it back once the flood is over.
//
// `post` queues a task (false once stopped); tasks run in order on the
// reader's thread. `stop` ends the thread after the task under way; tasks
// still queued are dropped unrun. The destructor stops.
//
// Thread safety: `post` from any thread; `stop` from any thread but the
// reader's own.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace pos_core::hub::server {

class BodyReader {
 public:
  BodyReader();
  ~BodyReader();
  BodyReader(const BodyReader&) = delete;
  BodyReader& operator=(const BodyReader&) = delete;

  bool post(std::move_only_function<void()> task);
  void stop();

 private:
  void run();

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::move_only_function<void()>> tasks_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace pos_core::hub::server
