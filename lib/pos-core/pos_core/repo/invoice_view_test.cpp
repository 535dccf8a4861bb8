/*
 * Checks what comes back when stored invoices are read, with a TestDb created in each test. The
 * usual path builds a NewInvoice from sale() and row(), stores it with insert, and compares the
 * view or the list with money text at two decimals. Raw SQL between the write and the read creates
 * the states the builders do not give, such as null or unreadable texts, pricing rules and a
 * second tax row. The updates touch rows that insert must already have written, so that order has
 * to stay.
 */
#include "pos_core/repo/invoice_view.hpp"

#include <gtest/gtest.h>

#include "pos_core/base/money.hpp"
#include "pos_core/repo/invoice.hpp"
#include "tavelo_testing/sample_invoice.hpp"
#include "tavelo_testing/test_db.hpp"

namespace pos_core::repo::invoice {
namespace {

using tavelo_testing::TestDb;

// Dereferences the parse result unchecked, so pass only literals that are valid decimals.
Decimal D(std::string_view t) { return *Decimal::from_text(t); }

// Neighbouring rows differ only in number, quantity, amount and batch, which lets them count as
// one line sold from several batches. The tax amount is a fixed 0.15 whatever the amount is, so a
// sum of tax shows how many rows went into it.
NewInvoiceItem row(std::uint32_t no, std::string_view qty, std::string_view amount,
                   std::optional<std::string> batch = std::nullopt) {
  NewInvoiceItem it;
  it.line_no = no;
  it.item_code = "MILK";
  it.item_name = "Milk";
  it.uom = "Nos";
  it.qty = D(qty);
  it.conversion_factor = D("1");
  it.tax_rate = D("15");
  it.price_list_rate = D("1");
  it.rate = D("1");
  it.amount = D(amount);
  it.net_amount = D(amount);
  it.tax_amount = D("0.15");
  it.batch_no = std::move(batch);
  return it;
}

// Grand total 10.02 plus adjustment -0.02 gives the rounded total 10. The two totals differ on
// purpose-built figures, so a check can tell which one was read. They are not derived from the
// items a test adds.
NewInvoice sale(std::string_view id, std::string_view number) {
  NewInvoice inv = tavelo_testing::sample_sale(id, number);
  inv.totals.total_qty = D("1");
  inv.totals.total = D("10");
  inv.totals.net_total = D("10");
  inv.totals.grand_total = D("10.02");
  inv.totals.rounding_adjustment = D("-0.02");
  inv.totals.rounded_total = D("10");
  return inv;
}

// A fatal assertion returns only from this helper: the test is marked failed but runs on with its
// next line.
void must(const Result<void>& r) { ASSERT_TRUE(r) << r.error().message; }

// Returns a value, so it can only use the non-fatal EXPECT checks. On a failed read or a missing
// invoice the test is marked failed and gets a default view, which keeps the caller from
// dereferencing nothing.
types::InvoiceView view_of(db::Connection& c, std::string_view id, const ViewOptions& options = {}) {
  auto v = load_view(c, id, options);
  EXPECT_TRUE(v) << v.error().message;
  EXPECT_TRUE(v && v->has_value());
  return v && *v ? **v : types::InvoiceView{};
}

TEST(InvoiceView, MissingInvoiceIsNoViewAndNoError) {
  TestDb db;
  auto v = load_view(db.conn(), "nope");
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->has_value());
  auto h = load_header(db.conn(), "nope");
  ASSERT_TRUE(h);
  EXPECT_FALSE(h->has_value());
}

TEST(InvoiceView, BatchRowsOfOneLineAreShownAsOneLine) {
  TestDb db;
  NewInvoice inv = sale("inv-1", "OFF-1");
  // Rows 1 to 3 carry three different batches and join into one line, with quantity 1 + 2 + 3 = 6.
  // Rows 4 to 6 are the cases that must stop the joining.
  inv.items = {row(1, "1", "1", "B1"), row(2, "2", "2", " B2 "), row(3, "3", "3", "B3"),
               row(4, "1", "1", "B3"), row(5, "1", "1"),         row(6, "1", "1", "B4")};
  inv.items[0].batch_expiry = "2026-01-20";
  inv.items[0].bill_discount = D("0.10");
  inv.items[1].bill_discount = D("0.20");
  must(insert(db.conn(), inv, db.clock().now()));

  const auto v = view_of(db.conn(), "inv-1");
  ASSERT_EQ(v.lines.size(), 4u);
  const auto& merged = v.lines[0];
  EXPECT_EQ(merged.line_no, 1u);
  EXPECT_EQ(merged.qty, "6");
  EXPECT_EQ(merged.stock_units, "6");
  EXPECT_EQ(merged.amount, "6.00");
  EXPECT_EQ(merged.net_amount, "6.00");
  // Three rows of 0.15 tax make 0.45. The bill discounts 0.10, 0.20 and the unset third one make
  // 0.30, while the rate is kept and not added up.
  EXPECT_EQ(merged.tax_amount, "0.45");
  EXPECT_EQ(merged.bill_discount, "0.30");
  EXPECT_EQ(merged.rate, "1.00");
  ASSERT_EQ(merged.batches.size(), 3u);
  EXPECT_EQ(merged.batches[0], (types::BatchAllocation{"B1", "2026-01-20", "1", true}));
  // The batch was stored with blanks around it and is read back trimmed.
  EXPECT_EQ(merged.batches[1], (types::BatchAllocation{"B2", std::nullopt, "2", false}));
  EXPECT_EQ(merged.batches[2].batch_no, "B3");
  // The same batch again, a row without a batch, and a batch row after it
  // each stay lines of their own.
  EXPECT_EQ(v.lines[1].line_no, 4u);
  EXPECT_EQ(v.lines[2].line_no, 5u);
  EXPECT_TRUE(v.lines[2].batches.empty());
  EXPECT_EQ(v.lines[3].line_no, 6u);
}

TEST(InvoiceView, LoyaltyAmountIsShownAsTheLastPayment) {
  TestDb db;
  NewInvoice inv = sale("inv-1", "OFF-1");
  NewInvoicePayment cash;
  cash.mode_of_payment = "Cash";
  cash.payment_type = "Cash";
  cash.amount = D("5");
  cash.tendered = D("10");
  inv.payments.push_back(cash);
  // The 50 points pay 5 and the cash pays the other 5 of the rounded total 10. Of the 10 tendered
  // in cash, 5 goes back as change.
  inv.loyalty = Loyalty{50, D("5")};
  inv.change_amount = D("5");
  must(insert(db.conn(), inv, db.clock().now()));
  // The amount is held on the header row in minor units, 5.00 being 500. The view turns it into an
  // extra payment entry after the stored ones, with the tendered figure equal to the amount.
  ASSERT_EQ(*db.conn().query_int64("SELECT loyalty_amount_minor FROM sales_invoice"), 500);

  const auto v = view_of(db.conn(), "inv-1");
  ASSERT_EQ(v.payments.size(), 2u);
  EXPECT_EQ(v.payments[0], (types::InvoicePayment{"Cash", "5.00", "10.00", std::nullopt, std::nullopt}));
  EXPECT_EQ(v.payments[1], (types::InvoicePayment{"Loyalty points", "5.00", "5.00", std::nullopt, std::nullopt}));
  EXPECT_EQ(v.change_amount, "5.00");
}

TEST(InvoiceView, HeaderFiguresAndServerTotals) {
  TestDb db;
  auto& c = db.conn();
  NewInvoice inv = sale("inv-1", "OFF-1");
  inv.on_account = D("2.5");
  inv.remarks = "no onions";
  inv.taxes_and_charges = "KSA VAT";
  must(insert(c, inv, db.clock().now()));

  auto v = view_of(c, "inv-1");
  EXPECT_EQ(v.summary.grand_total, "10.00");  // the rounded total
  EXPECT_EQ(v.totals.grand_total, "10.02");
  EXPECT_EQ(v.totals.rounding_adjustment, "-0.02");
  EXPECT_EQ(v.totals.total_qty, "1");
  EXPECT_EQ(v.totals.tax_template, "KSA VAT");
  EXPECT_EQ(v.on_account, "2.50");
  EXPECT_EQ(v.remarks, "no onions");
  EXPECT_EQ(v.summary.sync_state, types::DocSyncState::Queued);
  EXPECT_FALSE(v.server_totals.has_value());
  EXPECT_FALSE(v.fawtara.has_value());
  EXPECT_FALSE(v.zatca_qr.has_value());

  // Only one server figure is given, 1003 minor units, and the view shows 10.03 for both the grand
  // and the rounded server total.
  must(mark_synced(c, "inv-1", {"SINV-1", 1003, std::nullopt, std::nullopt, "REPORTED"}, db.clock().now()));
  v = view_of(c, "inv-1");
  ASSERT_TRUE(v.server_totals.has_value());
  EXPECT_EQ(*v.server_totals, (types::ServerTotals{"10.03", "10.03"}));
  ASSERT_TRUE(v.fawtara.has_value());
  EXPECT_EQ(v.fawtara->status, "REPORTED");
  EXPECT_EQ(v.summary.erp_name, "SINV-1");
  EXPECT_EQ(v.summary.sync_state, types::DocSyncState::Synced);

  // The QR was empty in the reads above because no finish function was passed; the view takes
  // whatever finish returns.
  ViewOptions with_qr;
  with_qr.finish = [](types::InvoiceView x) {
    x.zatca_qr = "QR";
    return x;
  };
  EXPECT_EQ(view_of(c, "inv-1", with_qr).zatca_qr, "QR");
}

TEST(InvoiceView, TaxRowsOfOlderDocumentsAreRecomputedFromTheLines) {
  TestDb db;
  auto& c = db.conn();
  NewInvoice inv = sale("inv-1", "OFF-1");
  // Grouping goes by the rate's value, so 15 and 15.00 fall together: 10 + 3.33 = 13.33 net at
  // 15%, and 5.00 at 0%.
  inv.items = {row(1, "1", "10"), row(2, "1", "5"), row(3, "1", "3.33")};
  inv.items[1].tax_rate = D("0");
  inv.items[2].tax_rate = D("15.00");
  // The expected 1.99 at 15% is this stored row's amount, not the 0.30 that the two lines' own tax
  // amounts add up to. The 0% row takes its account from here too, and its description with the
  // rate replaced.
  inv.taxes = {{1, "On Net Total", "VAT - T", "VAT 15%", D("15"), D("1.99"), false}};
  must(insert(c, inv, db.clock().now()));
  // With the column null there is no stored list to use, which forces the recomputation.
  ASSERT_TRUE(c.execute("UPDATE sales_invoice SET tax_rows_json = NULL"));

  const auto rows = view_of(c, "inv-1").totals.tax_rows;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (types::TaxRowTotal{"VAT 15%", "VAT - T", "15", "13.33", "1.99"}));
  EXPECT_EQ(rows[1], (types::TaxRowTotal{"VAT 0%", "VAT - T", "0", "5.00", "0.00"}));

