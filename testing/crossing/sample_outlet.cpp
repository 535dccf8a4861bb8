/*
 * Builds an outlet of one to three devices in one process and compares what the devices hold. A
 * paired till's calls go through WiredTransport straight into the hub's dispatcher, on the
 * caller's thread, so a link is only a shared flag and a counter of answers to lose. The
 * constructor makes the hub first, because each till's transport needs the credentials the hub
 * issued and keeps a reference to the hub; the destructor goes the other way. A test normally acts
 * on the devices, calls sync() to push the queues and read the hub's copies again, then expects
 * copies_differ() to be empty.
 */
#include "crossing/sample_outlet.hpp"

#include <fmt/format.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>

#include "pos_core/app/app_sync_hooks.hpp"
#include "pos_core/hub/dispatch.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/sync/push.hpp"
#include "restaurant_core/service/live/bill_refresh.hpp"
#include "restaurant_core/service/live/events_loop.hpp"
#include "restaurant_core/service/live/refresh.hpp"
#include "restaurant_core/service/live/route.hpp"
#include "tavelo_testing/hub_reply.hpp"

namespace crossing {

namespace json = pos_core::json;
using pos_core::erp::ErpError;
using pos_core::erp::ErpResult;

// Which answers of Till A's calls are lost.
struct SampleOutlet::Losing {
  std::mutex mu;
  std::string method;
  int left = 0;
  int lost = 0;
  // Whether this call's answer is lost.
  bool lose(std::string_view called) {
    // Commands may call from other threads while the test's thread sets or reads the counters, so
    // every access to these fields takes this mutex.
    std::lock_guard lock(mu);
    // A call of another method passes without using up the count. With method "bill_check" and
    // left 1, a "bill_reserve" gets its answer, the next "bill_check" loses it, and the one after
    // is answered again.
    if (left <= 0 || called != method) return false;
    --left;
    ++lost;
    return true;
  }
};

namespace {

// Till A's transport: each call answered by the hub's dispatcher with Till
// A's credentials, as the hub's router answers it.
class WiredTransport final : public pos_core::erp::ErpTransport {
 public:
  // The hub is held by reference, so it must outlive the transport. The flag and the loss counter
  // are shared with the outlet, which changes them while the transport is in use.
  WiredTransport(SampleTill& hub, std::string authorization, std::shared_ptr<std::atomic<bool>> cut,
                 std::shared_ptr<SampleOutlet::Losing> losing)
      : hub_(hub), authorization_(std::move(authorization)), cut_(std::move(cut)), losing_(std::move(losing)) {}

  ErpResult<json::Value> call(std::string_view method, const json::Value& params) const override {
    // Tested before the dispatch, so a call over a cut link leaves no trace at the hub. That is
    // the difference from a lost answer below, where the hub has already done the work.
    if (cut_->load()) return std::unexpected(ErpError::not_connected("Connection refused"));
    pos_core::hub::service::HubRequest req;
    req.method = std::string(method);
    req.authorization = authorization_;
    req.params = params;
    req.peer = pos_core::hub::IpAddress::parse("10.0.0.5");
    auto reply = hub_.r().app().hub_dispatch(req);
    // The loss is decided after the hub has run the command, so its effects stand although the
    // till sees an error. Only the part after the last dot is compared: "a.b.bill_check" counts as
    // "bill_check". A name without a dot is compared whole, since npos + 1 wraps to 0.
    if (losing_->lose(method.substr(method.rfind('.') + 1)))
      return std::unexpected(ErpError::unreachable("Connection reset by peer"));
    return tavelo_testing::as_transport_answer(reply);
  }
  ErpResult<pos_core::erp::RawAnswer> get_raw(std::string_view, const pos_core::erp::QueryPairs&) const override {
    return std::unexpected(ErpError::not_connected("no raw fetches here"));
  }

 private:
  SampleTill& hub_;
  std::string authorization_;
  std::shared_ptr<std::atomic<bool>> cut_;
  std::shared_ptr<SampleOutlet::Losing> losing_;
};

// The ids come sorted, so reports list orders in the same sequence on each run. A failed read
// throws, as an empty list would look like a device without orders.
std::vector<std::string> order_ids(SampleTill& device) {
  std::vector<std::string> out;
  auto read = device.r().app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    auto st = TRY(conn.prepare("SELECT local_id FROM rest_order ORDER BY local_id"));
    while (TRY(st.step())) out.push_back(st.text(0));
    return {};
  });
  if (!read) throw std::runtime_error("sample outlet: " + read.error().message);
  return out;
}

