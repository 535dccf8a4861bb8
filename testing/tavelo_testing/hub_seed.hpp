// A till's database seeded as an outlet hub, for tests: its role and
// configuration (a certificate made for the test), paired tills and screens
// with their secrets, and screen pairing codes, each made with the hub's own
// secret and code functions so that the hub checks them as it checks any.
//
// The functions throw std::runtime_error when a write fails (a broken test
// set-up). One thread at a time, like the connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/json/value.hpp"
#include "tavelo_testing/test_cert.hpp"

namespace tavelo_testing {

struct SeededTill {
  std::string terminal_id;
  std::string secret;
  std::string device_id;
  // "token ID:SECRET", the Authorization value.
  std::string authorization() const { return "token " + terminal_id + ":" + secret; }
};

struct SeededScreen {
  std::string client_id;
  std::string secret;
  std::string credential() const { return client_id + ":" + secret; }
};

// The device row made the hub, with `hub_config` holding the certificate
// and `port`.
void seed_hub(pos_core::db::Connection& conn, const TestCert& cert, std::uint16_t port, pos_core::clock::Instant now);
SeededTill add_till(pos_core::db::Connection& conn, std::string_view name, std::string_view device_id,
                    pos_core::clock::Instant now, std::optional<std::string> confirmed_type = std::nullopt);
SeededScreen add_screen(pos_core::db::Connection& conn, std::string_view ext, std::string_view kind,
                        std::string_view name, const pos_core::json::Value& scope, pos_core::clock::Instant now);
// A screen pairing code, live for `life` from `now`; gives the code.
std::string add_screen_code(pos_core::db::Connection& conn, std::string_view ext, std::string_view kind,
                            std::string_view name, const pos_core::json::Value& scope, pos_core::clock::Instant now,
                            std::chrono::seconds life = std::chrono::seconds(600));
void revoke_till(pos_core::db::Connection& conn, std::string_view terminal_id);
void revoke_screen(pos_core::db::Connection& conn, std::string_view client_id);

}  // namespace tavelo_testing
