// hub_test_till: a paired till as a process of its own, for the outlet hub's
// end-to-end tests: it follows the hub's events by long poll ("hub.events")
// over the same pinned transport a paired till uses, and writes what it got.
//
//   hub_test_till --hub https://127.0.0.1:PORT --fingerprint FP --terminal ID --secret S --out FILE
//                 [--ext tavelo_restaurant] [--wait 15] [--after CURSOR]
//   hub_test_till --hub ... --fingerprint FP [--terminal ID --secret S] --call METHOD [--params JSON]
//   hub_test_till --hub ... --fingerprint FP --terminal ID --secret S --push OUTBOX --record RECORD
//                 [--batch 50] [--hold-after-answer MARK [--hold-at 1]]
//   hub_test_till --hub ... --fingerprint FP --terminal ID --secret S --busy SECONDS
//                 [--burst 2] [--burst-every 24] [--burst-at MS] [--kept-idle S]
//
// A call without --terminal and --secret goes without credentials (as a till
// that pairs, "hub.pair", does).
// The out file gets one line per thing that happened, each written whole:
//   E <stream> <seq> <kind> <data>   an event
//   R <stream> <cursor>             the hub answered reset (the till starts over)
//   X <kind> <status> <text>        a failed poll (a line only when the failure changes)
// On start it reads the file back (a last line cut by a kill is dropped) and
// resumes after the last event or reset it recorded (else after --after),
// so a till killed and started again gets every event once. It polls until SIGTERM or SIGINT.
//
// With --call it makes one call, prints {"ok": answer} or {"error": kind,
// "status", "message"} on standard output and exits (0 when answered).
//
// With --busy it is a busy till for SECONDS over a paired till's own link
// (kept connections, a long poll of its own): a long poll of the hub's
// "orders://changed" after another, a device report ("device_report") every
// 100 ms one after another, and from --burst-at ms on, every --burst-every
// seconds, --burst more reports at once beside them (a fire and a push
// overlapping a change). --kept-idle is the idle time after which the link
// no longer uses a kept connection (its own default unless given: another
// build's till is measured that way). It prints {"ok": {"calls", "failed", "opened"}}
// (the calls answered, those that failed, the connections it opened) and
// exits 0; SIGTERM ends it early the same way.
//
// With --push it is a till sending its outbox: OUTBOX holds {"device_id",
// "events": [...]} (the till's queued events in order), RECORD the till's
// record of the hub's answers, one line per event, each call's lines written
// whole: "<event id> <state> <server name or ->", the state "at_hub",
// "synced", "refused" or "retry" (answered retryable, or left out). Events
// whose last record is missing or "retry" are sent, in outbox order, at most
// --batch a call, each once per run. It prints {"ok": {"calls", "results"}}
// (every result the hub gave, in order) or, when a call fails, the --call
// failure with "calls" and exits 1. With --hold-after-answer, once answer
// number --hold-at (the first unless given) has come it writes MARK and
// waits there, recording nothing of that answer, until it is killed (at
// most 120 s, then it exits 3): the moment between the hub's answer and the
// till's record of it.
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <vector>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <latch>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "pos_core/erp/pinned_link.hpp"
#include "pos_core/hub/push.hpp"
#include "pos_core/json/value.hpp"

