/*
 * Runs one device of the outlet, stand-alone, hub or paired till, on its own directory, and wraps
 * the restaurant's commands for tests. The constructor starts the service, seeds the outlet and
 * the role into the database, starts again unless the device stands alone, stores the bootstrap
 * and menu, and signs the cashier in. Restaurant state lives in the database and survives
 * reopen(), while the transport and the branch live in the running service and are set again by
 * join_outlet() after a start. Commands build their JSON from text fragments and mostly return an
 * Outcome, so a refusal is a result to compare; a broken setup, bad JSON syntax or failed SQL
 * throws.
 */
#include "crossing/sample_till.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "pos_core/erp/wire/catalogue.hpp"
#include "pos_core/erp/wire/de.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/repo/catalog.hpp"
#include "restaurant_core/bill/request.hpp"
#include "restaurant_core/service/bill/settlement.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/credit/facility.hpp"
#include "restaurant_core/service/credit_cancel/cancel.hpp"
#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/demo_outlet.hpp"
#include "tavelo_testing/test_cert.hpp"

namespace crossing {

namespace json = pos_core::json;
using pos_core::db::Connection;
using restaurant_core::RestError;
using restaurant_core::RestResult;
using restaurant_core::service::Restaurant;

namespace {

// Command arguments pass through here as well as the fixed texts, so a fragment with broken syntax
// throws and is not mistaken for a refusal by the command.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  if (!v) throw std::runtime_error("sample till: not JSON: " + std::string(text));
  return std::move(*v);
}

// For setup steps that have to succeed: the first failure ends the setup and names the step.
template <class T>
void must(const pos_core::Result<T>& r, std::string_view what) {
  if (!r) throw std::runtime_error("sample till: " + std::string(what) + ": " + r.error().message);
}

// The sample site's bootstrap for a till of the outlet with its House
// Accounts on, as the site serves it (tavelo_testing::DemoSite).
json::Value house_account_bootstrap() {
  // Starts from the demo bootstrap and replaces whole members, so anything the demo had under
  // "credit", "features" or "approvals" is gone and not merged.
  json::Value b = tavelo_testing::demo_bootstrap("DEV-1", tavelo_testing::kDemoProfile);
  b.set("credit", parse(R"({"enabled":1,"new_customer_facility":1})"));
  b.set("features", parse(R"({"restaurant_credit":1,"till_new_customer":1,"credit_terms":1,)"
                          R"("credit_settle_invoices":1,"item_sizes":1})"));
  b.find("profile")->set("customer", json::Value(std::string(tavelo_testing::kDemoWalkIn)));
  // The "return" entry goes with approval(), which asks for an approval of the Return action
  // before a credit bill is cancelled.
  json::Value approvals = parse(R"({"required":["credit_over_limit","return"]})");
  json::Value roles = json::Value::array();
  for (const std::string& role : tavelo_testing::demo_approver_roles()) roles.push(json::Value(role));
  approvals.set("approver_roles", std::move(roles));
  b.set("approvals", std::move(approvals));
  return b;
}

// What the pull stores of the outlet's records: the menu through the core's
// catalogue, the restaurant's masters as they come.
void store_outlet(Connection& conn, pos_core::clock::Instant now) {
  // Runs inside the constructor's with_db call. A record that does not decode throws at once, so a
  // test does not go on with part of a menu.
  const auto records = tavelo_testing::demo_records();
  for (const json::Value& v : records.at("item")) {
    auto item = pos_core::erp::wire::de::record<pos_core::erp::wire::ItemRecord>(v);
    if (!item) throw std::runtime_error("sample item: " + item.error());
    must(pos_core::repo::catalog::upsert_item(conn, *item, now), "item");
  }
  for (const json::Value& v : records.at("item_price")) {
    auto price = pos_core::erp::wire::de::record<pos_core::erp::wire::ItemPriceRecord>(v);
    if (!price) throw std::runtime_error("sample price: " + price.error());
    must(pos_core::repo::catalog::upsert_price(conn, *price, 2, now), "price");
  }
  // These kinds are stored as their JSON text, without the decoding that items and prices go
  // through above.
  for (const char* entity : {"restaurant_floor", "restaurant_section", "restaurant_table", "kitchen_station",
                             "modifier_group", "item_modifier", "item_translation", "delivery_driver"})
    for (const json::Value& v : records.at(entity))
      restaurant_testing::add_master(conn, entity, json::to_string(v), now);
  // Only the two people this class acts as are added: the cashier who is signed in and the manager
  // who approves. Other demo staff do not exist on the device.
  for (const auto& m : tavelo_testing::demo_staff())
    if (m.user == kManager || m.user == kCashier) tavelo_testing::add_cashier(conn, {m.user, m.full_name, m.pin, m.roles});
  // Both customers are written as already synced, so they do not start out as new customers of the
  // till. The lower-case name is written by hand here and has to follow customer_name when a row
  // is changed.
  must(conn.exec("INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, mobile_no, sync_state, "
                 "created_at, updated_at, disabled) VALUES "
                 "('c-walk-in', 'Walk-in Customer', 'Walk-in Customer', 'walk-in customer', NULL, 'synced', 'x', 'x', 0), "
                 "('c-noura', 'CUST-0001', 'Noura Al Harbi', 'noura al harbi', '0501110001', 'synced', 'x', 'x', 0)"),
       "customers");
}

std::string order_of(std::string_view order) { return std::string(order); }

Outcome refused(const RestError& e) {
  return {false, e.message};
}

// The order's status is part of the text, so two devices whose commands both succeed but leave the
// order in different states give different outcomes, for example "order open" against "order
// billed".
Outcome of_order(const RestResult<restaurant_core::record::OrderRecord>& r) {
  if (!r) return refused(r.error());
  return {true, "order " + r->status};
}

// The hub's certificate, made once for the process.
const tavelo_testing::TestCert& hub_cert() {
  // A function-local static is made on first use and initialised once even if threads race for it;
  // each hub in the process then seeds the same certificate.
  static const tavelo_testing::TestCert c = tavelo_testing::make_test_cert("tavelo crossing hub");
  return c;
}

}  // namespace