  // Several stored rows: one row each, over the whole net.
  ASSERT_TRUE(c.execute(
      "INSERT INTO sales_invoice_tax (invoice_local_id, idx, charge_type, account_head, description, rate, "
      "included_in_print_rate, tax_amount_minor) VALUES ('inv-1', 2, 'On Net Total', 'Levy - T', 'Levy 2%', '2', 0, "
      "37)"));
  // With two stored rows the lines are no longer split by rate. The levy shows its own 37 minor
  // units as 0.37 over the whole net, 10 + 5 + 3.33 = 18.33.
  auto items = load_items(c, "inv-1", 2);
  ASSERT_TRUE(items);
  auto several = tax_rows_of(c, "inv-1", std::nullopt, *items, 2);
  ASSERT_TRUE(several);
  ASSERT_EQ(several->size(), 2u);
  EXPECT_EQ((*several)[1], (types::TaxRowTotal{"Levy 2%", "Levy - T", "2", "18.33", "0.37"}));

  // Stored text that reads is used as it is, even empty.
  auto stored = tax_rows_of(c, "inv-1", std::string("[]"), *items, 2);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->empty());
}

TEST(InvoiceView, PromotionsAreDescribedFromStoredRules) {
  TestDb db;
  auto& c = db.conn();
  // Invoice lines keep only rule names, so the rules must be in this table when the view is read.
  // The null titles test the fallbacks: PR-TX is shown under its name, PR-FREE under the scheme
  // set below.
  ASSERT_TRUE(c.execute(
      "INSERT INTO pricing_rule (name, title, apply_on, price_or_product_discount, rate_or_discount, "
      "discount_percentage, discount_amount_minor, updated_at) VALUES "
      "('PR-PRICE', 'Ten off', 'Item Code', 'Price', 'Discount Percentage', '10', 0, 'x'), "
      "('PR-TX', NULL, 'Transaction', 'Price', 'Discount Amount', '0', 500, 'x'), "
      "('PR-FREE', NULL, 'Item Code', 'Product', NULL, '0', 0, 'x')"));
  ASSERT_TRUE(c.execute("UPDATE pricing_rule SET min_qty = '2', same_item = 1, promotional_scheme = 'Scheme' "
                        "WHERE name = 'PR-FREE'"));
  NewInvoice inv = sale("inv-1", "OFF-1");
  inv.items = {row(1, "1", "18"), row(2, "1", "10"), row(3, "1", "0")};
  inv.items[0].price_list_rate = D("20");
  inv.items[0].pricing_rules = {"PR-PRICE"};
  inv.items[1].price_list_rate = D("12");
  inv.items[1].bill_discount = D("1");
  // PR-TX applies on the whole transaction, so it does not count as a price rule of the line and
  // leaves the line's own discount visible.
  inv.items[1].pricing_rules = {"PR-TX", "PR-FREE"};
  inv.items[2].price_list_rate = D("4");
  inv.items[2].is_free_item = true;
  // No such rule is stored, so the name serves as the title and the description stays empty. The
  // line being free fits the expected FreeItem kind.
  inv.items[2].pricing_rules = {"Gone"};
  must(insert(c, inv, db.clock().now()));

  const auto v = view_of(c, "inv-1");
  ASSERT_EQ(v.lines.size(), 3u);
  ASSERT_EQ(v.lines[0].promotions.size(), 1u);
  EXPECT_EQ(v.lines[0].promotions[0],
            (types::AppliedPromotion{"PR-PRICE", "Ten off", types::PromotionKind::Price, "10% off"}));
  // Neither a caller's currency nor a cached profile is set up here, so amounts are written with
  // the bare currency code. The rule's 500 minor units become 5.
  const auto code_only = types::CurrencyView::code_only("SAR", 2);
  ASSERT_EQ(v.lines[1].promotions.size(), 2u);
  EXPECT_EQ(v.lines[1].promotions[0],
            (types::AppliedPromotion{"PR-TX", "PR-TX", types::PromotionKind::Price,
                                     money::format_money(D("5"), code_only) + " off the bill"}));
  EXPECT_EQ(v.lines[1].promotions[1],
            (types::AppliedPromotion{"PR-FREE", "Scheme", types::PromotionKind::FreeItem, "Buy 2 get 1 free"}));
  EXPECT_EQ(v.lines[2].promotions,
            (std::vector<types::AppliedPromotion>{{"Gone", "Gone", types::PromotionKind::FreeItem, ""}}));
  // Only line 2 counts: line 1 has a price rule, line 3 is free.
  EXPECT_EQ(v.totals.line_discount, "1.00");
  EXPECT_EQ(v.totals.subtotal, "29.00");

  // A caller's currency view shapes the amounts.
  ViewOptions shown;
  shown.currency = types::CurrencyView::code_only("SAR", 2);
  shown.currency->symbol = "SR";
  shown.currency->symbol_on_right = true;
  shown.currency->number_format = "#,###.##";
  const auto with_symbol = view_of(c, "inv-1", shown);
  EXPECT_EQ(with_symbol.lines[1].promotions[0].description,
            money::format_money(D("5"), *shown.currency) + " off the bill");
}