// An order's record as a device shows it, but when it last wrote its row.
std::string record_of(SampleTill& device, const std::string& id) {
  auto rec = device.r().get_order_local(id);
  // The failure becomes the text that is compared, so an order only one device can read shows up
  // as a difference instead of ending the test.
  if (!rec) return "not read: " + rec.error().message;
  json::Value v = json::to_value(*rec);
  // Only the top-level member is dropped; a "modified" nested deeper in the record still counts as
  // a difference.
  std::erase_if(v.as_object(), [](const json::Member& m) { return m.key == "modified"; });
  return json::to_string(v);
}

// Where two texts part, with some of each around it.
std::string where_they_differ(const std::string& a, const std::string& b, const std::string& till) {
  // When one text is the start of the other, i stops at the shorter one's length. Since from is
  // never greater than i, both substr calls stay in range.
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  // With the first difference at 200, the excerpt starts at 120 and shows up to 240 characters of
  // each text; with it at 50, the excerpt starts at 0.
  const std::size_t from = i > 80 ? i - 80 : 0;
  return "\n      hub    ..." + a.substr(from, 240) + "\n      " + till + " ..." + b.substr(from, 240);
}

}  // namespace

SampleOutlet::SampleOutlet(Kind kind) {
  if (kind == Kind::StandAlone) {
    main_ = std::make_unique<SampleTill>(Role::StandAlone, clock_);
    return;
  }
  main_ = std::make_unique<SampleTill>(Role::Hub, clock_, nullptr, kTillAPaired, kind == Kind::HubAndTwoTills);
  // Made only where there is a paired till, so a null losing_ marks the stand-alone outlet for
  // lose_answers() and lost().
  losing_ = std::make_shared<Losing>();
  paired_ = std::make_unique<SampleTill>(
      Role::Paired, clock_, std::make_shared<WiredTransport>(*main_, main_->paired().authorization(), cut_, losing_));
  // Shares cut_ with Till A's transport, so one flag governs both directions of the link.
  answering_ = std::make_unique<TillAnswering>(*paired_, cut_);
  if (kind == Kind::HubAndTwoTills) {
    // Till B's link is its own: never cut, no answer lost.
    auto up = std::make_shared<std::atomic<bool>>(false);
    till_b_ = std::make_unique<SampleTill>(
        Role::Paired, clock_,
        std::make_shared<WiredTransport>(*main_, main_->paired_b().authorization(), up, std::make_shared<Losing>()),
        kTillBPaired);
    till_b_answering_ = std::make_unique<TillAnswering>(*till_b_, up);
  }
}

std::vector<SampleTill*> SampleOutlet::paired_tills() {
  std::vector<SampleTill*> out;
  if (paired_) out.push_back(paired_.get());
  if (till_b_) out.push_back(till_b_.get());
  return out;
}

// A new call replaces the method and whatever count was left, but lost() keeps adding up: losing 2
// answers and later 1 more makes it 3.
void SampleOutlet::lose_answers(std::string_view method, int count) {
  if (!losing_) return;
  std::lock_guard lock(losing_->mu);
  losing_->method = std::string(method);
  losing_->left = count;
}

int SampleOutlet::lost() const {
  if (!losing_) return 0;
  std::lock_guard lock(losing_->mu);
  return losing_->lost;
}

void SampleOutlet::lose_answer(std::string method) { lose_answers(method, 1); }

void SampleOutlet::reopen_till() {
  if (!paired_) return;
  // Till A's answers stop while it is down, as a killed till's would.
  answering_.reset();
  // The SampleTill object stays and only the service inside it is replaced, so pointers from
  // paired() remain valid. The flag and the loss counter are kept too: a till reopened while its
  // link is cut comes back cut off.
  paired_->reopen();
  answering_ = std::make_unique<TillAnswering>(*paired_, cut_);
}

// The answering goes before the till it works on, and the tills go before the hub their transports
// refer to. Member order alone would destroy Till B before Till A but is not relied on here.
SampleOutlet::~SampleOutlet() {
  till_b_answering_.reset();
  till_b_.reset();
  answering_.reset();
  paired_.reset();
  main_.reset();
}

void SampleOutlet::cut(bool cut) {
  if (!answering_) {
    cut_->store(cut);
    return;
  }
  // Holding this mutex keeps the flag from changing in the middle of a poll. Till A's own commands
  // do not take it; they read the flag once at the start of each call.
  std::lock_guard no_poll_under_way(answering_->in_flight());
  cut_->store(cut);
}

std::vector<SampleTill*> SampleOutlet::devices() {
  std::vector<SampleTill*> out{main_.get()};
  for (SampleTill* till : paired_tills()) out.push_back(till);
  return out;
}

void SampleOutlet::drain() {
  for (SampleTill* d : devices()) d->drain();
}

