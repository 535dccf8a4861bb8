// Guest QR ordering end to end on a stand-alone till: the in-memory ERP over
// loopback HTTPS (its guest-QR feed, the "qr_request" pull and the decisions
// pushed to it), the kitchen's paper on the fake printer, a till killed with
// SIGKILL between the approval's steps, and approvals and rejections of one
// request at once on the outlet hub's service.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <barrier>
#include <thread>

#include <fmt/format.h>

#include "pos_core/erp/http.hpp"
#include "pos_core/erp/pinning.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/sync/pull.hpp"
#include "pos_core/sync/push.hpp"
#include "restaurant_core/printing/connector.hpp"
#include "restaurant_core/qr/record.hpp"
#include "restaurant_core/qr/rules.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/qr/feed.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/service/setup.hpp"
#include "restaurant_testing/kitchen.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/child_process.hpp"
#include "tavelo_testing/fake_erp.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/fake_printer.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using tavelo_testing::parsed;

constexpr std::string_view kE2eWatchKey = "wk-e2e-7f3a";
constexpr std::string_view kQrE2eSettings =
    R"({"enabled":1,"qr":{"enabled":true,"watch_key":"wk-e2e-7f3a","poll_seconds":2,"max_qty":5}})";

// A guest's order for table T1: two burgers and a steak.
json::Value e2e_guest_order(std::string_view name, std::int64_t no, std::string_view table = "T1") {
  return parsed(fmt::format(
      R"({{"name":"{}","kind":"order","status":"pending","request_no":{},"table":"{}","table_label":"Window 1",)"
      R"("guest_name":"Lina","guest_phone":"0500123456","language":"en","lines":[)"
      R"({{"line_no":1,"item_code":"BURGER","item_name":"Chicken Burger","qty":2,"rate":"5.000","amount":"10.000"}},)"
      R"({{"line_no":2,"item_code":"STEAK","item_name":"Rib Eye Steak","qty":"1","rate":"20.000","amount":"20.000"}}],)"
      R"("subtotal":"30.000","total":"30.000","created_at":"2026-01-05 07:00:00"}})",
      name, no, table));
}

qr::QrApproveInput e2e_approval(std::string name, std::vector<qr::QrLineEdit> edits, std::int64_t covers = 4) {
  return {std::move(name), std::move(edits), std::nullopt, covers};
}

pos_core::erp::pinning::TlsClientConfig e2e_pins(const tavelo_testing::FakeErpServer& server) {
  return pos_core::erp::pinning::client_config(pos_core::erp::pinning::PinnedVerifier::pinned(server.fingerprint()));
}

// The site on loopback HTTPS; the till's transport, secret and QR feed
// pointed at it with its certificate pinned.
struct QrE2eSite {
  tavelo_testing::FakeErpServer server;
  tavelo_testing::FakeErp erp{server};

  QrE2eSite() { erp.set_qr_watch_key(std::string(kE2eWatchKey)); }

  void connect(restaurant_testing::Service& s) {
    s.exec("UPDATE device_profile SET server_url = '" + server.url() + "'");
    pos_core::erp::http::Timeouts timeouts;
    timeouts.call = timeouts.push = timeouts.connect = std::chrono::milliseconds(10'000);
    pos_core::erp::http::HttpTransportFactory factory(identifiers().method_prefixes, timeouts, e2e_pins(server));
    auto transport = factory.create(server.url(), {"k3y", "s3cr3t"});
    ASSERT_TRUE(transport);
    s.restaurant().app().set_transport(*transport);
    s.restaurant().set_qr_feed(std::make_shared<HttpQrFeed>(e2e_pins(server)));
  }
};

pos_core::sync::PushOutcome e2e_push(Restaurant& r) {
  pos_core::sync::SyncHooks hooks;
  return pos_core::sync::push_now(pos_core::sync::SyncCtx{r.app(), hooks});
}

void e2e_pull(Restaurant& r) {
  pos_core::sync::SyncHooks hooks;
  auto device = r.app().with_db([](pos_core::db::Connection& c) { return pos_core::repo::device::load(c); });
  ASSERT_TRUE(device && *device);
  auto transport = r.app().transport();
  ASSERT_TRUE(transport);
  pos_core::sync::pull_phase(pos_core::sync::SyncCtx{r.app(), hooks}, *transport, (*device)->device_id);
}

void e2e_sign_in(Restaurant& r) {
  ASSERT_TRUE(r.app().with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
    tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
    return {};
  }));
  r.app().refresh_session();
  ASSERT_TRUE(r.app().unlock("sara", "2468"));
}

