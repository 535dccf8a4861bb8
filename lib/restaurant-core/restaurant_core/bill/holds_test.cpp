#include "restaurant_core/bill/holds.hpp"

#include <gtest/gtest.h>

#include "restaurant_testing/outlet.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::holds {
namespace {

namespace json = pos_core::json;
using namespace std::chrono_literals;
using tavelo_testing::parsed;

class HoldStore : public ::testing::Test {
 protected:
  HoldStore() : conn_(restaurant_testing::open_restaurant(dir_.path(), clock_)) {}

  pos_core::clock::Instant now() const { return clock_.now(); }
  std::string at(std::chrono::seconds later = 0s) const { return pos_core::clock::iso(now() + later); }

  RestResult<Hold> reserve(std::string_view device, std::string_view part, bool started = false,
                           std::optional<std::string> cashier = std::nullopt,
                           std::optional<std::string> cashier_name = std::nullopt) {
    return holds::reserve(conn_, HoldRequest{"O-1", std::string(part), std::string(device), "Till " + std::string(device),
                                             std::move(cashier), std::move(cashier_name), started},
                          now());
  }
  std::int64_t rows() { return **conn_.query_int64("SELECT COUNT(*) FROM rest_bill_hold"); }

  tavelo_testing::TempDir dir_;
  tavelo_testing::FakeClock clock_;
  pos_core::db::Connection conn_;
};

TEST_F(HoldStore, TwoTillsHoldTwoPartsAndTheWholeBillIsRefusedByTheFirstHold) {
  auto a = reserve("A", "bill-2", false, "u1", "Sara");
  ASSERT_TRUE(a) << a.error().message;
  clock_.advance(1s);
  auto b = reserve("B", "bill-1");
  ASSERT_TRUE(b) << b.error().message;
  EXPECT_EQ(a->expires_at, at(299s));
  EXPECT_EQ(b->created_at, at());

  for (std::string_view whole : {"all", "equal"}) {
    auto c = reserve("C", whole);
    ASSERT_FALSE(c) << whole;
    EXPECT_EQ(c.error(), RestError(ErrorCode::Conflict, "Conflict: bill-2 is being paid on Till A by Sara"));
  }
  auto same = reserve("C", "bill-1");
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().message, "Conflict: bill-1 is being paid on Till B");
  EXPECT_EQ(rows(), 2);
}

// A part is its dishes: while a hold stands, the bill keeps the split it
// was held in. Another device asking in another split is refused; so is the
// same device once its own hold no longer lapses; the device's own lapsing
// hold of another split goes with its screen's new split; a device that
// names no split is held as before.
TEST_F(HoldStore, AHoldKeepsTheSplitItWasHeldIn) {
  const bill::SplitRequest water_alone{bill::SplitMode::Item, 0, 2, {{"L1", 1}, {"L2", 1}, {"L3", 1}, {"L4", 0}}, {}};
  const bill::SplitRequest by_course{bill::SplitMode::Item, 0, 2, {{"L1", 0}, {"L2", 1}, {"L3", 1}, {"L4", 0}}, {}};
  auto ask = [&](std::string_view device, std::string_view part, std::optional<bill::SplitRequest> split,
                 bool started = false) {
    return holds::reserve(conn_,
                          HoldRequest{"O-1", std::string(part), std::string(device), "Till " + std::string(device),
                                      std::nullopt, std::nullopt, started, std::move(split)},
                          now());
  };
  auto a = ask("A", "bill-2", water_alone);
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(a->split, water_alone);

  struct Case {
    std::string_view device, part;
    std::optional<bill::SplitRequest> split;
    bool ok;
  };
  const Case cases[] = {
      {"B", "bill-1", by_course, false},    // another split: bill-1 there holds the Hammour of A's bill-2
      {"B", "bill-2", by_course, false},    // the same name in another split
      {"B", "bill-1", water_alone, true},   // the same split, another part
      {"C", "seat-1", std::nullopt, true},  // a device that names no split
  };
  for (const Case& c : cases) {
    auto got = ask(c.device, c.part, c.split);
    EXPECT_EQ(got.has_value(), c.ok) << c.device << " " << c.part;
    if (!c.ok && !got) {
      EXPECT_EQ(got.error().message,
                "Conflict: bill-2 is being paid on Till A: the split cannot change until it is paid or released");
    }
    if (got) {
      ASSERT_TRUE(holds::release(conn_, "O-1", c.part, std::string(c.device)));
    }
  }

  // Till A split again on its screen: its lapsing hold goes with it.
  auto again = ask("A", "bill-1", by_course);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_FALSE(*holds::get(conn_, "O-1", "bill-2", now()));
  EXPECT_EQ(rows(), 1);
  // Once its payment started, not even Till A changes the split.
  ASSERT_TRUE(ask("A", "bill-1", by_course, true));
  auto moved = ask("A", "bill-2", water_alone);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message,
            "Conflict: bill-1 is being paid on Till A: the split cannot change until it is paid or released");
  EXPECT_EQ(split_stays_message(**holds::get(conn_, "O-1", "bill-1", now()), "81.65"),
            "bill-1 (81.65) is being paid on Till A: the split cannot change until it is paid or released");
}

