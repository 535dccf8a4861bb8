// What the outlet hub's end-to-end tests share: a loopback port probed free,
// a bounded wait, a JSON text member, the answers of the headless core's
// command port and of the test till program (`hub_test_till --call`), and a
// running program's database read from the test (a busy time-out of 5 s;
// `database_of` throws std::runtime_error when the file cannot be opened).
//
// `till_event(id, type, operation, payload, sequence)` is one of a till's
// outbox events as it pushes it (its local id the payload's, its hash the
// canonical payload's).
//
// Also: the site's record of a cashier, the kitchen printer settings of a
// program printing on a fake printer, a printed job's text and a program's
// log files, how many times a text stands in one (`count_of`), and the
// window events of a program read from its loopback event stream
// (`CoreEvents`).
//
// A probed port may be taken by another process before the test binds it:
// callers that start a server on it try another one when that happens.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "pos_core/escpos/profile.hpp"
#include "pos_core/json/canonical.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/headless_core.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"

namespace hub_e2e {

inline std::uint16_t unused_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Waits (bounded) until `done` holds, looking every 10 ms.
template <class F>
bool within(std::chrono::milliseconds limit, F done) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// The text member `key` of an object, empty when it is none.
inline std::string text_at(const pos_core::json::Value& v, std::string_view key) {
  const pos_core::json::Value* f = v.is_object() ? v.find(key) : nullptr;
  return f && f->is_string() ? f->as_string() : std::string();
}

inline pos_core::json::Value till_event(const std::string& id, const std::string& type, const std::string& operation,
                                        const pos_core::json::Value& payload, std::int64_t sequence = 1) {
  namespace json = pos_core::json;
  std::string canonical;
  json::canonical::write_value(payload, canonical);
  json::Value e = json::Value::object();
  e.push_member("event_id", id);
  e.push_member("aggregate_type", type);
  e.push_member("operation", operation);
  e.push_member("local_id", text_at(payload, "local_id"));
  e.push_member("payload", payload);
  e.push_member("payload_hash", json::canonical::sha256_hex(canonical));
  e.push_member("sequence_no", sequence);
  return e;
}

// One command's answer through the command port.
struct Answer {
  bool ok = false;
  pos_core::json::Value value;
  std::string message;  // the refusal's text
};

inline Answer answer_of(const std::expected<std::string, std::string>& reply) {
  namespace json = pos_core::json;
  Answer a;
  if (!reply) {
    a.message = reply.error();
    return a;
  }
  auto v = json::parse(*reply);
  if (!v || !v->is_object()) {
    a.message = *reply;
    return a;
  }
  const json::Value* ok = v->find("ok");
  a.ok = ok && ok->is_bool() && ok->as_bool();
  if (const json::Value* value = v->find("value")) a.value = *value;
  if (const json::Value* error = v->find("error")) {
    if (error->is_string())
      a.message = error->as_string();
    else if (const json::Value* m = error->find("message"); m && m->is_string())
      a.message = m->as_string();
    else
      a.message = json::to_string(*error);
  }
  return a;
}

// A call of hub_test_till --call: {"ok": answer} or {"error", "status", "message"}.
struct TillAnswer {
  pos_core::json::Value ok;
  std::string error;
  unsigned status = 0;
  std::string message;
  bool answered() const { return error.empty(); }
};

// Runs the test till program `program` with `args` (each quoted for the
// shell) and reads its one JSON line.
inline TillAnswer till_call_of(const std::string& program, const std::vector<std::string>& args) {
  namespace json = pos_core::json;
  std::string cmd = program;
  for (const auto& a : args) {
    std::string quoted;
    for (char c : a) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    cmd += " '" + quoted + "'";
  }
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  if (p) ::pclose(p);
  TillAnswer t;
  auto v = json::parse(out);
  if (!v || !v->is_object()) {
    t.error = "no answer: " + out;
    return t;
  }
  if (const json::Value* ok = v->find("ok")) t.ok = *ok;
  t.error = text_at(*v, "error");
  t.message = text_at(*v, "message");
  if (const json::Value* s = v->find("status"); s && s->is_number())
    t.status = static_cast<unsigned>(s->number_as_double());
  return t;
}

// The program's database in its data folder `data`.
inline pos_core::db::Connection database_of(const std::filesystem::path& data) {
  auto conn = pos_core::db::Connection::open(data / "tavelo-restaurant.db");
  if (!conn) throw std::runtime_error(conn.error().message);
  (void)conn->exec("PRAGMA busy_timeout = 5000");
  return std::move(*conn);
}

// One whole number read there; -1 when the query gives none.
inline std::int64_t count_in(const std::filesystem::path& data, std::string_view sql) {
  auto conn = database_of(data);
  auto n = conn.query_int64(sql);
  return n && *n ? **n : -1;
}

// One text read there; empty when the query gives none.
inline std::string text_in(const std::filesystem::path& data, std::string_view sql) {
  auto conn = database_of(data);
  auto t = conn.query_text(sql);
  return t && *t ? **t : std::string();
}

// The site's "cashier" record of `who` (their PIN hashed as the site keeps it).
inline pos_core::json::Value site_cashier(const tavelo_testing::TestCashier& who) {
  namespace json = pos_core::json;
  json::Value c = json::Value::object();
  c.push_member("name", who.user);
  c.push_member("full_name", who.full_name);
  c.push_member("enabled", 1);
  c.push_member("pin_hash", tavelo_testing::server_pin_hash(*who.pin));
  c.push_member("modified", "2026-12-01 08:00:00");
  json::Value roles = json::Value::array();
  for (const auto& r : who.roles) roles.push(r);
  c.push_member("roles", std::move(roles));
  return c;
}

// The "save_printer_settings" arguments of one network printer named
// "Kitchen printer" on 127.0.0.1:`port`, 80 mm paper.
inline std::string kitchen_printer_json(std::uint16_t port) {
  namespace json = pos_core::json;
  return R"({"printers":[{"name":"Kitchen printer","connection":"network","host":"127.0.0.1","port":)" +
         std::to_string(port) + R"(,"profile":)" + json::to_string(json::to_value(pos_core::escpos::preset_80())) +
         "}]}";
}

// Whether a printed job holds `text`.
inline bool job_says(const std::vector<std::uint8_t>& job, std::string_view text) {
  return std::search(job.begin(), job.end(), text.begin(), text.end()) != job.end();
}

// What a program run in `home` wrote to its log files.
inline std::string program_log(const std::filesystem::path& home) {
  std::string text;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(home / "state" / "com.tavelo.restaurant" / "logs", ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

// How many times `part` stands in `text` (a line of a program's log, say).
inline std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The site's device calls for the hub and the tills it registers: each
// device registered gets its own short code (`prefix` + its number); the
// bootstrap is the small outlet's for the device asked about, with the
// restaurant settings `restaurant` (JSON text) when given. `registered`
// counts the registrations and must outlive the server's use of it.
inline void serve_device_calls(tavelo_testing::FakeErpServer& server, std::atomic<int>& registered, std::string prefix,
                               std::optional<std::string> restaurant) {
  namespace json = pos_core::json;
  using tavelo_testing::FakeErpServer;
  using tavelo_testing::FakeReply;
  using tavelo_testing::FakeRequest;
  server.on(FakeErpServer::core("device.register_device"), [&registered, prefix](const FakeRequest& req) {
    const int n = ++registered;
    json::Value a = json::Value::object();
    a.push_member("device_id", text_at(req.json(), "device_id"));
    a.push_member("device_short", prefix + std::to_string(n));
    a.push_member("pos_profile", "Main POS");
    a.push_member("offline_prefix", prefix + std::to_string(n) + "-");
    return FakeReply::message(std::move(a));
  });
  server.on(FakeErpServer::core("device.get_bootstrap"), [restaurant](const FakeRequest& req) {
    json::Value b = *json::parse(tavelo_testing::small_bootstrap());
    if (json::Value* d = b.find("device"); d && d->is_object()) d->set("device_id", text_at(req.json(), "device_id"));
    if (restaurant) b.set("restaurant", *json::parse(*restaurant));
    return FakeReply::message(std::move(b));
  });
}

// The window events of a program, read from its loopback event stream.
class CoreEvents {
 public:
  explicit CoreEvents(const tavelo_testing::HeadlessCore& core) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(core.port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{0, 200'000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    const std::string req = "GET /__tavelo__/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(core.port()) +
                            "\r\nAuthorization: Bearer " + core.token() + "\r\n\r\n";
    open_ = ::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size());
  }
  ~CoreEvents() { ::close(fd_); }
  CoreEvents(const CoreEvents&) = delete;
  CoreEvents& operator=(const CoreEvents&) = delete;

  bool open() const { return open_; }
  // Waits (bounded) for a frame of the event `kind` whose data holds `text`.
  bool saw(std::string_view kind, std::string_view text, std::chrono::milliseconds limit) {
    const std::string head = "event: " + std::string(kind) + "\ndata: ";
    return within(limit, [&] {
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n > 0) got_.append(buf, static_cast<std::size_t>(n));
      for (std::size_t at = got_.find(head); at != std::string::npos; at = got_.find(head, at + 1)) {
        const std::size_t end = got_.find("\n\n", at);
        if (end != std::string::npos && got_.substr(at, end - at).find(text) != std::string::npos) return true;
      }
      return false;
    });
  }
  // Reads what came so far (until a read finds nothing for 200 ms) and
  // forgets it: `saw` then looks only at what comes after.
  void forget() {
    char buf[4096];
    while (::recv(fd_, buf, sizeof buf, 0) > 0) {
    }
    got_.clear();
  }
  const std::string& text() const { return got_; }

 private:
  int fd_ = -1;
  bool open_ = false;
  std::string got_;
};

#ifdef TAVELO_HUB_TEST_TILL
inline TillAnswer till_call(const std::vector<std::string>& args) { return till_call_of(TAVELO_HUB_TEST_TILL, args); }
#endif

}  // namespace hub_e2e