// The same for a till started again over its folder (the PIN is sealed with
// each run's own keys); ends the process when it cannot.
void e2e_sign_in_here(Restaurant& r) {
  auto added = r.app().with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
    tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
    return {};
  });
  r.app().refresh_session();
  if (!added || !r.app().unlock("sara", "2468")) _exit(3);
}

std::string e2e_printer_json(std::uint16_t port) {
  return fmt::format(R"([{{"name":"Grill printer","connection":"network","host":"127.0.0.1","port":{},"profile":{}}}])",
                     port, json::to_string(json::to_value(pos_core::escpos::preset_80())));
}

// A guest's order placed on the site is listed after one feed pass,
// approved with one line lowered and one raised within "max_qty" into the
// dine-in order "qr-<name>", fired at once onto the Grill's paper; its one
// "approve" event reaches the site, whose answer settles the request, and
// the site's next copies, pulled and fed, change nothing more.
TEST(QrE2E, AGuestOrderIsListedApprovedPrintedAndSettledByTheSite) {
  auto paper = tavelo_testing::FakePrinter::start();
  restaurant_testing::KitchenTill till(std::make_shared<printing::TcpConnector>(), kQrE2eSettings);
  auto& s = till.service();
  Restaurant& r = till.restaurant();
  till.patch_station("Grill", R"({"items":["BURGER","STEAK"],"printer_name":"Grill printer"})");
  till.set_printers(e2e_printer_json(paper->port()));
  e2e_sign_in(r);
  QrE2eSite site;
  site.connect(s);
  site.erp.place_qr(e2e_guest_order("QR-0007", 7));

  auto before = r.qr_list();
  ASSERT_TRUE(before) << before.error().message;
  EXPECT_TRUE(before->empty());
  auto pass = r.qr_feed_once();
  ASSERT_TRUE(pass) << pass.error().message;
  auto listed = r.qr_list();
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "QR-0007");
  EXPECT_EQ((*listed)[0].status, "pending");
  EXPECT_EQ((*listed)[0].lines.size(), 2u);
  EXPECT_EQ(site.erp.qr_feed_queries(), (std::vector<std::string>{"k=wk-e2e-7f3a"}));
  EXPECT_FALSE(site.erp.qr_feed_authorized());

  // A line raised above "max_qty" is refused before anything changes.
  auto over = r.qr_approve(e2e_approval("QR-0007", {{2, "6"}}));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "line 2: at most 5 of one dish");

  auto approved = r.qr_approve(e2e_approval("QR-0007", {{1, "1"}, {2, "3"}}));
  ASSERT_TRUE(approved) << approved.error().message;
  const record::OrderRecord& order = approved->order;
  EXPECT_EQ(order.local_id, "qr-QR-0007");
  EXPECT_EQ(order.order_type, "dine_in");
  EXPECT_EQ(order.table, "T1");
  EXPECT_EQ(order.covers, 4);
  EXPECT_EQ(order.customer_name, "Lina");
  EXPECT_EQ(order.customer_phone, "0500123456");
  ASSERT_EQ(order.lines.size(), 2u);
  EXPECT_EQ(order.lines[0].line_id, "qr-QR-0007-1");
  EXPECT_EQ(order.lines[0].qty, "1");
  EXPECT_EQ(order.lines[1].line_id, "qr-QR-0007-2");
  EXPECT_EQ(order.lines[1].qty, "3");
  for (const auto& line : order.lines) EXPECT_NE(line.status, "new") << line.line_id;
  EXPECT_EQ(approved->fire_error, std::nullopt);
  ASSERT_EQ(approved->printed.size(), 1u);
  EXPECT_TRUE(approved->printed[0].ok) << approved->printed[0].problem.value_or("");
  EXPECT_EQ(approved->printed[0].printer, "Grill printer");
  ASSERT_TRUE(paper->wait_closed(1, std::chrono::seconds(20)));
  ASSERT_EQ(paper->connections().size(), 1u);
  EXPECT_FALSE(paper->connections()[0].bytes.empty());
  EXPECT_EQ(approved->request.status, "approved");
  EXPECT_TRUE(approved->request.pending_sync);

  const std::string qr_events = "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo QR Request'";
  EXPECT_EQ(s.count(qr_events), 1);
  ASSERT_EQ(e2e_push(r), pos_core::sync::PushOutcome::Pushed);
  std::vector<tavelo_testing::PushedEvent> decisions;
  for (const auto& e : site.erp.accepted())
    if (e.aggregate_type == "Tavelo QR Request") decisions.push_back(e);
  ASSERT_EQ(decisions.size(), 1u);
  EXPECT_EQ(decisions[0].operation, "approve");
  EXPECT_EQ(decisions[0].local_id, "QR-0007");
  EXPECT_EQ(json::to_string(*decisions[0].payload.find("lines")),
            R"([{"line_id":"qr-QR-0007-1","line_no":1,"qty":"1"},{"line_id":"qr-QR-0007-2","line_no":2,"qty":"3"}])");
  EXPECT_EQ(decisions[0].payload.find("order_local_id")->as_string(), "qr-QR-0007");
  EXPECT_EQ(decisions[0].payload.find("decided_by")->as_string(), "sara");

  // The site's answer clears the local decision.
  EXPECT_EQ(s.text("SELECT status || '|' || coalesce(local_status, '-') FROM rest_qr WHERE name = 'QR-0007'"),
            "approved|-");
  auto settled = r.qr_view("QR-0007");
  ASSERT_TRUE(settled) << settled.error().message;
  EXPECT_EQ(settled->status, "approved");
  EXPECT_FALSE(settled->pending_sync);

  const std::string order_before = s.text("SELECT state_json FROM rest_order WHERE local_id = 'qr-QR-0007'");
  const auto accepted_before = site.erp.accepted().size();
  // The site's decided copy, pulled and then fed.
  e2e_pull(r);
  ASSERT_TRUE(r.qr_feed_once());
  auto after = r.qr_view("QR-0007");
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(after->status, "approved");
  EXPECT_EQ(after->order_local_id, "qr-QR-0007");
  EXPECT_EQ(after->decided_by, "sara");
  EXPECT_FALSE(after->pending_sync);
  EXPECT_EQ(s.count(qr_events), 1);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM rest_order"), 1);
  EXPECT_EQ(s.text("SELECT state_json FROM rest_order WHERE local_id = 'qr-QR-0007'"), order_before);
  e2e_push(r);
  EXPECT_EQ(site.erp.accepted().size(), accepted_before);
  auto again = r.qr_approve(e2e_approval("QR-0007", {}));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Conflict: QR order #7 is already approved by sara");
  EXPECT_EQ(paper->connections().size(), 1u);
}

