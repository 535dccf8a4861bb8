// PosApp on the outlet hub: who calls, screens pairing and signing out,
// extension calls, subscriptions, pages and the long poll of the push log,
// publishing and pruning.
#include <algorithm>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/hub/channel.hpp"
#include "pos_core/hub/credential.hpp"
#include "pos_core/hub/cursor.hpp"
#include "pos_core/hub/secrets.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/audit.hpp"
#include "pos_core/repo/branch.hpp"

namespace pos_core::app {

namespace {

constexpr logging::Target kLog{"pos_core::hub::channel"};

using hub::HubCaller;
using hub::service::HubError;
using hub::service::TerminalCtx;
using extension::hub::ClientCtx;

using hub::service::kScreenRemoved;
using hub::service::kTillRemoved;
// One text covers three causes, so the answer doesn't tell a guesser whether a code ever existed.
constexpr std::string_view kWrongCode = "The pairing code is wrong, expired or already used";
constexpr std::string_view kTooManyCodes =
    "Too many wrong pairing codes; show a new pairing code on the branch master";
// Wrong tries an open code survives: the fifth one closes it, as the lookup requires attempts
// below this number.
constexpr int kCodeTries = 5;
// Rows read from the log at a time. It bounds one read, not the page, which is bounded by the
// caller's limit.
constexpr std::int64_t kBatchRows = 200;
constexpr std::uint64_t kMaxPollLimit = 500;
// Longer waits are cut to this, so a request is not held open for as long as a caller likes.
constexpr std::uint64_t kMaxWaitSeconds = 15;
// A digest nothing matches, so an unknown id costs what a wrong secret does.
constexpr std::string_view kNoSalt = "00000000000000000000000000000000";

template <class T>
using HubResult = hub::HubResult<T>;

// Only adds the quotes; a quote inside the text is not escaped, so this is for messages and not
// for JSON or SQL.
std::string in_quotes(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  out += s;
  out += '"';
  return out;
}

Result<bool> table_exists(db::Connection& conn, std::string_view name) {
  auto n = TRY(conn.query_int64("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", name));
  return n.value_or(0) > 0;
}

// The prefixes keep tills and screens apart, so a till and a screen with equal ids still have
// different topics.
std::string personal_topic(const HubCaller& caller) {
  if (const auto* t = std::get_if<TerminalCtx>(&caller)) return "device:" + t->device_id;
  return "client:" + std::get<ClientCtx>(caller).client_id;
}

// Only lower-case letters, digits, "_" and "." pass, up to 64 bytes: "order.list" is accepted,
// "Order.List" is not.
bool valid_command(std::string_view command) {
  if (command.empty() || command.size() > 64) return false;
  return std::all_of(command.begin(), command.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  });
}

// A non-negative whole number of a JSON value.
std::optional<std::uint64_t> whole(const json::Value* v) {
  if (!v) return std::nullopt;
  // A fraction, a negative number or a text gives none, and the caller then falls back to its
  // default instead of failing.
  if (v->kind() == json::Kind::U64) return v->as_u64();
  return std::nullopt;
}

// The texts of the array `args[key]` ("<key> are strings" when one is not);
// none when it is absent or no array.
HubResult<std::optional<std::vector<std::string>>> texts_at(const json::Value& args, std::string_view key) {
  const json::Value* list = args.find(key);
  if (!list || !list->is_array()) return std::optional<std::vector<std::string>>{};
  std::vector<std::string> out;
  for (const auto& one : list->as_array()) {
    // One element of another type refuses the whole list, so a caller doesn't end up following
    // less than it asked for without knowing.
    if (!one.is_string()) return std::unexpected(HubError::validation(std::string(key) + " are strings"));
    out.push_back(one.as_string());
  }
  return out;
}

// A long poll between its reads.
struct PollState {
  // Held weakly, so a waiting poll doesn't keep the application alive. Each step locks it anew and
  // answers "unavailable" once it is gone.
  std::weak_ptr<PosApp> app;
  hub::push::Subscription sub;
  // The last log row already looked at, whether or not it matched.
  std::int64_t cursor = 0;
  std::size_t limit = 0;
  // On the steady clock, so setting the system time neither shortens nor extends a wait.
  std::chrono::steady_clock::time_point deadline;
};

// The cursor sent is the poll's own place, which can lie beyond the last event in the page when
// later rows were filtered out.
hub::service::HubReply poll_answer(const PollState& p, std::vector<hub::push::StoredHubEvent> events) {
  return hub::push::to_json(hub::push::EventsPage{p.sub.stream_id, hub::push::cursor_text(p.sub.stream_id, p.cursor),
                                                  p.sub.reset, std::move(events)});
}

// One read of the page; a PollWait when it found nothing and time is left.
// `seen` is the push state's value read before this read.
hub::service::HubReply poll_step(const std::shared_ptr<PollState>& poll, std::uint64_t seen) {
  auto app = poll->app.lock();
  if (!app) return HubError::unavailable("The branch master is shutting down");
  auto page = app->hub_events_page(poll->sub, poll->cursor, poll->limit);
  if (!page) return HubError::from(page.error());
  // Kept even when the page is empty, so the next step doesn't read the filtered rows again.
  poll->cursor = page->cursor;
  // With a wait of 0 the deadline has already passed here, and the caller gets its page at once,
  // empty or not.
  if (!page->events.empty() || std::chrono::steady_clock::now() >= poll->deadline)
    return poll_answer(*poll, std::move(page->events));
  // The wait starts from the value read before the page. An event raised between that read and
  // this line therefore shows as a change and is not slept through.
  return hub::service::PollWait{poll->deadline, seen,
                                [poll]() -> hub::service::HubReply {
                                  auto a = poll->app.lock();
                                  if (!a) return HubError::unavailable("The branch master is shutting down");
                                  // current() is evaluated before poll_step reads the page, which
                                  // keeps the same order for every further round.
                                  return poll_step(poll, a->hub_push()->current());
                                },
                                poll->sub.kinds};
}

}  // namespace

