// The hub link of a paired till in production: its order changes travel
// live to the outlet hub (`via_hub_event`) and its restaurant methods are
// called there (`call_hub`); publications go to the outlet hub's own
// channel (`channel`), so one link serves the hub and its tills.
//
// `link` sets the service once it exists (held weakly: the service holds the
// link). Before that, on a till that is not paired, or when the core says
// this till is not paired with a hub after all (NotConfigured), it takes no
// change and calls nothing, as `NoHub` does. Refreshes read the hub's
// copies back (refresh.hpp). Fires go through the hub (`via_hub_fire`,
// fire.hpp); none is left to this till.
//
// Thread safety: shared and called from any thread.
#pragma once

#include <memory>
#include <mutex>

#include "restaurant_core/service/hub/hub_link.hpp"
#include "restaurant_core/service/live/route.hpp"

namespace restaurant_core::service {
class Restaurant;
}

namespace restaurant_core::service::live {

class LiveHub final : public HubLink {
 public:
  explicit LiveHub(std::shared_ptr<const HubLink> channel, const HubCalls& calls = app_hub_calls());

  void link(const std::shared_ptr<const Restaurant>& restaurant) const;

  RestResult<std::optional<orders::Applied>> order_event(const std::optional<std::string>& actor,
                                                         std::string_view operation,
                                                         const pos_core::json::Value& payload) const override;
  RestResult<std::optional<FireResult>> order_fire(const std::optional<std::string>& actor,
                                                   const pos_core::json::Value& payload) const override;
  RestResult<void> publish(std::string_view kind, const std::vector<std::string>& topics,
                           const pos_core::json::Value& data) const override;
  void refresh_orders(const std::vector<std::string>& ids) const override;
  void refresh_list(std::string_view scope) const override;
  RestResult<void> changes_first(std::string_view order_local_id) const override;
  RestResult<std::optional<pos_core::json::Value>> call(std::string_view method,
                                                        const pos_core::json::Value& args) const override;

 private:
  std::shared_ptr<const Restaurant> restaurant() const;

  std::shared_ptr<const HubLink> channel_;
  const HubCalls& calls_;
  mutable std::mutex mu_;
  mutable std::weak_ptr<const Restaurant> restaurant_;
};

}  // namespace restaurant_core::service::live