// One copy arriving by the feed and by the pull, in either order, is
// written once: its row, first-seen and last-written times stay as the first
// arrival left them and the screens hear of it once.
TEST(QrE2E, TheSameRequestByFeedAndByPullIsWrittenOnce) {
  for (const bool feed_first : {true, false}) {
    SCOPED_TRACE(feed_first ? "feed, then pull" : "pull, then feed");
    restaurant_testing::Service s(kQrE2eSettings);
    QrE2eSite site;
    site.connect(s);
    site.erp.place_qr(e2e_guest_order("QR-0009", 9));
    s.sink().clear();
    if (feed_first)
      ASSERT_TRUE(s.restaurant().qr_feed_once());
    else
      e2e_pull(s.restaurant());
    s.restaurant().observer().flush_qr();
    const std::string written = "SELECT first_seen || '|' || updated_at || '|' || modified FROM rest_qr";
    const std::string first = s.text(written);
    ASSERT_EQ(s.count("SELECT COUNT(*) FROM rest_qr"), 1);
    EXPECT_EQ(s.sink().events_of("qr://changed").size(), 1u);
    s.clock().advance(std::chrono::seconds(5));
    if (feed_first)
      e2e_pull(s.restaurant());
    else
      ASSERT_TRUE(s.restaurant().qr_feed_once());
    s.restaurant().observer().flush_qr();
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM rest_qr"), 1);
    EXPECT_EQ(s.text(written), first);
    EXPECT_EQ(s.sink().events_of("qr://changed").size(), 1u);
  }
}

