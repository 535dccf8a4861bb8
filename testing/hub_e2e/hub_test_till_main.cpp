// hub_test_till: a paired till as a process of its own, for the outlet hub's
// end-to-end tests: it follows the hub's events by long poll ("hub.events")
// over the same pinned transport a paired till uses, and writes what it got.
//
//   hub_test_till --hub https://127.0.0.1:PORT --fingerprint FP --terminal ID --secret S --out FILE
//                 [--ext tavelo_restaurant] [--wait 15] [--after CURSOR]
//   hub_test_till --hub ... --fingerprint FP [--terminal ID --secret S] --call METHOD [--params JSON]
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
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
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
    else return std::nullopt;
  }
  if (o.hub.empty() || o.fingerprint.empty()) return std::nullopt;
  if (o.out.empty() && o.call.empty()) return std::nullopt;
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

std::string failure_line(const erp::ErpError& e) {
  std::string text = e.display();
  for (char& c : text)
    if (c == '\n') c = ' ';
  return "X " + std::string(erp::kind_name(e.kind)) + " " + std::to_string(e.http_status().value_or(0)) + " " + text +
         "\n";
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (!options) {
    std::cerr << "usage: hub_test_till --hub URL --fingerprint FP --terminal ID --secret S (--out FILE | --call M)\n"
                 "       hub_test_till --hub URL --fingerprint FP --call M [--params JSON]"
              << std::endl;
    return 2;
  }
  const Options& o = *options;
  erp::MethodPrefixes prefixes;
  prefixes.extra = {"tavelo_restaurant.api."};
  std::optional<erp::TerminalCredentials> credentials;
  if (!o.terminal.empty()) credentials = erp::TerminalCredentials{o.terminal, o.secret};
  auto link = erp::pinned_transport_with(o.hub, o.fingerprint, credentials, prefixes);
  if (!link) {
    std::cerr << "hub_test_till: " << link.error().display() << std::endl;
    return 1;
  }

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
