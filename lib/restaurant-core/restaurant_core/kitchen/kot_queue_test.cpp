/*
 * Runs the queue functions against a test database and checks the stored rows, partly through the
 * module's own readers and partly with direct SQL. The database tests share one order, one ticket
 * K1 and a fixed clock, and walk through failure, repeat failure and success in sequence, so later
 * expectations depend on earlier calls. The last test covers the JSON form of a job and needs no
 * database.
 */
#include "restaurant_core/kitchen/kot_queue.hpp"

#include <gtest/gtest.h>

#include "restaurant_testing/outlet.hpp"

namespace restaurant_core::kot_queue {
namespace {

using printing::PrintedSlip;

// GoogleTest builds a new fixture for each test, so no queue rows carry over from one test to the
// next.
struct Queue : ::testing::Test {
  restaurant_testing::RestaurantDb db;
  record::OrderRecord order;
  record::KotRecord ticket;

  Queue() {
    order.local_id = "O-1";
    ticket.local_id = "K1";
    ticket.station = "Grill";
  }
  // A made-up clock: a fixed base of 24 * 365 * 56 hours plus the given seconds. Larger arguments
  // are later times, and expected timestamps can be computed exactly.
  pos_core::clock::Instant at(int second) const {
    return pos_core::clock::Instant{} + std::chrono::hours(24 * 365 * 56) + std::chrono::seconds(second);
  }
  std::string text(std::string_view sql) {
    auto t = db.conn().query_text(sql);
    return t && *t ? **t : std::string("<none>");
  }
  std::int64_t number(std::string_view sql) {
    auto n = db.conn().query_int64(sql);
    return n && *n ? **n : -1;
  }
};

// Printer and key are fixed, so slips of the same kind for one ticket always hit the same queue
// row; that is what exercises the upsert.
PrintedSlip slip(std::vector<std::string> lines, bool ok, std::optional<std::string> problem = std::nullopt,
                 std::optional<std::string> reason = std::nullopt) {
  return PrintedSlip{.printer = "Bar", .printer_key = "pB", .lines = std::move(lines), .ok = ok,
                     .problem = std::move(problem), .reason = std::move(reason)};
}

TEST_F(Queue, DispatchRowsOnlyGrow) {
  // L1 is repeated on purpose: the second print must add L3 without listing L1 twice.
  const std::vector<std::string> first = {"L1", "L2"}, second = {"L3", "L1"};
  ASSERT_TRUE(record_dispatch(db.conn(), "K1", "pP", "P", first, at(1), true));
  ASSERT_TRUE(record_dispatch(db.conn(), "K1", "pP", "P", second, at(2), false));
  auto rows = dispatch_for(db.conn(), "K1");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().lines, (std::vector<std::string>{"L1", "L2", "L3"}));
  EXPECT_EQ(text("SELECT printed_at FROM rest_kot_dispatch"), pos_core::clock::iso(at(2)));
  // The unconfirmed print kept the confirmation of the first.
  EXPECT_EQ(text("SELECT confirmed_at FROM rest_kot_dispatch"), pos_core::clock::iso(at(1)));
  auto last = last_confirmed(db.conn());
  ASSERT_TRUE(last);
  EXPECT_EQ(last->at("P"), pos_core::clock::iso(at(1)));
}

TEST_F(Queue, FailedSlipsAreKeptAndCounted) {
  const std::vector<PrintedSlip> failed = {slip({"L1"}, false, "Printer Bar: no answer", "no_answer")};
  ASSERT_TRUE(keep_slips(db.conn(), order, ticket, failed, Kind::Ticket, at(1)));
  // In SQL, joining NULL with || makes the whole text NULL, so ticket_json is tested with IS NULL
  // rather than joined in. The closing 1 shows that a ticket slip stores no ticket JSON.
  EXPECT_EQ(text("SELECT kind || '/' || printer_key || '/' || attempts || '/' || last_error || '/' || reason || '/' || "
                 "lines_json || '/' || station || '/' || (ticket_json IS NULL) FROM rest_kot_print"),
            R"(ticket/pB/1/Printer Bar: no answer/no_answer/["L1"]/Grill/1)");
  // This repeat has neither problem nor reason, so the error falls back to "not printed" and the
  // earlier reason is cleared, while created_at stays at second 1.
  const std::vector<PrintedSlip> again = {slip({"L1"}, false)};
  ASSERT_TRUE(keep_slips(db.conn(), order, ticket, again, Kind::Ticket, at(2)));
  EXPECT_EQ(text("SELECT attempts || '/' || last_error || '/' || created_at FROM rest_kot_print"),
            "2/not printed/" + pos_core::clock::iso(at(1)));
  EXPECT_EQ(number("SELECT COUNT(*) FROM rest_kot_print WHERE reason IS NULL"), 1);
  const std::vector<PrintedSlip> printed = {slip({"L1"}, true)};
  ASSERT_TRUE(keep_slips(db.conn(), order, ticket, printed, Kind::Ticket, at(3)));
  EXPECT_EQ(number("SELECT COUNT(*) FROM rest_kot_print"), 0);
}

TEST_F(Queue, VoidSlipsMergeTheirLines) {
  const std::vector<PrintedSlip> one = {slip({"L1", "L2"}, false)}, two = {slip({"L2", "L3"}, false)};
  ASSERT_TRUE(keep_slips(db.conn(), order, ticket, one, Kind::Void, at(1)));
  ASSERT_TRUE(keep_slips(db.conn(), order, ticket, two, Kind::Void, at(2)));
  auto rows = list(db.conn());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  // void_lines comes from the merged ticket JSON, whereas job.lines below comes from lines_json,
  // which the conflict branch leaves at the first slip's L1, L2.
  EXPECT_EQ(rows->front().void_lines, (std::vector<std::string>{"L1", "L2", "L3"}));
  EXPECT_EQ(rows->front().job.lines, (std::vector<std::string>{"L1", "L2"}));
  ASSERT_TRUE(rows->front().ticket);
  EXPECT_EQ(rows->front().ticket->second.local_id, "K1");
  EXPECT_EQ(rows->front().job.printer_name, "Bar");
  const std::vector<std::string> printed = {"L1"};
  ASSERT_TRUE(void_printed(db.conn(), "K1", "pB", printed));
  rows = list(db.conn());
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->front().void_lines, (std::vector<std::string>{"L2", "L3"}));
  const std::vector<std::string> rest = {"L2", "L3"};
  ASSERT_TRUE(void_printed(db.conn(), "K1", "pB", rest));
  EXPECT_EQ(number("SELECT COUNT(*) FROM rest_kot_print"), 0);
}