// An accepted command reads like "done (order open)", a refused one like "refused " followed by
// the error's message.
std::string describe(const Outcome& o) { return o.ok ? "done (" + o.text + ")" : "refused " + o.text; }

SampleTill::SampleTill() : SampleTill(Role::StandAlone, std::make_shared<tavelo_testing::FakeClock>()) {}

// `as` gives the name, short code and device id of a paired till; the other roles have fixed names
// and codes. `with_till_b` matters only to a hub. The clock is shared, so moving it moves time for
// every device that holds it.
SampleTill::SampleTill(Role role, std::shared_ptr<tavelo_testing::FakeClock> clock,
                       std::shared_ptr<const pos_core::erp::ErpTransport> to_hub, PairedTill as, bool with_till_b)
    : role_(role),
      name_(role == Role::StandAlone ? "Till" : role == Role::Hub ? "Hub" : std::string(as.name)),
      clock_(std::move(clock)),
      as_(as),
      to_hub_(std::move(to_hub)) {
  // The first start provides the database the seeding below writes to; the role is not in it yet.
  start();
  const std::string device_short =
      role == Role::StandAlone ? "T1" : role == Role::Hub ? "H1" : std::string(as.device_short);
  // The outlet as restaurant_testing::Service seeds it, then its role.
  auto based = r().app().with_db([&](Connection& conn) -> pos_core::Result<void> {
    const auto now = clock_->now();
    restaurant_testing::seed_outlet(conn, now, tavelo_testing::demo_restaurant_settings(), device_short);
    restaurant_testing::add_master(conn, "restaurant_table", R"({"name":"T1","seats":4,"active":1})", now);
    restaurant_testing::add_master(conn, "restaurant_table", R"({"name":"T2","seats":2,"active":1})", now);
    restaurant_testing::add_master(conn, "restaurant_table", R"({"name":"T3","active":1})", now);
    restaurant_testing::add_master(conn, "kitchen_station", R"({"name":"Grill","sort_order":1})", now);
    restaurant_testing::add_master(conn, "kitchen_station", R"({"name":"Bar","sort_order":2})", now);
    if (role_ == Role::Hub) {
      tavelo_testing::seed_hub(conn, hub_cert(), 0, now);
      // The result is kept because the outlet takes the authorization for Till A's transport from
      // it. The row has to exist before the UPDATE, which would otherwise match nothing.
      paired_ = tavelo_testing::add_till(conn, "Till A", kTillA, now, "restaurant_pos");
      TRY(conn.execute("UPDATE hub_terminal SET device_short = 'TA' WHERE device_id = ?1", kTillA));
      if (with_till_b) {
        paired_b_ = tavelo_testing::add_till(conn, "Till B", kTillB, now, "restaurant_pos");
        TRY(conn.execute("UPDATE hub_terminal SET device_short = 'TB' WHERE device_id = ?1", kTillB));
      }
    } else if (role_ == Role::Paired) {
      // The parameters are numbered, so ?1 is the device id and ?2 the short code although ?2
      // comes first in the text. The arguments follow the numbers, not the reading order.
      TRY(conn.execute("UPDATE device_profile SET role = 'terminal', hub_name = 'Hub', hub_address = '127.0.0.1', "
                       "device_short = ?2, device_id = ?1 WHERE id = 1",
                       as_.device_id, as_.device_short));
    }
    return {};
  });
  if (!based) throw std::runtime_error("sample till: " + based.error().message);
  // The start-up takes the till's role from its device row.
  if (role_ != Role::StandAlone) start();
  // Has to follow the last start(), because each start makes a new service without the transport
  // or the branch.
  join_outlet();
  auto& app = r().app();
  auto seeded = app.with_db([&](Connection& conn) -> pos_core::Result<void> {
    const auto now = clock_->now();
    std::vector<std::pair<std::string, std::string>> members;
    const json::Value bootstrap = house_account_bootstrap();
    // "device" is left out so that the bootstrap does not replace the device details seeded above.
    for (const json::Member& m : bootstrap.as_object())
      if (m.key != "device") members.emplace_back(m.key, json::to_string(m.value));
    members.emplace_back("restaurant", json::to_string(tavelo_testing::demo_restaurant_settings()));
    std::vector<std::pair<std::string, const char*>> texts;
    // The pointers refer to strings inside members, so this loop runs only after the last
    // emplace_back. Adding to members later could move the strings and leave the pointers
    // dangling.
    for (const auto& [key, text] : members) texts.emplace_back(key, text.c_str());
    restaurant_testing::edit_bootstrap(conn, now, texts);
    store_outlet(conn, now);
    return {};
  });
  if (!seeded) throw std::runtime_error("sample till: " + seeded.error().message);
  // The bootstrap went straight into the database, so the session is refreshed before the cashier
  // signs in on it.
  app.refresh_session();
  if (!app.unlock(std::string(kCashier), "2468")) throw std::runtime_error("sample till: the cashier did not sign in");
  // A new device is handed over with its background tasks finished, so a test's first reads do not
  // race with the start-up.
  drain();
}

