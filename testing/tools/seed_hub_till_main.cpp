// seed_hub_till: prepares a till's data folder as the outlet hub, for the
// tests that start the real program as the hub (the browser run): the
// sample outlet with kitchen stations Grill and Bar, a certificate made for
// the run, one paired till and two screen pairing codes for Grill (each
// pairs one screen).
//
//   seed_hub_till <data folder> <port>
//
// Prints one line of JSON: {"port", "fingerprint", "spki", "till":
// {"terminal_id", "secret"}, "code", "codes"} ("code" is the first of
// "codes"). Exits 0 when seeded; 1 with the
// failure on standard error.
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "pos_core/json/value.hpp"
#include "restaurant_testing/hub_folder.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: seed_hub_till <data folder> <port>" << std::endl;
    return 2;
  }
  try {
    const auto port = static_cast<std::uint16_t>(std::stoul(argv[2]));
    auto hub = restaurant_testing::seed_hub_folder(argv[1], port, 1, {}, {"Grill", "Grill"});
    namespace json = pos_core::json;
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
