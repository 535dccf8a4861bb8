/*
 * Checks the pure helpers that move, retag and compare share rows on a bill progress built in
 * memory, with no database. One fixture, a bill in two equal parts paid by two devices, starts
 * both tests. The first stamps an invoice on it, lets carry_shares move the rows onto the parts,
 * then follows the result through JSON and through the view each till gets. The second changes the
 * fixture case by case and asks carries_share whether Till A's share is still in it.
 */
#include "restaurant_core/store/elsewhere.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::store {
namespace {

namespace json = pos_core::json;
using tavelo_testing::parsed;

// The text must be a JSON array; its elements are returned by value, so the parsed document need
// not outlive the call.
std::vector<json::Value> rows(std::string_view text) { return parsed(text).as_array(); }

// The sample order in two equal parts of 64.40: the hub took part-2 in cash
// before the invoice, Till A part-1 by card.
constexpr std::string_view kHubsOwn = R"([{"mode_of_payment":"Cash","amount":"64.40","part_id":"part-2"}])";
// The row as the hub keeps it, with the two device keys that tell whose drawer holds the money.
constexpr std::string_view kTillAs =
    R"([{"mode_of_payment":"Card","amount":"64.40","reference":"slip 7","part_id":"part-1",)"
    R"("device_id":"dev-a","device_name":"Till A"}])";
// The same row without the device keys, which is what Till A must get back in its own view.
constexpr std::string_view kTillAsOwn =
    R"([{"mode_of_payment":"Card","amount":"64.40","reference":"slip 7","part_id":"part-1"}])";

// The amounts agree: two parts of 64.40 make the 128.80 paid. Only part-1 has an entry in parts,
// so carry_shares has to add the one for part-2 from the money of its row.
BillProgress before_the_invoice() {
  BillProgress p;
  p.request = parsed(R"({"orderLocalId":"O-1","split":{"mode":"equal","parts":2}})");
  // An empty invoice name marks a part as paid with no invoice yet.
  p.paid = {{"part-1", ""}, {"part-2", ""}};
  p.paid_amount = "128.80";
  p.payments = rows(kHubsOwn);
  p.elsewhere = rows(kTillAs);
  p.parts = {PaidPart{"part-1", "64.40", {}}};
  return p;
}

TEST(SharesBetweenDevices, TheBillsOneInvoiceKeepsEveryShareItCarriesOnItsPart) {
  BillProgress p = before_the_invoice();
  for (auto& [part, invoice] : p.paid) invoice = "INV-H";
  carry_shares(p);
  EXPECT_TRUE(p.payments.empty());
  EXPECT_TRUE(p.elsewhere.empty());
  // Fatal on failure, because parts[1] is read below.
  ASSERT_EQ(p.parts.size(), 2u);
  EXPECT_EQ(p.parts[0].carried, rows(kTillAs)) << "Till A's share, tagged with Till A";
  EXPECT_EQ(p.parts[1].part_id, "part-2") << "a part first recorded with its rows' money";
  EXPECT_EQ(p.parts[1].amount, "64.40");
  EXPECT_EQ(p.parts[1].carried, rows(kHubsOwn));
  EXPECT_EQ(taken(p), pos_core::Decimal()) << "no drawer holds them apart from the invoice";

  // Read back through JSON as stored and sent; a part written before
  // carried rows were kept reads with none.
  auto back = read_bill(json::to_value(p));
  // The result wraps an optional progress, so both layers must hold before the double dereference.
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, p);
  auto old = json::read<PaidPart>(parsed(R"({"part_id":"part-1","amount":"64.40","lines":[]})"));
  ASSERT_TRUE(old);
  EXPECT_TRUE(old->carried.empty());

