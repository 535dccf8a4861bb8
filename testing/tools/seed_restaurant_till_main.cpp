// seed_restaurant_till: prepares a till's data folder for tests that drive
// the real program: the restaurant database "tavelo-restaurant.db" in the
// given folder (created and migrated when missing), with the outlet "Riyadh
// Main" configured (restaurant mode on, tables T1 to T3) on a registered
// device whose server address is a loopback one that nothing answers.
//
//   seed_restaurant_till <data folder>
//
// Exits 0 when seeded; 1 with the failure on standard error.
#include <exception>
#include <filesystem>
#include <iostream>

#include "pos_core/base/clock.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/device.hpp"
#include "restaurant_testing/outlet.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: seed_restaurant_till <data folder>" << std::endl;
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    pos_core::clock::SystemClock clock;
    auto conn = restaurant_testing::open_restaurant(dir, clock);
    const auto now = clock.now();
    auto settings = pos_core::json::parse(R"({"enabled":1})");
    restaurant_testing::seed_outlet(conn, now, *settings);
    // Nothing listens on port 9 of the loopback address: no sync call can
    // leave the machine.
    auto saved = pos_core::repo::device::save_connection(conn, "https://127.0.0.1:9", "till@example.com", "15.2",
                                                         false, false, now);
    if (!saved) throw std::runtime_error(saved.error().message);
    for (const char* table : {R"({"name":"T1","seats":4,"active":1})", R"({"name":"T2","seats":2,"active":1})",
                              R"({"name":"T3","seats":6,"active":1})"})
      restaurant_testing::add_master(conn, "restaurant_table", table, now);
  } catch (const std::exception& e) {
    std::cerr << "seed_restaurant_till: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
