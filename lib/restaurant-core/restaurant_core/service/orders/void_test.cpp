#include <gtest/gtest.h>

#include "restaurant_core/bill/holds.hpp"
#include "restaurant_core/orders/void_refunds.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/log_capture.hpp"

namespace restaurant_core::service {
namespace {

namespace json = pos_core::json;
using pos_core::types::TillRole;
using restaurant_testing::Service;

json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

constexpr std::string_view kNoPin = R"({"enabled":1,"void_requires_manager_pin":0})";

// O-1 at T1 with L1 (Grill) and L2 (Bar) sent to the kitchen and L3 not sent.
void open_and_fire(Service& s) {
  s.exec(R"(INSERT OR REPLACE INTO rest_meta (key, value) VALUES ('print_options', '{"kotMode":"manual"}'))");
  auto created = order_create(
      s.restaurant(),
      parse(R"({"local_id":"O-1","table":"T1","covers":2,"items":[)"
            R"({"line_id":"L1","item_code":"BURGER","qty":"2","rate":"5","station":"Grill"},)"
            R"({"line_id":"L2","item_code":"COLA","qty":"1","rate":"1.50","station":"Bar"}]})"));
  ASSERT_TRUE(created) << created.error().message;
  auto fired = order_fire(s.restaurant(), parse(R"({"local_id":"O-1"})"));
  ASSERT_TRUE(fired) << fired.error().message;
  auto added = order_update(s.restaurant(), parse(R"({"local_id":"O-1","ops":[{"op":"add","line":)"
                                                  R"({"line_id":"L3","item_code":"TEA","qty":"1","rate":"1"}}]})"));
  ASSERT_TRUE(added) << added.error().message;
}

json::Value void_detail(Service& s) {
  return parse(s.text("SELECT detail_json FROM audit_event WHERE event_type = 'order_voided'"));
}

void set_role(Service& s, TillRole role) {
  pos_core::types::BranchStatus branch;
  branch.role = role;
  s.restaurant().observer().set_branch(branch);
}

TEST(OrderVoid, VoidingASentLineWritesTheDayReportRecord) {
  Service s(kNoPin);
  open_and_fire(s);
  auto voided = order_void(s.restaurant(), parse(R"({"local_id":"O-1","line_ids":["L1"],"reason":"cold"})"));
  ASSERT_TRUE(voided) << voided.error().message;
  EXPECT_EQ(voided->status, "open");
  ASSERT_EQ(s.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'order_voided'"), 1);
  EXPECT_EQ(s.text("SELECT entity_type || '/' || entity_id || '/' || actor FROM audit_event "
                   "WHERE event_type = 'order_voided'"),
            "Tavelo Order/O-1/till@example.com");
  EXPECT_EQ(json::to_string(void_detail(s)),
            R"({"amount":"10.00","approved_by":null,"lines":1,"order":"O-1","qty":"2","whole_order":false})");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'void'"), 1);
}

TEST(OrderVoid, AWholeOrderVoidCountsOnlyTheLinesItCancelled) {
  Service s(kNoPin);
  open_and_fire(s);
  auto voided = order_void(s.restaurant(), parse(R"({"local_id":"O-1","reason":"left"})"));
  ASSERT_TRUE(voided) << voided.error().message;
  EXPECT_EQ(voided->status, "void");
  auto d = void_detail(s);
  EXPECT_EQ(d.find("lines")->as_u64(), 2u);  // L3 never reached the kitchen: taken off, not cancelled
  EXPECT_EQ(d.find("qty")->as_string(), "3");
  EXPECT_EQ(d.find("amount")->as_string(), "11.50");
  EXPECT_TRUE(d.find("whole_order")->as_bool());
}

// What a void's dialog showed going back is summed against what the void
// gives back: rows adding up past what an amount holds are refused as bad
// input, with nothing stored.
TEST(OrderVoid, RefundsAddingUpPastWhatAnAmountHoldsAreRefused) {
  Service s(kNoPin);
  open_and_fire(s);
  const std::string max = "79228162514264337593543950335";
  auto refused = order_void(s.restaurant(), parse(R"({"local_id":"O-1","reason":"left","refunds":[)"
                                                  R"({"mode":"Card","amount":")" + max + R"("},)"
                                                  R"({"mode":"Card","amount":")" + max + R"("}]})"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), RestError(ErrorCode::Validation,
                                       "refunds[1].amount is too large: the refunds add up to more than an amount "
                                       "holds"));
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'void'"), 0);
  EXPECT_EQ(s.text("SELECT json_extract(state_json, '$.status') FROM rest_order WHERE local_id = 'O-1'"), "open");
}

// A whole void whose dialog showed money going back: refused as paid since
// on an open order with nothing taken, and as voided since on an order
// another screen voided meanwhile; a second void that shows nothing going
// back still stands, as before. Nothing more is written by a refusal.
TEST(OrderVoid, ASecondVoidIsRefusedAsAlreadyVoidedNotAsPaidSince) {
  Service s(kNoPin);
  open_and_fire(s);
  constexpr std::string_view kShowsCard = R"({"local_id":"O-1","reason":"left","refunds":[{"mode":"Card","amount":"11.50"}]})";
  auto open = order_void(s.restaurant(), parse(kShowsCard));
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error(), error::conflict(orders::void_refunds::kPaidSince));
  ASSERT_TRUE(order_void(s.restaurant(), parse(R"({"local_id":"O-1","reason":"left"})")));
  const auto outbox = s.count("SELECT COUNT(*) FROM sync_outbox");
  auto again = order_void(s.restaurant(), parse(kShowsCard));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), error::conflict(orders::void_refunds::kVoidedSince));
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox"), outbox);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'order_voided'"), 1);
  auto quiet = order_void(s.restaurant(), parse(R"({"local_id":"O-1","reason":"left"})"));
  ASSERT_TRUE(quiet) << quiet.error().message;
  EXPECT_EQ(quiet->status, "void");
}

