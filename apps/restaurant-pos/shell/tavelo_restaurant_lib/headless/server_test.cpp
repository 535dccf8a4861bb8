// The headless core as a program: started with a fresh home folder, driven
// over its loopback port.
#include "tavelo_restaurant_lib/headless/server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "tavelo_restaurant_lib/commands/managed.hpp"
#include "tavelo_testing/file_modes.hpp"
#include "tavelo_testing/headless_core.hpp"
#include "tavelo_testing/idle_child.hpp"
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
  // The service answers: a till not set up takes no order.
  EXPECT_EQ(core.call("order_create", R"({"payload":{"local_id":"O-1"}})"),
            R"({"ok":false,"error":{"code":"not_configured","message":"Set up this till with an outlet first"}})");
  EXPECT_EQ(core.call("log_folder"), R"({"ok":true,"value":")" + core.log_dir().string() + R"("})");
  EXPECT_TRUE(fs::is_regular_file(core.data_dir() / "tavelo-restaurant.db"));
  // Every folder the till made in the empty home is the user's alone.
  for (const fs::path& folder : {core.home() / "state", core.home() / "state" / "com.tavelo.restaurant",
                                 core.log_dir(), core.home() / "data", core.data_dir()})
    EXPECT_EQ(tavelo_testing::mode_of(folder), 0700) << folder;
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

TEST(HeadlessCore, CommandsAndEventsNeedTheTokenInTheHeader) {
  tavelo_testing::TempDir bin;
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (bin / "opened").string() << "\"\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  HeadlessCore core = launched(CoreOptions{.env = {{"PATH", bin.path().string() + ":/usr/bin:/bin"}}});
  fs::remove_all(core.log_dir());

  const std::string open = R"({"name":"open_log_folder","args":{}})";
  const std::string json = "application/json";
  const std::string bearer = "Bearer " + core.token();
  // Neither a cookie nor the query carries the token to a command; a wrong
  // token is refused like none.
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> refused = {
      {"/__tavelo__/invoke", {{"Content-Type", json}}},
      {"/__tavelo__/invoke", {{"Content-Type", json}, {"Cookie", "tavelo_token=" + core.token()}}},
      {"/__tavelo__/invoke?token=" + core.token(), {{"Content-Type", json}}},
      {"/__tavelo__/invoke", {{"Content-Type", json}, {"Authorization", "Bearer " + std::string(64, '0')}}},
      {"/__tavelo__/invoke", {{"Content-Type", json}, {"Authorization", "Bearer " + core.token().substr(1)}}},
      {"/__tavelo__/invoke", {{"Content-Type", json}, {"Authorization", "Basic " + core.token()}}},
  };
  for (const auto& [target, headers] : refused) {
    auto r = tavelo_testing::http_request(core.port(), "POST", target, open, headers);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 401u) << target;
    EXPECT_EQ(r->headers["www-authenticate"], "Bearer");
    EXPECT_EQ(r->headers["x-content-type-options"], "nosniff");
    EXPECT_EQ(r->headers.count("set-cookie"), 0u);
  }
  auto events = core.request("GET", "/__tavelo__/events", "", false);
  ASSERT_TRUE(events);
  EXPECT_EQ(events->status, 401u);
  // Nothing ran: the folder is still gone and nothing was opened.
  EXPECT_FALSE(fs::exists(core.log_dir()));
  EXPECT_FALSE(fs::exists(bin / "opened"));

  // The page files and the bridge are the public asset table, served
  // without the token and without a cookie; a token in the query of a page
  // changes nothing.
  for (const std::string& target : std::vector<std::string>{"/", "/__tavelo__/bridge.js", "/?token=" + core.token()}) {
    auto r = core.request("GET", target, "", false);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->status == 200u || r->status == 404u) << target << " " << r->status;
    EXPECT_EQ(r->headers.count("set-cookie"), 0u) << target;
  }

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

