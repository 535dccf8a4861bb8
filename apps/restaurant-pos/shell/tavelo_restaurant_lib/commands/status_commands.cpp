/*
 * Connects the status, outlet and sync commands to the restaurant service and turns its results
 * into JSON replies. A handler takes the restaurant from the managed state, calls it once or twice
 * and passes the result to a small helper, which writes either the view or the refusal. The
 * handlers keep no state of their own. Commands with arguments first collect all their texts, so
 * the service is not called with an incomplete set.
 */
#include "tavelo_restaurant_lib/commands/status_commands.hpp"

#include <array>

#include "pos_core/json/schema.hpp"
#include "pos_core/sync/dismissal.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/views/outlet.hpp"
#include "restaurant_core/views/sync_problems.hpp"

namespace tavelo_restaurant_lib::commands {

namespace json = pos_core::json;
namespace views = restaurant_core::views;
using restaurant_core::RestResult;

using pos_core::sync::to_json;
using views::to_json;

namespace {

// Shared by `hub_status` and `sync_now`, so both answer with the same view.
Outcome status_reply(const restaurant_core::service::Restaurant& r) {
  auto status = r.hub_status();
  if (!status) return refuse(std::move(status).error());
  return json::to_string(views::to_json(*status));
}

// `to_json` is called unqualified on purpose: the using-declarations above bring in the overloads
// of both the views and the sync namespace, and the type of the view picks one.
template <class V>
Outcome view_reply(RestResult<V> view) {
  if (!view) return refuse(std::move(view).error());
  return json::to_string(to_json(*view));
}

// The required texts of a command, in order.
template <std::size_t N>
std::expected<std::array<std::string, N>, Refusal> texts_of(const Args& a, const std::array<std::string_view, N>& keys) {
  // Stops at the first key that is missing or unreadable, so with several missing the error names
  // the earliest in `keys`. The caller gets all N texts or the refusal, never a partly filled
  // array.
  std::array<std::string, N> out;
  for (std::size_t i = 0; i < N; ++i) {
    auto v = a.required<std::string>(keys[i]);
    if (!v) return std::unexpected(std::move(v).error());
    out[i] = std::move(*v);
  }
  return out;
}

}  // namespace

// Kept outside the unnamed namespace because the header offers it to other command files.
Outcome app_status_reply(RestResult<views::AppStatus> status) {
  if (!status) return refuse(std::move(status).error());
  return json::to_string(views::to_json(*status));
}

void wire_status_commands(Dispatcher& d) {
  using namespace pos_core::json::schema;
  using pos_core::json::schema::text;
  // An empty object schema means that the command takes no arguments; a call that sends one is
  // refused before the handler runs.
  const Schema none = object({});
  d.wire("hub_status", {.args = none, .answer = views::hub_status_schema()},
         [](const Managed& m, const Args&) -> Outcome { return status_reply(*m.state()->restaurant); });
  d.wire("app_status", {.args = none, .answer = views::app_status_schema()}, [](const Managed& m, const Args&) -> Outcome {
    return app_status_reply(restaurant_core::service::app_status(*m.state()->restaurant));
  });
  d.wire("reset_device", {.args = none, .answer = views::app_status_schema()}, [](const Managed& m, const Args&) -> Outcome {
    return app_status_reply(restaurant_core::service::reset_device(*m.state()->restaurant));
  });
  d.wire("outlet_snapshot", {.args = none, .answer = views::snapshot_schema()},
         [](const Managed& m, const Args&) -> Outcome {
    // The snapshot can be written as it is, without a `to_json` step.
    auto snapshot = m.state()->restaurant->outlet_snapshot();
    if (!snapshot) return refuse(std::move(snapshot).error());
    return json::to_string(*snapshot);
  });
  d.wire("outlet_version", {.args = none, .answer = text()}, [](const Managed& m, const Args&) -> Outcome {
    auto version = m.state()->restaurant->outlet_version();
    if (!version) return refuse(std::move(version).error());
    // An answer is JSON text, so the marker has to be quoted; returned bare, its hexadecimal
    // digits would not be a JSON string.
    return reply_string(*version);
  });
  d.wire("sync_now", {.args = none, .answer = views::hub_status_schema()}, [](const Managed& m, const Args&) -> Outcome {
    const auto& restaurant = *m.state()->restaurant;
    // Wakes the worker without waiting for it. The status read next can therefore still count
    // changes that are about to be sent.
    restaurant.app().sync_now();
    return status_reply(restaurant);
  });
  d.wire("sync_problems", {.args = none, .answer = list(views::sync_problem_schema())},
         [](const Managed& m, const Args&) -> Outcome {
    return view_reply(m.state()->restaurant->sync_problems());
  });
  d.wire("retry_sync_event",
         {.args = object({field("eventId", text()), field("approver", text()), field("pin", text())}),
          .answer = views::retry_outcome_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    // The positions carry the meaning from here on: index 0 is the event, 1 the approver, 2 the
    // PIN. All are strings, so a changed order would compile and pass the wrong text.
    auto in = texts_of<3>(a, {"eventId", "approver", "pin"});
    if (!in) return std::unexpected(std::move(in).error());
    return view_reply(m.state()->restaurant->retry_sync_event((*in)[0], (*in)[1], (*in)[2]));
  });
  d.wire("retry_all_sync_events",
         {.args = object({field("approver", text()), field("pin", text())}), .answer = views::retry_outcome_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    auto in = texts_of<2>(a, {"approver", "pin"});
    if (!in) return std::unexpected(std::move(in).error());
    return view_reply(m.state()->restaurant->retry_all_sync_events((*in)[0], (*in)[1]));
  });
  d.wire("dismiss_sync_event",
         {.args = object({field("eventId", text()), field("approver", text()), field("pin", text()),
                          field("reason", text())}),
          .answer = pos_core::sync::dismiss_outcome_schema()},
         [](const Managed& m, const Args& a) -> Outcome {
    // The reason comes last, as index 3, matching the order of the service call below.
    auto in = texts_of<4>(a, {"eventId", "approver", "pin", "reason"});
    if (!in) return std::unexpected(std::move(in).error());
    return view_reply(m.state()->restaurant->dismiss_sync_event((*in)[0], (*in)[1], (*in)[2], (*in)[3]));
  });
}

}  // namespace tavelo_restaurant_lib::commands
