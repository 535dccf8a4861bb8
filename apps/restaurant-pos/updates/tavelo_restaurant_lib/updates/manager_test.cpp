/*
 * Tests the update manager against fakes: a local server announces a version and serves its
 * package, a fake host records events and log lines, and a fake clock is advanced by hand. The
 * fixture starts from a till with 0.11.2 installed in a temporary folder; a test sets the server's
 * replies and then calls check, download and install_update as it needs. The download is handed to
 * the host and waits in a queue until the test runs it, unless the test asks for threads. Two
 * plain tests cover the schedule rule and the percentage arithmetic without a server or a manager.
 */
#include "tavelo_restaurant_lib/updates/manager.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <random>
#include <thread>

#include "pos_core/base/base64.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/base/text.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/tar_builder.hpp"
#include "tavelo_testing/temp_dir.hpp"
#include "tavelo_testing/update_signing.hpp"

namespace tavelo_restaurant_lib::updates {
namespace {

using namespace std::chrono_literals;
using tavelo_testing::FakeClock;
using tavelo_testing::FakeErpServer;
using tavelo_testing::FakeReply;
using tavelo_testing::FakeRequest;
using tavelo_testing::SigningKey;
using tavelo_testing::TarEntry;
namespace fs = std::filesystem;
namespace json = pos_core::json;
namespace pinning = pos_core::erp::pinning;

constexpr std::string_view kPackagePath = "/files/tavelo-restaurant.tar.gz";

// The host as the tests drive it: events and log lines are recorded, the
// download runs when the test says so (or at once on its own thread), and
// the settlement lock is a real mutex.
class FakeHost final : public UpdateHost {
 public:
  pos_core::Result<std::optional<pos_core::device::update::UpdateEndpoint>> update_endpoint() const override {
    std::lock_guard lock(mu_);
    return endpoint_;
  }
  bool is_online() const override { return online_.load(); }
  std::expected<void, std::string> emit(std::string_view event, const std::string& payload) const override {
    std::lock_guard lock(mu_);
    if (emit_fails_) return std::unexpected("the window is gone");
    events_.emplace_back(std::string(event), payload);
    return {};
  }
  bool settlement_running() const override {
    // A lock that cannot be taken counts as a settlement in progress. When it can be taken it is
    // released at once, so asking does not itself hold up a settlement.
    if (!settle_lock.try_lock()) return true;
    settle_lock.unlock();
    return false;
  }
  void spawn(std::function<void()> task) const override {
    std::lock_guard lock(mu_);
    // By default the task is only queued, which lets a test look at the Downloading state before
    // any byte is fetched. With run_at_once_ each task gets its own thread and is waited for with
    // join_threads.
    if (run_at_once_)
      threads_.emplace_back(std::move(task));
    else
      queued_.push_back(std::move(task));
  }
  bool pause(std::chrono::seconds duration, std::stop_token) const override {
    std::lock_guard lock(mu_);
    // With no pauses left this returns false, which is what ends run_background in the tests. Each
    // granted pause moves the fake clock by the asked duration instead of sleeping.
    if (pauses_left_ == 0) return false;
    --pauses_left_;
    clock_->advance(duration);
    return true;
  }
  void restart() const override { restarts_.fetch_add(1); }
  void log(LogLevel level, std::string_view message, const std::vector<LogField>& fields) const override {
    std::lock_guard lock(mu_);
    // Flattens the message and its fields into one line: "installing update" with version 0.12.0
    // becomes "installing update version=0.12.0". The tests compare with that text, so field order
    // matters.
    std::string line(message);
    for (const auto& f : fields) line += " " + f.name + "=" + f.value;
    logs_.emplace_back(level, line);
  }

