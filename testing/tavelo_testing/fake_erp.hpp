// A small in-memory ERP behind the fake ERP server, for sync tests.
//
// `FakeErp` answers the core's sync methods on a FakeErpServer:
//   "device.get_bootstrap"         a sample outlet's bootstrap (settable)
//   "sync.get_sync_capabilities"   protocol 1, a user, the set features
//   "sync.push_batch"              keeps every event it accepts; an event id
//                                  seen before with the same digest answers
//                                  "duplicate" with the same name, with
//                                  another digest a final "payload_conflict";
//                                  a digest that is not the SHA-256 of the
//                                  payload's canonical text is a final
//                                  "validation" error; an accepted event gets
//                                  its document's name (one per type and
//                                  local id: "ACC-SINV-2026-00001", ...)
//   "sync.pull_changes"            pages of the set records per entity, the
//                                  cursor being the offset as text; an entity
//                                  marked unsupported answers a Frappe
//                                  ValidationError "Unsupported entity <e>"
//   "fawtara.get_status"           the set statuses of the asked ids
//   "credit.get_status", "credit.get_open_invoices",
//   "credit.get_invoice_outstanding"
//                                  from its House Account ledger (below);
//                                  an unknown customer or bill answers null
// The ledger (`set_credit_account`) holds each customer's terms and open
// bills; accepted documents change it: a "Customer" opens an account (on
// only with its credit_facility), a "Customer Credit Facility" switches it
// on with its terms, a "Sales Invoice" with an amount on account adds an
// open bill, a return crediting the account ("credit_offset") takes that
// off the bill it returns (down to nothing owed, the rest kept as advance),
// and a "Customer Payment" is spread over the ticked bills in
// order (else the oldest first), the rest kept as advance, and answered
// with its "payment" allocation.
// An accepted "POS Expense" event's result also carries the booking:
// {"expense": {"status", "posting_error"}} ("Booked" and null unless set for
// its local id with `book_expense`; a status set as none is left out).
// How each pushed event is answered can be scripted too (`answer_pushes`):
// a rule sees the call number, the event's position in the batch and the
// batch's size, and accepts the event as above, leaves it out of the
// answer, answers it with a retryable error ("busy") or refuses it for good
// ("validation", "Refused by the server"); an event left out or answered
// with an error is not kept.
// Any method can be scripted to fail: a rule sees the method's call number
// (from 0) and may give a reply sent instead of the answer (a time-out is a
// reply delayed past the client's time-out, a 429 carries Retry-After, a
// malformed answer is a text body...). `on_push` runs inside the push handler
// after the events were kept and before the answer is sent.
//
// Outlet edits ("Tavelo Table", "Tavelo Menu Item", "Tavelo Service
// Provider", operation "upsert", each event the whole new state of one
// record) are applied to the site's own records when accepted, so the next
// pull hands them back (fake_erp_outlet.cpp): a table under its local id
// ("restaurant_table"); an item ("item", its code the local id), its plain
// price ("item_price", the item's undated row, else "PRICE-<code>"), its
// channel prices ("channel_price": the undated row of each order type's list
// (`set_channel_lists`) and of each provider's list named in the edit, else
// "CP-<code>-<list>"; a missing or blank rate deletes the row), its sizes
// (the group "SIZE-<code>" in "modifier_group", named from the item's names as
// the till names its own copy, listed first by the item's
// "item_modifier" record; an empty list disables the group); a provider
// ("service_provider", by its name, list "<name> Prices" when new). The
// answer names the record (the local id, a provider's name) and carries the
// document's notes (`set_notes`). A document can be refused for good
// (`refuse_document`, "validation" with the given text) until
// `stop_refusing`; `applied` counts the events applied per document; a
// resend is a "duplicate" and applies nothing.
// Pulled records are a change log per entity (the cursor an offset into
// it): a changed record is appended again, a deleted one appended as a
// tombstone; a page ends before a name it already holds, so records and
// tombstones apply in the order made. `site_record` / `site_records` give
// the site's current records.
//
// Guest QR requests (fake_erp_qr.cpp): a test places a guest's request
// (`place_qr`, never the till); it enters the "qr_request" change log and the
// guest-QR feed, served at "tavelo_restaurant.api.qr.device_feed" as a GET
// with the watch key "k" (`set_qr_watch_key`; another key answers {"ok":
// false, "error": "bad key"}) and the cursor "v": {"message": {"ok": true,
// "v": <latest version>, "requests": [every copy changed after v, newest
// copy of each]}}. An accepted "Tavelo QR Request" event ("approve",
// "reject", "done") decides a pending request on the site — status, decider,
// time, order and reason stored, a new copy in the log and the feed — and its
// result carries {"qr": {"status": <the site's status>}}; a request already
// decided keeps its first decision. Every copy gets a modified stamp of its
// own.
//
// A site that keeps its orders' state (`refuse_after_close`): once it took
// a "Tavelo Order" "close", it refuses for good ("validation", "order <local
// id> is closed") every later event of that order except another close,
// which changes nothing, as the order engine's own table does (a reopen of a
// closed order is "only a billed order can be reopened"). `refused` lists
// the events it refused by this rule or by `refuse_document`, in order.
//
// It also checks what it is sent: the events of each (device, aggregate type,
// local id) must arrive in increasing sequence order; `out_of_order()` counts
// the events that did not.
//
// Thread safety: handlers run on the server's thread; every accessor may be
// called from any thread (one mutex).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pos_core/json/value.hpp"
#include "tavelo_testing/fake_erp_server.hpp"

