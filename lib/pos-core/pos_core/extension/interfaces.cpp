/*
 * Holds the shared defaults of the extension interfaces: a hub hook that does nothing, the
 * dismissal refusal and the profile lookup.
 */
#include "pos_core/extension/interfaces.hpp"

namespace pos_core::extension {

Result<void> AggregateHandler::hub_stored(db::Connection&, const PushedEvent&, std::string_view,
                                          std::vector<std::string>&, clock::Instant) const {
  return {};
}

CoreError dismissal_refused(std::string_view aggregate_type) {
  return error::validation("A refused " + std::string(aggregate_type) +
                           " cannot be dismissed; fix it in tavelo erp and retry it");
}

Result<const repo::profile::Profile*> PullCtx::require_profile() const {
  if (!profile) return error::fail(error::internal(entity + " needs the POS Profile, which is not cached"));
  // The pointer leads into this context, so it must not outlive it or a change of `profile`.
  return &*profile;
}

}  // namespace pos_core::extension
