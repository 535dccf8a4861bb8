// A restaurant till process for the end-to-end tests of outlet edits, killed
// with SIGKILL at chosen points.
//
//   outlet_edit_till --dir DIR --seed
//   outlet_edit_till --dir DIR --server URL --fingerprint HEX [--edits A,B,...] [--hold-after A] [--sync N]
//
// --seed makes the data folder's till (restaurant_testing::OutletEditTill::seed).
// --edits saves the named edits in order, printing "saved <name> <local id>"
// after each; --hold-after stops after that edit, prints "holding" and waits
// (at most 120 s, then exits 3) to be killed. --sync pushes and pulls at
// most N rounds, then prints {"pending","blocked"} and exits 0 when both are
// 0, else 1. Exit 2: a usage error; 4: a failure (its text on stderr).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "pos_core/json/value.hpp"
#include "restaurant_testing/outlet_edit_till.hpp"

int main(int argc, char** argv) {
  std::string dir, server, fingerprint, edits, hold_after;
  bool seed = false;
  int sync_rounds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seed") {
      seed = true;
      continue;
    }
    if (i + 1 >= argc) return 2;
    const std::string v = argv[++i];
    if (a == "--dir") dir = v;
    else if (a == "--server") server = v;
    else if (a == "--fingerprint") fingerprint = v;
    else if (a == "--edits") edits = v;
    else if (a == "--hold-after") hold_after = v;
    else if (a == "--sync") sync_rounds = std::atoi(v.c_str());
    else return 2;
  }
  if (dir.empty() || (!seed && (server.empty() || fingerprint.empty()))) {
    std::fprintf(stderr, "usage: outlet_edit_till --dir DIR (--seed | --server URL --fingerprint HEX ...)\n");
    return 2;
  }
  try {
    if (seed) {
      restaurant_testing::OutletEditTill::seed(dir);
      return 0;
    }
    restaurant_testing::OutletEditTill till(dir, server, fingerprint);
    std::stringstream names(edits);
    std::string name;
    while (std::getline(names, name, ',')) {
      if (name.empty()) continue;
      const std::string id = till.make_edit(name);
      std::cout << "saved " << name << " " << id << std::endl;
      if (name == hold_after) {
        std::cout << "holding" << std::endl;
        for (int s = 0; s < 120; ++s) sleep(1);
        return 3;
      }
    }
    if (sync_rounds > 0) {
      till.sync(sync_rounds);
      const auto status = till.app().sync().snapshot();
      pos_core::json::Value line = pos_core::json::Value::object();
      line.push_member("pending", static_cast<long long>(status.pending));
      line.push_member("blocked", static_cast<long long>(status.blocked));
      std::cout << pos_core::json::to_string(line) << std::endl;
      return status.pending == 0 && status.blocked == 0 ? 0 : 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "outlet_edit_till: %s\n", e.what());
    return 4;
  }
}
