/*
 * Checks where a receipt or invoice view comes from and what it leaves behind in print_job. The
 * fixture makes one sale on a stand-alone till, and pair_with turns that till into a terminal
 * whose transport reaches a fake hub over pinned HTTPS. Own invoices are then served locally,
 * others are asked of the hub, and hub errors are matched to the error kind and text the caller
 * gets. The print job count shows throughout which calls recorded something.
 */
#include <gtest/gtest.h>

#include "pos_core/app/pos_app.hpp"
#include "pos_core/json/record.hpp"
#include "pos_core/types/invoice.hpp"
#include "pos_core/types/receipt_data.hpp"
#include "pos_core/types/sale.hpp"
#include "tavelo_testing/sale_app.hpp"
#include "pos_core/erp/pinned_link.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/scripted_transport.hpp"

namespace pos_core::app {
namespace {

using tavelo_testing::cart_line;
using tavelo_testing::FakeErpServer;
using tavelo_testing::FakeReply;
using tavelo_testing::TestItem;

// Must stay the same text as kBranchOffline in returns.cpp, which branch_invoice answers with.
constexpr std::string_view kHubOffline = "This invoice is not on this till and the branch master is offline";

class OutletReceipts : public ::testing::Test {
 protected:
  // The checks here are EXPECT and not ASSERT, because ASSERT returns from the function and a
  // constructor cannot do that; sale_ is filled only when the sale succeeded.
  OutletReceipts() {
    till_.item(TestItem("A", "10.00"));
    types::SaleInput s;
    s.cart.lines = {cart_line("A", "1")};
    s.payments = {{"Cash B", "20", {}, {}}};
    auto sold = till_.app().sell(s, json::Value(), {});
    EXPECT_TRUE(sold) << sold.error().message;
    if (sold) sale_ = *sold;
  }
  std::int64_t prints() { return till_.count("SELECT COUNT(*) FROM print_job"); }
  // Makes the till a paired till that reaches `hub` over HTTPS pinned to its
  // certificate.
  void pair_with(const FakeErpServer& hub) {
    // The role decides the path: while it is stand-alone, branch_invoice answers empty and never
    // looks at the transport.
    till_.exec("UPDATE device_profile SET role = 'terminal' WHERE id = 1");
    erp::http::Timeouts quick;
    // Short limits keep the dropped and stopped hub cases from holding up the test run.
    quick.call = quick.push = quick.download = quick.connect = std::chrono::seconds(2);
    auto link = erp::pinned_transport_with(hub.url(), hub.fingerprint(), erp::TerminalCredentials{"T-1", "s3cret"},
                                           erp::MethodPrefixes{}, quick);
    ASSERT_TRUE(link) << link.error();
    till_.app().set_transport(link->transport);
  }
  static std::string get_invoice() { return FakeErpServer::core("hub.get_invoice"); }

  tavelo_testing::SaleApp till_;
  types::InvoiceView sale_;
};

TEST_F(OutletReceipts, EachReceiptIsOneMorePrintJob) {
  const std::string id = sale_.summary.local_id;
  auto first = till_.app().get_receipt(id, false);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->invoice.summary.offline_number, sale_.summary.offline_number);
  EXPECT_EQ(first->till, "A1");
  // The padded id must find the same invoice, as validate_id hands back the trimmed form.
  auto again = till_.app().get_receipt("  " + id + " ", true);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(again->reprint);
  EXPECT_EQ(prints(), 2);
  EXPECT_EQ(till_.count("SELECT MAX(copy_number) FROM print_job"), 2);
  EXPECT_EQ(till_.count("SELECT is_reprint FROM print_job WHERE copy_number = 2"), 1);

  // The last argument turns recording off, so the count stays at the two prints made above.
  auto a4 = till_.app().get_receipt_with(id, false, true, false);
  ASSERT_TRUE(a4) << a4.error().message;
  EXPECT_EQ(prints(), 2);

  auto view = till_.app().get_invoice(id);
  ASSERT_TRUE(view) << view.error().message;
  EXPECT_EQ(view->summary.local_id, id);
  EXPECT_EQ(prints(), 2);
}

TEST_F(OutletReceipts, BadIdsReadNothing) {
  // An underscore, 65 characters, an empty id and a blank one: each is refused before a lookup or
  // a print job.
  const std::string bad[] = {"inv_1", std::string(65, 'a'), "", "  "};
  for (const auto& id : bad) {
    auto r = till_.app().get_receipt(id, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::Validation);
    EXPECT_EQ(r.error().message, "Invalid invoice id");
    auto v = till_.app().get_invoice(id);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, "Invalid invoice id");
  }
  EXPECT_EQ(prints(), 0);
}

