// Seeded House Account customers with the till's answers, one JSON object
// per line, for the cross-check that recomputes them on its own:
//
//   credit_cases COUNT SEED
//
// Each case is one customer on a till database: the server's last list of
// its open bills (named and pending rows, or no list at all), this till's
// sales and returns on account in every sync state, synced before or after
// the list was fetched, other tills' bills and returns as the outlet hub
// keeps them, and payments on account not yet handed on (cash or card, sent
// before or after the list, with or without ticked bills), at a precision
// of 0 to 3. "result" holds the open bills as the account shows them and as
// a new payment's plan sees them, the plan of a new payment and one
// receipt's balance and advance.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/service/open_bills.hpp"
#include "pos_core/service/receipt_plan.hpp"
#include "pos_core/service/receipt_views.hpp"
#include "pos_core/service/required_text.hpp"
#include "tavelo_testing/credit_rows.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"

namespace {

namespace json = pos_core::json;
namespace ob = pos_core::service::open_bills;
using std::chrono::seconds;

// The list is fetched 60 s ago; "before" and "after" are on either side.
constexpr seconds kFetched{60};
// These are ages counted back from now, so the larger one is the earlier moment: 120 s ago lies
// before the fetch at 60 s ago, and 10 s ago lies after it.
constexpr seconds kBefore{120};
constexpr seconds kAfter{10};

// One engine feeds every draw, so a draw added, dropped or moved changes everything drawn after
// it, in this case and in later ones. A seed repeats its cases only with the same standard
// library, which decides how its distributions use the engine.
class Cases {
 public:
  explicit Cases(std::uint64_t seed) : rng_(seed) {}

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // Draws an amount in minor units. One draw in ten is 0 to 3, one in ten goes up to 10^12, and
  // the rest stay within 5,000 major units: at precision 2 the scale is 100, so 1 to 500,000.
  // Callers must allow for zero.
  std::int64_t amount(std::uint32_t precision) {
    std::int64_t scale = 1;
    for (std::uint32_t i = 0; i < precision; ++i) scale *= 10;
    switch (pick(0, 9)) {
      case 0: return pick(0, 3);
      case 1: return std::uniform_int_distribution<std::int64_t>(1, 1'000'000'000'000)(rng_);
      default: return std::uniform_int_distribution<std::int64_t>(1, 5'000 * scale)(rng_);
    }
  }

  // Where a sync time or a first sending lies: none, before or after the list.
  std::optional<seconds> when() {
    switch (pick(0, 2)) {
      case 0: return std::nullopt;
      case 1: return kBefore;
      default: return kAfter;
    }
  }

 private:
  std::mt19937_64 rng_;
};

// Ages go out in whole seconds and not as timestamps, so a line doesn't depend on when it was
// made. The reader has to compare them with the fetch age of 60, which isn't written in the line.
json::Value age_json(const std::optional<seconds>& s) {
  return s ? json::Value(static_cast<long long>(s->count())) : json::Value(nullptr);
}

json::Value text_or_null(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(nullptr); }

json::Value bills_json(const ob::OpenBillsWork& w) {
  json::Value bills = json::Value::array();
  for (const auto& b : w.bills) {
    json::Value row = json::Value::array();
    row.push(b.key);
    row.push(static_cast<long long>(b.outstanding_minor));
    row.push(b.pending);
    bills.push(std::move(row));
  }
  json::Value out = json::Value::object();
  out.push_member("bills", std::move(bills));
  out.push_member("unsynced", static_cast<long long>(w.unsynced_minor));
  out.push_member("advance", static_cast<long long>(w.unsent_advance_minor));
  return out;
}

// Gives the value or ends the program with status 1. The reference points into the Result; a
// temporary Result dies with the full expression, so callers use the value at once or copy it, as
// the plan and the profile are below.
template <class R>
const R& must(const pos_core::Result<R>& r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "credit_cases: %s: %s\n", what, r.error().message.c_str());
    std::exit(1);
  }
  return *r;
}

