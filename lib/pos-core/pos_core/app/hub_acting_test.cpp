// PosApp::HubActing: a hub caller's database steps once its removal has been
// committed, and a removal's wait for the caller's requests that wrote.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/secrets.hpp"
#include "pos_core/repo/branch.hpp"
#include "tavelo_testing/hub_app.hpp"

namespace pos_core::app {
namespace {

using namespace std::chrono_literals;
using tavelo_testing::HubApp;

const std::optional<hub::IpAddress> kPeer = hub::IpAddress::parse("10.0.0.5");

hub::HubCaller till_caller(HubApp& hub, const tavelo_testing::SeededTill& till) {
  auto caller = hub.app().hub_caller(till.authorization(), std::nullopt, kPeer);
  EXPECT_TRUE(caller) << (caller ? "" : caller.error().message);
  return *caller;
}

// The till's pending count as the hub keeps it (-1: none).
std::int64_t pending_of(HubApp& hub, const std::string& terminal_id) {
  auto n = hub.app().with_db([&](db::Connection& conn) -> Result<std::int64_t> {
    auto row = TRY(repo::branch::get_terminal(conn, terminal_id));
    return row && row->pending ? *row->pending : -1;
  });
  return n ? *n : -2;
}

Result<void> beat(HubApp& hub, const std::string& terminal_id, std::int64_t pending) {
  return hub.app().with_db([&](db::Connection& conn) {
    return repo::branch::touch_terminal(conn, terminal_id, std::nullopt, pending, hub.clock().now());
  });
}

// Waits (bounded) until `done` holds, looking every 5 ms.
template <class F>
bool within(std::chrono::milliseconds limit, F done) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Removed on another thread, as a manager removes it while the request runs.
void remove(HubApp& hub, const std::string& terminal_id) {
  std::thread([&] { ASSERT_TRUE(hub.app().hub_revoke_terminal(terminal_id)); }).join();
}

TEST(HubActing, ATillRemovedBeforeItsRequestWroteWritesNothing) {
  HubApp hub;
  const auto till = hub.till("Terrace till");
  ASSERT_TRUE(beat(hub, till.terminal_id, 3));
  {
    const PosApp::HubActing acting(hub.app(), till_caller(hub, till));
    remove(hub, till.terminal_id);
    // A write is refused as the removal says; a read answers as before.
    auto wrote = beat(hub, till.terminal_id, 7);
    ASSERT_FALSE(wrote);
    EXPECT_EQ(wrote.error().kind, ErrorKind::Auth);
    EXPECT_EQ(wrote.error().message, hub::service::kTillRemoved);
    EXPECT_EQ(pending_of(hub, till.terminal_id), 3);
    // A step that swallows its write's failure still writes nothing.
    auto swallowed = hub.app().with_db([&](db::Connection& conn) -> Result<bool> {
      return conn.execute("UPDATE hub_terminal SET pending = 9 WHERE terminal_id = ?1", till.terminal_id).has_value();
    });
    ASSERT_TRUE(swallowed);
    EXPECT_FALSE(*swallowed);
    EXPECT_EQ(pending_of(hub, till.terminal_id), 3);
  }
  // Outside a caller's request the connection writes again.
  ASSERT_TRUE(beat(hub, till.terminal_id, 5));
  EXPECT_EQ(pending_of(hub, till.terminal_id), 5);
}

TEST(HubActing, ARemovalWaitsForTheRequestsThatWroteBeforeIt) {
  HubApp hub;
  const auto till = hub.till("Terrace till");
  std::future<void> removal;
  {
    const PosApp::HubActing acting(hub.app(), till_caller(hub, till));
    ASSERT_TRUE(beat(hub, till.terminal_id, 1));
    removal = std::async(std::launch::async, [&] { ASSERT_TRUE(hub.app().hub_revoke_terminal(till.terminal_id)); });
    // The removal commits, then waits for this request to end.
    ASSERT_TRUE(within(5s, [&] {
      auto row = hub.app().with_db([&](db::Connection& conn) { return repo::branch::get_terminal(conn, till.terminal_id); });
      return row && *row && (*row)->revoked;
    }));
    EXPECT_EQ(removal.wait_for(300ms), std::future_status::timeout);
    // What the request does to finish the change it landed still lands.
    ASSERT_TRUE(beat(hub, till.terminal_id, 2));
  }
  EXPECT_EQ(removal.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(pending_of(hub, till.terminal_id), 2);
  // Another till's requests are neither held up nor refused.
  const auto other = hub.till("Counter 2");
  const PosApp::HubActing acting(hub.app(), till_caller(hub, other));
  EXPECT_TRUE(beat(hub, other.terminal_id, 4));
}

// A till removed and let back in with a repair code keeps its terminal id
// but proves a new secret: a request of the old credential still running
// writes nothing, the readmitted till's requests write.
TEST(HubActing, AnOldCredentialsRequestStaysRemovedAfterTheTillIsReadmitted) {
  HubApp hub;
  const auto till = hub.till("Terrace till");
  ASSERT_TRUE(beat(hub, till.terminal_id, 3));
  const hub::HubCaller old_caller = till_caller(hub, till);
  const PosApp::HubActing acting(hub.app(), old_caller);
  remove(hub, till.terminal_id);
  const std::string salt = hub::new_salt();
  const std::string secret = hub::new_secret();
  std::thread([&] {
    auto readmitted = hub.app().with_db([&](db::Connection& conn) {
      return repo::branch::readmit_terminal(conn, till.terminal_id, salt, hub::hash_secret(salt, secret),
                                            hub.clock().now());
    });
    ASSERT_TRUE(readmitted) << readmitted.error().message;
  }).join();

  auto wrote = beat(hub, till.terminal_id, 7);
  ASSERT_FALSE(wrote);
  EXPECT_EQ(wrote.error().message, hub::service::kTillRemoved);
  EXPECT_EQ(pending_of(hub, till.terminal_id), 3);
  auto valid = hub.app().hub_caller_valid(old_caller);
  ASSERT_TRUE(valid);
  EXPECT_FALSE(*valid);

  std::thread([&] {
    auto caller = hub.app().hub_caller("token " + till.terminal_id + ":" + secret, std::nullopt, kPeer);
    ASSERT_TRUE(caller) << caller.error().message;
    const PosApp::HubActing readmitted(hub.app(), *caller);
    EXPECT_TRUE(beat(hub, till.terminal_id, 8));
    auto still = hub.app().hub_caller_valid(*caller);
    ASSERT_TRUE(still);
    EXPECT_TRUE(*still);
  }).join();
  EXPECT_EQ(pending_of(hub, till.terminal_id), 8);
}

TEST(HubActing, AScreenRemovedWritesNothing) {
  HubApp hub;
  const auto screen = hub.screen("Grill");
  auto caller = hub.app().hub_caller("token " + screen.credential(), std::nullopt, kPeer);
  ASSERT_TRUE(caller);
  const PosApp::HubActing acting(hub.app(), *caller);
  std::thread([&] { ASSERT_TRUE(hub.app().hub_revoke_screen(screen.client_id)); }).join();
  auto wrote = hub.app().with_db([&](db::Connection& conn) -> Result<void> {
    TRY(conn.execute("UPDATE hub_client SET name = 'Grill 2' WHERE client_id = ?1", screen.client_id));
    return {};
  });
  ASSERT_FALSE(wrote);
  EXPECT_EQ(wrote.error().message, hub::service::kScreenRemoved);
}

}  // namespace
}  // namespace pos_core::app