  // ---- for the tests ----
  explicit FakeHost(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {}
  void set_endpoint(pos_core::Result<std::optional<pos_core::device::update::UpdateEndpoint>> e) {
    std::lock_guard lock(mu_);
    endpoint_ = std::move(e);
  }
  void set_online(bool on) { online_ = on; }
  void set_emit_fails(bool fails) {
    std::lock_guard lock(mu_);
    emit_fails_ = fails;
  }
  void run_downloads_at_once() {
    std::lock_guard lock(mu_);
    run_at_once_ = true;
  }
  void allow_pauses(int n) {
    std::lock_guard lock(mu_);
    pauses_left_ = n;
  }
  // Runs the queued tasks on this thread; gives how many ran.
  int run_queued() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mu_);
      // Takes the whole queue under the lock but runs it after the release: the tasks report
      // through emit and log, which lock the same mutex and would deadlock. A task queued while
      // these run stays for the next call.
      tasks.swap(queued_);
    }
    for (auto& t : tasks) t();
    return static_cast<int>(tasks.size());
  }
  std::size_t queued() const {
    std::lock_guard lock(mu_);
    return queued_.size();
  }
  void join_threads() {
    std::vector<std::jthread> threads;
    {
      std::lock_guard lock(mu_);
      // The threads are moved out first and joined by the vector's destructor, after the inner
      // block has released mu_. Joining with mu_ held would deadlock, as a running download needs
      // it to emit or log.
      threads.swap(threads_);
    }
  }
  std::vector<json::Value> statuses() const {
    std::lock_guard lock(mu_);
    std::vector<json::Value> out;
    for (const auto& [name, payload] : events_) {
      // The name is checked here, so a wrong event name fails any test that reads the statuses.
      EXPECT_EQ(name, "update://status");
      out.push_back(*json::parse(payload, json::ParseMode::Raw));
    }
    return out;
  }
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (const auto& s : statuses()) out.push_back(s.find("state")->as_string());
    return out;
  }
  void clear_events() {
    std::lock_guard lock(mu_);
    events_.clear();
  }
  bool logged(LogLevel level, std::string_view line) const {
    std::lock_guard lock(mu_);
    for (const auto& [l, text] : logs_)
      if (l == level && text == line) return true;
    return false;
  }
  bool logged_prefix(LogLevel level, std::string_view prefix) const {
    std::lock_guard lock(mu_);
    for (const auto& [l, text] : logs_)
      if (l == level && text.starts_with(prefix)) return true;
    return false;
  }
  std::size_t log_count() const {
    std::lock_guard lock(mu_);
    return logs_.size();
  }
  int restarts() const { return restarts_.load(); }

  mutable std::mutex settle_lock;

 private:
  std::shared_ptr<FakeClock> clock_;
  // Guards the fields below except the two atomics. The host's interface methods are const, so
  // whatever they record or use up is mutable.
  mutable std::mutex mu_;
  pos_core::Result<std::optional<pos_core::device::update::UpdateEndpoint>> endpoint_{std::nullopt};
  std::atomic<bool> online_{true};
  bool emit_fails_ = false;
  bool run_at_once_ = false;
  mutable int pauses_left_ = 0;
  mutable std::deque<std::function<void()>> queued_;
  mutable std::vector<std::jthread> threads_;
  mutable std::vector<std::pair<std::string, std::string>> events_;
  mutable std::vector<std::pair<LogLevel, std::string>> logs_;
  mutable std::atomic<int> restarts_{0};
};

// A package of `version` whose bulk does not compress, so it arrives in many
// pieces.
std::string make_package(std::string_view version, std::size_t bulk = 600'000) {
  // The fixed seed gives the same noise in each run, which keeps the tests repeatable. Zeros would
  // compress to almost nothing and leave too few progress steps to check.
  std::mt19937 rng(7);
  std::string noise(bulk, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  return tavelo_testing::make_tar_gz({
      TarEntry::file("bin/tavelo-restaurant", "#!/bin/sh\necho " + std::string(version) + "\n", 0755),
      TarEntry::file("share/noise.bin", noise),
  });
}

// Brings up a till with version 0.11.2 installed, a server whose replies a test can swap, and a
// manager wired to both. The server handlers read answer and package_reply at request time, so
// changing them between two calls changes what the manager meets next.
class UpdateManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(layout.root);
    ASSERT_TRUE(install_package(layout, "0.11.2", make_package("0.11.2", 10)));
    endpoint.url_template = pos_core::device::update::update_url_template_for(server.url(), kUpdateCheckMethod, "till 1");
    endpoint.authorization = "token key:secret";
    host->set_endpoint(endpoint);
    server.on(std::string(kUpdateCheckMethod), [this](const FakeRequest&) {
      // A request can be answered while the test is changing the replies, so both sides hold mu
      // when touching them.
      std::lock_guard lock(mu);
      return answer;
    });
    server.on_path(std::string(kPackagePath), [this](const FakeRequest&) {
      std::lock_guard lock(mu);
      return package_reply;
    });
    manager = UpdateManager::create(host, clock, settings());
  }

  ManagerSettings settings() const {
    ManagerSettings s;
    s.current_version = "0.11.2";
    s.public_key = trusted_key(key.public_key_base64());
    s.install = layout;
    s.unpinned_tls = pinning::client_config(pinning::PinnedVerifier::pinned(server.fingerprint()));
    return s;
  }

  // Publishes `version` with the package and signature given.
  void publish(std::string_view version, const std::string& package, const std::string& signature,
               std::optional<std::string> served = std::nullopt) {
    json::Value a = json::Value::object();
    a.push_member("version", version);
    a.push_member("notes", "  Split bills by seat\n");
    a.push_member("pub_date", "2026-01-05T06:00:00Z");
    a.push_member("url", server.url() + std::string(kPackagePath));
    a.push_member("signature", signature);
    // This also replaces any reply set by serve_package, so a test that wants a special package
    // reply has to set it after publish.
    std::lock_guard lock(mu);
    answer = FakeReply::json(200, a);
    package_reply = FakeReply::bytes(served.value_or(package));
  }
  void publish(std::string_view version) {
    // The signature covers the compressed package, and its trusted comment names the announced
    // version; the manager refuses a package when the two versions differ.
    std::string pkg = make_package(version);
    publish(version, pkg, key.signature_base64(pkg, tavelo_testing::trusted_comment_for(version)));
  }
  void answer_with(FakeReply reply) {
    std::lock_guard lock(mu);
    answer = std::move(reply);
  }
  void serve_package(FakeReply reply) {
    std::lock_guard lock(mu);
    package_reply = std::move(reply);
  }

  // Check, download and wait: the state at the end.
  UpdateStatus check_and_download() {
    EXPECT_EQ(manager->check().state, UpdateState::Available);
    auto started = manager->download();
    EXPECT_TRUE(started) << started.error();
    host->run_queued();
    return manager->status();
  }

  // Follows the current link to its release folder, so comparing two results shows whether an
  // install switched releases. canonical throws if the link is missing.
  fs::path current_release() const { return fs::canonical(layout.root / kCurrentLink); }

  FakeErpServer server;
  SigningKey key = SigningKey::generate();
  // The host and the manager share this clock, so a pause granted by the host moves the time the
  // manager sees. It is declared before host, whose initializer uses it; the same holds for tmp
  // and layout.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>(clock);
  tavelo_testing::TempDir tmp;
  InstallLayout layout{tmp / "install"};
  pos_core::device::update::UpdateEndpoint endpoint;
  std::shared_ptr<UpdateManager> manager;

  std::mutex mu;
  FakeReply answer = FakeReply::text(204, "", "");
  FakeReply package_reply = FakeReply::text(404, "");
};

