// The outlet hub relaying its paired tills' documents to the site, end to
// end: the real headless core made the hub (registered with the in-memory
// ERP, its key pair in a real Secret Service: scripts/with-keyring), and
// tills as processes of their own (hub_test_till --push), each paired over
// the wire and confirmed, sending its outbox in batches and keeping its own
// record of the hub's answers. Tills A, B and C sell, return, create
// customers and close shifts while the site is up, while it is down and
// while it answers only part of each batch; a till is killed with SIGKILL
// between the hub's answer to its push and its record of it, and sends
// again when started.
// Every connection is on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "pos_core/credentials/keyring_store.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/canonical.hpp"
#include "pos_core/json/value.hpp"
#include "hub_e2e_support.hpp"
#include "restaurant_testing/hub_folder.hpp"
#include "tavelo_testing/fake_erp.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/headless_core.hpp"
#include "tavelo_testing/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace json = pos_core::json;
using namespace std::chrono_literals;
using tavelo_testing::FakeErp;
using tavelo_testing::FakeErpServer;
using tavelo_testing::FakeReply;
using tavelo_testing::FakeRequest;
using tavelo_testing::HeadlessCore;
using hub_e2e::text_at;
using hub_e2e::unused_loopback_port;
using hub_e2e::within;

bool ok_reply(const std::expected<std::string, std::string>& reply, std::string* message = nullptr) {
  if (!reply) {
    if (message) *message = reply.error();
    return false;
  }
  auto v = json::parse(*reply);
  const json::Value* ok = v && v->is_object() ? v->find("ok") : nullptr;
  if (message) *message = *reply;
  return ok && ok->is_bool() && ok->as_bool();
}

json::Value value_of(const std::expected<std::string, std::string>& reply) {
  if (!reply) return {};
  auto v = json::parse(*reply);
  const json::Value* value = v && v->is_object() ? v->find("value") : nullptr;
  return value ? *value : json::Value();
}