TEST(OrderVoid, VoidsThatCancelNothingWriteNoRecord) {
  Service s(kNoPin);
  open_and_fire(s);
  ASSERT_TRUE(order_void(s.restaurant(), parse(R"({"local_id":"O-1","line_ids":["L3"],"reason":"x"})")));
  ASSERT_TRUE(order_void(s.restaurant(), parse(R"({"local_id":"O-1","line_ids":["L1"],"reason":"x"})")));
  // L1 again: already cancelled.
  ASSERT_TRUE(order_void(s.restaurant(), parse(R"({"local_id":"O-1","line_ids":["L1"],"reason":"x"})")));
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'order_voided'"), 1);
}

// A void is counted for the day report exactly when it stands: its
// "order_voided" row is written in the void's own transaction, so a void
// whose row cannot be written is not stored at all, and one that is stored
// is counted.
TEST(OrderVoid, AVoidIsCountedInItsOwnTransaction) {
  Service s(kNoPin);
  open_and_fire(s);
  s.exec("CREATE TRIGGER no_void_record BEFORE INSERT ON audit_event WHEN NEW.event_type = 'order_voided' "
         "BEGIN SELECT RAISE(ABORT, 'the audit log is full'); END");
  const std::string order = s.text("SELECT state_json FROM rest_order WHERE local_id = 'O-1'");
  for (const char* payload : {R"({"local_id":"O-1","line_ids":["L1"],"reason":"cold"})",
                              R"({"local_id":"O-1","reason":"left"})"}) {
    SCOPED_TRACE(payload);
    auto voided = order_void(s.restaurant(), parse(payload));
    ASSERT_FALSE(voided);
    EXPECT_NE(voided.error().message.find("the audit log is full"), std::string::npos) << voided.error().message;
    EXPECT_EQ(s.text("SELECT state_json FROM rest_order WHERE local_id = 'O-1'"), order);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'void'"), 0);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'order_voided'"), 0);
  }
  s.exec("DROP TRIGGER no_void_record");
  ASSERT_TRUE(order_void(s.restaurant(), parse(R"({"local_id":"O-1","line_ids":["L1"],"reason":"cold"})")));
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'void'"), 1);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'order_voided'"), 1);
}

