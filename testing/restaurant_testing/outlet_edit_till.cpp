/*
 * Drives a till through outlet edits and their exchange with a server. `seed` prepares a data
 * folder, and a later `OutletEditTill` on that folder starts the application and gives it a pinned
 * HTTPS transport. The save methods each build or complete a payload, apply it to the local
 * masters and queue that same payload inside one `enqueue_with` call. `sync` then alternates
 * `push` and `pull` on a fake clock until the queue is empty. Named edits refer to ids made by
 * earlier ones, so they depend on the order given by `edit_sequence`.
 */
#include "restaurant_testing/outlet_edit_till.hpp"

#include <stdexcept>
#include <type_traits>

#include "pos_core/erp/http.hpp"
#include "pos_core/erp/pinning.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/profile.hpp"
#include "pos_core/sync/pull.hpp"
#include "pos_core/sync/push.hpp"
#include "restaurant_core/env/ctx.hpp"
#include "restaurant_core/error.hpp"
#include "restaurant_core/outlet_edit/apply.hpp"
#include "restaurant_core/outlet_edit/edits.hpp"
#include "restaurant_core/outlet_edit/payloads.hpp"
#include "restaurant_core/service/setup.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/cashiers.hpp"

namespace restaurant_testing {

namespace json = pos_core::json;
namespace oe = restaurant_core::outlet_edit;
using pos_core::db::Connection;

namespace {

// `seed` creates this cashier with the "Restaurant Manager" role, and the table and item saves
// load their context for the same user. Changing the name in one place alone would break the
// saves.
constexpr std::string_view kEditManager = "mgr@outlet.test";

[[noreturn]] void edit_till_failed(const std::string& what) { throw std::runtime_error("outlet edit till: " + what); }

// Takes the result by value so that the value can be moved out to the caller. The `if constexpr`
// leaves out the return for `Result<void>`, which has no value to move.
template <class T>
T edit_must(pos_core::Result<T> r, const char* what) {
  if (!r) edit_till_failed(std::string(what) + ": " + r.error().message);
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

json::Value edit_json(std::string_view text) {
  auto v = json::parse(text);
  if (!v) edit_till_failed("json: " + v.error().message);
  return std::move(*v);
}

// A restaurant result inside an EventTx step.
template <class T>
pos_core::Result<T> as_core(restaurant_core::RestResult<T> r) {
  return restaurant_core::error::to_core_result(std::move(r));
}

}  // namespace

// Records refer to each other by name, so a rename has to be made everywhere: table G1 names floor
// "Ground" and section "Window", and CP-COFFEE-SWIFT uses "Swift Prices", the price list of
// provider Swift. "Dine In" on CP-TEA-DINE must also match the dine-in list in `kEditSettings`.
// Floors come before the sections and tables that name them.
std::vector<std::pair<std::string, std::vector<json::Value>>> edit_site_records() {
  auto list = [](std::initializer_list<std::string_view> texts) {
    std::vector<json::Value> out;
    for (auto t : texts) out.push_back(edit_json(t));
    return out;
  };
  return {
      {"item", list({R"({"item_code":"TEA","item_name":"Tea","item_group":"Drinks","stock_uom":"Nos","is_stock_item":0,)"
                     R"("barcodes":[],"uoms":[{"uom":"Nos","conversion_factor":"1"}]})",
                     R"({"item_code":"COFFEE","item_name":"Coffee","item_group":"Drinks","stock_uom":"Nos",)"
                     R"("is_stock_item":0,"barcodes":[],"uoms":[{"uom":"Nos","conversion_factor":"1"}]})"})},
      {"item_price", list({R"({"name":"PRICE-TEA","item_code":"TEA","uom":"Nos","price_list_rate":"5","currency":"SAR"})",
                           R"({"name":"PRICE-COFFEE","item_code":"COFFEE","uom":"Nos","price_list_rate":"8",)"
                           R"("currency":"SAR"})"})},
      {"restaurant_floor", list({R"({"name":"Ground","floor_name":"Ground floor","sort_order":1})",
                                 R"({"name":"Roof","floor_name":"Roof terrace","sort_order":2})"})},
      {"restaurant_section", list({R"({"name":"Window","section_name":"Window","floor":"Ground","sort_order":1})"})},
      {"restaurant_table",
       list({R"({"name":"G1","table_label":"G1","floor":"Ground","section":"Window","seats":4,"active":1})",
             R"({"name":"G2","table_label":"G2","floor":"Ground","seats":2,"active":1})",
             R"({"name":"G3","table_label":"G3","floor":"Roof","seats":6,"active":1})"})},
      {"service_provider", list({R"({"name":"Swift","provider_name":"Swift","price_list":"Swift Prices",)"
                                 R"("commission_percent":"10","enabled":1,"sort_order":1})"})},
      {"channel_price",
       list({R"({"name":"CP-TEA-DINE","price_list":"Dine In","item_code":"TEA","uom":"Nos","price_list_rate":"5",)"
             R"("currency":"SAR","valid_from":null,"valid_upto":null})",
             R"({"name":"CP-COFFEE-SWIFT","price_list":"Swift Prices","item_code":"COFFEE","uom":"Nos",)"
             R"("price_list_rate":"9","currency":"SAR","valid_from":null,"valid_upto":null})"})},
  };
}

// The order matters: `change_p1` and `change_p1_again` edit the table that `add_table_p1` creates.
// `add_table_p1` must also stay ahead of `add_table_p2`, because `make_edit` expects the first new
// table to have the id "T-T1-1". Each name here needs a branch in `make_edit`.
std::vector<std::string> edit_sequence() {
  return {"add_table_p1", "add_table_p2", "change_p1", "change_p1_again", "change_g1", "add_saffron", "change_swift"};
}

// Uses a starter of its own, which goes out of scope on return together with the started
// restaurant, so the folder can then be opened by an `OutletEditTill`. No transport is set here,
// and the seeding itself writes straight to the database.
void OutletEditTill::seed(const std::filesystem::path& dir) {
  ServiceStarter starter;
  auto started = starter.start(dir);
  if (!started) edit_till_failed("start: " + started.error().message);
  edit_must((*started)->app().with_db([&](Connection& conn) -> pos_core::Result<void> {
    // The device short code is left at its default "T1", which the fixed id in `make_edit` relies
    // on.
    seed_outlet(conn, starter.clock->now(), edit_json(kEditSettings));
    tavelo_testing::add_cashier(conn, {std::string(kEditManager), "Manager", "2468", {"Restaurant Manager"}});
    return {};
  }),
            "seed");
}

// Expects a folder that `seed` has filled, since saving and pulling need the stored device and
// profile. Requests go to `server_url` through the transport made here, not to the address that
// `seed_outlet` stored with the device.
OutletEditTill::OutletEditTill(const std::filesystem::path& dir, const std::string& server_url,
                               const std::string& fingerprint) {
  auto started = starter_.start(dir);
  if (!started) edit_till_failed("start: " + started.error().message);
  restaurant_ = std::move(*started);
  pos_core::erp::http::Timeouts timeouts;
  // One limit of ten seconds covers connecting, calls and pushes, so an unresponsive site ends in
  // an error instead of a hanging test.
  timeouts.call = timeouts.push = timeouts.connect = std::chrono::milliseconds(10'000);
  pos_core::erp::http::HttpTransportFactory factory(
      restaurant_core::service::identifiers().method_prefixes, timeouts,
      pos_core::erp::pinning::client_config(pos_core::erp::pinning::PinnedVerifier::pinned(fingerprint)));
  auto transport = factory.create(server_url, {"key", "secret"});
  if (!transport) edit_till_failed("transport: " + transport.error().display());
  app().set_transport(*transport);
}

pos_core::app::PosApp& OutletEditTill::app() { return restaurant_->app(); }

// Applying the edit and queueing it share one transaction, so a failure in either leaves neither a
// local change without an event nor an event without its change. Each `TRY` ends the step with an
// error, which `edit_must` turns into an exception. The returned id is the `local_id` that
// `table_payload` put into the payload.
std::string OutletEditTill::save_table(const json::Value& edit) {
  const std::string at = pos_core::clock::iso(clock().now());
  return edit_must(app().enqueue_with([&](pos_core::app::EventTx& tx) -> pos_core::Result<std::string> {
    Connection& conn = tx.conn();
    const auto ctx = TRY(as_core(restaurant_core::env::Ctx::load(conn, std::string(kEditManager), clock())));
    json::Value payload = TRY(as_core(oe::table_payload(conn, ctx, edit, kEditManager, at)));
    TRY(as_core(oe::apply_table(conn, payload, tx.at())));
    const std::string id = payload.find("local_id")->as_string();
    TRY(tx.enqueue({oe::label(oe::kTableType, payload), std::nullopt, std::string(oe::kTableType),
                    std::string(oe::kUpsert), id, payload}));
    return id;
  }),
                   "save table");
}

// Completes the payload before applying it: an id if it has none, the approver, and the sizes if
// there are any. The order counts, because the channel prices are looked up by the id and
// `apply_item` and the queued event must both see the finished payload.
std::string OutletEditTill::save_item(json::Value payload, const std::vector<restaurant_core::sizes::SizeInput>& sizes) {
  return edit_must(app().enqueue_with([&](pos_core::app::EventTx& tx) -> pos_core::Result<std::string> {
    Connection& conn = tx.conn();
    const auto ctx = TRY(as_core(restaurant_core::env::Ctx::load(conn, std::string(kEditManager), clock())));
    const auto profile = TRY(pos_core::repo::profile::load(conn));
    if (!profile) return pos_core::error::fail(pos_core::error::internal("no profile"));
    const json::Value settings = profile->extension("restaurant").value_or(json::Value(nullptr));
    // A payload that already has a `local_id` keeps it, so the call changes that item; otherwise
    // the next "M" id for this device is taken within the same transaction.
    if (!payload.find("local_id"))
      payload.set("local_id", TRY(as_core(oe::next_id(conn, "M", oe::device_code(ctx.device_short, ctx.device_id)))));
    const std::string id = payload.find("local_id")->as_string();
    payload.set("approved_by", std::string(kEditManager));
    // A copy, not a reference, because `payload` is changed again below while the prices are still
    // in use. A missing `prices` member counts as an empty object.
    const json::Value prices = payload.find("prices") ? *payload.find("prices") : json::Value::object();
    if (!sizes.empty()) {
      auto channel = oe::channel_prices(conn, id, prices);
      if (!channel) return std::unexpected(restaurant_core::error::to_core(channel.error()));
      const std::vector<std::string> rates = std::move(*channel);
      // Size prices are worked out at the profile's currency precision, clamped first to the range
      // the invoice code accepts.
      const std::uint32_t precision =
          pos_core::repo::invoice::clamp_precision(profile->bootstrap.profile.currency_precision);
      payload.set("sizes", TRY(as_core(oe::sizes_payload(sizes, prices, rates, precision))));
    }
    TRY(as_core(oe::apply_item(conn, *profile, settings, payload, tx.at())));
    TRY(tx.enqueue({oe::label(oe::kItemType, payload), std::nullopt, std::string(oe::kItemType),
                    std::string(oe::kUpsert), id, payload}));
    return id;
  }),
                   "save item");
}

// Unlike tables and items, a provider gets no generated id: the event is queued under the name
// taken from the payload. The payload is applied and sent exactly as given, without an approver
// being added.
std::string OutletEditTill::save_provider(const json::Value& payload) {
  return edit_must(app().enqueue_with([&](pos_core::app::EventTx& tx) -> pos_core::Result<std::string> {
    TRY(as_core(oe::apply_provider(tx.conn(), payload, tx.at())));
    const std::string id = oe::provider_name_of(payload);
    TRY(tx.enqueue({oe::label(oe::kProviderType, payload), std::nullopt, std::string(oe::kProviderType),
                    std::string(oe::kUpsert), id, payload}));
    return id;
  }),
                   "save provider");
}

// Maps a name from `edit_sequence` to one save call and returns the id of the saved record. An
// unknown name throws at the end, so a misspelled edit cannot pass unnoticed.
std::string OutletEditTill::make_edit(std::string_view name) {
  // The id expected for the first table added on device "T1". It holds while `add_table_p1` is the
  // first table edit on a freshly seeded folder.
  const std::string p1 = "T-T1-1";
  if (name == "add_table_p1")
    return save_table(edit_json(R"({"table_label":"P1","table_number":11,"floor":"Ground","seats":4})"));
  if (name == "add_table_p2")
    return save_table(edit_json(R"({"table_label":"P2","table_number":12,"floor":"Roof","seats":2})"));
  if (name == "change_p1")
    return save_table(edit_json(R"({"name":")" + p1 + R"(","table_label":"P1","table_number":11,"floor":"Ground","seats":6})"));
  if (name == "change_p1_again")
    return save_table(edit_json(R"({"name":")" + p1 +
                             R"(","table_label":"Patio 1","table_number":11,"floor":"Ground","section":"Window","seats":6})"));
  if (name == "change_g1")
    return save_table(edit_json(R"({"name":"G1","table_label":"G1 window","floor":"Ground","section":"Window","seats":8})"));
  if (name == "add_saffron") {
    // Regular is the default size, and its price of 10.00 equals the item's default price; Large
    // costs 2.00 more. The channel prices differ from the default, 9.50 for takeaway and 11.00 for
    // delivery, so a mix-up between channels shows in the result. With no `local_id` in the
    // payload, `save_item` assigns one.
    std::vector<restaurant_core::sizes::SizeInput> sizes(2);
    sizes[0].name = "Regular";
    sizes[0].price = "10.00";
    sizes[1].name = "Large";
    sizes[1].price = "12.00";
    sizes[1].is_default = false;
    sizes[0].is_default = true;
    return save_item(edit_json(R"({"item_name":"Saffron Tea","item_group":"Drinks","uom":"Nos",)"
                            R"("prices":{"default":"10.00","dine_in":"10.00","takeaway":"9.50","delivery":"11.00"}})"),
                     sizes);
  }
  if (name == "change_swift")
    return save_provider(edit_json(R"({"name":"Swift","provider_name":"Swift","commission_percent":"15","enabled":1,)"
                                R"("sort_order":1})"));
  edit_till_failed("no edit " + std::string(name));
}

// True just for the outcome `Pushed`; every other outcome gives false. `sync` ignores this value
// and judges by the queue instead.
bool OutletEditTill::push() {
  pos_core::sync::SyncHooks hooks;
  return pos_core::sync::push_now(pos_core::sync::SyncCtx{app(), hooks}) == pos_core::sync::PushOutcome::Pushed;
}

// Reads the device from the database on each call, because the pull is made under its stored id. A
// missing device or transport throws before anything is requested.
void OutletEditTill::pull() {
  pos_core::sync::SyncHooks hooks;
  const auto device = edit_must(app().with_db([](Connection& c) { return pos_core::repo::device::load(c); }), "device");
  if (!device) edit_till_failed("no device");
  const auto transport = app().transport();
  if (!transport) edit_till_failed("no transport");
  pos_core::sync::pull_phase(pos_core::sync::SyncCtx{app(), hooks}, *transport, device->device_id);
}

// A blocked event counts as unfinished just like a pending one, so an edit that stays blocked uses
// up the rounds and gives false. With `rounds` at 0 or below it returns false without looking at
// the queue.
bool OutletEditTill::sync(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    push();
    pull();
    // The clock moves before the queue is checked, so the successful round advances it as well:
    // done in the first round means 600 seconds later, and five failed rounds mean 3000. Tests
    // that compare times must allow for this.
    clock().advance(std::chrono::seconds(600));
    const auto s = app().sync().snapshot();
    if (s.pending == 0 && s.blocked == 0) {
      pull();  // the site's rows of the last accepted edits replace the provisional ones
      return true;
    }
  }
  return false;
}

}  // namespace restaurant_testing
