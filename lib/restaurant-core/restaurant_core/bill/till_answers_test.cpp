#include "restaurant_core/bill/till_answers.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace restaurant_core::till_answers {
namespace {

using namespace std::chrono_literals;

TEST(TillAnswers, AQuestionIsAnsweredOnlyByItsDeviceAndOnlyOnce) {
  Questions q;
  const std::string id = q.ask("DEV-A ", "O-1");
  EXPECT_FALSE(q.answer(id, "dev-b", Answer{false, "0"}));
  EXPECT_FALSE(q.answer("no such question", "dev-a", Answer{false, "0"}));
  EXPECT_TRUE(q.answer(id, " dev-a", Answer{true, "64.40"}));
  EXPECT_FALSE(q.answer(id, "dev-a", Answer{false, "0"}));
  EXPECT_EQ(q.wait(id, 0ms), (Answer{true, "64.40"}));
  // Closed once waited for: a late answer finds nothing.
  EXPECT_FALSE(q.answer(id, "dev-a", Answer{false, "0"}));
  EXPECT_EQ(q.wait(id, 0ms), std::nullopt);
}

TEST(TillAnswers, TheWaitEndsWithTheAnswerOrAtItsBound) {
  Questions q;
  const std::string silent = q.ask("dev-a", "O-1");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(q.wait(silent, 150ms), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 150ms);

  const std::string id = q.ask("dev-a", "O-1");
  std::jthread answering([&] { q.answer(id, "dev-a", Answer{false, "3.45"}); });
  const auto t1 = std::chrono::steady_clock::now();
  EXPECT_EQ(q.wait(id, 30s), (Answer{false, "3.45"}));
  EXPECT_LT(std::chrono::steady_clock::now() - t1, 10s);
}

TEST(TillAnswers, OnlyTheNewestQuestionsStand) {
  Questions q;
  const std::string first = q.ask("dev-a", "O-1");
  for (std::size_t i = 0; i < kMaxOpen; ++i) q.ask("dev-a", "O-" + std::to_string(i + 2));
  EXPECT_FALSE(q.answer(first, "dev-a", Answer{}));
}

TEST(CopyRoadRules, APaymentOnTheCopyAndTheHubsTakingExcludeEachOther) {
  CopyRoad road;
  const pos_core::clock::Instant t0{};
  // Nothing under way: the hub takes the order's money, and the copy road
  // waits for a minute.
  EXPECT_FALSE(road.asked("O-1", t0));
  EXPECT_FALSE(road.begin("O-1", t0 + 59s));
  EXPECT_TRUE(road.begin("O-2", t0 + 59s));
  EXPECT_TRUE(road.begin("O-1", t0 + 60s));
  // Under way: the hub hears so until it ends, or lapses.
  EXPECT_TRUE(road.asked("O-1", t0 + 61s));
  EXPECT_TRUE(road.begin("O-1", t0 + 62s));
  road.end("O-1");
  EXPECT_FALSE(road.asked("O-1", t0 + 63s));
  EXPECT_TRUE(road.asked("O-2", t0 + 59s + kMarkLife - 1s));
  EXPECT_FALSE(road.asked("O-2", t0 + 59s + kMarkLife));
  {
    EXPECT_TRUE(road.begin("O-3", t0));
    UnderWay mark(road, "O-3");
    EXPECT_TRUE(road.asked("O-3", t0 + 1s));
  }
  EXPECT_FALSE(road.asked("O-3", t0 + 2s));
  // Money of the order held here that the hub does not know of: taking,
  // and the copy road stays open.
  EXPECT_TRUE(road.asked("O-4", t0, true));
  EXPECT_TRUE(road.begin("O-4", t0 + 1s));
}

}  // namespace
}  // namespace restaurant_core::till_answers
