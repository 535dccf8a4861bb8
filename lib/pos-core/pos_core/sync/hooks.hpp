// What the sync engine needs of the rest of the application beyond the
// `PosApp` itself: the key exchange, the payment terminals' secrets, the
// session check, the PIN seal key, the outlet hub as a paired till reaches
// it, and the outlet hub's branch store.
//
// Every member may be left empty; the engine then does without it, as
// stated beside each one. `SyncHooks` is a plain bundle handed to the engine's
// phases and loops; the objects it points to are shared and called from the
// sync worker's thread (and from an immediate push), so their methods must be
// safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/erp/error.hpp"
#include "pos_core/erp/transport.hpp"
#include "pos_core/erp/wire/bootstrap.hpp"
#include "pos_core/erp/wire/pull.hpp"
#include "pos_core/erp/wire/push.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/extension/interfaces.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/types/states.hpp"

namespace pos_core::sync {

// The PIN sealing keys as the application keeps them.
class PinSealKeys {
 public:
  virtual ~PinSealKeys() = default;
  // Whether the application has a PIN sealing key in force (its own or the
  // server's); false when it does not seal PINs.
  virtual bool holds_key() const = 0;
  // Whether `text` reads as a PIN key.
  virtual bool is_key(std::string_view text) const = 0;
  // Stores the server's or branch master's seal key and reseals the stored
  // PIN hashes under it; a text that is not a key is refused.
  virtual Result<void> keep(std::string_view key_text) const = 0;
  // Puts the key in force (key and id, or none) into a page's context.
  virtual void put_key(extension::PullCtx& ctx) const = 0;
};

// The outlet hub as a paired till reaches it.
class HubLink {
 public:
  virtual ~HubLink() = default;
  // "hub.heartbeat" with {"pending": n}; the hub's answer.
  virtual erp::ErpResult<json::Value> heartbeat(std::int64_t pending) const = 0;
  // "hub.invoice_status" with {"local_ids": [...]}; the hub's answer.
  virtual erp::ErpResult<json::Value> invoice_status(const std::vector<std::string>& local_ids) const = 0;
  // Looks for an outlet hub that moved to another address; true when it was
  // found (and the application's transport now points at it).
  virtual bool relocate() const = 0;
};

// The outlet hub's records of the documents its paired tills relayed.
class BranchStore {
 public:
  virtual ~BranchStore() = default;
  // A relayed event reached the server: the paired till's document is synced.
  virtual Result<void> mark_forwarded(db::Connection& conn, std::string_view event_id, std::string_view erp_name,
                                      std::optional<std::string_view> modified,
                                      const std::optional<erp::wire::PushTotals>& totals,
                                      std::optional<std::string_view> fawtara_status,
                                      const json::Value* result, clock::Instant at) const = 0;
  // The sync state of a relayed document as its till will learn it.
  virtual Result<void> set_relayed_state(db::Connection& conn, std::string_view event_id, std::string_view local_id,
                                         types::DocSyncState state, std::optional<std::string_view> text,
                                         clock::Instant at) const = 0;
  // Keeps an applied page of a relayed entity for the paired tills.
  virtual Result<void> relay_page(db::Connection& conn, std::string_view entity, const erp::wire::PullPage& page,
                                  const extension::PullCtx& ctx) const = 0;
};

struct SyncHooks {
  // Exchanges the till's API key for a device key over the given transport,
  // stores it, installs the new transport in the application and gives it.
  // Empty: every exchange fails with Internal kNoKeyExchange.
  std::function<Result<std::shared_ptr<const erp::ErpTransport>>(std::shared_ptr<const erp::ErpTransport>)>
      rekey_credentials;
  // Moves the payment terminals' security tokens out of the bootstrap answer
  // into the secret store. Empty: the tokens are only taken out of the answer,
  // so none is stored in the clear.
  std::function<void(erp::wire::Bootstrap&, json::Value&)> stash_terminal_secrets;
  // Re-reads the signed-in cashier and locks the session when the cashier
  // went away. Empty: nothing is re-checked.
  std::function<void()> refresh_session;
  // Publishes the outlet hub's branch status after each cycle. Empty: nothing.
  std::function<void()> publish_branch;
  // Empty: the application does not seal PINs (no "pin_seal" flag, a pulled
  // key is not kept).
  std::shared_ptr<const PinSealKeys> pins;
  // Empty: a paired till makes no follow-up with its hub and does not look
  // for a moved hub.
  std::shared_ptr<const HubLink> hub;
  // Empty: results and pages of relayed documents are not kept for the
  // paired tills.
  std::shared_ptr<const BranchStore> branch;
};

inline constexpr std::string_view kNoKeyExchange = "this till cannot exchange its key";

}  // namespace pos_core::sync