// Sets what exists only in the running service, so it is called after construction and again after
// each reopen(). A stand-alone till needs none of it.
void SampleTill::join_outlet() {
  if (role_ == Role::Hub) {
    pos_core::types::BranchStatus branch;
    branch.role = pos_core::types::TillRole::Hub;
    r().observer().set_branch(branch);
  }
  if (role_ == Role::Paired) {
    // A paired till made without a transport keeps the one its app started with.
    if (to_hub_) r().app().set_transport(to_hub_);
    r().keep_access(restaurant_core::service::hold::HubAccess{true, std::nullopt, std::nullopt});
  }
}

// Nothing is seeded again: the directory is the same, so orders, queue and role are found as they
// were left. The transport object is the same too, with its cut flag and loss count unchanged.
void SampleTill::reopen() {
  start();
  join_outlet();
  auto& app = r().app();
  app.refresh_session();
  if (auto in = app.unlock(std::string(kCashier), "2468"); !in)
    throw std::runtime_error("sample till: the cashier did not sign in again: " + in.error().message);
  drain();
}

// The service goes before the starter it was made from; start() keeps the same order when it
// replaces them.
SampleTill::~SampleTill() {
  r_.reset();
  starter_.reset();
}

void SampleTill::start() {
  // The old service is closed before a new one opens the same directory, so two never work on one
  // database.
  r_.reset();
  // The secrets the till keeps outlive it, as its keyring does.
  auto secrets = starter_ ? starter_->secrets : nullptr;
  starter_ = std::make_unique<restaurant_testing::ServiceStarter>();
  if (secrets) starter_->secrets = std::move(secrets);
  starter_->clock = clock_;
  auto started = starter_->start(dir_.path());
  if (!started) throw std::runtime_error("sample till: " + name_ + " start: " + started.error().message);
  r_ = std::move(*started);
}