TEST_F(UpdateManagerTest, AFreshTillIsIdle) {
  EXPECT_EQ(manager->status().body(),
            R"({"currentVersion":"0.11.2","state":"idle","version":null,"notes":null,"pubDate":null,)"
            R"("progress":null,"lastCheckedAt":null,"error":null})");
  EXPECT_TRUE(host->statuses().empty());
  EXPECT_EQ(host->log_count(), 0u);  // the key is usable: no warning
}

// An unusable key does not stop checks or downloads. The refusal comes once the package has been
// downloaded, with the same message as for a bad signature, so the log line at start-up is what
// tells the two apart.
TEST_F(UpdateManagerTest, AnUnusableKeyIsAStartUpWarning) {
  auto s = settings();
  s.public_key = trusted_key("");
  auto m = UpdateManager::create(host, clock, s);
  EXPECT_TRUE(host->logged(LogLevel::Warn,
                           "the update public key is not usable (no public key is set in this build); every update "
                           "package will be refused"));
  publish("0.12.0");
  EXPECT_EQ(m->check().state, UpdateState::Available);
  ASSERT_TRUE(m->download());
  host->run_queued();
  EXPECT_EQ(m->status().state, UpdateState::Error);
  EXPECT_EQ(m->status().error, "The update's signature is not valid, so it was rejected");
}

// A missing endpoint is an error without a check: no checking event is sent, no request goes out
// and last_checked_at stays empty.
TEST_F(UpdateManagerTest, CheckWithoutRegistrationOrEndpoint) {
  host->set_endpoint(std::nullopt);
  UpdateStatus s = manager->check();
  EXPECT_EQ(s.state, UpdateState::Error);
  EXPECT_EQ(s.error, "Connect and register this device first");
  EXPECT_EQ(s.last_checked_at, std::nullopt);
  EXPECT_EQ(host->states(), std::vector<std::string>{"error"});
  manager->check();  // nothing changes: nothing is sent
  EXPECT_EQ(host->states().size(), 1u);
  EXPECT_TRUE(server.requests_for(kUpdateCheckMethod).empty());

  host->set_endpoint(pos_core::error::fail(pos_core::error::internal("credential task failed: gone")));
  s = manager->check();
  EXPECT_EQ(s.error, "credential task failed: gone");
  EXPECT_TRUE(host->logged(LogLevel::Warn, "update endpoint unavailable: credential task failed: gone"));
}

