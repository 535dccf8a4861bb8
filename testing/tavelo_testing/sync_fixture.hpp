// A registered till for the sync engine's tests, and the fakes of the
// engine's hooks and loop timer.
//
// `SyncFixture` fills the device row of an AppFixture as a registered till
// (role standalone unless `set_role` says otherwise before `start`), stores
// its key pair so the application's transport is the fixture's
// ScriptedTransport, and starts the application. `ctx()` is the sync context
// over the application and `hooks` (which a test may fill before use); the
// jitter is fixed to the whole base delay unless `jitter_ms` is set to
// another value. The `answer_*` helpers script a cooperative server: a
// bootstrap, empty pages for every pull, and push answers that accept every
// event with the name "N-<local id>".
//
// `FakeLoopTimer` stands in for the loops' sleeping: it records every wait
// (which loop, how long) and ends a wait when the wake-up fires or when the
// test calls `elapse`. `FakeHubLink`, `FakePinKeys` and `FakeBranchStore`
// record their calls and answer as scripted.
//
// Thread safety: the fixture belongs to the test's thread; the fakes may be
// called from the sync threads (one mutex each).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/sync/context.hpp"
#include "pos_core/sync/hooks.hpp"
#include "pos_core/sync/supervisor.hpp"
#include "tavelo_testing/fake_app.hpp"

namespace tavelo_testing {

inline constexpr std::string_view kSyncServer = "https://erp.example.com";

class SyncFixture {
 public:
  SyncFixture();

  // Before start: the till's role ("standalone", "hub", "terminal").
  void set_role(std::string_view role);
  // Starts the application (aborts the test program on failure).
  pos_core::app::PosApp& start();

  pos_core::app::PosApp& app() { return *app_; }
  std::shared_ptr<pos_core::app::PosApp> app_handle() { return app_; }
  AppFixture& base() { return base_; }
  FakeClock& clock() { return base_.clock(); }
  pos_core::db::Connection& conn() { return base_.conn(); }
  ScriptedTransport& erp() { return *base_.transports().transport(); }
  pos_core::sync::SyncCtx ctx() { return pos_core::sync::SyncCtx{*app_, hooks}; }

  // Queues `n` events of `type` ("submit") for local ids prefix0.. in one
  // transaction each; gives their ids in order.
  std::vector<std::string> queue(int n, std::string_view type = "Customer", std::string_view prefix = "C-");

  // Stores an own event ("submit", payload {}) straight through the outbox,
  // without the handler's checks, as the core's own writers do; gives its id.
  std::string insert_raw(std::string_view type, std::string_view local_id);
  // Stores a "Customer" event relayed from the paired till `device` (local id
  // "R-<event id>"), as the outlet hub does.
  void insert_relayed(std::string_view event_id, std::string_view device, std::int64_t origin_sequence_no = 1,
                      std::string_view payload_json = "{}");

  // Scripts a server that accepts every bootstrap, pull and push.
  void answer_bootstrap();
  void answer_empty_pulls();
  void answer_accepting_pushes();
  void answer_everything();

  // One column of an outbox row as text ("" for NULL).
  std::string column(std::string_view event_id, std::string_view column);
  std::int64_t count(std::string_view sql);

  pos_core::sync::SyncHooks hooks;
  // The jitter's answer: the base delay when none.
  std::optional<std::chrono::milliseconds> jitter_ms;

 private:
  AppFixture base_;
  std::string role_ = "standalone";
  std::shared_ptr<pos_core::app::PosApp> app_;
};

class FakeLoopTimer final : public pos_core::sync::LoopTimer {
 public:
  struct Wait {
    pos_core::sync::LoopName loop;
    std::chrono::nanoseconds duration;
  };

  bool wait(pos_core::sync::LoopName loop, pos_core::app::Wakeup& wake, std::chrono::nanoseconds duration,
            std::stop_token stop) const override;

