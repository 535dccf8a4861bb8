// The hub's branch store over a real database file: invoice and return
// copies and their stock lines, the hub's own invoices, the relayed states
// of the tills' documents, the quantities already returned, pushed shifts
// and held bills.
#include "pos_core/repo/branch.hpp"

#include <gtest/gtest.h>

#include "pos_core/base/money.hpp"
#include "pos_core/json/canonical.hpp"
#include "pos_core/repo/branch_invoice.hpp"
#include "pos_core/repo/held_bill.hpp"
#include "pos_core/repo/invoice.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/repo/returns.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/sample_invoice.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::branch {
namespace {

using tavelo_testing::parsed;

// Fixture for the store tests. GoogleTest builds a new fixture object for each test, so rows never
// carry over from one test to the next. The helpers share one connection and one clock, and a test
// that needs time to pass advances that clock itself.
class BranchStore : public ::testing::Test {
 protected:
  BranchStore() : db_(true) {}

  db::Connection& conn() { return db_.conn(); }
  clock::Instant now() { return db_.clock().now(); }
  std::string text_of(std::string_view sql) {
    auto r = conn().query_text(sql);
    EXPECT_TRUE(r) << r.error().message;
    return r && *r ? **r : "<none>";
  }
  // A query without a value reads as -1, which COUNT(*) cannot return, so a missing row is never
  // mistaken for a stored zero.
  std::int64_t count(std::string_view sql) { return conn().query_int64(sql)->value_or(-1); }

  // Records a payload as if a till had sent it. The event id, device short name and at_hub state
  // are the same in every call, so the local_id inside the payload is what tells copies apart. The
  // store's own result is handed back, which lets tests assert on refused payloads.
  Result<void> push(std::string_view payload, std::optional<std::string> customer_name = std::nullopt,
                    bool stock = true, std::string device = "DEV-2") {
    BranchInvoiceInput in;
    in.device_short = "T02";
    in.event_id = "EV-1";
    // When no name is given, this stays empty and record_invoice has to work the name out from the
    // payload.
    in.customer_name = std::move(customer_name);
    in.device_id = std::move(device);
    in.payload = std::string(payload);
    in.sync_state = types::DocSyncState::AtHub;
    in.with_stock_lines = stock;
    return record_invoice(conn(), in, now());
  }

  // Puts a document into the hub's outbox and returns its event id, or an empty string after a
  // recorded failure. Calling it twice with the same local_id creates two events for one document,
  // which the customer and backfill tests depend on.
  std::string queue(std::string_view type, std::string_view local_id, std::string_view payload) {
    outbox::NewEvent ev;
    ev.aggregate_type = std::string(type);
    ev.operation = "submit";
    ev.aggregate_local_id = std::string(local_id);
    ev.label = "x";
    ev.payload = parsed(payload);
    auto id = outbox::insert(conn(), ev, now());
    EXPECT_TRUE(id) << id.error().message;
    return id ? *id : "";
  }

  // ASSERT_TRUE needs a function returning void, and a failure here leaves only this helper, not
  // the calling test. ?3 is bound once and fills both name columns.
  void local_customer(std::string_view local_id, std::optional<std::string> erp_name, std::string_view name) {
    ASSERT_TRUE(conn().execute(
        "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, ?3, 'queued', 't', 't')",
        local_id, erp_name, name));
  }

  tavelo_testing::TestDb db_;
};

// The flag may arrive as a number, boolean or string. Any non-zero number counts, even 2 or -1.5.
// A string is trimmed and must then be exactly "1" or "true", so " 1 " is a return while "True",
// "yes" and "true1" are not. Null, an empty string and an array count as no return.
TEST_F(BranchStore, WhatCountsAsAReturn) {
  struct Case {
    const char* is_return;
    int stored;
  };
  // is_return is pasted into the payload as raw JSON, so a string case has to bring its own
  // quotes: "1" here is the number and R"("1")" the string.
  const Case cases[] = {
      {R"(" true ")", 1}, {"1", 1},        {"2", 1},        {R"("1")", 1},   {"true", 1},   {"-1.5", 1},
      {R"("True")", 0},   {R"("yes")", 0}, {"0", 0},        {R"("0")", 0},   {"false", 0},  {"null", 0},
      {R"("")", 0},       {"[1]", 0},      {R"(" 1 ")", 1}, {R"("true1")", 0},
  };
  // Each case needs its own local_id, because a push with a known id succeeds without writing and
  // the case would then read an earlier row.
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "R-" + std::to_string(++n);
    const std::string payload =
        R"({"local_id":")" + id + R"(","offline_number":"T02-)" + std::to_string(n) + R"(","is_return":)" +
        c.is_return + "}";
    ASSERT_TRUE(push(payload)) << payload;
    EXPECT_EQ(count("SELECT is_return FROM branch_invoice WHERE local_id = '" + id + "'"), c.stored) << c.is_return;
  }
}

TEST_F(BranchStore, TotalsAndTextMembersAsTheTillSentThem) {
  struct Case {
    const char* members;
    const char* stored;  // grand|rounded|currency|posting date|cashier
  };
  // Without a usable rounded_total the grand total is taken: "20.50" alone is stored as
  // 20.50|20.50, and a blank rounded total with no grand total as 0|0. Amounts keep the text they
  // were sent with, so 19.5 is not padded. Missing currency and posting date become empty strings,
  // but a missing or blank cashier becomes NULL. A cashier with content keeps its outer spaces,
  // and the number 7 as currency is stored as text.
  const Case cases[] = {
      {"", "0|0|||-"},
      {R"(,"client_totals":{"grand_total":"20.50"})", "20.50|20.50|||-"},
      {R"(,"client_totals":{"grand_total":19.5,"rounded_total":"20"})", "19.5|20|||-"},
      {R"(,"client_totals":{"rounded_total":"  "})", "0|0|||-"},
      {R"(,"client_totals":"20")", "0|0|||-"},
      {R"(,"currency":"SAR","posting_date":"2026-12-28","cashier":" ali ")", "0|0|SAR|2026-12-28| ali "},
      {R"(,"cashier":"   ","currency":7)", "0|0|7||-"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "I-" + std::to_string(++n);
    // The members of a case start with their own comma, so the empty first case still leaves a
    // well-formed object.
    ASSERT_TRUE(push(R"({"local_id":")" + id + R"(","offline_number":"T02-)" + std::to_string(n) + "\"" +
                     c.members + "}"));
    EXPECT_EQ(text_of("SELECT grand_total || '|' || rounded_total || '|' || currency || '|' || posting_date || '|' "
                      "|| COALESCE(cashier, '-') FROM branch_invoice WHERE local_id = '" + id + "'"),
              c.stored)
        << c.members;
  }
}

