// A paired till's standing on its outlet hub and its device report (see
// hold.hpp).
#include "restaurant_core/service/hold.hpp"

#include "pos_core/logging/log.hpp"
#include "restaurant_core/outbox/queries.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/events.hpp"
#include "restaurant_core/store/meta.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service::hold"};

// The refusal is recognised by its wording, not by its error kind. The phrase may stand anywhere
// in the message, but a hub that worded it differently would go unnoticed here.
bool says_not_confirmed(const RestError& e) { return e.message.find(hold::kNotConfirmed) != std::string::npos; }

// Carries no check time; `keep_access` adds one to the copy it stores.
hold::HubAccess unconfirmed() { return hold::HubAccess{false, std::nullopt, std::nullopt}; }

}  // namespace

namespace hold {

std::optional<HubAccess> read_access(std::string_view text) {
  auto read = json::read_text<HubAccess>(text);
  // Text that cannot be read counts as "nothing known", not as an error and not as a refusal.
  if (!read) return std::nullopt;
  return std::move(*read);
}

}  // namespace hold

// Empty when nothing is stored yet and also when the stored text cannot be read. Only a failed
// database read is an error.
RestResult<std::optional<hold::HubAccess>> Restaurant::hub_access() const {
  const auto text = TRY(db([](Connection& conn) { return store::meta(conn, hold::kAccessKey); }));
  if (!text) return std::optional<hold::HubAccess>{};
  return hold::read_access(*text);
}

void Restaurant::keep_access(hold::HubAccess access) const {
  // The time is set here from this till's clock, replacing whatever the caller put in.
  access.checked_at = pos_core::clock::iso(clock().now());
  const std::string text = json::to_text(access);
  auto kept = db([&](Connection& conn) { return store::set_meta(conn, hold::kAccessKey, text); });
  // A failed write is only logged, so the call that learnt the standing can still return its own
  // answer.
  if (!kept) kLog.warn("hub confirmation not kept: " + kept.error().message);
}

void Restaurant::learn_from_refusal(const RestError& error) const {
  // Other errors leave the stored standing alone, so losing the connection does not undo an
  // earlier confirmation.
  if (!says_not_confirmed(error)) return;
  kLog.info("the outlet hub says no manager confirmed this device");
  keep_access(unconfirmed());
}

RestResult<std::optional<json::Value>> Restaurant::call_hub(std::string_view method, const json::Value& args) const {
  auto answer = hub_->call(method, args);
  // Only an error can teach something; an empty answer passes through untouched. The caller gets
  // the result unchanged either way.
  if (!answer) learn_from_refusal(answer.error());
  return answer;
}

// An empty result means nothing was learnt, either because this till is not a terminal or because
// the hub was out of reach. A refusal for lack of confirmation is a normal result here, not an
// error.
RestResult<std::optional<hold::HubAccess>> Restaurant::report_queue() const {
  using Learnt = std::optional<hold::HubAccess>;
  if (role() != pos_core::types::TillRole::Terminal) return Learnt{};
  const std::vector<std::string> unsent = TRY(unsent_orders());
  json::Value ids = json::Value::array();
  for (const std::string& id : unsent) ids.push(id);
  json::Value args = json::Value::object();
  args.push_member("unsent", std::move(ids));
  // What this till took per order on its sales not yet at the hub: the hub
  // names it when this till stops answering.
  if (auto taken = copy_takings(std::nullopt); taken && !taken->empty()) {
    json::Value by_order = json::Value::object();
    for (const auto& [order, amount] : *taken) by_order.push_member(order, amount);
    args.push_member("taken", std::move(by_order));
  }
  auto answer = call_hub(hold::kReportMethod, args);
  if (!answer) {
    // `call_hub` has kept what a refusal teaches.
    const RestError& e = answer.error();
    if (says_not_confirmed(e)) return Learnt(unconfirmed());
    if (e.kind == ErrorCode::Offline) return Learnt{};
    return error::fail(e);
  }
  // The hub could not be reached.
  if (!*answer) return Learnt{};
  auto read = json::read<hold::ReportAnswer>(**answer);
  if (!read) return error::fail(error::serialization(read.error()));
  // Confirmed exactly when the answer names a type. An answer without `confirmed_type` gives
  // false, no type and the present time.
  hold::HubAccess access{read->confirmed_type.has_value(), std::move(read->confirmed_type),
                         pos_core::clock::iso(clock().now())};
  keep_access(access);
  // Comes only after the hub has given a readable answer, so an offline or refused report does not
  // get this far.
  send_withdrawals();
  return Learnt(std::move(access));
}

RestResult<std::vector<std::string>> Restaurant::unsent_orders() const {
  const auto documents = TRY(db([](Connection& conn) { return outbox::queued_documents_all(conn); }));
  std::vector<std::string> ids;
  // Queued documents of other kinds are skipped. With no orders left the list is empty, and
  // `report_queue` still sends it, which tells the hub that nothing is waiting.
  for (const auto& d : documents)
    if (d.aggregate_type == store::kOrderAggregate) ids.push_back(d.aggregate_local_id);
  return ids;
}

}  // namespace restaurant_core::service