record::OrderLineRecord line_of(std::string id, std::string status, std::string qty, std::string amount) {
  record::OrderLineRecord l;
  l.line_id = std::move(id);
  l.status = std::move(status);
  l.qty = std::move(qty);
  l.amount = std::move(amount);
  return l;
}

TEST(OrderVoid, SumsOfTheCancelledLines) {
  const auto line = line_of;
  Service s;
  record::OrderRecord before, after;
  before.local_id = after.local_id = "O-7";
  after.status = "open";
  before.lines = {line("a", "sent", "1.000", "12.500"), line("b", "ready", "2", "3.5"),
                  line("c", "cancelled", "9", "9"), line("d", "sent", "oops", "x")};
  after.lines = {line("a", "cancelled", "1.000", "12.500"), line("b", "cancelled", "2", "3.5"),
                 line("c", "cancelled", "9", "9"), line("d", "cancelled", "oops", "x"),
                 line("e", "cancelled", "5", "5")};
  s.restaurant().record_void(std::optional<std::string>("sara"), std::optional<std::string>("boss"), before, after,
                             std::nullopt);
  EXPECT_EQ(json::to_string(void_detail(s)),
            R"({"amount":"16.000","approved_by":"boss","lines":3,"order":"O-7","qty":"3","whole_order":false})");
  // Without the earlier record nothing is written.
  s.restaurant().record_void(std::nullopt, std::nullopt, std::nullopt, after, std::nullopt);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'order_voided'"), 1);
}

// A void the outlet hub applied counts the lines the hub says it cancelled
// there, whatever this till's copy showed before it (a dish the hub had
// voided already is the hub's own void, not this one's); a line named that
// is not cancelled, or none at all, counts nothing.
TEST(OrderVoid, AVoidOnTheHubCountsWhatTheHubCancelled) {
  Service s;
  record::OrderRecord before, after;
  before.local_id = after.local_id = "O-7";
  after.status = "void";
  auto line = [](std::string id, std::string status, std::string amount) {
    return line_of(std::move(id), std::move(status), "1", std::move(amount));
  };
  // As the hub's answer has them, a cancelled line charges nothing: its
  // amounts are this till's, else the answer's.
  before.lines = {line("a", "sent", "68"), line("b", "sent", "21")};
  after.lines = {line("a", "cancelled", "0"), line("b", "cancelled", "0"), line("c", "sent", "3"),
                 line("d", "cancelled", "4")};
  s.restaurant().record_void(std::optional<std::string>("sara"), std::optional<std::string>("boss"), before, after,
                             std::vector<std::string>{"a", "c", "d"});
  EXPECT_EQ(json::to_string(void_detail(s)),
            R"({"amount":"72","approved_by":"boss","lines":2,"order":"O-7","qty":"2","whole_order":true})");
  s.restaurant().record_void(std::nullopt, std::nullopt, before, after, std::vector<std::string>{});
  s.restaurant().record_void(std::nullopt, std::nullopt, std::nullopt, after, std::vector<std::string>{"c"});
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'order_voided'"), 1);
}

// The hub merged the order into another just after it voided the dish, and
// this till heard of the merge before the void's answer: its copy holds no
// lines then, and the dish is counted all the same, at what it charged here.
TEST(OrderVoid, ADishTheHubVoidedIsCountedWhenTheOrderWasMergedAwayMeanwhile) {
  Service s;
  record::OrderRecord before, merged;
  before.local_id = merged.local_id = "O-1";
  merged.status = "void";
  before.lines = {line_of("L1", "sent", "1", "68"), line_of("L2", "sent", "1", "21"),
                  line_of("L3", "cancelled", "1", "20")};
  // L3 was voided before; L9 this till never knew.
  s.restaurant().record_void(std::optional<std::string>("sara"), std::nullopt, before, merged,
                             std::vector<std::string>{"L2", "L3", "L9"});
  const json::Value detail = void_detail(s);
  EXPECT_EQ(json::to_string(*detail.find("amount")), R"("21")");
  EXPECT_EQ(json::to_string(*detail.find("lines")), "1");
  EXPECT_EQ(json::to_string(*detail.find("order")), R"("O-1")");
}

