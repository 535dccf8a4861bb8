/*
 * Turns the lines of a bill part into a cart for pricing, the priced cart into a quote, and the
 * quotes of all parts into the bill view with its JSON form. part_cart hands out a list of keys
 * that runs parallel to its cart lines; bill_quote needs those same keys and the same item count
 * to tell dishes, service charge and tip apart again. bill_view then adds up the part quotes and
 * works out what is paid and what is due. Amounts travel between these steps as decimal text and
 * are parsed again for each sum. The schemas describe what the to_json functions write, so a
 * member added to one belongs in the other.
 */
#include "restaurant_core/bill/quote.hpp"

#include <algorithm>
#include <charconv>

#include "pos_core/base/money.hpp"
#include "pos_core/json/schema.hpp"
#include "pos_core/types/views.hpp"
#include "restaurant_core/bill/shares.hpp"

namespace restaurant_core::bill {

namespace json = pos_core::json;
using pos_core::service::sales::CartTotals;

namespace {

// Rounds before writing, so that sums of parsed amounts return to text at the money precision.
std::string money_text(const Decimal& d, std::uint32_t money) { return shares::round(d, money).to_string(); }

// Gives the first source with this id, or null when there is none. The pointer leads into the
// caller's vector and holds only as long as that vector is unchanged.
const SplitSource* find_source(const std::vector<SplitSource>& sources, std::string_view line_id) {
  for (const SplitSource& s : sources)
    if (s.line_id == line_id) return &s;
  return nullptr;
}

// Absent text is written as null, so the member itself is present either way.
json::Value text_or_null(const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(); }

// Null for a line that is billed whole.
json::Value share_json(const std::optional<ShareMark>& share) {
  if (!share) return json::Value();
  json::Value o = json::Value::object();
  o.push_member("index", static_cast<unsigned long long>(share->index));
  o.push_member("count", static_cast<unsigned long long>(share->count));
  return o;
}

// `amount` in n parts at the money precision: each the n-th part cut
// toward zero, the last taking the rest (none for n = 0).
std::vector<Decimal> divide(const Decimal& amount, std::uint32_t n, std::uint32_t money) {
  // Has to come first: below, 0 would be a divisor, and n - 1 would wrap around to a huge vector
  // size.
  if (n == 0) return {};
  // 10.00 in 3 parts gives 3.33 each and 10.00 - 2 x 3.33 = 3.34 for the last. Cutting toward zero
  // keeps the last part from being smaller in size than the others, and the parts add up to the
  // amount exactly.
  const Decimal each = shares::round(
      (amount / Decimal(static_cast<std::uint64_t>(n))).round_dp(money, pos_core::Rounding::TowardZero), money);
  std::vector<Decimal> out(n - 1, each);
  out.push_back(shares::round(amount - each * Decimal(static_cast<std::uint64_t>(n - 1)), money));
  return out;
}

}  // namespace

// An equal split has at least two shares: 0, 1 and 2 all give 2.
std::uint32_t equal_parts(const SplitRequest& split) { return split.parts >= 3 ? split.parts : 2; }

// Text that is not a decimal counts as zero, so the sums below need no error path of their own.
Decimal dec(std::string_view text) {
  auto d = Decimal::from_text(text);
  return d ? *d : Decimal();
}

// Carries a rate that is already worked out, with a discount of 0 and the fixed mark set. `parent`
// is the number of the cart line this one belongs to, counted from 1, and is empty for a line that
// stands alone.
pos_core::types::CartLineInput fixed_line(std::string item_code, std::string qty, std::string uom, const Decimal& rate,
                                          std::optional<std::string> notes, std::optional<std::uint32_t> parent) {
  pos_core::types::CartLineInput line;
  line.item_code = std::move(item_code);
  line.qty = std::move(qty);
  line.uom = std::move(uom);
  line.rate = shares::plain(rate);
  line.discount_percentage = "0";
  line.notes = std::move(notes);
  line.parent_line_no = parent;
  line.fixed_rate = true;
  return line;
}

// Cart order is each dish followed by its child items, then the service charge, then the tip. Each
// cart line is pushed together with its key, so position i means the same line in both lists;
// anything added here has to keep that up, as bill_quote finds lines by position.
PartCart part_cart(const std::vector<BillLine>& lines, const std::vector<SplitSource>& sources, const Extras& extras,
                   std::uint32_t money, std::uint32_t rate) {
  PartCart out;
  Decimal subtotal;
  bool any = false;
  for (std::size_t p = 0; p < lines.size(); ++p) {
    const BillLine& line = lines[p];
    const SplitSource* src = find_source(sources, line.line_id);
    // A line without a source is left out before its amount is added, so the service charge is
    // worked out on the lines that are in the cart.
    if (!src) continue;
    subtotal += line.amount(money);
    // The position makes the key unique even when a line id occurs twice in the part. The first
    // line l1 gets "l1#0" and its second child "l1#0+1". The "#" also keeps an item's key from
    // matching "service_charge" or "tip".
    const std::string key = line.line_id + "#" + std::to_string(p);
    out.keys.push_back(key);
    out.cart.lines.push_back(fixed_line(src->item_code, shares::plain(line.qty), src->uom,
                                        shares::round(line.rate, rate), src->notes, std::nullopt));
    any = true;
    // Read right after the dish was added, so the size is that dish's number counted from 1. If
    // the first dish has two children, they point to 1 and the next dish is number 4.
    const auto parent = static_cast<std::uint32_t>(out.cart.lines.size());
    for (const ChildLine& child : line.children) {
      // An index past the source's children drops the key and the line together, which keeps the
      // two lists in step.
      if (child.index >= src->children.size()) continue;
      const ChildSource& c = src->children[child.index];
      out.keys.push_back(key + "+" + std::to_string(child.index));
      out.cart.lines.push_back(fixed_line(c.item_code, shares::plain(child.qty), c.uom, shares::round(child.rate, rate),
                                          std::nullopt, parent));
    }
  }
  // Taken before the extras are added, so that bill_quote can leave service charge and tip out of
  // the items total.
  out.item_lines = out.cart.lines.size();
  // Charged on the dishes with their child items and never on the tip: 80.00 at 12.5 percent gives
  // one line of 10.00. A part without billed lines gets no charge.
  if (any && extras.service_charge) {
    const Decimal amount = shares::round(subtotal * extras.service_charge->percent / Decimal(100), money);
    out.keys.push_back("service_charge");
    out.cart.lines.push_back(fixed_line(extras.service_charge->item_code, "1", "", amount, std::nullopt, std::nullopt));
  }
  // Does not depend on `any`, so a cart may consist of the tip alone. A zero or negative tip adds
  // no line.
  if (extras.tip && extras.tip->amount.is_positive()) {
    out.keys.push_back("tip");
    out.cart.lines.push_back(
        fixed_line(extras.tip->item_code, "1", "", shares::round(extras.tip->amount, money), std::nullopt, std::nullopt));
  }
  // A service charge taken as a tax row comes in through this template, and only when there is a
  // dish to charge it on.
  if (any) out.cart.tax_template = extras.tax_row_template;
  return out;
}

// Starting point for the sums of whole_quote as well as a quote in its own right. The totals are
// filled by position, so the values have to follow the member order of QuoteTotals; the quantity
// is a plain "0", not a money amount.
BillQuote empty_quote(std::uint32_t money) {
  const std::string zero = money_text(Decimal(), money);
  BillQuote q;
  q.items_total = zero;
  q.totals = QuoteTotals{"0", zero, zero, {}, zero, zero, zero, zero};
  q.payable = zero;
  return q;
}

// Expects the priced lines in the order part_cart wrote them, together with the keys and
// item_lines of that same cart. Most amounts are passed on as the pricing wrote them; the items
// total and a service charge taken as a tax row are added up here.
BillQuote bill_quote(const CartTotals& priced, const std::vector<std::string>& keys, std::size_t item_lines,
                     const Extras& extras, const std::map<std::string, bool>& inclusive,
                     const std::set<std::string>& service_heads, std::uint32_t money) {
  BillQuote q;
  for (std::size_t i = 0; i < priced.lines.size(); ++i) {
    const auto& l = priced.lines[i];
    // A priced line beyond the end of the keys is named by its item code instead.
    q.lines.push_back(QuoteLine{i < keys.size() ? keys[i] : l.item_code, l.qty, l.rate, l.amount, l.net_amount,
                                l.tax_amount});
  }
  Decimal items;
  // Bounded by both counts, so fewer priced lines than expected give a smaller sum and no read
  // past the end.
  for (std::size_t i = 0; i < item_lines && i < q.lines.size(); ++i) items += dec(q.lines[i].amount);
  q.items_total = money_text(items, money);
  for (const auto& row : priced.tax_rows) {
    TaxEntry e;
    e.account_head = row.account_head;
    e.description = row.label;
    e.rate = row.rate;
    // A tax account missing from the map counts as not inclusive.
    auto inc = inclusive.find(row.account_head);
    e.inclusive = inc != inclusive.end() && inc->second;
    e.service_charge = service_heads.contains(row.account_head);
    e.taxable = row.taxable;
    e.amount = row.tax;
    q.totals.taxes.push_back(std::move(e));
  }
  // Finds the priced line behind a key. Empty when the key was never added, or when the pricing
  // returned fewer lines than there are keys.
  auto index_of = [&](std::string_view key) -> std::optional<std::size_t> {
    auto it = std::find(keys.begin(), keys.end(), key);
    if (it == keys.end()) return std::nullopt;
    const auto i = static_cast<std::size_t>(it - keys.begin());
    if (i >= q.lines.size()) return std::nullopt;
    return i;
  };
  // The charge comes from one of two places. As a cart line its priced amount is taken over, and a
  // part that got no such line shows no charge. As a tax row it is the sum of the rows on service
  // accounts, shown even when that sum is zero, as long as the part has item lines.
  if (extras.service_charge) {
    if (auto i = index_of("service_charge"))
      q.service_charge = ServiceChargeQuote{q.lines[*i].amount, shares::plain(extras.service_charge->percent),
                                            "line_item", extras.service_charge->taxable};
  } else if (item_lines > 0 && extras.tax_row_template) {
    Decimal sum;
    for (const TaxEntry& e : q.totals.taxes)
      if (e.service_charge) sum += dec(e.amount);
    q.service_charge = ServiceChargeQuote{money_text(sum, money), shares::plain(extras.tax_row_percent), "tax_row", false};
  }
  if (auto i = index_of("tip")) q.tip = q.lines[*i].amount;
  q.totals.total_qty = priced.total_qty;
  q.totals.total = priced.subtotal;
  q.totals.net_total = priced.net_total;
  q.totals.total_taxes = priced.total_taxes;
  q.totals.grand_total = priced.grand_total;
  q.totals.rounding_adjustment = priced.rounding_adjustment;
  q.totals.rounded_total = priced.rounded_total;
  // What the guest pays is the rounded total, not the grand total.
  q.payable = priced.rounded_total;
  return q;
}

// Adds up the quotes of the parts and does not price the order again, so the whole is what the
// parts ask together, with each part's own rounding in it. The result has no lines; those stay
// with the parts.
BillQuote whole_quote(const std::vector<PartView>& parts, std::uint32_t money) {
  BillQuote w = empty_quote(money);
  Decimal items, service, tip, qty, total, net, taxes, grand, rounding, rounded, payable;
  bool any_tip = false;
  // A vector rather than a map, so tax rows keep the order in which the parts first bring them.
  // The sums sit beside the entry because the entry itself holds text.
  std::vector<std::pair<TaxEntry, std::pair<Decimal, Decimal>>> merged;  // entry, (taxable, amount)
  for (const PartView& part : parts) {
    const BillQuote& q = part.quote;
    items += dec(q.items_total);
    if (q.service_charge) {
      // Percent, mode and taxable come from the first part that has a service charge. Its amount
      // is copied along here and replaced by the full sum after the loop.
      if (!w.service_charge) w.service_charge = *q.service_charge;
      service += dec(q.service_charge->amount);
    }
    if (q.tip) {
      // Remembers that some part had a tip, so that a bill without one shows null and not zero.
      any_tip = true;
      tip += dec(*q.tip);
    }
    qty += dec(q.totals.total_qty);
    total += dec(q.totals.total);
    net += dec(q.totals.net_total);
    taxes += dec(q.totals.total_taxes);
    grand += dec(q.totals.grand_total);
    rounding += dec(q.totals.rounding_adjustment);
    rounded += dec(q.totals.rounded_total);
    payable += dec(q.payable);
    for (const TaxEntry& e : q.totals.taxes) {
      // Rows are merged by account alone; description, rate and flags are those of the first row
      // seen for that account.
      auto seen = std::find_if(merged.begin(), merged.end(),
                               [&](const auto& m) { return m.first.account_head == e.account_head; });
      if (seen == merged.end()) {
        merged.push_back({e, {dec(e.taxable), dec(e.amount)}});
      } else {
        seen->second.first += dec(e.taxable);
        seen->second.second += dec(e.amount);
      }
    }
  }
  w.items_total = money_text(items, money);
  if (w.service_charge) w.service_charge->amount = money_text(service, money);
  if (any_tip) w.tip = money_text(tip, money);
  // A quantity is not cut to the money precision, which would turn 0.333 into 0.33.
  w.totals.total_qty = shares::plain(qty);
  w.totals.total = money_text(total, money);
  w.totals.net_total = money_text(net, money);
  for (auto& [entry, sums] : merged) {
    entry.taxable = money_text(sums.first, money);
    entry.amount = money_text(sums.second, money);
    w.totals.taxes.push_back(std::move(entry));
  }
  w.totals.total_taxes = money_text(taxes, money);
  w.totals.grand_total = money_text(grand, money);
  w.totals.rounding_adjustment = money_text(rounding, money);
  w.totals.rounded_total = money_text(rounded, money);
  w.payable = money_text(payable, money);
  return w;
}

// `paid` maps the id of each paid part to its invoice, while `records` tells what those parts were
// paid with and may be empty. In equal mode the shares are not entries of `parts`: they appear as
// amounts in equal_amounts, under the ids "part-1" to "part-n".
BillView bill_view(std::string order_local_id, const SplitRequest& split,
                   const std::vector<std::pair<BillPart, BillQuote>>& parts, const std::vector<SplitSource>& sources,
                   const std::map<std::string, std::string>& problems, const std::map<std::string, std::string>& paid,
                   const Decimal& paid_amount, std::uint32_t money, const std::vector<store::PaidPart>& records) {
  BillView v;
  v.order_local_id = std::move(order_local_id);
  v.split = split;
  for (const auto& [part, quote] : parts) {
    // In item mode an empty bill stays in the list, so the positions used by the split still
    // match. In other modes a part without lines is dropped, and its quote then counts in no
    // total.
    if (part.lines.empty() && split.mode != SplitMode::Item) continue;
    PartView pv;
    pv.id = part.id;
    pv.seat = part.seat;
    pv.quote = quote;
    auto p = paid.find(part.id);
    pv.paid = p != paid.end();
    // A part can be paid without an invoice id; it shows as paid with the id left empty.
    if (pv.paid && !p->second.empty()) pv.invoice_local_id = p->second;
    for (const BillLine& line : part.lines) {
      LineView lv;
      lv.line_id = line.line_id;
      if (const SplitSource* src = find_source(sources, line.line_id)) {
        lv.item_code = src->item_code;
        lv.item_name = src->item_name;
      }
      lv.qty = shares::plain(line.qty);
      const Decimal amount = line.amount(money);
      lv.amount = money_text(amount, money);
      // With child items the rate shown covers them: 2 x 10.00 with 2 children at 3.00 makes
      // 26.00, shown as 13.00 each. A zero quantity cannot be divided by and falls back to the
      // line's own rate.
      lv.rate = !line.children.empty() && !line.qty.is_zero() ? money_text(amount / line.qty, money)
                                                               : shares::plain(line.rate);
      lv.share = line.share;
      pv.lines.push_back(std::move(lv));
    }
    v.parts.push_back(std::move(pv));
  }
  Decimal total;
  if (split.mode == SplitMode::Equal) {
    if (!v.parts.empty()) total = dec(v.parts.front().quote.payable);
  } else {
    for (const PartView& pv : v.parts) total += dec(pv.quote.payable);
  }
  total = shares::round(total, money);
  const Decimal paid_r = shares::round(paid_amount, money);
  // Never below zero: when more was paid than the bill now comes to, nothing is left to pay.
  const Decimal left = total > paid_r ? total - paid_r : Decimal();
  if (split.mode == SplitMode::Equal) {
    const std::uint32_t n = equal_parts(split);
    // A paid share shows what it was paid for.
    const std::vector<Decimal> whole_bill = divide(total, n, money);
    // Holds the positions of the unpaid shares, counted from 0, so `open[k]` leads from the k-th
    // open share back to its place in `amounts`.
    std::vector<std::size_t> open;
    std::vector<std::string> amounts(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::string id = "part-" + std::to_string(i + 1);
      if (!paid.contains(id)) {
        open.push_back(i);
        continue;
      }
      const auto record = std::find_if(records.begin(), records.end(),
                                       [&](const store::PaidPart& r) { return r.part_id == id; });
      // The recorded amount comes first, because the bill may have changed since. Without a record
      // the share of the present total stands in for it.
      amounts[i] = money_text(record != records.end() ? dec(record->amount) : whole_bill[i], money);
    }
    // A guest keeps the amount the bill total gave the share while the
    // shares still to pay add up to what is due; once the bill itself
    // changed (a dish added or taken off after a share was paid) they
    // divide what is still due.
    Decimal kept;
    for (std::size_t k : open) kept += whole_bill[k];
    // With 30.00 in 3 shares and one paid at 10.00, the open ones add up to 20.00, which is what
    // is left, so they keep 10.00 each. Add a dish of 6.00 and the shares of the new total are
    // 12.00: two of them make 24.00 but 26.00 is left, so each open share becomes 13.00.
    const bool unchanged = shares::round(kept, money) == shares::round(left, money);
    // When every share is paid this is an empty list, and the loop below does not run.
    const std::vector<Decimal> rest = divide(left, static_cast<std::uint32_t>(open.size()), money);
    for (std::size_t k = 0; k < open.size(); ++k)
      amounts[open[k]] = money_text(unchanged ? whole_bill[open[k]] : rest[k], money);
    v.equal_amounts = std::move(amounts);
  }
  v.total = total.to_string();
  v.paid = paid_r.to_string();
  v.whole = whole_quote(v.parts, money);
  // The two ways can differ. If a paid part now quotes 12.00 but 10.00 was paid for it, total less
  // paid would hold 2.00 that no open part asks for.
  if (split.mode == SplitMode::Equal || records.empty()) {
    v.due = money_text(left, money);
  } else {
    // What the parts still to pay ask: exactly what paying them settles.
    Decimal due;
    for (const PartView& pv : v.parts)
      if (!pv.paid) due += dec(pv.quote.payable);
    v.due = money_text(due, money);
  }
  // Lists every paid id, even one whose part is not in the view. The order is that of the map's
  // text keys, so "bill-10" comes before "bill-2".
  for (const auto& [id, invoice] : paid) v.paid_parts.push_back(id);
  v.locked = !paid.empty();
  v.share_errors = problems;
  return v;
}

// Reads the number of an equal share: "part-3" gives 3, while "part-", "part-03", "part-+3" and
// "part-0" give nothing. A number that is returned is therefore at least 1.
std::optional<std::uint64_t> share_number(std::string_view part_id) {
  constexpr std::string_view prefix = "part-";
  if (!part_id.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = part_id.substr(prefix.size());
  // One spelling for each share: digits only, the first of them not 0.
  if (digits.empty() || digits.front() == '0' ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t n = 0;
  // Digits alone can still be too large for 64 bits; from_chars then reports an error and the id
  // counts as unknown.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// What has to be paid for one part, or nothing when the view has no such part. Having
// equal_amounts decides how the id is read: in an equal split just the share ids count, and the id
// of the part that holds the lines is not accepted.
std::optional<Decimal> part_amount(const BillView& view, std::string_view part_id) {
  if (!view.equal_amounts) {
    for (const PartView& pv : view.parts)
      if (pv.id == part_id) return dec(pv.quote.payable);
    return std::nullopt;
  }
  const auto n = share_number(part_id);
  // The upper bound is checked on the 64-bit number before it is used as an index, so "part-4" of
  // three shares gives nothing.
  if (!n || *n < 1 || *n > view.equal_amounts->size()) return std::nullopt;
  return dec((*view.equal_amounts)[*n - 1]);
}

namespace schema = pos_core::json::schema;

// Describes what to_json writes for a quote. Nullable members are written as null rather than left
// out, so a reader finds the same members in every quote.
schema::Schema bill_quote_schema() {
  return schema::named("BillQuote", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    Schema line = object({field("key", text()), field("qty", decimal()), field("rate", decimal()),
                          field("amount", decimal()), field("netAmount", decimal()), field("taxAmount", decimal())});
    Schema service = object({field("amount", decimal()), field("percent", decimal()),
                             field("mode", one_of({"line_item", "tax_row"})), field("taxable", boolean())});
    Schema tax = object({field("accountHead", text()), field("description", text()),
                         field("descriptionAr", nullable(text())), field("rate", decimal()),
                         field("inclusive", boolean()), field("serviceCharge", boolean()),
                         field("taxable", decimal()), field("amount", decimal())});
    Schema totals = object({field("totalQty", decimal()), field("total", decimal()), field("netTotal", decimal()),
                            field("taxes", list(tax)), field("totalTaxes", decimal()),
                            field("grandTotal", decimal()), field("roundingAdjustment", decimal()),
                            field("roundedTotal", decimal())});
    return object({field("lines", list(line)), field("itemsTotal", decimal()),
                   field("serviceCharge", nullable(service)), field("tip", nullable(decimal())),
                   field("totals", totals), field("payable", decimal())});
  });
}

// Uses the quote schema twice, for each part and for the whole bill, so a change to a quote shows
// in both places.
schema::Schema bill_view_schema() {
  return schema::named("BillView", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    Schema share = object({field("index", integer<std::uint32_t>()), field("count", integer<std::uint32_t>())});
    Schema line = object({field("lineId", text()), field("itemCode", text()), field("itemName", text()),
                          field("qty", decimal()), field("rate", decimal()), field("amount", decimal()),
                          field("share", nullable(share))});
    Schema part = object({field("id", text()), field("seat", nullable(integer<std::int64_t>())),
                          field("lines", list(line)), field("quote", bill_quote_schema()), field("paid", boolean()),
                          field("invoiceLocalId", nullable(text()))});
    Schema hold = object({field("partId", text()), field("deviceName", text()), field("cashierName", nullable(text())),
                          field("mine", boolean()), field("until", nullable(text()))});
    Schema elsewhere = object({field("deviceName", text()), field("amount", decimal()), field("modes", list(text()))});
    // The view holds this value and the taken rows as finished JSON, so their shape is described
    // here but not built by to_json.
    Schema credit = object({field("customer", of<pos_core::types::CustomerView>()), field("amount", decimal())});
    // One row of what a whole-order void gives back (refunds::TakenRow as written).
    Schema taken = object({field("mode", text()), field("amount", decimal()), field("reference", nullable(text())),
                           field("cash", boolean()), field("invoiceLocalId", nullable(text())),
                           field("receiptNo", nullable(text())), field("onAccount", boolean()),
                           field("customer", nullable(text()))});
    // Every member is required except otherScreens, which the to_json for BillView below does not
    // write.
    return object({field("orderLocalId", text()), field("split", of<SplitRequest>()), field("locked", boolean()),
                   field("parts", list(part)), field("equalAmounts", nullable(list(decimal()))),
                   field("paidParts", list(text())), field("total", decimal()), field("paid", decimal()),
                   field("due", decimal()), field("whole", bill_quote_schema()),
                   field("shareErrors", map_of(text())), field("holds", list(hold)),
                   field("heldElsewhere", list(elsewhere)),
                   field("creditSoFar", nullable(credit)), field("taken", list(taken)),
                   field("keptSplit", nullable(of<SplitRequest>())),
                   // The split a part held or accepted on a device keeps, and the words saying so.
                   field("heldSplit", nullable(of<SplitRequest>())), field("splitStays", nullable(text())),
                   // Asked for a screen of this till: the parts the till's other screens hold,
                   // who pays each, and the split each was reserved in.
                   optional("otherScreens", list(object({field("partId", text()),
                                                         field("cashierName", nullable(text())),
                                                         field("split", of<SplitRequest>())})))});
  });
}

// The amounts are text already and go out as they stand; no rounding happens at this stage.
json::Value to_json(const BillQuote& q) {
  json::Value o = json::Value::object();
  json::Value lines = json::Value::array();
  for (const QuoteLine& l : q.lines) {
    json::Value e = json::Value::object();
    e.push_member("key", l.key);
    e.push_member("qty", l.qty);
    e.push_member("rate", l.rate);
    e.push_member("amount", l.amount);
    e.push_member("netAmount", l.net_amount);
    e.push_member("taxAmount", l.tax_amount);
    lines.push(std::move(e));
  }
  o.push_member("lines", std::move(lines));
  o.push_member("itemsTotal", q.items_total);
  if (q.service_charge) {
    json::Value sc = json::Value::object();
    sc.push_member("amount", q.service_charge->amount);
    sc.push_member("percent", q.service_charge->percent);
    sc.push_member("mode", q.service_charge->mode);
    sc.push_member("taxable", q.service_charge->taxable);
    o.push_member("serviceCharge", std::move(sc));
  } else {
    o.push_member("serviceCharge", json::Value());
  }
  o.push_member("tip", text_or_null(q.tip));
  json::Value t = json::Value::object();
  t.push_member("totalQty", q.totals.total_qty);
  t.push_member("total", q.totals.total);
  t.push_member("netTotal", q.totals.net_total);
  json::Value taxes = json::Value::array();
  for (const TaxEntry& e : q.totals.taxes) {
    json::Value x = json::Value::object();
    x.push_member("accountHead", e.account_head);
    x.push_member("description", e.description);
    // bill_quote does not fill this in, so a quote straight from there has null here.
    x.push_member("descriptionAr", text_or_null(e.description_ar));
    x.push_member("rate", e.rate);
    x.push_member("inclusive", e.inclusive);
    x.push_member("serviceCharge", e.service_charge);
    x.push_member("taxable", e.taxable);
    x.push_member("amount", e.amount);
    taxes.push(std::move(x));
  }
  t.push_member("taxes", std::move(taxes));
  t.push_member("totalTaxes", q.totals.total_taxes);
  t.push_member("grandTotal", q.totals.grand_total);
  t.push_member("roundingAdjustment", q.totals.rounding_adjustment);
  t.push_member("roundedTotal", q.totals.rounded_total);
  o.push_member("totals", std::move(t));
  o.push_member("payable", q.payable);
  return o;
}

// Writes every required member of the view's schema, with null or an empty list where there is
// nothing to tell. bill_view does not set the holds, the amounts held elsewhere, the credit, the
// taken rows or the kept and held splits; they have to be added to the view before it is written.
json::Value to_json(const BillView& v) {
  json::Value o = json::Value::object();
  o.push_member("orderLocalId", v.order_local_id);
  o.push_member("split", json::Codec<SplitRequest>::write(v.split));
  o.push_member("locked", v.locked);
  json::Value parts = json::Value::array();
  for (const PartView& p : v.parts) {
    json::Value e = json::Value::object();
    e.push_member("id", p.id);
    e.push_member("seat", p.seat ? json::Value(static_cast<long long>(*p.seat)) : json::Value());
    json::Value lines = json::Value::array();
    for (const LineView& l : p.lines) {
      json::Value x = json::Value::object();
      x.push_member("lineId", l.line_id);
      x.push_member("itemCode", l.item_code);
      x.push_member("itemName", l.item_name);
      x.push_member("qty", l.qty);
      x.push_member("rate", l.rate);
      x.push_member("amount", l.amount);
      x.push_member("share", share_json(l.share));
      lines.push(std::move(x));
    }
    e.push_member("lines", std::move(lines));
    e.push_member("quote", to_json(p.quote));
    e.push_member("paid", p.paid);
    e.push_member("invoiceLocalId", text_or_null(p.invoice_local_id));
    parts.push(std::move(e));
  }
  o.push_member("parts", std::move(parts));
  // Null in every mode but equal, the same mark part_amount goes by.
  if (v.equal_amounts) {
    json::Value a = json::Value::array();
    for (const auto& s : *v.equal_amounts) a.push(s);
    o.push_member("equalAmounts", std::move(a));
  } else {
    o.push_member("equalAmounts", json::Value());
  }
  json::Value paid_parts = json::Value::array();
  for (const auto& id : v.paid_parts) paid_parts.push(id);
  o.push_member("paidParts", std::move(paid_parts));
  o.push_member("total", v.total);
  o.push_member("paid", v.paid);
  o.push_member("due", v.due);
  o.push_member("whole", to_json(v.whole));
  json::Value errors = json::Value::object();
  // One member per line that could not be divided as asked: the line id, with the problem code as
  // its value.
  for (const auto& [id, code] : v.share_errors) errors.push_member(id, code);
  o.push_member("shareErrors", std::move(errors));
  json::Value holds = json::Value::array();
  for (const HoldView& h : v.holds) {
    json::Value x = json::Value::object();
    x.push_member("partId", h.part_id);
    x.push_member("deviceName", h.device_name);
    x.push_member("cashierName", text_or_null(h.cashier_name));
    x.push_member("mine", h.mine);
    x.push_member("until", text_or_null(h.until));
    holds.push(std::move(x));
  }
  o.push_member("holds", std::move(holds));
  json::Value elsewhere = json::Value::array();
  for (const HeldElsewhere& h : v.held_elsewhere) {
    json::Value x = json::Value::object();
    x.push_member("deviceName", h.device_name);
    x.push_member("amount", h.amount);
    json::Value modes = json::Value::array();
    for (const std::string& m : h.modes) modes.push(m);
    x.push_member("modes", std::move(modes));
    elsewhere.push(std::move(x));
  }
  o.push_member("heldElsewhere", std::move(elsewhere));
  o.push_member("creditSoFar", v.credit_so_far ? *v.credit_so_far : json::Value());
  // Passed through unchanged, so it has to be a list of rows in the schema's form when it gets
  // here.
  o.push_member("taken", v.taken);
  o.push_member("keptSplit", v.kept_split ? json::Codec<SplitRequest>::write(*v.kept_split) : json::Value());
  o.push_member("heldSplit", v.held_split ? json::Codec<SplitRequest>::write(*v.held_split) : json::Value());
  o.push_member("splitStays", text_or_null(v.split_stays));
  return o;
}

}  // namespace restaurant_core::bill
