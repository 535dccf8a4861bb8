/*
 * Runs order firing and order creation the way an event reaches them: JSON text is parsed,
 * validated into typed data and then applied with a fake environment. The firing tests change one
 * order state held by the fixture, so each call sees the lines and tickets left by the calls
 * before it. Creation answers a separate state each time and shares just the environment and the
 * notes. Refusals are compared with their full message, so rewording one in the engine breaks a
 * test here.
 */
#include "restaurant_core/engine/fire.hpp"

#include <gtest/gtest.h>

#include "restaurant_testing/fake_env.hpp"
#include "tavelo_testing/fake_clock.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::engine {
namespace {

using model::Line;
using model::OrderState;
using pos_core::Decimal;
using restaurant_testing::FakeOrderEnv;
using tavelo_testing::parsed;

Line line(std::string id, std::optional<std::string> station, std::string status = "new") {
  Line l;
  l.line_id = std::move(id);
  l.item_code = "X";
  l.qty = Decimal(1);
  l.rate = Decimal(1);
  l.station = std::move(station);
  l.status = std::move(status);
  return l;
}

struct FireTest : ::testing::Test {
  FakeOrderEnv env;
  Notes notes;
  OrderState s;

  void SetUp() override {
    // The expected stamps further down read 07:08:09Z, so the engine's time text drops the zero
    // milliseconds given here.
    env.context.now = tavelo_testing::at("2026-01-05T07:08:09.000Z");
    env.enabled_stations = {"Grill", "Bar"};
    s.local_id = "O1";
    s.status = "open";
    s.source = "pos";
    s.order_type = "takeaway";
  }
  EngineResult<std::vector<std::string>> fire_with(std::string_view payload) {
    auto data = validate::validate_fire(parsed(payload));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
    // compile only in void functions.
    EXPECT_TRUE(data) << (data ? "" : data.error().message);
    return fire(s, *data, env, notes);
  }
};

TEST_F(FireTest, OneTicketPerStationAndStationlessLinesReady) {
  s.lines = {line("L1", "Grill"), line("L2", std::nullopt), line("L3", "Grill")};
  auto made = fire_with(R"({"local_id":"O1"})");
  ASSERT_TRUE(made) << made.error();
  // L1 and L3 share Grill and so one ticket, the first id the fake hands out; L2 has no station
  // and adds no id.
  EXPECT_EQ(*made, (std::vector<std::string>{"id-1"}));
  ASSERT_EQ(s.kots.size(), 1u);
  EXPECT_EQ(s.kots[0].line_ids, (std::vector<std::string>{"L1", "L3"}));
  EXPECT_EQ(s.kots[0].station, "Grill");
  EXPECT_EQ(s.kots[0].fired_at, "2026-01-05T07:08:09Z");
  EXPECT_EQ(s.lines[0].status, "sent");
  EXPECT_EQ(s.lines[0].kot, "id-1");
  EXPECT_EQ(s.lines[1].status, "ready");
  EXPECT_EQ(s.lines[1].sent_at, "2026-01-05T07:08:09Z");
  EXPECT_EQ(s.lines[1].ready_at, "2026-01-05T07:08:09Z");
  EXPECT_EQ(notes, (Notes{"1 item(s) have no kitchen station and are ready to serve"}));
  notes.clear();
  // No line is still new now, yet firing again succeeds and leaves a note instead of an error.
  ASSERT_TRUE(fire_with(R"({"local_id":"O1"})"));
  EXPECT_EQ(notes, (Notes{"Nothing to send"}));
}

TEST_F(FireTest, ListedLinesAndRefusals) {
  s.lines = {line("L1", "Grill", "sent"), line("L2", "Bar"), line("L3", "Bar", "cancelled")};
  ASSERT_TRUE(fire_with(R"({"local_id":"O1","line_ids":["L1","L2"]})"));
  // A listed line that was already sent gives a note, while the cancelled and unknown ids below
  // fail the call.
  EXPECT_EQ(notes, (Notes{"Item L1 was already sent"}));
  EXPECT_EQ(fire_with(R"({"local_id":"O1","line_ids":["L3"]})").error(), conflict("item L3 is void"));
  EXPECT_EQ(fire_with(R"({"local_id":"O1","line_ids":["L9"]})").error(), not_found("item L9 of order O1 has not synced yet"));
  // Nothing new is left to send here, so this also shows that a closed order is refused before the
  // "Nothing to send" note could apply.
  s.status = "closed";
  EXPECT_EQ(fire_with(R"({"local_id":"O1"})").error(), conflict("order O1 is closed; nothing can be sent to the kitchen"));
}

TEST_F(FireTest, PlannedTickets) {
  s.lines = {line("L1", "Grill"), line("L2", "Bar"), line("L3", "Grill", "served")};
  // This refusal must leave the state alone: L1 is still new for the next call, and K1 becomes the
  // first ticket.
  EXPECT_EQ(fire_with(R"({"local_id":"O1","kots":[{"line_ids":["L1","L2"]}]})").error(),
            invalid("kots[0]; has items of several stations; send one ticket per station"));
  auto made = fire_with(R"({"local_id":"O1","kots":[{"local_id":"K1","line_ids":["L1"],"printed_no":"T1-4",
      "printed_at":"2026-01-05T07:00:00Z","rush":true}]})");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, (std::vector<std::string>{"K1"}));
  EXPECT_EQ(s.kots[0].printed_no, "T1-4");
  // The event carries no count; a ticket that arrives already printed starts at one print.
  EXPECT_EQ(s.kots[0].print_count, 1);
  EXPECT_TRUE(s.kots[0].rush);
  // The same planned event again creates nothing.
  auto again = fire_with(R"({"local_id":"O1","kots":[{"local_id":"K1","line_ids":["L1"]}]})");
  ASSERT_TRUE(again);
  // The repeat leaves out the print data and the rush flag and still counts as the same ticket,
  // because its id and line ids match.
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(notes.front(), "Kitchen ticket K1 was already sent");
  EXPECT_EQ(fire_with(R"({"local_id":"O1","kots":[{"local_id":"K1","line_ids":["L1","L2"]}]})").error(),
            conflict("kitchen ticket K1 already exists with other items"));
  // Without a local_id there is no ticket to match, so the line's own status decides: a sent line
  // needs refire, and a new line such as L2 must not have it.
  EXPECT_EQ(fire_with(R"({"local_id":"O1","kots":[{"line_ids":["L1"]}]})").error(),
            conflict("item L1 was already sent to the kitchen; use refire to send it again"));
  EXPECT_EQ(fire_with(R"({"local_id":"O1","kots":[{"line_ids":["L2"],"refire":true}]})").error(),
            conflict("item L2 was never sent; send it without refire"));
  EXPECT_EQ(fire_with(R"({"local_id":"O1","kots":[{"line_ids":["L2"],"station":"Fryer"}]})").error(),
            invalid("station Fryer is not an enabled kitchen station of this outlet"));
  // Placeholders, not times: the fields must be filled for the test to see the refire clear them.
  s.lines[2].ready_at = "x";
  s.lines[2].served_at = "y";
  ASSERT_TRUE(fire_with(R"({"local_id":"O1","kots":[{"line_ids":["L3"],"refire":true}]})"));
  EXPECT_EQ(s.lines[2].status, "sent");
  EXPECT_TRUE(s.lines[2].refired);
  EXPECT_EQ(s.lines[2].ready_at, std::nullopt);
  EXPECT_EQ(s.lines[2].served_at, std::nullopt);
}

