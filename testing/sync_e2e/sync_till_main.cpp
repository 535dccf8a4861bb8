// A till process that syncs its data folder with a fake ERP server until
// nothing is left to send, for the tests that kill a till mid-push.
//
//   sync_till --dir DIR --server URL --fingerprint HEX --clock ISO --runs N [--step S]
//
// The till's clock starts at ISO and moves S seconds (1000 unless given) on
// after each sync run.
// Prints one JSON line with the final status ({"phase","pending","blocked"})
// and exits 0 when the status is Idle with nothing queued or blocked, 1
// otherwise, 2 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "pos_core/json/value.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/https_till.hpp"

int main(int argc, char** argv) {
  std::string dir, server, fingerprint, clock_text;
  int runs = 10;
  int step = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--dir") dir = v;
    else if (a == "--server") server = v;
    else if (a == "--fingerprint") fingerprint = v;
    else if (a == "--clock") clock_text = v;
    else if (a == "--runs") runs = std::atoi(v.c_str());
    else if (a == "--step") step = std::atoi(v.c_str());
    else return 2;
  }
  if (dir.empty() || server.empty() || fingerprint.empty() || clock_text.empty()) {
    std::fprintf(stderr, "usage: sync_till --dir DIR --server URL --fingerprint HEX --clock ISO --runs N\n");
    return 2;
  }
  auto clock = std::make_shared<tavelo_testing::FakeClock>(tavelo_testing::at(clock_text));
  tavelo_testing::HttpsTill till(dir, server, fingerprint, clock);
  const auto status = till.sync_until_idle(runs, std::chrono::seconds(step));
  pos_core::json::Value line = pos_core::json::Value::object();
  line.push_member("phase", std::string(pos_core::types::name(status.phase)));
  line.push_member("pending", static_cast<long long>(status.pending));
  line.push_member("blocked", static_cast<long long>(status.blocked));
  line.push_member("last_error", status.last_error ? pos_core::json::Value(*status.last_error) : pos_core::json::Value());
  std::cout << pos_core::json::to_string(line) << std::endl;
  const bool idle = status.phase == pos_core::types::SyncPhase::Idle && status.pending == 0 && status.blocked == 0;
  return idle ? 0 : 1;
}