std::vector<std::string> SampleOutlet::sync() {
  drain();
  std::vector<std::string> out;
  for (SampleTill* till : paired_tills()) {
    // Till A is finished before Till B starts, so Till B's reads include what Till A has just
    // pushed, while Till A has read its copies before Till B's pushes.
    const auto left = sync_till(*till);
    out.insert(out.end(), left.begin(), left.end());
  }
  return out;
}

std::vector<std::string> SampleOutlet::sync_till(SampleTill& till) {
  std::vector<std::string> out;
  const auto& calls = restaurant_core::service::live::app_hub_calls();
  constexpr std::string_view kQueued =
      "SELECT COUNT(*) FROM sync_outbox WHERE state IN ('pending', 'leased', 'retry')";
  // Order changes that waited on the till first, as when the hub is back;
  // then the rest of its queue.
  restaurant_core::service::live::hub_back(till.r(), calls);
  const pos_core::sync::SyncHooks hooks = pos_core::app::sync_hooks_for(till.r().app().shared_from_this());
  // Blocked documents are not in kQueued, so a refusal does not keep the loop going. The limit of
  // 20 ends it when a document keeps returning to retry, as it does over a cut link; the check
  // below then reports it.
  for (int push = 0; push < 20 && till.count(kQueued) > 0; ++push) {
    pos_core::sync::push_now(pos_core::sync::SyncCtx{till.r().app(), hooks});
    drain();
  }
  if (const auto left = till.count(kQueued); left > 0)
    out.push_back(fmt::format("{} still has {} documents queued: {}", till.name(), left,
                              till.text("SELECT group_concat(aggregate_type || ' ' || aggregate_local_id || ' ' || "
                                        "state || ' ' || IFNULL(last_error_text, ''), '; ') FROM sync_outbox WHERE "
                                        "state IN ('pending', 'leased', 'retry')")));
  if (const auto refused = till.count("SELECT COUNT(*) FROM sync_outbox WHERE state = 'blocked'"); refused > 0)
    out.push_back(fmt::format("the hub refused documents of {}: ", till.name()) +
                  till.text("SELECT group_concat(aggregate_type || ' ' || aggregate_local_id || ' ' || "
                            "IFNULL(last_error_text, ''), '; ') FROM sync_outbox WHERE state = 'blocked'"));
  // The hub's orders come first, then those only the till holds, so an order the hub does not know
  // is asked about as well.
  std::vector<std::string> ids = order_ids(*main_);
  for (const std::string& id : order_ids(till))
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  restaurant_core::service::live::refresh_from_hub(till.r(), calls, ids);
  restaurant_core::service::live::refresh_holds_from_hub(till.r(), calls, ids);
  // The bills of the live orders as the till reads them before a bill.
  const auto read = restaurant_core::service::live::reads_over(till.r(), calls);
  for (const std::string& id : ids) {
    // The hub's status decides, not the till's. An order the hub lacks gives an empty text,
    // matches none of the four and has no bill read. A failed bill read is not reported here; it
    // shows as a difference in copies_differ().
    const std::string status = main_->text("SELECT status FROM rest_order WHERE local_id = '" + id + "'");
    if (status == "draft" || status == "open" || status == "billed" || status == "paid")
      (void)restaurant_core::service::live::refresh_bill_from_hub(till.r(), read, id);
  }
  drain();
  return out;
}

std::vector<std::string> SampleOutlet::copies_differ() {
  std::vector<std::string> out;
  const std::vector<std::string> at_hub = order_ids(*main_);
  for (SampleTill* till : paired_tills()) {
    const std::string& name = till->name();
    for (const std::string& id : order_ids(*till))
      if (std::find(at_hub.begin(), at_hub.end(), id) == at_hub.end())
        out.push_back(name + " holds order " + id + ", the hub does not");
    for (const std::string& id : at_hub) {
      // Going through the hub's ids also catches an order missing on the till: its record is then
      // a "not read" text, which differs from the hub's. The loop above covers the opposite case.
      const std::string hub_record = record_of(*main_, id), till_record = record_of(*till, id);
      if (hub_record != till_record)
        out.push_back(name + "'s copy of " + id + " differs from the hub's:" +
                      where_they_differ(hub_record, till_record, name));
      // A paired till reads the bill of a live order back from the hub; a
      // closed or void order's bill is no screen's.
      const std::string status = main_->text("SELECT status FROM rest_order WHERE local_id = '" + id + "'");
      if (status != "draft" && status != "open" && status != "billed" && status != "paid") continue;
      const std::string hub_bill = main_->bill_shown(id), till_bill = till->bill_shown(id);
      if (hub_bill != till_bill)
        out.push_back(name + "'s bill of " + id + " differs from the hub's:" +
                      where_they_differ(hub_bill, till_bill, name));
    }
  }
  return out;
}

}  // namespace crossing
