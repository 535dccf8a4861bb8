// The admission rules of the outlet hub's connections, as tables of cases
// over a small hub: 4 slots (1 kept for tills), 2 strangers an address, 2
// connections a device, 2 screens' an address, 2 places on probation.
#include "pos_core/hub/admission.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace pos_core::hub::admission {
namespace {

using K = Proof::Kind;

// In field order: slots, kept for tills, strangers an address, connections a device, screens an
// address, places on probation. The share of everyone but tills is therefore 4 - 1 = 3, the number
// the tables below fill to reach the kept slot.
constexpr Limits kSmall{4, 1, 2, 2, 2, 2};

// Neither identified nor tied to a device, so it counts against its address. With `reserve` it
// still does, but it leaves the others' share alone.
Place stranger(std::string peer, bool reserve = false) {
  Place p;
  p.peer = std::move(peer);
  p.reserve = reserve;
  return p;
}
// Counts towards probation and its address's strangers, not towards the live slots.
Place waiting(std::string peer) {
  Place p = stranger(std::move(peer));
  p.probation = true;
  return p;
}
// Sets `identified`, which keeps the connection out of strangers_from whatever its standing.
Place stands(Standing s, std::string device, std::string peer) {
  Place p;
  p.peer = std::move(peer);
  p.standing = s;
  p.device = std::move(device);
  p.identified = true;
  return p;
}
// The "terminal:" prefix has to match the device keys written out in the proofs, or holds() would
// count two different devices. Sharing one default address is harmless, since no limit counts
// tills by address.
Place till(std::string device, std::string peer = "10.0.0.1") {
  return stands(Standing::Till, "terminal:" + std::move(device), std::move(peer));
}
// Screens left on the default address add up in screens_from, where two already reach the limit of
// kSmall.
Place screen(std::string device, std::string peer = "10.0.0.2") {
  return stands(Standing::Screen, "client:" + std::move(device), std::move(peer));
}
// Unproven but with a device: it counts for the device and in the others' share, yet not as a
// stranger. Being Unproven, it can be made to give way when idle.
Place unconfirmed(std::string device, std::string peer = "10.0.0.3") {
  Place p = stands(Standing::Unproven, "terminal:" + std::move(device), std::move(peer));
  return p;
}

// A connection the hub holds: idle (since `idle_at` seconds) or answering.
struct Conn {
  Place place;
  bool idle = true;
  int idle_at = 0;
};
// Not idle, so neither enter nor promote may choose it to make way.
Conn busy(Place p) { return Conn{std::move(p), false, 0}; }
Conn idle_since(Place p, int at) { return Conn{std::move(p), true, at}; }

// The hub's counts and its connections in the order accepted.
struct Hub {
  // Must use the same limits the tables were worked out for.
  Admission admission{kSmall};
  std::vector<Conn> slots, on_probation;
  std::vector<Held> held_slots, held_waiting;