// The bill screen of each device shows the split that stands: the first
// hold that names one and is another device's, or the device's own that no
// longer lapses; its words are those a request for another split meets, the
// amount of the sale accepted on it in brackets.
TEST_F(HoldStore, TheSplitKeeperIsTheHoldAnotherSplitWouldMeet) {
  const bill::SplitRequest water_alone{bill::SplitMode::Item, 0, 2, {{"L1", 0}, {"L2", 0}, {"L3", 0}, {"L4", 1}}, {}};
  const bill::SplitRequest halves{bill::SplitMode::Equal, 2, 0, {}, {}};
  const auto hold = [&](std::string device, std::string part, std::optional<bill::SplitRequest> split, bool lapses) {
    return Hold{"O-1", std::move(part), device, "Till " + device, std::nullopt, std::nullopt, at(),
                lapses ? std::optional(at(300s)) : std::nullopt, std::move(split)};
  };
  struct Case {
    std::string_view what;
    std::vector<Hold> held;
    std::string_view viewer;
    std::optional<std::size_t> keeper;
  };
  const Case cases[] = {
      {"nothing held", {}, "HUB", std::nullopt},
      {"Till A holds Bill 2", {hold("A", "bill-2", water_alone, true)}, "HUB", 0},
      {"Till A's own lapsing hold", {hold("A", "bill-2", water_alone, true)}, "A", std::nullopt},
      {"Till A's own hold, its payment started", {hold("A", "bill-2", water_alone, false)}, "A", 0},
      {"a hold that names no split", {hold("C", "seat-1", std::nullopt, true)}, "HUB", std::nullopt},
      {"the first that names one",
       {hold("C", "seat-1", std::nullopt, true), hold("HUB", "part-1", halves, true), hold("B", "equal", halves, false)},
       "HUB",
       2},
  };
  for (const Case& c : cases) {
    const Hold* got = split_keeper(c.held, c.viewer);
    if (!c.keeper) {
      EXPECT_EQ(got, nullptr) << c.what;
      continue;
    }
    EXPECT_EQ(got, &c.held[*c.keeper]) << c.what;
  }

  // Its words, with the amount once the hub accepted a sale on it.
  const Hold held = hold("A", "bill-2", water_alone, false);
  ASSERT_TRUE(save(conn_, held));
  EXPECT_EQ(split_stays_words(**holds::get(conn_, "O-1", "bill-2", now())),
            "bill-2 is being paid on Till A: the split cannot change until it is paid or released");
  ASSERT_TRUE(accept(conn_, held, Acceptance{"S-1", "bill-2", "125.35", "Card", at()}));
  const Hold accepted = **holds::get(conn_, "O-1", "bill-2", now());
  EXPECT_EQ(split_stays_words(accepted),
            "bill-2 (125.35) is being paid on Till A: the split cannot change until it is paid or released");
  // The refusal of another split says the same.
  auto moved = holds::reserve(
      conn_, HoldRequest{"O-1", "part-1", "HUB", "Till HUB", std::nullopt, std::nullopt, false, halves}, now());
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message, "Conflict: " + split_stays_words(accepted));
}