// Gathers what the serving side needs from this application into one value, so that side doesn't
// have to reach into its members.
hub::HubServing PosApp::hub_serving() const {
  hub::HubServing s;
  s.identifiers = deps_.extensions.identifiers;
  s.statics = deps_.extensions.hub_statics;
  s.has_extensions = !registry_->hub_extensions.empty();
  s.push = push_;
  s.clock = deps_.clock;
  // Captures its own copy of the pool handle instead of this, so the callback doesn't touch the
  // PosApp.
  s.post = [pool = tasks_](std::string name, std::move_only_function<void()> task) {
    return pool->post(std::move(name), std::move(task));
  };
  s.withdrawals = withdrawals_;
  s.confirms_tills = deps_.extensions.terminal_access != nullptr;
  return s;
}

// Looks the id up among the tills first and among the screens only if no till has it. Each refusal
// leaves its cause in a local for the log, while the caller gets a less exact error.
HubResult<HubCaller> PosApp::hub_caller(std::optional<std::string_view> authorization,
                                        std::optional<std::string_view> cookie,
                                        const std::optional<hub::IpAddress>& peer) {
  auto credential = hub::channel::credential_from(authorization, cookie);
  if (!credential) {
    log_refused_caller(peer, "no credentials", std::nullopt);
    return std::unexpected(HubError::auth());
  }
  const clock::Instant now = deps_.clock->now();
  const std::optional<std::string> address = peer ? std::optional<std::string>(peer->text()) : std::nullopt;
  // Set inside the database step and logged after it. It points at string literals only, so the
  // view stays valid.
  std::string_view refusal;
  // Two results are nested: the outer one is a failure of the database, the inner one a refusal. A
  // refusal is thus an ordinary value to with_db, and the two are told apart below.
  auto found = with_db([&](db::Connection& conn) -> Result<HubResult<HubCaller>> {
    if (auto till = TRY(repo::branch::get_terminal(conn, credential->id))) {
      // The secret is checked before the removal. Only a caller that proves the right secret
      // learns that its till was removed; others get the plain authentication error.
      if (!hub::verify_secret(till->secret_salt, credential->secret, till->secret_hash)) {
        refusal = "wrong secret";
        return HubResult<HubCaller>(std::unexpected(HubError::auth()));
      }
      if (till->revoked) {
        refusal = "removed device";
        return HubResult<HubCaller>(std::unexpected(HubError::permission(std::string(kTillRemoved))));
      }
      TRY(repo::branch::touch_terminal(conn, till->terminal_id, address, std::nullopt, now));
      return HubResult<HubCaller>(HubCaller(TerminalCtx::from(*till)));
    }
    std::optional<hub::channel::ClientRow> screen;
    // The table may not exist on this hub, and a query on a missing table would turn an unknown id
    // into a database error.
    if (TRY(table_exists(conn, "hub_client"))) screen = TRY(hub::channel::get_client(conn, credential->id));
    if (!screen) {
      (void)hub::verify_secret(kNoSalt, credential->secret, "");
      refusal = "unknown id";
      return HubResult<HubCaller>(std::unexpected(HubError::auth()));
    }
    if (!hub::verify_secret(screen->secret_salt, credential->secret, screen->secret_hash)) {
      refusal = "wrong secret";
      return HubResult<HubCaller>(std::unexpected(HubError::auth()));
    }
    // Same order as for tills: the removal is only told to a holder of the right secret.
    if (screen->revoked) {
      refusal = "removed screen";
      return HubResult<HubCaller>(std::unexpected(HubError::permission(std::string(kScreenRemoved))));
    }
    TRY(hub::channel::touch_client(conn, screen->client_id, address, now));
    return HubResult<HubCaller>(
        HubCaller(ClientCtx{screen->client_id, screen->ext, screen->kind, screen->name, screen->scope}));
  });
  if (!found) return std::unexpected(HubError::from(found.error()));
  if (!refusal.empty()) log_refused_caller(peer, refusal, credential->id);
  return std::move(*found);
}

