// The outlet hub's own link: on the hub, the restaurant's events go to the
// hub's push log (PosApp::hub_publish, extension "tavelo_restaurant"), so
// the paired tills' long polls and the kitchen screens' streams carry the
// hub's own order changes and status. It takes no change and fetches
// nothing (the hub applies its changes itself), as `NoHub` does.
//
// `link` sets the application once, after it is built (the link exists
// before the core does); publishing before that, or after the application
// is gone, fails Offline "This till has no outlet hub event channel".
//
// Thread safety: shared and called from any thread.
#pragma once

#include <memory>
#include <mutex>

#include "pos_core/app/pos_app.hpp"
#include "restaurant_core/service/hub/hub_link.hpp"

namespace restaurant_core::service {

class HubChannel final : public HubLink {
 public:
  void link(const std::shared_ptr<pos_core::app::PosApp>& app);

  RestResult<std::optional<orders::Applied>> order_event(const std::optional<std::string>&, std::string_view,
                                                         const pos_core::json::Value&) const override {
    return std::optional<orders::Applied>{};
  }
  RestResult<void> publish(std::string_view kind, const std::vector<std::string>& topics,
                           const pos_core::json::Value& data) const override;
  void refresh_orders(const std::vector<std::string>&) const override {}
  void refresh_list(std::string_view) const override {}

 private:
  mutable std::mutex mu_;
  std::weak_ptr<pos_core::app::PosApp> app_;
};

}  // namespace restaurant_core::service
