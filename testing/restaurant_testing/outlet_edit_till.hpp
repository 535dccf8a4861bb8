// A restaurant till for the end-to-end tests of outlet edits: the real
// restaurant start-up over a data folder, talking real HTTPS (the fake
// site's certificate pinned) to a fake ERP site, and edits saved the way the
// editor's save commands save them: the edit's payload built
// (`table_payload`; an item's channel prices and sizes), written into the
// local masters (`apply_table`, `apply_item`, `apply_provider`) and queued
// as one "upsert" event, all in one transaction of the application's
// `EventTx`.
//
// `OutletEditTill::seed(dir)` makes a data folder once: the outlet "Riyadh
// Main" with `kEditSettings` (three order-type price lists) on a device with
// the short code "T1". `push` is the immediate push; `pull` one pull of
// every entity; `sync` both until nothing is left to send (at most `rounds`
// times), moving the clock on between rounds.
//
// `edit_sequence()` is the fixed list of named edits the tests make, in
// order; `make_edit(name)` saves one of them.
//
// One thread drives a till; failures of the set-up throw std::runtime_error.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/json/value.hpp"
#include "restaurant_core/pricing/sizes.hpp"
#include "restaurant_testing/service.hpp"

namespace restaurant_testing {

inline constexpr std::string_view kEditSettings =
    R"({"enabled":1,"void_approver_roles":["Restaurant Manager"],"pricing":{"default_price_list":"Standard Selling",)"
    R"("order_type_price_lists":{"dine_in":"Dine In","takeaway":"Takeaway","delivery":"Delivery"}}})";

// The site's records the till starts from, by entity: floors Ground and Roof
// (section Window on Ground), tables G1 to G3, the items TEA and COFFEE with
// plain and dine-in prices, the provider "Swift" with its list.
std::vector<std::pair<std::string, std::vector<pos_core::json::Value>>> edit_site_records();

// The named edits, in the order the tests make them.
std::vector<std::string> edit_sequence();

class OutletEditTill {
 public:
  static void seed(const std::filesystem::path& dir);

  OutletEditTill(const std::filesystem::path& dir, const std::string& server_url, const std::string& fingerprint);

  restaurant_core::service::Restaurant& restaurant() { return *restaurant_; }
  pos_core::app::PosApp& app();
  tavelo_testing::FakeClock& clock() { return *starter_.clock; }

  // Saves one edit; the local id of its record.
  std::string save_table(const pos_core::json::Value& edit);
  std::string save_item(pos_core::json::Value payload, const std::vector<restaurant_core::sizes::SizeInput>& sizes);
  std::string save_provider(const pos_core::json::Value& payload);
  // One of `edit_sequence()`.
  std::string make_edit(std::string_view name);

  bool push();
  void pull();
  // Push and pull until nothing is pending; whether nothing is.
  bool sync(int rounds = 5);

 private:
  ServiceStarter starter_;
  std::shared_ptr<restaurant_core::service::Restaurant> restaurant_;
};

}  // namespace restaurant_testing