ManagerGrant grant(Service& s, std::string order, std::chrono::seconds left = kManagerGrantLife) {
  return ManagerGrant{"boss", std::string(kVoidAction), std::move(order), s.clock().now() + left};
}

TEST(OrderVoid, APairedTillNeedsTheHubsGrantForAnApprover) {
  Service s(kNoPin);
  open_and_fire(s);
  set_role(s, TillRole::Terminal);
  auto& r = s.restaurant();
  const std::string with_boss = R"({"local_id":"O-1","line_ids":["L1"],"approved_by":" boss ","reason":"x"})";

  auto refused = order_void(r, parse(with_boss));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorCode::Permission);
  EXPECT_EQ(refused.error().message, kGrantNeeded);
  // A grant of this till's own does not stand for the hub's check.
  r.add_grant(grant(s, "O-1"));
  EXPECT_EQ(order_void(r, parse(with_boss)).error().message, kGrantNeeded);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'void'"), 0);
  // Without an approver no grant is needed here.
  EXPECT_TRUE(order_void(r, parse(R"({"local_id":"O-1","line_ids":["L2"],"approved_by":"  ","reason":"x"})")));
}

// A manager's name alone approves nothing on any till: the PIN with the
// void, a grant of verify_manager_pin for this void, or the manager signed
// in.
TEST(OrderVoid, EveryTillNeedsTheManagersPinOrAGrantForAnApprover) {
  for (TillRole role : {TillRole::Standalone, TillRole::Hub}) {
    SCOPED_TRACE(static_cast<int>(role));
    Service s(kNoPin);
    ASSERT_TRUE(s.restaurant().app().with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(c, {"boss", "The Boss", "1357", {"Restaurant Manager"}});
      return {};
    }));
    open_and_fire(s);
    set_role(s, role);
    auto& r = s.restaurant();
    const auto void_of = [](std::string_view line, std::string_view extra = "") {
      return parse(R"({"local_id":"O-1","line_ids":[")" + std::string(line) + R"("],"approved_by":"boss","reason":"x")" +
                   std::string(extra) + "}");
    };
    auto named = order_void(r, void_of("L1"));
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error().kind, ErrorCode::Permission);
    EXPECT_EQ(named.error().message, kVoidPinNeeded);
    auto wrong = order_void(r, void_of("L1", R"(,"approver_pin":"0000")"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'void'"), 0);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'order_voided'"), 0);

    // The PIN with the void approves it and is never stored or sent.
    auto with_pin = order_void(r, void_of("L1", R"(,"approver_pin":"1357")"));
    ASSERT_TRUE(with_pin) << with_pin.error().message;
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'void' AND payload_json LIKE '%1357%'"), 0);
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'void' AND payload_json LIKE '%approver_pin%'"),
              0);
    // verify_manager_pin bound to this void of this order, once.
    auto checked = r.verify_manager_pin("boss", "1357", std::string(kVoidAction), std::string("O-1"));
    ASSERT_TRUE(checked) << checked.error().message;
    auto granted = order_void(r, void_of("L2"));
    ASSERT_TRUE(granted) << granted.error().message;
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'order_voided'"), 2);
  }
}