TEST_F(UpdateManagerTest, FailuresOfTheEndpointItself) {
  struct Case {
    std::string name;
    pos_core::device::update::UpdateEndpoint endpoint;
    std::string error;
  };
  // Copies the fixture's working endpoint and changes one thing, so each case fails only for the
  // reason it names.
  auto with = [this](auto change) {
    auto e = endpoint;
    change(e);
    return e;
  };
  const std::vector<Case> cases = {
      {"not a URL", with([](auto& e) { e.url_template = "::not a url::"; }), "The server URL is not valid for updates"},
      {"key with a line break", with([](auto& e) { e.authorization = "token k:s\nX: y"; }),
       "The stored API key contains invalid characters"},
      {"unusable fingerprint", with([](auto& e) { e.pinned_fingerprint = "12:34"; }),
       "The branch master's certificate is not usable: Enter the certificate fingerprint shown on the branch "
       "master"},
      {"http server", with([this](auto& e) {
         e.url_template = pos_core::device::update::update_url_template_for(
             "http://127.0.0.1:" + std::to_string(server.port()), kUpdateCheckMethod, "t");
       }),
       "Updates need an https:// server"},
  };
  for (const auto& c : cases) {
    UpdateStatus s = manager->check_with(c.endpoint);
    EXPECT_EQ(s.state, UpdateState::Error) << c.name;
    EXPECT_EQ(s.error, c.error) << c.name;
    // These checks did begin, so their time is recorded, unlike a check without an endpoint. Each
    // problem is still met before any request is sent.
    EXPECT_EQ(s.last_checked_at, pos_core::clock::iso(clock->now())) << c.name;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateManagerTest, APairedTillPinsTheHubsCertificate) {
  auto s = settings();
  s.unpinned_tls.reset();  // only the pin can make the fake server trusted
  auto m = UpdateManager::create(host, clock, s);
  publish("0.12.0");
  auto e = endpoint;
  std::string fp = server.fingerprint();
  std::string display;  // "ab:cd:..." as a person would type it
  // Takes the fingerprint two digits at a time and puts a colon before each pair but the first:
  // "AB12CD" becomes "ab:12:cd". The check accepts this form, so case and colons do not matter to
  // the pin.
  for (std::size_t i = 0; i < fp.size(); i += 2) display += (i ? ":" : "") + pos_core::text::ascii_lower(fp.substr(i, 2));
  e.pinned_fingerprint = display;
  EXPECT_EQ(m->check_with(e).state, UpdateState::Available);
  ASSERT_TRUE(m->download());
  host->run_queued();
  EXPECT_EQ(m->status().state, UpdateState::Ready);

  e.pinned_fingerprint = std::string(64, 'A');  // another hub
  UpdateStatus failed = m->check_with(e);
  EXPECT_EQ(failed.state, UpdateState::Ready);  // a held package survives a failed check
  EXPECT_EQ(failed.error, std::nullopt);
  EXPECT_TRUE(host->logged_prefix(LogLevel::Warn, "update check failed: "));
}

TEST_F(UpdateManagerTest, CheckDownloadAndInstall) {
  publish("0.12.0");
  const fs::path before = current_release();
  UpdateStatus s = manager->check();
  EXPECT_EQ(s.state, UpdateState::Available);
  EXPECT_EQ(s.version, "0.12.0");
  EXPECT_EQ(s.notes, "  Split bills by seat\n");  // kept as written
  EXPECT_EQ(s.pub_date, "2026-01-05T06:00:00Z");
  EXPECT_EQ(s.last_checked_at, "2026-01-05T07:08:09.000Z");
  EXPECT_EQ(s.progress, std::nullopt);
  auto req = server.requests_for(kUpdateCheckMethod);
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].query, "target=linux-" + std::string(host_arch()) + "&current_version=0.11.2&device_id=till%201");
  EXPECT_EQ(req[0].header("Authorization"), "token key:secret");

  auto started = manager->download();
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->state, UpdateState::Downloading);  // before any byte arrived
  EXPECT_EQ(started->progress, 0);
  auto again = manager->download();  // a second one starts nothing
  ASSERT_TRUE(again);
  EXPECT_EQ(again->state, UpdateState::Downloading);
  EXPECT_EQ(host->queued(), 1u);
  EXPECT_EQ(manager->check().state, UpdateState::Downloading);  // and no check meanwhile
  EXPECT_EQ(server.requests_for(kUpdateCheckMethod).size(), 1u);
  EXPECT_EQ(host->run_queued(), 1);

  // The events in order: every per-cent step once, 100 only when verified.
  auto events = host->statuses();
  ASSERT_GE(events.size(), 10u);
  EXPECT_EQ(events[0].find("state")->as_string(), "checking");
  EXPECT_EQ(events[1].find("state")->as_string(), "available");
  EXPECT_EQ(events[2].find("state")->as_string(), "downloading");
  EXPECT_EQ(events[2].find("progress")->as_u64(), 0u);
  std::uint64_t last = 0;
  // Covers the progress events between the opening downloading event and the final ready one. Each
  // must be greater than the one before, so no percentage is sent twice, and none may exceed 99,
  // because 100 is kept for a verified package.
  for (std::size_t i = 3; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].find("state")->as_string(), "downloading");
    std::uint64_t p = events[i].find("progress")->as_u64();
    EXPECT_GT(p, last);
    EXPECT_LE(p, 99u);
    last = p;
  }
  EXPECT_EQ(last, 99u);
  EXPECT_EQ(events.back().find("state")->as_string(), "ready");
  EXPECT_EQ(events.back().find("progress")->as_u64(), 100u);
  for (const auto& e : events) {
    ASSERT_EQ(e.as_object().size(), 8u);
    EXPECT_EQ(e.as_object()[0].key, "currentVersion");
    EXPECT_EQ(e.as_object()[7].key, "error");
  }
  EXPECT_TRUE(host->logged(LogLevel::Info, "update downloaded and verified version=0.12.0"));
  EXPECT_EQ(fs::canonical(layout.root / kCurrentLink), before);  // nothing installed yet

  // Cleared here so that the empty list at the end speaks for the install alone.
  host->clear_events();
  auto installed = manager->install_update();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(host->restarts(), 1);
  EXPECT_NE(current_release(), before);
  EXPECT_TRUE(current_release().filename().string().starts_with("release-0.12.0-"));
  EXPECT_TRUE(host->logged(LogLevel::Info, "installing update version=0.12.0"));
  EXPECT_TRUE(host->logged(LogLevel::Info, "update installed, restarting"));
  EXPECT_TRUE(host->statuses().empty());  // the install changes no status
}