TEST_F(BranchStore, RequiredMembersAndUnreadablePayloads) {
  struct Case {
    const char* payload;
    const char* error;
  };
  // A blank or null member counts as missing. local_id is checked before offline_number, which is
  // why the array, having neither, is reported as lacking local_id. It is valid JSON and so does
  // not end up as a serialization error.
  const Case cases[] = {
      {R"({"offline_number":"T02-1"})", "invoice payload without local_id"},
      {R"({"local_id":"  ","offline_number":"T02-1"})", "invoice payload without local_id"},
      {R"({"local_id":"I-1"})", "invoice payload without offline_number"},
      {R"({"local_id":"I-1","offline_number":null})", "invoice payload without offline_number"},
      {"[1,2]", "invoice payload without local_id"},
  };
  for (const auto& c : cases) {
    auto r = push(c.payload);
    ASSERT_FALSE(r) << c.payload;
    EXPECT_EQ(r.error(), error::internal(c.error)) << c.payload;
  }
  // Text that is not JSON fails earlier, in the parser. Just the prefix is compared, since the
  // rest is the parser's own wording.
  auto broken = push("{nope");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, ErrorKind::Internal);
  EXPECT_TRUE(broken.error().message.starts_with("serialization error: ")) << broken.error().message;
  // None of the refused payloads, whether incomplete or unparsable, may leave a row behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_invoice"), 0);
}