void PosApp::log_refused_caller(const std::optional<hub::IpAddress>& peer, std::string_view why,
                                std::optional<std::string_view> id) {
  // Refusals pass a limiter first, so repeated ones need not each write a line. The id is logged
  // when there is one, the secret is not.
  if (!refused_callers_.allow(peer, deps_.clock->now())) return;
  const std::string address = peer ? peer->text() : std::string("unknown");
  const std::string text = "hub caller refused: " + std::string(why);
  if (id) kLog.warn(text, {logging::text("peer", address), logging::text("terminal", *id)});
  else kLog.warn(text, {logging::text("peer", address)});
}

// Asks again whether a caller admitted earlier still is. A till is checked with the salt it was
// admitted with as well as its id; a screen's context holds no salt to pass.
Result<bool> PosApp::hub_caller_valid(const HubCaller& caller) {
  const auto* till = std::get_if<TerminalCtx>(&caller);
  const std::string& id = till ? till->terminal_id : std::get<ClientCtx>(caller).client_id;
  const std::string_view credential = till ? std::string_view(till->credential_salt) : std::string_view();
  return with_db([&](db::Connection& conn) { return still_admitted(conn, !till, id, credential); });
}

// Trades a code for a new screen in one transaction: find the open code, mark it used, insert the
// client and record the audit event. Both failure to match and success commit, since a wrong try
// has something to store too.
HubResult<ClientCtx> PosApp::hub_client_session(const hub::ScreenPairing& p) {
  const std::string now = clock::iso(p.now);
  auto paired = with_db([&](db::Connection& conn) -> Result<HubResult<ClientCtx>> {
    auto tx = TRY(db::Tx::begin(conn));
    // A code matches only while it is unused, not expired and below the limit of wrong tries.
    // Times are compared as text, which works because clock::iso writes them in one fixed-width
    // form.
    auto code = TRY(conn.prepare(
        "SELECT ext, kind, name, scope FROM hub_client_code WHERE code_hash = ?1 AND used_at IS NULL "
        "AND expires_at > ?2 AND attempts < ?3"));
    TRY(code.bind_all(p.code_hash, now, kCodeTries));
    if (!TRY(code.step())) {
      code.reset();
      // A wrong code belongs to no row, so the try is counted against every open code. After five
      // wrong tries a code stands at 5 and is refused even when typed correctly.
      TRY(conn.execute("UPDATE hub_client_code SET attempts = attempts + 1 WHERE used_at IS NULL AND expires_at > ?1",
                       now));
      // Expired codes are kept for another 86,400 seconds, one day, and are cleared out on a wrong
      // try.
      TRY(conn.execute("DELETE FROM hub_client_code WHERE expires_at <= ?1",
                       clock::iso(p.now - std::chrono::seconds(86'400))));
      // Asked after the count went up, so the fifth wrong try is already answered with the text
      // about too many tries.
      const bool locked = TRY(conn.query_int64("SELECT 1 FROM hub_client_code WHERE used_at IS NULL AND "
                                               "expires_at > ?1 AND attempts >= ?2 LIMIT 1",
                                               now, kCodeTries))
                              .has_value();
      // The refusal is returned as a value after this commit. Leaving without it would lose the
      // counted try, and the limit would never be reached.
      TRY(tx.commit());
      return HubResult<ClientCtx>(
          std::unexpected(HubError::pairing_code(std::string(locked ? kTooManyCodes : kWrongCode))));
    }
    ClientCtx screen;
    screen.client_id = p.client_id;
    screen.extension = code.text(0);
    screen.kind = code.text(1);
    // A name given at pairing wins over the one stored with the code.
    screen.name = p.name ? *p.name : code.text(2);
    // All columns are copied out before the reset below, after which the statement has no row to
    // read from.
    const std::string scope = code.text(3);
    code.reset();
    auto parsed = json::parse(scope);
    // A scope that doesn't parse reaches the caller as null, while the insert below still stores
    // the original text.
    screen.scope = parsed ? std::move(*parsed) : json::Value();
    // Marking the code in the same transaction as the insert means that a failure in between
    // neither uses up the code nor leaves a screen without one.
    TRY(conn.execute("UPDATE hub_client_code SET used_at = ?1, used_by = ?2 WHERE code_hash = ?3", now, p.client_id,
                     p.code_hash));
    TRY(conn.execute("INSERT INTO hub_client (client_id, ext, kind, name, scope, secret_salt, secret_hash, revoked, "
                     "created_at, last_seen_at, last_peer) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8, ?8, ?9)",
                     screen.client_id, screen.extension, screen.kind, screen.name, scope, p.salt, p.secret_hash, now,
                     p.peer));
    // The detail names the screen and its peer; the code and the secret are left out of the audit
    // record.
    json::Value detail = json::Value::object();
    detail.push_member("ext", screen.extension);
    detail.push_member("kind", screen.kind);
    detail.push_member("name", screen.name);
    detail.push_member("peer", p.peer ? json::Value(*p.peer) : json::Value());
    TRY(repo::audit::record(conn, "screen_paired", "Branch Screen", screen.client_id, detail, std::nullopt, p.now));
    TRY(tx.commit());
    return HubResult<ClientCtx>(std::move(screen));
  });
  if (!paired) return std::unexpected(HubError::from(paired.error()));
  return std::move(*paired);
}

Result<void> PosApp::hub_client_sign_out(std::string_view client_id, clock::Instant now) {
  bool signed_out = false;
  TRY(with_db([&](db::Connection& conn) -> Result<void> {
    // The condition on revoked makes a repeat harmless: a second sign-out changes 0 rows, records
    // nothing, withdraws nothing and still succeeds.
    const auto changed =
        TRY(conn.execute("UPDATE hub_client SET revoked = 1 WHERE client_id = ?1 AND revoked = 0", client_id));
    if (changed == 1)
      TRY(repo::audit::record(conn, "screen_signed_out", "Branch Screen", client_id, json::Value::object(),
                              std::nullopt, now));
    signed_out = changed == 1;
    return {};
  }));
  // Runs after the database step has succeeded, so nothing is withdrawn for a sign-out that was
  // not stored.
  if (signed_out) withdraw_device(hub::screen_key(client_id));
  return {};
}

// A till may use any extension found here, but a screen is bound to the one it was paired for.
// Both hub_ext_call and hub_subscribe pass through this check.
HubResult<std::shared_ptr<const extension::HubExtension>> PosApp::ext_for_caller(std::string_view ext,
                                                                                 const HubCaller& caller) const {
  auto found = registry_->hub_extension(ext);
  if (!found) return std::unexpected(HubError::not_found("No hub extension " + in_quotes(ext)));
  if (const auto* screen = std::get_if<ClientCtx>(&caller); screen && screen->extension != found->name())
    return std::unexpected(HubError::permission("This screen is paired for another app"));
  return found;
}

HubResult<extension::hub::HubAnswer> PosApp::hub_ext_call(const HubCaller& caller, std::string_view ext,
                                                          std::string_view command, const json::Value& params) {
  auto extension = TRY(ext_for_caller(ext, caller));
  if (!valid_command(command)) return std::unexpected(HubError::not_found("Unknown command " + std::string(command)));
  // What the command writes, it writes only while the caller is admitted.
  const HubActing acting(*this, caller);
  // The event id is taken out before the command runs, so the check afterwards uses what the till
  // sent.
  std::optional<std::string> carried;
  const auto* till = std::get_if<TerminalCtx>(&caller);
  if (till && params.is_object())
    if (const json::Value* event = params.find("event"); event && event->is_object())
      if (const json::Value* id = event->find("event_id"); id && id->is_string()) carried = id->as_string();
  auto value = TRY(extension->handle(caller, command, params));
  // On a good answer the till stores its event as already done and won't push it again. A handler
  // that answered without recording the event would lose the change, so the record is checked
  // before the answer goes out.
  if (carried) {
    auto recorded = with_db([&](db::Connection& conn) { return repo::branch::get_event(conn, *carried); });
    if (!recorded) return std::unexpected(HubError::from(recorded.error()));
    // An event of that id from another device doesn't count; it has to be stored as this till's
    // own.
    if (!*recorded || !hub::same_device((*recorded)->device_id, till->device_id)) {
      kLog.error("the command did not record the till's event",
                 {logging::text("command", command), logging::text("event_id", *carried)});
      HubError e = HubError::internal("The branch master did not record this till's change");
      // Marks the error as one that a retry won't cure.
      e.retryable = false;
      return std::unexpected(std::move(e));
    }
  }
  return value;
}

// Settles what a caller may follow and where it starts. The topics asked for are checked against
// those the extension allows this caller plus its personal one.
HubResult<hub::push::Subscription> PosApp::hub_subscribe(const HubCaller& caller, std::string_view ext,
                                                         const std::optional<std::vector<std::string>>& topics,
                                                         std::optional<std::string_view> after) {
  auto extension = TRY(ext_for_caller(ext, caller));
  auto allowed = TRY(extension->topics(caller));
  // Added here, so an extension need not list it for a caller to follow what is addressed to it.
  allowed.push_back(personal_topic(caller));
  auto filter = TRY(hub::push::TopicFilter::make(topics, allowed));
  auto place = with_db([&](db::Connection& conn) -> Result<std::pair<std::string, hub::push::Resume>> {
    auto stream = TRY(hub::push::meta(conn, "stream_id"));
    // The stream id is made on the first subscription and stored. Cursors carry it, which ties
    // them to this log.
    if (!stream) {
      stream = hub::random_hex(8);
      TRY(hub::push::set_meta(conn, "stream_id", *stream));
    }
    const std::int64_t head = TRY(hub::push::head(conn));
    const std::int64_t pruned = TRY(hub::push::pruned_through(conn));
    return std::make_pair(*stream, hub::push::resume_at(after, *stream, head, pruned));
  });
  if (!place) return std::unexpected(HubError::from(place.error()));
  hub::push::Subscription sub;
  sub.ext = std::string(extension->name());
  sub.stream_id = place->first;
  sub.cursor = place->second.cursor;
  sub.reset = place->second.reset;
  sub.topics = std::move(filter);
  return sub;
}

// Reads the log in batches until the page is full or the log ends. The limit must be at least 1,
// because it is tested only after an event was added.
Result<hub::push::EventBatch> PosApp::hub_events_page(const hub::push::Subscription& sub, std::int64_t cursor,
                                                      std::size_t limit) {
  return with_db([&](db::Connection& conn) -> Result<hub::push::EventBatch> {
    hub::push::EventBatch batch;
    batch.cursor = cursor;
    while (true) {
      auto rows = TRY(hub::push::read_after(conn, sub.ext, batch.cursor, kBatchRows));
      for (auto& row : rows) {
        // Moves on for skipped rows as well. With rows 11 to 15 of which only 12 matches, the page
        // holds one event and the cursor is 15; with a limit of 1 it returns at 12.
        batch.cursor = row.seq;
        if (!sub.follows_kind(row.kind)) continue;
        auto topics = hub::push::decode_topics(row.topics);
        if (!sub.topics.matches(topics)) continue;
        auto data = json::parse(row.data);
        // Data that doesn't parse is delivered as null, so one bad row doesn't stop the reader at
        // that place.
        batch.events.push_back(hub::push::StoredHubEvent{row.seq, hub::push::cursor_text(sub.stream_id, row.seq),
                                                         std::move(row.kind), std::move(topics),
                                                         data ? std::move(*data) : json::Value(),
                                                         std::move(row.created_at)});
        if (batch.events.size() >= limit) return batch;
      }
      // A batch shorter than 200 rows is the end of the log. Exactly 200 may have more behind it,
      // so another read follows.
      if (rows.size() < static_cast<std::size_t>(kBatchRows)) return batch;
    }
  });
}

// Validates the arguments, subscribes and takes the first step of the poll. It doesn't block
// itself: when there is nothing to send, the reply is a PollWait that says how to go on.
hub::service::HubReply PosApp::hub_events_poll(const HubCaller& caller, const json::Value& args) {
  const json::Value* ext = args.is_object() ? args.find("ext") : nullptr;
  if (!ext || !ext->is_string()) return HubError::validation("ext is required");
  std::optional<std::string> after;
  // The place may come as a text or a number; a number is turned into its text so that
  // hub_subscribe has one form to deal with.
  if (const json::Value* a = args.find("after")) {
    if (a->is_string()) after = a->as_string();
    else if (a->is_number()) after = a->kind() == json::Kind::Double ? json::double_text(a->as_double())
                                                                     : json::to_string(*a);
  }
  auto topics = texts_at(args, "topics");
  if (!topics) return topics.error();
  // The kinds the caller follows (a till: the ones it acts on), so that the
  // others (a status published at every change) neither wake its poll nor
  // fill its pages: an array of at most 32 texts when given.
  if (const json::Value* k = args.find("kinds"); k && (!k->is_array() || k->as_array().size() > hub::push::kMaxTopics))
    return HubError::validation("Invalid kinds");
  auto kinds = texts_at(args, "kinds");
  if (!kinds) return kinds.error();
  // An absent wait is 0 and 60 becomes 15.
  const std::uint64_t wait = std::min(whole(args.find("wait")).value_or(0), kMaxWaitSeconds);
  std::uint64_t limit = kMaxPollLimit;
  // A limit of 0 becomes 1 and 1000 becomes 500, which also keeps the page's need for at least 1.
  if (auto l = whole(args.find("limit"))) limit = std::clamp<std::uint64_t>(*l, 1, kMaxPollLimit);

  // Must stay ahead of the subscription and the first read. Taken later, it could already include
  // an event that the read missed, and the poll would sleep on it.
  const std::uint64_t seen = push_->current();
  auto sub = hub_subscribe(caller, ext->as_string(), *topics,
                           after ? std::optional<std::string_view>(*after) : std::nullopt);
  if (!sub) return sub.error();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait);

  sub->kinds = std::move(*kinds).value_or(std::vector<std::string>{});
  auto poll = std::make_shared<PollState>(PollState{weak_from_this(), std::move(*sub), 0, limit, deadline});
  // The subscription was moved into the poll on the line before, so its cursor is read from there.
  poll->cursor = poll->sub.cursor;
  // A reset is answered at once and without events, so the caller learns of it before it gets
  // anything from the new place.
  if (poll->sub.reset) return poll_answer(*poll, {});
  return poll_step(poll, seen);
}

// Appends the event and then wakes the waiting polls, giving back its number in the log.
Result<std::int64_t> PosApp::hub_publish(const hub::push::PushEvent& event) {
  if (!registry_->hub_extension(event.ext))
    return error::fail(error::validation("No hub extension " + in_quotes(event.ext)));
  const clock::Instant now = deps_.clock->now();
  // True for one publish in 128, when the low seven bits of the count are all set, for example at
  // 127 and 255. This spreads the cost of pruning over many publishes.
  const bool prune_due = (push_->count_publish() & 127u) == 127u;
  const hub::push::Retention retention{deps_.extensions.push_keep_for, deps_.extensions.push_keep_max};
  std::int64_t seq = 0;
  auto done = with_db([&](db::Connection& conn) -> Result<void> {
    seq = TRY(hub::push::append(conn, event, now));
    if (prune_due) TRY(hub::push::prune(conn, retention, now));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  // Raised only after the database step has returned, so a poll woken by it finds the row.
  push_->raise(static_cast<std::uint64_t>(seq), event.kind);
  return seq;
}

// Raises the push state to the log's current end without adding an event or naming a kind.
Result<void> PosApp::hub_push_wake() {
  const std::int64_t head = TRY(with_db([](db::Connection& conn) { return hub::push::head(conn); }));
  push_->raise(static_cast<std::uint64_t>(head));
  return {};
}

// Prunes at once with the same limits as hub_publish, so a hub on which little is published
// doesn't depend on its count.
Result<std::int64_t> PosApp::hub_prune_events() {
  const hub::push::Retention retention{deps_.extensions.push_keep_for, deps_.extensions.push_keep_max};
  const clock::Instant now = deps_.clock->now();
  return with_db([&](db::Connection& conn) { return hub::push::prune(conn, retention, now); });
}

}  // namespace pos_core::app
