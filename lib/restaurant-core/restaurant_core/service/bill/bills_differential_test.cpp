// Seeded random orders priced in every split mode through the sales
// pricing, checked against what a cashier relies on.
#include <gtest/gtest.h>

#include <random>

#include "pos_core/json/value.hpp"
#include "pos_core/service/sales/price_cart.hpp"
#include "restaurant_core/service/bill/bills.hpp"
#include "restaurant_core/bill/shares.hpp"
#include "tavelo_testing/parsed_json.hpp"
#include "tavelo_testing/sales_till.hpp"

namespace restaurant_core::service::bills {
namespace {

using pos_core::Decimal;
using tavelo_testing::SalesTill;
using tavelo_testing::TestItem;

constexpr int kItems = 8;
using Priced = std::vector<std::pair<bill::BillPart, bill::BillQuote>>;

struct Till {
  explicit Till(std::uint32_t precision)
      : precision(precision),
        sales(tavelo_testing::SalesTillOptions(
            [precision](pos_core::json::Value& raw) {
              raw.find("settings")->set("rate_precision", static_cast<long long>(precision));
            },
            precision)) {
    sales.whole_number_uom("Nos");
    for (int i = 0; i < kItems; ++i) {
      TestItem item("I" + std::to_string(i), "1");
      item.stock_uom = i % 3 == 0 ? "Nos" : "Portion";
      sales.item(item);
    }
    sales.item(TestItem("SC", "1"));
    sales.item(TestItem("TIP", "1"));
  }
  std::uint32_t precision;
  SalesTill sales;
};

Decimal money(std::mt19937& rng, std::uint32_t p, int max_units) {
  std::int64_t minor = std::uniform_int_distribution<std::int64_t>(1, max_units)(rng);
  Decimal d(minor);
  for (std::uint32_t i = 0; i < p; ++i) d = d / Decimal(10);
  return d;
}

bill::SplitSource random_line(std::mt19937& rng, int n, std::uint32_t p) {
  const int item = std::uniform_int_distribution<int>(0, kItems - 1)(rng);
  bill::SplitSource s;
  s.line_id = "L" + std::to_string(n);
  s.item_code = "I" + std::to_string(item);
  s.item_name = s.item_code;
  s.whole = item % 3 == 0;
  s.uom = s.whole ? "Nos" : "Portion";
  static const std::vector<std::string> whole_qtys = {"1", "2", "3", "4"};
  static const std::vector<std::string> qtys = {"1", "2", "0.5", "1.25", "0.333", "3"};
  const auto& pick = s.whole ? whole_qtys : qtys;
  s.qty = *Decimal::from_text(pick[std::uniform_int_distribution<std::size_t>(0, pick.size() - 1)(rng)]);
  s.rate = money(rng, p, 5000 * static_cast<int>(p == 0 ? 1 : p));
  const int seat = std::uniform_int_distribution<int>(-1, 4)(rng);
  if (seat >= 0) s.seat = seat;
  const int children = std::uniform_int_distribution<int>(0, 2)(rng);
  for (int c = 0; c < children; ++c) {
    // Modifiers sold in whole units belong to dishes sold in whole units.
    int child = std::uniform_int_distribution<int>(0, kItems - 1)(rng);
    if (!s.whole && child % 3 == 0) ++child;
    const bool whole = child % 3 == 0;
    s.children.push_back(bill::ChildSource{"I" + std::to_string(child), "child", whole ? "Nos" : "Portion",
                                           whole ? Decimal(1) : *Decimal::from_text("0.5"), money(rng, p, 300), whole});
  }
  return s;
}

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

Decimal sum_items(const std::vector<std::pair<bill::BillPart, bill::BillQuote>>& priced) {
  Decimal total;
  for (const auto& [part, quote] : priced) total += bill::dec(quote.items_total);
  return total;
}

TEST(BillDifferential, RandomOrdersInEverySplit) {
  std::mt19937 rng(20261227);
  std::vector<std::unique_ptr<Till>> tills;
  for (std::uint32_t p : {0u, 2u, 3u}) tills.push_back(std::make_unique<Till>(p));
  std::size_t shared_lines = 0, problems = 0;
  for (int order = 0; order < 1000; ++order) {
    Till& till = *tills[static_cast<std::size_t>(order) % tills.size()];
    const std::uint32_t p = till.precision;
    BillCtx ctx;
    ctx.order.order_type = "dine_in";
    ctx.precisions = bill::Precisions{p, p, 3};
    ctx.request.service_charge = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    ctx.settings = tavelo_testing::parsed(R"({"service_charge":{"percent":"12.5","item":"SC"},)"
                                          R"("tips":{"enabled":true,"item":"TIP"}})");
    const int lines = std::uniform_int_distribution<int>(1, 12)(rng);
    for (int i = 0; i < lines; ++i) ctx.sources.push_back(random_line(rng, i, p));
    if (std::uniform_int_distribution<int>(0, 1)(rng)) ctx.request.tips["all"] = money(rng, p, 900).to_string();

    const QuotePart quote = [&](const pos_core::types::CartInput& cart) -> RestResult<pos_core::service::sales::CartTotals> {
      auto t = pos_core::service::sales::quote_cart_with(till.sales.conn(), till.sales.clock(), cart, std::nullopt, {});
      if (!t) return error::fail(RestError(t.error()));
      return *t;
    };
    auto price = [&](const bill::SplitRequest& split) {
      BillCtx c = ctx;
      c.request.split = split;
      const bill::BuiltParts built = bill::build_parts(c.sources, split, c.precisions);
      auto priced = price_parts(c, built, quote);
      EXPECT_TRUE(priced) << "order " << order << ": " << priced.error().message;
      Priced parts = priced ? std::move(*priced) : Priced{};
      auto view = bill::bill_view("O", split, parts, c.sources, built.problems, {}, Decimal(), p);
      return std::tuple{built, std::move(parts), std::move(view)};
    };

    const auto [whole_built, whole_priced, whole_view] = price(bill::SplitRequest{});
    const Decimal whole_items = sum_items(whole_priced);

    bill::SplitRequest equal;
    equal.mode = bill::SplitMode::Equal;
    equal.parts = std::uniform_int_distribution<std::uint32_t>(0, 6)(rng);
    bill::SplitRequest item;
    item.mode = bill::SplitMode::Item;
    item.bills = std::uniform_int_distribution<std::uint32_t>(0, 6)(rng);
    for (const auto& l : ctx.sources)
      item.assign[l.line_id] = std::uniform_int_distribution<std::int64_t>(-1, 7)(rng);
    item.shares = random_shares(rng, ctx.sources, static_cast<int>(std::max<std::uint32_t>(item.bills, 1)));
    bill::SplitRequest seat;
    seat.mode = bill::SplitMode::Seat;
    seat.shares = random_shares(rng, ctx.sources, 5);

    for (const bill::SplitRequest& split : {bill::SplitRequest{}, equal, item, seat}) {
      const auto [built, priced, view] = price(split);
      for (const auto& part : built.parts)
        for (const auto& l : part.lines) shared_lines += l.share.has_value();
      problems += built.problems.size();
      // Every line quantity is shared out exactly.
      for (const auto& src : ctx.sources) {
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
      if (order % 10 == 0) {
        const auto again = std::get<2>(price(split));
        EXPECT_EQ(pos_core::json::to_string(bill::to_json(again)), pos_core::json::to_string(bill::to_json(view)));
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
  // The orders exercise both outcomes of sharing.
  EXPECT_GT(shared_lines, 1000u);
  EXPECT_GT(problems, 100u);
}

}  // namespace
}  // namespace restaurant_core::service::bills
