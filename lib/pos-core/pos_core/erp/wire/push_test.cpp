/*
 * Tests both directions of the push records: results, totals and error bodies read from the
 * server, events written for it, and hub statuses written and read back. Answers are followed
 * through push_results into push_batch, as a caller would chain them. Written JSON is compared as
 * whole text, so member order and the choice between a null and an omitted key are part of what is
 * checked.
 */
#include "pos_core/erp/wire/push.hpp"
#include "tavelo_testing/parsed_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pos_core::erp::wire {
namespace {

using tavelo_testing::parsed;

// Comparing text shows the decimals kept, such as "12.500", and tells an absent amount from a zero
// one.
std::string text_of(const std::optional<Decimal>& d) { return d ? d->to_string() : "absent"; }

TEST(WirePush, ResultWithTotals) {
  auto r = read_push_result(parsed(R"({"event_id":"e1","status":"ok","name":"SINV-1",
      "totals":{"grand_total":"12.500","outstanding_amount":0},"payment":{"name":"PE-1"}})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->event_id, "e1");
  EXPECT_EQ(r->status, "ok");
  EXPECT_EQ(r->name, "SINV-1");
  EXPECT_EQ(r->docstatus, 0);
  EXPECT_FALSE(r->at_hub);
  ASSERT_TRUE(r->totals);
  EXPECT_EQ(text_of(r->totals->grand_total), "12.500");
  EXPECT_EQ(text_of(r->totals->outstanding_amount), "0");
  EXPECT_EQ(text_of(r->totals->rounded_total), "absent");
  // payment has no member of its own and is skipped by the reader, so `raw` is the only way to
  // reach it.
  ASSERT_TRUE(r->raw.find("payment"));
  EXPECT_EQ(json::to_string(*r->raw.find("payment")), R"({"name":"PE-1"})");