// The words of a hold whose split stays are built from the hold alone: the
// hub's hold as its store reads it, that hold's JSON as the hub sends it
// (get_holds, get_bill, the change stream, bill_reserve's answer) and a
// paired till's stored copy of it all say the same. A hub before the
// accepted amount sends none: the words are those without it.
TEST_F(HoldStore, AHoldsCopyOnAPairedTillSaysWhatTheHubsHoldSays) {
  const bill::SplitRequest by_item{bill::SplitMode::Item, 0, 2, {{"L1", 1}, {"L2", 1}, {"L3", 1}, {"L4", 0}}, {}};
  struct Case {
    std::string_view what;
    std::string part;
    std::optional<std::string> cashier, cashier_name, amount;
    std::string_view words;
  };
  const Case cases[] = {
      {"held, nobody named", "bill-2", std::nullopt, std::nullopt, std::nullopt,
       "bill-2 is being paid on Till A: the split cannot change until it is paid or released"},
      {"accepted, the cashier's name", "bill-2", "bilal@olaya-bistro.test", "Bilal Karim", "125.35",
       "bill-2 (125.35) is being paid on Till A by Bilal Karim: the split cannot change until it is paid or released"},
      {"accepted, the cashier's id only", "seat-3", "bilal@olaya-bistro.test", std::nullopt, "47.15",
       "seat-3 (47.15) is being paid on Till A by bilal@olaya-bistro.test: the split cannot change until it is paid "
       "or released"},
      {"accepted, an Arabic name", "bill-1", "u7", "مريم قاسم", "3.45",
       "bill-1 (3.45) is being paid on Till A by مريم قاسم: the split cannot change until it is paid or released"},
  };
  tavelo_testing::TempDir till_dir;
  pos_core::db::Connection till = restaurant_testing::open_restaurant(till_dir.path(), clock_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(release_order(conn_, "O-1"));
    const Hold held{"O-1", c.part, "dev-a", "Till A", c.cashier, c.cashier_name, at(), std::nullopt, by_item};
    ASSERT_TRUE(save(conn_, held));
    if (c.amount) {
      ASSERT_TRUE(accept(conn_, held, Acceptance{"S-1", c.part, *c.amount, "Card", at()}));
    }
    const std::vector<Hold> on_hub = *list(conn_, "O-1", now());
    ASSERT_EQ(on_hub.size(), 1u);
    EXPECT_EQ(on_hub[0].accepted_amount, c.amount);
    EXPECT_EQ(split_stays_words(on_hub[0]), c.words);

    const auto sent = read_list(parsed(json::to_string(to_json(on_hub))));
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(*sent, on_hub);
    ASSERT_TRUE(release_order(till, "O-1"));
    ASSERT_TRUE(save(till, sent->front()));
    const std::vector<Hold> copy = *list(till, "O-1", now());
    EXPECT_EQ(copy, on_hub);
    // The till reads no acceptance of its own from the copy.
    EXPECT_FALSE(*acceptance(till, "O-1", c.part));
    const Hold* keeper = split_keeper(copy, "dev-b");
    ASSERT_NE(keeper, nullptr);
    EXPECT_EQ(split_stays_words(*keeper), c.words);

    // Renewed by the same till, the hold keeps its acceptance and says so.
    auto renewed = holds::reserve(
        conn_, HoldRequest{"O-1", c.part, "dev-a", "Till A", c.cashier, c.cashier_name, false, by_item}, now());
    ASSERT_TRUE(renewed) << renewed.error().message;
    EXPECT_EQ(renewed->accepted_amount, c.amount);
    EXPECT_EQ(*list(conn_, "O-1", now()), std::vector<Hold>{*renewed});
  }

  // The hub's copy once the sale was withdrawn names no amount, and the
  // till's copy follows it.
  ASSERT_TRUE(*withdraw(conn_, "O-1", "bill-1", "dev-a", "S-1", false, now()));
  const std::vector<Hold> withdrawn = *list(conn_, "O-1", now());
  ASSERT_EQ(withdrawn.size(), 1u);
  EXPECT_EQ(withdrawn[0].accepted_amount, std::nullopt);
  ASSERT_TRUE(save(till, withdrawn[0]));
  EXPECT_EQ(*list(till, "O-1", now()), withdrawn);

  // A hub before the amount: its hold reads, and says what it knows.
  auto old = json::read<Hold>(parsed(R"({"orderLocalId":"O-1","partId":"bill-2","deviceId":"dev-a",
      "deviceName":"Till A","cashier":null,"cashierName":"Bilal Karim","createdAt":"2026-01-03T09:00:00.000Z",
      "expiresAt":null,"split":null})"));
  ASSERT_TRUE(old) << old.error();
  EXPECT_EQ(old->accepted_amount, std::nullopt);
  EXPECT_EQ(split_stays_words(*old),
            "bill-2 is being paid on Till A by Bilal Karim: the split cannot change until it is paid or released");
  // What the hub sends names the amount as one more key, which a reader
  // that knows it not skips.
  const json::Value written = json::to_value(withdrawn[0]);
  ASSERT_NE(written.find("acceptedAmount"), nullptr);
}