TEST_F(UpdateManagerTest, DownloadBeforeAnyCheckIsRefused) {
  auto d = manager->download();
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), pos_core::error::validation("No update is available; check for updates first"));
  EXPECT_TRUE(host->statuses().empty());
  auto i = manager->install_update();
  ASSERT_FALSE(i);
  EXPECT_EQ(i.error(), pos_core::error::validation("No downloaded update is ready to install"));
}

TEST_F(UpdateManagerTest, BadPackagesEndInErrorAndLeaveTheTillAlone) {
  auto other = SigningKey::generate();
  // Carries the same key id as the fixture's key but a different secret, so it passes the id
  // comparison in minisign::verify and is stopped by the Ed25519 check.
  auto impostor = SigningKey::generate(key.key_id());
  const std::string pkg = make_package("0.12.0");
  const std::string comment = tavelo_testing::trusted_comment_for("0.12.0");
  // Leaves the package signature intact and swaps only the trusted comment, which the second,
  // global signature covers. The file is encoded again because the announcement carries it as
  // Base64.
  auto altered_comment = [&] {
    std::string file = key.signature_file(pkg, comment);
    auto at = file.find(comment);
    file.replace(at, comment.size(), tavelo_testing::trusted_comment_for("0.13.0"));
    return pos_core::base64::encode(file);
  };
  struct Case {
    std::string name;
    std::string signature;
    std::optional<std::string> served;
    std::string error;
  };
  const std::string rejected = "The update's signature is not valid, so it was rejected";
  // Each case breaks one link between package, signature, key and version. In "signed for another
  // version" both signatures are genuine; it is refused because the trusted comment names 0.11.9
  // while 0.12.0 was announced. In the truncated case the signature fits the full package, but the
  // last 100 bytes are not sent.
  const std::vector<Case> cases = {
      {"wrong signature", key.signature_base64(pkg + "x", comment), {}, rejected},
      {"another key's signature", other.signature_base64(pkg, comment), {}, rejected},
      {"another key with this key's id", impostor.signature_base64(pkg, comment), {}, rejected},
      {"altered trusted comment", altered_comment(), {}, rejected},
      {"signed for another version", key.signature_base64(pkg, tavelo_testing::trusted_comment_for("0.11.9")), {},
       rejected},
      {"truncated package", key.signature_base64(pkg, comment), pkg.substr(0, pkg.size() - 100), rejected},
      {"garbage signature", "bm90IGEgc2lnbmF0dXJl", {}, rejected},
  };
  const fs::path before = current_release();
  for (const auto& c : cases) {
    publish("0.12.0", pkg, c.signature, c.served);
    UpdateStatus s = check_and_download();
    EXPECT_EQ(s.state, UpdateState::Error) << c.name;
    EXPECT_EQ(s.error, c.error) << c.name;
    EXPECT_EQ(s.progress, std::nullopt) << c.name;
    auto i = manager->install_update();  // no package is held
    ASSERT_FALSE(i) << c.name;
    EXPECT_EQ(i.error().message, "No downloaded update is ready to install") << c.name;
    EXPECT_EQ(current_release(), before) << c.name;
    EXPECT_TRUE(host->logged_prefix(LogLevel::Warn, "update download failed: ")) << c.name;
  }
  EXPECT_EQ(host->restarts(), 0);

  // The handle stays: the same download can be asked for again.
  serve_package(FakeReply::bytes(pkg).cut_off_after(1000));
  publish("0.12.0", pkg, key.signature_base64(pkg, comment), std::nullopt);
  // Publish has just reset the package reply, so the cut-off is set after it. The body stops after
  // 1000 bytes, which is reported as an interruption and not as a bad signature.
  serve_package(FakeReply::bytes(pkg).cut_off_after(1000));
  EXPECT_EQ(check_and_download().error, "The download was interrupted");
  serve_package(FakeReply::bytes(pkg));
  // No check comes in between: a failed download keeps the announced update, so another download
  // is accepted in the Error state.
  ASSERT_TRUE(manager->download());
  host->run_queued();
  EXPECT_EQ(manager->status().state, UpdateState::Ready);
}

