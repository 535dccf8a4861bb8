// Runs the fake ERP server until SIGINT or SIGTERM.
//
//   fake_erp_server [--port N] [--bind ADDR] [--answers FILE] [--cert-out FILE]
//
// Prints one JSON line on stdout once listening:
//   {"url":"https://127.0.0.1:PORT","port":PORT,"fingerprint":"<64 hex>",
//    "spki_sha256_base64":"<the public key pin for browsers>"}
// --answers names a JSON object from method name (full, e.g.
// "tavelo_pos_api.api.auth.login") to a reply:
//   {"status": 200, "body": <JSON value, or a string sent as it is>,
//    "headers": {"Retry-After": "30"}, "delay_ms": 0, "drop": false}
// where a reply without "status"/"body" is taken as the "message" payload.
// --cert-out writes the certificate's PEM text to FILE. Each request is
// reported on stderr as {"verb","method","headers":[names],"body"}.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "pos_core/json/value.hpp"
#include "tavelo_testing/fake_erp_server.hpp"

namespace json = pos_core::json;
using tavelo_testing::FakeErpServer;
using tavelo_testing::FakeReply;
using tavelo_testing::FakeRequest;

namespace {

int usage() {
  std::fprintf(stderr, "usage: fake_erp_server [--port N] [--bind ADDR] [--answers FILE] [--cert-out FILE]\n");
  return 2;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

FakeReply reply_from(const json::Value& spec) {
  const json::Value* status = spec.is_object() ? spec.find("status") : nullptr;
  const json::Value* body = spec.is_object() ? spec.find("body") : nullptr;
  if (!status && !body) return FakeReply::message(spec);
  FakeReply r;
  r.status = status && status->is_number() ? static_cast<unsigned>(status->number_as_double()) : 200;
  if (body && body->is_string()) {
    r.body = body->as_string();
  } else if (body) {
    r.body = json::to_string(*body);
    r.headers.emplace_back("Content-Type", "application/json");
  }
  if (const json::Value* h = spec.find("headers"); h && h->is_object())
    for (const auto& m : h->as_object())
      if (m.value.is_string()) r.headers.emplace_back(m.key, m.value.as_string());
  if (const json::Value* d = spec.find("delay_ms"); d && d->is_number())
    r.delay = std::chrono::milliseconds(static_cast<long long>(d->number_as_double()));
  if (const json::Value* d = spec.find("drop"); d && d->is_bool()) r.drop = d->as_bool();
  return r;
}

// One stderr line per request; header values are left out (they hold credentials).
void report(const FakeRequest& req) {
  json::Value line = json::Value::object();
  line.push_member("verb", req.verb);
  line.push_member("method", req.method.empty() ? req.target : req.method);
  json::Array names;
  for (const auto& h : req.headers) names.emplace_back(h.first);
  line.push_member("headers", json::Value(std::move(names)));
  line.push_member("body", req.body);
  std::cerr << json::to_string(line) << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  FakeErpServer::Options options;
  std::string answers_path, cert_out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    std::string v = argv[++i];
    if (a == "--port") {
      options.port = static_cast<std::uint16_t>(std::strtoul(v.c_str(), nullptr, 10));
    } else if (a == "--bind") {
      options.bind_address = v;
    } else if (a == "--answers") {
      answers_path = v;
    } else if (a == "--cert-out") {
      cert_out = v;
    } else {
      return usage();
    }
  }

  // Block the stop signals before any thread starts, then wait for them here.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  FakeErpServer server(options);
  if (!answers_path.empty()) {
    std::string text;
    if (!read_file(answers_path, text)) {
      std::fprintf(stderr, "fake_erp_server: cannot read %s\n", answers_path.c_str());
      return 1;
    }
    auto answers = json::parse(text);
    if (!answers || !answers->is_object()) {
      std::fprintf(stderr, "fake_erp_server: %s is not a JSON object\n", answers_path.c_str());
      return 1;
    }
    for (const auto& m : answers->as_object())
      server.on(m.key, [reply = reply_from(m.value)](const FakeRequest& req) {
        report(req);
        return reply;
      });
  }
  server.set_fallback([](const FakeRequest& req) {
    report(req);
    return FakeReply::frappe_error(404, "DoesNotExistError",
                                   {"Failed to get method for command " + (req.method.empty() ? req.target : req.method)});
  });
  if (!cert_out.empty()) {
    std::ofstream out(cert_out, std::ios::binary);
    out << server.cert().cert_pem;
  }
  json::Value ready = json::Value::object();
  ready.push_member("url", server.url());
  ready.push_member("port", static_cast<unsigned>(server.port()));
  ready.push_member("fingerprint", server.fingerprint());
  ready.push_member("spki_sha256_base64", server.cert().spki_sha256_base64);
  std::cout << json::to_string(ready) << std::endl;

  int sig = 0;
  sigwait(&stop_signals, &sig);
  server.stop();
  return 0;
}