TEST_F(BranchStore, StockLinesOfAPushedInvoice) {
  const std::string payload = R"({"local_id":"I-1","offline_number":"T02-1","is_return":true,"items":[
      {"item_code":"A","qty":"-2","conversion_factor":"12"},
      {"qty":"5"},
      {"item_code":"B","qty":-1,"conversion_factor":"abc","batch_no":"  LOT-7 "},
      {"item_code":"C","qty":"3","conversion_factor":"  "},
      {"item_code":"D","qty":"1.50","conversion_factor":2.5,"line_no":9},
      {"item_code":"E","qty":"4","line_no":9},
      {"item_code":"F","qty":"x","line_no":"7"},
      "not an item"]})";
  ASSERT_TRUE(push(payload));
  // Positions count every item, the skipped ones too; the first of line 9 stays.
  EXPECT_EQ(text_of("SELECT group_concat(line_no || ':' || item_code || ':' || stock_qty || ':' || "
                    "COALESCE(batch_no, '-') || ':' || COALESCE(warehouse, 'null'), ' ') FROM "
                    "(SELECT * FROM branch_stock_line ORDER BY line_no)"),
            "1:A:-24:-:null 3:B:0:LOT-7:null 4:C:3:-:null 7:F:0:-:null 9:D:3.75:-:null");

  // The same invoice again: nothing written, nothing changed, no failure.
  db_.clock().advance(std::chrono::seconds(30));
  // The second payload differs in both offline number and items, so an overwrite of the copy or an
  // added stock line for Z would show in the checks below. A till can therefore repeat a push and
  // still get success.
  ASSERT_TRUE(push(R"({"local_id":"I-1","offline_number":"T02-CHANGED","items":[{"item_code":"Z","qty":"1"}]})"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_invoice"), 1);
  // The till's payload is kept character for character, line breaks included, and not written out
  // again from the parsed value.
  EXPECT_EQ(text_of("SELECT offline_number || '|' || payload_json FROM branch_invoice"), "T02-1|" + payload);
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_stock_line"), 5);

  // Without stock lines asked, or with no items, only the copy is written.
  ASSERT_TRUE(push(R"({"local_id":"I-2","offline_number":"T02-2","items":[{"item_code":"A","qty":"1"}]})",
                   std::nullopt, false));
  // Here items is an object instead of an array. It counts as having no items, and the push still
  // succeeds.
  ASSERT_TRUE(push(R"({"local_id":"I-3","offline_number":"T02-3","items":{"item_code":"A"}})"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_stock_line WHERE invoice_local_id <> 'I-1'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_invoice"), 3);
}

TEST_F(BranchStore, StockLinesGoOnceTheirInvoiceIsSynced) {
  // Each path that marks a branch invoice synced drops its stock lines;
  // other states keep them, so the hub's unsynced stock counts them still.
  const auto lines = [&](std::string_view local_id) {
    // Counts the stock lines still stored for one invoice, whatever the state of that invoice.
    return count("SELECT COUNT(*) FROM branch_stock_line WHERE invoice_local_id = '" + std::string(local_id) + "'");
  };
  // Four invoices with two lines each, so that every path below has one of its own and one is left
  // over to be refused.
  for (const char* id : {"I-1", "I-2", "I-3", "I-4"}) {
    ASSERT_TRUE(push(std::string(R"({"local_id":")") + id + R"(","offline_number":"T02-)" + id +
                     R"(","items":[{"item_code":"A","qty":"2"},{"item_code":"B","qty":"1"}]})"));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_stock_line WHERE item_code = 'A'"), 4);
  // Four invoices with 2 of A give 8. The pushed items name no warehouse, yet they are counted
  // when stock is asked for "Stores", so a line without a warehouse is not filtered out.
  auto before = invoice::unsynced_stock_qty(conn(), "A", "Stores");
  ASSERT_TRUE(before);
  EXPECT_EQ(money::fmt_plain(*before), "8");

  // This test creates no event row for EV-1. The relayed state still reaches the invoice, which is
  // found by its local_id.
  ASSERT_TRUE(set_relayed_state(conn(), "EV-1", "I-1", types::DocSyncState::Error, "busy", now()));
  ASSERT_TRUE(set_relayed_state(conn(), "EV-1", "I-2", types::DocSyncState::Refused, "no", now()));
  EXPECT_EQ(lines("I-1"), 2);
  EXPECT_EQ(lines("I-2"), 2);

  // The three ways to synced: a relayed state, a forwarded result, and the invoice repository's
  // own mark_synced. The last one clears the branch lines of I-4 although this test puts no such
  // invoice in sales_invoice.
  ASSERT_TRUE(set_relayed_state(conn(), "EV-1", "I-1", types::DocSyncState::Synced, std::nullopt, now()));
  ASSERT_TRUE(mark_forwarded(conn(), "EV-1", "I-3", ForwardedResult{"SINV-3", {}, {}, {}, {}}, now()));
  ASSERT_TRUE(invoice::mark_synced(conn(), "I-4", invoice::SyncedAnswer{"SINV-4", {}, {}, {}, {}}, now()));
  EXPECT_EQ(lines("I-1"), 0);
  EXPECT_EQ(lines("I-3"), 0);
  EXPECT_EQ(lines("I-4"), 0);
  EXPECT_EQ(lines("I-2"), 2);
  // I-2 still has its line with 2 of A, but the total is 0. Refused invoices keep their stock
  // lines without being counted as unsynced stock.
  auto after = invoice::unsynced_stock_qty(conn(), "A", "Stores");
  ASSERT_TRUE(after);
  EXPECT_EQ(money::fmt_plain(*after), "0");
}

// The name is looked for in steps: the name given with the push, then the customer found by
// customer_local_id, then the one found by the server name in "customer", then that server name
// itself. If nothing is left, NULL is stored.
TEST_F(BranchStore, TheCustomersNameAsTheHubKnowsIt) {
  local_customer("C-LOCAL", "CUST-SARA", "Sara");
  queue("Customer", "C-RELAYED", R"({"local_id":"C-RELAYED","customer_name":"Old name"})");
  // A second event for the same customer. The later one decides, so "Omar" is expected and not
  // "Old name".
  queue("Customer", "C-RELAYED", R"({"local_id":"C-RELAYED","customer_name":"Omar"})");
  // A blank name in a relayed customer counts as no name, so the lookup moves on to the "customer"
  // member.
  queue("Customer", "C-NAMELESS", R"({"local_id":"C-NAMELESS","customer_name":"  "})");
  struct Case {
    const char* members;
    std::optional<std::string> given;
    const char* stored;
  };
  // The second case has both keys and expects "Omar", not "Sara": customer_local_id goes before
  // the server name. In the fourth case neither key is known to the hub, and the server name
  // CUST-NEW stands in for the customer's name.
  const Case cases[] = {
      {R"("customer_local_id":"C-LOCAL")", std::nullopt, "Sara"},
      {R"("customer_local_id":"C-RELAYED","customer":"CUST-SARA")", std::nullopt, "Omar"},
      {R"("customer_local_id":"C-NAMELESS","customer":"CUST-SARA")", std::nullopt, "Sara"},
      {R"("customer_local_id":"C-UNKNOWN","customer":"CUST-NEW")", std::nullopt, "CUST-NEW"},
      {R"("customer":"CUST-SARA")", std::nullopt, "Sara"},
      {R"("customer":"CUST-NEW")", std::nullopt, "CUST-NEW"},
      {R"("customer_local_id":"C-UNKNOWN")", std::nullopt, "<null>"},
      {R"("customer":"   ")", std::nullopt, "<null>"},
      {R"("customer":"CUST-SARA")", std::string("Given"), "Given"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "I-" + std::to_string(++n);
    ASSERT_TRUE(push(R"({"local_id":")" + id + R"(","offline_number":"T02-)" + std::to_string(n) + "\"," + c.members +
                         "}",
                     c.given));
    EXPECT_EQ(text_of("SELECT COALESCE(customer_name, '<null>') FROM branch_invoice WHERE local_id = '" + id + "'"),
              c.stored)
        << c.members;
  }
}

// record_own_invoice may be called whatever the till's role is. Outside the hub role it reports
// success and writes nothing, so a caller sees no error on a standalone till or a terminal.
TEST_F(BranchStore, TheHubsOwnInvoiceIsCopiedOnlyOnTheHub) {
  device::DeviceRow device;
  device.device_id = "HUB-DEV";
  device.device_short = "H01";
  const json::Value payload = parsed(
      R"({"offline_number":"H01-000001","local_id":"OWN-1","items":[{"item_code":"A","qty":"1"}],
          "client_totals":{"grand_total":"10","rounded_total":"10"}})");
  for (const auto role : {types::TillRole::Standalone, types::TillRole::Terminal}) {
    device.role = role;
    ASSERT_TRUE(record_own_invoice(conn(), device, "EV-OWN", "Walk-in", payload, now()));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_invoice"), 0);
  device.role = types::TillRole::Hub;
  ASSERT_TRUE(record_own_invoice(conn(), device, "EV-OWN", "Walk-in", payload, now()));
  // Device, event id and customer name come from the arguments, and the total from the payload.
  // Unlike a copy pushed by a till, which starts as at_hub here, the hub's own invoice starts as
  // queued.
  EXPECT_EQ(text_of("SELECT device_id || '|' || device_short || '|' || event_id || '|' || customer_name || '|' || "
                    "sync_state || '|' || rounded_total FROM branch_invoice"),
            "HUB-DEV|H01|EV-OWN|Walk-in|queued|10");
  // The payload comes in as a parsed value, so what is stored is its canonical text, not the text
  // it was parsed from.
  EXPECT_EQ(text_of("SELECT payload_json FROM branch_invoice"), json::canonical::to_string(payload));
  // The payload does contain an item, yet no stock line is written for the hub's own invoice.
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_stock_line"), 0);
}

// Backfill joins two sources. The payload and event id come from the outbox, while the state,
// server name, e-invoice status and customer name come from the sales_invoice row. Existing copies
// are left alone, so it can be run again.
TEST_F(BranchStore, BackfillCopiesTheTillsEarlierInvoicesByTheirFirstEvent) {
  for (const char* id : {"S-1", "S-2", "S-3"}) {
    auto inv = tavelo_testing::sample_sale(id, std::string("H01-") + id);
    inv.customer_name = std::string("Guest ") + id;
    ASSERT_TRUE(invoice::insert(conn(), inv, now()));
  }
  // The outbox payload of S-1 has none of these values, so finding them in the copy shows that
  // they were read from sales_invoice.
  ASSERT_TRUE(conn().execute("UPDATE sales_invoice SET sync_state = 'synced', erp_name = 'SINV-1', "
                             "fawtara_status = 'reported' WHERE local_id = 'S-1'"));
  ASSERT_TRUE(conn().execute("UPDATE sales_invoice SET sync_state = 'odd' WHERE local_id = 'S-2'"));
  // The member "v" tells the two payloads of S-1 apart. The copy must carry v 1 and the id
  // returned here, not those of the event queued later.
  const std::string first = queue("Sales Invoice", "S-1", R"({"local_id":"S-1","offline_number":"H01-S-1","v":1})");
  queue("Sales Invoice", "S-2", R"({"local_id":"S-2","offline_number":"H01-S-2"})");
  queue("Sales Invoice", "S-1", R"({"local_id":"S-1","offline_number":"H01-S-1","v":2})");
  // The payload would do for an invoice, but the event belongs to a Customer. S-3 therefore has no
  // invoice event and gets no copy, even though its sales_invoice row exists.
  queue("Customer", "S-3", R"({"local_id":"S-3","offline_number":"H01-S-3"})");
  // A copy already there stays as it is.
  ASSERT_TRUE(push(R"({"local_id":"S-2","offline_number":"KEPT"})"));

  device::DeviceRow device;
  device.device_id = "HUB-DEV";
  device.device_short = "H01";
  device.role = types::TillRole::Hub;
  ASSERT_TRUE(backfill_own_invoices(conn(), device, now()));
  // S-2 keeps the device, number and event id of the copy pushed before the backfill, although the
  // outbox also has an event for it. S-3 does not appear at all.
  EXPECT_EQ(text_of("SELECT group_concat(local_id || '|' || device_id || '|' || offline_number || '|' || "
                    "COALESCE(event_id, '-') || '|' || COALESCE(customer_name, '-') || '|' || sync_state || '|' || "
                    "COALESCE(erp_name, '-') || '|' || COALESCE(fawtara_status, '-'), ' ') FROM "
                    "(SELECT * FROM branch_invoice ORDER BY local_id)"),
            "S-1|HUB-DEV|H01-S-1|" + first + "|Guest S-1|synced|SINV-1|reported S-2|DEV-2|KEPT|EV-1|-|at_hub|-|-");
  EXPECT_EQ(text_of("SELECT payload_json FROM branch_invoice WHERE local_id = 'S-1'"),
            R"({"local_id":"S-1","offline_number":"H01-S-1","v":1})");

  // An unknown state reads as queued.
  ASSERT_TRUE(conn().exec("DELETE FROM branch_invoice WHERE local_id = 'S-2'"));
  // The second run fills in just the deleted S-2. S-1 is not duplicated and S-3 is still left out,
  // which makes two rows in the end.
  ASSERT_TRUE(backfill_own_invoices(conn(), device, now()));
  EXPECT_EQ(text_of("SELECT sync_state || '|' || device_id FROM branch_invoice WHERE local_id = 'S-2'"),
            "queued|HUB-DEV");
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_invoice"), 2);
}

// Return quantities are negative in the payloads and come back as positive sums per line of the
// original sale. The rows with -100 must never count, so including one by mistake changes a sum
// unmistakably.
TEST_F(BranchStore, QuantitiesAlreadyReturnedPerLine) {
  // Writes the row directly instead of through push, because the cases need chosen states and a
  // payload that record_invoice would refuse.
  auto store = [&](std::string_view id, std::string_view device, std::optional<std::string> against_local,
                   std::optional<std::string> against_erp, std::string_view state, std::string_view payload,
                   int is_return = 1) {
    ASSERT_TRUE(conn().execute(
        "INSERT INTO branch_invoice (local_id, device_id, offline_number, is_return, return_against_local_id, "
        "return_against_erp, currency, grand_total, rounded_total, posting_date, posting_time, sync_state, "
        "payload_json, created_at, updated_at) VALUES (?1, ?2, ?1, ?3, ?4, ?5, 'SAR', '0', '0', 'd', 't', ?6, ?7, "
        "'x', 'x')",
        id, device, is_return, against_local, against_erp, state, payload));
  };
  store("R-1", "DEV-2", "S-1", std::nullopt, "at_hub", R"({"items":[{"against_line_no":1,"qty":"-2"}]})");
  store("R-2", "DEV-3", "S-1", std::nullopt, "queued", R"({"items":[{"against_line_no":2,"qty":-1.5},
        {"against_line_no":1,"qty":"-1"},{"against_line_no":"3","qty":"-9"},{"qty":"-9"},
        {"against_line_no":-4,"qty":"-1"},{"against_line_no":2.0,"qty":"-9"},"x"]})");
  // Tied to the sale by its server name alone, so it counts only when the caller passes SINV-1.
  store("R-3", "DEV-2", std::nullopt, "SINV-1", "synced", R"({"items":[{"against_line_no":1,"qty":"-4"}]})");
  // A refused return does not use up any quantity.
  store("R-4", "DEV-2", "S-1", std::nullopt, "refused", R"({"items":[{"against_line_no":1,"qty":"-100"}]})");
  // Unreadable JSON contributes nothing and must not make the whole query fail. The same goes for
  // R-6, whose payload is an array instead of an object.
  store("R-5", "DEV-2", "S-1", std::nullopt, "error", "{not json");
  store("R-6", "DEV-2", "S-1", std::nullopt, "at_hub", R"([{"against_line_no":1,"qty":"-100"}])");
  store("R-7", "DEV-2", "S-OTHER", std::nullopt, "at_hub", R"({"items":[{"against_line_no":1,"qty":"-100"}]})");
  // Points at S-1 but is not flagged as a return, so it is left out.
  store("S-9", "DEV-2", "S-1", std::nullopt, "at_hub", R"({"items":[{"against_line_no":1,"qty":"-100"}]})", 0);

  using Map = std::map<std::uint32_t, std::string>;
  // Turns the quantities into text, so that a mismatch prints readable numbers and the expected
  // maps can be written as strings.
  auto returned = [&](std::optional<std::string_view> erp, std::optional<std::string_view> leave_out,
                      bool unsynced_only) {
    auto r = returned_by_line(conn(), "S-1", erp, leave_out, unsynced_only);
    EXPECT_TRUE(r) << r.error().message;
    Map out;
    if (r)
      for (const auto& [line, qty] : *r) out[line] = qty.to_string();
    return out;
  };
  struct Case {
    std::optional<std::string_view> erp;
    std::optional<std::string_view> leave_out;
    bool unsynced_only;
    Map expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false, Map{{0, "1"}, {1, "3"}, {2, "1.5"}}},
      {"SINV-1", std::nullopt, false, Map{{0, "1"}, {1, "7"}, {2, "1.5"}}},
      {"SINV-1", std::nullopt, true, Map{{0, "1"}, {1, "3"}, {2, "1.5"}}},
      {"SINV-1", "DEV-3", false, Map{{1, "6"}}},
      {"SINV-1", "DEV-2", false, Map{{0, "1"}, {1, "1"}, {2, "1.5"}}},
      {"SINV-1", "DEV-3", true, Map{{1, "2"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(returned(c.erp, c.leave_out, c.unsynced_only), c.expected)
        << c.erp.value_or("-") << " " << c.leave_out.value_or("-") << " " << c.unsynced_only;
  // An empty local_id without a server name gives an empty map, not an error.
  auto none = returned_by_line(conn(), "", std::nullopt, std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(BranchStore, CopiesReadBackAsTheTillsListShowsThem) {
  ASSERT_TRUE(push(R"({"local_id":"S-1","offline_number":"T02-1","customer":"CUST-1","customer_local_id":"C-9",
      "currency":"SAR","posting_date":"2026-12-28","posting_time":"10:00:00","shift_local_id":"SH-1",
      "client_totals":{"grand_total":"20.02","rounded_total":"20"}})",
                   std::string("Sara")));
  // The original S-1 has a copy on the hub, so its offline number T02-1 must win over the server
  // name SINV-OLD.
  ASSERT_TRUE(push(R"({"local_id":"R-1","offline_number":"T02-2","is_return":true,"return_against_local_id":"S-1",
      "return_against":"SINV-OLD","customer":"CUST-1"})"));
  // No copy with the id GONE exists, which leaves the server name SINV-7 as the only way to name
  // the original.
  ASSERT_TRUE(push(R"({"local_id":"R-2","offline_number":"T02-3","is_return":1,"return_against_local_id":"GONE",
      "return_against":"SINV-7"})"));
  ASSERT_TRUE(push(R"({"local_id":"S-2","offline_number":"T02-4"})"));
  // The push stored CUST-1 as the name, since nothing better was known. Clearing it shows that the
  // summary itself falls back to the customer's server name.
  ASSERT_TRUE(conn().execute("UPDATE branch_invoice SET customer_name = NULL WHERE local_id = 'R-1'"));
  ASSERT_TRUE(conn().execute("UPDATE branch_invoice SET sync_state = 'odd', sync_error = 'x', erp_name = 'SINV-9', "
                             "fawtara_status = 'reported' WHERE local_id = 'S-2'"));

  // The column list and the source belong together: the columns rely on the aliases the source
  // defines, such as b, and invoice_from_row expects a row selected with them.
  auto st = conn().prepare("SELECT " + std::string(kBranchInvoiceColumns) + " FROM " +
                           std::string(kBranchInvoiceSource) + " WHERE b.local_id = ?1");
  ASSERT_TRUE(st);
  // One statement serves all reads, so it is reset first: SQLite refuses to bind parameters to a
  // statement that has been stepped and not reset. The row must be converted before the next
  // reset, because it is read from the statement's current position.
  auto read = [&](std::string_view id) {
    st->reset();
    EXPECT_TRUE(st->bind_all(id));
    EXPECT_TRUE(*st->step()) << id;
    return invoice_from_row(*st);
  };
  const BranchInvoiceRow sale = read("S-1");
  EXPECT_EQ(sale.device_short, "T02");
  EXPECT_EQ(sale.grand_total, "20.02");
  EXPECT_EQ(sale.customer_local_id, "C-9");
  EXPECT_EQ(sale.sync_state, types::DocSyncState::AtHub);
  // The row keeps the exact total of 20.02, while the summary shows the rounded total of 20 as its
  // grand_total.
  types::InvoiceSummary expected;
  expected.shift_local_id = "SH-1";
  expected.local_id = "S-1";
  expected.offline_number = "T02-1";
  expected.customer_name = "Sara";
  expected.posting_date = "2026-12-28";
  expected.posting_time = "10:00:00";
  expected.grand_total = "20";  // what the guest paid
  expected.currency = "SAR";
  expected.sync_state = types::DocSyncState::AtHub;
  EXPECT_EQ(sale.summary(), expected);

  struct Case {
    const char* id;
    bool is_return;
    std::optional<std::string> return_against;
    std::string customer_name;
    types::DocSyncState state;
  };
  const Case cases[] = {
      // The original on the hub is named by its offline number, else by its server name.
      {"R-1", true, "T02-1", "CUST-1", types::DocSyncState::AtHub},
      {"R-2", true, "SINV-7", "", types::DocSyncState::AtHub},
      // An unknown state reads as queued.
      {"S-2", false, std::nullopt, "", types::DocSyncState::Queued},
  };
  for (const auto& c : cases) {
    const auto row = read(c.id);
    const auto summary = row.summary();
    EXPECT_EQ(summary.is_return, c.is_return) << c.id;
    EXPECT_EQ(summary.return_against, c.return_against) << c.id;
    EXPECT_EQ(summary.customer_name, c.customer_name) << c.id;
    EXPECT_EQ(summary.sync_state, c.state) << c.id;
  }
  // Server name and error text are passed on as stored, even though the state beside them was not
  // recognised.
  const auto synced = read("S-2");
  EXPECT_EQ(synced.summary().erp_name, "SINV-9");
  EXPECT_EQ(synced.summary().sync_error, "x");
  EXPECT_EQ(synced.fawtara_status, "reported");
}

// Adds one document of each kind with its event: an invoice, a shift and a receipt. Relaying a
// state has to change the event and the matching document, and leave the other two pairs
// untouched.
class RelayedState : public BranchStore {
 protected:
  // Uses EXPECT_TRUE because GoogleTest's ASSERT macros return from the function and do not
  // compile in a constructor.
  RelayedState() {
    EXPECT_TRUE(insert_event(conn(), {"EV-I", "DEV-2", "TERM-2", "Sales Invoice", "I-1", 4, "h1"}, now()));
    EXPECT_TRUE(insert_event(conn(), {"EV-S", "DEV-2", "TERM-2", "Tavelo POS Shift", "SH-1", 5, "h2"}, now()));
    EXPECT_TRUE(insert_event(conn(), {"EV-R", "DEV-2", "TERM-2", "Customer Payment", "RC-1", 6, "h3"}, now()));
    EXPECT_TRUE(push(R"({"local_id":"I-1","offline_number":"T02-1"})"));
    // Gives the invoice an e-invoice status beforehand, so the tests can tell a kept status from
    // an overwritten one.
    EXPECT_TRUE(conn().execute("UPDATE branch_invoice SET fawtara_status = 'pending' WHERE local_id = 'I-1'"));
    EXPECT_TRUE(conn().execute(
        "INSERT INTO branch_shift (local_id, device_id, shift_number, sync_state, payload_json, created_at, "
        "updated_at) VALUES ('SH-1', 'DEV-2', 'S1', 'at_hub', '{}', 'x', 'x')"));
    EXPECT_TRUE(conn().execute(
        "INSERT INTO branch_receipt (local_id, device_id, amount_minor, sync_state, created_at, updated_at) "
        "VALUES ('RC-1', 'DEV-2', 500, 'at_hub', 'x', 'x')"));
  }

  // event status|error, invoice state|error, shift state, receipt state|synced_at set
  std::string states() {
    // Events are joined in the order of their ids: EV-I, EV-R, EV-S. The receipt's event therefore
    // comes before the shift's, while the documents after them follow as invoice, shift, receipt.
    // The subqueries without an aggregate rely on there being one row per table.
    return text_of(
        "SELECT (SELECT group_concat(status || '|' || COALESCE(error_message, '-'), ',') FROM "
        "(SELECT * FROM branch_event ORDER BY event_id)) || ' ' || "
        "(SELECT sync_state || '|' || COALESCE(sync_error, '-') FROM branch_invoice) || ' ' || "
        "(SELECT sync_state FROM branch_shift) || ' ' || "
        "(SELECT sync_state || '|' || (synced_at IS NOT NULL) FROM branch_receipt)");
  }
};

TEST_F(RelayedState, EachStateAsTheTillsDocumentShowsIt) {
  using S = types::DocSyncState;
  struct Case {
    S state;
    std::optional<std::string_view> error;
    const char* expected;
  };
  // Queued, Local and AtHub are all stored as at_hub, since from the till's side the document is
  // simply waiting at the hub. The cases run on the same rows, and each failing state is followed
  // by a waiting one, which shows that the old error text is cleared from both event and invoice.
  const Case cases[] = {
      {S::Error, "Server busy", "error|Server busy,at_hub|-,at_hub|- error|Server busy at_hub at_hub|0"},
      {S::Queued, std::nullopt, "at_hub|-,at_hub|-,at_hub|- at_hub|- at_hub at_hub|0"},
      {S::Blocked, "Item disabled", "blocked|Item disabled,at_hub|-,at_hub|- blocked|Item disabled at_hub at_hub|0"},
      {S::Local, std::nullopt, "at_hub|-,at_hub|-,at_hub|- at_hub|- at_hub at_hub|0"},
      {S::Refused, "No such item", "refused|No such item,at_hub|-,at_hub|- refused|No such item at_hub at_hub|0"},
      {S::AtHub, std::nullopt, "at_hub|-,at_hub|-,at_hub|- at_hub|- at_hub at_hub|0"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(set_relayed_state(conn(), "EV-I", "I-1", c.state, c.error, now()));
    EXPECT_EQ(states(), c.expected) << types::text(c.state);
  }
  ASSERT_TRUE(set_relayed_state(conn(), "EV-S", "SH-1", S::Queued, std::nullopt, now()));
  // A refusal reaches the receipt and its event but leaves synced_at unset, hence refused|0.
  ASSERT_TRUE(set_relayed_state(conn(), "EV-R", "RC-1", S::Refused, "Closed", now()));
  EXPECT_EQ(states(), "at_hub|-,refused|Closed,at_hub|- at_hub|- at_hub refused|0");
  ASSERT_TRUE(set_relayed_state(conn(), "EV-R", "RC-1", S::Synced, std::nullopt, now()));
  // synced_at holds the time of the first sync. Reporting the same state again 60 seconds later
  // must not move it.
  const std::string first = text_of("SELECT synced_at FROM branch_receipt");
  db_.clock().advance(std::chrono::seconds(60));
  ASSERT_TRUE(set_relayed_state(conn(), "EV-R", "RC-1", S::Synced, std::nullopt, now()));
  EXPECT_EQ(text_of("SELECT synced_at FROM branch_receipt"), first);
  // Another kind of document: its event only.
  ASSERT_TRUE(set_relayed_state(conn(), "EV-X", "OTHER-1", S::Error, "x", now()));
  // Neither an event EV-X nor a document OTHER-1 exists here, so the call succeeds and everything
  // stays as it was.
  EXPECT_EQ(states(), "at_hub|-,synced|-,at_hub|- at_hub|- at_hub synced|1");
}

TEST_F(RelayedState, ForwardedDocumentsAreSyncedWithWhatTheServerSaid) {
  // Starts from an error, so that the empty error columns further down prove that forwarding
  // clears it.
  ASSERT_TRUE(set_relayed_state(conn(), "EV-I", "I-1", types::DocSyncState::Error, "Server busy", now()));
  ForwardedResult f;
  f.erp_name = "SINV-9";
  f.modified = "2026-12-28 10:00:00";
  // from_minor takes the minor amount and the number of decimals: 1005 with 2 is 10.05. The
  // rounded total is left empty and must be written as an explicit null, not dropped from the
  // JSON.
  f.totals = erp::wire::PushTotals{Decimal::from_minor(1005, 2), std::nullopt, Decimal::from_minor(0, 0)};
  f.result = parsed(R"({"status":"ok","name":"SINV-9"})");
  ASSERT_TRUE(mark_forwarded(conn(), "EV-I", "I-1", f, now()));
  // The keys of result_json come out sorted, name before status, although the answer had them the
  // other way round.
  EXPECT_EQ(text_of("SELECT status || '|' || erp_name || '|' || erp_modified || '|' || totals_json || '|' || "
                    "COALESCE(fawtara_status, '-') || '|' || COALESCE(error_message, '-') || '|' || result_json "
                    "FROM branch_event WHERE event_id = 'EV-I'"),
            R"(synced|SINV-9|2026-12-28 10:00:00|{"grand_total":"10.05","rounded_total":null,)"
            R"("outstanding_amount":"0"}|-|-|{"name":"SINV-9","status":"ok"})");
  // No e-invoice status given: the invoice keeps the one it had.
  EXPECT_EQ(text_of("SELECT erp_name || '|' || sync_state || '|' || COALESCE(sync_error, '-') || '|' || "
                    "fawtara_status FROM branch_invoice"),
            "SINV-9|synced|-|pending");
  f.fawtara_status = "reported";
  // The second forward goes without totals and result, and the two are handled differently:
  // totals_json is replaced by NULL, while result_json keeps the earlier answer.
  f.totals.reset();
  f.result.reset();
  ASSERT_TRUE(mark_forwarded(conn(), "EV-I", "I-1", f, now()));
  EXPECT_EQ(text_of("SELECT COALESCE(totals_json, 'null') || '|' || fawtara_status || '|' || result_json FROM "
                    "branch_event WHERE event_id = 'EV-I'"),
            R"(null|reported|{"name":"SINV-9","status":"ok"})");
  EXPECT_EQ(text_of("SELECT fawtara_status FROM branch_invoice"), "reported");

  // The first member is the server name; the others stay empty. Shift and receipt take the same
  // call as the invoice.
  ASSERT_TRUE(mark_forwarded(conn(), "EV-S", "SH-1", ForwardedResult{"SHIFT-9", {}, {}, {}, {}}, now()));
  EXPECT_EQ(text_of("SELECT sync_state || '|' || erp_name FROM branch_shift"), "synced|SHIFT-9");
  ASSERT_TRUE(mark_forwarded(conn(), "EV-R", "RC-1", ForwardedResult{"PAY-9", {}, {}, {}, {}}, now()));
  // The receipt ends with 1, so forwarding sets synced_at just as a relayed synced state does.
  EXPECT_EQ(states(), "synced|-,synced|-,synced|- synced|- synced synced|1");
}

TEST_F(BranchStore, PushedShiftsTheLatestOpenedFirst) {
  // The payload carries the id as "n", so the order of the returned rows can be read from
  // payload_json alone.
  auto shift = [&](std::string_view id, std::optional<std::string> opened) {
    ASSERT_TRUE(conn().execute(
        "INSERT INTO branch_shift (local_id, device_id, device_short, shift_number, opened_at, sync_state, "
        "erp_name, payload_json, created_at, updated_at) VALUES (?1, 'DEV-2', 'T02', ?1, ?2, 'synced', "
        "'SH-' || ?1, '{\"n\":\"' || ?1 || '\"}', 'x', 'x')",
        id, opened));
  };
  // The rows go in out of date order and one has no opening time, so neither insertion order nor
  // id order would pass the checks.
  shift("A", "2026-12-01T08:00:00Z");
  shift("B", std::nullopt);
  shift("C", "2026-12-03T08:00:00Z");
  shift("D", "2026-12-02T08:00:00Z");
  auto ids = [&](std::int64_t limit) {
    std::vector<std::string> out;
    auto rows = list_shifts(conn(), limit);
    EXPECT_TRUE(rows);
    if (rows)
      for (const auto& row : *rows) out.push_back(row.payload_json);
    return out;
  };
  // The limit applies after sorting, so the two latest, C and D, are returned. With a limit above
  // the number of rows all four come back, and B, which has no opening time, is last.
  EXPECT_EQ(ids(2), (std::vector<std::string>{R"({"n":"C"})", R"({"n":"D"})"}));
  EXPECT_EQ(ids(10), (std::vector<std::string>{R"({"n":"C"})", R"({"n":"D"})", R"({"n":"A"})", R"({"n":"B"})"}));
  EXPECT_EQ(list_shifts(conn(), 1)->front(),
            (BranchShiftRow{"T02", types::DocSyncState::Synced, "SH-C", R"({"n":"C"})", "DEV-2"}));
}

// Builds a bill with the given number of cart lines and a line_count that agrees with them. The
// total is a fixed text and is not worked out from the lines.
types::HeldBill held_bill(std::string id, std::string label, std::size_t lines) {
  types::HeldBill b;
  b.local_id = std::move(id);
  b.label = std::move(label);
  b.customer_local_id = "C-1";
  b.customer_name = "Sara";
  for (std::size_t i = 0; i < lines; ++i) {
    types::CartLineInput line;
    line.item_code = "ITEM-" + std::to_string(i + 1);
    line.qty = "2";
    line.uom = "Nos";
    b.cart.lines.push_back(line);
  }
  b.cart.tax_template = "VAT 15";
  b.line_count = static_cast<std::uint32_t>(lines);
  b.total = "23.00";
  b.held_at = "2026-12-28T10:00:00Z";
  // held_insert takes the till's name as a separate argument. This text must never come back from
  // the store, and would reveal it if the member were saved instead.
  b.till_name = "not stored";
  return b;
}

TEST_F(BranchStore, HeldBillsStoredAndReadBack) {
  const auto bill = held_bill("H-1", "Table 4", 2);
  ASSERT_TRUE(held_insert(conn(), bill, "DEV-2", "Till 2"));
  auto read = held_get(conn(), "H-1");
  ASSERT_TRUE(read && *read) << (read ? "none" : read.error().message);
  // All members must survive the round trip unchanged, the cart included. Just the till name
  // differs, as it comes from the argument.
  auto expected = bill;
  expected.till_name = "Till 2";
  EXPECT_EQ(**read, expected);
  EXPECT_EQ((*read)->line_count, 2u);
  EXPECT_EQ(text_of("SELECT held_by_device FROM branch_held_bill"), "DEV-2");
  EXPECT_EQ(*held_count(conn()), 1);

  // The same id again fails as the database refuses it, and changes nothing.
  auto again = held_insert(conn(), held_bill("H-1", "Other", 1), "DEV-3", std::nullopt);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorKind::Internal);
  // The store does not look for the id first; the refusal is SQLite's own constraint message
  // behind the store's prefix. The prefix and the word UNIQUE are checked, not the full wording.
  EXPECT_TRUE(again.error().message.starts_with("database error: ")) << again.error().message;
  EXPECT_NE(again.error().message.find("UNIQUE"), std::string::npos) << again.error().message;
  EXPECT_EQ(**held_get(conn(), "H-1"), expected);
  EXPECT_EQ(*held_count(conn()), 1);

  // An unknown id is a successful read with an empty value, so callers must check both the result
  // and the optional inside it.
  auto unknown = held_get(conn(), "H-404");
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(*unknown);

  // Without a till name, and with a stored negative line count.
  ASSERT_TRUE(held_insert(conn(), held_bill("H-2", "Bar", 1), "DEV-3", std::nullopt));
  // The count is unsigned in the struct. A plain conversion of -3 to 32 bits would give
  // 4294967293, so a negative value has to read as 0.
  ASSERT_TRUE(conn().exec("UPDATE branch_held_bill SET line_count = -3 WHERE local_id = 'H-2'"));
  auto second = held_get(conn(), "H-2");
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->till_name, std::nullopt);
  EXPECT_EQ((*second)->line_count, 0u);
}

TEST_F(BranchStore, HeldCartsInBothFormsAndUnreadableOnes) {
  ASSERT_TRUE(held_insert(conn(), held_bill("H-1", "Table 4", 1), "DEV-2", std::nullopt));
  struct Case {
    const char* cart_json;
    bool readable;
  };
  // A cart is read either as an object with named members or as an array by position, with the
  // lines first and the tax template third. The lines are required in both: a number in their
  // place, an object without them and an empty array are all unreadable.
  const Case cases[] = {
      {R"({"lines":[{"itemCode":"A","qty":"1","uom":"Nos","discountPercentage":""}],"taxTemplate":"VAT"})", true},
      {R"([[{"itemCode":"A","qty":"1","uom":"Nos","discountPercentage":""}],null,"VAT"])", true},
      {R"({"lines":7})", false},
      {R"({"taxTemplate":"VAT"})", false},
      {"not json", false},
      {"[]", false},
  };
  for (const auto& c : cases) {
    // Needs no WHERE, because H-1 is the only bill in this test.
    ASSERT_TRUE(conn().execute("UPDATE branch_held_bill SET cart_json = ?1", std::string_view(c.cart_json)));
    auto read = held_get(conn(), "H-1");
    if (c.readable) {
      ASSERT_TRUE(read && *read) << c.cart_json << (read ? "" : read.error().message);
      EXPECT_EQ((*read)->cart.lines.size(), 1u);
      EXPECT_EQ((*read)->cart.tax_template, "VAT");
    } else {
      // A damaged cart is an error and not an empty result, so it cannot be mistaken for a bill
      // that does not exist.
      ASSERT_FALSE(read) << c.cart_json;
      EXPECT_EQ(read.error().kind, ErrorKind::Internal);
      // The id names the bill: labels need not be unique.
      EXPECT_TRUE(read.error().message.starts_with("held bill H-1 is unreadable: ")) << read.error().message;
    }
  }
}

TEST_F(BranchStore, HeldLabelsCompareWithoutAsciiCase) {
  ASSERT_TRUE(held_insert(conn(), held_bill("H-1", "Table 4", 1), "DEV-2", std::nullopt));
  ASSERT_TRUE(held_insert(conn(), held_bill("H-2", "\u00c9t\u00e9", 1), "DEV-2", std::nullopt));
  struct Case {
    const char* label;
    bool exists;
  };
  // Only A to Z are folded. With "Été" stored, "ÉTÉ" does not match: T equals t, but the final É
  // and é remain different. The exact spelling does match. A trailing space counts as part of the
  // label, so "Table 4 " is a new one.
  const Case cases[] = {
      {"Table 4", true},           {"TABLE 4", true},  {"table 4", true}, {"Table 4 ", false},
      {"\u00c9T\u00c9", false},    {"\u00e9t\u00e9", false}, {"\u00c9t\u00e9", true}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(*held_label_exists(conn(), c.label), c.exists) << c.label;
  EXPECT_EQ(*held_count(conn()), 2);
}

}  // namespace
}  // namespace pos_core::repo::branch
