#include "pos_core/app/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "pos_core/app/wakeup.hpp"

namespace pos_core::app {
namespace {

TEST(TaskPool, RunsEveryTaskAndThoseQueuedAtShutdown) {
  std::atomic<int> ran{0};
  {
    TaskPool pool(3);
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(pool.post("count", [&] { ++ran; }));
  }
  EXPECT_EQ(ran.load(), 100);
}

TEST(TaskPool, AThrowingTaskDoesNotStopItsWorker) {
  TaskPool pool(1);
  std::promise<void> after;
  pool.post("bad", [] { throw 42; });
  pool.post("good", [&] { after.set_value(); });
  after.get_future().wait();
}

TEST(TaskPool, TheLastOwnerMayDropThePoolFromOneOfItsTasks) {
  auto pool = std::make_shared<TaskPool>(2);
  std::promise<void> done;
  auto* raw = pool.get();
  raw->post("drop", [p = std::move(pool), &done]() mutable {
    p.reset();  // the last reference: the pool is destroyed on its own worker
    done.set_value();
  });
  done.get_future().wait();
}

TEST(Wakeup, APermitSentWhileBusyIsKeptAndCountsOnce) {
  Wakeup w;
  std::stop_source stop;
  w.notify();
  w.notify();
  EXPECT_TRUE(w.wait_for(std::chrono::hours(1), stop.get_token()));
  EXPECT_FALSE(w.wait_for(std::chrono::milliseconds(0), stop.get_token()));
  stop.request_stop();
  EXPECT_FALSE(w.wait_for(std::chrono::hours(1), stop.get_token()));
}

TEST(Wakeup, ANotifyFromAnotherThreadEndsTheWait) {
  Wakeup w;
  std::jthread loop([&](std::stop_token st) { EXPECT_TRUE(w.wait_for(std::chrono::hours(1), st)); });
  w.notify();
}

}  // namespace
}  // namespace pos_core::app