TEST_F(FireTest, FiringConfirmsADraft) {
  s.status = "draft";
  s.lines = {line("L1", "Grill")};
  ASSERT_TRUE(fire_with(R"({"local_id":"O1"})"));
  EXPECT_EQ(s.status, "open");
  EXPECT_EQ(notes, (Notes{"QR order confirmed by sending it to the kitchen"}));
}

// The inherited order state stays untouched here, as make returns what create builds. The payloads
// name no outlet, so the default passed in shows up in the result.
struct CreateTest : FireTest {
  EngineResult<OrderState> make(std::string_view payload) {
    auto data = validate::validate_create(parsed(payload));
    EXPECT_TRUE(data) << (data ? "" : data.error().message);
    return create(*data, env, "DEV-1", "Riyadh Main", notes);
  }
};

TEST_F(CreateTest, StatusAndHeader) {
  // The payload gives no station, so the line's Grill must come from this item lookup.
  env.stations = {{"BURGER", "Grill"}};
  auto o = make(R"({"local_id":"O1","order_type":"takeaway","items":[{"line_id":"L1","item_code":"BURGER","qty":"1","rate":"2"}]})");
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(o->status, "open");
  EXPECT_EQ(o->covers, 1);
  EXPECT_EQ(o->outlet, "Riyadh Main");
  EXPECT_EQ(o->device, "DEV-1");
  EXPECT_EQ(o->opened_at, "2026-01-05T07:08:09Z");
  EXPECT_EQ(o->lines[0].station, "Grill");
  EXPECT_TRUE(o->kots.empty());
  EXPECT_EQ(make(R"({"local_id":"O1","order_type":"takeaway","needs_confirmation":true})")->status, "draft");
}

