// Prices seeded random carts and writes, one JSON line per cart, what went
// in and what the pricing made of it, for pricing_crosscheck.py to recompute
// with Python's decimal module:
//   pricing_cases COUNT SEED
// Each cart is priced without its bill discount (lines, taxes, the cash-
// rounded total R), its bill discount is taken on R, and the cart is priced
// again with it (the bill discount as spread over the lines).
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "pos_core/base/money.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/service/sales/calculate.hpp"
#include "pos_core/service/sales/price_cart.hpp"
#include "tavelo_testing/sales_till.hpp"

namespace {

using pos_core::Decimal;
using pos_core::json::Value;
namespace sales = pos_core::service::sales;

constexpr int kItems = 40;

// Holds one test till beside the plain numbers its items were made from. `prices[i]` belongs to
// the item coded "I" plus i, so the vector has to be filled in the order the items are added.
struct Till {
  Till(std::uint32_t p, tavelo_testing::SalesTillOptions options) : precision(p), till(std::move(options)) {}
  std::uint32_t precision;
  tavelo_testing::SalesTill till;
  std::vector<std::int64_t> prices;  // minor units per item
};

// Draws a whole number from 1 to `max_units` and sets the decimal point `places` digits from its
// right: 1234 with 2 places becomes 12.34. The limit therefore counts units of the last place, and
// the result is never zero.
std::string decimal_text(std::mt19937_64& rng, std::int64_t max_units, int places) {
  std::uniform_int_distribution<std::int64_t> d(1, max_units);
  const std::int64_t v = d(rng);
  return Decimal::from_minor(v, static_cast<std::uint32_t>(places)).to_string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pricing_cases COUNT SEED\n");
    return 2;
  }
  const int count = std::atoi(argv[1]);
  // Every draw below comes from this one stream, so a seed repeats its carts only while the draws
  // keep their number and order. Adding one changes whatever is drawn after it.
  std::mt19937_64 rng(std::strtoull(argv[2], nullptr, 10));
  // Empties the list of required approvals and permits rate and discount changes, because the
  // carts below carry random ones and are priced with no approval given.
  auto open_approvals = [](Value& raw) {
    raw.set("approvals", *pos_core::json::parse(R"({"required":[]})"));
    raw.find("profile")->set("allow_rate_change", Value(1));
    raw.find("profile")->set("allow_discount_change", Value(1));
  };
  std::vector<std::unique_ptr<Till>> tills;
  for (std::uint32_t p : {0u, 2u, 3u}) {
    auto t = std::make_unique<Till>(p, tavelo_testing::SalesTillOptions(open_approvals, p));
    std::uniform_int_distribution<std::int64_t> price(1, 500000);
    for (int i = 0; i < kItems; ++i) {
      // The same range of minor units serves each precision: 500000 is a price of 500000 with no
      // decimals, 5000.00 with two and 500.000 with three.
      const std::int64_t minor = price(rng);
      t->prices.push_back(minor);
      t->till.item(tavelo_testing::TestItem(fmt::format("I{}", i), Decimal::from_minor(minor, p).to_string()));
    }
    tills.push_back(std::move(t));
  }

