// The money question of a paired till's own order, on both sides: the hub
// asks the till that opened it before billing it, the till answers (see
// bill/till_answers.hpp and the hold rule in service/orders/owners.hpp).
#include "restaurant_core/bill/till_answers.hpp"

#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/profile.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_core/values.hpp"

namespace restaurant_core::service {

namespace json = pos_core::json;
namespace logging = pos_core::logging;
using pos_core::Decimal;
using pos_core::db::Connection;
using pos_core::types::TillRole;

namespace {

constexpr logging::Target kLog{"restaurant_core::service::till_answers"};

// The sales of this till for an order (or for every order) stored here and
// not yet at the hub: the order, the rounded total in minor units and its
// precision.
constexpr std::string_view kNotAtHub =
    "SELECT il.order_local_id, si.rounded_total_minor, si.currency_precision FROM sales_invoice si "
    "JOIN rest_invoice_lines il ON il.invoice_local_id = si.local_id "
    "WHERE si.is_return = 0 AND si.sync_state IN ('local', 'queued')";

std::uint32_t places_of(Connection& conn) {
  auto profile = pos_core::repo::profile::load(conn);
  if (!profile || !*profile) return 2;
  return std::min<std::uint32_t>(
      pos_core::repo::invoice::clamp_precision((*profile)->bootstrap.profile.currency_precision), 6);
}

}  // namespace

RestResult<std::map<std::string, std::string, std::less<>>> Restaurant::copy_takings(
    const std::optional<std::string>& order_local_id) const {
  return db([&](Connection& conn) -> RestResult<std::map<std::string, std::string, std::less<>>> {
    const std::uint32_t places = places_of(conn);
    std::map<std::string, Decimal, std::less<>> sums;
    std::string sql(kNotAtHub);
    if (order_local_id) sql += " AND il.order_local_id = ?1";
    auto st = TRY(conn.prepare(sql));
    if (order_local_id) TRY(st.bind(1, *order_local_id));
    while (TRY(st.step())) {
      const Decimal amount = pos_core::repo::invoice::dec(
          pos_core::money::fmt_minor(st.int64(1), pos_core::repo::invoice::clamp_precision(st.int64(2))));
      sums[st.text(0)] = sums[st.text(0)] + amount;
    }
    // The shares of an equal split this till took that no invoice holds
    // yet: money in its drawer for the order.
    if (order_local_id)
      if (const auto stored = TRY(store::load_stored_bill(conn, *order_local_id)))
        if (const Decimal shares = store::taken(*stored); shares.is_positive())
          sums[*order_local_id] = sums[*order_local_id] + shares;
    std::map<std::string, std::string, std::less<>> out;
    for (const auto& [order, sum] : sums) out.emplace(order, pos_core::money::fmt(sum, places));
    return out;
  });
}

owners::Verdict Restaurant::ask_owner(const owners::Ask& ask) const {
  auto& questions = shared_->questions();
  const std::string question = questions.ask(ask.held.device_id, ask.order_local_id);
  json::Value data = json::Value::object();
  data.push_member("question", question);
  data.push_member("localId", ask.order_local_id);
  data.push_member("deviceId", ask.held.device_id);
  std::optional<till_answers::Answer> answer;
  if (auto sent = hub_->publish(till_answers::kAskKind, {"role:pos"}, data); sent) {
    answer = questions.wait(question, till_answers::kAnswerBound);
  } else {
    kLog.warn("question to a paired till not published: " + sent.error().message,
              {logging::text("order", ask.order_local_id), logging::text("till", ask.held.device_name)});
    (void)questions.wait(question, std::chrono::milliseconds(0));
  }
  if (!answer) {
    kLog.info("the till that opened the order did not answer the outlet hub",
              {logging::text("order", ask.order_local_id), logging::text("till", ask.held.device_name)});
    shared_->holds().unanswered(ask.held.device_id, ask.order_local_id, clock().now());
  }
  return owners::after_asking(ask, answer, shared_->holds(), clock().now());
}

RestResult<void> Restaurant::hub_bill_answer(const payments::Caller& caller, const json::Value& args) const {
  const auto question = values::trimmed_text(values::member(args, "question"));
  const auto order = values::trimmed_text(values::member(args, "local_id"));
  const json::Value* taking = values::member(args, "taking");
  if (!question || !order || !taking || !taking->is_bool())
    return error::fail(RestError(ErrorCode::Validation, "question, local_id and taking are required"));
  till_answers::Answer answer;
  answer.taking = taking->as_bool();
  if (auto taken = values::trimmed_text(values::member(args, "taken")))
    if (Decimal::from_text(*taken)) answer.taken = *taken;
  if (!shared_->questions().answer(*question, caller.device_id, answer))
    kLog.info("late or unknown answer of a paired till", {logging::text("device", caller.device_id)});
  return {};
}

void Restaurant::answer_hub_ask(std::string_view question, std::string_view order_local_id) const {
  if (role() != TillRole::Terminal) return;
  till_answers::Answer answer;
  const std::string order(order_local_id);
  // Its sales of the order stored here and not yet at the hub are money the
  // hub does not know of, and so is money this till could not read. Shares
  // it took are on the hub's bill: only named.
  const auto taken = copy_takings(order);
  const auto sales = copy_takings(std::nullopt);
  if (!taken || !sales)
    kLog.warn("money of an order not read for the outlet hub: " +
              (taken ? sales.error().message : taken.error().message));
  if (taken)
    if (auto it = taken->find(order_local_id); it != taken->end()) answer.taken = it->second;
  const bool held_here = !taken || !sales || sales->contains(order_local_id);
  // A payment under way on this till's copy answers taking as well;
  // otherwise the hub takes the order's money now and this till's copy
  // road waits (CopyRoad).
  answer.taking = shared_->copy_road().asked(order_local_id, clock().now(), held_here);
  json::Value args = json::Value::object();
  args.push_member("question", std::string(question));
  args.push_member("local_id", std::string(order_local_id));
  args.push_member("taking", answer.taking);
  args.push_member("taken", answer.taken);
  if (auto sent = hub_->call(till_answers::kAnswerMethod, args); !sent || !*sent)
    kLog.info("answer to the outlet hub not sent", {logging::text("order", std::string(order_local_id))});
}

}  // namespace restaurant_core::service
