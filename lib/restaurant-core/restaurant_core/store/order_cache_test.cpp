#include "restaurant_core/store/order_cache.hpp"

#include <gtest/gtest.h>

namespace restaurant_core::store {
namespace {

engine::model::OrderState order(std::string id, std::optional<std::string> notes = std::nullopt) {
  engine::model::OrderState s;
  s.local_id = std::move(id);
  s.notes = std::move(notes);
  return s;
}

// A stored text and whether the entry kept with {"v":1} answers for it.
struct Case {
  const char* what;
  const char* stored;
  bool kept;
};

// The state kept with {"v":1} came back exactly when the case keeps it.
void expect_kept(const std::optional<engine::model::OrderState>& got, const Case& c) {
  EXPECT_EQ(got.has_value(), c.kept) << c.what;
  if (got) {
    EXPECT_EQ(got->notes, "window") << c.what;
  }
}

TEST(OrderCache, HandsOverOnlyForTheTextItWasKeptWith) {
  for (const Case& c : {Case{"same text", "{\"v\":1}", true}, Case{"written since", "{\"v\":2}", false},
                        Case{"one byte longer", "{\"v\":1} ", false}}) {
    OrderCache cache;
    cache.put("{\"v\":1}", order("O-1", "window"));
    expect_kept(cache.take("O-1", c.stored), c);
    // Taken or stale, the entry is gone.
    EXPECT_EQ(cache.size(), 0u) << c.what;
    EXPECT_FALSE(cache.take("O-1", "{\"v\":1}")) << c.what;
  }
  OrderCache cache;
  EXPECT_FALSE(cache.take("O-9", "{}"));
}

TEST(OrderCache, ACopyLeavesTheEntryForTheNextChange) {
  for (const Case& c : {Case{"same text", "{\"v\":1}", true}, Case{"written since", "{\"v\":2}", false}}) {
    OrderCache cache;
    cache.put("{\"v\":1}", order("O-1", "window"));
    expect_kept(cache.copy("O-1", c.stored), c);
    // A copy keeps the entry; a stale one is dropped as by `take`.
    EXPECT_EQ(cache.size(), c.kept ? 1u : 0u) << c.what;
    EXPECT_EQ(cache.copy("O-1", "{\"v\":1}").has_value(), c.kept) << c.what;
    expect_kept(cache.take("O-1", "{\"v\":1}"), c);
  }
}

TEST(OrderCache, KeepsTheNewestWithinItsBounds) {
  OrderCache cache;
  for (std::size_t i = 0; i < OrderCache::kMaxOrders + 6; ++i) cache.put("t", order("O-" + std::to_string(i)));
  EXPECT_EQ(cache.size(), OrderCache::kMaxOrders);
  EXPECT_FALSE(cache.take("O-5", "t"));  // among the oldest
  EXPECT_TRUE(cache.take("O-6", "t"));
  // A second put of an order replaces its entry.
  cache.put("a", order("O-7", "first"));
  cache.put("b", order("O-7", "second"));
  EXPECT_FALSE(cache.take("O-7", "a"));
  cache.put("b", order("O-7", "second"));
  EXPECT_EQ(cache.take("O-7", "b")->notes, "second");
  // Text beyond the byte bound pushes the older entries out; a text larger
  // than the bound is not kept at all.
  cache.clear();
  cache.put("x", order("small"));
  cache.put(std::string(OrderCache::kMaxBytes, 'x'), order("big"));
  EXPECT_FALSE(cache.take("small", "x"));
  EXPECT_EQ(cache.size(), 1u);
  cache.put(std::string(OrderCache::kMaxBytes + 1, 'x'), order("huge"));
  EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace restaurant_core::store
