// Seeded random orders priced in every split mode through the sales
// pricing, checked against what a cashier relies on; and seeded random
// orders paid part by part through the settlement, with the order changed
// between the parts, checked against the money taken.
#include <gtest/gtest.h>

#include <random>

#include <fmt/format.h>

#include "pos_core/json/record.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/service/sales/price_cart.hpp"
#include "restaurant_core/service/bill/settlement.hpp"
#include "restaurant_core/service/commands.hpp"
#include "restaurant_core/store/bill.hpp"
#include "restaurant_testing/outlet.hpp"
#include "restaurant_testing/service.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "restaurant_core/service/bill/bills.hpp"
#include "restaurant_core/bill/shares.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/sales_till.hpp"

namespace restaurant_core::service::bills {
namespace {

using pos_core::Decimal;
using tavelo_testing::SalesTill;
using tavelo_testing::TestItem;

// Dish codes run from I0 to I7, and those whose number divides by three (0, 3, 6) are sold whole.
// random_line may raise a modifier's number by one, so the highest number must not itself divide
// by three: with 7 items, 6 would become 7 and name a dish the till does not have.
constexpr int kItems = 8;
using Priced = std::vector<std::pair<bill::BillPart, bill::BillQuote>>;

// A sales till whose money and rates share one precision, stocked with the codes that random_line
// and the settings of the test use. The unit given to each item here must agree with the one
// random_line works out from the same number.
struct Till {
  explicit Till(std::uint32_t precision)
      : precision(precision),
        sales(tavelo_testing::SalesTillOptions(
            [precision](pos_core::json::Value& raw) {
              // The settings object has to be in the raw profile already, since the result of find
              // is used directly.
              raw.find("settings")->set("rate_precision", static_cast<long long>(precision));
            },
            precision)) {
    sales.whole_number_uom("Nos");
    for (int i = 0; i < kItems; ++i) {
      TestItem item("I" + std::to_string(i), "1");
      item.stock_uom = i % 3 == 0 ? "Nos" : "Portion";
      sales.item(item);
    }
    // SC and TIP are the items named by the service charge and tips settings in the test, so the
    // sales pricing has to know them too.
    sales.item(TestItem("SC", "1"));
    sales.item(TestItem("TIP", "1"));
  }
  std::uint32_t precision;
  SalesTill sales;
};

// Draws an amount from one minor unit up to max_units, so it is never zero. Dividing by ten p
// times keeps it exact at the precision: 1250 gives 12.5 for p = 2, 1.25 for p = 3 and 1250 for p
// = 0.
Decimal money(std::mt19937& rng, std::uint32_t p, int max_units) {
  std::int64_t minor = std::uniform_int_distribution<std::int64_t>(1, max_units)(rng);
  Decimal d(minor);
  for (std::uint32_t i = 0; i < p; ++i) d = d / Decimal(10);
  return d;
}

// Makes line L<n> with a random dish, quantity, rate, seat and up to two modifiers. The line id
// comes from n alone, so callers must pass a different n for each line of an order; shares,
// assignments and the quantity check all find lines by that id.
bill::SplitSource random_line(std::mt19937& rng, int n, std::uint32_t p) {
  const int item = std::uniform_int_distribution<int>(0, kItems - 1)(rng);
  bill::SplitSource s;
  s.line_id = "L" + std::to_string(n);
  s.item_code = "I" + std::to_string(item);
  s.item_name = s.item_code;
  s.whole = item % 3 == 0;
  s.uom = s.whole ? "Nos" : "Portion";
  static const std::vector<std::string> whole_qtys = {"1", "2", "3", "4"};
  // The fractional quantities include ones that do not divide evenly, such as 0.333 between two
  // bills, so that sharing has a remainder to place.
  static const std::vector<std::string> qtys = {"1", "2", "0.5", "1.25", "0.333", "3"};
  const auto& pick = s.whole ? whole_qtys : qtys;
  s.qty = *Decimal::from_text(pick[std::uniform_int_distribution<std::size_t>(0, pick.size() - 1)(rng)]);
  // The top rate follows the precision: 5000 for p = 0, 100.00 for p = 2 and 15.000 for p = 3.
  s.rate = money(rng, p, 5000 * static_cast<int>(p == 0 ? 1 : p));
  // A draw of -1 leaves the line without a seat, so seat splits also meet lines that belong to
  // nobody in particular.
  const int seat = std::uniform_int_distribution<int>(-1, 4)(rng);
  if (seat >= 0) s.seat = seat;
  const int children = std::uniform_int_distribution<int>(0, 2)(rng);
  for (int c = 0; c < children; ++c) {
    // Modifiers sold in whole units belong to dishes sold in whole units.
    int child = std::uniform_int_distribution<int>(0, kItems - 1)(rng);
    // Moves 0, 3 and 6 to 1, 4 and 7, which are sold by the portion and still below kItems.
    if (!s.whole && child % 3 == 0) ++child;
    const bool whole = child % 3 == 0;
    s.children.push_back(bill::ChildSource{"I" + std::to_string(child), "child", whole ? "Nos" : "Portion",
                                           whole ? Decimal(1) : *Decimal::from_text("0.5"), money(rng, p, 300), whole});
  }
  return s;
}

// Shares about one line in three among one to four drawn indexes. Indexes count from zero, so -1
// and parts both fall just outside the range, and the same index can be drawn twice; the splitting
// has to cope with both.
std::map<std::string, std::vector<std::int64_t>> random_shares(std::mt19937& rng,
                                                               const std::vector<bill::SplitSource>& lines,
                                                               int parts) {
  std::map<std::string, std::vector<std::int64_t>> out;
  for (const auto& l : lines) {
    if (std::uniform_int_distribution<int>(0, 2)(rng) != 0) continue;
    const int k = std::uniform_int_distribution<int>(1, 4)(rng);
    std::vector<std::int64_t> idx;
    for (int i = 0; i < k; ++i) idx.push_back(std::uniform_int_distribution<int>(-1, parts)(rng));
    out[l.line_id] = idx;
  }
  return out;
}

// Adds up only the items totals. Payables would not compare across splits, because a tip kept
// under "all" reaches the unsplit bill and equal parts but not the bills of an item split.
Decimal sum_items(const std::vector<std::pair<bill::BillPart, bill::BillQuote>>& priced) {
  Decimal total;
  for (const auto& [part, quote] : priced) total += bill::dec(quote.items_total);
  return total;
}

// Prices each of 1000 orders unsplit and then in all four modes, and holds every result against
// the unsplit one. The seed is fixed, so a failing order number can be run again with the same
// build; another standard library may draw different orders from the same seed.
TEST(BillDifferential, RandomOrdersInEverySplit) {
  std::mt19937 rng(20261227);
  std::vector<std::unique_ptr<Till>> tills;
  for (std::uint32_t p : {0u, 2u, 3u}) tills.push_back(std::make_unique<Till>(p));
  std::size_t shared_lines = 0, problems = 0;
  for (int order = 0; order < 1000; ++order) {
    // Orders take the tills in turn: order 0 has precision 0, order 1 has 2, order 2 has 3, and
    // order 3 starts again.
    Till& till = *tills[static_cast<std::size_t>(order) % tills.size()];
    const std::uint32_t p = till.precision;
    BillCtx ctx;
    // Without a dine_in_only setting the service charge applies to dine-in orders only, so another
    // order type would leave the charge out of this test.
    ctx.order.order_type = "dine_in";
    ctx.precisions = bill::Precisions{p, p, 3};
    ctx.request.service_charge = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    ctx.settings = tavelo_testing::parsed(R"({"service_charge":{"percent":"12.5","item":"SC"},)"
                                          R"("tips":{"enabled":true,"item":"TIP"}})");
    const int lines = std::uniform_int_distribution<int>(1, 12)(rng);
    for (int i = 0; i < lines; ++i) ctx.sources.push_back(random_line(rng, i, p));
    // The tip is drawn at the till's own precision, so it never has more decimals than the money
    // can hold.
    if (std::uniform_int_distribution<int>(0, 1)(rng)) ctx.request.tips["all"] = money(rng, p, 900).to_string();

    // Prices carts on this order's till, and turns a sales error into a RestError so that it comes
    // back through price_parts.
    const QuotePart quote = [&](const pos_core::types::CartInput& cart) -> RestResult<pos_core::service::sales::CartTotals> {
      auto t = pos_core::service::sales::quote_cart_with(till.sales.conn(), till.sales.clock(), cart, std::nullopt, {});
      if (!t) return error::fail(RestError(t.error()));
      return *t;
    };
    // Runs the whole path for one split: build the parts, price them, make the view. It works on a
    // copy of ctx, so one split cannot leave anything behind for the next. A pricing failure is
    // recorded and carried on with no parts; the loop below then stops at its failure check.
    auto price = [&](const bill::SplitRequest& split) {
      BillCtx c = ctx;
      c.request.split = split;
      const bill::BuiltParts built = bill::build_parts(c.sources, split, c.precisions);
      auto priced = price_parts(c, built, quote);
      EXPECT_TRUE(priced) << "order " << order << ": " << priced.error().message;
      Priced parts = priced ? std::move(*priced) : Priced{};
      // The view has to be made before parts is moved into the tuple on the next line.
      auto view = bill::bill_view("O", split, parts, c.sources, built.problems, {}, Decimal(), p);
      return std::tuple{built, std::move(parts), std::move(view)};
    };

    const auto [whole_built, whole_priced, whole_view] = price(bill::SplitRequest{});
    // The baseline that the items total of every split must match.
    const Decimal whole_items = sum_items(whole_priced);

    bill::SplitRequest equal;
    equal.mode = bill::SplitMode::Equal;
    // Zero and one are drawn as well, to cover an equal split that names no real division.
    equal.parts = std::uniform_int_distribution<std::uint32_t>(0, 6)(rng);
    bill::SplitRequest item;
    item.mode = bill::SplitMode::Item;
    item.bills = std::uniform_int_distribution<std::uint32_t>(0, 6)(rng);
    // Bills count from zero, so with at most six bills the draws of -1, 6 and 7 always point at a
    // bill that does not exist. The line must still turn up in some part, as the quantity check
    // below demands.
    for (const auto& l : ctx.sources)
      item.assign[l.line_id] = std::uniform_int_distribution<std::int64_t>(-1, 7)(rng);
    item.shares = random_shares(rng, ctx.sources, static_cast<int>(std::max<std::uint32_t>(item.bills, 1)));
    bill::SplitRequest seat;
    seat.mode = bill::SplitMode::Seat;
    // Seats are drawn from 0 to 4, hence five parts to share among.
    seat.shares = random_shares(rng, ctx.sources, 5);

    for (const bill::SplitRequest& split : {bill::SplitRequest{}, equal, item, seat}) {
      const auto [built, priced, view] = price(split);
      // Counted only for the floors at the end of the test; nothing here judges a single order.
      for (const auto& part : built.parts)
        for (const auto& l : part.lines) shared_lines += l.share.has_value();
      problems += built.problems.size();
      // Every line quantity is shared out exactly.
      for (const auto& src : ctx.sources) {
        // Sums the line over all parts with exact decimals. A line of 1.25 shared by three must
        // come back as 1.25, and a line dropped or put in two bills in full shows up here too.
        Decimal qty;
        for (const auto& part : built.parts)
          for (const auto& l : part.lines)
            if (l.line_id == src.line_id) qty += l.qty;
        EXPECT_EQ(qty, src.qty) << "order " << order << " line " << src.line_id;
      }
      // The parts add up to the whole bill, to the last unit.
      EXPECT_EQ(sum_items(priced), whole_items) << "order " << order;
      Decimal payables;
      for (const auto& pv : view.parts) {
        EXPECT_FALSE(bill::dec(pv.quote.payable).is_negative()) << "order " << order;
        for (const auto& l : pv.lines) EXPECT_FALSE(bill::dec(l.amount).is_negative()) << "order " << order;
        payables += bill::dec(pv.quote.payable);
      }
      // The branch follows what the view holds rather than the mode asked for. With equal amounts
      // these are what the guests pay, and they must include any remainder: 10.00 split three ways
      // as 3.33 each would lose 0.01.
      if (view.equal_amounts) {
        Decimal shares_total;
        for (const auto& a : *view.equal_amounts) {
          shares_total += bill::dec(a);
          EXPECT_FALSE(bill::dec(a).is_negative());
        }
        EXPECT_EQ(shares_total, bill::dec(view.total)) << "order " << order;
      } else {
        EXPECT_EQ(payables, bill::dec(view.total)) << "order " << order;
      }
      EXPECT_FALSE(bill::dec(view.due).is_negative());
      // Prices the same split again and compares the views as JSON text, so that a result
      // depending on anything but its input is caught. Orders 0, 10 and 20 fall on precisions 0, 2
      // and 3, so every till gets repeated.
      if (order % 10 == 0) {
        const auto again = std::get<2>(price(split));
        EXPECT_EQ(pos_core::json::to_string(bill::to_json(again)), pos_core::json::to_string(bill::to_json(view)));
      }
      // Stops at the first failing order, since the later ones would only bury its messages.
      if (::testing::Test::HasFailure()) return;
    }
  }
  // The orders exercise both outcomes of sharing.
  EXPECT_GT(shared_lines, 1000u);
  // Guards the generator: if the drawn shares no longer ran into problems, the checks above could
  // all pass without having met one.
  EXPECT_GT(problems, 100u);
}

// ---- payments interleaved with order changes ---------------------------------------

// A till with four dishes sold by the portion and the cashier signed in; its
// rate precision is raised above the money precision when asked.
class PayingTill {
 public:
  // The order matters at the end: the cashier is added and the session refreshed before unlock is
  // called with the same id and PIN.
  explicit PayingTill(std::uint32_t rate_precision) {
    for (const char* code : {"A", "B", "C", "D"})
      s_.exec(restaurant_testing::catalogue_item_sql(code, std::string("100"), "Portion"));
    s_.exec(fmt::format(
        "UPDATE profile_cache SET bootstrap_json = json_set(bootstrap_json, '$.settings.rate_precision', {})",
        rate_precision));
    auto& app = s_.restaurant().app();
    EXPECT_TRUE(app.with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
      tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
      return {};
    }));
    app.refresh_session();
    EXPECT_TRUE(app.unlock("sara", "2468"));
  }
  // The reference points into s_, so the till must outlive its use.
  Restaurant& r() { return s_.restaurant(); }
  // Runs a query that yields one number. The sums below are wrapped in COALESCE because SUM over
  // no rows is NULL in SQL.
  std::int64_t count(std::string_view sql) { return s_.count(sql); }

