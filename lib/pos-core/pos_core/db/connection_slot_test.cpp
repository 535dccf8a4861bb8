/*
 * Checks that a connection hands out the same object for repeated lookups of a type, a different
 * one for each connection, and that closing destroys it.
 */
#include "pos_core/db/connection_slot.hpp"

#include <gtest/gtest.h>

#include "pos_core/db/connection.hpp"

namespace pos_core::db {
namespace {

int alive = 0;

// Counts its live instances so the test can see destruction.
struct Counted {
  Counted() { ++alive; }
  ~Counted() { --alive; }
  int value = 0;
};

TEST(ConnectionSlot, OneObjectPerConnectionAndTypeGoneWithTheConnection) {
  {
    auto a = Connection::open_memory();
    auto b = Connection::open_memory();
    ASSERT_TRUE(a && b);
    Counted* of_a = slot_of<Counted>(*a);
    ASSERT_NE(of_a, nullptr);
    of_a->value = 7;
    EXPECT_EQ(slot_of<Counted>(*a), of_a);
    EXPECT_EQ(slot_of<Counted>(*a)->value, 7);
    EXPECT_NE(slot_of<Counted>(*b), of_a);
    EXPECT_NE(slot_of<int>(*a), nullptr);  // another type, another object
    // One Counted for each connection; the int is not counted.
    EXPECT_EQ(alive, 2);
  }
  EXPECT_EQ(alive, 0);
  Connection closed;
  EXPECT_EQ(slot_of<Counted>(closed), nullptr);
}

}  // namespace
}  // namespace pos_core::db
