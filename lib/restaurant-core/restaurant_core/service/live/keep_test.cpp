/*
 * Checks how a hub's answers are read and how its copies of orders are kept on this till. The
 * first tests turn JSON into a HubApplied and on into an orders::Applied, with no restaurant
 * involved. The fixture tests store orders in a test service, alter a record as a hub might, hand
 * it to `keep` and then look at the stored row, the returned ids and the published events. They
 * start with the outbox marked done, because an unsent event of an order makes `keep` pass its
 * record over. The last test joins fire answers in memory.
 */
#include "restaurant_core/service/live/keep.hpp"

#include <gtest/gtest.h>

#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/service/live/applied.hpp"
#include "restaurant_core/service/restaurant.hpp"
#include "restaurant_testing/scripted_hub.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::service::live {
namespace {

namespace json = pos_core::json;
using pos_core::db::Connection;
using restaurant_testing::ScriptedHub;
using restaurant_testing::Service;
using tavelo_testing::parsed;

TEST(HubAppliedReading, ObjectAndArrayForms) {
  struct Case {
    std::string text;
    std::optional<std::size_t> kots;  // none: the read fails
  };
  // `orders` is required and must be an array, `newKots` and `cancelled` may be left out, and an
  // unknown member is ignored. The array form goes by position (orders, new tickets, cancelled)
  // and takes one to three elements, so `[]` and four elements both fail.
  const Case cases[] = {
      {R"({"orders":[],"newKots":["K-1","K-2"]})", 2},
      {R"({"newKots":[],"other":1,"orders":[]})", 0},
      {R"({"orders":[]})", 0},
      {R"({"newKots":["K-1"]})", std::nullopt},
      {R"({"orders":{}})", std::nullopt},
      {R"({"orders":[],"newKots":"K-1"})", std::nullopt},
      {R"([[]])", 0},
      {R"([[],["K-1"]])", 1},
      {R"([])", std::nullopt},
      {R"([[],[],["L2"]])", 0},
      {R"([[],[],[],[]])", std::nullopt},
      {R"({"orders":[],"cancelled":null})", 0},
      {R"({"orders":[],"cancelled":"L2"})", std::nullopt},
      {R"("orders")", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = json::read_text<HubApplied>(c.text);
    EXPECT_EQ(read.has_value(), c.kots.has_value()) << c.text;
    // The count is compared only when the read succeeded and was expected to; a mismatch between
    // the two is already reported above.
    if (read && c.kots) {
      EXPECT_EQ(read->new_kots.size(), *c.kots) << c.text;
    }
  }
  auto twice = json::read_text<HubApplied>(R"({"orders":[],"orders":[]})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "duplicate field `orders`");
  // `read_applied` turns the reader's plain text error into an Internal error with the
  // "serialization error: " prefix.
  auto bad = read_applied(parsed(R"({"newKots":[]})"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorCode::Internal);
  EXPECT_EQ(bad.error().message, "serialization error: missing field `orders`");
}

// Empty members are written out too, `cancelled` as null, and what the writer produces must be
// accepted by the reader.
TEST(HubAppliedReading, TheHubWritesEveryMember) {
  auto written = ::restaurant_core::hub::to_value(HubApplied{});
  ASSERT_TRUE(written);
  EXPECT_EQ(json::to_string(*written), R"({"orders":[],"newKots":[],"cancelled":null})");
  auto back = read_applied(*written);
  ASSERT_TRUE(back) << back.error().message;
  const orders::Applied applied = applied_of(HubApplied{{}, {"K-9"}, std::nullopt});
  EXPECT_EQ(applied.new_kots, std::vector<std::string>{"K-9"});
  EXPECT_FALSE(applied.duplicate);
  EXPECT_EQ(applied.cancelled_on_hub, std::nullopt);
  // A void's answer names the lines it cancelled on the hub.
  auto voided = ::restaurant_core::hub::to_value(HubApplied{{}, {}, std::vector<std::string>{"L2"}});
  ASSERT_TRUE(voided);
  EXPECT_EQ(json::to_string(*voided), R"({"orders":[],"newKots":[],"cancelled":["L2"]})");
  auto read = read_applied(*voided);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(applied_of(std::move(*read)).cancelled_on_hub, std::vector<std::string>{"L2"});
}

class KeepingHubCopies : public ::testing::Test {
 protected:
  // Creating the orders queues events and publishes changes. Both are cleared here, so that `keep`
  // is not held back and a test sees only what it caused itself.
  void SetUp() override {
    ASSERT_TRUE(order_create(r(), parsed(R"({"local_id":"O-1","table":"T1","covers":2,"items":[)"
                                         R"({"line_id":"L1","item_code":"BURGER","qty":"2","rate":"5","station":"Grill"}]})")));
    ASSERT_TRUE(order_create(r(), parsed(R"({"local_id":"O-2","order_type":"takeaway","items":[]})")));
    sent();
    s_.sink().clear();
  }
  Restaurant& r() { return s_.restaurant(); }
  // Every queued event reached the hub.
  void sent() { s_.exec("UPDATE sync_outbox SET state = 'done'"); }
  record::OrderRecord copy_of(std::string_view id) { return *r().get_order_local(id); }
  // Gives "state|server name", with "-" where no server name is stored.
  std::string sync_of(std::string_view id) {
    return s_.text("SELECT sync_state || '|' || IFNULL(erp_name, '-') FROM rest_order WHERE local_id = '" +
                   std::string(id) + "'");
  }
  std::string qty_of(std::string_view id) {
    return s_.text("SELECT json_extract(state_json, '$.lines[0].qty') FROM rest_order WHERE local_id = '" +
                   std::string(id) + "'");
  }
  std::vector<std::string> published() { return s_.sink().events_of("orders://changed"); }

  // Must stay declared before `s_`: members are initialised in declaration order, and the setup
  // lambda of `s_` copies this pointer.
  std::shared_ptr<ScriptedHub> hub_ = std::make_shared<ScriptedHub>();
  Service s_{R"({"enabled":1})", [hub = hub_](restaurant_core::service::Setup& setup) { setup.hub = hub; }};
};

TEST_F(KeepingHubCopies, AnEmptyListWritesAndPublishesNothing) {
  auto kept = keep(r(), {});
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->empty());
  EXPECT_TRUE(s_.sink().events().empty());
}

TEST_F(KeepingHubCopies, AChangedCopyIsWrittenMarkedAndPublished) {
  auto changed = copy_of("O-1");
  changed.lines.at(0).qty = "3";
  changed.name = "ORD-0001";
  // Equal to the stored order, so `keep` skips it before the save and its sync state is not set to
  // "at_hub".
  auto same = copy_of("O-2");
  auto kept = keep(r(), {changed, same});
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(*kept, std::vector<std::string>{"O-1"});
  EXPECT_EQ(qty_of("O-1"), "3");
  EXPECT_EQ(sync_of("O-1"), "at_hub|ORD-0001");
  EXPECT_NE(sync_of("O-2").substr(0, 6), "at_hub");
  ASSERT_EQ(published().size(), 1u);
  EXPECT_NE(published()[0].find("O-1"), std::string::npos);

  // A record named by its local id keeps the stored server name.
  changed.lines.at(0).qty = "4";
  // With name equal to local id, `keep_hub_records` passes no server name on. The quantity changes
  // as well, since a record equal to the stored copy would be skipped and the name never put to
  // the test.
  changed.name = changed.local_id;
  ASSERT_TRUE(keep(r(), {changed}));
  EXPECT_EQ(sync_of("O-1"), "at_hub|ORD-0001");
  EXPECT_EQ(qty_of("O-1"), "4");
}

TEST_F(KeepingHubCopies, WhatThisTillHasNotSentStands) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    bool written;
  };
  // The event's own aggregate is SI-1; it is tied to O-1 only through `order_local_id` inside the
  // payload.
  const std::string invoice =
      "INSERT INTO sync_outbox (event_id, aggregate_type, aggregate_local_id, aggregate_erp_name, operation, "
      "payload_json, payload_hash, sequence_no, label, state, created_at, updated_at) VALUES ('inv-1', 'Sales "
      "Invoice', 'SI-1', NULL, 'create', '{\"extensions\":{\"tavelo_restaurant\":{\"order_local_id\":\"O-1\"}}}', "
      "'h', 900, 'Invoice', 'pending', 'now', 'now')";
  const Case cases[] = {
      {"an update still pending",
       [&] { ASSERT_TRUE(order_update(r(), parsed(R"({"local_id":"O-1","ops":[{"op":"header","notes":"x"}]})"))); },
       false},
      {"a settlement on its way",
       [&] {
         // The stored copy has invoiced 10 and the hub's copy will say 0. As 10 > 0 and the
         // invoice is still pending, the stored copy stands.
         s_.exec("UPDATE rest_order SET state_json = json_set(state_json, '$.invoiced_total', '10') "
                 "WHERE local_id = 'O-1'");
         s_.exec(invoice);
       },
       false},
      {"a settlement that reached the server",
       [&] {
         // The same 10 against 0, but the invoice is done and has a server name, so it no longer
         // counts as on its way and the hub's copy is written.
         s_.exec("UPDATE rest_order SET state_json = json_set(state_json, '$.invoiced_total', '10') "
                 "WHERE local_id = 'O-1'");
         s_.exec(invoice);
         s_.exec("UPDATE sync_outbox SET state = 'done', aggregate_erp_name = 'SINV-1' WHERE event_id = 'inv-1'");
       },
       true},
      {"only settled invoices differ",
       [&] {
         s_.exec("UPDATE rest_order SET state_json = json_set(state_json, '$.settled_invoices', json('[\"SI-9\"]')) "
                 "WHERE local_id = 'O-1'");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before `arrange`, so the hub's copy lacks what the case then changes on this till.
    const auto before = copy_of("O-1");
    s_.exec("DELETE FROM sync_outbox WHERE event_id = 'inv-1'");
    c.arrange();
    auto copy = before;
    // The last case needs a copy that differs in `settled_invoices` alone; any other change would
    // get it written.
    if (c.name != "only settled invoices differ") {
      copy.lines.at(0).qty = "5";
      copy.invoiced_total = "0";
    }
    auto kept = keep(r(), {copy});
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(kept->size(), c.written ? 1u : 0u);
    // Clears the unsent update of the first case, which would otherwise block the cases after it.
    sent();
  }
}

// The amount "abc" cannot be read, so the joint transaction of orders and bills fails and is
// rolled back. `keep_with_bills` then keeps the records alone, without a transaction: O-1 is
// written, O-2 fails, and the error is returned while O-1 stays.
TEST_F(KeepingHubCopies, AFailureStopsButKeepsWhatWasWritten) {
  auto first = copy_of("O-1");
  first.lines.at(0).qty = "3";
  auto broken = copy_of("O-2");
  broken.invoiced_total = "abc";
  auto kept = keep(r(), {first, broken});
  ASSERT_FALSE(kept);
  EXPECT_EQ(qty_of("O-1"), "3");
  EXPECT_EQ(sync_of("O-1").substr(0, 6), "at_hub");
}

TEST(MergingFires, TheLastOrderAndEveryTicketInOrder) {
  auto answer = [](std::string id, std::string kot, bool already) {
    FireResult f;
    f.order.local_id = std::move(id);
    record::KotRecord k;
    k.local_id = kot;
    f.kots.push_back(k);
    printing::PrintedKot p;
    p.kot = kot;
    f.printed.push_back(p);
    f.already_printed = already;
    return f;
  };
  std::optional<FireResult> so_far;
  so_far = live::merge_fire(so_far, answer("first", "K-1", false));
  so_far = live::merge_fire(so_far, answer("second", "K-2", true));
  // The third answer says false, yet the merged flag stays true because the second one set it.
  so_far = live::merge_fire(so_far, answer("third", "K-3", false));
  EXPECT_EQ(so_far->order.local_id, "third");
  ASSERT_EQ(so_far->kots.size(), 3u);
  EXPECT_EQ(so_far->kots[0].local_id, "K-1");
  EXPECT_EQ(so_far->kots[2].local_id, "K-3");
  ASSERT_EQ(so_far->printed.size(), 3u);
  EXPECT_EQ(so_far->printed[1].kot, "K-2");
  EXPECT_TRUE(so_far->already_printed);
}

}  // namespace
}  // namespace restaurant_core::service::live