// One run of hub_test_till: its exit (or how it ended) and what it printed.
struct TillRun {
  pid_t pid = -1;
  fs::path out;
  int status = 0;
  bool ended = false;
  json::Value printed;
  bool killed() const { return ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
  bool exited_ok() const { return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

pid_t spawn_till(const std::vector<std::string>& args, const fs::path& out) {
  std::vector<std::string> all = {TAVELO_HUB_TEST_TILL};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawn(&pid, TAVELO_HUB_TEST_TILL, &files, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

// Waits (bounded) for the run's end; kills it when it does not end in time.
void reap(TillRun& run, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!run.ended) {
    const pid_t r = ::waitpid(run.pid, &run.status, WNOHANG);
    if (r == run.pid) run.ended = true;
    else if (r < 0) break;
    else if (std::chrono::steady_clock::now() > until) {
      ::kill(run.pid, SIGKILL);
      ::waitpid(run.pid, &run.status, 0);
      run.status = -1;
      run.ended = false;
      break;
    }
    else std::this_thread::sleep_for(10ms);
  }
  std::ifstream in(run.out);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (auto v = json::parse(text)) run.printed = std::move(*v);
}

// The server's "device.register_device": answers for the device asked about.
void serve_registration(FakeErpServer& server) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  server.on(FakeErpServer::core("device.register_device"), [calls](const FakeRequest& req) {
    const int n = ++*calls;
    json::Value a = json::Value::object();
    a.push_member("device_id", text_at(req.json(), "device_id"));
    a.push_member("device_short", "T" + std::to_string(n));
    a.push_member("pos_profile", "Main POS");
    a.push_member("offline_prefix", "T" + std::to_string(n) + "-");
    return FakeReply::message(std::move(a));
  });
}

json::Value event(const std::string& id, const std::string& type, const json::Value& payload, std::int64_t seq) {
  return hub_e2e::till_event(id, type, "submit", payload, seq);
}

json::Value sale_payload(const std::string& local_id, const std::string& number, int qty,
                         const std::optional<std::string>& customer_local_id = std::nullopt,
                         const std::optional<std::pair<std::string, std::string>>& against = std::nullopt) {
  json::Value p = json::Value::object();
  p.push_member("local_id", local_id);
  p.push_member("offline_number", number);
  p.push_member("currency", "SAR");
  p.push_member("posting_date", "2026-12-28");
  p.push_member("posting_time", "10:00:00");
  if (customer_local_id) p.push_member("customer_local_id", *customer_local_id);
  if (against) {
    p.push_member("is_return", true);
    p.push_member("return_against", against->first);
    p.push_member("return_against_local_id", against->second);
  }
  json::Value item = json::Value::object();
  item.push_member("item_code", "BURGER");
  item.push_member("qty", std::to_string(qty));
  item.push_member("rate", "10");
  item.push_member("conversion_factor", "1");
  json::Value items = json::Value::array();
  items.as_array().push_back(std::move(item));
  p.push_member("items", std::move(items));
  json::Value totals = json::Value::object();
  totals.push_member("grand_total", std::to_string(qty * 10));
  totals.push_member("rounded_total", std::to_string(qty * 10));
  p.push_member("client_totals", std::move(totals));
  json::Value cash = json::Value::object();
  cash.push_member("mode_of_payment", "Cash");
  cash.push_member("amount", std::to_string(qty * 10));
  json::Value payments = json::Value::array();
  payments.as_array().push_back(std::move(cash));
  p.push_member("payments", std::move(payments));
  return p;
}

// A free drink on the sale.
json::Value with_free_item(json::Value sale) {
  json::Value item = json::Value::object();
  item.push_member("item_code", "COLA");
  item.push_member("qty", "1");
  item.push_member("rate", "0");
  item.push_member("conversion_factor", "1");
  item.push_member("is_free_item", 1);
  sale.find("items")->as_array().push_back(std::move(item));
  return sale;
}

// The sale put on the customer's House Account instead of paid in cash.
json::Value on_account(json::Value sale, const std::string& customer) {
  const std::string amount = text_at(*sale.find("client_totals"), "grand_total");
  sale.push_member("customer", customer);
  sale.push_member("on_account", amount);
  json::Value account = json::Value::object();
  account.push_member("mode_of_payment", "House Account");
  account.push_member("amount", amount);
  sale.find("payments")->as_array()[0] = std::move(account);
  return sale;
}

// A paired till program: its outbox and record files, its credentials.
struct Till {
  std::string name;  // "A"
  std::string device_id;
  std::pair<std::string, std::string> credentials;
  fs::path dir;
  json::Value events = json::Value::array();
  std::int64_t seq = 0;

  fs::path outbox() const { return dir / "outbox.json"; }
  fs::path record() const { return dir / "record.txt"; }

  // Queues one event (written to the outbox file); gives its id.
  std::string queue(const std::string& type, const json::Value& payload) {
    ++seq;
    const std::string id = name + "-ev-" + std::to_string(seq);
    events.as_array().push_back(event(id, type, payload, seq));
    json::Value o = json::Value::object();
    o.push_member("device_id", device_id);
    o.push_member("events", events);
    const fs::path part = dir / "outbox.part";
    std::ofstream(part) << json::to_string(o);
    fs::rename(part, outbox());
    return id;
  }

  // The till's last recorded state and name of each event.
  std::map<std::string, std::pair<std::string, std::string>> recorded() const {
    std::map<std::string, std::pair<std::string, std::string>> out;
    std::ifstream in(record());
    std::string id, state, name;
    while (in >> id >> state >> name) out[id] = {state, name};
    return out;
  }
};

// The documents one till makes in one round: a customer (created, then its
// phone added), four sales (the second on that customer, the third with a
// free item, the fourth on a House Account), a return against the first
// sale, the shift closed. Gives the event ids in order; `docs`
// gets each document's type and local id by event id.
std::vector<std::string> sell_round(Till& t, int round, std::map<std::string, std::pair<std::string, std::string>>& docs) {
  std::vector<std::string> ids;
  const std::string r = t.name + std::to_string(round);
  auto add = [&](const std::string& type, const json::Value& payload) {
    const std::string id = t.queue(type, payload);
    docs[id] = {type, text_at(payload, "local_id")};
    ids.push_back(id);
  };
  json::Value customer = json::Value::object();
  customer.push_member("local_id", r + "-C");
  customer.push_member("customer_name", "Guest " + r);
  add("Customer", customer);
  for (int s = 1; s <= 4; ++s) {
    const std::string local = r + "-S" + std::to_string(s);
    json::Value sale =
        sale_payload(local, "T" + r + "-" + std::to_string(s), s, s == 2 ? std::optional(r + "-C") : std::nullopt);
    if (s == 3) sale = with_free_item(std::move(sale));
    if (s == 4) sale = on_account(std::move(sale), "CUST-" + t.name);
    add("Sales Invoice", sale);
    if (s == 2) {
      json::Value phone = customer;
      phone.push_member("mobile_no", "0500000" + std::to_string(round));
      add("Customer", phone);
    }
  }
  add("Sales Invoice", sale_payload(r + "-R", "T" + r + "-R", -1, std::nullopt,
                                    std::pair<std::string, std::string>("T" + r + "-1", r + "-S1")));
  json::Value shift = json::Value::object();
  shift.push_member("local_id", r + "-SH");
  shift.push_member("shift_number", r);
  shift.push_member("cashier", "omar");
  shift.push_member("opened_at", "2026-12-28T07:00:00.000Z");
  shift.push_member("closed_at", "2026-12-28T15:00:00.000Z");
  add("Tavelo POS Shift", shift);
  return ids;
}

class HubRelayE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under scripts/with-keyring";
    serve_registration(erp_server_);
    data_ = home_ / "data" / "com.tavelo.restaurant";
    port_ = unused_loopback_port();
    restaurant_testing::seed_till_folder(data_, erp_server_.url(), {"sara", "Sara", "2468", {"Restaurant Manager"}});
    pos_core::device::credentials::KeyringStore keychain("com.tavelo.restaurant");
    ASSERT_TRUE(keychain.set(erp_server_.url(), "erp-key:erp-secret"));
    ca_ = work_ / "erp-ca.pem";
    std::ofstream(ca_) << erp_server_.cert().cert_pem;
    start_core();
    ASSERT_FALSE(HasFatalFailure());
    enable();
  }
  void TearDown() override {
    if (core_) core_->stop();
  }

  void start_core() {
    tavelo_testing::CoreOptions o;
    o.home = home_.path();
    o.env = {{"TAVELO_HUB_LISTEN", "127.0.0.1"},
             {"TAVELO_LOG", "debug"},
             {"TAVELO_EXTRA_CA_FILE", ca_.string()},
             {"DBUS_SESSION_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS")}};
    core_.reset();
    auto c = HeadlessCore::launch(TAVELO_HEADLESS_CORE, o);
    ASSERT_TRUE(c) << c.error();
    core_.emplace(std::move(*c));
    std::string message;
    ASSERT_TRUE(ok_reply(core_->call("unlock", R"({"user":"sara","pin":"2468"})"), &message)) << message;
  }

