// A paired till's standing on its outlet hub and its device report (see
// hold.hpp).
#include "restaurant_core/service/hold.hpp"

#include "pos_core/logging/log.hpp"
#include "restaurant_core/outbox/queries.hpp"
#include "restaurant_core/service/report_pace.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/events.hpp"
#include "restaurant_core/store/meta.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {

constexpr pos_core::logging::Target kLog{"restaurant_core::service::hold"};

bool says_not_confirmed(const RestError& e) { return e.message.find(hold::kNotConfirmed) != std::string::npos; }

hold::HubAccess unconfirmed() { return hold::HubAccess{false, std::nullopt, std::nullopt}; }

}  // namespace

namespace hold {

std::optional<HubAccess> read_access(std::string_view text) {
  auto read = json::read_text<HubAccess>(text);
  if (!read) return std::nullopt;
  return std::move(*read);
}

}  // namespace hold

RestResult<std::optional<hold::HubAccess>> Restaurant::hub_access() const {
  const auto text = TRY(db([](Connection& conn) { return store::meta(conn, hold::kAccessKey); }));
  if (!text) return std::optional<hold::HubAccess>{};
  return hold::read_access(*text);
}

void Restaurant::keep_access(hold::HubAccess access) const {
  access.checked_at = pos_core::clock::iso(clock().now());
  const std::string text = json::to_text(access);
  auto kept = db([&](Connection& conn) { return store::set_meta(conn, hold::kAccessKey, text); });
  if (!kept) kLog.warn("hub confirmation not kept: " + kept.error().message);
}

void Restaurant::learn_from_refusal(const RestError& error) const {
  if (!says_not_confirmed(error)) return;
  kLog.info("the outlet hub says no manager confirmed this device");
  keep_access(unconfirmed());
}

RestResult<std::optional<json::Value>> Restaurant::call_hub(std::string_view method, const json::Value& args) const {
  auto answer = hub_->call(method, args);
  if (!answer) learn_from_refusal(answer.error());
  return answer;
}

namespace {

// The device report, paced when given a pace (report_pace.hpp).
RestResult<std::optional<hold::HubAccess>> report(const Restaurant& r, hold::ReportPace* pace) {
  using Learnt = std::optional<hold::HubAccess>;
  if (r.role() != pos_core::types::TillRole::Terminal) return Learnt{};
  const std::vector<std::string> unsent = TRY(r.unsent_orders());
  json::Value ids = json::Value::array();
  for (const std::string& id : unsent) ids.push(id);
  json::Value args = json::Value::object();
  args.push_member("unsent", std::move(ids));
  // What this till took per order on its sales not yet at the hub: the hub
  // names it when this till stops answering.
  if (auto taken = r.copy_takings(std::nullopt); taken && !taken->empty()) {
    json::Value by_order = json::Value::object();
    for (const auto& [order, amount] : *taken) by_order.push_member(order, amount);
    args.push_member("taken", std::move(by_order));
  }
  const pos_core::clock::Instant now = r.clock().now();
  std::string said;
  if (pace) {
    said = json::to_string(args);
    if (pace->answered_at && said == pace->said && now - *pace->answered_at < hold::kReportEvery) {
      r.send_withdrawals();
      return Learnt{};
    }
    // Until the hub answers this one, the next call reports again.
    pace->answered_at.reset();
  }
  auto answer = r.call_hub(hold::kReportMethod, args);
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
  hold::HubAccess access{read->confirmed_type.has_value(), std::move(read->confirmed_type),
                         pos_core::clock::iso(now)};
  r.keep_access(access);
  if (pace) *pace = hold::ReportPace{std::move(said), now};
  r.send_withdrawals();
  return Learnt(std::move(access));
}

}  // namespace

RestResult<std::optional<hold::HubAccess>> Restaurant::report_queue() const { return report(*this, nullptr); }

namespace hold {

RestResult<std::optional<HubAccess>> report_queue_paced(const Restaurant& restaurant, ReportPace& pace) {
  return report(restaurant, &pace);
}

}  // namespace hold

RestResult<std::vector<std::string>> Restaurant::unsent_orders() const {
  const auto documents = TRY(db([](Connection& conn) { return outbox::queued_documents_all(conn); }));
  std::vector<std::string> ids;
  for (const auto& d : documents)
    if (d.aggregate_type == store::kOrderAggregate) ids.push_back(d.aggregate_local_id);
  return ids;
}

}  // namespace restaurant_core::service