// A feed answer of exactly `bytes` bytes: {"message": {"ok", "v", "requests": [], "pad"}}.
std::string e2e_feed_body(std::size_t bytes, std::int64_t version) {
  const std::string head = R"({"message":{"ok":true,"v":)" + std::to_string(version) + R"(,"requests":[],"pad":")";
  const std::string tail = "\"}}";
  return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

// Each fault of the site's feed fails the pass with its text, never naming
// the watch key; the stored request and the cursor stay as they were (the
// next pass asks from the same version), and the next good answer is taken.
TEST(QrE2E, FeedFaultsFailThePassAndKeepStoreAndCursor) {
  restaurant_testing::Service s(kQrE2eSettings);
  QrE2eSite site;
  site.connect(s);
  site.erp.place_qr(e2e_guest_order("QR-0021", 21));
  ASSERT_TRUE(s.restaurant().qr_feed_once());
  const std::string stored = "SELECT name || '|' || status || '|' || updated_at || '|' || record_json FROM rest_qr";
  const std::string before = s.text(stored);
  const std::string method = "tavelo_restaurant.api.qr.device_feed";
  struct Fault {
    std::string what;
    tavelo_testing::FakeReply reply;
    std::string message;  // the start of the pass's error
  };
  const std::vector<Fault> faults = {
      {"a server error", tavelo_testing::FakeReply::text(500, "<html>down</html>"), "QR feed answered 500"},
      {"a redirect", tavelo_testing::FakeReply::text(302, "").with_header("Location", site.server.url() + "/elsewhere"),
       "QR feed answered 302"},
      {"one byte too many", tavelo_testing::FakeReply::text(200, e2e_feed_body(2'097'153, 99), "application/json"),
       "QR feed answer too large"},
      {"not JSON", tavelo_testing::FakeReply::text(200, "<html>maintenance</html>"), "QR feed: "},
      {"refused", tavelo_testing::FakeReply::json(200, parsed(R"({"message":{"ok":false}})")), "QR feed: refused"},
      {"silent past 8 s", tavelo_testing::FakeReply::message(parsed(R"({"ok":true,"v":99,"requests":[]})"))
                              .after(std::chrono::milliseconds(9'500)),
       ""},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    site.server.script(method, {f.reply});
    auto pass = s.restaurant().qr_feed_once();
    ASSERT_FALSE(pass);
    EXPECT_EQ(pass.error().message.rfind(f.message, 0), 0u) << pass.error().message;
    EXPECT_EQ(pass.error().message.find(kE2eWatchKey), std::string::npos) << pass.error().message;
    EXPECT_EQ(s.text(stored), before);
  }
  // Every faulted pass asked from the cursor of the first answer; none followed the redirect.
  const auto asked = site.server.requests_for(method);
  ASSERT_EQ(asked.size(), 1 + faults.size());
  for (std::size_t i = 1; i < asked.size(); ++i) EXPECT_EQ(asked[i].query, asked[1].query);
  EXPECT_NE(asked[1].query.find("&v="), std::string::npos) << asked[1].query;
  for (const auto& r : site.server.requests()) EXPECT_NE(r.target.rfind("/elsewhere", 0), 0u);

  // An answer of exactly 2 MiB is taken, its cursor with it.
  site.server.script(method, {tavelo_testing::FakeReply::text(200, e2e_feed_body(2'097'152, 77), "application/json")});
  auto full = s.restaurant().qr_feed_once();
  ASSERT_TRUE(full) << full.error().message;
  ASSERT_TRUE(s.restaurant().qr_feed_once());
  EXPECT_NE(site.server.requests_for(method).back().query.find("&v=77"), std::string::npos);
  EXPECT_EQ(s.text(stored), before);
}

// The till is killed with SIGKILL between two of the approval's steps (a
// step that cannot be written stops it there, as a crash leaves it) and
// started again over the same folder: a second approval completes the
// request with the same order and line ids, no line twice, one decision
// event, every line fired.
struct CrashCut {
  std::string between;
  std::string trigger_when;   // the outbox insert that cannot be written
  std::string status_after;   // the request's status in force after the crash
  std::int64_t decisions_after = 0;
};

TEST(QrE2E, ACrashBetweenTheApprovalsStepsIsCompletedByASecondApproval) {
  const std::vector<CrashCut> cuts = {
      {"the order and the decision", "NEW.aggregate_type = 'Tavelo QR Request'", "pending", 0},
      {"the decision and the fire", "NEW.operation = 'fire'", "approved", 1},
  };
  for (const CrashCut& c : cuts) {
    SCOPED_TRACE("between " + c.between);
    tavelo_testing::TempDir dir;
    {
      restaurant_testing::ServiceStarter starter;
      auto started = starter.start(dir.path());
      ASSERT_TRUE(started) << started.error().message;
      auto seeded = (*started)->app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
        restaurant_testing::seed_outlet(conn, starter.clock->now(), parsed(kQrE2eSettings));
        restaurant_testing::add_master(conn, "restaurant_table", R"({"name":"T1","seats":4,"active":1})",
                                       starter.clock->now());
        TRY(conn.exec(restaurant_testing::catalogue_item_sql("BURGER", "500") +
                      restaurant_testing::catalogue_item_sql("STEAK", "2000")));
        auto stored = qr::upsert(conn, e2e_guest_order("QR-0011", 11), starter.clock->now());
        if (!stored) return std::unexpected(error::to_core(stored.error()));
        return conn.exec("CREATE TRIGGER qr_e2e_cut BEFORE INSERT ON sync_outbox WHEN " + c.trigger_when +
                         " BEGIN SELECT RAISE(ABORT, 'cut'); END;");
      });
      ASSERT_TRUE(seeded) << seeded.error().message;
    }
    const auto child = tavelo_testing::kill_after_lines(1, std::chrono::microseconds(0), [&](int fd) {
      restaurant_testing::ServiceStarter starter;
      auto started = starter.start(dir.path());
      if (!started) _exit(2);
      Restaurant& r = **started;
      e2e_sign_in_here(r);
      auto cut = r.qr_approve(e2e_approval("QR-0011", {{1, "1"}}));
      const std::string line = (cut ? cut->fire_error.value_or("fired") : cut.error().message) + "\n";
      if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(5);
      for (int i = 0; i < 600; ++i) pause();  // bounded; killed at once
      _exit(6);
    });
    ASSERT_TRUE(child.killed) << child.end();
    ASSERT_EQ(child.lines.size(), 1u);
    EXPECT_NE(child.lines[0].find("cut"), std::string::npos) << child.lines[0];

    restaurant_testing::ServiceStarter starter;
    auto started = starter.start(dir.path());
    ASSERT_TRUE(started) << started.error().message;
    Restaurant& r = **started;
    auto count = [&](const std::string& sql) {
      auto v = r.app().with_db([&](pos_core::db::Connection& conn) { return conn.query_int64(sql); });
      EXPECT_TRUE(v) << sql;
      return v && *v ? **v : -1;
    };
    const std::string decisions = "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo QR Request'";
    EXPECT_EQ(count("SELECT COUNT(*) FROM rest_order WHERE local_id = 'qr-QR-0011'"), 1);
    EXPECT_EQ(count(decisions), c.decisions_after);
    auto stopped = r.qr_view("QR-0011");
    ASSERT_TRUE(stopped) << stopped.error().message;
    EXPECT_EQ(stopped->status, c.status_after);
    auto unsent = r.get_order_local("qr-QR-0011");
    ASSERT_TRUE(unsent) << unsent.error().message;
    for (const auto& line : unsent->lines) EXPECT_EQ(line.status, "new") << line.line_id;
    ASSERT_TRUE(r.app().with_db([](pos_core::db::Connection& conn) { return conn.exec("DROP TRIGGER qr_e2e_cut"); }));

    e2e_sign_in(r);
    auto second = r.qr_approve(e2e_approval("QR-0011", {{1, "1"}}));
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(second->order.local_id, "qr-QR-0011");
    ASSERT_EQ(second->order.lines.size(), 2u);
    EXPECT_EQ(second->order.lines[0].line_id, "qr-QR-0011-1");
    EXPECT_EQ(second->order.lines[0].qty, "1");
    EXPECT_EQ(second->order.lines[1].line_id, "qr-QR-0011-2");
    for (const auto& line : second->order.lines) EXPECT_NE(line.status, "new") << line.line_id;
    EXPECT_EQ(second->fire_error, std::nullopt);
    EXPECT_EQ(second->request.status, "approved");
    EXPECT_EQ(count("SELECT COUNT(*) FROM rest_order"), 1);
    EXPECT_EQ(count(decisions), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_local_id = 'qr-QR-0011' AND operation = 'create'"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_local_id = 'qr-QR-0011' AND operation = 'fire'"),
              1);
    // Decided and sent: a third approval is the conflict it always was.
    auto third = r.qr_approve(e2e_approval("QR-0011", {}));
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().message, "Conflict: QR order #11 is already approved by sara");
  }
}

