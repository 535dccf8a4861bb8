/*
 * Runs a poll-and-answer loop on its own thread from construction to destruction, sharing the
 * till, the cut flag and a mutex with the test.
 */
#include "crossing/till_answering.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "restaurant_core/service/live/events_loop.hpp"

namespace crossing {

TillAnswering::TillAnswering(SampleTill& till, std::shared_ptr<std::atomic<bool>> cut)
    : thread_([this, &till, cut = std::move(cut)](std::stop_token stop) {
        namespace live = restaurant_core::service::live;
        std::optional<std::string> cursor;
        std::mutex mu;
        std::condition_variable_any pause;
        while (!stop.stop_requested()) {
          // Were the flag read before locking, a cut could land in between and the poll would
          // still go out.
          if (std::lock_guard poll(in_flight_); !cut->load()) {
            auto page = live::poll_hub_events(till.r().app(), cursor, std::chrono::seconds(0));
            if (page) {
              live::answer_hub_asks(till.r(), *page);
              // A failed poll leaves the cursor where it was.
              cursor = page->cursor;
            }
          }
          std::unique_lock lock(mu);
          // The predicate is never true, so only the timeout or a stop request ends the wait.
          pause.wait_for(lock, stop, std::chrono::milliseconds(50), [] { return false; });
        }
      }) {}

TillAnswering::~TillAnswering() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace crossing
