// The paired devices whose pairing was withdrawn while the hub runs (a till
// revoked, unpaired or let back in under a new secret, a screen removed or
// signed out), told to the running HTTPS server so that it ends their
// connections and streams at once rather than at their next request.
//
// A device is named by its key: `till_key(terminal id)` is "terminal:" + the
// id, `screen_key(client id)` "client:" + the id, and `key_of(caller)` the
// key of a caller the hub admitted; the server files its connections under
// the same keys.
//
// `withdraw(key)` calls every listener with the key. `listen(f)` gives a
// token for `forget`, after which f is never called again (`forget` waits
// for a call under way). The application owns one `Withdrawals`; the
// server listens for as long as it runs.
//
// Thread-safe; listeners run on the withdrawing thread under the module's
// lock, so they only hand the key on (the server posts it to its own
// thread) and never call back into this object.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "pos_core/extension/hub.hpp"

namespace pos_core::hub {

std::string till_key(std::string_view terminal_id);
std::string screen_key(std::string_view client_id);
std::string key_of(const extension::hub::HubCaller& caller);

class Withdrawals {
 public:
  using Listener = std::function<void(const std::string& key)>;
  using Token = std::uint64_t;

  Token listen(Listener listener);
  void forget(Token token);
  void withdraw(const std::string& key) const;

 private:
  mutable std::mutex mu_;
  Token next_ = 1;
  std::map<Token, Listener> listeners_;
};

}  // namespace pos_core::hub