TEST_F(UpdateManagerTest, NoLengthMeansNoProgressUntilReady) {
  const std::string pkg = make_package("0.12.0");
  publish("0.12.0", pkg, key.signature_base64(pkg, tavelo_testing::trusted_comment_for("0.12.0")));
  // A chunked reply has no Content-Length, so no percentage can be worked out. The four events are
  // checking and available with null, downloading with 0 and ready with 100.
  serve_package(FakeReply::bytes(pkg).as_chunked());
  EXPECT_EQ(check_and_download().state, UpdateState::Ready);
  std::vector<std::string> progress;
  for (const auto& e : host->statuses()) progress.push_back(json::to_string(*e.find("progress")));
  EXPECT_EQ(progress, (std::vector<std::string>{"null", "null", "0", "100"}));
}

TEST_F(UpdateManagerTest, InstallWaitsForTheSettlement) {
  publish("0.12.0");
  ASSERT_EQ(check_and_download().state, UpdateState::Ready);
  {
    std::unique_lock settling(host->settle_lock);  // a settlement is running
    // The refusal is a validation error and keeps the package, so the same command succeeds once
    // the lock is free.
    auto refused = manager->install_update();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              pos_core::error::validation("A bill is being settled: install the update when it is done"));
    EXPECT_EQ(host->restarts(), 0);
  }
  auto done = manager->install_update();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(host->restarts(), 1);
  EXPECT_TRUE(host->settle_lock.try_lock());  // not kept
  host->settle_lock.unlock();
}

TEST_F(UpdateManagerTest, InstallFailuresKeepThePackageReady) {
  auto s = settings();
  // Only the install step needs the folder: checking, downloading and verifying work without it.
  s.install.reset();  // running from a build folder
  auto m = UpdateManager::create(host, clock, s);
  publish("0.12.0");
  ASSERT_EQ(m->check().state, UpdateState::Available);
  ASSERT_TRUE(m->download());
  host->run_queued();
  auto failed = m->install_update();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, pos_core::ErrorKind::Internal);
  EXPECT_EQ(failed.error().message,
            "Could not install the update: this copy of the till does not run from an install folder, so it "
            "cannot replace itself");
  EXPECT_TRUE(host->logged_prefix(LogLevel::Error, "update install failed: this copy of the till"));
  // The failure goes to the caller and the log; the status stays Ready, the state an install
  // needs, so no new download is called for.
  EXPECT_EQ(m->status().state, UpdateState::Ready);
  EXPECT_EQ(host->restarts(), 0);
}

TEST_F(UpdateManagerTest, ChecksWithAPackageHeld) {
  publish("0.12.0");
  ASSERT_EQ(check_and_download().state, UpdateState::Ready);

  // A check that fails while a package is held changes only the check time: 07:08:09 plus one
  // minute gives 07:09:09. State, progress and error stay as they were.
  answer_with(FakeReply::text(500, "down"));
  clock->advance(1min);
  UpdateStatus s = manager->check();
  EXPECT_EQ(s.state, UpdateState::Ready);
  EXPECT_EQ(s.error, std::nullopt);
  EXPECT_EQ(s.progress, 100);
  EXPECT_EQ(s.last_checked_at, "2026-01-05T07:09:09.000Z");

  publish("0.12.0");  // the same version again: still ready
  s = manager->check();
  EXPECT_EQ(s.state, UpdateState::Ready);
  EXPECT_EQ(s.progress, 100);

  host->set_endpoint(std::nullopt);  // the endpoint goes away: error, package kept
  s = manager->check();
  EXPECT_EQ(s.state, UpdateState::Error);
  auto refused = manager->install_update();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "No downloaded update is ready to install");
  host->set_endpoint(endpoint);

  publish("0.13.0");  // a newer one drops the held package
  s = manager->check();
  EXPECT_EQ(s.state, UpdateState::Available);
  EXPECT_EQ(s.version, "0.13.0");
  EXPECT_EQ(s.progress, std::nullopt);
  // The 0.12.0 package must not be installed under the announcement of 0.13.0, so nothing is ready
  // until a new download.
  EXPECT_FALSE(manager->install_update());

  answer_with(FakeReply::text(204, "", ""));  // nothing newer: everything dropped
  s = manager->check();
  EXPECT_EQ(s.state, UpdateState::UpToDate);
  EXPECT_EQ(s.version, std::nullopt);
  EXPECT_EQ(s.notes, std::nullopt);
  EXPECT_EQ(s.pub_date, std::nullopt);
  auto d = manager->download();
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message, "No update is available; check for updates first");
}