namespace tavelo_testing {

struct PushedEvent {
  std::string device_id;
  std::string event_id;
  std::string aggregate_type;
  std::string local_id;
  std::string operation;
  std::int64_t sequence_no = 0;
  std::string payload_hash;
  pos_core::json::Value payload;
  std::string name;  // the name the fake server gave it
};

struct FakeCreditBill {
  std::string name;
  std::optional<std::string> local_id;
  std::optional<std::string> offline_number;
  std::optional<std::string> outlet;
  std::string posting_date;
  std::string grand_total;  // decimal text
  std::string outstanding;  // decimal text
};

struct FakeCreditAccount {
  bool enabled = true;
  std::optional<std::string> credit_limit;  // decimal text; none: no limit
  std::optional<std::uint32_t> credit_days;
  std::string advance = "0";
  std::vector<FakeCreditBill> bills;  // oldest first
};

struct ExpenseBooking {
  std::optional<std::string> status = "Booked";
  std::optional<std::string> posting_error;
};

struct FawtaraAnswer {
  std::optional<std::string> status;
  std::optional<std::string> document_id;
};

class FakeErp {
 public:
  // The reply to send instead of answering call `index` of a method.
  using FailureRule = std::function<std::optional<FakeReply>(std::size_t index)>;
  enum class PushAnswer { Accept, LeaveOut, RetryLater, Refuse };
  using PushRule = std::function<PushAnswer(std::size_t call, std::size_t position, std::size_t events)>;

  explicit FakeErp(FakeErpServer& server);
  FakeErp(const FakeErp&) = delete;
  FakeErp& operator=(const FakeErp&) = delete;

  // ---- what it serves ----
  void set_bootstrap(pos_core::json::Value bootstrap);
  void set_features(bool fawtara, bool verify_page);
  void set_records(const std::string& entity, std::vector<pos_core::json::Value> records);
  // Pages hold this many records whatever the request's limit (0: the limit).
  void set_page_size(std::size_t records);
  // Each page is answered this long after it was asked for (a slow site;
  // other calls are answered meanwhile).
  void set_pull_delay(std::chrono::milliseconds wait);
  void set_unsupported(const std::string& entity);
  void set_fawtara(const std::string& local_id, FawtaraAnswer answer);
  void book_expense(const std::string& local_id, ExpenseBooking booking);
  // `method` is the short name ("sync.push_batch").
  void fail(const std::string& method, FailureRule rule);
  void on_push(std::function<void(std::size_t index)> hook);
  void answer_pushes(PushRule rule);
  void set_credit_account(const std::string& customer, FakeCreditAccount account);
  // The server time the credit answers carry ("as_of"); empty: the time of
  // each answer itself, as a server working its figures out when asked.
  void set_credit_time(std::string server_time);

  // ---- outlet edits ----
  // The price list of each order type ("dine_in", "takeaway", "delivery").
  void set_channel_lists(std::map<std::string, std::string> lists);
  void refuse_document(const std::string& aggregate_type, const std::string& local_id, std::string message);
  void stop_refusing(const std::string& aggregate_type, const std::string& local_id);
  void refuse_after_close(bool on);
  // The "notes" of every accepted event of the document.
  void set_notes(const std::string& aggregate_type, const std::string& local_id, std::vector<std::string> notes);
  // The outlet edit events applied for the document.
  std::size_t applied(const std::string& aggregate_type, const std::string& local_id) const;
  // The site's current record of `entity` by its name (an item by its code).
  std::optional<pos_core::json::Value> site_record(const std::string& entity, const std::string& name) const;
  // Every current record of `entity`, by name.
  std::map<std::string, pos_core::json::Value> site_records(const std::string& entity) const;
  // Every current record of `entity` appended to its change log again, as
  // they are (the site hands the whole list out anew: a later pull pages
  // through all of them once more).
  void resend(const std::string& entity);

