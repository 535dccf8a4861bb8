// Runs against a real Secret Service: scripts/with-keyring starts a private
// D-Bus session with an unlocked gnome-keyring for this program.
#include "pos_core/credentials/keyring_store.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace pos_core::device::credentials {
namespace {

// Walks one account through absent, written, overwritten and removed, reading it back after each
// step.
TEST(KeyringStore, SetGetReplaceAndRemove) {
  KeyringStore store("com.tavelo.test");
  const std::string account = "https://erp.example.com";
  // Clearing first lets the absent check below hold even if an entry was already there.
  ASSERT_TRUE(store.remove(account));
  auto missing = store.get(account);
  // An absent entry is a success holding nullopt, not an error, so the result is checked before it
  // is dereferenced.
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_EQ(*missing, std::nullopt);

  ASSERT_TRUE(store.set(account, "key:se:cret"));
  EXPECT_EQ(*store.get(account), "key:se:cret");
  ASSERT_TRUE(store.set(account, "key2:other"));
  EXPECT_EQ(*store.get(account), "key2:other");

  // Another service name never sees the entry.
  KeyringStore other("com.tavelo.other");
  EXPECT_EQ(*other.get(account), std::nullopt);

  ASSERT_TRUE(store.remove(account));
  EXPECT_EQ(*store.get(account), std::nullopt);
  // Removing what is already gone still succeeds, so a caller may repeat it.
  EXPECT_TRUE(store.remove(account));
}

TEST(KeyringStore, TextsArriveWhole) {
  KeyringStore store("com.tavelo.test");
  // Non-ASCII bytes, colons and trailing spaces would expose any re-encoding, splitting or
  // trimming.
  const std::string value = "tavelo_pin1:\xd8\xa7\xd9\x84\xd9\x85:  spaces  ";
  ASSERT_TRUE(store.set("pin_seal_key", value));
  EXPECT_EQ(*store.get("pin_seal_key"), value);
  ASSERT_TRUE(store.remove("pin_seal_key"));
}

TEST(KeyringStore, UsableFromSeveralThreads) {
  KeyringStore store("com.tavelo.test");
  std::vector<std::thread> threads;
  // Ints rather than bools: vector<bool> packs its elements into shared bits, so threads writing
  // neighbouring ones would race.
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // A separate account per thread keeps one thread's remove from deleting another's entry.
      const std::string account = "thread-" + std::to_string(t);
      ok[t] = store.set(account, account + ":value").has_value() && *store.get(account) == account + ":value" &&
              store.remove(account).has_value();
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_TRUE(ok[t]) << t;
}

// Run by its own test entry with the session bus pointed at nothing.
TEST(KeyringStoreNoBus, EveryCallFailsAsTheStore) {
  KeyringStore store("com.tavelo.test");
  auto g = store.get("x");
  ASSERT_FALSE(g);
  // An unreachable store is an error, which keeps it distinct from the nullopt of an absent entry.
  EXPECT_EQ(g.error().kind, ErrorKind::Internal);
  EXPECT_TRUE(g.error().message.starts_with("credential store: ")) << g.error().message;
  auto s = store.set("x", "y");
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message.starts_with("credential store: ")) << s.error().message;
  EXPECT_FALSE(store.remove("x"));
}

}  // namespace
}  // namespace pos_core::device::credentials