 private:
  restaurant_testing::Service s_{R"({"enabled":1})"};
};

// Reads money text as minor units at two places, so "12.50" gives 1250. The text must be a valid
// amount, as the result is used unchecked.
std::int64_t minor_of(std::string_view text) { return *bill::dec(text).to_minor_units(2); }

// The amount each part of the view still asks, by part id (an equal
// split's shares as "part-<n>").
std::map<std::string, std::int64_t> open_parts(const bill::BillView& v) {
  // Paid parts are left out altogether, while an open part that asks nothing stays in with 0; the
  // caller has to filter those before paying.
  std::map<std::string, std::int64_t> out;
  if (v.equal_amounts) {
    for (std::size_t i = 0; i < v.equal_amounts->size(); ++i) {
      const std::string id = fmt::format("part-{}", i + 1);
      // Equal shares carry no paid flag of their own, so the part id is looked up among the paid
      // parts.
      if (std::find(v.paid_parts.begin(), v.paid_parts.end(), id) == v.paid_parts.end())
        out[id] = minor_of((*v.equal_amounts)[i]);
    }
    return out;
  }
  for (const auto& part : v.parts)
    if (!part.paid) out[part.id] = minor_of(part.quote.payable);
  return out;
}

// What a paid part showed when it was paid: its lines, or its share.
std::string paid_face(const bill::BillView& v, std::string_view id) {
  if (v.equal_amounts) {
    // Drops the five characters of "part-" and turns the number into an index: "part-2" reads
    // equal_amounts[1].
    const std::size_t n = std::stoul(std::string(id.substr(5)));
    return (*v.equal_amounts)[n - 1];
  }
  // Gives text such as "L1 2 x 3.50 = 7.00; payable 7.00". An id that is not in the view gives an
  // empty text, so a paid part that vanished also differs from the face recorded for it.
  std::string face;
  for (const auto& part : v.parts) {
    if (part.id != id) continue;
    for (const auto& l : part.lines) face += l.line_id + " " + l.qty + " x " + l.rate + " = " + l.amount + "; ";
    face += "payable " + part.quote.payable;
  }
  return face;
}