  // Waits (at most `within` of real time) until `loop` has begun its
  // `n`-th wait (counting from 1); false when it did not.
  bool await_wait(pos_core::sync::LoopName loop, std::size_t n,
                  std::chrono::milliseconds within = std::chrono::seconds(20)) const;
  // Ends the current wait of `loop` as elapsed; false when `loop` did not
  // wait within `within`.
  bool elapse(pos_core::sync::LoopName loop, std::chrono::milliseconds within = std::chrono::seconds(20)) const;
  std::vector<Wait> waits() const;
  std::size_t waits_of(pos_core::sync::LoopName loop) const;

 private:
  struct Current {
    pos_core::app::Wakeup* wake = nullptr;
    bool elapsed = false;
  };
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable std::vector<Wait> waits_;
  mutable std::map<pos_core::sync::LoopName, Current> current_;
};

class FakeHubLink final : public pos_core::sync::HubLink {
 public:
  using Answer = pos_core::erp::ErpResult<pos_core::json::Value>;

  pos_core::erp::ErpResult<pos_core::json::Value> heartbeat(std::int64_t pending) const override;
  pos_core::erp::ErpResult<pos_core::json::Value> invoice_status(
      const std::vector<std::string>& local_ids) const override;
  bool relocate() const override;

  void set_heartbeat(Answer answer);
  // Answers of the status requests, in order; the last one stays.
  void set_statuses(std::vector<Answer> answers);
  void set_relocated(bool found);
  std::vector<std::int64_t> heartbeats() const;
  std::vector<std::vector<std::string>> status_requests() const;
  int relocations() const;

 private:
  mutable std::mutex mu_;
  Answer heartbeat_ = pos_core::json::Value::object();
  std::vector<Answer> statuses_{Answer(pos_core::json::Value::array())};
  bool relocated_ = false;
  mutable std::vector<std::int64_t> heartbeats_;
  mutable std::vector<std::vector<std::string>> status_requests_;
  mutable int relocations_ = 0;
};

class FakePinKeys final : public pos_core::sync::PinSealKeys {
 public:
  bool holds_key() const override;
  bool is_key(std::string_view text) const override;
  pos_core::Result<void> keep(std::string_view key_text) const override;
  void put_key(pos_core::extension::PullCtx& ctx) const override;

  void set_holds(bool holds);
  // Texts starting with "key-" read as keys.
  std::vector<std::string> kept() const;
  // The key in force as each page's context got it (none: "").
  std::vector<std::string> keys_given() const;
  // The secret store the keys are kept in (set by the test).
  std::shared_ptr<const pos_core::device::credentials::SecretStore> store;

 private:
  mutable std::mutex mu_;
  bool holds_ = false;
  mutable std::vector<std::string> kept_;
  mutable std::vector<std::string> given_;
};

class FakeBranchStore final : public pos_core::sync::BranchStore {
 public:
  pos_core::Result<void> mark_forwarded(pos_core::db::Connection& conn, std::string_view event_id,
                                        std::string_view erp_name, std::optional<std::string_view> modified,
                                        const std::optional<pos_core::erp::wire::PushTotals>& totals,
                                        std::optional<std::string_view> fawtara_status,
                                        const pos_core::json::Value* result,
                                        pos_core::clock::Instant at) const override;
  pos_core::Result<void> set_relayed_state(pos_core::db::Connection& conn, std::string_view event_id,
                                           std::string_view local_id, pos_core::types::DocSyncState state,
                                           std::optional<std::string_view> text,
                                           pos_core::clock::Instant at) const override;
  pos_core::Result<void> relay_page(pos_core::db::Connection& conn, std::string_view entity,
                                    const pos_core::erp::wire::PullPage& page,
                                    const pos_core::extension::PullCtx& ctx) const override;

  // One line per call: "forwarded <event> <name>", "state <event> <state>",
  // "relay <entity> <records>".
  std::vector<std::string> calls() const;

 private:
  mutable std::mutex mu_;
  mutable std::vector<std::string> calls_;
};

// Waits (polling every millisecond, at most `within` of real time) until
// `done` holds; for states reached on another thread, never for a time rule.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds within = std::chrono::seconds(20));

}  // namespace tavelo_testing
