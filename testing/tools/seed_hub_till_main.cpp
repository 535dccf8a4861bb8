// seed_hub_till: prepares a till's data folder as the outlet hub, for the
// tests that start the real program as the hub (the browser run): the
// sample outlet with kitchen stations Grill and Bar, a certificate made for
// the run, one paired till and two screen pairing codes for Grill (each
// pairs one screen). With stations named after the port, those stations are
// the outlet's too (with kitchen displays) and the codes are one for each.
//
//   seed_hub_till <data folder> <port> [station ...]
//
// Prints one line of JSON: {"port", "fingerprint", "spki", "till":
// {"terminal_id", "secret"}, "code", "codes"} ("code" is the first of
// "codes"). Exits 0 when seeded; 1 with the
// failure on standard error.
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include <vector>

#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "restaurant_testing/hub_folder.hpp"
#include "restaurant_testing/outlet.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: seed_hub_till <data folder> <port> [station ...]" << std::endl;
    return 2;
  }
  try {
    namespace json = pos_core::json;
    const auto port = static_cast<std::uint16_t>(std::stoul(argv[2]));
    const std::vector<std::string> stations(argv + 3, argv + argc);
    auto hub = restaurant_testing::seed_hub_folder(argv[1], port, 1, {},
                                                   stations.empty() ? std::vector<std::string>{"Grill", "Grill"}
                                                                    : stations);
    if (!stations.empty()) {
      auto conn = pos_core::db::Connection::open(std::filesystem::path(argv[1]) / "tavelo-restaurant.db");
      if (!conn) throw std::runtime_error(conn.error().message);
      restaurant_testing::add_display_stations(*conn, stations);
    }
    json::Value till = json::Value::object();
    till.push_member("terminal_id", hub.tills[0].terminal_id);
    till.push_member("secret", hub.tills[0].secret);
    json::Value out = json::Value::object();
    out.push_member("port", static_cast<unsigned long long>(port));
    out.push_member("fingerprint", hub.cert.fingerprint);
    out.push_member("spki", hub.cert.spki_sha256_base64);
    out.push_member("till", std::move(till));
    out.push_member("code", hub.codes[0].second);
    json::Value codes = json::Value::array();
    for (const auto& entry : hub.codes) codes.push(entry.second);
    out.push_member("codes", std::move(codes));
    std::cout << json::to_string(out) << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "seed_hub_till: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
