// Whether a paired till is taking money for one of its own orders on its own
// copy: the outlet hub asks it, now, before the hub (or another device
// through the hub) takes money on that order, and the till answers.
//
// The hub cannot call a till: it puts its question on the event feed the
// tills follow ("bill://ask", data {"question", "localId", "deviceId"}) and
// the till answers by a call ("bill_answer", {"question", "local_id",
// "taking", "taken"}).
//
// - `Questions` (the hub): `ask` opens a question to one device about one
//   order and gives its id (a fresh text each time); `answer` records the
//   answer of the device the question was put to (a question unknown, closed
//   or put to another device: false, nothing recorded); `wait` blocks until
//   the question is answered or the bound passes (steady time), closes it and
//   gives the answer, none when there was none. At most `kMaxOpen` questions
//   stand; the oldest is dropped beyond that.
// - `CopyRoad` (the till): the payments this till takes on its copy of an
//   order while the hub cannot be reached. `begin` marks one under way; it
//   is refused (false, nothing marked) while this till told the hub within
//   `kHubTakesFor` that it was not taking money for the order: the hub may
//   be taking it. `end` clears the mark. `asked` is the till's side of the
//   hub's question: true while a payment is marked under way (a mark older
//   than `kMarkLife` lapses) or when the caller holds money of the order
//   the hub does not know of (`held_here`); otherwise the hub's taking is
//   recorded and the answer is false. Order ids are kept as given; times
//   from the caller's clock.
// - `Answer`: taking, and `taken`, what the till took for the order that
//   has not reached the hub (an amount's text, "0" when nothing).
//
// Thread safety: both classes may be used from any thread; each holds its
// own mutex for one step only (`wait` waits on its condition, the mutex not
// held while it sleeps).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/clock.hpp"

namespace restaurant_core::till_answers {

inline constexpr std::string_view kAskKind = "bill://ask";
inline constexpr std::string_view kAnswerMethod = "bill_answer";
inline constexpr std::chrono::milliseconds kAnswerBound{2500};
inline constexpr std::chrono::seconds kHubTakesFor{60};
// How long a till's silence about an order stands for the hub without a
// manager's override: one payment (the reservation, then the sale).
inline constexpr std::chrono::seconds kSilentFor{60};
inline constexpr std::chrono::seconds kMarkLife{300};
inline constexpr std::size_t kMaxOpen = 64;
// The refusal of a payment on the copy while the hub may be taking it.
inline constexpr std::string_view kHubTakes =
    "The outlet hub asked this till about this order moments ago and may be taking its money: take the bill on the "
    "outlet hub, or try again in a minute";

struct Answer {
  bool taking = false;
  std::string taken = "0";
  bool operator==(const Answer&) const = default;
};

class Questions {
 public:
  std::string ask(std::string_view device_id, std::string_view order_local_id);
  bool answer(std::string_view question, std::string_view device_id, Answer answer);
  std::optional<Answer> wait(std::string_view question, std::chrono::milliseconds bound);

 private:
  struct Open {
    std::string device_key;
    std::string order_local_id;
    std::optional<Answer> answer;
    std::uint64_t seq = 0;
  };
  std::mutex mu_;
  std::condition_variable answered_;
  std::map<std::string, Open, std::less<>> open_;
  std::uint64_t next_ = 0;
};

class CopyRoad;

// Marks one payment under way on the copy for its life (CopyRoad::end).
class UnderWay {
 public:
  UnderWay(CopyRoad& road, std::string order_local_id) : road_(road), order_(std::move(order_local_id)) {}
  ~UnderWay();
  UnderWay(const UnderWay&) = delete;
  UnderWay& operator=(const UnderWay&) = delete;

 private:
  CopyRoad& road_;
  std::string order_;
};

class CopyRoad {
 public:
  bool begin(std::string_view order_local_id, pos_core::clock::Instant now);
  void end(std::string_view order_local_id);
  bool asked(std::string_view order_local_id, pos_core::clock::Instant now, bool held_here = false);

 private:
  std::mutex mu_;
  std::map<std::string, pos_core::clock::Instant, std::less<>> under_way_;
  std::map<std::string, pos_core::clock::Instant, std::less<>> hub_takes_;
};

}  // namespace restaurant_core::till_answers