// A part is held only on an order whose bill is still being taken.
TEST(HoldStatus, OnlyAnOpenBilledOrDraftOrderIsHeld) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"open", std::nullopt},
      {"billed", std::nullopt},
      {"draft", std::nullopt},
      {"paid", "order O-1 is paid"},
      {"closed", "order O-1 is closed"},
      {"void", "order O-1 is void"},
      {"cancelled", "order O-1 is cancelled"},
      {"Open", "order O-1 is Open"},
  };
  for (const auto& [status, refusal] : cases) {
    const auto got = status_refusal("O-1", status);
    EXPECT_EQ(got ? std::optional<std::string_view>(*got) : std::nullopt, refusal) << status;
  }
}

TEST_F(HoldStore, ARenewalKeepsCreatedAtAndPushesTheExpiry) {
  auto first = reserve("A", "seat-1");
  ASSERT_TRUE(first);
  clock_.advance(100s);
  auto again = reserve("A", "seat-1");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->created_at, first->created_at);
  EXPECT_EQ(again->expires_at, at(300s));
  EXPECT_EQ(rows(), 1);
  // One till may hold several parts.
  EXPECT_TRUE(reserve("A", "seat-2"));
  EXPECT_EQ(rows(), 2);
}

TEST_F(HoldStore, AStartedHoldNeverLapsesAgain) {
  auto started = reserve("A", "equal", true);
  ASSERT_TRUE(started);
  EXPECT_FALSE(started->expires_at);
  EXPECT_EQ(json::to_string(json::to_value(*started)).find(R"("expiresAt":null)") != std::string::npos, true);
  auto later = reserve("A", "equal");
  ASSERT_TRUE(later);
  EXPECT_FALSE(later->expires_at);
  clock_.advance(3600s);
  auto kept = get(conn_, "O-1", "equal", now());
  ASSERT_TRUE(kept);
  EXPECT_TRUE(*kept);
  // The whole-bill hold blocks every part for other devices; its own till
  // may still reserve parts.
  auto other = reserve("B", "part-2");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "Conflict: This bill is being paid on Till A");
  EXPECT_TRUE(reserve("A", "part-2"));
}

TEST_F(HoldStore, AHoldLapsesExactlyAtItsExpiry) {
  ASSERT_TRUE(reserve("A", "bill-1"));
  ASSERT_TRUE(reserve("B", "bill-2", true));
  clock_.advance(299s);
  auto still = list(conn_, "O-1", now());
  ASSERT_TRUE(still);
  EXPECT_EQ(still->size(), 2u);
  clock_.advance(1s);
  // Read for a question, the lapsed hold is left out and stays stored.
  auto standing_now = standing(conn_, "O-1", now());
  ASSERT_TRUE(standing_now);
  ASSERT_EQ(standing_now->size(), 1u);
  EXPECT_EQ(standing_now->front().part_id, "bill-2");
  EXPECT_EQ(rows(), 2);
  ASSERT_TRUE(release(conn_, "O-1", "bill-2", std::nullopt));
  auto gone = list(conn_, "O-1", now());
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->empty());
  EXPECT_EQ(rows(), 0);
  EXPECT_TRUE(reserve("B", "bill-1"));
}

