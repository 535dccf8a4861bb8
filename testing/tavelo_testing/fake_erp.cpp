/*
 * Answers the core's sync calls from state held in memory, so a test can set up a site, run a
 * client against it and read back what arrived. A call registered through serve is first logged
 * with its parameters, may then be answered by a failure rule, and otherwise reaches its handler:
 * push judges and stores events, pull pages through change logs, fawtara looks up set answers.
 * Handlers, setters and accessors share one state under mu_, which is not recursive, so helpers
 * such as name_for and add_booking rely on the caller holding it.
 */
#include "tavelo_testing/fake_erp.hpp"

#include <charconv>

#include <fmt/format.h>

#include "pos_core/json/canonical.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"

namespace tavelo_testing {

namespace json = pos_core::json;

namespace {

std::string text_of(const json::Value* v) { return v && v->is_string() ? v->as_string() : std::string(); }

// A missing value, or one that is not an integer, reads as 0; a number sent as a string therefore
// also gives 0.
std::int64_t int_of(const json::Value* v) {
  if (!v) return 0;
  if (v->kind() == json::Kind::U64) return static_cast<std::int64_t>(v->as_u64());
  if (v->kind() == json::Kind::I64) return v->as_i64();
  return 0;
}

// Builds the per-event error entry of a push answer. Unless the caller says otherwise the error is
// final, so only the RetryLater answer marks itself retryable.
json::Value error_result(const std::string& event_id, const std::string& code, const std::string& message,
                         bool retryable = false) {
  json::Value r = json::Value::object();
  r.push_member("event_id", event_id);
  r.push_member("status", "error");
  json::Value e = json::Value::object();
  e.push_member("code", code);
  e.push_member("message", message);
  e.push_member("retryable", retryable);
  r.push_member("error", std::move(e));
  return r;
}

}  // namespace

// The sample bootstrap must parse, since the result is dereferenced unchecked. The handlers
// capture `this`, so the object has to outlive any call the server may still make to them.
FakeErp::FakeErp(FakeErpServer& server) : server_(server), bootstrap_(*json::parse(small_bootstrap())) {
  serve("device.get_bootstrap", [this](const json::Value&, std::size_t) {
    std::lock_guard lock(mu_);
    return FakeReply::message(bootstrap_);
  });
  serve("sync.get_sync_capabilities", [this](const json::Value&, std::size_t) {
    std::lock_guard lock(mu_);
    json::Value caps = json::Value::object();
    caps.push_member("protocol_version", 1);
    caps.push_member("app_version", "1.4.0");
    caps.push_member("server_time", "2026-01-05 07:08:09");
    caps.push_member("site_timezone", "Asia/Riyadh");
    caps.push_member("user", "till@example.com");
    json::Value features = json::Value::object();
    features.push_member("sales", true);
    features.push_member("returns", true);
    features.push_member("fawtara", fawtara_);
    features.push_member("verify_page", verify_page_);
    caps.push_member("features", std::move(features));
    return FakeReply::message(std::move(caps));
  });
  serve("sync.push_batch", [this](const json::Value& p, std::size_t i) { return push(p, i); });
  serve("sync.pull_changes", [this](const json::Value& p, std::size_t) { return pull(p); });
  serve("fawtara.get_status", [this](const json::Value& p, std::size_t) { return fawtara(p); });
  serve_credit();
  serve_qr();
}

// Wraps a handler with the logging and failure scripting that the methods registered here share.
// The call's index is the length of the parameter log before it is added, so the first call is 0,
// and a call answered by a failure rule still counts.
void FakeErp::serve(const std::string& method,
                    std::function<FakeReply(const json::Value&, std::size_t)> answer) {
  server_.on(FakeErpServer::core(method), [this, method, answer](const FakeRequest& req) {
    const json::Value params = req.json();
    std::size_t index = 0;
    FailureRule rule;
    {
      std::lock_guard lock(mu_);
      auto& list = params_[method];
      index = list.size();
      list.push_back(params);
      if (auto f = failures_.find(method); f != failures_.end()) rule = f->second;
    }
    // The rule was copied out under the lock and runs without it, so it may use the accessors. An
    // empty rule, or one that returns nothing for this index, falls through to the normal answer.
    if (rule)
      if (auto reply = rule(index)) return *reply;
    return answer(params, index);
  });
}

// Gives a document the same name each time its type and local id come up, so later events of one
// invoice share its name. Numbers count per type from 1: the second new customer is CUST-00002.
// Types without a pattern of their own share the DOC- prefix but not the counter, so the first
// documents of two such types are both DOC-00001.
std::string FakeErp::name_for(const std::string& aggregate_type, const std::string& local_id) {
  const std::string key = aggregate_type + '\n' + local_id;
  if (auto known = doc_names_.find(key); known != doc_names_.end()) return known->second;
  const std::size_t n = ++names_[aggregate_type];
  std::string name;
  if (aggregate_type == "Sales Invoice")
    name = fmt::format("ACC-SINV-2026-{:05}", n);
  else if (aggregate_type == "Customer")
    name = fmt::format("CUST-{:05}", n);
  else if (aggregate_type == "Tavelo POS Shift")
    name = fmt::format("POS-SHIFT-{:05}", n);
  else if (aggregate_type == "POS Expense")
    name = fmt::format("POS-EXP-2026-{:05}", n);
  else
    name = fmt::format("DOC-{:05}", n);
  doc_names_.emplace(key, name);
  return name;
}

// Looks the booking up when the answer is built, not when the event was accepted, so a duplicate
// reports a booking set in between. posting_error is sent as null when absent, while a missing
// status leaves its member out.
void FakeErp::add_booking(json::Value& result, const PushedEvent& event) const {
  if (event.aggregate_type != "POS Expense") return;
  const auto set = bookings_.find(event.local_id);
  const ExpenseBooking booking = set == bookings_.end() ? ExpenseBooking{} : set->second;
  json::Value expense = json::Value::object();
  if (booking.status) expense.push_member("status", *booking.status);
  expense.push_member("posting_error", booking.posting_error ? json::Value(*booking.posting_error) : json::Value());
  result.push_member("expense", std::move(expense));
}

// Judges the events one by one in batch order, and each check that fails ends with its own result,
// so one bad event does not stop the rest. The order is: scripted rule, known event id, payload
// hash, refused document, closed order, then acceptance.
FakeReply FakeErp::push(const json::Value& params, std::size_t index) {
  json::Array results;
  {
    std::lock_guard lock(mu_);
    const std::string device = text_of(params.find("device_id"));
    const json::Value* events = params.find("events");
    if (events && events->is_array()) {
      const std::size_t size = events->as_array().size();
      std::size_t position = 0;
      for (const json::Value& e : events->as_array()) {
        // The rule runs with mu_ held, so it must not call back into this object.
        const PushAnswer how = push_rule_ ? push_rule_(index, position++, size) : PushAnswer::Accept;
        if (how == PushAnswer::LeaveOut) continue;
        // Nothing is remembered about the event here, so a resend with the same id is judged as
        // new.
        if (how == PushAnswer::RetryLater) {
          results.push_back(error_result(text_of(e.find("event_id")), "busy", "Try this one again later", true));
          continue;
        }
        if (how == PushAnswer::Refuse) {
          results.push_back(error_result(text_of(e.find("event_id")), "validation", "Refused by the server"));
          continue;
        }
        PushedEvent ev;
        ev.device_id = device;
        ev.event_id = text_of(e.find("event_id"));
        ev.aggregate_type = text_of(e.find("aggregate_type"));
        ev.local_id = text_of(e.find("local_id"));
        ev.operation = text_of(e.find("operation"));
        ev.sequence_no = int_of(e.find("sequence_no"));
        ev.payload_hash = text_of(e.find("payload_hash"));
        if (const json::Value* payload = e.find("payload")) ev.payload = *payload;
        // Comes before the hash and refusal checks, so an event already accepted still answers
        // "duplicate" after its document is refused or its order closed. The hashes are compared
        // as sent; the resent payload itself is not hashed again.
        if (auto seen = by_event_.find(ev.event_id); seen != by_event_.end()) {
          const PushedEvent& first = accepted_[seen->second];
          if (first.payload_hash != ev.payload_hash) {
            results.push_back(error_result(ev.event_id, "payload_conflict", "The event was sent with another payload"));
            continue;
          }
          ++duplicates_;
          json::Value r = json::Value::object();
          r.push_member("event_id", ev.event_id);
          r.push_member("status", "duplicate");
          r.push_member("name", first.name);
          add_booking(r, first);
          results.push_back(std::move(r));
          continue;
        }
        // The hash is worked out over the canonical text of the parsed payload, not over the bytes
        // that arrived.
        if (pos_core::json::canonical::sha256_hex(pos_core::json::canonical::to_string(ev.payload)) != ev.payload_hash) {
          results.push_back(error_result(ev.event_id, "validation", "The payload does not match its hash"));
          continue;
        }
        const std::string doc_key = ev.aggregate_type + '\n' + ev.local_id;
        // The event goes to refused_ and not to by_event_, so the same event id can be accepted
        // later once the document is no longer refused. The result is built first because the
        // event is moved away.
        if (auto refused = refused_docs_.find(doc_key); refused != refused_docs_.end()) {
          results.push_back(error_result(ev.event_id, "validation", refused->second));
          refused_.push_back(std::move(ev));
          continue;
        }
        if (ev.aggregate_type == "Tavelo Order" && refuse_after_close_ && ev.operation != "close" &&
            closed_orders_.contains(ev.local_id)) {
          results.push_back(error_result(ev.event_id, "validation", "order " + ev.local_id + " is closed"));
          refused_.push_back(std::move(ev));
          continue;
        }
        // Closes are noted even while refuse_after_close_ is off.
        if (ev.aggregate_type == "Tavelo Order" && ev.operation == "close") closed_orders_.insert(ev.local_id);
        const std::string order_key = device + '\n' + doc_key;
        // Equal numbers count as out of order too. The last number is then overwritten even by a
        // lower one, so 5, 3, 4 counts once: 3 is below 5, but 4 is compared with 3. Duplicates
        // and refused events do not get this far.
        if (auto last = last_sequence_.find(order_key); last != last_sequence_.end() && last->second >= ev.sequence_no)
          ++out_of_order_;
        last_sequence_[order_key] = ev.sequence_no;
        const bool outlet_edit = is_outlet_edit(ev.aggregate_type);
        ev.name = outlet_edit ? apply_outlet_edit(ev) : name_for(ev.aggregate_type, ev.local_id);
        json::Value r = json::Value::object();
        r.push_member("event_id", ev.event_id);
        r.push_member("status", "ok");
        r.push_member("name", ev.name);
        r.push_member("modified", "2026-01-05 07:08:09.000000");
        book_credit(ev, r);
        if (ev.aggregate_type == "Tavelo QR Request") decide_qr(ev, r);
        // Only outlet edits carry notes, and only on first acceptance; the duplicate answer above
        // leaves them out.
        if (auto notes = notes_.find(doc_key); outlet_edit && notes != notes_.end()) {
          json::Value list = json::Value::array();
          for (const std::string& n : notes->second) list.push(n);
          r.push_member("notes", std::move(list));
        }
        add_booking(r, ev);
        results.push_back(std::move(r));
        // The size before the push is the index the event is about to get. The id must also be
        // read before the event is moved into the list.
        by_event_.emplace(ev.event_id, accepted_.size());
        accepted_.push_back(std::move(ev));
      }
    }
  }
  // Copied under the lock and called after releasing it, so the hook can use accessors such as
  // accepted() or change the script without deadlocking.
  std::function<void(std::size_t)> hook;
  {
    std::lock_guard lock(mu_);
    hook = push_hook_;
  }
  if (hook) hook(index);
  json::Value answer = json::Value::object();
  answer.push_member("results", json::Value(std::move(results)));
  return FakeReply::message(std::move(answer));
}

// Serves one page of an entity's change log, starting at the offset the cursor names. An entity
// with no records set gets an empty page with next_cursor "0", not an error.
FakeReply FakeErp::pull(const json::Value& params) {
  std::lock_guard lock(mu_);
  const std::string entity = text_of(params.find("entity"));
  if (unsupported_.contains(entity))
    return FakeReply::frappe_error(417, "ValidationError", {"Unsupported entity " + entity});
  const json::Value* cursor = params.find("cursor");
  std::size_t offset = 0;
  if (cursor && cursor->is_string()) {
    const std::string& c = cursor->as_string();
    // Text that does not start with a number leaves the offset at 0, so the pull starts from the
    // beginning.
    std::from_chars(c.data(), c.data() + c.size(), offset);
  }
  std::size_t limit = static_cast<std::size_t>(int_of(params.find("limit")));
  // The set page size wins over the request's limit; when both are 0 or missing, a page holds up
  // to 500 entries.
  if (page_size_ > 0) limit = page_size_;
  if (limit == 0) limit = 500;
  const auto& all = records_[entity];
  json::Array records;
  json::Array tombstones;
  // A page ends before a name it already holds: its records and tombstones
  // then apply in the order they were made.
  std::set<std::string> names;
  // A cursor past the end, for example 10 in a log of 4, gives an empty page whose next_cursor is
  // "4" and has_more false.
  const std::size_t start = std::min(offset, all.size());
  std::size_t end = start;
  // With a log of A, B and a tombstone of A, the first page stops at offset 2 with has_more true,
  // and the tombstone comes alone on the next page.
  while (end < all.size() && end - start < limit && names.insert(all[end].name).second) {
    if (all[end].tombstone)
      tombstones.push_back(json::Value(all[end].name));
    else
      records.push_back(all[end].record);
    ++end;
  }
  json::Value page = json::Value::object();
  page.push_member("entity", entity);
  page.push_member("records", json::Value(std::move(records)));
  page.push_member("tombstones", json::Value(std::move(tombstones)));
  page.push_member("next_cursor", std::to_string(end));
  page.push_member("has_more", end < all.size());
  page.push_member("server_time", "2026-01-05 07:08:09");
  FakeReply reply = FakeReply::message(std::move(page));
  // The wait is handed to the reply instead of being slept here, where mu_ is held and other calls
  // would block.
  reply.delay = pull_delay_;
  return reply;
}

// Ids without a set answer are left out of the list, while an answer whose status or document id
// is unset sends null for it. A missing or non-array local_ids gives an empty list.
FakeReply FakeErp::fawtara(const json::Value& params) {
  std::lock_guard lock(mu_);
  json::Array out;
  if (const json::Value* ids = params.find("local_ids"); ids && ids->is_array())
    for (const json::Value& id : ids->as_array()) {
      auto found = fawtara_answers_.find(text_of(&id));
      if (found == fawtara_answers_.end()) continue;
      json::Value r = json::Value::object();
      r.push_member("local_id", found->first);
      r.push_member("fawtara_status", found->second.status ? json::Value(*found->second.status) : json::Value());
      r.push_member("document_id",
                    found->second.document_id ? json::Value(*found->second.document_id) : json::Value());
      out.push_back(std::move(r));
    }
  return FakeReply::message(json::Value(std::move(out)));
}

void FakeErp::set_bootstrap(json::Value bootstrap) {
  std::lock_guard lock(mu_);
  bootstrap_ = std::move(bootstrap);
}

void FakeErp::set_features(bool fawtara, bool verify_page) {
  std::lock_guard lock(mu_);
  fawtara_ = fawtara;
  verify_page_ = verify_page;
}

// Replaces the whole log, so offsets handed out earlier now point into the new one. Records that
// are no longer in the list get no tombstone; a client that pulled them is not told they are gone.
void FakeErp::set_records(const std::string& entity, std::vector<json::Value> records) {
  std::lock_guard lock(mu_);
  auto& log = records_[entity];
  log.clear();
  for (json::Value& r : records) {
    std::string name = entry_name(entity, r);
    if (name.empty()) name = "#" + std::to_string(log.size());  // never ends a page early
    log.push_back(Entry{std::move(r), std::move(name), false});
  }
}

void FakeErp::set_page_size(std::size_t records) {
  std::lock_guard lock(mu_);
  page_size_ = records;
}

void FakeErp::set_pull_delay(std::chrono::milliseconds wait) {
  std::lock_guard lock(mu_);
  pull_delay_ = wait;
}

void FakeErp::set_unsupported(const std::string& entity) {
  std::lock_guard lock(mu_);
  unsupported_.insert(entity);
}

void FakeErp::set_fawtara(const std::string& local_id, FawtaraAnswer answer) {
  std::lock_guard lock(mu_);
  fawtara_answers_[local_id] = std::move(answer);
}

void FakeErp::book_expense(const std::string& local_id, ExpenseBooking booking) {
  std::lock_guard lock(mu_);
  bookings_[local_id] = std::move(booking);
}

// Replaces the method's earlier rule; an empty function restores normal answers. Calls already
// logged keep counting, so the rule's first index is 0 only if the method has not been called yet.
void FakeErp::fail(const std::string& method, FailureRule rule) {
  std::lock_guard lock(mu_);
  failures_[method] = std::move(rule);
}

// An empty rule goes back to accepting events subject to the usual checks.
void FakeErp::answer_pushes(PushRule rule) {
  std::lock_guard lock(mu_);
  push_rule_ = std::move(rule);
}

void FakeErp::on_push(std::function<void(std::size_t)> hook) {
  std::lock_guard lock(mu_);
  push_hook_ = std::move(hook);
}

// Returns a copy, so the test can walk it while further pushes are added.
std::vector<PushedEvent> FakeErp::accepted() const {
  std::lock_guard lock(mu_);
  return accepted_;
}

std::vector<PushedEvent> FakeErp::refused() const {
  std::lock_guard lock(mu_);
  return refused_;
}

std::size_t FakeErp::duplicates() const {
  std::lock_guard lock(mu_);
  return duplicates_;
}

std::size_t FakeErp::out_of_order() const {
  std::lock_guard lock(mu_);
  return out_of_order_;
}

// Includes calls that a failure rule answered; a method not called yet gives 0.
std::size_t FakeErp::calls(const std::string& method) const {
  std::lock_guard lock(mu_);
  auto it = params_.find(method);
  return it == params_.end() ? 0 : it->second.size();
}

// Entry i holds the parameters of the call that the failure rule saw as index i.
std::vector<json::Value> FakeErp::params(const std::string& method) const {
  std::lock_guard lock(mu_);
  auto it = params_.find(method);
  return it == params_.end() ? std::vector<json::Value>{} : it->second;
}

}  // namespace tavelo_testing