TEST_F(Queue, WholeTicketsAfterAPrint) {
  using printing::PrintedKot;
  // Three failures, one row expected: K1 names a printer and is kept, K2 has neither printer nor
  // problem, and K3 already has slips.
  const std::vector<PrintedKot> first = {
      PrintedKot{.kot = "K1", .station = "", .printer = "Bar", .ok = false},
      PrintedKot{.kot = "K2", .station = "Grill", .ok = false},  // no printer: nothing to retry
      PrintedKot{.kot = "K3", .station = "Grill", .printer = "P", .ok = false,
                 .slips = {slip({"L9"}, false)}}};  // kept per printer elsewhere
  ASSERT_TRUE(queue_failed_tickets(db.conn(), first, "O-1", at(1)));
  // Reading the expected text: the gap after K1 is the empty printer key, and the next 1 says the
  // empty station was stored as NULL.
  EXPECT_EQ(text("SELECT kot_local_id || '/' || printer_key || '/' || (station IS NULL) || '/' || last_error || '/' || "
                 "attempts FROM rest_kot_print"),
            "K1//1/not printed/1");
  ASSERT_TRUE(queue_failed_tickets(db.conn(), first, "O-1", at(2)));
  EXPECT_EQ(number("SELECT attempts FROM rest_kot_print"), 2);
  // A per-printer ticket row and a void row of the same ticket: `remove`
  // takes every ticket row and leaves the void.
  const std::vector<PrintedSlip> kept = {slip({"L1"}, false)};
  // K1 now has three rows: the whole ticket, the slip for pB and the void for pB.
  ASSERT_TRUE(keep_slips(db.conn(), order, ticket, kept, Kind::Ticket, at(3)));
  ASSERT_TRUE(keep_slips(db.conn(), order, ticket, kept, Kind::Void, at(3)));
  const std::vector<PrintedKot> printed = {PrintedKot{.kot = "K1", .station = "", .ok = true}};
  ASSERT_TRUE(queue_failed_tickets(db.conn(), printed, "O-1", at(4)));
  // group_concat joins the kinds of all rows, so a bare "void" proves that exactly one row is
  // left.
  EXPECT_EQ(text("SELECT group_concat(kind) FROM rest_kot_print"), "void");
}

TEST(KotPrintJobJson, WrittenAndRead) {
  // A whole ticket's empty printer key is written too: a screen hands it back as it got it.
  KotPrintJob job{.kot_local_id = "K1", .kind = "ticket", .order_local_id = "O-1", .attempts = 2, .created_at = "t"};
  // Two ways of being empty are pinned here: orderNumber and its like are written as null, while
  // printerName, reason, lines, nextTrySeconds and onHub are left out.
  EXPECT_EQ(pos_core::json::to_text(job),
            R"({"kotLocalId":"K1","kind":"ticket","orderLocalId":"O-1","orderNumber":null,"table":null,)"
            R"("station":null,"printer":null,"printedNo":null,"attempts":2,"lastError":null,"createdAt":"t",)"
            R"("printerKey":""})");
  job.printer_key = "pB";
  job.lines = {"L1"};
  job.on_hub = true;
  EXPECT_EQ(pos_core::json::read_text<KotPrintJob>(pos_core::json::to_text(job)), job);
  // printerKey is missing from this text too, but it has a default; createdAt is required, so it
  // is the one reported.
  EXPECT_EQ(pos_core::json::read_text<KotPrintJob>(R"({"kotLocalId":"K1","kind":"ticket","orderLocalId":"O","attempts":1})")
                .error(),
            "missing field `createdAt`");
}

}  // namespace
}  // namespace restaurant_core::kot_queue
