/*
 * Answers the restaurant's calls on the outlet hub: handle identifies the caller, applies the
 * device and method rules, and passes the call to the linked MethodBodies. Until link has been
 * called, each call is answered as unavailable. topics and check_client work without the link;
 * both read the station from a screen's scope through the same helper, and check_client also needs
 * the shared station set.
 */
#include "restaurant_core/hub/restaurant_hub.hpp"

#include "pos_core/base/text.hpp"
#include "pos_core/logging/log.hpp"
#include "restaurant_core/hub/replies.hpp"

namespace restaurant_core::hub {

namespace json = pos_core::json;
namespace ext = pos_core::extension::hub;
namespace logging = pos_core::logging;
using pos_core::hub::service::HubError;

namespace {

constexpr logging::Target kLog{"restaurant_core::hub"};

// Null covers a scope that is not an object, a missing key and a value that is not text. The
// pointer leads into the scope and lives no longer than it.
const std::string* station_of(const json::Value& scope) {
  const json::Value* s = scope.is_object() ? scope.find("station") : nullptr;
  return s ? s->if_string() : nullptr;
}

}  // namespace

// The pointer leads into the constant table, so it stays valid for the whole run; null means no
// such method.
const MethodRule* find_method(std::string_view name) {
  for (const MethodRule& rule : kMethods)
    if (rule.name == name) return &rule;
  return nullptr;
}

void RestaurantHub::link(std::shared_ptr<const MethodBodies> bodies) const {
  std::lock_guard lock(link_mu_);
  if (!bodies_) bodies_ = std::move(bodies);
}

ext::HubResult<ext::HubAnswer> RestaurantHub::handle(const ext::HubCaller& caller, std::string_view method,
                                                  const json::Value& params) const {
  // The pointer is copied under the lock and used outside it, so a slow method does not block
  // other calls.
  std::shared_ptr<const MethodBodies> bodies;
  {
    std::lock_guard lock(link_mu_);
    bodies = bodies_;
  }
  // This local lives until handle returns, which keeps the service alive while run works. Dropping
  // it earlier would let the service go in the middle of a call.
  const std::shared_ptr<const void> held = bodies ? bodies->hold() : nullptr;
  if (!held) return std::unexpected(HubError::unavailable("The restaurant is starting"));

  HubCall call;
  if (const auto* till = std::get_if<ext::TerminalCaller>(&caller)) {
    // The call borrows the caller through plain pointers, so a method body must not keep them
    // after it returns.
    call.till = till;
    call.by = till->device_id;
    call.access = devices::access_for(till->confirmed_type ? std::optional<std::string_view>(*till->confirmed_type)
                                                           : std::nullopt);
    if (!devices::may_call_method(call.access, method)) {
      kLog.warn("hub command refused to a paired device",
                {logging::text("by", call.by), logging::text("access", devices::text(call.access)),
                 logging::text("command", method)});
      // An unconfirmed device gets 503, which is marked retryable, because a manager may still
      // confirm it; a confirmed type that lacks the right gets a final 403.
      if (!till->confirmed_type)
        return std::unexpected(HubError::unavailable(
            "A manager has not confirmed this device on the branch master yet; it can only set itself up until "
            "then"));
      return std::unexpected(HubError::permission(devices::refusal(call.access, method)));
    }
    call.kitchen = call.access == devices::DeviceAccess::Kitchen;
  } else {
    // A screen skips the device rule, so its access stays Unknown; code that tells callers apart
    // must look at screen or kitchen, not at access alone.
    call.screen = &std::get<ext::ClientCtx>(caller);
    call.by = call.screen->name;
    call.kitchen = true;
  }

  const MethodRule* rule = find_method(method);
  if (!rule) return std::unexpected(HubError::not_found("Unknown command " + std::string(method)));
  if (rule->till_only && !call.till) return std::unexpected(HubError::permission("Only a paired till may do this"));
  // Passes the table's own name, a view of constant text, rather than the caller's.
  return bodies->run(rule->name, call, params);
}

ext::HubResult<std::vector<std::string>> RestaurantHub::topics(const ext::HubCaller& caller) const {
  if (std::holds_alternative<ext::TerminalCaller>(caller)) return std::vector<std::string>{"*"};
  const auto& screen = std::get<ext::ClientCtx>(caller);
  // A kitchen display whose station name makes no topic falls through to the empty list and
  // follows nothing.
  if (const std::string* station = station_of(screen.scope); screen.kind == "kds" && station)
    if (auto topic = station_topic(*station)) return std::vector<std::string>{std::move(*topic)};
  return std::vector<std::string>{};
}

ext::HubResult<void> RestaurantHub::check_client(std::string_view kind, const json::Value& scope) const {
  if (kind != "kds")
    return std::unexpected(HubError::validation("A restaurant screen is a kitchen display (\"kds\"), not \"" +
                                                std::string(kind) + "\""));
  const std::string* station = station_of(scope);
  if (!station || pos_core::text::is_blank(*station))
    return std::unexpected(HubError::validation("Choose the kitchen station the display shows"));
  // No shared state and stations not yet pulled both give nullopt. A set that was pulled but is
  // empty goes on to the next check and refuses the station by name.
  const auto stations = shared_ ? shared_->kitchen_stations() : std::nullopt;
  if (!stations)
    return std::unexpected(
        HubError::validation("The outlet's kitchen stations have not been pulled yet; sync first"));
  if (!stations->contains(*station))
    return std::unexpected(HubError::validation(*station + " is not an enabled kitchen station of this outlet"));
  return {};
}

}  // namespace restaurant_core::hub
