/*
 * Names devices by key and passes a withdrawn key to the listeners registered at that moment;
 * withdrawals are not stored, so a later listener does not hear of them.
 */
#include "pos_core/hub/withdrawn.hpp"

namespace pos_core::hub {

// The differing prefixes keep a till and a screen with the same id apart.
std::string till_key(std::string_view terminal_id) { return "terminal:" + std::string(terminal_id); }

std::string screen_key(std::string_view client_id) { return "client:" + std::string(client_id); }

std::string key_of(const extension::hub::HubCaller& caller) {
  if (const auto* till = std::get_if<extension::hub::TerminalCaller>(&caller)) return till_key(till->terminal_id);
  return screen_key(std::get<extension::hub::ClientCtx>(caller).client_id);
}

Withdrawals::Token Withdrawals::listen(Listener listener) {
  std::lock_guard lock(mu_);
  const Token token = next_++;
  listeners_.emplace(token, std::move(listener));
  return token;
}

void Withdrawals::forget(Token token) {
  std::lock_guard lock(mu_);
  listeners_.erase(token);
}

void Withdrawals::withdraw(const std::string& key) const {
  // Held through the calls, and std::mutex is not recursive: a listener calling listen or forget
  // here would deadlock.
  std::lock_guard lock(mu_);
  for (const auto& [token, listener] : listeners_) listener(key);
}

}  // namespace pos_core::hub