TEST_F(UpdateManagerTest, NotesAndPublicationDateAsTheAnswerGivesThem) {
  struct Case {
    std::string notes_json, pub_json;
    std::optional<std::string> notes, pub;
  };
  // notes_json and pub_json are raw JSON pasted into the body, and an empty string leaves the
  // member out. Notes made only of blanks and values that are not strings become null, while other
  // text is passed on unchanged: "not a date" is kept, because the date is not checked.
  const std::vector<Case> cases = {
      {R"(" \n\t ")", R"("2026-01-01")", std::nullopt, "2026-01-01"},
      {R"("  two\nlines")", "20260101", "  two\nlines", std::nullopt},
      {"null", "null", std::nullopt, std::nullopt},
      {"", "", std::nullopt, std::nullopt},
      {"5", R"("not a date")", std::nullopt, "not a date"},
  };
  for (const auto& c : cases) {
    std::string body = R"({"version":"0.12.0","url":"https://127.0.0.1:1/p","signature":"c2ln")";
    if (!c.notes_json.empty()) body += R"(,"notes":)" + c.notes_json;
    if (!c.pub_json.empty()) body += R"(,"pub_date":)" + c.pub_json;
    answer_with(FakeReply::text(200, body + "}", "application/json"));
    UpdateStatus s = manager->check();
    EXPECT_EQ(s.state, UpdateState::Available) << body;
    EXPECT_EQ(s.notes, c.notes) << body;
    EXPECT_EQ(s.pub_date, c.pub) << body;
  }
}

// An event that cannot be delivered costs only a warning: the status still moves to Error and
// status() reports it.
TEST_F(UpdateManagerTest, FailedEventsAreLoggedOnly) {
  host->set_emit_fails(true);
  host->set_endpoint(std::nullopt);
  EXPECT_EQ(manager->check().state, UpdateState::Error);
  EXPECT_TRUE(host->logged(LogLevel::Warn, "could not emit update status: the window is gone"));
  EXPECT_EQ(manager->status().state, UpdateState::Error);
}

// ---- the background schedule --------------------------------------------------------