// An approval whose fire could not be written stands decided with its dishes
// unsent. Its decision reaches the site, and the site's decided copy, pulled
// and fed, takes the place of the one kept here before staff approve again:
// the second approval still sends the decided dishes to the kitchen, with no
// second decision, into the request's own order or the open order chosen.
TEST(QrE2E, AnApprovalStoppedBeforeItsFireIsCompletedAfterTheSitesCopyTookOver) {
  struct Case {
    std::string what;
    std::optional<std::string> target;  // the open order of the table chosen, or the request's own
  };
  const Case cases[] = {{"its own order", std::nullopt}, {"an open order of the table", "O-T1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto paper = tavelo_testing::FakePrinter::start();
    restaurant_testing::KitchenTill till(std::make_shared<printing::TcpConnector>(), kQrE2eSettings);
    auto& s = till.service();
    Restaurant& r = till.restaurant();
    till.patch_station("Grill", R"({"items":["BURGER","STEAK"],"printer_name":"Grill printer"})");
    till.set_printers(e2e_printer_json(paper->port()));
    e2e_sign_in(r);
    QrE2eSite site;
    site.connect(s);
    site.erp.place_qr(e2e_guest_order("QR-0012", 12));
    ASSERT_TRUE(r.qr_feed_once());
    const std::string order_id = c.target.value_or("qr-QR-0012");
    if (c.target) {
      ASSERT_TRUE(order_create(r, parsed(R"({"local_id":"O-T1","order_type":"dine_in","table":"T1","items":[)"
                                         R"({"line_id":"L1","item_code":"STEAK","qty":"1","rate":"20"}]})")));
    }
    const qr::QrApproveInput input{"QR-0012", std::vector<qr::QrLineEdit>{{1, "1"}}, c.target, 2};

    s.exec("CREATE TRIGGER qr_e2e_cut BEFORE INSERT ON sync_outbox WHEN NEW.operation = 'fire' "
           "BEGIN SELECT RAISE(ABORT, 'cut'); END;");
    auto first = r.qr_approve(input);
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(first->fire_error);
    EXPECT_NE(first->fire_error->find("cut"), std::string::npos) << *first->fire_error;
    s.exec("DROP TRIGGER qr_e2e_cut");
    const std::string unsent = "SELECT COUNT(*) FROM rest_order o, json_each(o.state_json, '$.lines') l WHERE "
                               "o.local_id = '" + order_id + "' AND json_extract(l.value, '$.status') = 'new' AND "
                               "json_extract(l.value, '$.line_id') LIKE 'qr-QR-0012-%'";
    EXPECT_EQ(s.count(unsent), 2);

    // The site takes the decision; its copy then replaces the one kept here.
    ASSERT_EQ(e2e_push(r), pos_core::sync::PushOutcome::Pushed);
    e2e_pull(r);
    ASSERT_TRUE(r.qr_feed_once());
    EXPECT_EQ(s.text("SELECT status || '|' || coalesce(local_status, '-') || '|' || coalesce(decision_json, '-') "
                     "FROM rest_qr WHERE name = 'QR-0012'"),
              "approved|-|-");
    const auto site_decisions = [&] {
      std::size_t n = 0;
      for (const auto& e : site.erp.accepted()) n += e.aggregate_type == "Tavelo QR Request" ? 1 : 0;
      return n;
    };
    EXPECT_EQ(site_decisions(), 1u);

    auto second = r.qr_approve(input);
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(second->fire_error, std::nullopt);
    EXPECT_EQ(second->order.local_id, order_id);
    for (const auto& line : second->order.lines) {
      if (!line.line_id.starts_with("qr-QR-0012-")) continue;
      EXPECT_NE(line.status, "new") << line.line_id;
    }
    EXPECT_EQ(s.count(unsent), 0);
    ASSERT_EQ(second->printed.size(), 1u);
    EXPECT_TRUE(second->printed[0].ok) << second->printed[0].problem.value_or("");
    ASSERT_TRUE(paper->wait_closed(1, std::chrono::seconds(20)));
    EXPECT_EQ(second->request.status, "approved");
    EXPECT_EQ(second->request.decided_by, "sara");
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo QR Request'"), 1);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_local_id = '" + order_id +
                      "' AND operation = 'fire'"),
              1);
    e2e_push(r);
    EXPECT_EQ(site_decisions(), 1u);
    // Decided and sent: a third approval is the conflict it always was.
    auto third = r.qr_approve(input);
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().message, "Conflict: QR order #12 is already approved by sara");
    EXPECT_EQ(paper->connections().size(), 1u);
  }
}

