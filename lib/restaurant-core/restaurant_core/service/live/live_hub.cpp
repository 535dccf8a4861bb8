/*
 * Each method locks the weak service reference, checks that there is a transport, then hands the
 * work to a free function taking the service and `calls_`. An empty success means that nothing
 * went through the hub. The core's not-paired error is turned into that same result, while other
 * errors pass through unchanged. `publish` is the exception: it goes straight to `channel_` and
 * works before `link`.
 */
#include "restaurant_core/service/live/live_hub.hpp"

#include "pos_core/hub/terminal.hpp"
#include "restaurant_core/service/live/fire.hpp"
#include "restaurant_core/service/live/refresh.hpp"
#include "restaurant_core/service/restaurant.hpp"

namespace restaurant_core::service::live {

namespace json = pos_core::json;

namespace {

// The message is compared as well as the kind, so a NotConfigured error with another cause still
// reaches the caller as a failure.
bool not_paired(const RestError& e) {
  return e.kind == ErrorCode::NotConfigured && e.message == pos_core::hub::terminal::kNotPaired;
}

}  // namespace

// A null channel becomes a `NoHub`, so `publish` can dereference `channel_` unchecked. `calls` is
// kept as a reference and must outlive this object.
LiveHub::LiveHub(std::shared_ptr<const HubLink> channel, const HubCalls& calls)
    : channel_(channel ? std::move(channel) : std::make_shared<NoHub>()), calls_(calls) {}

void LiveHub::link(const std::shared_ptr<const Restaurant>& restaurant) const {
  std::lock_guard lock(mu_);
  restaurant_ = restaurant;
}

// The returned pointer keeps the service alive for the rest of the caller's work, and the mutex is
// released before any hub call starts. It is null before `link` and once the service is gone.
std::shared_ptr<const Restaurant> LiveHub::restaurant() const {
  std::lock_guard lock(mu_);
  return restaurant_.lock();
}

RestResult<std::optional<orders::Applied>> LiveHub::order_event(const std::optional<std::string>& actor,
                                                                std::string_view operation,
                                                                const json::Value& payload) const {
  const auto r = restaurant();
  // No link to a hub at all: nothing to route through.
  if (!r || !r->app().transport()) return std::optional<orders::Applied>{};
  auto routed = via_hub_event(*r, calls_, actor, operation, payload);
  // The core knows this till as paired with no hub: it works on its own.
  if (!routed && not_paired(routed.error())) return std::optional<orders::Applied>{};
  return routed;
}

RestResult<std::optional<FireResult>> LiveHub::order_fire(const std::optional<std::string>& actor,
                                                         const json::Value& payload) const {
  const auto r = restaurant();
  if (!r || !r->app().transport()) return std::optional<FireResult>{};
  auto fired = via_hub_fire(*r, calls_, actor, payload);
  if (!fired && not_paired(fired.error())) return std::optional<FireResult>{};
  return fired;
}

RestResult<void> LiveHub::publish(std::string_view kind, const std::vector<std::string>& topics,
                                  const json::Value& data) const {
  return channel_->publish(kind, topics, data);
}

void LiveHub::refresh_orders(const std::vector<std::string>& ids) const {
  const auto r = restaurant();
  if (r && r->app().transport()) refresh_from_hub(*r, calls_, ids);
}

void LiveHub::refresh_list(std::string_view scope) const {
  const auto r = restaurant();
  if (r && r->app().transport()) refresh_list_from_hub(*r, calls_, scope);
}

// Success does not prove that anything was sent: an unlinked, unpaired or transportless till
// succeeds too.
RestResult<void> LiveHub::changes_first(std::string_view order_local_id) const {
  const auto r = restaurant();
  if (!r || !paired(*r) || !r->app().transport()) return {};
  // The qualification is required: unqualified, the name would find this member and hide the free
  // function.
  auto sent = live::changes_first(*r, calls_, order_local_id);
  if (!sent && not_paired(sent.error())) return {};
  return sent;
}

RestResult<std::optional<json::Value>> LiveHub::call(std::string_view method, const json::Value& args) const {
  const auto r = restaurant();
  if (!r || !paired(*r) || !r->app().transport()) return std::optional<json::Value>{};
  auto answer = call_hub(*r, calls_, method, args);
  if (!answer && not_paired(answer.error())) return std::optional<json::Value>{};
  return answer;
}

}  // namespace restaurant_core::service::live