  // `coin` is shared: it gives a one in four chance where compared with 0, and elsewhere picks the
  // number of quantity decimals or the kind of bill discount.
  std::uniform_int_distribution<int> pick_till(0, 2), pick_item(0, kItems - 1), n_lines(1, 25), coin(0, 3);
  for (int n = 0; n < count; ++n) {
    Till& t = *tills[static_cast<std::size_t>(pick_till(rng))];
    const std::uint32_t p = t.precision;
    pos_core::types::CartInput cart;
    const int lines = n_lines(rng);
    for (int i = 0; i < lines; ++i) {
      const int item = pick_item(rng);
      const int places = coin(rng);
      // Scaling the limit keeps the quantity at 20 or less whatever its decimals: 2 places make
      // the scale 100 and the limit 2000, so 0.01 to 20.00.
      std::int64_t scale = 1;
      for (int k = 0; k < places; ++k) scale *= 10;
      auto line = tavelo_testing::cart_line(fmt::format("I{}", item), decimal_text(rng, 20 * scale, places));
      // Up to 50.00 percent. The rate is drawn separately, so a line can carry both, either or
      // neither.
      if (coin(rng) == 0) line.discount_percentage = decimal_text(rng, 5000, 2);
      if (coin(rng) == 0) line.rate = decimal_text(rng, 500000, static_cast<int>(p));
      cart.lines.push_back(std::move(line));
    }
    // Kinds 0 and 3 leave the bill without a discount, about half of the carts.
    const int kind = coin(rng);
    if (kind == 1) cart.discount = pos_core::types::BillDiscount{pos_core::types::BillDiscountKind::Percentage,
                                                                 decimal_text(rng, 3000, 2)};
    if (kind == 2) cart.discount = pos_core::types::BillDiscount{pos_core::types::BillDiscountKind::Amount,
                                                                 decimal_text(rng, 2000, static_cast<int>(p))};

    const std::vector<pos_core::service::approvals::Approval> none;
    pos_core::types::CartInput plain = cart;
    plain.discount.reset();
    // Each pricing gets its own gate, built from the very cart it prices.
    pos_core::service::approvals::PriceGate gate(t.till.profile(), none, plain);
    auto first = sales::price_cart_gated(t.till.conn(), t.till.profile(), plain, t.till.today(), {}, gate);
    if (!first) {
      std::fprintf(stderr, "cart %d: %s\n", n, first.error().message.c_str());
      return 1;
    }
    Value out = Value::object();
    out.push_member("precision", Value(p));
    out.push_member("smallest", Value(t.till.profile().bootstrap.profile.smallest_currency_fraction_value.to_string()));
    Value in_lines = Value::array();
    for (std::size_t i = 0; i < cart.lines.size(); ++i) {
      const auto& l = cart.lines[i];
      // Skips the leading "I", so "I17" finds `prices[17]`.
      const int item = std::atoi(l.item_code.c_str() + 1);
      Value o = Value::object();
      o.push_member("qty", Value(l.qty));
      o.push_member("price", Value(Decimal::from_minor(t.prices[static_cast<std::size_t>(item)], p).to_string()));
      o.push_member("discount", Value(l.discount_percentage));
      // Null tells the reader that the line keeps the item's own price.
      o.push_member("rate", l.rate ? Value(*l.rate) : Value(nullptr));
      // Matched by position, as one item may stand on several lines of a cart.
      const auto& q = first->lines[i];
      o.push_member("got_rate", Value(q.rate));
      o.push_member("got_amount", Value(q.amount));
      o.push_member("got_net", Value(q.net_amount));
      o.push_member("got_tax", Value(q.tax_amount));
      in_lines.push(std::move(o));
    }
    out.push_member("lines", std::move(in_lines));
    out.push_member("got_taxes", Value(pos_core::money::fmt(first->totals.total_taxes, p)));
    out.push_member("got_rounded", Value(pos_core::money::fmt(first->totals.rounded_total, p)));
    out.push_member("got_line_discount", Value(pos_core::money::fmt(first->line_discount, p)));
    if (cart.discount) {
      out.push_member("bill_kind", Value(kind == 1 ? "percentage" : "amount"));
      out.push_member("bill_value", Value(cart.discount->value));
      pos_core::service::approvals::PriceGate g2(t.till.profile(), none, cart);
      auto share = sales::bill_discount_amount(cart.discount, first->totals.rounded_total, t.till.profile(), g2);
      // From here a refusal is written in place of the amount and the run goes on, whereas a
      // failed first pricing ends it.
      out.push_member("got_bill", share ? Value(pos_core::money::fmt(share->amount, p)) : Value(share.error().message));
      pos_core::service::approvals::PriceGate g3(t.till.profile(), none, cart);
      auto second = sales::price_cart_gated(t.till.conn(), t.till.profile(), cart, t.till.today(), {}, g3);
      out.push_member("got_spread", second ? Value(pos_core::money::fmt(second->bill_discount, p))
                                           : Value(second.error().message));
      // Left out when the second pricing fails; `got_spread` then holds the message.
      if (second) out.push_member("got_final", Value(pos_core::money::fmt(second->totals.rounded_total, p)));
    }
    std::puts(pos_core::json::to_string(out).c_str());
  }
  return 0;
}
