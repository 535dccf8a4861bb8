// The fake site's guest QR requests: the feed, the change log and the
// decisions the tills push.
#include <charconv>

#include <fmt/format.h>

#include "tavelo_testing/fake_erp.hpp"
#include "tavelo_testing/form_query.hpp"

namespace tavelo_testing {

namespace json = pos_core::json;

namespace {

constexpr std::string_view kQrFeedMethod = "tavelo_restaurant.api.qr.device_feed";
constexpr std::string_view kQrEntityName = "qr_request";

std::string qr_text(const json::Value* v) { return v && v->is_string() ? v->as_string() : std::string(); }

// Every operation other than the two decisions counts as "done", an unknown one included.
std::string qr_status_of(std::string_view operation) {
  if (operation == "approve") return "approved";
  if (operation == "reject") return "rejected";
  return "done";
}

}  // namespace

// Registered with the raw request, because qr_feed() looks at the verb, the query and the headers
// itself.
void FakeErp::serve_qr() {
  server_.on(std::string(kQrFeedMethod), [this](const FakeRequest& req) { return qr_feed(req); });
}

FakeReply FakeErp::qr_feed(const FakeRequest& req) {
  std::lock_guard lock(mu_);
  // The query and the use of an Authorization header are noted before any check, so tests also see
  // polls that are refused.
  qr_queries_.push_back(req.query);
  if (req.header("Authorization")) qr_authorized_ = true;
  if (req.verb != "GET") return FakeReply::text(405, "GET only", "text/plain");
  // A missing key never equals the set one, and while no key is set every poll is refused. The
  // refusal is an ordinary 200 answer with "ok" false.
  if (form_value(req.query, "k") != qr_key_ || qr_key_.empty()) {
    json::Value refused = json::Value::object();
    refused.push_member("ok", false);
    refused.push_member("error", "bad key");
    return FakeReply::message(std::move(refused));
  }
  // A missing or unreadable version counts as 0, which asks for everything numbered above it.
  std::int64_t since = 0;
  if (auto v = form_value(req.query, "v"))
    if (std::from_chars(v->data(), v->data() + v->size(), since).ec != std::errc{}) since = 0;
  json::Value requests = json::Value::array();
  // The feed holds only the latest copy of each request. With requests at versions 3, 4 and 5, a
  // poll with v=4 gets the last one and is told to continue from 5.
  for (const auto& [name, entry] : qr_feed_)
    if (entry.first > since) requests.push(entry.second);
  json::Value answer = json::Value::object();
  answer.push_member("ok", true);
  answer.push_member("v", qr_version_);
  answer.push_member("requests", std::move(requests));
  return FakeReply::message(std::move(answer));
}

// With the lock held: a new copy of the request in the change log and the feed.
void FakeErp::put_qr(json::Value record) {
  ++qr_version_;
  // The stamp is made from the version so that successive copies differ: version 75 gives
  // 07:01:15.000075. This is why put(), with its fixed stamp, is not used here.
  record.set("modified", json::Value(fmt::format("2026-01-05 07:{:02}:{:02}.{:06}", (qr_version_ / 60) % 60,
                                                 qr_version_ % 60, qr_version_)));
  const std::string name = qr_text(record.find("name"));
  // The log gets a copy and the feed takes the original, so the name has to be read before this.
  records_[std::string(kQrEntityName)].push_back(Entry{record, name, false});
  qr_feed_[name] = {qr_version_, std::move(record)};
}

void FakeErp::set_qr_watch_key(std::string key) {
  std::lock_guard lock(mu_);
  qr_key_ = std::move(key);
}

json::Value FakeErp::place_qr(json::Value request) {
  std::lock_guard lock(mu_);
  // A request placed with a status of its own keeps it, which lets a test start from one already
  // decided.
  if (!request.find("status")) request.push_member("status", "pending");
  const std::string name = qr_text(request.find("name"));
  put_qr(std::move(request));
  return qr_feed_[name].second;
}

std::vector<std::string> FakeErp::qr_feed_queries() const {
  std::lock_guard lock(mu_);
  return qr_queries_;
}

bool FakeErp::qr_feed_authorized() const {
  std::lock_guard lock(mu_);
  return qr_authorized_;
}

// With the lock held: the site takes the first decision of a pending request.
void FakeErp::decide_qr(const PushedEvent& event, json::Value& result) {
  // The request is looked up by the event's local_id. An unknown one is answered with a null
  // status and nothing is written.
  auto requests = current(std::string(kQrEntityName));
  auto found = requests.find(event.local_id);
  json::Value qr = json::Value::object();
  if (found == requests.end()) {
    qr.push_member("status", nullptr);
    result.push_member("qr", std::move(qr));
    return;
  }
  json::Value record = found->second;
  // Only a pending request changes. If one till approves and another then rejects, the second
  // writes nothing and is told "approved".
  if (qr_text(record.find("status")) == "pending") {
    const json::Value& p = event.payload;
    record.set("status", json::Value(qr_status_of(event.operation)));
    for (const char* key : {"decided_by", "decided_at"})
      if (const json::Value* v = p.find(key)) record.set(key, *v);
    if (const json::Value* v = p.find("order_local_id")) record.set("order_local_id", *v);
    if (const json::Value* v = p.find("reason")) record.set("reject_reason", *v);
    put_qr(record);
  }
  // Reports the status that now stands, not the one asked for, so a till that came late learns the
  // outcome.
  qr.push_member("status", *record.find("status"));
  result.push_member("qr", std::move(qr));
}

}  // namespace tavelo_testing
