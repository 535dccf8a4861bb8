// Till A answering its hub's questions while its link is up, as its event
// loop does first on every page it follows (live::answer_hub_asks): the hub
// asks the till that opened an order, before it bills it, whether the till
// is taking money for it. Only that step runs here: the rest of the loop
// (sending what waited, reading orders back) stays the test's to call.
//
// A thread polls the hub's feed (no wait, every 50 ms) through Till A's own
// transport while `cut` is false, from the feed's head when it starts; it
// stops with the object. Each poll and its answers hold `in_flight`: the
// link is cut under it, so that no poll begun before the cut reaches the
// hub after it (a test that cuts Till A off and moves the clock on finds
// Till A last heard before the cut).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "crossing/sample_till.hpp"

namespace crossing {

class TillAnswering {
 public:
  TillAnswering(SampleTill& till, std::shared_ptr<std::atomic<bool>> cut);
  ~TillAnswering();
  TillAnswering(const TillAnswering&) = delete;
  TillAnswering& operator=(const TillAnswering&) = delete;
  std::mutex& in_flight() { return in_flight_; }

 private:
  std::mutex in_flight_;
  std::jthread thread_;
};

}  // namespace crossing
