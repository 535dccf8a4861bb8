#include "pos_core/sync/shared.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/fake_app.hpp"

namespace pos_core::sync {
namespace {

TEST(SyncShared, PublishesOnlyChanges) {
  auto observer = std::make_shared<tavelo_testing::RecordingObserver>();
  SyncShared s(observer);
  EXPECT_TRUE(s.run_id().starts_with("till-"));
  EXPECT_EQ(s.run_id().size(), 5u + 36u);
  EXPECT_EQ(s.snapshot(), SyncStatus{});
  s.update([](SyncStatus& st) { st.phase = types::SyncPhase::Pushing; });
  s.update([](SyncStatus& st) { st.phase = types::SyncPhase::Pushing; });
  EXPECT_EQ(observer->statuses().size(), 1u);
  EXPECT_EQ(s.online_known(), std::nullopt);
  s.update([](SyncStatus& st) { st.stalled = true; });
  s.set_online(false);
  EXPECT_EQ(s.online_known(), false);
  EXPECT_FALSE(s.snapshot().stalled);
  s.set_online(true);
  EXPECT_TRUE(s.snapshot().online);
  EXPECT_EQ(observer->statuses().size(), 4u);
}

TEST(SyncShared, ForgettingTheServerKeepsTheCountsAndTheRefusedKeyMark) {
  auto observer = std::make_shared<tavelo_testing::RecordingObserver>();
  SyncShared s(observer);
  s.set_online(true);
  s.update([](SyncStatus& st) {
    st.last_synced_at = "2026-01-05T07:00:00.000Z";
    st.last_error = "server unreachable: refused";
    st.pending = 3;
    st.blocked = 1;
    st.auth_required = true;
    st.stalled = true;
    st.phase = types::SyncPhase::Backoff;
  });
  const auto published = observer->statuses().size();
  s.reset();
  SyncStatus want;
  want.last_synced_at = "2026-01-05T07:00:00.000Z";
  want.pending = 3;
  want.blocked = 1;
  want.auth_required = true;
  EXPECT_EQ(s.snapshot(), want);
  EXPECT_EQ(s.online_known(), std::nullopt);
  EXPECT_EQ(observer->statuses().size(), published + 1);
  s.reset();  // nothing changed: nothing published
  EXPECT_EQ(observer->statuses().size(), published + 1);
}

TEST(SyncShared, FullJitterStaysBelowTheDelay) {
  using std::chrono::milliseconds;
  EXPECT_EQ(full_jitter(milliseconds(0)), milliseconds(0));
  EXPECT_EQ(full_jitter(milliseconds(1)), milliseconds(0));
  for (int i = 0; i < 1000; ++i) {
    const auto j = full_jitter(milliseconds(50));
    EXPECT_GE(j.count(), 0);
    EXPECT_LT(j.count(), 50);
  }
}

}  // namespace
}  // namespace pos_core::sync
