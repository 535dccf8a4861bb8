/*
 * Runs a synchronising application against scripted partners, so that a test decides when a loop's
 * wait ends and what its calls are answered. `start()` has to come before `queue`, which goes
 * through the application, while the raw inserts, the scripted answers and the SQL readers use the
 * base fixture directly. The fakes keep their records under a mutex and their getters return
 * copies, so a test can look while another thread is calling them. A failed set-up step or query
 * in the fixture aborts the process instead of returning an error.
 */
#include "tavelo_testing/sync_fixture.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "pos_core/repo/outbox.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"

namespace tavelo_testing {

namespace json = pos_core::json;
using pos_core::sync::LoopName;

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "SyncFixture: %s\n", what.c_str());
  std::abort();
}

}  // namespace

// ---- the fixture --------------------------------------------------------------------

SyncFixture::SyncFixture() { base_.register_device(kSyncServer); }

// Only remembered here; `start()` writes it to the database, so a change made later has no effect
// on a running application.
void SyncFixture::set_role(std::string_view role) { role_ = std::string(role); }

pos_core::app::PosApp& SyncFixture::start() {
  if (!base_.secrets().set(kSyncServer, "KEY:SECRET")) die("cannot store the key pair");
  // For "standalone" the profile row stays as registration left it. Another role is written
  // together with a filler fingerprint.
  if (role_ != "standalone" &&
      !base_.conn().execute("UPDATE device_profile SET role = ?1, hub_fingerprint = ?2", role_, std::string(64, 'a')))
    die("cannot set the role");
  auto deps = base_.deps();
  // Reads `jitter_ms` at each call, so a test may change it after the start; while it is unset the
  // base delay comes back unchanged and waits can be compared exactly. The lambda holds `this`, so
  // the fixture must outlive the application's use of it.
  deps.jitter = [this](std::chrono::milliseconds base) { return jitter_ms ? *jitter_ms : base; };
  auto app = pos_core::app::PosApp::from_connection(base_.connect(), base_.info(), std::move(deps));
  if (!app) die(app.error().message);
  app_ = *app;
  // A paired till's transport is its pinned hub link; the tests speak to the
  // scripted one instead.
  app_->set_transport(base_.transports().transport());
  return *app_;
}

// Ids come back in the order queued. With n = 2 and prefix "L-" the local ids are "L-0" and "L-1";
// a second call with that prefix starts again at 0.
std::vector<std::string> SyncFixture::queue(int n, std::string_view type, std::string_view prefix) {
  std::vector<std::string> ids;
  for (int i = 0; i < n; ++i) {
    auto id = app_->enqueue_with([&](pos_core::app::EventTx& tx) {
      pos_core::repo::outbox::NewEvent e;
      e.label = "event " + std::to_string(i);
      e.aggregate_type = std::string(type);
      e.operation = "submit";
      e.aggregate_local_id = std::string(prefix) + std::to_string(i);
      e.payload = json::Value::object();
      e.payload.push_member("n", i);
      return tx.enqueue(std::move(e));
    });
    if (!id) die(id.error().message);
    ids.push_back(*id);
  }
  return ids;
}

// Writes through the repository on the test's own connection, by-passing `enqueue_with`, so it
// needs no started application.
std::string SyncFixture::insert_raw(std::string_view type, std::string_view local_id) {
  pos_core::repo::outbox::NewEvent e;
  e.label = "x";
  e.aggregate_type = std::string(type);
  e.operation = "submit";
  e.aggregate_local_id = std::string(local_id);
  e.payload = json::Value::object();
  auto id = pos_core::repo::outbox::insert(base_.conn(), e, clock().now());
  if (!id) die(id.error().message);
  return *id;
}

void SyncFixture::insert_relayed(std::string_view event_id, std::string_view device, std::int64_t origin_sequence_no,
                                 std::string_view payload_json) {
  pos_core::repo::outbox::ForeignEvent fe;
  fe.label = "relayed";
  fe.event_id = std::string(event_id);
  fe.aggregate_type = "Customer";
  fe.operation = "submit";
  fe.aggregate_local_id = "R-" + std::string(event_id);
  fe.payload_json = std::string(payload_json);
  // A constant that is not computed from the payload, which is itself stored as given without
  // being parsed.
  fe.payload_hash = "hash";
  fe.origin_device_id = std::string(device);
  fe.origin_sequence_no = origin_sequence_no;
  if (auto r = pos_core::repo::outbox::insert_foreign(base_.conn(), fe, clock().now()); !r) die(r.error().message);
}

void SyncFixture::answer_bootstrap() { erp().answer("device.get_bootstrap", *json::parse(small_bootstrap())); }

void SyncFixture::answer_empty_pulls() {
  // Echoes the requested entity, which the request must carry, with no records; `has_more` false
  // tells the caller that this page is the last.
  erp().respond("sync.pull_changes", [](const json::Value& params) -> ScriptedTransport::Answer {
    json::Value page = json::Value::object();
    page.push_member("entity", *params.find("entity"));
    page.push_member("records", json::Value::array());
    page.push_member("has_more", false);
    return page;
  });
}