// A void's dry run answers before any PIN whether the order's state lets the
// void go: no PIN is checked, nothing is written; while another device takes
// payment for the bill it answers the refusal the void itself gives at its
// commit, for the whole order and for one dish.
TEST(OrderVoid, ADryRunSaysTheOrdersRefusalBeforeAnyPinAndWritesNothing) {
  Service s(kNoPin);
  ASSERT_TRUE(s.restaurant().app().with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
    tavelo_testing::add_cashier(c, {"boss", "The Boss", "1357", {"Restaurant Manager"}});
    return {};
  }));
  open_and_fire(s);
  set_role(s, TillRole::Hub);
  auto& r = s.restaurant();
  const auto void_of = [](std::string_view extra) {
    return parse(R"({"local_id":"O-1","reason":"Guest left")" + std::string(extra) + "}");
  };
  const auto written = [&] {
    return s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'void'") +
           s.count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'order_voided'");
  };
  struct Case {
    std::string_view name;
    std::string_view extra;
  };
  const std::vector<Case> free_cases = {
      {"the whole order, no approver", R"(,"dry_run":true)"},
      {"the whole order, a manager named without a PIN", R"(,"approved_by":"boss","dry_run":true)"},
      {"the whole order, a wrong PIN (not checked)", R"(,"approved_by":"boss","approver_pin":"0000","dry_run":true)"},
      {"one dish", R"(,"line_ids":["L1"],"approved_by":"boss","dry_run":true)"},
      {"asked as 1", R"(,"dry_run":1)"},
      {"asked as \"1\"", R"(,"approved_by":"boss","dry_run":"1")"},
  };
  for (const Case& c : free_cases) {
    SCOPED_TRACE(c.name);
    auto checked = order_void(r, void_of(c.extra));
    ASSERT_TRUE(checked) << checked.error().message;
    EXPECT_EQ(checked->status, "open");
  }
  EXPECT_EQ(written(), 0);
  // A value the payload's schema does not read as true or false is refused
  // before anything, never taken for the void.
  for (std::string_view odd : {R"(,"dry_run":"yes")", R"(,"dry_run":2)", R"(,"dry_run":[true])"}) {
    SCOPED_TRACE(odd);
    auto refused = order_void(r, void_of(odd));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorCode::Validation);
    EXPECT_NE(refused.error().message.find("dry_run must be true or false"), std::string::npos)
        << refused.error().message;
  }
  EXPECT_EQ(written(), 0);
  EXPECT_EQ(s.text("SELECT json_extract(state_json, '$.status') FROM rest_order WHERE local_id = 'O-1'"), "open");

  // Counter 2 took an equal share and holds the bill until its rest is paid.
  ASSERT_TRUE(s.restaurant().app().with_db([&](pos_core::db::Connection& c) -> pos_core::Result<void> {
    holds::Hold held{"O-1", "equal", "dev-counter-2", "Counter 2", "bilal", "Bilal Karim", "2026-01-01T10:00:00.000Z",
                     std::nullopt};
    auto saved = holds::save(c, held);
    if (!saved) return std::unexpected(error::to_core(saved.error()));
    return {};
  }));
  const std::string busy = "This bill is being paid on Counter 2 by Bilal Karim";
  for (const Case& c : free_cases) {
    SCOPED_TRACE(c.name);
    auto refused = order_void(r, void_of(c.extra));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorCode::Conflict);
    EXPECT_EQ(refused.error().message, "Conflict: " + busy);
  }
  // The void itself, with the right PIN, is refused the same at its commit.
  auto voided = order_void(r, void_of(R"(,"approved_by":"boss","approver_pin":"1357")"));
  ASSERT_FALSE(voided);
  EXPECT_NE(voided.error().message.find(busy), std::string::npos) << voided.error().message;
  EXPECT_EQ(written(), 0);
  EXPECT_EQ(s.text("SELECT json_extract(state_json, '$.status') FROM rest_order WHERE local_id = 'O-1'"), "open");
}