  // "hub_enable" on the test's port; a port taken meanwhile by another
  // process is given up for another one.
  void enable() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::string message;
      if (ok_reply(core_->call("hub_enable", R"({"port":)" + std::to_string(port_) + "}"), &message) && serving())
        return;
      port_ = unused_loopback_port();
    }
    FAIL() << "the hub does not serve\n" << core_->stderr_text();
  }

  bool serving() {
    fingerprint_ = scalar_text("SELECT fingerprint FROM hub_config");
    if (fingerprint_.empty()) return false;
    return within(60s, [&] { return call({}, "hub.info").error.empty(); });
  }

  struct Called {
    json::Value ok;
    std::string error;
  };
  // One call through hub_test_till --call.
  Called call(const std::pair<std::string, std::string>& credentials, const std::string& method,
              const json::Value& params = json::Value::object()) const {
    std::vector<std::string> args = {"--hub", hub_url(), "--fingerprint", fingerprint_, "--call", method,
                                     "--params", json::to_string(params)};
    if (!credentials.first.empty()) args.insert(args.end(), {"--terminal", credentials.first, "--secret", credentials.second});
    TillRun run;
    run.out = work_ / ("call-" + std::to_string(++runs_) + ".json");
    run.pid = spawn_till(args, run.out);
    Called c;
    if (run.pid < 0) {
      c.error = "not started";
      return c;
    }
    reap(run, 60s);
    if (const json::Value* ok = run.printed.is_object() ? run.printed.find("ok") : nullptr) c.ok = *ok;
    else c.error = run.printed.is_null() ? "no answer" : json::to_string(run.printed);
    return c;
  }
  std::string hub_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

  // Pairs a till over the wire and confirms it.
  Till pair_till(const std::string& name) {
    Till t;
    t.name = name;
    t.device_id = "dev-" + name;
    t.dir = work_ / ("till-" + name);
    fs::create_directories(t.dir);
    const auto code = value_of(core_->call("device_pairing_code"));
    json::Value p = json::Value::object();
    p.push_member("code", text_at(code, "code"));
    p.push_member("device_id", t.device_id);
    p.push_member("device_name", "Till " + name);
    p.push_member("app_version", "1.4.0");
    p.push_member("platform", "linux");
    p.push_member("device_type", "restaurant_pos");
    const Called paired = call({}, "hub.pair", p);
    EXPECT_TRUE(paired.error.empty()) << paired.error;
    t.credentials = {text_at(paired.ok, "terminal_id"), text_at(paired.ok, "terminal_secret")};
    std::string message;
    EXPECT_TRUE(ok_reply(core_->call("confirm_device", R"({"terminalId":")" + t.credentials.first +
                                                           R"(","deviceType":"restaurant_pos"})"),
                         &message))
        << message;
    return t;
  }

  std::vector<std::string> push_args(const Till& t, std::size_t batch) const {
    return {"--hub",      hub_url(),           "--fingerprint", fingerprint_,
            "--terminal", t.credentials.first, "--secret",      t.credentials.second,
            "--push",     t.outbox().string(), "--record",      t.record().string(),
            "--batch",    std::to_string(batch)};
  }
  // The till sends what its outbox holds that its record does not (bounded).
  TillRun push(const Till& t, std::size_t batch) const {
    TillRun run;
    run.out = work_ / ("push-" + std::to_string(++runs_) + ".json");
    run.pid = spawn_till(push_args(t, batch), run.out);
    if (run.pid > 0) reap(run, 120s);
    return run;
  }

  // The hub's sync runs until every queued event of `ids` is finished with
  // (bounded); false when some are still queued.
  bool relayed(const std::vector<std::string>& ids, std::chrono::seconds limit = 120s) {
    const std::string in = id_list(ids);
    return within(limit, [&] {
      (void)core_->call("sync_now");
      const std::int64_t open =
          count("SELECT COUNT(*) FROM sync_outbox WHERE event_id IN (" + in + ") AND state NOT IN ('done', 'blocked')");
      const std::int64_t queued = count("SELECT COUNT(*) FROM sync_outbox WHERE event_id IN (" + in + ")");
      if (open == 0 && queued == static_cast<std::int64_t>(ids.size())) return true;
      std::this_thread::sleep_for(200ms);
      return false;
    });
  }

  // "hub.invoice_status" asked by the till for `local_ids`: each answered
  // document by local id.
  std::map<std::string, json::Value> statuses(const Till& t, const std::set<std::string>& local_ids) const {
    json::Value ids = json::Value::array();
    for (const auto& id : local_ids) ids.as_array().push_back(json::Value(id));
    json::Value p = json::Value::object();
    p.push_member("local_ids", std::move(ids));
    const Called c = call(t.credentials, "hub.invoice_status", p);
    EXPECT_TRUE(c.error.empty()) << c.error;
    std::map<std::string, json::Value> out;
    if (c.ok.is_array())
      for (const json::Value& s : c.ok.as_array()) out[text_at(s, "local_id")] = s;
    return out;
  }

  static std::string id_list(const std::vector<std::string>& ids) {
    std::string in;
    for (const auto& id : ids) in += (in.empty() ? "'" : ",'") + id + "'";
    return in.empty() ? "''" : in;
  }

  pos_core::db::Connection db() const { return hub_e2e::database_of(data_); }
  std::int64_t count(std::string_view sql) const { return hub_e2e::count_in(data_, sql); }
  std::string scalar_text(std::string_view sql) const { return hub_e2e::text_in(data_, sql); }

  // What the site holds, by event id: how many times accepted.
  std::map<std::string, int> at_site() const {
    std::map<std::string, int> n;
    for (const auto& e : erp_.accepted()) ++n[e.event_id];
    return n;
  }

  tavelo_testing::TempDir home_;
  tavelo_testing::TempDir work_;
  FakeErpServer erp_server_;
  FakeErp erp_{erp_server_};
  fs::path data_;
  fs::path ca_;
  std::uint16_t port_ = 0;
  std::string fingerprint_;
  std::optional<HeadlessCore> core_;
  mutable int runs_ = 0;
};

