// A paired till's road of an order change to its outlet hub.
//
// `via_hub_event(restaurant, calls, actor, op, payload)`: none on a till
// that is not paired (nothing read or sent), and none when the change is to
// be applied on this till as a stand-alone till applies it (`route` said
// HubDown or QueueBehind). Otherwise the change is built (`till_event`),
// prepared (`prepare`: numbered and hashed, not stored) and sent live
// (`send_live` with "order_event"); the hub's answer (`HubApplied`) is kept
// as this till's copies (`keep`) and is the outcome. A refusal of a table
// letter another device took ("the outlet hub gives the next letter") asks
// the hub for a free letter ("table_letter") and sends the change again as a
// new event, at most 3 times. When the hub was reached on neither attempt,
// the cut-off path: the own-orders rule, the INFO line "outlet hub down:
// working on this till", a create's or transfer's letter taken from this
// till's block, and the change applied and queued here under the prepared
// event.
//
// A request that may have reached the hub (it was sent and its answer was
// lost) may have been applied there: the cut-off path then applies the
// offered event unchanged, letter and all, so that the hub and the server
// never get one change twice. Only a request that never left this till is
// prepared again with a cut-off letter.
//
// `route`: the order's earlier documents (and the head of the whole chain)
// pushed first through `calls.send_queued`, summed up in `QueuedOutcome`;
// when the hub was unreachable they are made due at once (`keep_due`). A
// change that moves money or food ("fire", "close", and what changes the
// charges) is refused while earlier changes wait or after the hub refused
// one (Conflict, the INFO line "command refused: " + text); other changes
// go live or are queued behind. HubDown passes only under the own-orders
// rule.
//
// `refused_earlier`: what `route` would refuse of the change from this
// till's outbox alone, for a check before any PIN (a dry run): a change the
// hub refused for good waiting among the touched orders' documents, when
// the change moves money or food and the hub is not silent, in `route`'s
// words (Conflict, `kRefusedEarlier` with what the hub said). Nothing is
// pushed, made due or written; changes still waiting are not a refusal
// (`route` pushes them first).
//
// `changes_first`: before a paired till asks its hub to take money on an
// order, the order's queued documents (and the chain's head) are pushed as
// `route` pushes them, so that the hub prices the order this till prices.
// Nothing queued for the order: nothing sent. A change still waiting after
// the push refuses (Conflict `kEarlierFirst`); a change the hub refused does
// not (the hub checks the payment against its own copy), nor does a hub not
// reached (the payment's own call finds it so and takes its road).
//
// `send_live`: at most two attempts, the second at once. An answer notes
// that the hub confirms this till (kept when the kept access did not say
// so). Offline: the INFO line "outlet hub not reached (" + text + ")" with
// `attempt` 0 or 1. Any other failure is the refusal (`learn_from_refusal`
// first). `call_hub`: a hub method; Offline is none after the INFO line
// "outlet hub down (" + text + "): working on this till".
//
// A silent hub (`hub_silent`: a request of this till ran out its time limit
// unanswered, and nothing has reached the hub since) is not asked again:
// `route` counts it unreachable without pushing, `send_live` makes no (more)
// attempts and `call_hub` answers none at once (a DEBUG line each), so the
// till waits for that limit once and then works alone at once, until the
// hub's event feed or the sync worker reaches the hub again. A lost answer
// (the connection ended) is no silence: the second attempt follows.
//
// `HubCalls` is how the till reaches its hub: `app_hub_calls()` over the
// core's terminal calls in production; tests give their own. Any thread; no
// lock is held while the hub is called.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pos_core/app/hub_calls.hpp"
#include "pos_core/app/pos_app.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/repo/outbox.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/orders/apply.hpp"

namespace restaurant_core::service {
class Restaurant;
}