void SyncFixture::answer_accepting_pushes() {
  // Accepts whatever is sent, with one result per event in the order of the request. Local id
  // "L-0" gets the name "N-L-0", so a test can foretell the name each document receives.
  erp().respond("sync.push_batch", [](const json::Value& params) -> ScriptedTransport::Answer {
    json::Array results;
    for (const json::Value& e : params.find("events")->as_array()) {
      json::Value r = json::Value::object();
      r.push_member("event_id", *e.find("event_id"));
      r.push_member("status", "ok");
      r.push_member("name", "N-" + e.find("local_id")->as_string());
      results.push_back(std::move(r));
    }
    json::Value answer = json::Value::object();
    answer.push_member("results", json::Value(std::move(results)));
    return answer;
  });
}

void SyncFixture::answer_everything() {
  answer_bootstrap();
  answer_empty_pulls();
  answer_accepting_pushes();
  json::Value caps = *json::parse(R"({"protocol_version":1,"user":"till@example.com","features":{}})");
  erp().answer("sync.get_sync_capabilities", caps);
  erp().answer("fawtara.get_status", json::Value::array());
}

std::string SyncFixture::column(std::string_view event_id, std::string_view column) {
  // The column name cannot be a bound parameter and is pasted in, so it must be a plain identifier
  // from the test. A query that yields no value reads as an empty string.
  auto v = base_.conn().query_text("SELECT " + std::string(column) + " FROM sync_outbox WHERE event_id = ?1", event_id);
  if (!v) die(v.error().message);
  return v->value_or("");
}

std::int64_t SyncFixture::count(std::string_view sql) {
  auto v = base_.conn().query_int64(sql);
  if (!v) die(v.error().message);
  return v->value_or(0);
}

// ---- the loop timer -----------------------------------------------------------------

bool FakeLoopTimer::wait(LoopName loop, pos_core::app::Wakeup& wake, std::chrono::nanoseconds duration,
                         std::stop_token stop) const {
  {
    // The record and the current wait are set under one lock, so `await_wait` cannot count a wait
    // whose `Wakeup` is not yet there to be notified.
    std::lock_guard lock(mu_);
    waits_.push_back(Wait{loop, duration});
    current_[loop] = Current{&wake, false};
  }
  cv_.notify_all();
  // The asked duration is recorded but not waited for; a day stands in for it, so in practice a
  // notification or a stop ends the wait. The mutex is free meanwhile, as `elapse` needs it to get
  // in.
  const bool woke = wake.wait_for(std::chrono::hours(24), stop);
  std::lock_guard lock(mu_);
  const bool elapsed = current_[loop].elapsed;
  current_[loop] = Current{};
  // `elapse` works by notifying, so `woke` is true in that case as well, and the flag tells the
  // two apart. A 30 s wait ended by `elapse` returns false, like a real time-out; one ended by
  // another notification returns true. If both happen, the time-out wins.
  return woke && !elapsed;
}

// `n` counts the loop's waits since the timer was made, not since this call, and the loop must be
// in a wait now. With n = 2 it succeeds once the second wait has begun and, if that has ended,
// only when a later one begins.
bool FakeLoopTimer::await_wait(LoopName loop, std::size_t n, std::chrono::milliseconds within) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, within, [&] {
    std::size_t seen = 0;
    for (const auto& w : waits_)
      if (w.loop == loop) ++seen;
    return seen >= n && current_[loop].wake != nullptr;
  });
}

bool FakeLoopTimer::elapse(LoopName loop, std::chrono::milliseconds within) const {
  pos_core::app::Wakeup* wake = nullptr;
  {
    std::unique_lock lock(mu_);
    // A wait already marked elapsed does not qualify, so two calls in a row end two separate
    // waits: the second blocks until the loop has come round again.
    if (!cv_.wait_for(lock, within, [&] { return current_[loop].wake != nullptr && !current_[loop].elapsed; }))
      return false;
    current_[loop].elapsed = true;
    wake = current_[loop].wake;
  }
  // Comes after the flag is set, so the woken loop finds it, and outside the lock, which that loop
  // takes next.
  wake->notify();
  return true;
}

std::vector<FakeLoopTimer::Wait> FakeLoopTimer::waits() const {
  std::lock_guard lock(mu_);
  return waits_;
}

std::size_t FakeLoopTimer::waits_of(LoopName loop) const {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  for (const auto& w : waits_)
    if (w.loop == loop) ++n;
  return n;
}

// ---- the hub link -------------------------------------------------------------------

pos_core::erp::ErpResult<json::Value> FakeHubLink::heartbeat(std::int64_t pending) const {
  std::lock_guard lock(mu_);
  heartbeats_.push_back(pending);
  return heartbeat_;
}

