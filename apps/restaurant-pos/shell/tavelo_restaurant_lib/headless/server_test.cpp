// The headless core as a program: started with a fresh home folder, driven
// over its loopback port.
#include "tavelo_restaurant_lib/headless/server.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <fstream>
#include <thread>

#include "tavelo_testing/headless_core.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace tavelo_restaurant_lib::headless {
namespace {

namespace fs = std::filesystem;
using tavelo_testing::CoreOptions;
using tavelo_testing::HeadlessCore;
using namespace std::chrono_literals;

const fs::path kProgram = TAVELO_HEADLESS_CORE;

HeadlessCore launched(CoreOptions options = {}) {
  auto core = HeadlessCore::launch(kProgram, std::move(options));
  if (!core) throw std::runtime_error(core.error());
  return std::move(*core);
}

std::vector<std::string> log_lines(const HeadlessCore& core) {
  std::vector<std::string> lines;
  for (const auto& e : fs::directory_iterator(core.log_dir())) {
    std::ifstream in(e.path());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  return lines;
}

TEST(HeadlessCore, StartsOnAnEmptyHomeAndAnswers) {
  HeadlessCore core = launched();
  EXPECT_EQ(core.call("shell_info"),
            R"({"ok":true,"value":{"appVersion":"0.11.2","platform":"linux","mode":"pos","backendReady":true}})");
  EXPECT_EQ(core.call("Order_create"), R"({"ok":false,"error":"Command Order_create not found"})");
  EXPECT_EQ(core.call("quote_bill", R"({"payload":{}})"),
            R"({"ok":false,"error":{"code":"unavailable","message":"quote_bill is not available yet"}})");
  // The service answers: a till not set up takes no order.
  EXPECT_EQ(core.call("order_create", R"({"payload":{"local_id":"O-1"}})"),
            R"({"ok":false,"error":{"code":"not_configured","message":"Set up this till with an outlet first"}})");
  EXPECT_EQ(core.call("log_folder"), R"({"ok":true,"value":")" + core.log_dir().string() + R"("})");
  EXPECT_TRUE(fs::is_regular_file(core.data_dir() / "tavelo-restaurant.db"));
  // The log begins with the start line; nothing of the token is in it.
  const auto lines = log_lines(core);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find(" INFO tavelo_restaurant_lib::logging: tavelo restaurant started version=\"0.11.2\""), std::string::npos)
      << lines[0];
  for (const auto& line : lines) EXPECT_EQ(line.find(core.token()), std::string::npos) << line;
  EXPECT_EQ(core.stop(), 0);
}

TEST(HeadlessCore, TheModeFromTheArgumentOrTheEnvironment) {
  const std::pair<CoreOptions, const char*> cases[] = {
      {CoreOptions{.args = {"--kds"}}, "kds"},
      {CoreOptions{.env = {{"TAVELO_MODE", "KdS"}}}, "kds"},
      {CoreOptions{.env = {{"TAVELO_MODE", "kds "}}}, "pos"},
  };
  for (const auto& [options, mode] : cases) {
    HeadlessCore core = launched(options);
    auto info = core.call("shell_info");
    ASSERT_TRUE(info) << info.error();
    EXPECT_NE(info->find(std::string("\"mode\":\"") + mode + "\""), std::string::npos) << *info;
  }
}

TEST(HeadlessCore, EveryRequestNeedsTheToken) {
  tavelo_testing::TempDir bin;
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (bin / "opened").string() << "\"\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  HeadlessCore core = launched(CoreOptions{.env = {{"PATH", bin.path().string() + ":/usr/bin:/bin"}}});
  fs::remove_all(core.log_dir());

  const std::string open = R"({"name":"open_log_folder","args":{}})";
  for (const auto& [method, target, body] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"POST", "/__tavelo__/invoke", open},
           {"GET", "/", ""},
           {"GET", "/__tavelo__/events", ""},
           {"GET", "/__tavelo__/bridge.js", ""}}) {
    auto r = core.request(method, target, body, false);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 401u) << target;
  }
  auto wrong = tavelo_testing::http_request(core.port(), "POST", "/__tavelo__/invoke", open,
                                            {{"Authorization", "Bearer " + std::string(64, '0')},
                                             {"Cookie", "tavelo_token=" + core.token().substr(1)}});
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401u);
  // Nothing ran: the folder is still gone and nothing was opened.
  EXPECT_FALSE(fs::exists(core.log_dir()));
  EXPECT_FALSE(fs::exists(bin / "opened"));

  EXPECT_EQ(core.call("open_log_folder"), R"({"ok":true,"value":null})");
  EXPECT_TRUE(fs::is_directory(core.log_dir()));
  std::string opened;
  for (int i = 0; i < 1000 && opened.empty(); ++i) {
    std::ifstream in(bin / "opened");
    std::getline(in, opened);
    if (opened.empty()) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(opened, core.log_dir().string());
}