void SampleTill::drain() {
  // Waits at most 30 seconds and then throws with the device's name, so a stuck task ends the test
  // with a message and does not hang it.
  if (!r().app().tasks().settle(std::chrono::seconds(30)))
    throw std::runtime_error("sample till: " + name_ + ": background tasks did not finish");
}

// Reads the device's database directly, past the commands. A query without a value gives an empty
// text, so callers cannot tell a missing row from an empty column.
std::string SampleTill::text(std::string_view sql) {
  auto r = r_->app().with_db([&](Connection& conn) { return conn.query_text(sql); });
  if (!r) throw std::runtime_error("sample till sql: " + r.error().message);
  return r->value_or("");
}

std::int64_t SampleTill::count(std::string_view sql) {
  auto r = r_->app().with_db([&](Connection& conn) { return conn.query_int64(sql); });
  if (!r) throw std::runtime_error("sample till sql: " + r.error().message);
  // -1 stands for a query that gave no value, which keeps it apart from a real 0. A COUNT(*)
  // always returns a row and so never gives it.
  return r->value_or(-1);
}

// Throws where other_order() returns its Outcome, because this order is the ground the rest of a
// test stands on.
void SampleTill::sample_order() {
  auto made = restaurant_core::service::order_create(
      r(), parse(R"({"local_id":"O-1","order_type":"dine_in","table":"G1","covers":2,"items":[)"
                 R"({"line_id":"L1","item_code":"GRILLED-HAMMOUR","qty":"1"},)"
                 R"({"line_id":"L2","item_code":"GREEK-SALAD","qty":"1"},)"
                 R"({"line_id":"L3","item_code":"UMM-ALI","qty":"1"},)"
                 R"({"line_id":"L4","item_code":"WATER","qty":"1"}]})"));
  if (!made) throw std::runtime_error("sample order: " + made.error().message);
}

Outcome SampleTill::other_order() {
  return of_order(restaurant_core::service::order_create(
      r(), parse(R"({"local_id":"O-2","order_type":"dine_in","table":"G2","covers":1,"items":[)"
                 R"({"line_id":"M1","item_code":"WATER","qty":"1"}]})")));
}

// `split` goes in as raw JSON and `order` as quoted text without escaping, so ids must be plain.
// Order O-1 with {"mode":"none"} becomes {"orderLocalId":"O-1","split":{"mode":"none"}}.
RestResult<restaurant_core::bill::BillView> SampleTill::bill(std::string_view split, std::string_view order) {
  auto request = json::read<restaurant_core::bill::BillRequest>(
      parse(fmt::format(R"({{"orderLocalId":"{}","split":{}}})", order, split)));
  // JSON that is well formed but does not fit a bill request comes back as a validation error;
  // broken syntax has already thrown in parse().
  if (!request) return restaurant_core::error::fail(RestError(restaurant_core::ErrorCode::Validation, request.error()));
  auto computed = TRY(r().compute_bill_as(*request, false));
  return std::move(computed.first);
}

// Puts the bill into one line of text that can be compared between devices. A bill that cannot be
// read becomes text as well, so the comparison still works and shows the reason.
std::string SampleTill::bill_shown(std::string_view order, bool with_split) {
  auto view = bill(R"({"mode":"none"})", order);
  if (!view) return "not read: " + view.error().message;
  // The split and its lock are added only on request; without them two devices can agree on the
  // amounts while holding different splits.
  std::string out =
      with_split ? fmt::format("split {}{}; ", json::to_string(json::Codec<restaurant_core::bill::SplitRequest>::write(
                                                   view->split)),
                               view->locked ? " (locked)" : "")
                 : std::string();
  out += fmt::format("total {} paid {} due {}; paid parts [{}]", view->total, view->paid, view->due,
                     fmt::join(view->paid_parts, ","));
  for (const auto& part : view->parts) {
    out += fmt::format("; {} {} {}", part.id, part.paid ? "paid" : "due", part.quote.payable);
    std::vector<std::string> lines;
    for (const auto& line : part.lines) lines.push_back(fmt::format(" {}x{}={}", line.line_id, line.qty, line.amount));
    // Lines are sorted as text within their part, so a different sequence of the same lines is no
    // difference. The parts keep the bill's own order, and there a change does show.
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines) out += line;
  }
  return out;
}