TEST(UpdateSchedule, CheckDue) {
  using S = UpdateState;
  auto h = [](int hours, int minutes = 0) { return std::chrono::milliseconds(std::chrono::hours(hours) + std::chrono::minutes(minutes)); };
  struct Case {
    S state;
    std::optional<std::chrono::milliseconds> since;
    bool due;
  };
  // The waits include their end point: for UpToDate 5 h 59 min is too early and 6 h is due, for
  // Error 59 min is too early and 1 h is due. Without an earlier check Idle and Error are due at
  // once. Checking, Downloading and Ready are not due, however long ago the last check was.
  const std::vector<Case> cases = {
      {S::Idle, std::nullopt, true},          {S::Error, std::nullopt, true},
      {S::UpToDate, h(5, 59), false},         {S::UpToDate, h(6), true},
      {S::Available, h(6), true},             {S::Error, h(0, 59), false},
      {S::Error, h(1), true},                 {S::Checking, std::nullopt, false},
      {S::Downloading, h(100), false},        {S::Ready, h(100), false},
      {S::Ready, std::nullopt, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_due(c.state, c.since), c.due) << static_cast<int>(c.state) << " " << (c.since ? c.since->count() : -1);
}

TEST(UpdateProgress, WholePerCentNeverAHundred) {
  std::vector<int> seen;
  // The first chunk gives 10 * 100 / 1000 = 1 and the ninety-ninth gives 99; the hundredth would
  // give 100 and is capped.
  for (std::uint64_t got = 10; got <= 1000; got += 10) seen.push_back(progress_percent(got, 1000));
  std::vector<int> want;
  for (int p = 1; p <= 99; ++p) want.push_back(p);
  want.push_back(99);  // the last chunk: still 99 until verified
  EXPECT_EQ(seen, want);
  EXPECT_EQ(progress_percent(0, 1000), 0);
  EXPECT_EQ(progress_percent(5000, 1000), 99);  // more than announced
  // The product saturates instead of wrapping round.
  EXPECT_EQ(progress_percent(UINT64_MAX, UINT64_MAX), 1);
  // Half the range times 100 is also over the limit, so the product is held at UINT64_MAX, and
  // dividing that by UINT64_MAX gives 1 and not 50.
  EXPECT_EQ(progress_percent(UINT64_MAX / 2, UINT64_MAX), 1);
  // A total of zero gives 0 instead of dividing by it.
  EXPECT_EQ(progress_percent(7, 0), 0);
}

TEST_F(UpdateManagerTest, BackgroundStepsFollowTheSchedule) {
  auto checks = [&] { return server.requests_for(kUpdateCheckMethod).size(); };
  host->set_online(false);
  // Ten steps 7 h apart would each be due by the clock; being offline alone holds them back.
  for (int i = 0; i < 10; ++i) {
    clock->advance(7h);
    manager->background_step();
  }
  EXPECT_EQ(checks(), 0u);  // offline: never
  host->set_online(true);
  host->set_endpoint(std::nullopt);
  // Unlike a check asked for by staff, a background step without an endpoint, or with a failing
  // lookup, leaves the status Idle and sends and logs nothing.
  manager->background_step();
  EXPECT_EQ(manager->status().state, UpdateState::Idle);  // not registered: nothing happens
  EXPECT_TRUE(host->statuses().empty());
  host->set_endpoint(pos_core::error::fail(pos_core::error::internal("database task failed: x")));
  manager->background_step();
  EXPECT_EQ(manager->status().state, UpdateState::Idle);
  EXPECT_EQ(host->log_count(), 0u);  // dropped silently
  host->set_endpoint(endpoint);

  manager->background_step();  // the first check of the run is due at once
  EXPECT_EQ(checks(), 1u);
  EXPECT_EQ(manager->status().state, UpdateState::UpToDate);
  clock->advance(5h + 59min);
  manager->background_step();
  EXPECT_EQ(checks(), 1u);
  clock->advance(1min);
  manager->background_step();
  EXPECT_EQ(checks(), 2u);

  // A staff check restarts the clock.
  clock->advance(3h);
  manager->check();
  EXPECT_EQ(checks(), 3u);
  // This is 8 h after the last background check but only 5 h after the staff check, so nothing is
  // due until one more hour has passed.
  clock->advance(5h);
  manager->background_step();
  EXPECT_EQ(checks(), 3u);
  clock->advance(1h);
  manager->background_step();
  EXPECT_EQ(checks(), 4u);

  // After a failure the next try comes 1 h after the failed check began,
  // measured on the boot clock even when the wall clock is set back.
  answer_with(FakeReply::text(502, "bad gateway"));
  clock->advance(6h);
  manager->background_step();
  EXPECT_EQ(manager->status().state, UpdateState::Error);
  EXPECT_EQ(checks(), 5u);
  // Moves only the wall clock back a day. If the wait were measured on it, the next check would
  // come a day late and the count below would stay at 5.
  clock->set_wall_only(clock->now() - 24h);
  clock->advance(59min);
  manager->background_step();
  EXPECT_EQ(checks(), 5u);
  clock->advance(1min);
  manager->background_step();
  EXPECT_EQ(checks(), 6u);

  // An announced update is downloaded without any command; once ready the
  // loop checks no more.
  publish("0.12.0");
  clock->advance(1h);
  // This one step checks, finds 0.12.0 and starts the download, which is still queued when the
  // call returns.
  manager->background_step();
  EXPECT_EQ(checks(), 7u);
  EXPECT_EQ(manager->status().state, UpdateState::Downloading);
  EXPECT_EQ(host->run_queued(), 1);
  EXPECT_EQ(manager->status().state, UpdateState::Ready);
  for (int i = 0; i < 5; ++i) {
    clock->advance(7h);
    manager->background_step();
  }
  EXPECT_EQ(checks(), 7u);
}

TEST_F(UpdateManagerTest, TheLoopWaitsAMinuteBeforeEachStep) {
  // 361 minutes of loop: checks at minute 1 and minute 361.
  host->allow_pauses(361);
  // This stop token never asks for a stop; the loop ends when the 362nd pause is refused. The
  // first step is due at once, at minute 1, and the second check comes 360 minutes later.
  manager->run_background(std::stop_token());
  EXPECT_EQ(server.requests_for(kUpdateCheckMethod).size(), 2u);
  EXPECT_EQ(manager->status().state, UpdateState::UpToDate);
}

TEST_F(UpdateManagerTest, ConcurrentCommandsRunOneCheckAndOneDownload) {
  publish("0.12.0");
  host->run_downloads_at_once();
  std::vector<std::jthread> callers;
  for (int i = 0; i < 8; ++i)
    callers.emplace_back([this, i] {
      // Four callers check and four download. A download that comes before an update has been
      // announced is refused, which is allowed here, so its result is ignored.
      if (i % 2) {
        manager->check();
      } else {
        (void)manager->download();
      }
    });
  // Clearing the vector joins the callers. This comes before join_threads so that no caller can
  // add a download thread after the threads have been collected.
  callers.clear();
  host->join_threads();
  // If the callers' downloads were all refused, the first of these starts the one still missing.
  for (int i = 0; i < 4; ++i) (void)manager->download();
  host->join_threads();
  EXPECT_EQ(manager->status().state, UpdateState::Ready);
  EXPECT_LE(server.requests_for("").size(), 2u);  // at most one download per announced update
  auto states = host->states();
  // Two checking events in a row would mean that a second check began before the first had
  // reported its result.
  for (std::size_t i = 1; i < states.size(); ++i)
    EXPECT_FALSE(states[i] == "checking" && states[i - 1] == "checking");
}

}  // namespace
}  // namespace tavelo_restaurant_lib::updates