TEST(HeadlessCore, TheAddressesTokenBecomesACookie) {
  HeadlessCore core = launched();
  auto first = tavelo_testing::http_request(core.port(), "GET", "/?token=" + core.token() + "&lang=ar");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->status, 303u);
  EXPECT_EQ(first->headers["location"], "/?lang=ar");
  const std::string cookie = first->headers["set-cookie"];
  EXPECT_EQ(cookie, "tavelo_token=" + core.token() + "; Path=/; HttpOnly; SameSite=Strict");
  auto next = tavelo_testing::http_request(core.port(), "POST", "/__tavelo__/invoke", R"({"name":"shell_info"})",
                                           {{"Cookie", "theme=dark; " + cookie.substr(0, cookie.find(';'))}});
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200u);
  EXPECT_EQ(next->headers["content-type"], "application/json");
  // A POST cannot use the query.
  auto posted = tavelo_testing::http_request(core.port(), "POST", "/__tavelo__/invoke?token=" + core.token(),
                                             R"({"name":"shell_info"})");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 401u);
}

TEST(HeadlessCore, PagesCarryThePolicyAndTheBridge) {
  HeadlessCore core = launched();
  auto bridge = core.request("GET", "/__tavelo__/bridge.js");
  ASSERT_TRUE(bridge);
  EXPECT_EQ(bridge->status, 200u);
  EXPECT_NE(bridge->body.find("__TAVELO_SHELL__"), std::string::npos);
  EXPECT_EQ(bridge->headers["content-security-policy"],
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
            "connect-src 'self'");
  auto page = core.request("GET", "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->headers["content-security-policy"], bridge->headers["content-security-policy"]);
  if (page->status == 404u) GTEST_SKIP() << "this build has no web front ends";
  EXPECT_EQ(page->status, 200u);
  EXPECT_NE(page->body.find("<head><script src=\"/__tavelo__/bridge.js\"></script>"), std::string::npos);
  EXPECT_EQ(core.request("GET", "/nothing/here.js")->status, 404u);
}

TEST(HeadlessCore, EventsStreamToTheBrowser) {
  HeadlessCore core = launched();
  namespace asio = boost::asio;
  asio::io_context ioc;
  asio::ip::tcp::socket socket(ioc);
  socket.connect({asio::ip::address_v4::loopback(), core.port()});
  timeval limit{10, 0};
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const std::string req = "GET /__tavelo__/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                          core.token() + "\r\n\r\n";
  asio::write(socket, asio::buffer(req));
  asio::streambuf buf;
  asio::read_until(socket, buf, ": connected\n\n");
  std::string head(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
  EXPECT_NE(head.find("Content-Type: text/event-stream"), std::string::npos) << head;
  buf.consume(buf.size());

  // A check on a till that is not registered ends in the error at once.
  // Other events (the link status the sync loop reports as it starts) may
  // come first; the update's status is among the next few frames.
  auto status = core.call("check_for_update");
  ASSERT_TRUE(status) << status.error();
  std::string frame;
  for (int n = 0; n < 20 && !frame.starts_with("event: update://status\n"); ++n) {
    boost::system::error_code ec;
    const std::size_t size = asio::read_until(socket, buf, "\n\n", ec);
    ASSERT_FALSE(ec) << ec.message();
    frame.assign(asio::buffers_begin(buf.data()), asio::buffers_begin(buf.data()) + static_cast<std::ptrdiff_t>(size));
    buf.consume(size);
  }
  EXPECT_EQ(frame,
            "event: update://status\ndata: {\"currentVersion\":\"0.11.2\",\"state\":\"error\",\"version\":null,"
            "\"notes\":null,\"pubDate\":null,\"progress\":null,\"lastCheckedAt\":null,"
            "\"error\":\"Connect and register this device first\"}\n\n");
}

TEST(HeadlessCore, AStartThatFailsEndsWithStatus101) {
  tavelo_testing::TempDir home;
  fs::create_directories(home / "data");
  std::ofstream(home / "data" / "com.tavelo.restaurant") << "a file where the data folder goes";
  const auto [status, err] = HeadlessCore::run_to_end(kProgram, CoreOptions{.home = home.path()});
  EXPECT_EQ(status, 101);
  EXPECT_NE(err.find("Failed to setup app: error encountered during setup hook: io error: "), std::string::npos) << err;
  std::string log;
  for (const auto& e : fs::directory_iterator(home / "state" / "com.tavelo.restaurant" / "logs")) {
    std::ifstream in(e.path());
    log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(log.find(" ERROR tavelo_restaurant_lib::logging: panic: Failed to setup app: error encountered during setup hook: io "
                     "error: "),
            std::string::npos)
      << log;
}

TEST(HeadlessCore, ALogFolderThatCannotBeMadeDoesNotStopTheStart) {
  tavelo_testing::TempDir home;
  std::ofstream(home / "state") << "a file where the log folders go";
  HeadlessCore core = launched(CoreOptions{.home = home.path()});
  EXPECT_TRUE(core.call("shell_info"));
  EXPECT_EQ(core.stop(), 0);
}

}  // namespace
}  // namespace tavelo_restaurant_lib::headless