// Each pushed event shows at the hub in the till's answer and record.
void expect_at_hub(const Till& t, const TillRun& run, const std::vector<std::string>& ids) {
  ASSERT_TRUE(run.exited_ok()) << t.name << ": " << json::to_string(run.printed);
  const json::Value* ok = run.printed.find("ok");
  ASSERT_TRUE(ok);
  const json::Value* results = ok->find("results");
  ASSERT_TRUE(results && results->is_array());
  std::map<std::string, json::Value> by_id;
  for (const json::Value& r : results->as_array()) by_id[text_at(r, "event_id")] = r;
  const auto rec = t.recorded();
  for (const auto& id : ids) {
    ASSERT_TRUE(by_id.contains(id)) << t.name << " " << id;
    const json::Value& r = by_id[id];
    EXPECT_EQ(text_at(r, "status"), "ok") << json::to_string(r);
    const json::Value* at_hub = r.find("at_hub");
    EXPECT_TRUE(at_hub && at_hub->is_bool() && at_hub->as_bool()) << json::to_string(r);
    ASSERT_TRUE(rec.contains(id));
    EXPECT_EQ(rec.at(id).first, "at_hub") << id;
  }
}

TEST_F(HubRelayE2E, ThreeTillsDocumentsReachTheSiteOnceInOrderWhetherItIsUpDownOrAnswersHalf) {
  ASSERT_FALSE(HasFatalFailure());
  std::vector<Till> tills;
  for (const char* n : {"A", "B", "C"}) tills.push_back(pair_till(n));
  ASSERT_FALSE(HasFatalFailure());
  std::map<std::string, std::pair<std::string, std::string>> docs;  // event id -> (type, local id)
  std::map<std::string, std::string> owner;                         // event id -> till name
  std::map<std::string, std::vector<std::string>> pushed;           // till -> its event ids in order
  // The site refuses for good one sale B made (money was taken: it is held
  // for a manager) and the House Account C opened (nothing was taken: it is
  // refused).
  const std::string held_local = "B1-S4";
  const std::string refused_local = "credit-facility:CUST-C1";
  erp_.refuse_document("Sales Invoice", held_local, "The customer's account is on hold");
  erp_.refuse_document("Customer Credit Facility", refused_local, "House Accounts are off at this outlet");

  // Each round: every till sells, then sends its outbox in batches of 3.
  auto round = [&](int r) {
    std::vector<std::string> all;
    for (Till& t : tills) {
      auto ids = sell_round(t, r, docs);
      if (t.name == "C" && r == 1) {
        json::Value facility = json::Value::object();
        facility.push_member("local_id", refused_local);
        facility.push_member("customer", "CUST-C1");
        facility.push_member("credit_enabled", true);
        facility.push_member("credit_limit", "500");
        const std::string id = t.queue("Customer Credit Facility", facility);
        docs[id] = {"Customer Credit Facility", refused_local};
        ids.push_back(id);
      }
      for (const auto& id : ids) owner[id] = t.name;
      pushed[t.name].insert(pushed[t.name].end(), ids.begin(), ids.end());
      const TillRun run = push(t, 3);
      expect_at_hub(t, run, ids);
      all.insert(all.end(), ids.begin(), ids.end());
    }
    return all;
  };

  // Round 1, the site up.
  const auto first = round(1);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(relayed(first)) << core_->stderr_text();

  // Round 2, the site down: everything waits at the hub, then goes.
  erp_server_.set_down(true);
  const auto second = round(2);
  ASSERT_FALSE(HasFatalFailure());
  // The hub tried the site and holds them all.
  json::Value hub_status;
  EXPECT_TRUE(within(30s, [&] {
    hub_status = value_of(core_->call("sync_now"));
    const json::Value* reachable = hub_status.find("serverReachable");
    const json::Value* pending = hub_status.find("pending");
    return reachable && reachable->is_bool() && !reachable->as_bool() && pending && pending->is_number() &&
           pending->number_as_double() >= static_cast<double>(second.size());
  })) << json::to_string(hub_status);
  for (const auto& id : second) EXPECT_FALSE(at_site().contains(id)) << id;
  for (const Till& t : tills) {
    std::set<std::string> locals;
    for (const auto& id : second)
      if (owner[id] == t.name) locals.insert(docs[id].second);
    for (const auto& [local, s] : statuses(t, locals)) EXPECT_EQ(text_at(s, "status"), "at_hub") << local;
  }
  erp_server_.set_down(false);
  ASSERT_TRUE(relayed(second)) << core_->stderr_text();

  // Round 3, the site answering only part of each batch: the last event of
  // a batch of more than one is left out, and goes again.
  erp_.answer_pushes([](std::size_t, std::size_t position, std::size_t events) {
    return events > 1 && position + 1 == events ? FakeErp::PushAnswer::LeaveOut : FakeErp::PushAnswer::Accept;
  });
  const std::size_t calls_before = erp_.calls("sync.push_batch");
  const auto third = round(3);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(relayed(third)) << core_->stderr_text();
  erp_.answer_pushes({});
  EXPECT_GT(erp_.calls("sync.push_batch"), calls_before + 1);
  EXPECT_GT(count("SELECT COUNT(*) FROM sync_outbox WHERE attempt_count >= 2 AND event_id IN (" + id_list(third) + ")"),
            0)
      << "some were left out and sent again";

  std::vector<std::string> every = first;
  every.insert(every.end(), second.begin(), second.end());
  every.insert(every.end(), third.begin(), third.end());
  const std::size_t total = every.size();
  ASSERT_EQ(total, 3u * 3u * 8u + 1u);

  // Every document at the site once, under its own till, unchanged, in
  // order per document; a return after its sale, a sale after its customer.
  std::map<std::string, const json::Value*> sent_payload;
  std::map<std::string, std::int64_t> sent_sequence;
  for (const Till& t : tills)
    for (const json::Value& e : t.events.as_array()) {
      sent_payload[text_at(e, "event_id")] = e.find("payload");
      sent_sequence[text_at(e, "event_id")] = static_cast<std::int64_t>(e.find("sequence_no")->number_as_double());
    }
  const auto accepted = erp_.accepted();
  std::map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    const auto& e = accepted[i];
    EXPECT_TRUE(position.emplace(e.event_id, i).second) << "twice at the site: " << e.event_id;
    ASSERT_TRUE(owner.contains(e.event_id)) << e.event_id;
    EXPECT_EQ(e.device_id, "dev-" + owner[e.event_id]) << e.event_id;
    EXPECT_EQ(e.local_id, docs[e.event_id].second);
    // The document as the till made it.
    std::string sent, got;
    json::canonical::write_value(*sent_payload.at(e.event_id), sent);
    json::canonical::write_value(e.payload, got);
    EXPECT_EQ(got, sent) << e.event_id;
    EXPECT_EQ(e.sequence_no, sent_sequence.at(e.event_id)) << e.event_id;
  }
  EXPECT_EQ(erp_.out_of_order(), 0u);
  EXPECT_EQ(erp_.duplicates(), 0u);
  std::size_t refused_events = 0;
  for (const auto& id : every) {
    if (docs[id].second == refused_local || docs[id].second == held_local) {
      ++refused_events;
      EXPECT_FALSE(position.contains(id));
      continue;
    }
    EXPECT_TRUE(position.contains(id)) << "never at the site: " << id;
  }
  EXPECT_EQ(refused_events, 2u);
  EXPECT_EQ(accepted.size(), total - 2);
  auto at = [&](const std::string& till, int r, const std::string& doc, int nth = 0) {
    int seen = 0;
    for (const auto& id : pushed[till])
      if (docs[id].second == till + std::to_string(r) + doc && seen++ == nth) return position.at(id);
    ADD_FAILURE() << "no " << till << r << doc;
    return std::size_t{0};
  };
  for (const char* t : {"A", "B", "C"})
    for (int r = 1; r <= 3; ++r) {
      EXPECT_LT(at(t, r, "-S1"), at(t, r, "-R")) << t << r;
      EXPECT_LT(at(t, r, "-C"), at(t, r, "-S2")) << t << r;
      EXPECT_LT(at(t, r, "-C"), at(t, r, "-C", 1)) << t << r;
    }

  // Each event once at the hub and once in its outbox.
  const std::string in = id_list(every);
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event WHERE event_id IN (" + in + ")"), static_cast<std::int64_t>(total));
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event"), static_cast<std::int64_t>(total));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE event_id IN (" + in + ")"), static_cast<std::int64_t>(total));
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_invoice"), 3 * 3 * 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_shift"), 3 * 3);

  // Asked by each till, its documents are synced under the site's names;
  // the refused sale shows refused with the site's reason; another till's
  // documents are not answered.
  std::map<std::string, std::string> names;  // local id -> the site's name
  for (const auto& e : accepted) names[e.local_id] = e.name;
  for (const Till& t : tills) {
    std::set<std::string> locals;
    for (const auto& id : pushed[t.name]) locals.insert(docs[id].second);
    const auto got = statuses(t, locals);
    EXPECT_EQ(got.size(), locals.size()) << t.name;
    for (const auto& local : locals) {
      ASSERT_TRUE(got.contains(local)) << local;
      const json::Value& s = got.at(local);
      if (local == held_local || local == refused_local) {
        EXPECT_EQ(text_at(s, "status"), local == held_local ? "blocked" : "refused") << json::to_string(s);
        const std::string reason = local == held_local ? "The customer's account is on hold"
                                                       : "House Accounts are off at this outlet";
        EXPECT_NE(text_at(s, "error_message").find(reason), std::string::npos) << json::to_string(s);
        EXPECT_TRUE(s.find("name")->is_null()) << json::to_string(s);
        continue;
      }
      EXPECT_EQ(text_at(s, "status"), "synced") << json::to_string(s);
      EXPECT_EQ(text_at(s, "name"), names[local]) << local;
      EXPECT_FALSE(names[local].empty()) << local;
    }
  }
  EXPECT_TRUE(statuses(tills[1], {"A1-S1", "C2-SH"}).empty());
}

