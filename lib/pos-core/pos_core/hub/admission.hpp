// Who may hold the outlet hub's connections: the rules the HTTPS server
// (server.hpp) follows to let a connection in, to count what its requests'
// credentials proved, and to choose who makes way when every slot is taken.
//
// The rules:
// 1. Of `max_connections` (128) slots, `reserved_for_tills` (32) are kept
//    for paired tills: screens and connections without a standing share
//    the other 96. A newcomer (it shows a credential only with its first
//    request) that finds that share full waits for its request in the kept
//    slots, and is let go there unless it proves a till.
// 2. One address holds at most `max_per_peer` (16) connections that have
//    proved nothing yet, on probation included; beyond that a newcomer from
//    it is refused. Devices behind one address are not limited by it once
//    they show their credentials.
// 3. A newcomer takes a free slot. When there is none, the oldest idle
//    connection without a standing (waiting for its handshake or request)
//    makes way for it. Failing that it is held on probation, beyond the
//    slots and in nobody's place, in one of `max_probation` (16) places
//    (when those are full the one there longest that is not being answered
//    makes way); else it is refused.
// 4. A connection on probation is served only once its first request has
//    found it a slot, by what that request's credential proved: a free slot
//    (for a screen only in the share of everyone but tills); else the
//    oldest idle connection without a standing makes way (for a screen one
//    outside the kept slots); else, for a till that proved itself alone,
//    the connection idle longest between requests of a device that holds
//    more than one. A request whose credential could not stand in a slot
//    (rule 5: its device's or its address's share reached, its pairing
//    withdrawn), or that finds none of these, is answered "no room" unread
//    and its connection let go. So a connection that proved nothing never
//    ends one that did.
// 5. A connection stands for what its requests' credentials proved: a
//    paired till (where the application tells devices apart, only one a
//    manager confirmed), or a screen. One device holds at most
//    `max_per_device` (8) connections, one address at most
//    `max_screens_per_peer` (32) screens' ones; a till no manager confirmed
//    holds no more than a stranger (it stands for nothing, and not in the
//    kept slots). A request that would prove more is answered and its
//    connection then let go, and so is one whose credential was refused
//    (or withdrawn while it ran) on a connection that had shown one.
//
// `Admission` keeps the counts and answers those questions; the server
// keeps its connections and ends the ones the answers name. Plain data and
// no clock: the caller says which connections are idle and since when.
//
// Thread safety: none; the server uses one from its network thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace pos_core::hub::admission {

struct Limits {
  int max_connections = 128;
  int reserved_for_tills = 32;
  int max_per_peer = 16;
  int max_per_device = 8;
  int max_screens_per_peer = 32;
  int max_probation = 16;
};

enum class Standing { Unproven, Screen, Till };

// What one connection counts for.
struct Place {
  // The peer's address (without the port).
  std::string peer;
  Standing standing = Standing::Unproven;
  // The device whose credential it showed (withdrawn.hpp's keys): set with
  // a standing, and for a till no manager confirmed.
  std::string device;
  // It showed a device's good credential, so it is no stranger of its
  // address any more (even where that earned it no standing).
  bool identified = false;
  // Let into the slots kept for tills, there to prove a till.
  bool reserve = false;
  // Held beyond the slots until its first request finds it one.
  bool probation = false;

  bool operator==(const Place&) const = default;
};

// What a request's credential proved: nothing looked at, refused, withdrawn
// while the request ran, a paired till (confirmed where that counts), a
// screen, a paired till no manager confirmed.
struct Proof {
  enum class Kind { None, Refused, Withdrawn, Till, Screen, Unconfirmed };
  Kind kind = Kind::None;
  std::string device;
};

// A connection as the rules see it when one has to make way; given in the
// order the connections were accepted.
struct Held {
  const Place* place = nullptr;
  // Waiting for its handshake or its next request (not being answered, no
  // stream).
  bool idle = false;
  std::chrono::steady_clock::time_point idle_since;
};

// Where a newcomer goes: refused, a slot (`reserve`: in the slots kept for
// tills), or probation. With `make_way` (an index into the slot holders
// for a slot, into those on probation for probation) the caller ends that
// connection first and asks again, which then finds the room free.
struct Entry {
  enum class Kind { Refused, Slot, Probation };
  Kind kind = Kind::Refused;
  bool reserve = false;
  std::optional<std::size_t> make_way;
};

// What a request's proof makes of its connection: its new place, whether
// its credential earned a standing (`proved`), and, when it is to end after
// the answer, why (`end`); `limit` when that is a share it reached.
struct Verdict {
  Place place;
  bool proved = false;
  std::optional<std::string> end;
  bool limit = false;
};

// What the first request of a connection on probation finds: a free slot
// and the verdict on its proof there (`served`); a slot once `make_way`
// (an index into the slot holders) has made way, when the caller ends that
// one and asks again; or none, why in `verdict.end`.
struct Promotion {
  bool served = false;
  std::optional<std::size_t> make_way;
  Verdict verdict;
};

class Admission {
 public:
  explicit Admission(Limits limits = {}) : limits_(limits) {}

  const Limits& limits() const { return limits_; }

  // Adds (1) or takes away (-1) what a connection in `place` counts for.
  void count(const Place& place, int by);

  // A new connection from `peer` (rules 1-3); `slots` and `waiting` are the
  // connections holding slots and those on probation.
  Entry enter(const std::string& peer, std::span<const Held> slots, std::span<const Held> waiting) const;

  // What `proof` makes of a connection in a slot at `place` (rule 5).
  Verdict judge(const Place& place, const Proof& proof) const;

  // The first request of a connection on probation at `place` proved
  // `proof` (rule 4).
  Promotion promote(const Place& place, const Proof& proof, std::span<const Held> slots) const;

  // The counts, for the server's choices and for tests.
  bool full() const { return live_ >= limits_.max_connections; }
  int live() const { return live_; }
  int on_probation() const { return probation_; }
  int holds(const std::string& device) const { return count_in(device_holds_, device); }
  int strangers_from(const std::string& peer) const { return count_in(strangers_from_, peer); }
  int screens_from(const std::string& peer) const { return count_in(screens_from_, peer); }
  // The share of everyone but paired tills is full.
  bool others_full() const;

 private:
  static int count_in(const std::map<std::string, int>& counts, const std::string& key);
  // A slot for a newcomer that would stand as `standing` (rules 3 and 4):
  // free (nothing in `make_way`), in place of a connection, or none.
  std::optional<std::optional<std::size_t>> slot_for(Standing standing, std::span<const Held> slots) const;

  Limits limits_;
  int live_ = 0;
  int probation_ = 0;
  // Slot holders without a standing outside the kept slots, and screens'.
  int unproven_ = 0;
  int screens_ = 0;
  std::map<std::string, int> strangers_from_;
  std::map<std::string, int> screens_from_;
  std::map<std::string, int> device_holds_;
};

}  // namespace pos_core::hub::admission
