// Receipts of the sample outlet's orders as its paper shows them: who and
// where for takeaway and delivery, the payment modes in both languages, the
// House Account's balance with the time it stands at.
#include "restaurant_core/printing/receipt.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "pos_core/repo/profile.hpp"
#include "restaurant_testing/doc_lines.hpp"
#include "tavelo_testing/demo_outlet.hpp"

namespace restaurant_core::printing {
namespace {

namespace json = pos_core::json;
using restaurant_testing::doc_lines;
using restaurant_testing::has_line;

const pos_core::repo::profile::Profile& sample() {
  static const pos_core::repo::profile::Profile profile = [] {
    auto p = pos_core::repo::profile::from_text(
        json::to_string(tavelo_testing::demo_bootstrap("DEV-1", tavelo_testing::kDemoProfile)));
    if (!p) std::abort();
    return std::move(*p);
  }();
  return profile;
}

// A cash sale of one Chicken Mandi at 00:57 on 30 December.
pos_core::types::ReceiptData sale() {
  pos_core::types::ReceiptData d;
  d.company = sample().company_view();
  d.profile_name = "Olaya Bistro";
  d.till = "T01";
  auto& s = d.invoice.summary;
  s.local_id = "SINV-L-1";
  s.offline_number = "T01-000023";
  s.customer_name = "Walk-in Customer";
  s.posting_date = "2026-12-30";
  s.posting_time = "00:57";
  s.currency = "SAR";
  pos_core::types::QuotedLine line;
  line.line_no = 1;
  line.item_code = "CHICKEN-MANDI";
  line.item_name = "Chicken Mandi";
  line.item_name_ar = "مندي دجاج";
  line.qty = "1";
  line.uom = "Nos";
  line.rate = "38.00";
  line.amount = "38.00";
  d.invoice.lines = {line};
  d.invoice.totals.net_total = "38.00";
  d.invoice.totals.total_taxes = "5.70";
  d.invoice.totals.rounding_adjustment = "0.00";
  d.invoice.totals.rounded_total = "43.70";
  d.invoice.payments = {{"Cash", "43.70", "50.00", std::nullopt, std::nullopt}};
  d.invoice.change_amount = "6.30";
  return d;
}

PrintSetup setup() {
  PrintSetup s;
  s.company = sample().company_view();
  s.currency = "SAR";
  s.printed_at = "2026-12-30 00:57";
  s.taxed = true;
  s.modes = doc::mode_names(sample().bootstrap.payment_methods);
  return s;
}

record::OrderRecord order_of(std::string type) {
  record::OrderRecord o;
  o.local_id = "ORD-my99f97n-655ef42e5d26";
  o.order_type = std::move(type);
  o.status = "paid";
  return o;
}

doc::Doc receipt(const pos_core::types::ReceiptData& data, const std::optional<record::OrderRecord>& order,
                 const std::optional<settle::InvoiceLines>& lines = std::nullopt, const PrintSetup& s = setup()) {
  const ReceiptSettings settings;
  const std::optional<std::string> cashier = "Bilal Karim";
  return receipt_doc({data, lines, order, s, settings, cashier});
}

const doc::Row* row_of(const doc::Doc& d, std::string_view en) {
  for (const auto& b : d.blocks)
    if (const auto* r = std::get_if<doc::Row>(&b); r && r->label.en == en) return r;
  return nullptr;
}

// Takeaway and delivery receipts go with the bag and the driver: they name
// the order by the number its kitchen ticket shows and the guest, and a
// delivery's the guest's phone and address; a table's receipt names neither.
TEST(ReceiptDoc, TakeawayAndDeliveryNameTheOrderAndTheGuest) {
  auto takeaway = order_of("takeaway");
  takeaway.customer_name = " Noura Saleh ";
  takeaway.customer_phone = "+966 551112223";

  auto delivery = order_of("delivery");
  delivery.order_number = "23AD";
  delivery.customer_name = "ريم الدوسري";
  delivery.customer_phone = "+966 501230002";
  delivery.delivery = record::DeliveryRecord{};
  delivery.delivery->address = "ADDR-0007";
  delivery.delivery->address_text = "فيلا ٧، شارع التحلية، الرياض";
  delivery.delivery->driver = "DRV-02";
  delivery.delivery->driver_name = "سالم العتيبي";

  auto unnamed = order_of("delivery");
  unnamed.delivery = record::DeliveryRecord{};
  unnamed.delivery->address = "ADDR-0009";

  auto table = order_of("dine_in");
  table.table = "G11";
  table.customer_name = "Noura Saleh";
  table.order_number = "0042";

  struct Case {
    const char* what;
    record::OrderRecord order;
    std::vector<std::string> lines;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"takeaway", takeaway, {"Order = #5D26*", "Guest = Noura Saleh*"}, {"Phone", "Address", "Table", "Order = 0042"}},
      {"delivery",
       delivery,
       {"Order = #23AD*", "Guest = ريم الدوسري*", "Phone = +966 501230002", "Address = فيلا ٧، شارع التحلية، الرياض"},
       {"ADDR-0007", "DRV-02"}},
      {"a delivery without a guest's name or typed address", unnamed, {"Order = #5D26*"}, {"Guest", "Address", "ADDR"}},
      {"a table", table, {"Order = 0042"}, {"Guest", "#5D26", "Phone"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const doc::Doc d = receipt(sale(), c.order);
    const auto lines = doc_lines(d);
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    for (const auto& want : c.lines) EXPECT_TRUE(has_line(lines, want)) << want << "\n" << all;
    for (const auto& no : c.absent) EXPECT_EQ(all.find(no), std::string::npos) << no << "\n" << all;
    EXPECT_EQ(all.find("ORD-"), std::string::npos) << all;
  }
  const doc::Doc d = receipt(sale(), delivery);
  EXPECT_EQ(row_of(d, "Guest")->label.ar, "الضيف");
  EXPECT_EQ(row_of(d, "Address")->label.ar, "العنوان");
  EXPECT_EQ(row_of(d, "Phone")->label.ar, "الهاتف");
  restaurant_testing::expect_doc_pictures("receipt_delivery", d);
  // On paper: the number and the phone as text, the Arabic name and address drawn.
  const std::string dump = restaurant_testing::paper::read_file(restaurant_testing::paper::artefact("receipt_delivery_576.dump.txt"));
  for (std::string_view want : {"#23AD", "+966 501230002", "Guest", "Address", "raster band"})
    EXPECT_NE(dump.find(want), std::string::npos) << want;
}

// The payment modes are in the paper's languages: the outlet's Arabic name
// under the mode.
TEST(ReceiptDoc, PaymentModesInBothLanguages) {
  auto data = sale();
  data.invoice.payments = {{"Cash", "20.00", "20.00", std::nullopt, std::nullopt},
                           {"Card", "23.70", "23.70", std::string("4417"), std::nullopt}};
  const doc::Doc d = receipt(data, order_of("takeaway"));
  EXPECT_EQ(row_of(d, "Cash")->label.ar, "نقدًا");
  EXPECT_EQ(row_of(d, "Card")->label.ar, "بطاقة");
  EXPECT_EQ(row_of(d, "Card")->amount, "23.70");
}

// The balance on account stands at a time: its hours and minutes on a
// receipt of the same day, with its date on any other.
TEST(ReceiptDoc, TheHouseAccountBalanceSaysWhenItStands) {
  auto data = sale();
  data.invoice.on_account = "43.70";
  data.invoice.payments.clear();
  data.invoice.change_amount = "0.00";
  struct Case {
    std::optional<std::string> as_of;
    std::string label;
  };
  const Case cases[] = {
      {"2026-12-30 00:55", "New outstanding (as of 00:55)"},
      {"2026-01-05 10:08", "New outstanding (as of 2026-01-05 10:08)"},
      {"2026-12-29 23:59", "New outstanding (as of 2026-12-29 23:59)"},
      {"2026-12-30T00:55:09Z", "New outstanding (as of 00:55)"},
      {"soon", "New outstanding (as of soon)"},
      {std::nullopt, "New outstanding (as of )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    settle::InvoiceLines lines;
    lines.invoice_local_id = "SINV-L-1";
    lines.order_local_id = "ORD-my99f97n-655ef42e5d26";
    lines.credit = settle::CreditPrint{"Noura Al Harbi", "43.70", std::string("485.20"), c.as_of};
    const doc::Doc d = receipt(data, order_of("dine_in"), lines);
    const doc::Row* row = row_of(d, c.label);
    ASSERT_TRUE(row) << restaurant_testing::doc_lines(d).size();
    EXPECT_EQ(row->amount, "485.20");
    const std::string at = c.label.substr(c.label.find("of ") + 3, c.label.size() - c.label.find("of ") - 4);
    EXPECT_EQ(row->label.ar, "الرصيد المستحق الجديد (حتى " + at + ")");
  }
}

}  // namespace
}  // namespace restaurant_core::printing