namespace restaurant_core::service::live {

inline constexpr std::string_view kExtension = "tavelo_restaurant";
inline constexpr std::string_view kOrderEvent = "order_event";
inline constexpr std::string_view kOrderFire = "order_fire";
inline constexpr std::string_view kTableLetter = "table_letter";
inline constexpr int kSendAttempts = 2;
inline constexpr int kLetterRetries = 3;
inline constexpr std::string_view kRefusedEarlier =
    "The outlet hub refused an earlier change to this order: nothing more is added to it or sent to the kitchen from "
    "this device until a manager deals with it under Sync problems";
inline constexpr std::string_view kEarlierFirst =
    "Earlier changes to this order have not reached the outlet hub yet: they go first. Try again in a moment";

struct TillEvent {
  std::string local_id;
  std::string label;
  pos_core::json::Value payload;
  std::string op;
};

enum class RouteChoice { Live, HubDown, QueueBehind };

struct QueuedOutcome {
  std::optional<std::string> refused;
  bool unreachable = false;
  bool waiting = false;

  void take(bool is_change, const pos_core::app::QueuedFirst& result);
  // A choice, or the refusal text.
  std::variant<RouteChoice, std::string> route(bool moves_money_or_food) const;
};

// What one live send gave: the hub's answer, or none when it was not
// reached; `may_have_arrived` when a request was written and its answer
// lost.
struct LiveSend {
  std::optional<pos_core::json::Value> answer;
  bool may_have_arrived = false;
};

class HubCalls {
 public:
  // A failed call to the hub: the core's error and whether the request may
  // have reached it.
  struct Sent {
    pos_core::Result<pos_core::json::Value> answer;
    bool may_have_arrived = true;
  };
  virtual ~HubCalls() = default;
  virtual pos_core::Result<pos_core::json::Value> call(pos_core::app::PosApp& app, std::string_view method,
                                                       const pos_core::json::Value& args) const = 0;
  virtual Sent call_event(pos_core::app::PosApp& app, std::string_view method,
                          const pos_core::repo::outbox::PreparedEvent& event) const = 0;
  virtual pos_core::Result<pos_core::app::QueuedFirst> send_queued(pos_core::app::PosApp& app,
                                                                   std::string_view aggregate_type,
                                                                   std::string_view local_id) const = 0;
};

// Over `terminal_hub_call`, `terminal_hub_send_event` and
// `terminal_send_queued`. A send whose connection was never made (the hub
// refusing connections, no route to it) never left this till; a time-out or
// a reset after the request was written may have reached the hub.
const HubCalls& app_hub_calls();

bool paired(const Restaurant& restaurant);
bool hub_silent(const Restaurant& restaurant);
std::optional<std::string> local_id_of(const pos_core::json::Value& payload);
std::vector<std::string> touched_orders(const pos_core::json::Value& payload);
bool moves_money_or_food(std::string_view op, const pos_core::json::Value& payload);

RestResult<RouteChoice> route(const Restaurant& restaurant, const HubCalls& calls, std::string_view op,
                              const pos_core::json::Value& payload);
RestResult<void> refused_earlier(const Restaurant& restaurant, std::string_view op,
                                 const pos_core::json::Value& payload);
RestResult<void> changes_first(const Restaurant& restaurant, const HubCalls& calls, std::string_view order_local_id);
RestResult<TillEvent> till_event(const Restaurant& restaurant, const std::optional<std::string>& actor,
                                 std::string_view op, pos_core::json::Value payload);
RestResult<pos_core::repo::outbox::PreparedEvent> prepare(const Restaurant& restaurant, const TillEvent& event);
RestResult<LiveSend> send_live(const Restaurant& restaurant, const HubCalls& calls, std::string_view method,
                               const pos_core::repo::outbox::PreparedEvent& prepared);
RestResult<std::optional<pos_core::json::Value>> call_hub(const Restaurant& restaurant, const HubCalls& calls,
                                                          std::string_view method, const pos_core::json::Value& args);
RestResult<std::optional<orders::Applied>> via_hub_event(const Restaurant& restaurant, const HubCalls& calls,
                                                         const std::optional<std::string>& actor, std::string_view op,
                                                         const pos_core::json::Value& payload);

}  // namespace restaurant_core::service::live
