// Cashiers for tests: server PIN hashes made on the spot and rows written
// straight into the `cashier` table.
//
// `server_pin_hash(pin, rounds)` is the server's form of the PIN
// ("pbkdf2_sha256$rounds$salt$hash", a fixed salt, a 32-byte hash); a low
// count keeps tests fast. `add_cashier` inserts or replaces one row (roles
// as given, pin_source NULL); it throws std::runtime_error when the row
// cannot be written (a failed test set-up). `cashiers_pulled` records that
// the cashier list came from the server (an applied page of it, as the pull
// leaves it): a registered till whose outlet gives no cashier a PIN works
// with the PIN lock off, as its ERP user. One thread at a time, like the
// connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/db/connection.hpp"

namespace tavelo_testing {

inline constexpr std::uint32_t kTestPinRounds = 1000;

std::string server_pin_hash(std::string_view pin, std::uint32_t rounds = kTestPinRounds,
                            std::string_view salt = "saltsaltsaltsalt", std::size_t length = 32);

struct TestCashier {
  std::string user;
  std::string full_name;
  std::optional<std::string> pin;  // hashed with server_pin_hash
  std::vector<std::string> roles;
  bool enabled = true;
};

void add_cashier(pos_core::db::Connection& conn, const TestCashier& cashier);

void cashiers_pulled(pos_core::db::Connection& conn);

}  // namespace tavelo_testing