pos_core::erp::ErpResult<json::Value> FakeHubLink::invoice_status(const std::vector<std::string>& local_ids) const {
  std::lock_guard lock(mu_);
  // The last answer repeats: with three answers, requests one to three get their own and the
  // fourth gets min(3, 2) = 2, the third again. An empty list would make `size() - 1` wrap round,
  // which is why `set_statuses` ignores one.
  const std::size_t i = std::min(status_requests_.size(), statuses_.size() - 1);
  status_requests_.push_back(local_ids);
  return statuses_[i];
}

bool FakeHubLink::relocate() const {
  std::lock_guard lock(mu_);
  ++relocations_;
  return relocated_;
}

void FakeHubLink::set_heartbeat(Answer answer) {
  std::lock_guard lock(mu_);
  heartbeat_ = std::move(answer);
}

// The position in the script is the number of requests so far and is not reset here: after two
// requests, a new list of three is entered at its third answer.
void FakeHubLink::set_statuses(std::vector<Answer> answers) {
  std::lock_guard lock(mu_);
  if (!answers.empty()) statuses_ = std::move(answers);
}

void FakeHubLink::set_relocated(bool found) {
  std::lock_guard lock(mu_);
  relocated_ = found;
}

std::vector<std::int64_t> FakeHubLink::heartbeats() const {
  std::lock_guard lock(mu_);
  return heartbeats_;
}

std::vector<std::vector<std::string>> FakeHubLink::status_requests() const {
  std::lock_guard lock(mu_);
  return status_requests_;
}

int FakeHubLink::relocations() const {
  std::lock_guard lock(mu_);
  return relocations_;
}

// ---- the PIN keys -------------------------------------------------------------------

bool FakePinKeys::holds_key() const {
  std::lock_guard lock(mu_);
  return holds_;
}

bool FakePinKeys::is_key(std::string_view text) const { return text.starts_with("key-"); }

pos_core::Result<void> FakePinKeys::keep(std::string_view key_text) const {
  // Refused before anything is stored or recorded, so `kept()` lists accepted keys only.
  if (!is_key(key_text)) return pos_core::error::fail(pos_core::error::validation("the server's PIN key is not a key"));
  // The store is optional. When its write fails, the error is returned and the key is not recorded
  // as kept.
  if (store) TRY(store->set("pin_seal_key", key_text));
  std::lock_guard lock(mu_);
  kept_.emplace_back(key_text);
  return {};
}

void FakePinKeys::put_key(pos_core::extension::PullCtx&) const {
  std::lock_guard lock(mu_);
  // The newest kept key wins over the key held from the start: after "key-1" and "key-2" this
  // records "key-2". An entry is added even when there is no key, so `keys_given()` has one for
  // each call.
  given_.push_back(!kept_.empty() ? kept_.back() : holds_ ? "own" : "");
}

void FakePinKeys::set_holds(bool holds) {
  std::lock_guard lock(mu_);
  holds_ = holds;
}

std::vector<std::string> FakePinKeys::kept() const {
  std::lock_guard lock(mu_);
  return kept_;
}

std::vector<std::string> FakePinKeys::keys_given() const {
  std::lock_guard lock(mu_);
  return given_;
}

// ---- the branch store ---------------------------------------------------------------

pos_core::Result<void> FakeBranchStore::mark_forwarded(pos_core::db::Connection&, std::string_view event_id,
                                                       std::string_view erp_name, std::optional<std::string_view>,
                                                       const std::optional<pos_core::erp::wire::PushTotals>&,
                                                       std::optional<std::string_view>, const json::Value*,
                                                       pos_core::clock::Instant) const {
  // The database is left alone; the call becomes one line of text. The three methods share the
  // list, so it also shows their order relative to each other.
  std::lock_guard lock(mu_);
  calls_.push_back("forwarded " + std::string(event_id) + " " + std::string(erp_name));
  return {};
}

pos_core::Result<void> FakeBranchStore::set_relayed_state(pos_core::db::Connection&, std::string_view event_id,
                                                          std::string_view, pos_core::types::DocSyncState state,
                                                          std::optional<std::string_view>,
                                                          pos_core::clock::Instant) const {
  std::lock_guard lock(mu_);
  calls_.push_back("state " + std::string(event_id) + " " + std::string(pos_core::types::text(state)));
  return {};
}

pos_core::Result<void> FakeBranchStore::relay_page(pos_core::db::Connection&, std::string_view entity,
                                                   const pos_core::erp::wire::PullPage& page,
                                                   const pos_core::extension::PullCtx&) const {
  std::lock_guard lock(mu_);
  // Records the number of records, not their content: a page of two for "item" gives "relay item
  // 2".
  calls_.push_back("relay " + std::string(entity) + " " + std::to_string(page.records.size()));
  return {};
}

std::vector<std::string> FakeBranchStore::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

// Calls `done` on the caller's thread, about once a millisecond, so a condition over shared state
// must do its own locking.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds within) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last look after the deadline, for a condition that came true during the final sleep; it
  // also means that a zero `within` still tests once.
  return done();
}

}  // namespace tavelo_testing