TEST(OrderTransfer, MovesToAFreeTableAndRefusesTakenOrUnknownOnes) {
  Service s;
  auto& r = s.restaurant();
  ASSERT_TRUE(order_create(r, parse(R"({"local_id":"O-1","table":"T1","covers":2})")));
  ASSERT_TRUE(order_create(r, parse(R"({"local_id":"O-2","table":"T2","covers":1})")));
  struct Case {
    std::string payload;
    ErrorCode kind;
    std::string message;
  };
  const Case cases[] = {
      {R"({"local_id":"O-2","table":"T1"})", ErrorCode::Conflict,
       "Conflict: table T1 already has order O-1; merge the orders instead"},
      {R"({"local_id":"O-2","table":"T9"})", ErrorCode::Validation, "table T9 is not a table of this outlet"},
      {R"({"local_id":"O-9","table":"T3"})", ErrorCode::NotFound, ""},
  };
  for (const auto& c : cases) {
    auto moved = order_transfer(r, parse(c.payload));
    ASSERT_FALSE(moved) << c.payload;
    EXPECT_EQ(moved.error().kind, c.kind) << c.payload << ": " << moved.error().message;
    if (!c.message.empty()) {
      EXPECT_EQ(moved.error().message, c.message) << c.payload;
    }
  }
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox WHERE operation = 'transfer'"), 0);

  auto moved = order_transfer(r, parse(R"({"local_id":"O-2","table":"T3"})"));
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->local_id, "O-2");
  EXPECT_EQ(moved->table, "T3");
  // A merge answers the first order of the change: the one merged into.
  auto merged = order_transfer(r, parse(R"({"local_id":"O-2","merge_into":"O-1"})"));
  ASSERT_TRUE(merged) << merged.error().message;
  EXPECT_EQ(merged->local_id, "O-1");
  EXPECT_EQ(merged->covers, 3);
  auto source = r.get_order_local("O-2");
  ASSERT_TRUE(source);
  EXPECT_EQ(source->status, "void");
}

TEST(OrderClose, AnUnknownOrderIsNotFound) {
  Service s;
  auto missing = order_close(s.restaurant(), parse(R"({"local_id":"O-9"})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorCode::NotFound);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM sync_outbox"), 0);
}

// Commands that change an order pass the session gate first, and a
// database step that cannot run is reported as such.
TEST(OrderCommandsGate, LockedTillAndFailedDatabaseSteps) {
  using Command = RestResult<record::OrderRecord> (*)(const Restaurant&, json::Value);
  const std::pair<const char*, Command> commands[] = {
      {"close", &order_close}, {"transfer", &order_transfer}, {"void", &order_void}};
  const std::string payload = R"({"local_id":"O-1","table":"T2","line_ids":["L1"]})";

  Service s;
  ASSERT_TRUE(order_create(s.restaurant(), parse(R"({"local_id":"O-1","table":"T1","covers":2})")));
  // Failed database steps.
  for (const auto& [name, command] : commands) {
    auto r = s.restaurant().app().with_db([&](pos_core::db::Connection&) -> pos_core::Result<std::string> {
      auto answer = command(s.restaurant(), parse(payload));
      if (answer) return std::string("answered");
      return std::to_string(static_cast<int>(answer.error().kind)) + " " + answer.error().message;
    });
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->starts_with(std::to_string(static_cast<int>(ErrorCode::Internal)) + " database task failed: "))
        << name << ": " << *r;
  }
  {
    auto r = s.restaurant().app().with_db([&](pos_core::db::Connection&) -> pos_core::Result<std::string> {
      auto answer = order_fire(s.restaurant(), parse(R"({"local_id":"O-1"})"));
      return answer ? std::string("answered") : answer.error().message;
    });
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->starts_with("database task failed: ")) << *r;
  }

  // A locked till.
  s.exec("INSERT INTO cashier (user, full_name, enabled, updated_at, roles_json, pin_hash) VALUES "
         "('waiter', 'Waiter', 1, 'x', '[]', 'pbkdf2_sha256$1000$c2FsdA==$AAAAAAAAAAAAAAAAAAAAAA==')");
  restaurant_testing::ServiceStarter starter;
  auto again = starter.start(s.dir());
  ASSERT_TRUE(again) << again.error().message;
  for (const auto& [name, command] : commands) {
    auto answer = command(**again, parse(payload));
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error().kind, ErrorCode::Locked) << name;
    EXPECT_EQ(answer.error().message, kLocked) << name;
  }
  auto fired = order_fire(**again, parse(R"({"local_id":"O-1"})"));
  ASSERT_FALSE(fired);
  EXPECT_EQ(fired.error().kind, ErrorCode::Locked);
  auto n = (*again)->app().with_db([](pos_core::db::Connection& c) {
    return c.query_int64("SELECT COUNT(*) FROM sync_outbox WHERE operation <> 'create'");
  });
  ASSERT_TRUE(n);
  EXPECT_EQ(**n, 0);
}

}  // namespace
}  // namespace restaurant_core::service