  // Counts and held lists are built from the same vectors, so an index in `make_way` is also the
  // index of the row's connection.
  Hub(std::vector<Conn> s, std::vector<Conn> w = {}) : slots(std::move(s)), on_probation(std::move(w)) {
    const auto t0 = std::chrono::steady_clock::time_point{};
    for (const Conn& c : slots) admission.count(c.place, 1);
    for (const Conn& c : on_probation) admission.count(c.place, 1);
    // Takes the address of the element inside `slots`, hence the loop by reference. The vectors
    // must not change afterwards, or these pointers would dangle.
    for (const Conn& c : slots) held_slots.push_back({&c.place, c.idle, t0 + std::chrono::seconds(c.idle_at)});
    for (const Conn& c : on_probation) held_waiting.push_back({&c.place, c.idle, t0 + std::chrono::seconds(c.idle_at)});
  }
};

// All get the same idle time, so only their order can tell them apart.
std::vector<Conn> idle(std::vector<Place> places) {
  std::vector<Conn> out;
  for (auto& p : places) out.push_back({std::move(p), true, 0});
  return out;
}

// Four tills' connections, two devices with two each.
std::vector<Conn> full_of_tills() {
  // Index 2 has been idle longest (since 1), and its device "b" holds two, so it is the one a
  // further proven till displaces. No stranger is among them, so anything less than a till finds
  // nobody to displace.
  return {idle_since(till("a"), 5), idle_since(till("a"), 3), idle_since(till("b"), 1), idle_since(till("b"), 4)};
}

// The last three fields are the expected Entry; their defaults describe a refusal.
struct EnterCase {
  const char* name;
  std::vector<Conn> slots;
  std::vector<Conn> waiting;
  std::string peer;
  Entry::Kind kind = Entry::Kind::Refused;
  bool reserve = false;
  std::optional<std::size_t> make_way = std::nullopt;
};

TEST(Admission, WhereANewcomerGoes) {
  const std::vector<EnterCase> cases = {
      {"a free slot", idle({till("a")}), {}, "10.0.0.9", Entry::Kind::Slot},
      {"the others' share full: a kept slot", idle({stranger("10.0.0.7"), screen("s"), screen("t", "10.0.0.8")}), {},
       "10.0.0.9", Entry::Kind::Slot, true},
      {"an address with two strangers already", idle({stranger("10.0.0.9"), stranger("10.0.0.9")}), {}, "10.0.0.9",
       Entry::Kind::Refused},
      {"one on probation counts as a stranger of its address", idle({stranger("10.0.0.9")}),
       idle({waiting("10.0.0.9")}), "10.0.0.9", Entry::Kind::Refused},
      {"devices behind one address are no strangers", idle({till("a", "10.0.0.9"), till("b", "10.0.0.9")}), {},
       "10.0.0.9", Entry::Kind::Slot},
      {"full of tills: probation, nobody makes way", full_of_tills(), {}, "10.0.0.9", Entry::Kind::Probation},
      {"full: the oldest idle stranger makes way",
       {busy(stranger("10.0.0.5")), busy(till("a")), idle_since(stranger("10.0.0.6"), 0),
        idle_since(stranger("10.0.0.7"), 0)},
       {},
       "10.0.0.9",
       Entry::Kind::Slot,
       false,
       2},
      {"full, the only stranger answering: probation",
       {idle_since(till("a"), 0), idle_since(till("a"), 0), busy(stranger("10.0.0.5")), idle_since(screen("s"), 0)},
       {},
       "10.0.0.9",
       Entry::Kind::Probation},
      {"a device no manager confirmed makes way as a stranger does",
       {idle_since(till("a"), 0), idle_since(unconfirmed("u"), 0), idle_since(till("b"), 0), idle_since(till("b"), 0)},
       {},
       "10.0.0.9",
       Entry::Kind::Slot,
       false,
       1},
      {"probation full: the one there longest and idle makes way", full_of_tills(),
       {busy(waiting("10.0.0.5")), idle_since(waiting("10.0.0.6"), 0)}, "10.0.0.9", Entry::Kind::Probation, false, 1},
      {"probation full and every one there answering", full_of_tills(),
       {busy(waiting("10.0.0.5")), busy(waiting("10.0.0.6"))}, "10.0.0.9", Entry::Kind::Refused},
  };
  for (const auto& c : cases) {
    Hub hub(c.slots, c.waiting);
    // enter is const and counts nothing, so the expected values describe the decision alone.
    const Entry e = hub.admission.enter(c.peer, hub.held_slots, hub.held_waiting);
    EXPECT_EQ(e.kind, c.kind) << c.name;
    EXPECT_EQ(e.reserve, c.reserve) << c.name;
    EXPECT_EQ(e.make_way, c.make_way) << c.name;
  }
}

// `others` are the connections counted besides the judged one; the fields from `standing` on are
// the expected Verdict.
struct JudgeCase {
  const char* name;
  std::vector<Conn> others;
  Place place;
  Proof proof;
  Standing standing = Standing::Unproven;
  std::string device = {};
  bool proved = false;
  std::optional<std::string> end = std::nullopt;
  bool limit = false;
};

TEST(Admission, WhatARequestsCredentialMakesOfItsConnection) {
  // A device's third connection is refused because holds("terminal:a") is 2 and the stranger
  // itself adds nothing to it. The same till again passes with that same count of 2, because an
  // unchanged device and standing return before the limit is looked at. In the kept-slot screen
  // row two strangers and a screen fill the share of 3; the judged stranger is in the reserve and
  // does not count there.
  const std::vector<JudgeCase> cases = {
      {"nothing shown", {}, stranger("10.0.0.9"), {}, Standing::Unproven, ""},
      {"a till", {}, stranger("10.0.0.9"), {K::Till, "terminal:a"}, Standing::Till, "terminal:a", true},
      {"a till in the kept slots", {}, stranger("10.0.0.9", true), {K::Till, "terminal:a"}, Standing::Till,
       "terminal:a", true},
      {"the same till again", idle({till("a", "10.0.0.9")}), till("a", "10.0.0.9"), {K::Till, "terminal:a"},
       Standing::Till, "terminal:a", true},
      {"a device's third", idle({till("a"), till("a")}), stranger("10.0.0.9"), {K::Till, "terminal:a"},
       Standing::Unproven, "", false, "the device holds 2 connections already", true},
      {"a screen", {}, stranger("10.0.0.9"), {K::Screen, "client:s"}, Standing::Screen, "client:s", true},
      {"an address's third screen's", idle({screen("s", "10.0.0.9"), screen("t", "10.0.0.9")}), stranger("10.0.0.9"),
       {K::Screen, "client:u"}, Standing::Unproven, "", false, "its address holds 2 screens' connections already",
       true},
      {"a screen in the kept slots while the others' share is full",
       idle({stranger("10.0.0.5"), stranger("10.0.0.6"), screen("t")}), stranger("10.0.0.9", true),
       {K::Screen, "client:s"}, Standing::Unproven, "", false, "no till in the slots kept for tills"},
      {"a till no manager confirmed", {}, stranger("10.0.0.9"), {K::Unconfirmed, "terminal:u"}, Standing::Unproven,
       "terminal:u"},
      {"a till no manager confirmed in the kept slots", {}, stranger("10.0.0.9", true),
       {K::Unconfirmed, "terminal:u"}, Standing::Unproven, "", false, "no till in the slots kept for tills"},
      {"a stranger's wrong secret keeps its time", {}, stranger("10.0.0.9"), {K::Refused, ""}, Standing::Unproven, ""},
      {"a till's credential refused", {}, till("a", "10.0.0.9"), {K::Refused, ""}, Standing::Unproven, "", false,
       "its credential was refused"},
      {"a pairing withdrawn while the request ran", {}, stranger("10.0.0.9"), {K::Withdrawn, "terminal:a"},
       Standing::Unproven, "", false, "its credential was refused"},
  };
  for (const auto& c : cases) {
    std::vector<Conn> all = c.others;
    // The judged connection must be in the counts too, since judge subtracts its own part when it
    // already holds the device or stands as a screen. Whether it is idle plays no part, as judge
    // sees no held list.
    all.push_back({c.place, false, 0});
    Hub hub(all);
    const Verdict v = hub.admission.judge(c.place, c.proof);
    EXPECT_EQ(v.place.standing, c.standing) << c.name;
    EXPECT_EQ(v.place.device, c.device) << c.name;
    EXPECT_EQ(v.proved, c.proved) << c.name;
    EXPECT_EQ(v.end, c.end) << c.name;
    EXPECT_EQ(v.limit, c.limit) << c.name;
    // A proven connection gives up its mark for the kept slots: a till does not need it, and a
    // screen must from then on count in the others' share.
    if (c.proved) {
      EXPECT_FALSE(v.place.reserve) << c.name;
    }
  }
}

// `slots` are the slot holders only; the connection asking is added by the test. The fields from
// `served` on are the expected Promotion.
struct PromoteCase {
  const char* name;
  std::vector<Conn> slots;
  Proof proof;
  bool served = false;
  std::optional<std::size_t> make_way = std::nullopt;
  Standing standing = Standing::Unproven;
  std::optional<std::string> end = std::nullopt;
  bool reserve = false;
};

TEST(Admission, WhatTheFirstRequestOfAConnectionOnProbationFinds) {
  // The proof is judged before a slot is sought, so a third connection of "a" fails on the device
  // limit and not for want of a slot. A wrong secret from a stranger ends nothing by itself and
  // fails only when no slot is found. A screen turned away for lack of a slot keeps
  // Standing::Screen in its verdict. Among idle tills the earliest `idle_since` wins: of 9 and 8,
  // index 3 goes. For a screen, an idle stranger in the kept slots is passed over, so index 1 is
  // taken instead of 0.
  const std::vector<PromoteCase> cases = {
      {"a free slot, nothing shown", idle({till("a")}), {}, true, std::nullopt},
      {"a free slot in the kept ones", idle({stranger("10.0.0.5"), screen("s"), screen("t", "10.0.0.6")}), {}, true,
       std::nullopt, Standing::Unproven, std::nullopt, true},
      {"a free slot, a till", idle({till("a")}), {K::Till, "terminal:c"}, true, std::nullopt, Standing::Till},
      {"full of tills, nothing shown", full_of_tills(), {}, false, std::nullopt, Standing::Unproven,
       "every slot is taken"},
      {"full of tills, a wrong secret", full_of_tills(), {K::Refused, ""}, false, std::nullopt, Standing::Unproven,
       "every slot is taken"},
      {"full of tills, a screen", full_of_tills(), {K::Screen, "client:s"}, false, std::nullopt, Standing::Screen,
       "every slot is taken"},
      {"full of tills, a till no manager confirmed", full_of_tills(), {K::Unconfirmed, "terminal:u"}, false,
       std::nullopt, Standing::Unproven, "every slot is taken"},
      {"full of tills, a third of a device that holds two", full_of_tills(), {K::Till, "terminal:a"}, false,
       std::nullopt, Standing::Unproven, "the device holds 2 connections already"},
      {"full of tills, a pairing withdrawn", full_of_tills(), {K::Withdrawn, "terminal:c"}, false, std::nullopt,
       Standing::Unproven, "its credential was refused"},
      {"full of tills, another till: the one idle longest of a device that holds two", full_of_tills(),
       {K::Till, "terminal:c"}, true, 2, Standing::Till},
      {"a device that holds one does not make way",
       {idle_since(till("a"), 0), idle_since(till("b"), 0), busy(till("c")), busy(till("c"))},
       {K::Till, "terminal:d"},
       false,
       std::nullopt,
       Standing::Till,
       "every slot is taken"},
      {"a connection being answered does not make way",
       {busy(till("a")), busy(till("a")), idle_since(till("b"), 9), idle_since(till("b"), 8)},
       {K::Till, "terminal:c"},
       true,
       3,
       Standing::Till},
      {"an idle stranger makes way before any till",
       {idle_since(till("a"), 0), idle_since(till("a"), 0), idle_since(stranger("10.0.0.5"), 9),
        idle_since(till("b"), 0)},
       {K::Till, "terminal:c"},
       true,
       2,
       Standing::Till},
      {"a stranger makes way for a screen outside the kept slots",
       {idle_since(stranger("10.0.0.5", true), 0), idle_since(stranger("10.0.0.6"), 0), idle_since(screen("s"), 0),
        idle_since(till("a"), 0)},
       {K::Screen, "client:t", },
       true,
       1,
       Standing::Screen},
      {"not from the kept slots while the others' share is full",
       {idle_since(stranger("10.0.0.5", true), 0), busy(stranger("10.0.0.6")), idle_since(screen("s"), 0),
        idle_since(screen("t", "10.0.0.7"), 0)},
       {K::Screen, "client:u", },
       false,
       std::nullopt,
       Standing::Screen,
       "every slot is taken"},
  };
  for (const auto& c : cases) {
    // The asking connection is counted as on probation, so it takes no slot and leaves the live
    // count to the row's `slots`.
    Hub hub(c.slots, idle({waiting("10.0.0.9")}));
    const Promotion p = hub.admission.promote(hub.on_probation.front().place, c.proof, hub.held_slots);
    EXPECT_EQ(p.served, c.served) << c.name;
    EXPECT_EQ(p.make_way, c.make_way) << c.name;
    EXPECT_EQ(p.verdict.place.standing, c.standing) << c.name;
    EXPECT_EQ(p.verdict.end, c.end) << c.name;
    // promote clears the flag before it judges, so this holds for refusals as well.
    EXPECT_FALSE(p.verdict.place.probation) << c.name;
    // Only a free slot settles `reserve`. When someone must make way first, the verdict is still
    // the provisional one, judged with `reserve` false, and the caller asks again.
    if (p.served && !p.make_way) {
      EXPECT_EQ(p.verdict.place.reserve, c.reserve) << c.name;
    }
  }
}

// What each place counts for, added and taken away again.
TEST(Admission, CountsFollowThePlaces) {
  Admission a(kSmall);
  // One of each kind from a single address, so that the counters kept by address have to tell the
  // kinds apart.
  const std::vector<Place> places = {stranger("10.0.0.9"), stranger("10.0.0.9", true), waiting("10.0.0.9"),
                                     till("a", "10.0.0.9"), screen("s", "10.0.0.9"), unconfirmed("u", "10.0.0.9")};
  for (const Place& p : places) a.count(p, 1);
  // All but the one on probation. That is more than the 4 slots, as count only records and leaves
  // the limits to the deciding methods.
  EXPECT_EQ(a.live(), 5);
  EXPECT_TRUE(a.full());
  EXPECT_EQ(a.on_probation(), 1);
  // The plain stranger, the one in the kept slots and the one on probation; the unconfirmed till
  // is identified and left out.
  EXPECT_EQ(a.strangers_from("10.0.0.9"), 3);
  EXPECT_EQ(a.screens_from("10.0.0.9"), 1);
  EXPECT_EQ(a.holds("terminal:a"), 1);
  EXPECT_EQ(a.holds("terminal:u"), 1);
  // The stranger outside the kept slots, the unconfirmed till's and the
  // screen's fill the others' share of 3.
  EXPECT_TRUE(a.others_full());
  // Taking away the unconfirmed till brings the others' share from 3 to 2.
  a.count(places.back(), -1);
  EXPECT_FALSE(a.others_full());
  // Put back so that the loop below takes each place away exactly once; otherwise the counts would
  // fall below zero.
  a.count(places.back(), 1);
  // Each place must be taken away exactly as it was added, because its fields decide which
  // counters move.
  for (const Place& p : places) a.count(p, -1);
  EXPECT_EQ(a.live(), 0);
  EXPECT_EQ(a.on_probation(), 0);
  EXPECT_EQ(a.strangers_from("10.0.0.9"), 0);
  EXPECT_EQ(a.holds("terminal:a"), 0);
  EXPECT_FALSE(a.others_full());
}

}  // namespace
}  // namespace pos_core::hub::admission