TEST(InvoiceView, UnreadableStoredTextsGiveEmptyValues) {
  TestDb db;
  auto& c = db.conn();
  NewInvoice inv = sale("inv-1", "OFF-1");
  inv.items = {row(1, "1", "10")};
  must(insert(c, inv, db.clock().now()));
  ASSERT_TRUE(c.execute("UPDATE sales_invoice SET tax_breakdown_json = '{oops', tax_rows_json = 'nope'"));
  // The text [1] is valid JSON but holds a number instead of a rule name, so it also reads as an
  // empty list.
  ASSERT_TRUE(c.execute("UPDATE sales_invoice_item SET pricing_rules = '[1]', qty = 'x'"));
  const auto v = view_of(c, "inv-1");
  EXPECT_TRUE(v.totals.tax_breakdown.empty());
  EXPECT_TRUE(v.totals.tax_rows.empty());  // recomputed: no stored tax rows
  ASSERT_EQ(v.lines.size(), 1u);
  EXPECT_TRUE(v.lines[0].promotions.empty());
  EXPECT_EQ(v.lines[0].qty, "0");
}

TEST(InvoiceView, ColumnOfTheWrongKindIsADatabaseFailure) {
  TestDb db;
  auto& c = db.conn();
  must(insert(c, sale("inv-1", "OFF-1"), db.clock().now()));
  // SQLite keeps the word as text in this column. Unlike a decimal stored as text, a minor-unit
  // amount of the wrong kind must fail the read and not turn into 0.
  ASSERT_TRUE(c.execute("UPDATE sales_invoice SET net_total_minor = 'ten'"));
  auto h = load_header(c, "inv-1");
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().kind, ErrorKind::Internal);
  EXPECT_TRUE(h.error().message.starts_with("database error: ")) << h.error().message;
}