TEST_F(HoldStore, ReleaseBindsToTheDevice) {
  ASSERT_TRUE(reserve("A", "bill-1"));
  auto wrong = release(conn_, "O-1", "bill-1", std::string("B"));
  ASSERT_TRUE(wrong);
  EXPECT_FALSE(*wrong);
  EXPECT_EQ(rows(), 1);
  auto own = release(conn_, "O-1", "bill-1", std::string("A"));
  ASSERT_TRUE(own);
  ASSERT_TRUE(*own);
  EXPECT_EQ((*own)->device_id, "A");
  EXPECT_EQ(rows(), 0);
  ASSERT_TRUE(reserve("B", "bill-1"));
  auto any = release(conn_, "O-1", "bill-1", std::nullopt);
  ASSERT_TRUE(any);
  EXPECT_TRUE(*any);
  auto none = release(conn_, "O-1", "bill-1", std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(HoldRecords, BusyMessagesAndViews) {
  struct Case {
    std::string part;
    std::optional<std::string> cashier, name;
    std::string message, shown;
  };
  const Case cases[] = {
      {"all", std::nullopt, std::nullopt, "This bill is being paid on Bar", "null"},
      {"equal", "u7", std::nullopt, "This bill is being paid on Bar by u7", R"("u7")"},
      {"seat-2", "u7", "Omar", "seat-2 is being paid on Bar by Omar", R"("Omar")"},
  };
  for (const Case& c : cases) {
    const Hold h{"O-1", c.part, "dev-b", "Bar", c.cashier, c.name, "2026-01-01T10:00:00.000Z", std::nullopt};
    EXPECT_EQ(h.busy_message(), c.message);
    const auto mine = view(h, "dev-b");
    EXPECT_TRUE(mine.mine);
    EXPECT_FALSE(view(h, "dev-a").mine);
    EXPECT_EQ(mine.cashier_name ? json::to_string(json::Value(*mine.cashier_name)) : "null", c.shown);
  }
}

TEST(HoldRecords, JsonForms) {
  const Hold h{"O-1", "bill-1", "d", "Till", std::nullopt, "Sara", "2026-01-01T10:00:00.000Z",
               "2026-01-01T10:05:00.000Z"};
  EXPECT_EQ(json::to_string(json::to_value(h)),
            R"({"orderLocalId":"O-1","partId":"bill-1","deviceId":"d","deviceName":"Till","cashier":null,)"
            R"("cashierName":"Sara","createdAt":"2026-01-01T10:00:00.000Z","expiresAt":"2026-01-01T10:05:00.000Z",)"
            R"("split":null,"acceptedAmount":null})");
  auto back = read_list(json::Value(json::Array{json::to_value(h)}));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->at(0), h);
  // The split it was held in travels with it.
  Hold in_split = h;
  in_split.split = bill::SplitRequest{bill::SplitMode::Item, 0, 2, {{"L1", 1}, {"L4", 0}}, {}};
  auto split_back = json::read<Hold>(json::to_value(in_split));
  ASSERT_TRUE(split_back) << split_back.error();
  EXPECT_EQ(*split_back, in_split);
  // So does the amount of the sale the hub accepted on it.
  Hold accepted = in_split;
  accepted.accepted_amount = "125.35";
  const std::string accepted_text = json::to_string(json::to_value(accepted));
  EXPECT_NE(accepted_text.find(R"("acceptedAmount":"125.35")"), std::string::npos) << accepted_text;
  auto accepted_back = json::read<Hold>(parsed(accepted_text));
  ASSERT_TRUE(accepted_back) << accepted_back.error();
  EXPECT_EQ(*accepted_back, accepted);

  auto lean = json::read<Hold>(parsed(
      R"({"orderLocalId":"O-1","partId":"all","deviceId":"d","deviceName":"T","createdAt":"x","extra":1})"));
  ASSERT_TRUE(lean) << lean.error();
  EXPECT_FALSE(lean->expires_at);
  auto no_created = json::read<Hold>(parsed(R"({"orderLocalId":"O-1","partId":"all","deviceId":"d","deviceName":"T"})"));
  ASSERT_FALSE(no_created);
  EXPECT_EQ(no_created.error(), "missing field `createdAt`");

  const HoldRequest r{"O-1", "equal", "d", "Till", "u1", std::nullopt, true};
  EXPECT_EQ(json::to_string(json::to_value(r)),
            R"({"order_local_id":"O-1","part_id":"equal","device_id":"d","device_name":"Till","cashier":"u1",)"
            R"("cashier_name":null,"started":true,"split":null})");
  auto unstarted = json::read<HoldRequest>(
      parsed(R"({"order_local_id":"O-1","part_id":"all","device_id":"d","device_name":"T","x":2})"));
  ASSERT_FALSE(unstarted);
  EXPECT_EQ(unstarted.error(), "missing field `started`");
}

TEST(HoldRecords, HoldPartOfAnEqualSplit) {
  EXPECT_EQ(hold_part(true, "all"), "equal");
  EXPECT_EQ(hold_part(true, "part-2"), "equal");
  EXPECT_EQ(hold_part(false, "bill-2"), "bill-2");
  const std::pair<std::string_view, bool> cases[] = {
      {R"({"split":{"mode":"equal","parts":3}})", true},
      {R"({"split":{"mode":"Equal"}})", false},
      {R"({"split":"equal"})", false},
      {R"({"split":{"mode":1}})", false},
      {R"([{"split":{"mode":"equal"}}])", false},
  };
  for (const auto& [text, equal] : cases) EXPECT_EQ(is_equal_split(parsed(text)), equal) << text;
  EXPECT_TRUE(whole_bill("all"));
  EXPECT_TRUE(whole_bill("equal"));
  EXPECT_FALSE(whole_bill("All"));
}

// An accepted sale keeps its hold from lapsing and from other tills; a
// renewal keeps it; only that device's withdrawal of that sale gives the
// hold back to its lapse, and a share that reached the hub clears it.
TEST_F(HoldStore, AnAcceptedSaleStandsOnItsHoldUntilWithdrawnOrSettled) {
  auto held = reserve("A", "bill-2");
  ASSERT_TRUE(held);
  const Acceptance sale{"s-1", "bill-2", "125.35", "Card", at()};
  ASSERT_TRUE(accept(conn_, *held, sale));
  clock_.advance(400s);
  auto kept = get(conn_, "O-1", "bill-2", now());
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->expires_at, std::nullopt);
  EXPECT_EQ(**acceptance(conn_, "O-1", "bill-2"), sale);
  EXPECT_EQ(*accepted_list(conn_), (std::vector<AcceptedHold>{{**kept, sale}}));
  auto other = reserve("B", "bill-2");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "Conflict: bill-2 is being paid on Till A");
  ASSERT_TRUE(reserve("A", "bill-2"));
  EXPECT_EQ(**acceptance(conn_, "O-1", "bill-2"), sale);

  struct Case {
    std::string_view device, sale_id;
    bool withdrawn;
  };
  for (const Case& c : {Case{"B", "s-1", false}, Case{"A", "s-2", false}, Case{"A", "s-1", true}}) {
    auto gone = withdraw(conn_, "O-1", "bill-2", c.device, c.sale_id, false, now());
    ASSERT_TRUE(gone);
    EXPECT_EQ(*gone, c.withdrawn) << c.device << " " << c.sale_id;
  }
  EXPECT_EQ(*acceptance(conn_, "O-1", "bill-2"), std::nullopt);
  EXPECT_EQ(*accepted_list(conn_), std::vector<AcceptedHold>{});
  auto lapsing = get(conn_, "O-1", "bill-2", now());
  ASSERT_TRUE(lapsing && *lapsing);
  EXPECT_EQ((*lapsing)->expires_at, at(300s));

  auto equal = reserve("A", "equal", true);
  ASSERT_TRUE(equal);
  ASSERT_TRUE(accept(conn_, *equal, Acceptance{"s-3", "part-1", "64.40", "Cash", at()}));
  ASSERT_TRUE(settle_acceptance(conn_, "O-1", "equal", "B", "part-1"));
  EXPECT_NE(*acceptance(conn_, "O-1", "equal"), std::nullopt);
  ASSERT_EQ(accepted_list(conn_)->size(), 1u);
  EXPECT_EQ(accepted_list(conn_)->front().hold.part_id, "equal");
  EXPECT_EQ(accepted_list(conn_)->front().sale.part_id, "part-1");
  ASSERT_TRUE(settle_acceptance(conn_, "O-1", "equal", "A", "part-1"));
  EXPECT_EQ(*acceptance(conn_, "O-1", "equal"), std::nullopt);
  auto still = get(conn_, "O-1", "equal", now());
  ASSERT_TRUE(still && *still);
  EXPECT_EQ((*still)->expires_at, std::nullopt);
}

}  // namespace
}  // namespace restaurant_core::holds
