/*
 * Hands the restaurant's events to the application's hub push log through a weak reference that
 * `link` sets and `publish` resolves, both under one mutex.
 */
#include "restaurant_core/service/hub/hub_channel.hpp"

#include "restaurant_core/hub/restaurant_hub.hpp"

namespace restaurant_core::service {

void HubChannel::link(const std::shared_ptr<pos_core::app::PosApp>& app) {
  std::lock_guard lock(mu_);
  app_ = app;
}

RestResult<void> HubChannel::publish(std::string_view kind, const std::vector<std::string>& topics,
                                     const pos_core::json::Value& data) const {
  std::shared_ptr<pos_core::app::PosApp> app;
  {
    // Held only to copy the reference: the publish runs unlocked, and the shared pointer keeps the
    // application alive meanwhile.
    std::lock_guard lock(mu_);
    app = app_.lock();
  }
  if (!app) return error::fail(RestError(ErrorCode::Offline, "This till has no outlet hub event channel"));
  TRY(app->hub_publish(
      pos_core::hub::push::PushEvent{std::string(::restaurant_core::hub::kExtensionName), std::string(kind), topics, data}));
  return {};
}

}  // namespace restaurant_core::service