// `part` is handed over beside the request and names a part of the split given here. The hold's
// details are dropped, since the outcome tells only whether it was granted.
Outcome SampleTill::reserve(std::string_view split, std::string_view part, std::string_view order) {
  auto request = json::read<restaurant_core::bill::BillRequest>(
      parse(fmt::format(R"({{"orderLocalId":"{}","split":{}}})", order, split)));
  if (!request) return {false, request.error()};
  auto held = r().reserve_bill_part(*request, part);
  if (!held) return refused(held.error());
  return {true, "reserved"};
}

Outcome SampleTill::release(std::string_view split, std::string_view part, std::string_view order) {
  auto request = json::read<restaurant_core::bill::BillRequest>(
      parse(fmt::format(R"({{"orderLocalId":"{}","split":{}}})", order, split)));
  if (!request) return {false, request.error()};
  auto given = r().release_bill_part(*request, part);
  if (!given) return refused(given.error());
  return {true, "released"};
}

// Needs no split, as the hold is found by order and part. It gives the same text as release(), so
// the two ways of freeing a part compare as equal.
Outcome SampleTill::override_hold(std::string_view part, std::string_view order) {
  auto released = r().override_bill_hold(order, part, kManager, kManagerPin);
  if (!released) return refused(released.error());
  return {true, "released"};
}

// `extra` follows the payments without a separator, so it is either empty or starts with a comma.
// With payments [] and no extra the text reads "payments":[],"printReceipt":false.
Outcome SampleTill::settle(std::string_view split, std::string_view part, std::string_view payments,
                           std::string_view extra, std::string_view order) {
  auto input = json::read<restaurant_core::service::SettleInput>(
      parse(fmt::format(R"({{"request":{{"orderLocalId":"{}","split":{}}},"partId":"{}","payments":{}{},)"
                        R"("printReceipt":false}})",
                        order, split, part, payments, extra)));
  if (!input) return {false, "input: " + input.error()};
  auto paid = r().settle_bill(*input);
  if (!paid) return refused(paid.error());
  // An empty invoice id means the payment was taken without making a sale yet, which reads "share
  // taken"; otherwise the text starts with "sale". The order's status follows in both cases.
  return {true, std::string(paid->invoice_local_id.empty() ? "share taken" : "sale") + ", order " +
                    paid->order.status};
}

// `ops` is raw JSON placed after the order's id, so it has to be a complete value, brackets
// included.
Outcome SampleTill::update(std::string_view ops, std::string_view order) {
  return of_order(restaurant_core::service::order_update(
      r(), parse(fmt::format(R"({{"local_id":"{}","ops":{}}})", order, ops))));
}

// Turns the payments already taken on a bill into a "refunds" member for a command. It begins with
// a comma, so it can be passed as `members`. If the bill cannot be read the list is empty, and the
// command that gets it decides what that means.
std::string SampleTill::refunds_shown() {
  namespace json = pos_core::json;
  json::Value rows = json::Value::array();
  if (auto view = bill(R"({"mode":"none"})"))
    for (const json::Value& t : view->taken.as_array()) {
      json::Value r = json::Value::object();
      // The bill's names are changed to the command's: receiptNo becomes receipt_no and onAccount
      // becomes on_account. A mode or receipt number that is absent or not text is left out, not
      // sent as null.
      if (const json::Value* mode = t.find("mode"); mode && mode->is_string()) r.push_member("mode", *mode);
      r.push_member("amount", *t.find("amount"));
      if (const json::Value* no = t.find("receiptNo"); no && no->is_string()) r.push_member("receipt_no", *no);
      // Written only when true; a missing and a false onAccount give the same refund row.
      if (const json::Value* on = t.find("onAccount"); on && on->is_bool() && on->as_bool())
        r.push_member("on_account", true);
      rows.push(std::move(r));
    }
  return R"(,"refunds":)" + json::to_string(rows);
}