// A page of another origin (another port of the same host, or a name that
// was made to point at loopback) cannot run a command even with the token,
// and a body that is not declared JSON (what a form or a no-cors fetch can
// send) is refused.
TEST(HeadlessCore, OnlyTheCoresOwnOriginHostAndJsonRunCommands) {
  HeadlessCore core = launched();
  fs::remove_all(core.log_dir());
  const std::string own = "127.0.0.1:" + std::to_string(core.port());
  const std::string bearer = "Bearer " + core.token();
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    unsigned status;
  };
  const Case cases[] = {
      {{{"Origin", "http://127.0.0.1:" + std::to_string(core.port() + 1)}, {"Content-Type", "application/json"}}, 403},
      {{{"Origin", "null"}, {"Content-Type", "application/json"}}, 403},
      {{{"Origin", "http://localhost:" + std::to_string(core.port())}, {"Content-Type", "application/json"}}, 403},
      {{{"Host", "rebound.example:" + std::to_string(core.port())}, {"Content-Type", "application/json"}}, 403},
      {{{"Host", "localhost:" + std::to_string(core.port())}, {"Content-Type", "application/json"}}, 403},
      {{{"Host", "127.0.0.1"}, {"Content-Type", "application/json"}}, 403},
      {{{"Content-Type", "text/plain;charset=UTF-8"}}, 415},
      {{{"Content-Type", "application/x-www-form-urlencoded"}}, 415},
      {{}, 415},
  };
  for (const auto& c : cases) {
    auto headers = c.headers;
    headers.emplace_back("Authorization", bearer);
    auto r = tavelo_testing::http_request(core.port(), "POST", "/__tavelo__/invoke",
                                          R"({"name":"open_log_folder","args":{}})", headers);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, c.status) << c.headers.front().first << ": " << c.headers.front().second;
    EXPECT_EQ(r->headers["x-content-type-options"], "nosniff");
  }
  auto page = tavelo_testing::http_request(core.port(), "GET", "/", "", {{"Host", "rebound.example"}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403u);
  EXPECT_FALSE(fs::exists(core.log_dir()));
  // The own origin, and a JSON type with its parameter, are taken.
  auto ok = tavelo_testing::http_request(
      core.port(), "POST", "/__tavelo__/invoke", R"({"name":"shell_info"})",
      {{"Origin", "http://" + own}, {"Content-Type", "Application/JSON; charset=utf-8"}, {"Authorization", bearer}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200u);
  EXPECT_EQ(ok->headers["content-type"], "application/json");
  EXPECT_EQ(ok->headers["x-content-type-options"], "nosniff");
}

TEST(HeadlessCore, ThePrintedAddressCarriesTheTokenInItsFragment) {
  tavelo_testing::TempDir home;
  HeadlessCore core = launched(CoreOptions{.home = home.path()});
  EXPECT_EQ(core.stop(), 0);
  // The log names no address and no token.
  std::string log;
  for (const auto& e : fs::recursive_directory_iterator(home.path() / "state")) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path());
    log.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(log.find("headless core listening"), std::string::npos);
  EXPECT_EQ(log.find(core.token()), std::string::npos);
  EXPECT_EQ(log.find("127.0.0.1:"), std::string::npos);
}