  auto empty = read_push_result(parsed("{}"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, "");
  EXPECT_FALSE(empty->totals);
  EXPECT_FALSE(empty->error);
  // Null totals and a null error read the same as absent ones, and docstatus is converted from a
  // string.
  auto null_totals = read_push_result(parsed(R"({"totals":null,"error":null,"docstatus":"1"})"));
  ASSERT_TRUE(null_totals);
  EXPECT_FALSE(null_totals->totals);
  EXPECT_EQ(null_totals->docstatus, 1);
}

TEST(WirePush, AtHubAndErrorBody) {
  struct Case {
    std::string value;
    bool at_hub;
  };
  // The accepted words are case-sensitive: "yes" sets the flag and "Yes" leaves it false, without
  // an error.
  const Case cases[] = {{R"("yes")", true}, {R"("1")", true}, {"1", true},
                        {"true", true},     {R"("Yes")", false}, {"null", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto r = read_push_result(parsed(R"({"at_hub":)" + c.value + "}"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->at_hub, c.at_hub);
  }

  auto body = read_push_result(parsed(R"({"status":"error","error":{"code":"validation","message":"No","x":1}})"));
  ASSERT_TRUE(body);
  ASSERT_TRUE(body->error);
  // The unknown key x is skipped, and an absent retryable stays empty, which keeps "not stated"
  // apart from false.
  EXPECT_EQ(*body->error, (PushErrorBody{"validation", "No", std::nullopt}));
  auto retry = read_push_result(parsed(R"({"error":{"code":"busy","retryable":true}})"));
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->error->retryable, true);
  // An error body may also come as an array, its values matched to code, message and retryable by
  // position.
  auto positional = read_push_result(parsed(R"({"error":["c","m",false]})"));
  ASSERT_TRUE(positional);
  EXPECT_EQ(*positional->error, (PushErrorBody{"c", "m", false}));
}

TEST(WirePush, ResultFailures) {
  struct Case {
    std::string json;
    std::string message;
  };
  // A nested record may be null or absent, but a scalar in its place fails the whole result.
  // retryable refuses "yes", the very word at_hub accepts.
  const Case cases[] = {
      {R"({"totals":"12"})", R"(invalid type: string "12", expected struct PushTotals)"},
      {R"({"totals":{"grand_total":"abc"}})", R"(invalid decimal: "abc")"},
      {R"({"error":"failed"})", R"(invalid type: string "failed", expected struct PushErrorBody)"},
      {R"({"error":{"retryable":"yes"}})", R"(invalid type: string "yes", expected a boolean)"},
      {R"("ok")", R"(invalid type: string "ok", expected struct PushResult)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto r = read_push_result(parsed(c.json));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
  }
  // Starts from text, not from a parsed value, because the repeated key has to reach the record
  // reader.
  auto dup = de::record_text<PushResult>(R"({"status":"ok","status":"error"})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "duplicate field `status`");
}

TEST(WirePush, BatchAnswer) {
  auto empty = push_results(parsed(R"({"results":[]})"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // An object without results counts as a bad response, unlike the empty array above, which is a
  // valid answer with nothing in it.
  auto missing = push_results(parsed(R"({"ok":true})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErpError::BadResponse);
  EXPECT_EQ(missing.error().message, "invalid type: null, expected a sequence");
  auto bare = push_results(parsed(R"([{"event_id":"a"},{"event_id":"b"}])"));
  ASSERT_TRUE(bare);
  ASSERT_EQ(bare->size(), 2u);

  auto results = push_batch(*bare);
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 2u);
  EXPECT_EQ((*results)[0].event_id, "a");
  EXPECT_EQ((*results)[1].event_id, "b");
  // Each record keeps its own source object, so raw equals the element at the same index.
  EXPECT_EQ((*results)[1].raw, (*bare)[1]);

  // The first element is readable, yet the call returns no partial list once the second fails.
  auto bad = push_batch({parsed(R"({"event_id":"a"})"), parsed(R"({"totals":5})")});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(),
            "unexpected server response: invalid type: integer `5`, expected struct PushTotals");
}

TEST(WirePush, EventsAreWrittenInDeclaredOrder) {
  // The ids and sequence numbers are out of order on purpose of the check: events must come out in
  // list order, not sorted.
  std::vector<PushEvent> events{
      {"e2", "Sales Invoice", "submit", "L-2", 2, "ab", PushEvent::payload_from_text(R"({"z":1,"a":2})")},
      {"e1", "Customer", "upsert", "C-1", 7, "cd", PushEvent::payload_from_text("not json")},
  };
  // Event members keep declared order while keys inside the payload come out sorted, so
  // {"z":1,"a":2} is written with a first. The payload that is not JSON is written as null.
  EXPECT_EQ(json::to_string(events_value(events)),
            R"([{"event_id":"e2","aggregate_type":"Sales Invoice","operation":"submit","local_id":"L-2",)"
            R"("sequence_no":2,"payload_hash":"ab","payload":{"a":2,"z":1}},)"
            R"({"event_id":"e1","aggregate_type":"Customer","operation":"upsert","local_id":"C-1",)"
            R"("sequence_no":7,"payload_hash":"cd","payload":null}])");
}

TEST(WirePush, TotalsFromStoredText) {
  auto t = de::record_text<PushTotals>(R"({"grand_total":"10.50","rounded_total":11,"other":[]})");
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(text_of(t->grand_total), "10.50");
  EXPECT_EQ(text_of(t->rounded_total), "11");
  EXPECT_EQ(text_of(t->outstanding_amount), "absent");
  // Null holds the place of rounded_total, so "0.5" lands in the third field. A fourth value, as
  // in the last check below, is one too many.
  auto positional = de::record_text<PushTotals>(R"(["1.0",null,"0.5"])");
  ASSERT_TRUE(positional);
  EXPECT_EQ(text_of(positional->outstanding_amount), "0.5");

  EXPECT_EQ(de::record_text<PushTotals>(R"({"grand_total":"ten"})").error(), R"(invalid decimal: "ten")");
  EXPECT_FALSE(de::record_text<PushTotals>("not json"));
  EXPECT_EQ(de::record_text<PushTotals>("5").error(), "invalid type: integer `5`, expected struct PushTotals");
  EXPECT_EQ(de::record_text<PushTotals>("[1,2,3,4]").error(), "invalid length 4, expected fewer elements in array");
}

TEST(WireHubDocStatus, ReadAndWrite) {
  auto missing = de::record<HubDocStatus>(parsed(R"({"status":"relayed"})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing field `local_id`");

  auto bare = de::record<HubDocStatus>(parsed(R"({"local_id":"L1"})"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, "");
  // Empty optional members are written as null, except result, whose key is left out altogether.
  EXPECT_EQ(json::to_string(statuses_value({*bare})),
            R"([{"aggregate_type":"","error_message":null,"fawtara_status":null,"local_id":"L1",)"
            R"("modified":null,"name":null,"status":"","totals":null}])");

  // 1050 minor units at two decimals make 10.50, which is written as a string with its trailing
  // zero.
  HubDocStatus full{"L2", "Sales Invoice", "synced", "SINV-2", "2026-01-01 10:00:00",
                    PushTotals{Decimal::from_minor(1050, 2), std::nullopt, Decimal(0)},
                    "Accepted", std::nullopt, parsed(R"({"status":"ok","b":1})")};
  json::Value written = statuses_value({full});
  EXPECT_EQ(json::to_string(written),
            R"([{"aggregate_type":"Sales Invoice","error_message":null,"fawtara_status":"Accepted",)"
            R"("local_id":"L2","modified":"2026-01-01 10:00:00","name":"SINV-2",)"
            R"("result":{"b":1,"status":"ok"},"status":"synced",)"
            R"("totals":{"grand_total":"10.50","outstanding_amount":"0","rounded_total":null}}])");
  // Reading the written array back must give an equal record, so the null rounded_total and
  // error_message have to return as empty optionals.
  auto back = de::vec_or_null<HubDocStatus>(written);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0], full);
  // The text is checked as well, to show that the trailing zero survives the round trip.
  EXPECT_EQ(text_of((*back)[0].totals->grand_total), "10.50");
}

}  // namespace
}  // namespace pos_core::erp::wire
