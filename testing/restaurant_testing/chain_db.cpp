/*
 * Drives outbox events through their life in a test database: they are queued, leased, finished,
 * blocked, dismissed or put off, and the resulting columns are read back. Apart from the lease,
 * which is plain SQL here, state changes go through the outbox functions, so tests see the rows
 * those functions leave. Steps that need the present time read the database's own clock. The id
 * returned when an event is queued is the handle for the later steps.
 */
#include "restaurant_testing/chain_db.hpp"

#include <stdexcept>

#include "pos_core/json/canonical.hpp"
#include "pos_core/repo/counter.hpp"
#include "pos_core/repo/outbox.hpp"
#include "restaurant_core/outbox/rules.hpp"

namespace restaurant_testing {

namespace json = pos_core::json;
namespace outbox = pos_core::repo::outbox;

namespace {

// Unwraps a result, or throws with the step's name so that a failed step cannot pass unnoticed.
// The result is taken by value so its content can be moved out; for a void result the return is
// compiled away.
template <class R>
auto must(R r, std::string_view what) {
  if (!r) throw std::runtime_error("chain test step " + std::string(what) + ": " + r.error().message);
  if constexpr (!std::is_void_v<typename R::value_type>) return std::move(*r);
}

json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  if (!v) throw std::runtime_error("chain test payload: " + v.error().message);
  return std::move(*v);
}

}  // namespace

// Installing the rules here means the first queued event already meets them; with false a test can
// queue events first and install the rules itself through conn().
ChainDb::ChainDb(bool with_rules) {
  if (with_rules) must(restaurant_core::outbox::ensure(conn()), "rules");
}

std::string ChainDb::queue(std::string_view type, std::string_view local_id, std::string_view payload_json,
                           std::optional<std::string> depends_on) {
  outbox::NewEvent e{"label", std::move(depends_on), std::string(type), "update", std::string(local_id),
                     parse(payload_json)};
  return must(outbox::insert(conn(), e, clock().now()), "queue");
}

std::string ChainDb::change(std::string_view order, std::string_view payload_json) {
  // An empty payload selects the default, so order "A" gives {"local_id":"A"}. The id is pasted in
  // without escaping and must hold no quotes or backslashes.
  std::string payload = payload_json.empty() ? R"({"local_id":")" + std::string(order) + "\"}" : std::string(payload_json);
  return queue("Tavelo Order", order, payload);
}

// Order "A" gives the local id "S-A"; the payload carries the plain "A" that ties the bill to its
// order.
std::string ChainDb::bill(std::string_view order, std::optional<std::string> depends_on) {
  return queue("Sales Invoice", "S-" + std::string(order),
               R"({"extensions":{"tavelo_restaurant":{"order_local_id":")" + std::string(order) + "\"}}}",
               std::move(depends_on));
}

std::int64_t ChainDb::reserve() { return must(pos_core::repo::counter::next(conn(), outbox::kSequenceCounter), "draw"); }

// Stores the event under the caller's number and draws none, so a test can reserve a number, queue
// other events and only then store this one.
std::string ChainDb::prepared(std::string_view order, std::int64_t sequence_no) {
  outbox::PreparedEvent p;
  p.event_id = "P-" + std::to_string(++prepared_);
  p.aggregate_type = "Tavelo Order";
  p.operation = "update";
  p.aggregate_local_id = std::string(order);
  p.payload = parse(R"({"local_id":")" + std::string(order) + "\"}");
  // The hash covers this canonical text, so the text must be made first and both redone if the
  // payload changes.
  p.payload_json = pos_core::json::canonical::to_string(p.payload);
  p.payload_hash = pos_core::json::canonical::sha256_hex(p.payload_json);
  p.label = "label";
  p.sequence_no = sequence_no;
  must(outbox::insert_prepared(conn(), p, false, clock().now()), "prepared");
  return p.event_id;
}

void ChainDb::lease(const std::string& event_id) {
  must(conn().execute("UPDATE sync_outbox SET state = 'leased', lease_owner = 'test', updated_at = ?2 "
                      "WHERE event_id = ?1",
                      event_id, pos_core::clock::iso(clock().now())),
       "lease");
}

void ChainDb::done(const std::string& event_id) { must(outbox::mark_done(conn(), event_id, "ERP-1", clock().now()), "done"); }

void ChainDb::block(const std::string& event_id, std::string_view code, std::string_view words) {
  must(outbox::mark_blocked(conn(), event_id, {std::string(code), std::string(words), 417}, clock().now()), "block");
}

void ChainDb::dismiss(const std::string& event_id) {
  must(outbox::mark_dismissed(conn(), event_id, "test", clock().now()), "dismiss");
}

void ChainDb::retry_now(const std::string& event_id) {
  must(outbox::retry_now(conn(), event_id, clock().now()), "retry");
}

// A time that does not parse throws before the event is touched. The clock stays where it is, so a
// test has to advance it to reach next_attempt.
void ChainDb::put_off(const std::string& event_id, std::string_view next_attempt) {
  auto at = pos_core::clock::parse_iso(next_attempt);
  if (!at) throw std::runtime_error("chain test time: " + std::string(next_attempt));
  must(outbox::mark_retry(conn(), event_id, *at, 1, {"later", "try later", 200}, clock().now()), "put off");
}

// The empty braces stand where put_off gives 200, as no answer came. With the clock at 12:00:00
// the next attempt is 12:01:00.
void ChainDb::fail(const std::string& event_id) {
  must(outbox::mark_retry(conn(), event_id, clock().now() + std::chrono::minutes(1), 1, {"network", "no route", {}},
                          clock().now()),
       "fail");
}

// An unknown event throws, so nullopt means a row that exists and has no dependency.
std::optional<std::string> ChainDb::dep(const std::string& event_id) {
  auto st = must(conn().prepare("SELECT depends_on_event_id FROM sync_outbox WHERE event_id = ?1"), "dep");
  must(st.bind(1, event_id), "dep");
  if (!must(st.step(), "dep")) throw std::runtime_error("chain test: no event " + event_id);
  return st.opt_text(0);
}

// Unlike dep, this gives an empty string for an unknown event.
std::string ChainDb::state(const std::string& event_id) {
  return must(conn().query_text("SELECT state FROM sync_outbox WHERE event_id = ?1", event_id), "state").value_or("");
}

std::string ChainDb::next_attempt(const std::string& event_id) {
  return must(conn().query_text("SELECT next_attempt_at FROM sync_outbox WHERE event_id = ?1", event_id), "next")
      .value_or("");
}

std::string ChainDb::put_off_row(const std::string& event_id) {
  return must(conn().query_text("SELECT answers || '|' || first_at || '|' || last_at FROM rest_outbox_put_off "
                                "WHERE event_id = ?1",
                                event_id),
              "put off row")
      .value_or("");
}

// Rows come in the order the query gives, so a test comparing whole lists needs an ORDER BY.
std::vector<std::string> ChainDb::ids(const std::string& sql) {
  auto st = must(conn().prepare(sql), "ids");
  std::vector<std::string> out;
  while (must(st.step(), "ids")) out.push_back(st.text(0));
  return out;
}

}  // namespace restaurant_testing