namespace {

namespace json = pos_core::json;
namespace erp = pos_core::erp;

std::atomic<bool> g_stop{false};

void on_signal(int) { g_stop.store(true); }

struct Options {
  std::string hub, fingerprint, terminal, secret, out, call, params = "{}";
  std::string push, record, hold;
  std::uint64_t busy = 0, burst = 2, burst_every = 24, burst_at = 0, kept_idle = 0;
  std::size_t batch = 50;
  std::uint64_t hold_at = 1;
  std::string ext = "tavelo_restaurant";
  std::optional<std::string> after;
  std::uint64_t wait = 15;
};

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    const std::string v = argv[i + 1];
    if (k == "--hub") o.hub = v;
    else if (k == "--fingerprint") o.fingerprint = v;
    else if (k == "--terminal") o.terminal = v;
    else if (k == "--secret") o.secret = v;
    else if (k == "--out") o.out = v;
    else if (k == "--call") o.call = v;
    else if (k == "--params") o.params = v;
    else if (k == "--ext") o.ext = v;
    else if (k == "--after") o.after = v;
    else if (k == "--wait") o.wait = std::stoull(v);
    else if (k == "--push") o.push = v;
    else if (k == "--record") o.record = v;
    else if (k == "--hold-after-answer") o.hold = v;
    else if (k == "--batch") o.batch = std::stoull(v);
    else if (k == "--hold-at") o.hold_at = std::stoull(v);
    else if (k == "--busy") o.busy = std::stoull(v);
    else if (k == "--burst") o.burst = std::stoull(v);
    else if (k == "--burst-every") o.burst_every = std::stoull(v);
    else if (k == "--burst-at") o.burst_at = std::stoull(v);
    else if (k == "--kept-idle") o.kept_idle = std::stoull(v);
    else return std::nullopt;
  }
  if (o.hub.empty() || o.fingerprint.empty()) return std::nullopt;
  if (o.busy > 0 && (o.terminal.empty() || o.burst > 16 || o.burst_every == 0)) return std::nullopt;
  if (o.out.empty() && o.call.empty() && o.push.empty() && o.busy == 0) return std::nullopt;
  if (!o.push.empty() && (o.record.empty() || o.terminal.empty() || o.batch == 0 || o.batch > 1000))
    return std::nullopt;
  if (o.terminal.empty() != o.secret.empty()) return std::nullopt;
  if (!o.out.empty() && o.terminal.empty()) return std::nullopt;
  return o;
}

// Where the till resumes: the last complete line's cursor. A last line
// without its line end (cut by a kill) is dropped from the file.
std::optional<std::string> resume_from(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t end = text.rfind('\n');
  const std::size_t whole = end == std::string::npos ? 0 : end + 1;
  if (whole != text.size()) {
    if (::truncate(path.c_str(), static_cast<off_t>(whole)) != 0) std::perror("truncate");
    text.resize(whole);
  }
  std::optional<std::string> cursor;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string tag, stream, seq;
    f >> tag >> stream >> seq;
    if (tag == "E" || tag == "R") cursor = stream + "." + seq;
  }
  return cursor;
}

void append(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The last recorded state of each event; a last line cut by a kill is
// dropped from the file.
std::map<std::string, std::string> recorded_states(const std::string& path) {
  std::string text = read_all(path);
  const std::size_t end = text.rfind('\n');
  const std::size_t whole = end == std::string::npos ? 0 : end + 1;
  if (whole != text.size()) {
    if (::truncate(path.c_str(), static_cast<off_t>(whole)) != 0) std::perror("truncate");
    text.resize(whole);
  }
  std::map<std::string, std::string> states;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string id, state;
    if (f >> id >> state) states[id] = state;
  }
  return states;
}

std::string text_of(const json::Value& v, std::string_view key) {
  const json::Value* f = v.is_object() ? v.find(key) : nullptr;
  return f && f->is_string() ? f->as_string() : std::string();
}

// What the till keeps of one result.
std::string state_of(const json::Value& result) {
  const std::string status = text_of(result, "status");
  const json::Value* at_hub = result.is_object() ? result.find("at_hub") : nullptr;
  if (status == "ok" && at_hub && at_hub->is_bool() && at_hub->as_bool()) return "at_hub";
  if (status == "ok" || status == "duplicate") return "synced";
  if (status == "error") {
    const json::Value* e = result.find("error");
    const json::Value* retryable = e && e->is_object() ? e->find("retryable") : nullptr;
    if (retryable && retryable->is_bool() && retryable->as_bool()) return "retry";
    return "refused";
  }
  return "retry";
}

std::string failure_line(const erp::ErpError& e) {
  std::string text = e.display();
  for (char& c : text)
    if (c == '\n') c = ' ';
  return "X " + std::string(erp::kind_name(e.kind)) + " " + std::to_string(e.http_status().value_or(0)) + " " + text +
         "\n";
}

json::Value failure_of(const erp::ErpError& error, const erp::PinnedLink& link) {
  const auto core = erp::pinned_error(error, *link.verifier);
  json::Value out = json::Value::object();
  out.push_member("error", std::string(pos_core::kind_name(core.kind)));
  out.push_member("status", static_cast<unsigned long long>(error.http_status().value_or(0)));
  out.push_member("message", core.message);
  return out;
}