// Draws one case, writing every row twice as it goes: into the database and into the JSON. The two
// must stay in step, since the cross-check works from the JSON. The service calls come last, once
// all rows are committed.
json::Value one_case(tavelo_testing::CreditRows& rows, Cases& g, long n) {
  const auto precision = static_cast<std::uint32_t>(g.pick(0, 3));
  rows.exec("BEGIN");
  // The database is shared by all cases, so these tables are emptied first; a row left behind
  // could count in the result but be absent from the JSON.
  for (const char* table : {"sales_invoice", "account_receipt", "customer_open_invoice", "customer_open_invoice_head",
                            "branch_invoice"})
    rows.exec(fmt::format("DELETE FROM {}", table));
  json::Value c = json::Value::object();
  c.push_member("precision", static_cast<long long>(precision));
  std::vector<std::string> keys;  // every key a payment may tick

  // Own sales first (their ids are what listed and returned rows name).
  std::vector<std::string> sale_ids;
  json::Value sales = json::Value::array();
  static const char* const kStates[] = {"queued", "synced", "synced", "refused", "error", "at_hub"};
  const int sale_count = g.pick(0, 5);
  for (int i = 0; i < sale_count; ++i) {
    const std::string id = fmt::format("s-{:02}", i);
    const std::string state = kStates[g.pick(0, 5)];
    std::optional<std::string> name;
    // A synced sale has a name without exception; in the other states one sale in six gets one.
    if (state == "synced" || g.pick(0, 5) == 0) {
      // Some under a name the server's list may hold too (once each).
      name = fmt::format("SINV-{}", g.pick(0, 5));
      // Two names in three are replaced by one that no list row has, and so is a name already in
      // use: if sale 3 draws SINV-2 and keys holds it, the sale becomes SINV-L03. List rows stop
      // at SINV-4, so a kept SINV-5 meets none.
      if (g.pick(0, 2) != 0 || std::find(keys.begin(), keys.end(), *name) != keys.end())
        name = fmt::format("SINV-L{:02}", i);
    }
    // Drawn without regard to the state, so a queued sale may carry a sync time and a synced one
    // may lack it.
    auto synced = g.when();
    const std::int64_t amount = g.amount(precision);
    rows.sale(id, amount, state, false, name, synced ? std::optional(rows.at(*synced)) : std::nullopt);
    json::Value s = json::Value::object();
    s.push_member("id", id);
    s.push_member("amount", static_cast<long long>(amount));
    s.push_member("state", state);
    s.push_member("name", text_or_null(name));
    s.push_member("synced", age_json(synced));
    s.push_member("return", false);
    s.push_member("against", nullptr);
    sales.push(std::move(s));
    sale_ids.push_back(id);
    keys.push_back(name ? *name : "local:" + id);
  }
  // A return needs a sale to point at. Without this guard the index range below would be 0 to -1,
  // which the distribution doesn't allow.
  const int return_count = sale_ids.empty() ? 0 : g.pick(0, 3);
  for (int i = 0; i < return_count; ++i) {
    const std::string id = fmt::format("t-{:02}", i);
    const std::string state = kStates[g.pick(0, 5)];
    const std::string against = sale_ids[static_cast<std::size_t>(g.pick(0, static_cast<int>(sale_ids.size()) - 1))];
    auto synced = g.when();
    // Half the returns are small, 0 to 2,000 minor units. Nothing ties the amount to the sale, so
    // a return can exceed what it is against, and several can share one sale.
    const std::int64_t amount = g.pick(0, 1) ? g.amount(precision) : g.pick(0, 2000);
    rows.sale(id, amount, state, true, std::nullopt, synced ? std::optional(rows.at(*synced)) : std::nullopt, against);
    json::Value s = json::Value::object();
    s.push_member("id", id);
    s.push_member("amount", static_cast<long long>(amount));
    s.push_member("state", state);
    s.push_member("name", nullptr);
    s.push_member("synced", age_json(synced));
    s.push_member("return", true);
    s.push_member("against", against);
    sales.push(std::move(s));
  }
  c.push_member("sales", std::move(sales));

  // The server's list: named bills, pending rows, some of them this till's.
  const bool listed = g.pick(0, 3) != 0;
  // No list and an empty list are different cases: listed can be true while server is an empty
  // array, because the head is written even when no bill follows.
  c.push_member("listed", listed);
  json::Value server = json::Value::array();
  if (listed) {
    rows.listed_head(0, kFetched);
    std::vector<std::string> listed_keys;
    const int count = g.pick(0, 5);
    for (int i = 0; i < count; ++i) {
      std::optional<std::string> local_id;
      // A row may point at this till's sale or at another till's bill. The hub's bills are drawn
      // later, so the id may name one that ends up absent from them.
      if (!sale_ids.empty() && g.pick(0, 2) == 0)
        local_id = sale_ids[static_cast<std::size_t>(g.pick(0, static_cast<int>(sale_ids.size()) - 1))];
      else if (g.pick(0, 4) == 0)
        local_id = fmt::format("b-{:02}", g.pick(0, 2));
      const bool pending = g.pick(0, 3) == 0;
      std::string key = fmt::format("SINV-{}", i);
      // A pending row needs a local id that no earlier row has as its key; otherwise it turns into
      // a named row. So keys stay unique within the list: a second pending row for s-00 at i = 1
      // becomes SINV-1. The flag isn't stored; only the key and the missing name show it.
      if (pending && local_id && std::find(listed_keys.begin(), listed_keys.end(), "local:" + *local_id) == listed_keys.end())
        key = "local:" + *local_id;
      std::optional<std::string> name;
      if (key.starts_with("SINV-")) name = key;
      const std::int64_t outstanding = g.pick(0, 6) == 0 ? 0 : g.amount(precision);
      rows.listed_bill(key, name, local_id, outstanding);
      json::Value b = json::Value::object();
      b.push_member("key", key);
      b.push_member("name", text_or_null(name));
      b.push_member("local_id", text_or_null(local_id));
      b.push_member("outstanding", static_cast<long long>(outstanding));
      server.push(std::move(b));
      keys.push_back(key);
      listed_keys.push_back(key);
    }
  }
  c.push_member("server", std::move(server));

  // Other tills' bills and returns as the outlet hub keeps them.
  json::Value branch = json::Value::array();
  const int branch_count = g.pick(0, 3);
  for (int i = 0; i < branch_count; ++i) {
    const std::string id = fmt::format("b-{:02}", i);
    const std::string state = g.pick(0, 4) == 0 ? "refused" : "queued";
    std::optional<std::string> on_account;
    // Covers a payload without the amount, text that isn't a number, a zero and a blank; three
    // draws in seven give a real amount of 1 to 3,000 minor units.
    switch (g.pick(0, 6)) {
      case 0: break;
      case 1: on_account = "x"; break;
      case 2: on_account = "0"; break;
      case 3: on_account = " "; break;
      default: on_account = pos_core::money::fmt_minor(g.pick(1, 3000), precision); break;
    }
    json::Value payload = json::Value::object();
    if (on_account) payload.push_member("on_account", *on_account);
    rows.branch(id, "till-2", false, state, json::to_string(payload));
    json::Value b = json::Value::object();
    b.push_member("id", id);
    b.push_member("state", state);
    b.push_member("on_account", text_or_null(on_account));
    b.push_member("return", false);
    b.push_member("against", nullptr);
    branch.push(std::move(b));
    keys.push_back("local:" + id);
  }
  // Bill ids run without gaps from b-00, so any number below branch_count names a bill that exists
  // in this case.
  const int branch_returns = branch_count == 0 ? 0 : g.pick(0, 2);
  for (int i = 0; i < branch_returns; ++i) {
    const std::string id = fmt::format("br-{:02}", i);
    const std::string state = g.pick(0, 4) == 0 ? "refused" : "queued";
    const std::string against = fmt::format("b-{:02}", g.pick(0, branch_count - 1));
    // The optional always holds a value, which the two dereferences below rely on. One in six is
    // text that isn't a number; the others are not limited by the bill's own amount.
    const std::optional<std::string> offset =
        g.pick(0, 5) == 0 ? std::optional<std::string>("n/a")
                          : std::optional<std::string>(pos_core::money::fmt_minor(g.pick(0, 1500), precision));
    json::Value payload = json::Value::object();
    payload.push_member("credit_offset", *offset);
    rows.branch(id, "till-2", true, state, json::to_string(payload), against);
    json::Value b = json::Value::object();
    b.push_member("id", id);
    b.push_member("state", state);
    b.push_member("credit_offset", *offset);
    b.push_member("return", true);
    b.push_member("against", against);
    branch.push(std::move(b));
  }
  c.push_member("branch", std::move(branch));

  // Payments on account not yet handed on.
  auto ticks = [&] {
    std::vector<std::string> out;
    // Draws with replacement, so one key can be ticked twice. One tick in five, or every tick when
    // keys is empty, is SINV-X0 or SINV-X1, which no bill in the case carries.
    const int count = g.pick(0, 4);
    for (int i = 0; i < count; ++i) {
      if (!keys.empty() && g.pick(0, 4) != 0)
        out.push_back(keys[static_cast<std::size_t>(g.pick(0, static_cast<int>(keys.size()) - 1))]);
      else
        out.push_back(fmt::format("SINV-X{}", g.pick(0, 1)));
    }
    return out;
  };
  json::Value receipts = json::Value::array();
  const int receipt_count = g.pick(0, 4);
  for (int i = 0; i < receipt_count; ++i) {
    const std::string id = fmt::format("r-{:02}", i);
    const bool cash = g.pick(0, 2) != 0;
    const auto sent = g.when();
    const std::int64_t amount = std::max<std::int64_t>(1, g.amount(precision));
    std::optional<std::vector<std::string>> ticked;
    // No ticks and an empty tick list stay apart: the first is stored as no value and written as
    // null, the second is an empty array in both places.
    if (g.pick(0, 2) == 0) ticked = ticks();
    std::optional<std::string> invoices;
    if (ticked) {
      json::Value list = json::Value::array();
      for (const auto& k : *ticked) list.push(k);
      invoices = json::to_string(list);
    }
    rows.receipt(id, amount, cash, sent ? std::optional(rows.at(*sent)) : std::nullopt, invoices);
    json::Value r = json::Value::object();
    r.push_member("amount", static_cast<long long>(amount));
    r.push_member("cash", cash);
    r.push_member("sent", age_json(sent));
    json::Value t = json::Value::array();
    if (ticked)
      for (const auto& k : *ticked) t.push(k);
    r.push_member("ticked", ticked ? std::move(t) : json::Value(nullptr));
    receipts.push(std::move(r));
  }
  c.push_member("receipts", std::move(receipts));
  rows.exec("COMMIT");
  // This outlives the case, so the profile is cached for the first case and then only when the
  // precision changes: 2, 2, 0 caches twice. It fits one database per run; a second one would need
  // its own marker.
  static std::optional<std::uint32_t> cached_precision;
  if (cached_precision != precision) tavelo_testing::cache_profile(rows.conn(), rows.now(), precision);
  cached_precision = precision;

  // A new payment and one receipt of it as the till shows it.
  const std::int64_t pay = g.pick(0, 9) == 0 ? g.pick(-2, 0) : g.amount(precision);
  const std::vector<std::string> pay_ticks = g.pick(0, 1) ? ticks() : std::vector<std::string>{};
  json::Value pay_json = json::Value::object();
  pay_json.push_member("amount", static_cast<long long>(pay));
  json::Value pt = json::Value::array();
  for (const auto& k : pay_ticks) pt.push(k);
  pay_json.push_member("ticked", std::move(pt));
  std::optional<std::int64_t> previous;
  if (g.pick(0, 3) != 0) previous = g.pick(0, 1) ? g.amount(precision) : -g.amount(precision);
  pay_json.push_member("previous", previous ? json::Value(static_cast<long long>(*previous)) : json::Value(nullptr));
  c.push_member("payment", std::move(pay_json));

  json::Value result = json::Value::object();
  result.push_member("account", bills_json(must(ob::work(rows.conn(), rows.keys(), precision, std::nullopt, false),
                                                "open bills")));
  result.push_member("for_plan", bills_json(must(ob::work(rows.conn(), rows.keys(), precision, std::nullopt, true),
                                                 "open bills with every payment")));
  const auto plan = must(pos_core::service::receipts::plan(rows.conn(), rows.keys(), pay, pay_ticks), "plan");
  // An empty plan is an answer and is written as null; a failed call has already ended the program
  // in must().
  if (!plan) {
    result.push_member("plan", nullptr);
  } else {
    json::Value p = json::Value::object();
    json::Value plan_rows = json::Value::array();
    for (const auto& r : plan->rows) {
      json::Value row = json::Value::array();
      row.push(r.key);
      row.push(static_cast<long long>(r.allocated_minor));
      row.push(static_cast<long long>(r.left_minor));
      plan_rows.push(std::move(row));
    }
    p.push_member("rows", std::move(plan_rows));
    p.push_member("advance", static_cast<long long>(plan->advance_minor));
    json::Value skipped = json::Value::array();
    for (const auto& s : plan->skipped) skipped.push(s);
    p.push_member("skipped", std::move(skipped));
    result.push_member("plan", std::move(p));
  }
  // For a payment of zero or less the view member is left out altogether, not set to null.
  if (pay > 0) {
    pos_core::repo::account_receipt::ReceiptRow row;
    row.local_id = fmt::format("view-{}", n);
    row.customer_key = "CUST-1";
    row.customer_name = "Ali";
    row.mode_of_payment = "Cash";
    row.amount_minor = pay;
    row.currency_precision = precision;
    row.previous_balance_minor = previous;
    const auto profile = must(pos_core::service::require_profile(rows.conn()), "profile");
    const auto v = pos_core::service::receipts::view(profile, row);
    json::Value view = json::Value::object();
    view.push_member("amount", v.amount);
    view.push_member("balance", text_or_null(v.balance));
    view.push_member("advance", text_or_null(v.advance));
    result.push_member("view", std::move(view));
  }
  c.push_member("result", std::move(result));
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: credit_cases COUNT SEED\n");
    return 2;
  }
  const long count = std::strtol(argv[1], nullptr, 10);
  // One generator and one database serve the whole run. Case 7 follows from the draws of cases 0
  // to 6, so repeating it takes the same seed and a COUNT of at least 8.
  Cases g(std::strtoull(argv[2], nullptr, 10));
  tavelo_testing::CreditRows rows;
  // A throw-away database: no waiting for the disk on each case.
  rows.exec("PRAGMA synchronous = OFF");
  for (long n = 0; n < count; ++n) std::printf("%s\n", json::to_string(one_case(rows, g, n)).c_str());
  return 0;
}
