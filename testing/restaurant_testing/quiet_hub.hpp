// A hub link for tests that answers every event and publication as done and
// refreshes nothing; a test's own hub overrides only the calls it scripts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "restaurant_core/service/hub/hub_link.hpp"

namespace restaurant_testing {

class QuietHub : public restaurant_core::service::HubLink {
 public:
  restaurant_core::RestResult<std::optional<restaurant_core::orders::Applied>> order_event(
      const std::optional<std::string>&, std::string_view, const pos_core::json::Value&) const override {
    return std::optional<restaurant_core::orders::Applied>{};
  }
  restaurant_core::RestResult<void> publish(std::string_view, const std::vector<std::string>&,
                                            const pos_core::json::Value&) const override {
    return {};
  }
  void refresh_orders(const std::vector<std::string>&) const override {}
  void refresh_list(std::string_view) const override {}
};

}  // namespace restaurant_testing