// On the outlet hub's service, a paired till's approval (relayed with its
// user) and the hub's own rejection of one request arrive at once, 50 times:
// one decision and one event each time, the other caller told the first
// status and who took it, and an order only where the approval won.
TEST(QrE2E, AnApprovalAndARejectionAtOnceDecideOnce) {
  constexpr int kRounds = 50;
  restaurant_testing::Service s(kQrE2eSettings);
  Restaurant& r = s.restaurant();
  ASSERT_TRUE(r.app().with_db([&](pos_core::db::Connection& c) -> pos_core::Result<void> {
    tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Waiter"}});
    tavelo_testing::add_cashier(c, {"omar", "Omar", "1357", {"Cashier"}});
    // A table for each request: an approval opens the table's order.
    for (int i = 1; i <= kRounds; ++i)
      restaurant_testing::add_master(c, "restaurant_table", fmt::format(R"({{"name":"R{}","active":1}})", i),
                                     s.clock().now());
    return {};
  }));
  r.app().refresh_session();
  ASSERT_TRUE(r.app().unlock("omar", "1357"));
  pos_core::types::BranchStatus branch;
  branch.role = pos_core::types::TillRole::Hub;
  r.observer().set_branch(branch);
  ASSERT_TRUE(r.db([&](pos_core::db::Connection& conn) -> RestResult<bool> {
    for (int i = 1; i <= kRounds; ++i) 
      TRY(qr::upsert(conn, e2e_guest_order(fmt::format("QR-R{}", i), i, fmt::format("R{}", i)), s.clock().now()));
    return true;
  }));

  int approvals = 0;
  for (int i = 1; i <= kRounds; ++i) {
    const std::string name = fmt::format("QR-R{}", i);
    json::Value params = json::Value::object();
    params.push_member("input", qr::to_json(e2e_approval(name, {{1, "1"}})));
    params.push_member("user", "sara");
    std::barrier start(2);
    RestResult<json::Value> approved = error::fail(RestError(ErrorCode::Internal, "not run"));
    RestResult<qr::QrRequestView> rejected = error::fail(RestError(ErrorCode::Internal, "not run"));
    {
      std::jthread till([&] {
        start.arrive_and_wait();
        approved = r.hub_qr("qr_approve", params);
      });
      start.arrive_and_wait();
      rejected = r.qr_reject(name, "the kitchen is closing");
    }
    ASSERT_NE(approved.has_value(), rejected.has_value()) << name;
    const std::string events = "SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo QR Request' AND "
                               "aggregate_local_id = '" + name + "'";
    EXPECT_EQ(s.count(events), 1) << name;
    const std::string orders = "SELECT COUNT(*) FROM rest_order WHERE local_id = 'qr-" + name + "'";
    const std::string in_force = "SELECT local_status FROM rest_qr WHERE name = '" + name + "'";
    if (approved) {
      ++approvals;
      EXPECT_EQ(rejected.error().kind, ErrorCode::Conflict);
      EXPECT_EQ(rejected.error().message, fmt::format("Conflict: QR order #{} is already approved by sara", i));
      EXPECT_EQ(s.text(in_force), "approved");
      EXPECT_EQ(s.count(orders), 1) << name;
    } else {
      EXPECT_EQ(approved.error().kind, ErrorCode::Conflict);
      EXPECT_EQ(approved.error().message, fmt::format("Conflict: QR order #{} is already rejected by omar", i));
      EXPECT_EQ(s.text(in_force), "rejected");
      EXPECT_EQ(s.count(orders), 0) << name;
    }
  }
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Tavelo QR Request'"), kRounds);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM rest_order"), approvals);
}

}  // namespace
}  // namespace restaurant_core::service
