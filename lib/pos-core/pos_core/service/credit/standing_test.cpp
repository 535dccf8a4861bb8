/*
 * Checks the credit view, the approvals it calls for, the printable balance and the whole sale
 * check against rows stored for one customer. The table tests build a new fixture for each case,
 * let the case arrange its rows with ages counted back from the fixture's clock, and compare the
 * outcome with a figure worked out by hand. Amounts passed to the row helpers are minor units at
 * precision 2, so 9500 is 95.00, while server answers and sale amounts are decimal texts.
 */
#include "pos_core/service/credit/standing.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "pos_core/json/value.hpp"
#include "pos_core/service/approval_subjects.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/credit_rows.hpp"

namespace pos_core::service::credit {
namespace {

using approvals::ApprovalAction;
using std::chrono::seconds;

// The customer's rows, with the view built at precision 2.
class Standing : public tavelo_testing::CreditRows {
 public:
  using CreditRows::CreditRows;
  // A failed view is reported and replaced by an empty one, so the remaining cases still run.
  types::CreditView view(const std::optional<ServerCredit>& server = std::nullopt) {
    auto v = credit_view_of(conn(), keys(), 2, now(), server);
    EXPECT_TRUE(v) << v.error();
    return v ? *v : types::CreditView{};
  }
};

Decimal dec(std::string_view text) { return *Decimal::from_text(text); }

// The time of the figure is a fixed day, 20000 days after the clock's epoch. It plays no part in
// the amounts; a test that looks at `as_of` sets its own.
ServerCredit server(const char* outstanding, std::optional<const char*> limit) {
  ServerCredit s;
  s.outstanding = dec(outstanding);
  if (limit) s.limit = dec(*limit);
  s.as_of = clock::Instant{} + std::chrono::hours(24 * 20000);
  return s;
}

TEST(CreditStanding, ViewCases) {
  struct Case {
    const char* what;
    std::function<void(Standing&)> arrange;
    std::optional<ServerCredit> server;
    // The six values as JSON text, so an amount appears in quotes and a missing value as null.
    const char* want;  // limit outstanding available offline unknown creditEnabled
    // False leaves the customer without a server name, so the rows are found by the local id
    // alone.
    bool named = true;
  };
  const Case cases[] = {
      {"not known to the server: the pulled limit alone", [](Standing& s) { s.pulled(5000, seconds(10)); },
       std::nullopt, R"("50.00" null null true true null)", false},
      {"limit 100, owes 95, own unsynced 10: -5",
       [](Standing& s) {
         // 100.00 - 95.00 - 10.00 = -5.00: what is available is not cut off at 0.
         s.cached(9500, 10000, seconds(60));
         s.sale("inv-1", 1000, "queued");
       },
       std::nullopt, R"("100.00" "95.00" "-5.00" true false null)"},
      {"returns and cash receipts not handed on lower the own figure",
       [](Standing& s) {
         // The own figure is 30.00 sold - 5.00 returned - 7.00 cash received = 18.00, so 100.00 -
         // 20.00 - 18.00 = 62.00. The refused sale of 9.00 and the receipt of 40.00 that is not
         // cash change nothing.
         s.cached(2000, 10000, seconds(60));
         s.sale("inv-1", 3000, "queued");
         s.sale("ret-1", 500, "queued", true);
         s.sale("inv-2", 900, "refused");
         s.receipt("r-1", 700, true);
         s.receipt("r-2", 4000, false);
       },
       std::nullopt, R"("100.00" "20.00" "62.00" true false null)"},
      {"cached answer newer than the pull, without a limit: no limit",
       [](Standing& s) {
         // The answer is 60 s old and the pull 600 s, so the answer's missing limit replaces the
         // pulled 50.00. Nothing is available, yet unknown is false: no limit is a known state.
         s.pulled(5000, seconds(600));
         s.cached(100, std::nullopt, seconds(60));
       },
       std::nullopt, R"(null "1.00" null true false null)"},
      {"cached answer older than the pull: the pulled limit",
       [](Standing& s) {
         // The ages are swapped, so the pulled limit wins while the balance still comes from the
         // answer: 50.00 - 1.00 = 49.00.
         s.pulled(5000, seconds(60));
         s.cached(100, std::nullopt, seconds(600));
       },
       std::nullopt, R"("50.00" "1.00" "49.00" true false null)"},
      {"a server limit of 0 is no limit", [](Standing&) {}, server("12", "0"),
       R"(null "12.00" null false false null)"},
      {"a server limit that rounds to 0 is no limit", [](Standing&) {}, server("12", "0.001"),
       R"(null "12.00" null false false null)"},
      {"a fresh answer counts sales synced since", [](Standing& s) { s.sale("inv-1", 250, "queued"); },
       server("10", "30"), R"("30.00" "10.00" "17.50" false false null)"},
      {"paired till, the hub's figure 120 s old",
       [](Standing& s) {
         // Exactly 120 s still counts: 50.00 - 10.00 - 3.00 of the other tills = 37.00.
         s.cached(1000, 5000, seconds(5));
         s.paired(300, seconds(120));
       },
       std::nullopt, R"("50.00" "10.00" "37.00" true false null)"},
      {"paired till, the hub's figure 121 s old",
       [](Standing& s) {
         // One second more makes the hub's figure unknown. The limit and the balance still show,
         // but nothing is worked out from them.
         s.cached(1000, 5000, seconds(5));
         s.paired(300, seconds(121));
       },
       std::nullopt, R"("50.00" "10.00" null true true null)"},
      {"pending facility: the lower limit, enabled",
       [](Standing& s) {
         // The row holds 500.00 and the server says 300.00, so 300.00 holds. The customer shows as
         // enabled because of the pending change, not because of a stored flag.
         s.pulled(50000, seconds(1));
         s.facility_pending();
       },
       server("0", "300"), R"("300.00" "0.00" "300.00" false false true)"},
      {"pending facility without a server limit: the pulled one",
       [](Standing& s) {
         // The server's missing limit does not mean unlimited while the change is pending; the
         // 500.00 on the row applies.
         s.pulled(50000, seconds(1));
         s.facility_pending();
       },
       server("0", std::nullopt), R"("500.00" "0.00" "500.00" false false true)"},
      {"the customer's own flag", [](Standing& s) { s.exec("UPDATE customer SET credit_enabled = 0"); },
       std::nullopt, R"(null null null true false false)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own rows, so what one arranges cannot reach the next.
    Standing s(c.named ? std::optional<std::string>("CUST-1") : std::nullopt);
    c.arrange(s);
    const auto v = types::to_json(s.view(c.server));
    std::string got;
    for (const char* key : {"limit", "outstanding", "available", "offline", "unknown"})
      got += json::to_string(*v.find(key)) + " ";
    // The flag's key may be absent from the JSON, hence the check before it is read. The five keys
    // above are read unchecked and have to be there, as null if need be.
    got += v.find("creditEnabled") ? json::to_string(*v.find("creditEnabled")) : "null";
    EXPECT_EQ(got, c.want);
  }
}

// A server's figure stands at the server's time of it: one worked out a year
// (or hours) ago shows so, not as fresh. Without a readable server time it
// stands at its arrival.
TEST(CreditStanding, TheTimeAFigureStandsAt) {
  struct Case {
    const char* what;
    std::optional<std::string> server;
    std::string arrived;
    std::optional<std::string> want;
  };
  // Readable server times come out in one form, with milliseconds and Z, whatever form they came
  // in; the plain time is read without a shift. A server time ahead of the arrival is kept, not
  // cut back to it. The arrival is used only when the server's time is absent or unreadable.
  const Case cases[] = {
      {"a figure a year old", "2026-01-05T07:08:09.000Z", "2026-12-30T21:55:00.000Z", "2026-01-05T07:08:09.000Z"},
      {"its plain time", "2026-01-05 07:08:09", "2026-12-30T21:55:00.000Z", "2026-01-05T07:08:09.000Z"},
      {"worked out hours ago", "2026-12-30T16:40:00Z", "2026-12-30T21:55:00.000Z", "2026-12-30T16:40:00.000Z"},
      {"a server clock ahead", "2026-12-30T22:00:00.000Z", "2026-12-30T21:55:00.000Z", "2026-12-30T22:00:00.000Z"},
      {"the same time", "2026-12-30T21:55:00Z", "2026-12-30T21:55:00.000Z", "2026-12-30T21:55:00.000Z"},
      {"no server time", std::nullopt, "2026-12-30T21:55:00.000Z", "2026-12-30T21:55:00.000Z"},
      {"an unreadable server time", "soon", "2026-12-30T21:55:00.000Z", "2026-12-30T21:55:00.000Z"},
      {"an unreadable arrival", "2026-01-05T07:08:09.000Z", "", "2026-01-05T07:08:09.000Z"},
      {"neither", std::nullopt, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(figure_time(c.server, c.arrived), c.want);
  }

  // The views: a fresh answer and the cached one, of figures 359 days old.
  Standing s(std::string("CUST-1"));
  // The answer arrives now but its figure is 359 days old, and the view has to show the older
  // time.
  ServerCredit fresh = server("95", "100");
  fresh.as_of = s.now() - std::chrono::hours(24 * 359);
  EXPECT_EQ(s.view(fresh).as_of, clock::iso(s.now() - std::chrono::hours(24 * 359)));
  s.cached(9500, 10000, seconds(60));
  // Only the server's time is moved back; the row's arrival stays 60 s ago. A view that showed the
  // arrival would look fresh and fail here.
  s.exec("UPDATE customer_credit SET fetched_at = '2025-01-11T07:08:09.000Z'");
  EXPECT_EQ(s.view().as_of, "2025-01-11T07:08:09.000Z");
}

TEST(CreditStanding, NeededApprovals) {
  approvals::ApprovalPolicy both, over_only, none;
  // The sale approval is listed first here, while the expected results put the over-limit one
  // first: the order comes from the function, not from the policy.
  both.required = {ApprovalAction::CreditSale, ApprovalAction::CreditOverLimit};
  over_only.required = {ApprovalAction::CreditOverLimit};
  types::CreditView limited;
  limited.limit_minor = 10000;
  limited.available_minor = -500;
  types::CreditView room = limited;
  // With 3.00 available, an amount of 300 is not over and 301 is; the cases test both sides of
  // that edge.
  room.available_minor = 300;
  types::CreditView unknown = limited;
  // A limit without an available amount is the state of a view whose balance or other tills'
  // figure is unknown.
  unknown.available_minor.reset();
  const types::CreditView unlimited;
  using V = std::vector<ApprovalAction>;
  struct Case {
    const char* what;
    const types::CreditView* view;
    std::int64_t amount;
    const approvals::ApprovalPolicy* policy;
    V want;
  };
  const Case cases[] = {
      {"0.01 over a negative availability", &limited, 1, &both, {ApprovalAction::CreditOverLimit, ApprovalAction::CreditSale}},
      {"equal to what is available is not over", &room, 300, &both, {ApprovalAction::CreditSale}},
      {"one minor unit more is over", &room, 301, &over_only, {ApprovalAction::CreditOverLimit}},
      {"unknown availability is over", &unknown, 1, &over_only, {ApprovalAction::CreditOverLimit}},
      {"no limit: only the sale approval", &unlimited, 1000000, &both, {ApprovalAction::CreditSale}},
      {"nothing on account", &limited, 0, &both, {}},
      {"a policy asking nothing", &limited, 500, &none, {}},
  };
  // The comparison includes the order of the approvals, not just which ones are present.
  for (const auto& c : cases) EXPECT_EQ(needed_approvals(*c.view, c.amount, *c.policy), c.want) << c.what;
}

TEST(CreditStanding, PrintableBalance) {
  struct Case {
    const char* what;
    std::function<void(Standing&)> arrange;
    std::optional<std::int64_t> want;
  };
  // Apart from the first case, each starts from a cached balance of 42.00 and adds at most one
  // thing that could make it incomplete. Ages of 300 s and 301 s sit on either side of the limit.
  const Case cases[] = {
      {"no cached answer", [](Standing&) {}, std::nullopt},
      {"fresh and complete", [](Standing& s) { s.cached(4200, 10000, seconds(300)); }, 4200},
      {"301 s old", [](Standing& s) { s.cached(4200, 10000, seconds(301)); }, std::nullopt},
      {"one card receipt unsent",
       [](Standing& s) {
         // A card receipt leaves the available amount of the view alone, but it is enough to hold
         // back the printed balance.
         s.cached(4200, 10000, seconds(10));
         s.receipt("r-1", 100, false);
       },
       std::nullopt},
      {"one sale unsynced",
       [](Standing& s) {
         s.cached(4200, 10000, seconds(10));
         s.sale("inv-1", 100, "queued");
       },
       std::nullopt},
      {"a refused sale does not count",
       [](Standing& s) {
         // A refused sale is not waiting to reach the server, so the balance is complete without
         // it.
         s.cached(4200, 10000, seconds(10));
         s.sale("inv-1", 100, "refused");
       },
       4200},
      {"the hub's figure unknown on a paired till",
       [](Standing& s) {
         // The stored amount is 0 but 500 s old. It counts as unknown, not as zero, so nothing may
         // be printed.
         s.cached(4200, 10000, seconds(10));
         s.paired(0, seconds(500));
       },
       std::nullopt},
      {"the hub's figure known and 0", [](Standing& s) {
         s.cached(4200, 10000, seconds(10));
         s.paired(0, seconds(30));
       },
       4200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Standing s;
    c.arrange(s);
    auto got = printable_balance(s.conn(), s.keys(), 2, s.now());
    // A failure and a withheld balance differ: the outer result has to succeed even where the
    // expected balance is none.
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.want);
  }
}

// The checks of a sale on account, over the stored outlet.
TEST(CreditStanding, SaleOnAccount) {
  struct Case {
    const char* what;
    const char* credit;  // the "credit" block
    const char* approvals;
    std::optional<std::string> customer;
    const char* on_account;
    const char* due;
    std::vector<approvals::Approval> taken;
    // None means that the sale passes.
    std::optional<CoreError> refusal;
  };
  // Made for customer CUST-1 and 0.01, so the approval cases must use that same amount for the
  // subject to match.
  const auto subject = approvals::subject::credit("CUST-1", dec("0.01"));
  const char* on = R"({"enabled":true})";
  const char* sale_needs = R"({"approver_roles":["Manager"],"required":["credit_sale"]})";
  // An empty list asks for nothing, unlike a missing approvals section, under which going over the
  // limit does need an approval.
  const char* nothing = R"({"approver_roles":["Manager"],"required":[]})";
  const Case cases[] = {
      {"selling on account off", R"({"enabled":false})", nothing, "c-1", "1", "5", {},
       error::validation("Selling on account is not switched on for this outlet")},
      {"no customer", on, nothing, "  ", "1", "5", {}, error::validation("Choose the customer who buys on account")},
      {"unknown customer", on, nothing, "c-9", "1", "5", {}, error::not_found("Customer not found")},
      {"more than is due", on, nothing, "c-1", "5.01", "5", {},
       error::validation("The amount on account is more than is due")},
      {"equal to the due passes", on, nothing, "c-1", "5", "5", {}, std::nullopt},
      {"no approvals section: over the limit asks", on, nullptr, "c-1", "0.01", "5", {},
       error::approval_required("credit_over_limit", subject)},
      {"the sale approval missing", on, sale_needs, "c-1", "0.01", "5", {},
       error::approval_required("credit_sale", subject)},
      {"the sale approval taken", on, sale_needs, " c-1 ", "0.01", "5",
       {{ApprovalAction::CreditSale, subject, "omar", "t"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Standing s;
    // 95.00 owed of 100.00 and 10.00 unsynced leave -5.00, so an amount above 0 is over the limit
    // in each case. Where the list names only the sale approval, or nothing, being over is not
    // asked about.
    s.cached(9500, 10000, seconds(60));
    s.sale("inv-1", 1000, "queued");
    // The profile has to be stored before it is loaded below, because the case's credit and
    // approvals blocks reach the check only through it.
    tavelo_testing::cache_profile(s.conn(), s.now(), 2, [&](json::Value& raw) {
      raw.set("credit", *json::parse(c.credit));
      raw.set("approvals", c.approvals ? *json::parse(c.approvals) : json::Value());
    });
    auto profile = repo::profile::load(s.conn());
    ASSERT_TRUE(profile && *profile);
    // A new gate for each case, so the list of approvals used starts empty.
    approvals::PriceGate gate(**profile, c.taken, types::CartInput{});
    auto got = check_sale_on_account(s.conn(), **profile, c.customer, dec(c.on_account), dec(c.due), s.now(), gate);
    if (c.refusal) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *c.refusal);
    } else {
      ASSERT_TRUE(got) << got.error();
      // Still -5.00 after a sale of 5.00 passes: the view returned does not include the sale being
      // checked.
      EXPECT_EQ(got->available, "-5.00");
      // The approval taken is marked as used, and a case that took none leaves the list empty.
      EXPECT_EQ(gate.used(), c.taken);
    }
  }
}

}  // namespace
}  // namespace pos_core::service::credit