int push_outbox(const Options& o, const erp::PinnedLink& link) {
  auto outbox = json::parse(read_all(o.push));
  const json::Value* events = outbox && outbox->is_object() ? outbox->find("events") : nullptr;
  if (!events || !events->is_array()) {
    std::cerr << "hub_test_till: the outbox cannot be read" << std::endl;
    return 2;
  }
  const std::string device_id = text_of(*outbox, "device_id");
  const std::map<std::string, std::string> states = recorded_states(o.record);
  std::vector<const json::Value*> due;
  for (const json::Value& e : events->as_array()) {
    const auto known = states.find(text_of(e, "event_id"));
    if (known == states.end() || known->second == "retry") due.push_back(&e);
  }
  const int fd = ::open(o.record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::perror("open");
    return 1;
  }
  json::Value results = json::Value::array();
  std::uint64_t calls = 0;
  for (std::size_t from = 0; from < due.size(); from += o.batch) {
    json::Value list = json::Value::array();
    for (std::size_t i = from; i < due.size() && i < from + o.batch; ++i) list.as_array().push_back(*due[i]);
    json::Value params = json::Value::object();
    params.push_member("device_id", device_id);
    params.push_member("events", list);
    auto answer = link.transport->call("sync.push_batch", params);
    ++calls;
    if (!answer) {
      json::Value out = failure_of(answer.error(), link);
      out.push_member("calls", static_cast<unsigned long long>(calls));
      std::cout << json::to_string(out) << std::endl;
      ::close(fd);
      return 1;
    }
    if (!o.hold.empty() && calls == o.hold_at) {
      const std::string part = o.hold + ".part";
      std::ofstream(part) << "answered\n";
      std::rename(part.c_str(), o.hold.c_str());
      for (int i = 0; i < 1200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ::close(fd);
      return 3;
    }
    // Each event's state and server name; one the answer leaves out stays queued.
    std::map<std::string, std::pair<std::string, std::string>> answered;
    if (answer->is_array())
      for (const json::Value& r : answer->as_array()) {
        const std::string name = text_of(r, "name");
        answered[text_of(r, "event_id")] = {state_of(r), name.empty() ? "-" : name};
        results.as_array().push_back(r);
      }
    std::string lines;
    for (const json::Value& e : list.as_array()) {
      const std::string id = text_of(e, "event_id");
      const auto got = answered.find(id);
      lines += id + " " + (got == answered.end() ? "retry -" : got->second.first + " " + got->second.second) + "\n";
    }
    append(fd, lines);
  }
  ::close(fd);
  json::Value done = json::Value::object();
  done.push_member("calls", static_cast<unsigned long long>(calls));
  done.push_member("results", std::move(results));
  json::Value out = json::Value::object();
  out.push_member("ok", std::move(done));
  std::cout << json::to_string(out) << std::endl;
  return 0;
}

// A busy till over its own link until `o.busy` seconds have passed or it
// is told to stop.
int be_busy(const Options& o, const erp::PinnedLink& link) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto until = start + std::chrono::seconds(o.busy);
  auto going = [&] { return !g_stop.load() && Clock::now() < until; };
  std::atomic<std::uint64_t> calls{0}, failed{0};
  auto report = [&] {
    if (link.transport->call("tavelo_restaurant.api.device_report", json::Value::object())) ++calls;
    else ++failed;
  };
  std::thread poll([&] {
    std::optional<std::string> cursor;
    while (going()) {
      json::Value params = json::Value::object();
      params.push_member("ext", o.ext);
      if (cursor) params.push_member("after", *cursor);
      params.push_member("wait", static_cast<unsigned long long>(o.wait));
      json::Value kinds = json::Value::array();
      kinds.push("orders://changed");
      params.push_member("kinds", std::move(kinds));
      auto answer = link.transport->call("hub.events", params);
      auto page = answer ? pos_core::hub::push::events_page_from(*answer) : std::nullopt;
      if (!page) {
        ++failed;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        continue;
      }
      cursor = page->cursor;
    }
  });
  std::thread steady([&] {
    auto next = Clock::now();
    while (going()) {
      report();
      next += std::chrono::milliseconds(100);
      std::this_thread::sleep_until(next);
    }
  });
  auto burst_due = start + std::chrono::milliseconds(o.burst_at);
  while (going()) {
    if (Clock::now() >= burst_due) {
      // The burst's calls set off together, so that they overlap.
      std::latch set_off(static_cast<std::ptrdiff_t>(o.burst));
      std::vector<std::thread> burst;
      for (std::uint64_t i = 0; i < o.burst; ++i)
        burst.emplace_back([&] {
          set_off.arrive_and_wait();
          report();
        });
      for (auto& t : burst) t.join();
      burst_due += std::chrono::seconds(o.burst_every);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  steady.join();
  poll.join();
  json::Value done = json::Value::object();
  done.push_member("calls", static_cast<unsigned long long>(calls.load()));
  done.push_member("failed", static_cast<unsigned long long>(failed.load()));
  done.push_member("opened", static_cast<unsigned long long>(link.kept ? link.kept->opened() : 0));
  json::Value out = json::Value::object();
  out.push_member("ok", std::move(done));
  std::cout << json::to_string(out) << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (!options) {
    std::cerr << "usage: hub_test_till --hub URL --fingerprint FP --terminal ID --secret S (--out FILE | --call M)\n"
                 "       hub_test_till --hub URL --fingerprint FP --call M [--params JSON]\n"
                 "       hub_test_till --hub URL --fingerprint FP --terminal ID --secret S --push OUTBOX --record FILE\n"
                 "                     [--batch N] [--hold-after-answer MARK [--hold-at N]]\n"
                 "       hub_test_till --hub URL --fingerprint FP --terminal ID --secret S --busy SECONDS\n"
                 "                     [--burst N] [--burst-every S] [--burst-at MS] [--kept-idle S]"
              << std::endl;
    return 2;
  }
  const Options& o = *options;
  erp::MethodPrefixes prefixes;
  prefixes.extra = {"tavelo_restaurant.api."};
  std::optional<erp::TerminalCredentials> credentials;
  if (!o.terminal.empty()) credentials = erp::TerminalCredentials{o.terminal, o.secret};
  if (o.busy > 0) {
    erp::LanLimits limits;
    if (o.kept_idle > 0) limits.kept_idle = std::chrono::seconds(o.kept_idle);
    auto lan = erp::lan_link_with(o.hub, o.fingerprint, credentials, prefixes, limits);
    if (!lan) {
      std::cerr << "hub_test_till: " << lan.error().display() << std::endl;
      return 1;
    }
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    return be_busy(o, *lan);
  }
  auto link = erp::pinned_transport_with(o.hub, o.fingerprint, credentials, prefixes);
  if (!link) {
    std::cerr << "hub_test_till: " << link.error().display() << std::endl;
    return 1;
  }

  if (!o.push.empty()) return push_outbox(o, *link);

  if (!o.call.empty()) {
    auto params = json::parse(o.params);
    if (!params) return 2;
    auto answer = link->transport->call(o.call, *params);
    json::Value out = json::Value::object();
    if (answer) {
      out.push_member("ok", *answer);
    } else {
      const auto core = erp::pinned_error(answer.error(), *link->verifier);
      out.push_member("error", std::string(pos_core::kind_name(core.kind)));
      out.push_member("status", static_cast<unsigned long long>(answer.error().http_status().value_or(0)));
      out.push_member("message", core.message);
    }
    std::cout << json::to_string(out) << std::endl;
    return answer ? 0 : 1;
  }

  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
  std::optional<std::string> cursor = resume_from(o.out);
  if (!cursor) cursor = o.after;
  const int fd = ::open(o.out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::perror("open");
    return 1;
  }
  std::string last_failure;
  while (!g_stop.load()) {
    json::Value params = json::Value::object();
    params.push_member("ext", o.ext);
    if (cursor) params.push_member("after", *cursor);
    params.push_member("wait", static_cast<unsigned long long>(o.wait));
    auto answer = link->transport->call("hub.events", params);
    if (!answer) {
      auto line = failure_line(answer.error());
      if (line != last_failure) append(fd, line);
      last_failure = line;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    last_failure.clear();
    auto page = pos_core::hub::push::events_page_from(*answer);
    if (!page) {
      append(fd, "X BadResponse 0 the events page could not be read\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    std::string lines;
    if (page->reset) {
      const std::string seq = page->cursor.substr(page->cursor.rfind('.') + 1);
      lines += "R " + page->stream + " " + seq + "\n";
    }
    for (const auto& e : page->events)
      lines += "E " + page->stream + " " + std::to_string(e.seq) + " " + e.kind + " " + json::to_string(e.data) + "\n";
    if (!lines.empty()) append(fd, lines);
    cursor = page->cursor;
  }
  ::close(fd);
  return 0;
}
