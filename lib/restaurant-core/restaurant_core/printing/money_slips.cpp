#include "restaurant_core/printing/money_slips.hpp"

#include <fmt/format.h>

#include "pos_core/base/text.hpp"

namespace restaurant_core::printing {

namespace {

using doc::bi;
using doc::BiText;
using doc::Block;

Block heading(BiText text, bool big = false) { return doc::Title{std::move(text), big, true}; }

void head(doc::Doc& d, const PrintSetup& setup, BiText title, BiText subtitle, const std::string& order) {
  d.bilingual = doc::bilingual(setup.company);
  d.blocks = doc::header(setup.company, doc::wording(setup.company));
  d.blocks.push_back(doc::Rule{});
  d.blocks.push_back(heading(std::move(title), true));
  d.blocks.push_back(heading(std::move(subtitle)));
  d.blocks.push_back(doc::Rule{});
  if (!pos_core::text::is_blank(order)) d.blocks.push_back(doc::row(bi("Table / order", "الطاولة / الطلب"), order));
  d.blocks.push_back(doc::row(bi("Printed", "وقت الطباعة"), setup.printed_at));
  if (setup.cashier_name) d.blocks.push_back(doc::row(bi("Cashier", "الكاشير"), *setup.cashier_name));
  d.blocks.push_back(doc::Rule{});
}

void reference(doc::Doc& d, const SlipRow& row) {
  if (row.reference && !pos_core::text::is_blank(*row.reference))
    d.blocks.push_back(doc::row(bi("  Ref", "مرجع"), std::string(pos_core::text::trim(*row.reference))));
}

}  // namespace

doc::Doc share_slip(const ShareSlip& slip, const PrintSetup& setup) {
  doc::Doc d;
  head(d, setup, bi("Payment slip", "إيصال دفعة"),
       bi(fmt::format("Share {} of {}", slip.share, slip.shares), fmt::format("الحصة {} من {}", slip.share, slip.shares)),
       slip.order);
  for (const SlipRow& row : slip.payments) {
    d.blocks.push_back(doc::row(BiText{row.mode, std::nullopt}, row.amount, true));
    reference(d, row);
    if (row.tendered) d.blocks.push_back(doc::row(bi("Cash tendered", "النقد المستلم"), *row.tendered));
    if (row.change) d.blocks.push_back(doc::row(bi("Change", "الباقي"), *row.change, true));
  }
  d.blocks.push_back(doc::Rule{});
  d.blocks.push_back(doc::row(bi("Bill total", "إجمالي الفاتورة"), slip.total));
  d.blocks.push_back(doc::row(bi("Paid so far", "المدفوع حتى الآن"), slip.paid));
  d.blocks.push_back(doc::row(bi("Still due", "المتبقي"), slip.due, true));
  d.blocks.push_back(doc::Text{bi("The receipt is printed with the last share", "تُطبع الفاتورة مع الحصة الأخيرة")});
  return d;
}

doc::Doc refund_slip(const RefundSlip& slip, const PrintSetup& setup) {
  doc::Doc d;
  head(d, setup, bi("Refund", "استرداد"), bi("Order voided", "إلغاء الطلب"), slip.order);
  if (slip.reason && !pos_core::text::is_blank(*slip.reason))
    d.blocks.push_back(doc::row(bi("Reason", "السبب"), std::string(pos_core::text::trim(*slip.reason))));
  if (slip.approver && !pos_core::text::is_blank(*slip.approver))
    d.blocks.push_back(doc::row(bi("Approved by", "بموافقة"), *slip.approver));
  d.blocks.push_back(doc::Rule{});
  for (const SlipRow& row : slip.refunds) {
    if (row.on_account) {
      d.blocks.push_back(doc::row(bi("House Account", "حساب آجل"), row.amount, true));
      const bool named = row.customer && !pos_core::text::is_blank(*row.customer);
      const std::string who = named ? std::string(pos_core::text::trim(*row.customer)) : std::string();
      d.blocks.push_back(doc::Text{named ? bi("  Back on " + who + "'s account", "  يُعاد إلى حساب " + who)
                                         : bi("  Back on the customer's account", "  يُعاد إلى حساب العميل")});
      continue;
    }
    d.blocks.push_back(doc::row(BiText{row.mode, std::nullopt}, row.amount, true));
    reference(d, row);
    d.blocks.push_back(doc::Text{row.cash ? bi("  Paid out of the cash drawer", "  صُرف من درج النقد")
                                          : bi("  Refunded on its terminal", "  يُسترد على جهازه")});
  }
  for (const std::string& number : slip.returns) d.blocks.push_back(doc::row(bi("Return", "مرتجع"), number));
  d.blocks.push_back(doc::Rule{});
  d.blocks.push_back(doc::row(bi("Total refunded", "إجمالي المسترد"), slip.total, true));
  return d;
}

}  // namespace restaurant_core::printing
