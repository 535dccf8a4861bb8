// The sample outlet the crossing tests run on: one stand-alone till, or the
// outlet hub with Till A paired to it (and, on three devices, Till B), all
// in this process.
//
// The pair shares one clock. Till A reaches the hub through a transport
// wired to the hub's own dispatcher (`PosApp::hub_dispatch`, with Till A's
// credentials as the hub paired it, answered as the hub's router answers
// over HTTPS), on the calling thread: every step of the till's road (its
// live changes, "bill_reserve", "bill_check", "bill_share", the pushes of
// its sales) is the production code, and the hub's side of a till's
// command runs on that command's thread.
//
// - `main()`: the stand-alone till, or the hub: where the orders are made.
// - `paired()`: Till A; none on a stand-alone till.
// - `till_b()`: Till B, paired to the hub as Till A is, its link never cut;
//   none but on three devices.
// - `paired_tills()`: Till A, then Till B when there is one.
// - `devices()`: the hub (or the stand-alone till) first.
// - `sync()`: for each paired till, what it still has queued (its sales, returns, order
//   changes) pushed to the hub until its queue is empty (at most 20
//   pushes), then its copies of the orders and their holds read again from
//   the hub, and the bills of the live ones (draft, open, billed or paid)
//   as the till reads them before a bill; what did not go, in words.
//   Nothing on a stand-alone till.
// - `copies_differ()`: where a paired till's copy of an order, or the bill of a
//   live one (draft, open, billed or paid) as the bill screen shows it,
//   differs from the hub's; none when they agree.
// - `drain()`: every device's background tasks finished (bounded).
// - `cut(bool)`: Till A's link to the hub cut or given back.
// - While its link is up, Till A answers the hub's questions about its
//   orders (till_answering.hpp).
// - `lose_answer(method)`: the next call of the restaurant's `method`
//   ("bill_check") is answered by the hub
//   and its answer lost on the way back: Till A reads a reset connection.
// - `reopen_till()`: Till A dropped and started again on its database file,
//   as after the till was killed.
// - `clock()`: the clock both devices read.
//
// The test's thread only, but the commands, which may run on any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "crossing/sample_till.hpp"
#include "crossing/till_answering.hpp"
#include "tavelo_testing/fake_clock.hpp"

namespace crossing {

class SampleOutlet {
 public:
  enum class Kind { StandAlone, HubAndTill, HubAndTwoTills };
  explicit SampleOutlet(Kind kind);
  ~SampleOutlet();
  SampleOutlet(const SampleOutlet&) = delete;
  SampleOutlet& operator=(const SampleOutlet&) = delete;

  SampleTill& main() { return *main_; }
  SampleTill* paired() { return paired_.get(); }
  SampleTill* till_b() { return till_b_.get(); }
  std::vector<SampleTill*> paired_tills();
  std::vector<SampleTill*> devices();
  std::vector<std::string> sync();
  std::vector<std::string> copies_differ();
  void drain();
  // Till A's link to the hub cut (every call refused as a refused
  // connection) or given back.
  void cut(bool cut);
  // The next `count` calls of Till A's `method` reach the hub, which
  // carries them out, and their answers are lost (the connection reset
  // after the request was written); `lost()` counts the answers lost so far.
  void lose_answers(std::string_view method, int count);
  int lost() const;
  // Which answers are lost (sample_outlet.cpp).
  struct Losing;
  // The next call of `method` only, its answer lost.
  void lose_answer(std::string method);
  void reopen_till();
  // The pair's one clock.
  tavelo_testing::FakeClock& clock() { return *clock_; }

 private:
  std::vector<std::string> sync_till(SampleTill& till);
  std::shared_ptr<tavelo_testing::FakeClock> clock_ = std::make_shared<tavelo_testing::FakeClock>();
  std::unique_ptr<SampleTill> main_;
  std::unique_ptr<SampleTill> paired_;
  std::shared_ptr<std::atomic<bool>> cut_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<Losing> losing_;
  std::unique_ptr<TillAnswering> answering_;
  std::unique_ptr<SampleTill> till_b_;
  std::unique_ptr<TillAnswering> till_b_answering_;
};

}  // namespace crossing