TEST_F(CreateTest, GuestQrOrders) {
  const std::string items = R"("items":[{"line_id":"L1","item_code":"X","qty":"1","rate":"2"}])";
  env.context.qr_requires_confirmation = true;
  auto waiting = make(R"({"local_id":"O1","order_type":"takeaway","source":"qr",)" + items + "}");
  EXPECT_EQ(waiting->status, "draft");
  EXPECT_EQ(waiting->lines[0].status, "new");
  env.context.qr_requires_confirmation = false;
  auto taken = make(R"({"local_id":"O1","order_type":"takeaway","source":"qr",)" + items + "}");
  EXPECT_EQ(taken->status, "open");
  EXPECT_EQ(taken->lines[0].status, "ready");  // no station: ready at once
  EXPECT_EQ(notes.back(), "QR order sent to the kitchen without staff confirmation");
  // Confirmation is still switched off at this point, yet the prepaid order waits: this setting
  // alone can hold a paid order.
  env.context.qr_paid_auto_send = false;
  EXPECT_EQ(make(R"({"local_id":"O1","order_type":"takeaway","source":"qr","prepaid":true,)" + items + "}")->status,
            "draft");
  env.context.qr_paid_auto_send = true;
  EXPECT_EQ(make(R"({"local_id":"O1","order_type":"takeaway","source":"qr","prepaid":true,)" + items + "}")->status,
            "open");
  auto from_request = make(R"({"local_id":"O1","order_type":"takeaway","source":"qr","qr_request":"QR-1",)" + items + "}");
  EXPECT_EQ(from_request->status, "open");
  // An order made from a QR request opens without being fired, so its line stays new.
  EXPECT_EQ(from_request->lines[0].status, "new");
  notes.clear();
  EXPECT_EQ(make(R"({"local_id":"O1","order_type":"takeaway","source":"qr"})")->status, "open");
  EXPECT_TRUE(notes.empty());
}

TEST_F(CreateTest, TableLetters) {
  env.context.multi_order_tables = true;
  env.context.table_seats["T1"] = 8;
  // O0 already holds letter A, table_seq 1, on T1, so the new order gets 2; asking for 1 outright
  // is refused, not moved up.
  env.others["T1"] = {{"O0", 2, 1}};
  auto o = make(R"({"local_id":"O1","table":"T1"})");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->table_seq, 2);
  EXPECT_EQ(make(R"({"local_id":"O1","table":"T1","table_seq":1})").error(),
            conflict("table T1 already has order O0 with letter A; the outlet hub gives the next letter"));
}

}  // namespace
}  // namespace restaurant_core::engine
