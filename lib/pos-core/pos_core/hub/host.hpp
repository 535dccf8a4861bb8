// What the outlet hub's HTTPS server asks of the application that runs it.
//
// The server holds only a weak handle on its host (the application object,
// which owns the server through its hub runtime), so a server whose
// application is gone answers that the branch master is shutting down. Each
// method below is blocking and is called on a task-pool thread, never on the
// server's network thread; the server never keeps a strong handle on that
// thread, so the application is never released there.
//
// `hub_serving` is read once when a server run starts: the names, static
// routes and whether hub extensions exist (the router's facts), the push
// state the event streams wait on, the clock of the Date header, how to
// run work on the task pool (`post` answers false once the pool stops),
// where the application tells of devices whose pairing it withdrew
// (withdrawn.hpp), and whether a paired till counts as one only once a
// manager confirmed what it is (`confirms_tills`: the application tells
// devices apart).
//
// Thread safety: implementations are called from many pool threads at once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/extension/extensions.hpp"
#include "pos_core/extension/hub.hpp"
#include "pos_core/hub/dispatch.hpp"
#include "pos_core/hub/lan.hpp"
#include "pos_core/hub/push.hpp"
#include "pos_core/hub/withdrawn.hpp"

namespace pos_core::hub {

using extension::hub::ClientCtx;
using extension::hub::HubCaller;
using extension::hub::HubResult;

// Runs a task on the application's task pool; false when it cannot.
using Poster = std::function<bool(std::string name, std::move_only_function<void()> task)>;

struct HubServing {
  extension::Identifiers identifiers;
  std::vector<extension::HubStatic> statics;
  bool has_extensions = false;
  std::shared_ptr<push::PushState> push;
  std::shared_ptr<const clock::Clock> clock;
  Poster post;
  std::shared_ptr<Withdrawals> withdrawals;
  bool confirms_tills = false;
};

// A screen's pairing as the database step receives it (the code already
// checked for its form and hashed, the new secret already hashed).
struct ScreenPairing {
  std::string code_hash;
  std::string client_id;
  std::optional<std::string> name;
  std::string salt;
  std::string secret_hash;
  std::optional<std::string> peer;
  clock::Instant now;
};

class HubHost {
 public:
  virtual ~HubHost() = default;

  virtual HubServing hub_serving() const = 0;
  virtual service::HubReply hub_dispatch(const service::HubRequest& request) = 0;
  virtual HubResult<HubCaller> hub_caller(std::optional<std::string_view> authorization,
                                          std::optional<std::string_view> cookie,
                                          const std::optional<IpAddress>& peer) = 0;
  virtual Result<bool> hub_caller_valid(const HubCaller& caller) = 0;
  virtual HubResult<ClientCtx> hub_client_session(const ScreenPairing& pairing) = 0;
  virtual Result<void> hub_client_sign_out(std::string_view client_id, clock::Instant now) = 0;
  virtual HubResult<extension::hub::HubAnswer> hub_ext_call(const HubCaller& caller, std::string_view ext,
                                                            std::string_view command, const json::Value& params) = 0;
  virtual HubResult<push::Subscription> hub_subscribe(const HubCaller& caller, std::string_view ext,
                                                      const std::optional<std::vector<std::string>>& topics,
                                                      std::optional<std::string_view> after) = 0;
  virtual Result<push::EventBatch> hub_events_page(const push::Subscription& subscription, std::int64_t cursor,
                                                   std::size_t limit) = 0;
};

}  // namespace pos_core::hub