TEST_F(OutletReceipts, UnknownInvoiceOnAStandAloneTill) {
  auto hub = std::make_shared<tavelo_testing::ScriptedTransport>();
  // The transport is there but must stay unused, since a stand-alone till has no hub to ask; the
  // call count of 0 below proves it.
  till_.app().set_transport(hub);
  auto r = till_.app().get_receipt("nowhere-1", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(r.error().message, "Invoice not found");
  EXPECT_EQ(till_.app().get_invoice("nowhere-1").error().message, "Invoice not found");
  EXPECT_EQ(hub->calls().size(), 0u);
}

TEST_F(OutletReceipts, AnotherTillsInvoiceComesFromTheHub) {
  FakeErpServer hub;
  pair_with(hub);
  // A copy of the own sale under another id and number gives the hub a complete view to answer
  // with, one that this till has no row for.
  types::InvoiceView other = sale_;
  other.summary.local_id = "other-1";
  other.summary.offline_number = "T9-000001";
  json::Value answer = json::Value::object();
  answer.set("invoice", json::to_value(other));
  answer.set("device_short", json::Value("T9"));
  hub.answer(get_invoice(), FakeReply::message(answer));

  auto r = till_.app().get_receipt("other-1", false);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->till, "T9");
  EXPECT_EQ(r->invoice.summary.offline_number, "T9-000001");
  // The print is recorded on the till that printed, though the invoice itself is not stored here.
  EXPECT_EQ(till_.count("SELECT COUNT(*) FROM print_job WHERE local_document_id = 'other-1'"), 1);
  const auto asked = hub.requests_for(get_invoice());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].json().find("local_id")->as_string(), "other-1");

  auto v = till_.app().get_invoice("other-1");
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->summary.offline_number, "T9-000001");

  // This till's own invoice never asks the hub.
  ASSERT_TRUE(till_.app().get_receipt(sale_.summary.local_id, false));
  // One request came from get_receipt and one from get_invoice for "other-1"; the own receipt
  // added none.
  EXPECT_EQ(hub.requests_for(get_invoice()).size(), 2u);
}

TEST_F(OutletReceipts, HubFailures) {
  FakeErpServer hub;
  pair_with(hub);
  json::Value no_invoice = json::Value::object();
  no_invoice.set("invoice", json::Value("not an invoice"));
  // Pairs one hub answer with the error it must become: no reply is Offline, a 404 is the plain
  // not found, and a reply without a readable invoice is a Server error naming what was wrong.
  struct Case {
    FakeReply reply;
    ErrorKind kind;
    std::string message;
  } cases[] = {
      {FakeReply::dropped(), ErrorKind::Offline, std::string(kHubOffline)},
      {FakeReply::frappe_error(404, "DoesNotExistError", {"Invoice other-1 not found"}), ErrorKind::NotFound,
       "Invoice not found"},
      {FakeReply::message(json::Value::object()), ErrorKind::Server, "missing field `invoice`"},
      {FakeReply::message(no_invoice), ErrorKind::Server,
       R"(invalid type: string "not an invoice", expected struct InvoiceView)"},
  };
  for (const auto& c : cases) {
    hub.answer(get_invoice(), c.reply);
    auto r = till_.app().get_receipt("other-1", false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind) << c.message;
    EXPECT_EQ(r.error().message, c.message);
  }
  hub.answer(get_invoice(), FakeReply::frappe_error(403, "PermissionError", {"Not allowed"}));
  auto refused = till_.app().get_invoice("other-1");
  ASSERT_FALSE(refused);
  // A refusal must stay apart from a missing invoice, or a rights problem would look like a wrong
  // number.
  EXPECT_NE(refused.error().kind, ErrorKind::NotFound);

  hub.stop();
  auto down = till_.app().get_receipt("other-1", false);
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().message, kHubOffline);
  // The till's own invoice still prints with the hub down.
  EXPECT_TRUE(till_.app().get_receipt(sale_.summary.local_id, false));
  // The five failed receipts left no print job; the one row is the own invoice just printed.
  EXPECT_EQ(prints(), 1);
}

}  // namespace
}  // namespace pos_core::app
