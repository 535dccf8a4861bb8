#include "pos_core/app/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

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

// Tasks that block (a lock, a hash, a peer) do not hold up the others: a
// pool that may grow starts a worker for a task that finds every one busy.
TEST(TaskPool, ABlockedTaskDoesNotHoldUpTheNextWhenThePoolMayGrow) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> blocked{0};
  {
    // Outlives the pool: the last task sets it while the pool ends.
    std::promise<void> ran;
    auto ran_done = ran.get_future();
    TaskPool pool(1, 3);
    for (int i = 0; i < 3; ++i)
      pool.post("blocked", [&, released] {
        ++blocked;
        released.wait();
      });
    pool.post("next", [&] { ran.set_value(); });
    // Three blocked, one waiting: the fourth runs once one is released.
    EXPECT_EQ(ran_done.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_EQ(blocked.load(), 3);
    release.set_value();
    EXPECT_EQ(ran_done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
  std::promise<void> release2;
  std::shared_future<void> released2 = release2.get_future().share();
  TaskPool pool(2, 8);
  for (int i = 0; i < 5; ++i) pool.post("blocked", [released2] { released2.wait(); });
  std::promise<void> ran;
  auto done = ran.get_future();
  pool.post("next", [&] { ran.set_value(); });
  EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  release2.set_value();
}

// The fence of a test: every task posted before it has finished, and so
// has every task those posted, even one posted after the fence began.
TEST(TaskPool, SettleWaitsForEarlierTasksAndTheirFollowUps) {
  TaskPool pool(4);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> later_release;
  std::shared_future<void> later_released = later_release.get_future().share();
  std::promise<void> follow_release;
  std::shared_future<void> follow_released = follow_release.get_future().share();
  std::promise<void> follow_posted;
  std::atomic<bool> follow_up_done{false};
  ASSERT_TRUE(pool.post("first", [&, released, follow_released] {
    released.wait();
    // Posted while the fence below already waits: still part of "first".
    pool.post("follow-up", [&, follow_released] {
      follow_released.wait();
      follow_up_done = true;
    });
    follow_posted.set_value();
  }));

  std::promise<bool> fence;
  auto fenced = fence.get_future();
  std::thread waiter([&] { fence.set_value(pool.settle(std::chrono::seconds(30))); });
  EXPECT_EQ(fenced.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  follow_posted.get_future().wait();
  // "first" is through; its follow-up still holds the fence.
  EXPECT_EQ(fenced.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  follow_release.set_value();
  ASSERT_EQ(fenced.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(fenced.get());
  EXPECT_TRUE(follow_up_done.load());
  waiter.join();

  // A task still blocked from before a fence makes it time out.
  ASSERT_TRUE(pool.post("blocked", [later_released] { later_released.wait(); }));
  EXPECT_FALSE(pool.settle(std::chrono::milliseconds(20)));
  later_release.set_value();
  EXPECT_TRUE(pool.settle(std::chrono::seconds(30)));
}

// A task cannot wait for itself: from a task the fence answers at once.
TEST(TaskPool, SettleFromATaskAnswersAtOnce) {
  TaskPool pool(2);
  std::promise<bool> answer;
  auto answered = answer.get_future();
  pool.post("fence inside", [&] { answer.set_value(pool.settle(std::chrono::seconds(30))); });
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(answered.get());
  EXPECT_TRUE(pool.settle(std::chrono::seconds(30)));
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

TEST(Wakeup, TellsWhetherALoopIsInItsWait) {
  Wakeup w;
  EXPECT_FALSE(w.waiting());
  std::jthread loop([&](std::stop_token st) { EXPECT_TRUE(w.wait_for(std::chrono::hours(1), st)); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!w.waiting() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(w.waiting());
  w.notify();
  loop.join();
  EXPECT_FALSE(w.waiting());
}

}  // namespace
}  // namespace pos_core::app
