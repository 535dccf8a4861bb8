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
// It also checks what it is sent: the events of each (device, aggregate type,
// local id) must arrive in increasing sequence order; `out_of_order()` counts
// the events that did not.
//
// Thread safety: handlers run on the server's thread; every accessor may be
// called from any thread (one mutex).
#pragma once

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
  void set_unsupported(const std::string& entity);
  void set_fawtara(const std::string& local_id, FawtaraAnswer answer);
  // `method` is the short name ("sync.push_batch").
  void fail(const std::string& method, FailureRule rule);
  void on_push(std::function<void(std::size_t index)> hook);
  void answer_pushes(PushRule rule);

  // ---- what it received ----
  // Every event accepted once, in the order accepted.
  std::vector<PushedEvent> accepted() const;
  std::size_t duplicates() const;
  std::size_t out_of_order() const;
  std::size_t calls(const std::string& method) const;
  // The parameters of every call of a method, in order.
  std::vector<pos_core::json::Value> params(const std::string& method) const;

 private:
  FakeReply push(const pos_core::json::Value& params, std::size_t index);
  FakeReply pull(const pos_core::json::Value& params);
  FakeReply fawtara(const pos_core::json::Value& params);
  void serve(const std::string& method, std::function<FakeReply(const pos_core::json::Value&, std::size_t)> answer);
  std::string name_for(const std::string& aggregate_type, const std::string& local_id);

  FakeErpServer& server_;
  mutable std::mutex mu_;
  pos_core::json::Value bootstrap_;
  bool fawtara_ = false;
  bool verify_page_ = false;
  std::map<std::string, std::vector<pos_core::json::Value>> records_;
  std::set<std::string> unsupported_;
  std::size_t page_size_ = 0;
  std::map<std::string, FawtaraAnswer> fawtara_answers_;
  std::map<std::string, FailureRule> failures_;
  std::function<void(std::size_t)> push_hook_;
  PushRule push_rule_;
  std::vector<PushedEvent> accepted_;
  std::map<std::string, std::size_t> by_event_;  // event id -> index in accepted_
  std::map<std::string, std::int64_t> last_sequence_;
  std::map<std::string, std::size_t> names_;
  std::map<std::string, std::string> doc_names_;  // type and local id -> name
  std::map<std::string, std::vector<pos_core::json::Value>> params_;
  std::size_t duplicates_ = 0;
  std::size_t out_of_order_ = 0;
};

}  // namespace tavelo_testing
