// A restaurant till's data folder seeded as an outlet hub, for tests that
// start the real program as the hub: the sample outlet "Riyadh Main"
// (restaurant mode on, tables T1 to T3, kitchen stations Grill and Bar) on a
// registered device whose server address nothing answers, made the hub on
// `port` with the given certificate, with paired tills and kitchen screens
// (one per station named) whose secrets the hub checks as any, and screen
// pairing codes for the stations asked.
//
// `reseed` writes the same tills and screens (ids and secrets) into a fresh
// folder: the hub's database replaced, its devices kept.
//
// Throws std::runtime_error when the folder cannot be seeded. One thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/db/connection.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/hub_seed.hpp"
#include "tavelo_testing/test_cert.hpp"

namespace restaurant_testing {

struct HubScreenSeed {
  std::string station;
  tavelo_testing::SeededScreen screen;
};

struct HubFolder {
  tavelo_testing::TestCert cert;
  std::uint16_t port = 0;
  std::vector<tavelo_testing::SeededTill> tills;
  std::vector<HubScreenSeed> screens;
  // Screen pairing codes (live 600 s from the seeding), by station.
  std::vector<std::pair<std::string, std::string>> codes;
};

HubFolder seed_hub_folder(const std::filesystem::path& data_dir, std::uint16_t port, int tills,
                          const std::vector<std::string>& screen_stations,
                          const std::vector<std::string>& code_stations = {});
void reseed_hub_folder(const std::filesystem::path& data_dir, const HubFolder& hub);
// The same outlet on a stand-alone till registered with the server at
// `server_url` (the server's key pair is for the caller to store), with the
// cashier given (a manager, to turn the till into the hub).
void seed_till_folder(const std::filesystem::path& data_dir, std::string_view server_url,
                      const tavelo_testing::TestCashier& manager);
// Adds kitchen stations with kitchen displays, named as given, to the outlet
// of the till whose database `conn` is (after the outlet's own).
void add_display_stations(pos_core::db::Connection& conn, const std::vector<std::string>& names);
// Sets the stored certificate (another one, for a hub whose certificate changed).
void replace_hub_cert(const std::filesystem::path& data_dir, const tavelo_testing::TestCert& cert);

}  // namespace restaurant_testing