// A till killed with SIGKILL once the hub has answered a push and before it
// records the answer: started again it sends the events it has no record
// of; the hub answers those it kept as repeats, held at the hub until the
// site has them ("ok" at the hub) and then with the site's names
// ("duplicate"), and takes the rest. Each event is kept once at the hub,
// queued once and delivered to the site once.
TEST_F(HubRelayE2E, ATillKilledBetweenTheHubsAnswerAndItsRecordSendsAgainAndEachEventIsKeptOnce) {
  ASSERT_FALSE(HasFatalFailure());
  Till till = pair_till("D");
  ASSERT_FALSE(HasFatalFailure());
  std::map<std::string, std::pair<std::string, std::string>> docs;
  std::vector<std::string> every;

  // Sends the outbox in batches of `batch`, stops at answer `hold_at` and is
  // killed there; gives the ids queued.
  auto killed_after_answer = [&](int round, std::size_t batch, std::size_t hold_at) {
    std::vector<std::string> ids = sell_round(till, round, docs);
    const auto more = sell_round(till, round + 1, docs);
    ids.insert(ids.end(), more.begin(), more.end());
    const fs::path mark = work_ / ("answered-" + std::to_string(round));
    std::vector<std::string> args = push_args(till, batch);
    args.insert(args.end(), {"--hold-after-answer", mark.string(), "--hold-at", std::to_string(hold_at)});
    TillRun run;
    run.out = work_ / ("held-" + std::to_string(round) + ".json");
    run.pid = spawn_till(args, run.out);
    EXPECT_GT(run.pid, 0);
    if (run.pid <= 0) return ids;
    const bool answered = within(60s, [&] { return fs::exists(mark); });
    ::kill(run.pid, SIGKILL);
    reap(run, 30s);
    EXPECT_TRUE(answered) << core_->stderr_text();
    EXPECT_TRUE(run.killed());
    // The hub kept every batch sent before it answered; the till recorded
    // the answers before the last one.
    const std::size_t sent = std::min(ids.size(), batch * hold_at);
    const std::vector<std::string> kept(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(sent));
    EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event WHERE event_id IN (" + id_list(ids) + ")"),
              static_cast<std::int64_t>(sent));
    EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event WHERE event_id IN (" + id_list(kept) + ")"),
              static_cast<std::int64_t>(sent));
    const auto rec = till.recorded();
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(rec.contains(ids[i]), i < batch * (hold_at - 1)) << ids[i];
    every.insert(every.end(), ids.begin(), ids.end());
    return ids;
  };
  auto expect_kept_once = [&] {
    const std::string in = id_list(every);
    const auto n = static_cast<std::int64_t>(every.size());
    EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event WHERE event_id IN (" + in + ")"), n);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event"), n);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE event_id IN (" + in + ")"), n);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branch_invoice"), n / 8 * 5);
    // Stock lines are kept while their sale is not synced, each once.
    EXPECT_EQ(count("SELECT COUNT(*) FROM branch_stock_line"),
              count("SELECT COALESCE(SUM(json_array_length(payload_json, '$.items')), 0) FROM branch_invoice "
                    "WHERE sync_state <> 'synced'"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT 1 FROM branch_stock_line GROUP BY invoice_local_id, line_no "
                    "HAVING COUNT(*) > 1)"),
              0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branch_shift"), n / 8);
  };
  // Started again, the till sends what it has no record of.
  auto resend = [&](std::size_t expected) {
    const TillRun again = push(till, 50);
    EXPECT_TRUE(again.exited_ok()) << json::to_string(again.printed);
    std::map<std::string, json::Value> by_id;
    if (const json::Value* ok = again.printed.find("ok"))
      if (const json::Value* results = ok->find("results"); results && results->is_array())
        for (const json::Value& r : results->as_array()) by_id[text_at(r, "event_id")] = r;
    EXPECT_EQ(by_id.size(), expected);
    return by_id;
  };

  // The site down, killed after the second of four batches: the second
  // batch comes back as repeats held at the hub, the rest is taken once.
  erp_server_.set_down(true);
  const auto held = killed_after_answer(1, 4, 2);
  ASSERT_FALSE(HasFatalFailure());
  const std::int64_t rows_before = count("SELECT COUNT(*) FROM branch_event");
  const auto first = resend(held.size() - 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_event"), rows_before + static_cast<std::int64_t>(held.size() - 8));
  for (const auto& id : std::vector<std::string>(held.begin() + 4, held.end())) {
    ASSERT_TRUE(first.contains(id)) << id;
    EXPECT_EQ(text_at(first.at(id), "status"), "ok") << json::to_string(first.at(id));
    const json::Value* at_hub = first.at(id).find("at_hub");
    EXPECT_TRUE(at_hub && at_hub->is_bool() && at_hub->as_bool()) << json::to_string(first.at(id));
    EXPECT_EQ(till.recorded().at(id).first, "at_hub");
  }
  expect_kept_once();
  erp_server_.set_down(false);
  ASSERT_TRUE(relayed(held)) << core_->stderr_text();

  // The site up and relayed to before the till comes back: the repeats
  // carry the site's names.
  const auto synced = killed_after_answer(3, 50, 1);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(relayed(synced)) << core_->stderr_text();
  std::map<std::string, std::string> names;  // event id -> the site's name
  for (const auto& e : erp_.accepted()) names[e.event_id] = e.name;
  const auto second = resend(synced.size());
  const auto rec = till.recorded();
  for (const auto& id : synced) {
    ASSERT_TRUE(second.contains(id)) << id;
    EXPECT_EQ(text_at(second.at(id), "status"), "duplicate") << json::to_string(second.at(id));
    EXPECT_EQ(text_at(second.at(id), "name"), names[id]) << id;
    ASSERT_TRUE(rec.contains(id));
    EXPECT_EQ(rec.at(id), std::make_pair(std::string("synced"), names[id]));
  }
  expect_kept_once();

  // Once at the site, in order per document, nothing sent twice.
  const auto site = at_site();
  EXPECT_EQ(site.size(), every.size());
  for (const auto& id : every) EXPECT_EQ(site.contains(id) ? site.at(id) : 0, 1) << id;
  EXPECT_EQ(erp_.duplicates(), 0u);
  EXPECT_EQ(erp_.out_of_order(), 0u);
}

}  // namespace