TEST(InvoiceList, NewestFirstWithFilters) {
  TestDb db;
  auto& c = db.conn();
  struct Row {
    const char* id;
    const char* number;
    const char* customer;
    bool is_return;
  };
  // The names cover matching regardless of case (Omar, omar) and the LIKE wildcards % and _ as
  // ordinary characters.
  const Row rows[] = {{"a", "OFF-1", "Sara Ali", false},
                      {"b", "OFF-2", "50%_Club", false},
                      {"c", "OFF-3", "Omar", true},
                      {"d", "OFF-4", "omar", false}};
  for (const auto& r : rows) {
    NewInvoice inv = sale(r.id, r.number);
    inv.customer_name = r.customer;
    inv.is_return = r.is_return;
    must(insert(c, inv, db.clock().now()));
    // Gives each invoice its own creation time, making d the newest.
    db.clock().advance(std::chrono::seconds(1));
  }
  must(mark_synced(c, "a", {"ACC-SINV-77", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                   db.clock().now()));

  // Joins the one-letter ids in result order, so a single string comparison checks both which
  // invoices came back and their order.
  auto ids = [&](const types::InvoiceFilter& f) {
    std::string out;
    auto r = list(c, f);
    EXPECT_TRUE(r) << r.error().message;
    if (r) {
      for (const auto& s : *r) out += s.local_id;
    }
    return out;
  };
  using K = types::InvoiceKind;
  struct Case {
    std::optional<std::string> query;
    K kind;
    std::optional<types::DocSyncState> state;
    std::uint32_t limit;
    const char* want;
  };
  // Queries are trimmed and ignore case, and a blank one filters nothing. The text %_ must find
  // only b; taken as wildcards it would match every invoice. The last case combines kind and
  // state: c is queued too but is a return.
  const Case cases[] = {
      {std::nullopt, K::All, std::nullopt, 50, "dcba"},
      {std::nullopt, K::All, std::nullopt, 2, "dc"},
      {std::nullopt, K::Sales, std::nullopt, 50, "dba"},
      {std::nullopt, K::Returns, std::nullopt, 50, "c"},
      {std::string("  OMAR "), K::All, std::nullopt, 50, "dc"},
      {std::string("sinv-77"), K::All, std::nullopt, 50, "a"},
      {std::string("off-2"), K::All, std::nullopt, 50, "b"},
      {std::string("%_"), K::All, std::nullopt, 50, "b"},
      {std::string("   "), K::All, std::nullopt, 50, "dcba"},
      {std::nullopt, K::All, types::DocSyncState::Synced, 50, "a"},
      {std::nullopt, K::Sales, types::DocSyncState::Queued, 50, "db"},
  };
  for (const auto& k : cases) {
    types::InvoiceFilter f;
    f.query = k.query;
    f.kind = k.kind;
    f.sync_state = k.state;
    f.limit = k.limit;
    EXPECT_EQ(ids(f), k.want) << k.query.value_or("-");
  }

  types::InvoiceFilter f;
  f.limit = 1;
  auto first = list(c, f);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 1u);
  // The list shows the rounded total; the unrounded one would read 10.02.
  EXPECT_EQ((*first)[0].grand_total, "10.00");
  EXPECT_EQ((*first)[0].customer_name, "omar");

  f.query = std::string(141, 'x');
  auto too_long = list(c, f);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), error::validation("Search text is too long"));
  std::string arabic;
  for (int i = 0; i < 140; ++i) arabic += "\xd8\xb9";  // 140 characters, 280 bytes
  // The limit counts characters, so this text passes; a count of bytes would reject it.
  f.query = arabic;
  EXPECT_TRUE(list(c, f));
}

}  // namespace
}  // namespace pos_core::repo::invoice