  // As Till A reads it: its own rows untagged, the hub's tagged with the hub.
  const BillProgress seen = as_seen_by(p, "dev-a", "dev-hub", "Counter 1");
  EXPECT_EQ(seen.parts[0].carried, rows(kTillAsOwn));
  // (keys in byte order, as the rows read back from a store)
  EXPECT_EQ(parsed(json::to_string(json::Value(json::Array(seen.parts[1].carried)))),
            parsed(R"([{"mode_of_payment":"Cash","amount":"64.40","part_id":"part-2","device_id":"dev-hub",)"
                   R"("device_name":"Counter 1"}])"));
  EXPECT_TRUE(carries_share(seen, "part-1", rows(kTillAsOwn)));
  // as_seen_by takes its progress by value, so p still has its tagged rows for this second view.
  // To dev-b the part-1 row belongs to another device and keeps its tag, so it does not count as
  // dev-b's own.
  EXPECT_FALSE(carries_share(as_seen_by(p, "dev-b", "dev-hub", "Counter 1"), "part-1", rows(kTillAsOwn)))
      << "Till B took nothing of it";
}

// Whether the hub's progress, as Till A reads it, carries Till A's share
// of part-1 (Card 64.40): by its part, money and modes.
TEST(SharesBetweenDevices, AShareIsCarriedOnlyAsItsDeviceTookIt) {
  const auto mine = rows(kTillAsOwn);
  // Both lists are emptied, as carry_shares leaves them, so the rows given here are the only trace
  // of who paid part-1.
  auto invoiced = [](std::string_view carried) {
    BillProgress p = before_the_invoice();
    p.payments.clear();
    p.elsewhere.clear();
    for (auto& [part, invoice] : p.paid) invoice = "INV-H";
    p.parts = {PaidPart{"part-1", "64.40", {}, rows(carried)}};
    return p;
  };
  // Here part-1 stays paid without an invoice and its entry carries no rows, so the answer depends
  // on which of the two lists has the share.
  auto held = [](std::string_view own, std::string_view others = "[]") {
    BillProgress p = before_the_invoice();
    p.payments = rows(own);
    p.elsewhere = rows(others);
    return p;
  };
  struct Case {
    std::string name;
    BillProgress hub;
    bool carried;
  };
  // The second case writes 64.4 for 64.40 and lacks the "slip 7" reference, yet must match: money
  // is compared as a number and the reference not at all. The case with an extra 1.00 in cash
  // shows that finding the share among the rows is not enough; the rows must match as a whole.
  const Case cases[] = {
      {"held as taken, no invoice yet", held(kTillAsOwn), true},
      {"held with the money written otherwise", held(R"([{"mode_of_payment":"Card","amount":"64.4","part_id":"part-1"}])"),
       true},
      {"carried by the bill's one invoice", invoiced(kTillAsOwn), true},
      {"the hub took the part itself in its invoice", invoiced("[]"), false},
      {"the invoice carries another device's share of it",
       invoiced(R"([{"mode_of_payment":"Card","amount":"64.40","part_id":"part-1","device_id":"dev-b"}])"), false},
      {"the invoice carries another amount", invoiced(R"([{"mode_of_payment":"Card","amount":"60.00","part_id":"part-1"}])"),
       false},
      {"the invoice carries another mode", invoiced(R"([{"mode_of_payment":"Cash","amount":"64.40","part_id":"part-1"}])"),
       false},
      {"the invoice carries it and more", invoiced(R"([{"mode_of_payment":"Card","amount":"64.40","part_id":"part-1"},)"
                                                    R"({"mode_of_payment":"Cash","amount":"1.00","part_id":"part-1"}])"),
       false},
      {"another device holds the part before the invoice",
       held("[]", R"([{"mode_of_payment":"Card","amount":"64.40","part_id":"part-1","device_id":"dev-b"}])"), false},
      {"the hub knows no payment of the part", BillProgress{}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(carries_share(c.hub, "part-1", mine), c.carried) << c.name;
  EXPECT_FALSE(carries_share(held(kTillAsOwn), "part-1", {})) << "no rows carry nothing";
}

}  // namespace
}  // namespace restaurant_core::store