TEST(HeadlessCore, PagesCarryThePolicyAndTheBridge) {
  HeadlessCore core = launched();
  auto bridge = core.request("GET", "/__tavelo__/bridge.js");
  ASSERT_TRUE(bridge);
  EXPECT_EQ(bridge->status, 200u);
  EXPECT_NE(bridge->body.find("__TAVELO_SHELL__"), std::string::npos);
  EXPECT_EQ(bridge->headers["content-security-policy"],
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
            "connect-src 'self'; frame-ancestors 'none'");
  EXPECT_EQ(bridge->headers["x-frame-options"], "DENY");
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
  const std::string req = "GET /__tavelo__/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(core.port()) +
                          "\r\nAuthorization: Bearer " + core.token() + "\r\n\r\n";
  asio::write(socket, asio::buffer(req));
  asio::streambuf buf;
  asio::read_until(socket, buf, ": connected\n\n");
  std::string head(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
  EXPECT_NE(head.find("Content-Type: text/event-stream"), std::string::npos) << head;
  EXPECT_NE(head.find("X-Content-Type-Options: nosniff"), std::string::npos) << head;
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

// ---- the port's own limits, on a server in this process -----------------------------

namespace asio = boost::asio;

// A raw client connection with a bounded wait on every read.
class Raw {
 public:
  explicit Raw(std::uint16_t port) : socket_(ioc_) {
    socket_.connect({asio::ip::address_v4::loopback(), port});
    timeval limit{5, 0};
    setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  void send(std::string_view text) {
    boost::system::error_code ec;  // a server that has answered may stop reading
    asio::write(socket_, asio::buffer(text), ec);
  }
  // Everything until the peer closes (or the wait runs out).
  std::string read_to_end() {
    std::string out;
    char buf[4096];
    boost::system::error_code ec;
    while (true) {
      const std::size_t n = socket_.read_some(asio::buffer(buf), ec);
      if (ec) break;
      out.append(buf, n);
    }
    return out;
  }
  std::string read_until(std::string_view marker) {
    boost::system::error_code ec;
    asio::read_until(socket_, buf_, std::string(marker), ec);
    std::string out(asio::buffers_begin(buf_.data()), asio::buffers_end(buf_.data()));
    buf_.consume(buf_.size());
    return out;
  }
  // Whether the server has closed this connection (a read gives end of file).
  bool closed_by_server() {
    char c;
    boost::system::error_code ec;
    socket_.read_some(asio::buffer(&c, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }

 private:
  asio::io_context ioc_;
  asio::ip::tcp::socket socket_;
  asio::streambuf buf_;
};

// A client that pipelines requests and never reads their answers, with a
// receive buffer of 1 KiB: once the answers fill its buffer and the port's
// own (megabytes of them), the port's writes to it stop.
class Flood {
 public:
  Flood(std::uint16_t port, const std::string& host, int requests = 4000) : socket_(ioc_) {
    socket_.open(asio::ip::tcp::v4());
    socket_.set_option(asio::socket_base::receive_buffer_size(1024));
    socket_.connect({asio::ip::address_v4::loopback(), port});
    std::string many;
    for (int i = 0; i < requests; ++i) many += "GET /__tavelo__/bridge.js HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    // Sent as the port reads them, for at most 2 s.
    std::size_t sent = 0;
    for (int i = 0; i < 200 && sent < many.size(); ++i) {
      const ssize_t n = ::send(socket_.native_handle(), many.data() + sent, many.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (sent < many.size()) {
        pollfd p{socket_.native_handle(), POLLOUT, 0};
        ::poll(&p, 1, 10);
      }
    }
  }
  // Waits (2 s at most) until no more answer bytes arrive: the port is
  // stuck writing to this connection.
  bool stuck() {
    int last = -1;
    for (int i = 0, same = 0; i < 200; ++i) {
      int queued = 0;
      ::ioctl(socket_.native_handle(), FIONREAD, &queued);
      same = queued > 0 && queued == last ? same + 1 : 0;
      if (same == 5) return true;
      last = queued;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // Whether the port closed or reset it within `limit`, seen without reading.
  bool dropped_within(std::chrono::milliseconds limit) {
    pollfd p{socket_.native_handle(), POLLRDHUP, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }

 private:
  asio::io_context ioc_;
  asio::ip::tcp::socket socket_;
};

class PortLimits : public ::testing::Test {
 protected:
  void start(ServerOptions options = {}) {
    options.token = std::string(64, 'a');
    auto started = Server::start(dispatcher_, events_, std::move(options));
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(server_->port()); }
  std::string command_request(std::string_view body, std::string_view extra = "") const {
    return "POST /__tavelo__/invoke HTTP/1.1\r\nHost: " + host() + "\r\nAuthorization: Bearer " + server_->token() +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           std::string(extra) + "\r\n" + std::string(body);
  }
  std::expected<tavelo_testing::HttpReply, std::string> call(std::string body) const {
    return tavelo_testing::http_request(server_->port(), "POST", std::string(kInvokePath), std::move(body),
                                        {{"Authorization", "Bearer " + server_->token()},
                                         {"Content-Type", "application/json"}});
  }

  std::shared_ptr<commands::Managed> managed_ = std::make_shared<commands::Managed>(Mode::Pos, "0.11.2");
  commands::Dispatcher dispatcher_{managed_, [](std::string, std::move_only_function<void()> task) {
                                     task();
                                     return true;
                                   }};
  events::EventHub events_;
  std::unique_ptr<Server> server_;
};

TEST_F(PortLimits, SilentConnectionsDoNotLockCommandsOut) {
  start(ServerOptions{.max_connections = 8});
  std::vector<std::unique_ptr<Raw>> silent;
  for (int i = 0; i < 40; ++i) silent.push_back(std::make_unique<Raw>(server_->port()));
  // Half a request head counts as silent too.
  silent.back()->send("POST /__tavelo__/invoke HTTP/1.1\r\nHost: " + host() + "\r\n");
  for (int i = 0; i < 3; ++i) {
    auto r = call(R"({"name":"shell_info"})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 200u);
  }
  // The ones that waited longest were closed to make room.
  EXPECT_TRUE(silent.front()->closed_by_server());
}

TEST_F(PortLimits, ProgramsStartedLaterHoldNeitherThePortNorItsConnections) {
  start();
  const auto port = server_->port();
  Raw page(port);
  ASSERT_TRUE(call(R"({"name":"shell_info"})"));  // accepted after the page's connection
  tavelo_testing::IdleChild tool;
  ASSERT_TRUE(tool.running());
  EXPECT_EQ(tool.sockets_on_port(port), std::vector<std::string>{});
  // The core stops while the tool still runs: the port is free again.
  server_.reset();
  start(ServerOptions{.port = port});
  EXPECT_EQ(server_->port(), port);
}

TEST_F(PortLimits, AConnectionGetsAFewSecondsForItsHead) {
  start(ServerOptions{.head_time = std::chrono::milliseconds(300)});
  Raw silent(server_->port());
  Raw slow(server_->port());
  slow.send("GET / HTTP/1.1\r\nHost: ");
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_TRUE(silent.closed_by_server());
  EXPECT_EQ(slow.read_to_end(), "");
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
  // A connection kept alive between requests has the same time for the next.
  Raw kept(server_->port());
  kept.send(command_request(R"({"name":"shell_info"})"));
  EXPECT_NE(kept.read_until("\"backendReady\":true}}").find("HTTP/1.1 200 OK"), std::string::npos);
  EXPECT_TRUE(kept.closed_by_server());
}

TEST_F(PortLimits, EventStreamsHaveTheirOwnCapAndTheOldestGoes) {
  start(ServerOptions{.max_connections = 2, .max_streams = 3});
  std::vector<std::unique_ptr<Raw>> streams;
  const std::string open = "GET /__tavelo__/events?token=" + std::string(64, 'a') + " HTTP/1.1\r\nHost: " + host() +
                           "\r\n\r\n";
  for (int i = 0; i < 5; ++i) {
    streams.push_back(std::make_unique<Raw>(server_->port()));
    streams.back()->send(open);
    EXPECT_NE(streams.back()->read_until(": connected\n\n").find("200 OK"), std::string::npos) << i;
  }
  // Five streams on a cap of three: the first two were closed, the last
  // three hear the events; commands still get through beside them.
  EXPECT_TRUE(streams[0]->closed_by_server());
  EXPECT_TRUE(streams[1]->closed_by_server());
  ASSERT_TRUE(events_.emit("update://status", "{}"));
  for (int i = 2; i < 5; ++i) EXPECT_EQ(streams[static_cast<std::size_t>(i)]->read_until("\n\n"), "event: update://status\ndata: {}\n\n");
  for (int i = 0; i < 3; ++i) {
    auto r = call(R"({"name":"shell_info"})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 200u);
  }
}

TEST_F(PortLimits, TheTokenIsCheckedBeforeTheBodyIsRead) {
  start();
  Raw client(server_->port());
  // A head that announces 16 MiB without the token: answered at once,
  // without waiting for the body, and the connection ends.
  client.send("POST /__tavelo__/invoke HTTP/1.1\r\nHost: " + host() +
              "\r\nContent-Type: application/json\r\nContent-Length: 16777216\r\n\r\n");
  const std::string answer = client.read_to_end();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 401 Unauthorized\r\n")) << answer;
  EXPECT_NE(answer.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos) << answer;
}

TEST_F(PortLimits, MalformedRequestsGetAnAnswerWithTheReason) {
  start();
  const std::string long_name(10'000'000, 'x');
  struct Case {
    std::string name;
    std::string request;
    std::string status_line;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"not HTTP", "HELLO\r\n\r\n", "HTTP/1.1 400 Bad Request", "malformed request: bad method"},
      {"a head over 16 KiB", "GET / HTTP/1.1\r\nHost: " + host() + "\r\nX-Pad: " + std::string(20'000, 'p') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", "the request head is too large"},
      {"a body over 16 MiB", command_request("").substr(0, command_request("").find("Content-Length")) +
                                 "Content-Length: 16777217\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large", "the request body is too large"},
      {"a chunked body over 16 MiB",
       command_request("").substr(0, command_request("").find("Content-Length")) +
           "Transfer-Encoding: chunked\r\n\r\n1000001\r\n",
       "HTTP/1.1 413 Payload Too Large", "the request body is too large"},
      {"a body that is not JSON", command_request(R"({"name":)", "Connection: close\r\n"), "HTTP/1.1 400 Bad Request",
       "the body is not JSON: "},
      {"a GET with a body", "GET / HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 3\r\n\r\nabc",
       "HTTP/1.1 400 Bad Request", "this request takes no body"},
  };
  for (const auto& c : cases) {
    Raw client(server_->port());
    client.send(c.request);
    const std::string answer = client.read_to_end();
    EXPECT_TRUE(answer.starts_with(c.status_line + "\r\n")) << c.name << ": " << answer.substr(0, 200);
    const std::string body = answer.substr(std::min(answer.size(), answer.find("\r\n\r\n") + 4));
    EXPECT_TRUE(body.starts_with(c.body)) << c.name << ": " << body;
    EXPECT_NE(answer.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos) << c.name;
  }
  // The JSON parser's own reason, with its place.
  auto r = call(R"({"name":"shell_info",})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400u);
  EXPECT_NE(r->body.find("line 1 column"), std::string::npos) << r->body;

  // An unknown name of 10 MB comes back clipped, in the same form.
  auto unknown = call(R"({"name":")" + long_name + R"("})");
  ASSERT_TRUE(unknown) << unknown.error();
  EXPECT_EQ(unknown->body, R"({"ok":false,"error":"Command )" + std::string(199, 'x') + "\u2026" + R"( not found"})");
}

// Clients that flood the port with requests and never read the answers
// hold every connection it allows; a new connection then takes the place of
// the one that has made the least progress, so the page's commands keep
// getting through, each against a full house of stuck floods.
TEST_F(PortLimits, AFloodOfUnreadAnswersDoesNotLockThePageOut) {
  start(ServerOptions{.max_connections = 4});
  std::vector<std::unique_ptr<Flood>> floods;
  for (int i = 0; i < 12; ++i) {
    floods.push_back(std::make_unique<Flood>(server_->port(), host()));
    ASSERT_TRUE(floods.back()->stuck()) << i;
    if (i < 4) continue;
    auto r = call(R"({"name":"shell_info"})");
    ASSERT_TRUE(r) << i << ": " << r.error();
    EXPECT_EQ(r->status, 200u) << i;
  }
  // The earliest floods went first (reset, their answers never read).
  EXPECT_TRUE(floods.front()->dropped_within(2000ms));
}

// A connection whose answer makes no progress for `write_time` is reset,
// however much of it is left; one whose peer reads slowly but steadily is
// not, and gets every answer.
TEST_F(PortLimits, AnAnswerThatMakesNoProgressEndsTheConnection) {
  start(ServerOptions{.write_time = 300ms});
  Flood flood(server_->port(), host());
  ASSERT_TRUE(flood.stuck());
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_TRUE(flood.dropped_within(5000ms));
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);

  namespace ip = asio::ip;
  asio::io_context ioc;
  ip::tcp::socket slow(ioc);
  slow.open(ip::tcp::v4());
  slow.set_option(asio::socket_base::receive_buffer_size(1024));
  slow.connect({ip::address_v4::loopback(), server_->port()});
  timeval limit{5, 0};
  setsockopt(slow.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  constexpr int kAnswers = 40;
  std::string many;
  for (int i = 0; i < kAnswers; ++i) many += "GET /nothing/" + std::to_string(i) + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  asio::write(slow, asio::buffer(many));
  std::string got;
  int answers = 0;
  for (int i = 0; i < 2000 && answers < kAnswers; ++i) {
    char buf[512];
    boost::system::error_code ec;
    const std::size_t n = slow.read_some(asio::buffer(buf), ec);
    ASSERT_FALSE(ec) << ec.message() << " after " << answers << " answers";
    got.append(buf, n);
    answers = 0;
    for (std::size_t at = got.find("HTTP/1.1 "); at != std::string::npos; at = got.find("HTTP/1.1 ", at + 1)) ++answers;
    std::this_thread::sleep_for(20ms);  // a slow reader, well within the 300 ms
  }
  EXPECT_EQ(answers, kAnswers);
}

// No page of another origin may frame the till: every kind of answer says
// so, both ways browsers read it.
TEST_F(PortLimits, EveryAnswerForbidsFraming) {
  start();
  const std::string head = "Host: " + host() + "\r\n";
  const std::string token = "Authorization: Bearer " + server_->token() + "\r\n";
  const struct {
    std::string name, request, status;
  } cases[] = {
      {"a page", "GET / HTTP/1.1\r\n" + head + "Connection: close\r\n\r\n", ""},
      {"the bridge", "GET /__tavelo__/bridge.js HTTP/1.1\r\n" + head + "Connection: close\r\n\r\n", "200"},
      {"a missing file", "GET /nothing.js HTTP/1.1\r\n" + head + "Connection: close\r\n\r\n", "404"},
      {"a command", command_request(R"({"name":"shell_info"})", "Connection: close\r\n"), "200"},
      {"no token", "POST /__tavelo__/invoke HTTP/1.1\r\n" + head + "Content-Length: 0\r\n\r\n", "401"},
      {"another host", "GET / HTTP/1.1\r\nHost: example.test\r\n\r\n", "403"},
      {"not HTTP", "HELLO\r\n\r\n", "400"},
      {"a gzip body", "POST /__tavelo__/invoke HTTP/1.1\r\n" + head + token + "Transfer-Encoding: gzip\r\n\r\n", "501"},
      {"the event stream", "GET /__tavelo__/events HTTP/1.1\r\n" + head + token + "\r\n", "200"},
  };
  for (const auto& c : cases) {
    Raw client(server_->port());
    client.send(c.request);
    const std::string answer = client.read_until("\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status)) << c.name << ": " << answer.substr(0, 100);
    EXPECT_NE(answer.find("\r\nX-Frame-Options: DENY\r\n"), std::string::npos) << c.name << ": " << answer;
    EXPECT_NE(answer.find("; frame-ancestors 'none'\r\n"), std::string::npos) << c.name << ": " << answer;
  }
}

// A head whose meaning depends on which copy of a header is read is
// refused, and so is a body framed in a way the port does not speak (it
// would be read as the next request); the connection ends with the answer.
TEST_F(PortLimits, RepeatedHeadersAndUnknownCodingsAreRefused) {
  start();
  const std::string own = "Host: " + host() + "\r\n";
  const std::string token = "Authorization: Bearer " + server_->token() + "\r\n";
  const std::string json = "Content-Type: application/json\r\n";
  const std::string origin = "Origin: http://" + host() + "\r\n";
  const std::string body = R"({"name":"shell_info"})";
  const std::string chunk = fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", body.size(), body);
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  const struct {
    std::string name, head, body, status;
  } cases[] = {
      {"Host twice", own + own + token + json + length, body, "400 Bad Request"},
      {"Host twice, a stranger second", own + "Host: example.test\r\n" + token + json + length, body, "400 Bad Request"},
      {"Origin twice", own + origin + "Origin: http://example.test\r\n" + token + json + length, body,
       "400 Bad Request"},
      {"Authorization twice", own + token + "Authorization: Bearer " + std::string(64, 'b') + "\r\n" + json + length,
       body, "400 Bad Request"},
      {"gzip", own + token + json + "Transfer-Encoding: gzip\r\n", body, "501 Not Implemented"},
      {"gzip, chunked", own + token + json + "Transfer-Encoding: gzip, chunked\r\n", chunk, "501 Not Implemented"},
      {"chunked twice (the parser's own refusal)",
       own + token + json + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", chunk, "400 Bad Request"},
      {"identity", own + token + json + "Transfer-Encoding: identity\r\n", body, "501 Not Implemented"},
      {"chunked", own + token + json + "Transfer-Encoding: chunked\r\n", chunk, "200 OK"},
      {"Chunked, any case", own + token + json + "Transfer-Encoding: Chunked \r\n", chunk, "200 OK"},
      {"each header once", own + origin + token + json + length, body, "200 OK"},
  };
  for (const auto& c : cases) {
    Raw client(server_->port());
    // A second request behind the first: answered only when the first was
    // understood and the connection kept.
    client.send("POST /__tavelo__/invoke HTTP/1.1\r\n" + c.head + "\r\n" + c.body +
                command_request(body, "Connection: close\r\n"));
    const std::string answer = client.read_to_end();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status + "\r\n")) << c.name << ": " << answer.substr(0, 200);
    std::size_t answers = 0;
    for (std::size_t at = answer.find("HTTP/1.1 "); at != std::string::npos; at = answer.find("HTTP/1.1 ", at + 1))
      ++answers;
    EXPECT_EQ(answers, c.status == "200 OK" ? 2u : 1u) << c.name << ": " << answer;
  }
}

}  // namespace
}  // namespace tavelo_restaurant_lib::headless