// Walks 80 orders on each of two tills through random payments and changes, keeping its own count
// of the money and comparing the stored state with it before and after each step.
TEST(BillDifferential, PaymentsInterleavedWithOrderChanges) {
  std::mt19937 rng(20270105);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::size_t payments = 0, changes = 0, refused_changes = 0, slips = 0, paid_by_changes = 0;
  for (std::uint32_t rate_precision : {2u, 3u}) {
    PayingTill till(rate_precision);
    Restaurant& r = till.r();
    for (int order = 0; order < 80; ++order) {
      SCOPED_TRACE(fmt::format("rate precision {}, order {}", rate_precision, order));
      const std::string id = fmt::format("O-{}", order);
      // Goes on counting when lines are added later, so a line id is never used twice within an
      // order.
      int next_line = 0;
      const auto line = [&]() {
        static const std::vector<std::string> qtys = {"1", "2", "0.5", "1.5", "3"};
        const std::string code(1, static_cast<char>('A' + pick(0, 3)));
        // Rates run from 1.00 to 40.99. With quantities such as 0.5 they give amounts between two
        // minor units, for example 0.5 x 7.05 = 3.525, so rounding is exercised.
        return fmt::format(R"({{"line_id":"L{}","item_code":"{}","qty":"{}","rate":"{}.{:02}","seat":{}}})",
                           ++next_line, code, qtys[static_cast<std::size_t>(pick(0, 4))], pick(1, 40), pick(0, 99),
                           pick(1, 3));
      };
      std::string items;
      for (int i = 0, n = pick(1, 5); i < n; ++i) items += (i ? "," : "") + line();
      ASSERT_TRUE(order_create(r, tavelo_testing::parsed(
                                      fmt::format(R"({{"local_id":"{}","order_type":"takeaway","items":[{}]}})", id,
                                                  items))));
      std::string split;
      switch (pick(0, 3)) {
        case 0: split = R"({"mode":"none"})"; break;
        case 1: split = fmt::format(R"({{"mode":"equal","parts":{}}})", pick(2, 4)); break;
        case 2: {
          // Only the lines present now are assigned. A line added later has no entry, and the
          // request is not rebuilt for it.
          const int bills = pick(2, 3);
          std::string assign, shares;
          for (int l = 1; l <= next_line; ++l) assign += fmt::format("{}\"L{}\":{}", l > 1 ? "," : "", l, pick(0, bills - 1));
          // Half of the time one line is shared by the first and the last bill, for example
          // "L2":[0,2] with three bills.
          if (pick(0, 1)) shares = fmt::format(R"("L{}":[0,{}])", pick(1, next_line), bills - 1);
          split = fmt::format(R"({{"mode":"item","bills":{},"assign":{{{}}},"shares":{{{}}}}})", bills, assign, shares);
          break;
        }
        default: split = R"({"mode":"seat"})";
      }
      // Read once and kept for the whole order, so that each view and each payment speaks of the
      // same split.
      const auto request = *pos_core::json::read<bill::BillRequest>(
          tavelo_testing::parsed(fmt::format(R"({{"orderLocalId":"{}","split":{}}})", id, split)));
      // Money taken so far in minor units, counted by the test itself and not read back from the
      // store.
      std::int64_t taken = 0;
      std::map<std::string, std::string> faces;  // what each paid part showed when paid
      bool settled = false;

      // Every payment is in an invoice of the order or in its bill progress,
      // to the last minor unit; the view's due is what its open parts ask,
      // and the order is paid exactly when nothing is left due (whether the
      // last part was paid or the rest taken off the order).
      const auto check = [&]() -> bill::BillView {
        auto computed = r.compute_bill_as(request, true);
        EXPECT_TRUE(computed) << computed.error().message;
        if (!computed) return {};
        const bill::BillView& v = computed->first;
        // Used inside IN, so an invoice listed on several rows of the order still counts once.
        const std::string invoices = "SELECT invoice_local_id FROM rest_invoice_lines WHERE order_local_id = '" + id + "'";
        const std::int64_t invoiced =
            till.count("SELECT COALESCE(SUM(rounded_total_minor), 0) FROM sales_invoice WHERE local_id IN (" + invoices + ")");
        const std::int64_t rows =
            till.count("SELECT COALESCE(SUM(amount_minor), 0) FROM sales_invoice_payment WHERE invoice_local_id IN (" +
                       invoices + ")");
        auto progress = r.db([&](pos_core::db::Connection& c) { return store::standing_bill(c, id); });
        EXPECT_TRUE(progress);
        // Money of paid parts that the order's bill progress holds; 0 when there is no standing
        // bill.
        const std::int64_t held = progress && *progress ? *store::taken(**progress).to_minor_units(2) : 0;
        // Invoice totals and payment rows are checked separately, because either could be wrong
        // alone. With 2050 taken, 1200 in invoices needs exactly 850 held.
        EXPECT_EQ(invoiced + held, taken);
        EXPECT_EQ(rows + held, taken);
        EXPECT_EQ(minor_of(v.paid), taken);
        std::int64_t open = 0;
        for (const auto& [part, amount] : open_parts(v)) open += amount;
        EXPECT_EQ(minor_of(v.due), open);
        EXPECT_FALSE(bill::dec(v.due).is_negative());
        auto stored = r.get_order_local(id);
        EXPECT_TRUE(stored);
        if (stored) {
          // Paid by the settlement of the last part, or by a change that
          // took away what was left to pay; never with anything due.
          EXPECT_EQ(stored->status == "paid", settled);
          // Nothing due is not enough: an order whose lines were all voided before any payment
          // also has 0 due, and it must not count as paid.
          EXPECT_EQ(stored->status == "paid", minor_of(v.due) == 0 && invoiced > 0 && held == 0);
        }
        // A paid part never changes.
        for (const auto& [part, face] : faces) EXPECT_EQ(paid_face(v, part), face) << part;
        return v;
      };

      for (int step = 0; step < 14 && !settled; ++step) {
        // Checking first means each step starts from a verified state and works on a fresh view.
        bill::BillView v = check();
        if (::testing::Test::HasFailure()) return;
        // An order whose shares cannot be carried out gets no further payments; only the final
        // check below still runs on it.
        if (!v.share_errors.empty()) break;
        // About three steps in ten change the order, the rest pay a part.
        if (pick(0, 9) < 3) {
          // An order change between the parts.
          ++changes;
          // A placeholder that each branch of the switch replaces.
          RestResult<record::OrderRecord> done = error::fail(RestError(ErrorCode::Internal, "none"));
          // Draws from every line id given so far, including voided lines and lines on paid parts,
          // so the quantity and void changes may rightly be refused.
          const int target = pick(1, next_line);
          switch (pick(0, 2)) {
            case 0:
              done = order_update(r, tavelo_testing::parsed(fmt::format(
                                         R"({{"local_id":"{}","ops":[{{"op":"add","line":{}}}]}})", id, line())));
              EXPECT_TRUE(done) << done.error().message;  // more is always welcome
              break;
            case 1:
              done = order_update(r, tavelo_testing::parsed(fmt::format(
                                         R"({{"local_id":"{}","ops":[{{"op":"qty","line_id":"L{}","qty":"4"}}]}})", id,
                                         target)));
              break;
            default:
              done = order_void(r, tavelo_testing::parsed(fmt::format(
                                       R"({{"local_id":"{}","line_ids":["L{}"],"reason":"x"}})", id, target)));
          }
          // A refused change is only counted; the next check proves that it altered nothing paid.
          // An accepted one can settle the order, as when one seat has paid and the only other
          // line is voided, and settled must be set before check runs again.
          if (!done) ++refused_changes;
          else if ((settled = done->status == "paid")) ++paid_by_changes;
          continue;
        }
        const auto open = open_parts(v);
        std::vector<std::pair<std::string, std::int64_t>> payable;
        for (const auto& [part, amount] : open)
          if (amount > 0) payable.emplace_back(part, amount);
        if (payable.empty()) break;
        const auto [part, amount] = payable[static_cast<std::size_t>(pick(0, static_cast<int>(payable.size()) - 1))];
        // One to three rows: cash, or card slips with their own references.
        std::vector<std::int64_t> split_amounts;
        std::int64_t left = amount;
        // Each cut leaves at least one minor unit, so no row is zero and the rows add up to the
        // amount. 1000 may become 400, 250 and 350; an amount of 1 stays in one row.
        for (int k = pick(1, 3); k > 1 && left > 1; --k) {
          const std::int64_t a = std::uniform_int_distribution<std::int64_t>(1, left - 1)(rng);
          split_amounts.push_back(a);
          left -= a;
        }
        split_amounts.push_back(left);
        std::string rows;
        for (std::size_t k = 0; k < split_amounts.size(); ++k) {
          const bool card = pick(0, 1) == 1;
          slips += card;
          const std::string text = pos_core::Decimal::from_minor(split_amounts[k], 2).to_string();
          // The reference joins order, part and row number, so no two slips of a till share one.
          rows += (k ? "," : "") +
                  (card ? fmt::format(R"({{"modeOfPayment":"Mode 1","amount":"{}","reference":"{}-{}-{}"}})", text, id,
                                      part, k)
                        : fmt::format(R"({{"modeOfPayment":"Mode 0","amount":"{}"}})", text));
        }
        auto input = pos_core::json::read<SettleInput>(tavelo_testing::parsed(fmt::format(
            R"({{"request":{},"partId":"{}","payments":[{}]}})",
            pos_core::json::to_string(pos_core::json::to_value(request)), part, rows)));
        ASSERT_TRUE(input) << input.error();
        auto paid = r.settle_bill(*input);
        ASSERT_TRUE(paid) << part << ": " << paid.error().message;
        ++payments;
        // The count and settled have to be brought up to date before check runs below, because it
        // compares both with the store.
        taken += amount;
        settled = paid->settled;
        // The right side of an assignment is evaluated first, so check runs before this part has
        // an entry in faces. Were the entry made earlier, check would compare the part with an
        // empty face and fail.
        faces[part] = paid_face(check(), part);
      }
      // Covers the last step, since the loop ends without another check once the order is settled.
      check();
    }
  }
  // The orders exercise changes refused on paid parts, payments by slips and
  // changes that leave nothing to pay.
  EXPECT_GT(payments, 250u);
  // These floors depend on the seed, the chances drawn above and the number of orders, so changing
  // one of those may call for new floors.
  EXPECT_GT(changes, 80u);
  EXPECT_GT(refused_changes, 25u);
  EXPECT_GT(slips, 200u);
  EXPECT_GT(paid_by_changes, 0u);
}

}  // namespace
}  // namespace restaurant_core::service::bills