  // ---- guest QR requests ----
  void set_qr_watch_key(std::string key);
  // Stores the guest's request (its "status" "pending" unless given); gives
  // its stored copy.
  pos_core::json::Value place_qr(pos_core::json::Value request);
  // The feed's calls: each request's query text, in order.
  std::vector<std::string> qr_feed_queries() const;
  // Whether any feed call carried an Authorization header.
  bool qr_feed_authorized() const;

  // ---- what it received ----
  // Every event accepted once, in the order accepted.
  std::vector<PushedEvent> accepted() const;
  std::vector<PushedEvent> refused() const;
  std::size_t duplicates() const;
  std::size_t out_of_order() const;
  std::size_t calls(const std::string& method) const;
  std::optional<FakeCreditAccount> credit_account(const std::string& customer) const;
  // The parameters of every call of a method, in order.
  std::vector<pos_core::json::Value> params(const std::string& method) const;

 private:
  FakeReply push(const pos_core::json::Value& params, std::size_t index);
  FakeReply pull(const pos_core::json::Value& params);
  FakeReply fawtara(const pos_core::json::Value& params);
  void serve_credit();
  // Applies an accepted document to the ledger; may add to its result.
  void book_credit(const PushedEvent& ev, pos_core::json::Value& result);
  void serve(const std::string& method, std::function<FakeReply(const pos_core::json::Value&, std::size_t)> answer);
  std::string name_for(const std::string& aggregate_type, const std::string& local_id);
  // One entry of an entity's change log: a record, or a tombstone of `name`.
  struct Entry {
    pos_core::json::Value record;
    std::string name;
    bool tombstone = false;
  };
  // Called with the lock held (fake_erp_outlet.cpp).
  static bool is_outlet_edit(const std::string& aggregate_type);
  std::string apply_outlet_edit(const PushedEvent& event);
  std::map<std::string, pos_core::json::Value> current(const std::string& entity) const;
  void put(const std::string& entity, pos_core::json::Value record);
  void drop(const std::string& entity, const std::string& name);
  static std::string entry_name(const std::string& entity, const pos_core::json::Value& record);
  void add_booking(pos_core::json::Value& result, const PushedEvent& event) const;
  // Guest QR (fake_erp_qr.cpp); the last two with the lock held.
  void serve_qr();
  FakeReply qr_feed(const FakeRequest& req);
  void put_qr(pos_core::json::Value record);
  void decide_qr(const PushedEvent& event, pos_core::json::Value& result);

  FakeErpServer& server_;
  mutable std::mutex mu_;
  pos_core::json::Value bootstrap_;
  bool fawtara_ = false;
  bool verify_page_ = false;
  std::map<std::string, std::vector<Entry>> records_;
  std::set<std::string> unsupported_;
  std::size_t page_size_ = 0;
  std::chrono::milliseconds pull_delay_{0};
  std::map<std::string, FawtaraAnswer> fawtara_answers_;
  std::map<std::string, ExpenseBooking> bookings_;
  std::map<std::string, FailureRule> failures_;
  std::function<void(std::size_t)> push_hook_;
  PushRule push_rule_;
  std::vector<PushedEvent> accepted_;
  std::map<std::string, std::size_t> by_event_;  // event id -> index in accepted_
  std::map<std::string, std::int64_t> last_sequence_;
  std::map<std::string, std::size_t> names_;
  std::map<std::string, std::string> doc_names_;  // type and local id -> name
  std::map<std::string, std::vector<pos_core::json::Value>> params_;
  std::map<std::string, FakeCreditAccount> credit_;
  std::string credit_time_ = "2026-01-05 07:08:09";
  std::size_t duplicates_ = 0;
  std::size_t out_of_order_ = 0;
  std::map<std::string, std::string> channel_lists_;
  std::map<std::string, std::string> refused_docs_;  // type and local id -> message
  bool refuse_after_close_ = false;
  std::set<std::string> closed_orders_;  // local ids
  std::vector<PushedEvent> refused_;
  std::map<std::string, std::vector<std::string>> notes_;
  std::map<std::string, std::size_t> applied_;
  std::string qr_key_;
  std::int64_t qr_version_ = 0;
  std::map<std::string, std::pair<std::int64_t, pos_core::json::Value>> qr_feed_;  // name -> version, copy
  std::vector<std::string> qr_queries_;
  bool qr_authorized_ = false;
};

}  // namespace tavelo_testing
