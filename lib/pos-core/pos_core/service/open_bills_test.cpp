/*
 * Runs the open bills code against rows arranged in a test database and compares the outcome as
 * short text. Each work case starts from a fresh CreditRows, fills in sales, returns, payments or
 * cached server rows, and states the bills, unsynced sum and advance it expects. Further tests
 * cover the conversion of a server answer, the reading of payload amounts and the customer lookup.
 * Times are given as an age, so a larger number of seconds lies further back.
 */
#include "pos_core/service/open_bills.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "tavelo_testing/credit_rows.hpp"

namespace pos_core::service::open_bills {
namespace {

using std::chrono::seconds;
using tavelo_testing::CreditRows;

// "key=outstanding" of each bill, then "| unsynced advance".
std::string shown(const OpenBillsWork& w) {
  std::string out;
  // A "p" straight after the amount marks a pending bill, as in "local:inv-1=1000p". With no bills
  // the text starts at the bar.
  for (const auto& b : w.bills) out += b.key + "=" + std::to_string(b.outstanding_minor) + (b.pending ? "p " : " ");
  return out + "| " + std::to_string(w.unsynced_minor) + " " + std::to_string(w.unsent_advance_minor);
}

TEST(OpenBills, WorkCases) {
  struct Case {
    const char* what;
    std::function<void(CreditRows&)> arrange;
    bool all_receipts;
    const char* want;
  };
  const Case cases[] = {
      {"nothing cached: only own sales not synced or without a server name",
       [](CreditRows& r) {
         // With no cached head there is no cutoff, so inv-2, synced and named, is left out, while
         // inv-3 stays because it has no server name. The server total is 0, which makes the whole
         // 1300 unsynced.
         r.sale("inv-1", 1000, "queued");
         r.sale("inv-2", 400, "synced", false, "SINV-2", r.at(seconds(10)));
         r.sale("inv-3", 300, "synced");
         r.sale("inv-4", 900, "refused");
       },
       false, "local:inv-1=1000p local:inv-3=300p | 1300 0"},
      {"a sale synced after the list was fetched is listed once",
       [](CreditRows& r) {
         // The sale was synced 10 seconds ago, after the list of 60 seconds ago, so the query
         // returns it and only the listed check prevents a second row.
         r.listed_head(3000, seconds(60));
         r.listed_bill("SINV-1", "SINV-1", "inv-1", 3000);
         r.sale("inv-1", 3000, "synced", false, "SINV-1", r.at(seconds(10)));
       },
       false, "SINV-1=3000 | 0 0"},
      {"a synced return does not lower a server bill, an unsynced one does",
       [](CreditRows& r) {
         // Only the queued 200 comes off, even though ret-1 is itself older than the list: 3000 -
         // 200 = 2800, and 2800 - 3000 = -200 unsynced.
         r.listed_head(3000, seconds(60));
         r.listed_bill("SINV-1", "SINV-1", "inv-1", 3000);
         r.sale("inv-1", 3000, "synced", false, "SINV-1", r.at(seconds(120)));
         r.sale("ret-1", 500, "synced", true, "SRET-1", r.at(seconds(90)), "inv-1");
         r.sale("ret-2", 200, "queued", true, std::nullopt, std::nullopt, "inv-1");
       },
       false, "SINV-1=2800 | -200 0"},
      {"both returns lower an own pending bill",
       [](CreditRows& r) {
         // No server figure holds the synced return here, so both count: 1000 - 300 - 200 = 500.
         r.sale("inv-1", 1000, "queued");
         r.sale("ret-1", 300, "synced", true, "SRET-1", r.at(seconds(5)), "inv-1");
         r.sale("ret-2", 200, "queued", true, std::nullopt, std::nullopt, "inv-1");
       },
       false, "local:inv-1=500p | 500 0"},
      {"a bill taken to 0 by returns leaves before payments are spread",
       [](CreditRows& r) {
         // The return clears inv-1 completely, so the whole payment of 300 goes to inv-2: 700 -
         // 300 = 400.
         r.sale("inv-1", 500, "queued");
         r.sale("ret-1", 500, "queued", true, std::nullopt, std::nullopt, "inv-1");
         r.sale("inv-2", 700, "queued");
         r.receipt("rc-1", 300, true);
       },
       false, "local:inv-2=400p | 400 0"},
      {"an unsent card payment does not lower the bills", [](CreditRows& r) {
         // Same rows as the next case; only all_receipts differs, which decides whether a payment
         // that is not cash is replayed.
         r.sale("inv-1", 1000, "queued");
         r.receipt("rc-1", 300, false);
       },
       false, "local:inv-1=1000p | 1000 0"},
      {"but does for a new payment's plan", [](CreditRows& r) {
         r.sale("inv-1", 1000, "queued");
         r.receipt("rc-1", 300, false);
       },
       true, "local:inv-1=700p | 700 0"},
      {"a payment sent before the list was fetched is not taken off again",
       [](CreditRows& r) {
         // The 400 was sent 120 seconds ago, before the fetch, and is taken as counted. Only the
         // 300 sent after it comes off.
         r.listed_head(1000, seconds(60));
         r.listed_bill("SINV-1", "SINV-1", "inv-1", 1000);
         r.receipt("rc-old", 400, true, r.at(seconds(120)));
         r.receipt("rc-new", 300, true, r.at(seconds(10)));
       },
       false, "SINV-1=700 | -300 0"},
      {"a payment larger than all bills leaves an advance", [](CreditRows& r) {
         // The payment clears the bill of 500 and leaves 300 over. The bill is erased, so the
         // unsynced sum is 0 and not negative.
         r.sale("inv-1", 500, "queued");
         r.receipt("rc-1", 800, true);
       },
       false, "| 0 300"},
      {"a ticked payment goes to its bill", [](CreditRows& r) {
         // The tick names the bill by its key, "local:" form included, and the older inv-1 stays
         // untouched.
         r.sale("inv-1", 500, "queued");
         r.sale("inv-2", 500, "queued");
         r.receipt("rc-1", 300, true, std::nullopt, R"(["local:inv-2"])");
       },
       false, "local:inv-1=500p local:inv-2=200p | 700 0"},
      {"a pending server row keeps its name as key and counts as pending",
       [](CreditRows& r) {
         // The row without a server name is outside the server total, so 1250 - 1000 = 250 is
         // unsynced.
         r.listed_head(1000, seconds(60));
         r.listed_bill("SINV-1", "SINV-1", std::nullopt, 1000);
         r.listed_bill("SINV-P", std::nullopt, "x-1", 250);
       },
       false, "SINV-1=1000 SINV-P=250p | 250 0"},
      {"other tills' bills on the outlet hub",
       [](CreditRows& r) {
         // b-1 owes 250 less the returned 100. b-3 has unreadable text and is listed at its total,
         // while b-2 with zero, b-4 with no amount and the refused b-5 do not appear.
         r.branch("b-1", "till-2", false, "queued", R"({"on_account":"2.50","pos_profile":"Riyadh"})");
         r.branch("b-2", "till-2", false, "queued", R"({"on_account":0})");
         r.branch("b-3", "till-2", false, "queued", R"({"on_account":"x"})");
         r.branch("b-4", "till-2", false, "queued", R"({})");
         r.branch("b-5", "till-2", false, "refused", R"({"on_account":"5"})");
         r.branch("br-1", "till-2", true, "queued", R"({"credit_offset":"1.00"})", "b-1");
       },
       false, "local:b-1=150p local:b-3=2000p | 2150 0"},
      {"a paired till reads no branch bills",
       [](CreditRows& r) {
         // Pairing makes this till a reader of its own rows only, so the same kind of branch row
         // gives an empty list.
         r.paired(0, seconds(1));
         r.branch("b-1", "till-2", false, "queued", R"({"on_account":"2.50"})");
       },
       false, "| 0 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CreditRows r;
    c.arrange(r);
    // No server list is passed, so work reads the head and bills the case has cached.
    auto w = work(r.conn(), r.keys(), 2, std::nullopt, c.all_receipts);
    ASSERT_TRUE(w) << w.error();
    EXPECT_EQ(shown(*w), c.want);
  }
}

TEST(OpenBills, AnswerRows) {
  erp::wire::OpenInvoicesAnswer a;
  a.outstanding = *Decimal::from_text("12.345");
  a.advance = *Decimal::from_text("1");
  a.more = true;
  a.as_of = "2026-01-05 10:00:00";
  erp::wire::OpenInvoiceRow named;
  named.name = "SINV-1";
  named.grand_total = *Decimal::from_text("20");
  named.outstanding = *Decimal::from_text("7.5");
  // The rows are copied from one another, so each differs from the one before only in the fields
  // set next.
  erp::wire::OpenInvoiceRow pending = named;
  pending.name = "SINV-P";
  pending.pending = true;
  erp::wire::OpenInvoiceRow local = named;
  local.name.reset();
  local.local_id = "L-1";
  erp::wire::OpenInvoiceRow neither = local;
  neither.local_id.reset();
  a.invoices = {named, pending, local, neither};
  auto rows = answer_rows(a, 2, "2026-01-05T10:00:01.000Z");
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_TRUE(rows->head);
  EXPECT_EQ(rows->head->outstanding_minor, 1234);  // half to even
  EXPECT_EQ(rows->head->advance_minor, 100);
  EXPECT_TRUE(rows->head->more);
  EXPECT_EQ(rows->head->fetched_at, "2026-01-05T10:00:01.000Z");
  // Four rows go in; the one with neither name nor local id is dropped.
  ASSERT_EQ(rows->bills.size(), 3u);
  EXPECT_EQ(rows->bills[0].key, "SINV-1");
  EXPECT_EQ(rows->bills[0].name, "SINV-1");
  EXPECT_EQ(rows->bills[0].outstanding_minor, 750);
  EXPECT_EQ(rows->bills[1].key, "SINV-P");
  EXPECT_FALSE(rows->bills[1].name);
  EXPECT_EQ(rows->bills[2].key, "local:L-1");

  // 10^20 at two decimals is 10^22 minor units, far past what 64 bits can hold, so the conversion
  // fails and its error is passed on unchanged.
  a.outstanding = *Decimal::from_text("100000000000000000000");
  EXPECT_EQ(answer_rows(a, 2, "t").error(), error::validation("amount out of range"));
}

TEST(OpenBills, PayloadAmountAndResolve) {
  struct Case {
    const char* payload;
    const char* want;  // "none", "dec:<text>" or "text:<text>"
  };
  // Blank text, null, a boolean, a missing member and a payload that is an array all read as none;
  // only nonblank text that is no decimal comes back as text.
  const Case cases[] = {{R"({"a":"2.50"})", "dec:2.50"}, {R"({"a":12.5})", "dec:12.5"}, {R"({"a":" 3 "})", "dec:3"},
                        {R"({"a":"x"})", "text:x"},       {R"({"a":"  "})", "none"},      {R"({"a":null})", "none"},
                        {R"({"a":true})", "none"},        {R"({})", "none"},              {R"(["a"])", "none"}};
  for (const auto& c : cases) {
    const auto v = payload_amount(*json::parse(c.payload), "a");
    std::string got = "none";
    if (const auto* d = std::get_if<Decimal>(&v)) got = "dec:" + d->to_string();
    if (const auto* t = std::get_if<std::string>(&v)) got = "text:" + *t;
    EXPECT_EQ(got, c.want) << c.payload;
  }
  CreditRows r;
  // The blanks around the name check that the text is trimmed before the lookup.
  EXPECT_EQ(resolve(r.conn(), " CUST-1 ")->local_id, "c-1");
  EXPECT_EQ(resolve(r.conn(), "c-1")->local_id, "c-1");
  EXPECT_EQ(resolve(r.conn(), "nobody").error(), error::not_found("Customer not found"));
}

}  // namespace
}  // namespace pos_core::service::open_bills
