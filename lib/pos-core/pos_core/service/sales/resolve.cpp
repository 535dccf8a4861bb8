/*
 * Turns each cart line into a priced line or a failed line, and reads the catalogue rows those
 * lines need ahead of time. Both forms of read_cart_catalog gather the cart's distinct codes, read
 * their items, then read prices only for the codes that exist; the memo form keeps the rows per
 * currency and date and reads just what is new. resolve_line takes its item and prices from such a
 * catalogue when it holds the code, and queries the database otherwise. Its checks run in a fixed
 * order and the first problem ends the line, so the order decides which text the cashier sees.
 */
#include "pos_core/service/sales/resolve.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/base/utf8.hpp"
#include "pos_core/repo/batch.hpp"
#include "pos_core/repo/catalog.hpp"
#include "pos_core/service/approval_subjects.hpp"
#include "pos_core/service/required_text.hpp"

namespace pos_core::service::sales {

namespace {

using repo::catalog::ItemRow;

// Builds the line shown for a problem from whatever is known so far: without an item the name
// falls back to the trimmed code, and the tax code and Arabic name stay unset.
FailedLine failed(const types::CartLineInput& in, std::uint32_t line_no, std::uint32_t p, std::string error,
                  const std::optional<ItemRow>& item) {
  const std::string zero = money::fmt(Decimal(), p);
  types::QuotedLine q;
  q.line_no = line_no;
  q.item_code = std::string(text::trim(in.item_code));
  q.item_name = item ? item->item_name : q.item_code;
  if (item) {
    q.item_name_ar = item->item_name_ar;
    q.tax_code = item->tax_code;
  }
  q.qty = std::string(text::trim(in.qty));
  q.uom = std::string(text::trim(in.uom));
  q.discount_percentage = std::string(text::trim(in.discount_percentage));
  q.price_list_rate = q.rate = q.amount = q.net_amount = q.tax_amount = q.bill_discount = zero;
  q.tax_rate = "0";
  q.conversion_factor = "1";
  auto qty = money::parse(in.qty, "qty");
  // The factor above is fixed at 1, so the stock units are the typed quantity itself, or "0" when
  // it does not read.
  q.stock_units = qty ? money::fmt_plain(*qty) : "0";
  q.error = std::move(error);
  return FailedLine{std::move(q)};
}

// The profile's rate precision when its settings give one below 10, else
// the money precision, never below it.
std::uint32_t rate_places(const repo::profile::Profile& profile, std::uint32_t p) {
  const auto& settings = profile.bootstrap.settings;
  // The sign is tested before the cast below, which would turn a negative setting into a huge
  // unsigned one. With p = 2, a setting of 4 gives 4, while 1, 12 and -1 all give 2.
  if (!settings || !settings->rate_precision || *settings->rate_precision < 0 || *settings->rate_precision >= 10)
    return p;
  return std::max(p, static_cast<std::uint32_t>(*settings->rate_precision));
}

bool valid_qty(const Decimal& qty) {
  return qty <= Decimal(kMaxQty) && qty.normalize().scale() <= kMaxQtyPlaces;
}

// The limit counts bytes, not characters. cart_codes and resolve_line share this test, so a code
// too long for one is not queried by the other either and ends as "Unknown item".
bool code_looked_up(std::string_view code) { return !code.empty() && code.size() <= kMaxCodeBytes; }

// The codes the cart's lines look up, sorted, each once.
std::vector<std::string> cart_codes(const types::CartInput& cart) {
  std::vector<std::string> codes;
  codes.reserve(cart.lines.size());
  for (const types::CartLineInput& in : cart.lines)
    if (const std::string_view code = text::trim(in.item_code); code_looked_up(code)) codes.emplace_back(code);
  // std::unique drops only neighbouring duplicates, so the sort has to come first.
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

}  // namespace

Result<CartCatalog> read_cart_catalog(db::Connection& conn, const repo::profile::Profile& profile,
                                      const types::CartInput& cart, std::string_view date) {
  const std::vector<std::string> codes = cart_codes(cart);
  CartCatalog out;
  out.items = TRY(repo::catalog::get_items(conn, codes));
  std::vector<std::string> found;
  found.reserve(out.items.size());
  // Prices are asked for the codes that returned an item. A code without one is simply absent from
  // the result, and resolve_line then looks it up by itself.
  for (const auto& [code, row] : out.items) found.push_back(code);
  out.prices = TRY(repo::catalog::valid_prices(conn, found, profile.currency_view().code, date));
  return out;
}

namespace {

// Catalogue rows read at one data version for one currency and date: each
// code asked for, with its item row (none when there is no such item) and
// its valid price rows.
struct CatalogRows {
  // A key with an empty value means the code was asked for and no item exists; a missing key means
  // it was not asked for yet. Keeping the empty ones saves a repeated query for an unknown code.
  std::unordered_map<std::string, std::optional<ItemRow>> items;
  std::unordered_map<std::string, std::vector<repo::catalog::PriceRow>> prices;
};

// The currency's length goes in front of it so that currency and date cannot run together into the
// key of another pair: "USD" gives "sales.catalog 3:USD" followed by the date.
std::string catalog_key(std::string_view currency, std::string_view date) {
  std::string key = "sales.catalog ";
  key += std::to_string(currency.size());
  key += ':';
  key.append(currency);
  key.append(date);
  return key;
}

}  // namespace

Result<CartCatalog> read_cart_catalog(db::Connection& conn, const repo::profile::Profile& profile,
                                      const types::CartInput& cart, std::string_view date,
                                      const std::optional<db::MemoAt>& memo) {
  if (!memo) return read_cart_catalog(conn, profile, cart, date);
  const std::string currency = profile.currency_view().code;
  const std::string key = catalog_key(currency, date);
  // The rows are shared with the memo, not copied, so the additions below extend the kept object
  // in place.
  std::shared_ptr<CatalogRows> rows = memo->find<CatalogRows>(key);
  if (!rows) rows = std::make_shared<CatalogRows>();

  const std::vector<std::string> codes = cart_codes(cart);

  std::vector<std::string> missing;
  for (const std::string& code : codes)
    if (!rows->items.contains(code)) missing.push_back(code);
  if (!missing.empty()) {
    // Both reads finish before `rows` is touched. If either fails, the function returns with the
    // kept rows unchanged, rather than with items recorded without their prices.
    auto items = TRY(repo::catalog::get_items(conn, missing));
    std::vector<std::string> found;
    found.reserve(items.size());
    for (const auto& [code, row] : items) found.push_back(code);
    auto prices = TRY(repo::catalog::valid_prices(conn, found, currency, date));
    for (std::string& code : missing) {
      if (auto price_rows = prices.by_item.find(code); price_rows != prices.by_item.end())
        rows->prices.insert_or_assign(code, std::move(price_rows->second));
      auto item = items.find(code);
      // Moves `code` away, so this has to be the last use of it in the loop: the price insert and
      // the item lookup above still need its text.
      rows->items.insert_or_assign(std::move(code), item == items.end() ? std::optional<ItemRow>()
                                                                         : std::optional<ItemRow>(std::move(item->second)));
    }
    memo->keep(key, rows);
  }

  CartCatalog out;
  for (const std::string& code : codes) {
    // at() finds every code: each was either held already or inserted by the loop over `missing`.
    // The rows are copied into the result, since the memo's own must stay whole for the next cart.
    const std::optional<ItemRow>& item = rows->items.at(code);
    if (!item) continue;
    out.items.emplace(code, *item);
    if (auto price_rows = rows->prices.find(code); price_rows != rows->prices.end())
      out.prices.by_item.emplace(code, price_rows->second);
  }
  return out;
}

// Has two ways to stop: fail() returns a failed line as a normal value, so the caller can go on
// with the next line, while TRY passes an error up and ends the run.
Result<LineOutcome> resolve_line(db::Connection& conn, const repo::profile::Profile& profile,
                                 const types::CartLineInput& in, std::uint32_t n, std::uint32_t p,
                                 std::string_view date, approvals::PriceGate& gate, const CartCatalog* catalog) {
  const auto& settings = profile.bootstrap.profile;
  std::optional<ItemRow> item;
  // Captures `item` by reference, so a line failed after the lookup carries the item's name and
  // tax code, and one failed before it only the typed code.
  auto fail = [&](std::string text) -> Result<LineOutcome> { return failed(in, n, p, std::move(text), item); };

  // Item.
  const std::string_view code = text::trim(in.item_code);
  // Also picks the price source further down: the catalogue's prices are used only for an item
  // that came from the catalogue.
  const ItemRow* held = nullptr;
  if (catalog && code_looked_up(code))
    if (const auto it = catalog->items.find(std::string(code)); it != catalog->items.end()) held = &it->second;
  if (held)
    item = *held;
  else if (code_looked_up(code))
    item = TRY(repo::catalog::get_item(conn, code));
  if (!item) return fail("Unknown item");
  if (item->disabled) return fail("Item is disabled");

  // Quantity.
  auto qty_read = money::parse(in.qty, "qty");
  if (!qty_read) return fail("Invalid quantity");
  const Decimal qty = *qty_read;
  if (!qty.is_positive()) return fail("Quantity must be greater than zero");
  if (!valid_qty(qty)) return fail("Invalid quantity");

  // Line discount.
  Decimal discount;
  if (!text::is_blank(in.discount_percentage)) {
    auto d = money::parse(in.discount_percentage, "discount");
    if (!d || d->is_negative() || *d > Decimal(100)) return fail("Discount must be between 0 and 100");
    discount = *d;
    // A discount typed as 0 is the same as none and is not put to the gate.
    if (!discount.is_zero()) {
      const auto ctx = TRY(approvals::ApprovalCtx::percent(settings.allow_discount_change, settings.allow_rate_change,
                                                           discount));
      if (auto refusal = TRY(gate.discount(ctx))) return fail(std::move(*refusal));
    }
  }

  // Unit.
  const std::string_view typed_uom = text::trim(in.uom);
  const std::string uom = typed_uom.empty() ? item->stock_uom : std::string(typed_uom);
  const auto factor = TRY(repo::catalog::conversion_factor(conn, *item, uom));
  if (!factor) return fail("Unknown UOM");
  if (auto whole = TRY(repo::catalog::whole_number_error(conn, uom, qty))) return fail(std::move(*whole));

  // Typed rate. A rate whose minor units do not fit is refused like any
  // unreadable rate, so that no amount built from it can overflow.
  // A fixed rate was decided by the caller at the rate precision (a share of
  // a dish divides its price more finely than the currency): it is read at
  // that precision.
  std::optional<Decimal> typed;
  if (in.rate && !text::is_blank(*in.rate)) {
    auto r = money::parse_money(*in.rate, "rate", in.fixed_rate ? rate_places(profile, p) : p);
    if (!r || r->is_negative() || !money::to_minor(*r, p)) return fail("Invalid rate");
    typed = *r;
  }

  // Price.
  Decimal list_rate;
  std::optional<Decimal> manual;
  // A fixed rate skips both the price lookup and the gate. It becomes the list rate, and `manual`
  // stays empty.
  if (in.fixed_rate) {
    if (!typed) return fail("A fixed-rate line needs a rate");
    list_rate = *typed;
  } else {
    const auto price = held ? TRY(repo::catalog::price_for(conn, *item, uom, p, catalog->prices))
                            : TRY(repo::catalog::price_for(conn, *item, uom, profile.currency_view().code, p, date));
    const approvals::ApprovalCtx ctx{0, 0, settings.allow_discount_change, settings.allow_rate_change};
    // With a list price of 10, a typed 10 counts as no change and needs no approval. A typed 9
    // goes to the gate and gives list rate 10 with manual rate 9. Without a list price, an
    // accepted 9 becomes both.
    if (price && (!typed || *typed == *price)) {
      list_rate = *price;
    } else if (!price && !typed) {
      return fail("No price");
    } else {
      // `typed` is set here: a price without a typed rate took the first branch, and neither of
      // them the second.
      auto refusal = TRY(gate.check(ctx, approvals::subject::line_rate(n, *typed)));
      if (refusal) return fail(price ? std::move(*refusal) : std::string("No price"));
      list_rate = price ? *price : *typed;
      manual = typed;
    }
  }

  // Batches.
  bool tracked = false;
  // A batch typed on a line that is not tracked is ignored, not refused.
  if (item->is_stock_item && item->has_batch) tracked = TRY(repo::batch::supported(conn));
  std::optional<std::string> batch_no;
  if (tracked && in.batch_no && !text::is_blank(*in.batch_no)) {
    batch_no = std::string(text::trim(*in.batch_no));
    if (utf8::count(*batch_no, kMaxBatchChars + 1) > kMaxBatchChars) return fail("Invalid batch");
  }

  // Note.
  auto notes = TRY(clean_text(in.notes ? std::optional<std::string_view>(*in.notes) : std::nullopt, kMaxNoteChars,
                              "Line notes"));

  PricedLine line;
  // Empties `item`, which fail() reads, so every check has to stand above this point.
  line.item = std::move(*item);
  line.uom = uom;
  line.batch_no = std::move(batch_no);
  line.notes = std::move(notes);
  line.parent_line_no = in.parent_line_no;
  line.qty = qty;
  line.conversion_factor = *factor;
  line.price_list_rate = list_rate;
  line.discount_percentage = discount;
  line.manual_rate = manual;
  line.line_no = n;
  line.batch_tracked = tracked;
  line.fixed_rate = in.fixed_rate;
  return LineOutcome{std::move(line)};
}

}  // namespace pos_core::service::sales