// `members` comes right after the id, so it is empty or starts with a comma: ,"reason":"x" on O-1
// gives {"local_id":"O-1","reason":"x"}. transfer(), close() and fire() take theirs the same way.
Outcome SampleTill::void_order(std::string_view members, std::string_view order) {
  return of_order(restaurant_core::service::order_void(
      r(), parse(fmt::format(R"({{"local_id":"{}"{}}})", order, members))));
}

Outcome SampleTill::transfer(std::string_view members, std::string_view order) {
  return of_order(restaurant_core::service::order_transfer(
      r(), parse(fmt::format(R"({{"local_id":"{}"{}}})", order, members))));
}

Outcome SampleTill::close(std::string_view members, std::string_view order) {
  return of_order(
      restaurant_core::service::order_close(r(), parse(fmt::format(R"({{"local_id":"{}"{}}})", order, members))));
}

// Reads the line ids with status "new" from the order's stored state and returns them as a JSON
// array such as ["L1","L4"], ready to be placed in a command. No such line, or no such order,
// gives [].
std::string SampleTill::unsent_shown(std::string_view order) {
  const std::string listed = text(fmt::format(
      "SELECT json_group_array(json_extract(l.value, '$.line_id')) FROM rest_order o, json_each(o.state_json, "
      "'$.lines') l WHERE o.local_id = '{}' AND json_extract(l.value, '$.status') = 'new'",
      order));
  return listed.empty() ? "[]" : listed;
}

// Reports only that the firing went through; unlike the order commands, it leaves the order's
// status out of the text.
Outcome SampleTill::fire(std::string_view members, std::string_view order) {
  auto fired = restaurant_core::service::order_fire(r(), parse(fmt::format(R"({{"local_id":"{}"{}}})", order, members)));
  if (!fired) return refused(fired.error());
  return {true, "fired"};
}

Outcome SampleTill::verify_manager(std::string_view user, std::string_view pin) {
  auto checked = r().verify_manager_pin(user, pin);
  if (!checked) return refused(checked.error());
  return {true, "approved"};
}

// The approval is asked for one sale, named in the subject, so each sale needs its own. A refusal
// becomes nullopt and its message is dropped.
std::optional<pos_core::service::approvals::Approval> SampleTill::approval(const std::string& sale) {
  restaurant_core::service::CreditApprovalRequest request;
  request.action = pos_core::service::approvals::ApprovalAction::Return;
  request.subject = "invoice " + sale;
  request.approver = std::string(kManager);
  request.pin = std::string(kManagerPin);
  auto given = restaurant_core::service::approve_credit(r(), request);
  if (!given) return std::nullopt;
  return *given;
}

Outcome SampleTill::cancel(const std::string& sale,
                           const std::optional<pos_core::service::approvals::Approval>& approval,
                           const std::string& reference) {
  restaurant_core::service::credit_cancel::CancelInput in;
  // The key is built from the sale's local id, the one house_account_sale() returns, and not from
  // a number given by the hub.
  in.bill_key = "local:" + sale;
  in.reason = "Wrong customer";
  // The caller chooses the reference, so a test can repeat a cancel under the same one or make a
  // separate request with another.
  in.client_ref = reference;
  // Without an approval the cancel still goes ahead with an empty list, so the outcome shows how
  // the command itself answers.
  if (approval) in.approvals.push_back(*approval);
  auto done = restaurant_core::service::cancel_credit_bill(r(), in);
  if (!done) return refused(done.error());
  return {true, "cancelled, " + done->credited_to_account + " back on the account"};
}

// Finds the order's latest sale on account by the highest offline number, leaving out returns and
// sales with nothing on account. The join gives a row for each of the order's lines on an invoice,
// and LIMIT 1 reduces them to one id. The result is empty when there is no such sale.
std::string SampleTill::house_account_sale(std::string_view order) {
  return text("SELECT i.local_id FROM sales_invoice i JOIN rest_invoice_lines l ON l.invoice_local_id = i.local_id "
                 "WHERE i.is_return = 0 AND i.on_account_minor > 0 AND l.order_local_id = '" + order_of(order) +
                 "' ORDER BY i.offline_number DESC LIMIT 1");
}

}  // namespace crossing
