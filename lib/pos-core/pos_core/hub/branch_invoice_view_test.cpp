// Another till's invoice as the hub shows it: the pushed document read
// leniently into the view a till shows of its own invoices.
#include "pos_core/hub/branch_invoice_view.hpp"

#include <gtest/gtest.h>

#include "pos_core/json/record.hpp"
#include "pos_core/repo/profile.hpp"
#include "tavelo_testing/hub_app.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"

namespace pos_core::hub::service {
namespace {

using tavelo_testing::HubApp;

// Each item tries different readings: padded number strings, then a negative line number with no
// name and a mixed rule list, then a fractional line number and a flag given as text. The stated
// grand total, 23.04, deliberately differs from net plus tax, 20 + 3 = 23, so a total worked out
// by the hub would show up as a mismatch. The payments and loyalty add up to the rounded total: 10
// + 8.05 + 5 = 23.05.
constexpr const char* kSale = R"({
  "taxes_and_charges": "VAT 15% - AF",
  "buyer_vatin": "300000000000003",
  "remarks": "No onions",
  "on_account": "3.5",
  "items": [
    {"line_no": 4, "item_code": "BURGER", "item_name": "Burger", "qty": " 2 ", "uom": "Nos",
     "conversion_factor": " 12 ", "price_list_rate": "10", "rate": "9", "amount": "18", "discount_percentage": "10",
     "pricing_rules": ["PR-1"]},
    {"line_no": -3, "item_code": "COLA", "qty": 1, "price_list_rate": 2, "rate": 0, "amount": 0,
     "is_free_item": 1, "pricing_rules": ["PR-2", 7]},
    {"line_no": 2.5, "item_code": "FRIES", "qty": "1", "price_list_rate": "5", "rate": "5", "amount": "5",
     "is_free_item": "true", "conversion_factor": "1.5"}
  ],
  "client_totals": {"net_total": "20", "total_taxes": "3", "grand_total": "23.04", "rounding_adjustment": "0.01",
                    "rounded_total": "23.05"},
  "payments": [{"mode_of_payment": "Cash", "amount": "10"}, {"mode_of_payment": "Card", "amount": 8.05,
                "reference_no": "RRN-1"}],
  "loyalty": {"amount": "5"}
})";

class BranchInvoiceView : public ::testing::Test {
 protected:
  // The zone goes into the cached profile, from which the view reads it to convert posting times.
  // The default serves the plain tests; a derived fixture passes another.
  explicit BranchInvoiceView(std::string_view zone = "Asia/Riyadh") {
    tavelo_testing::cache_profile(hub_.conn(), hub_.clock().now(), 2,
                                  [&](json::Value& b) { b.set("site_timezone", json::Value(std::string(zone))); });
  }
  // Writes a branch row without a `sales_invoice` row, so the view has to be built from the
  // payload. The id doubles as the offline number, and the total columns are fixed whatever the
  // payload says. 'stored-at' is not a time, which makes a fallback to the stored creation time
  // easy to recognise. A failed ASSERT here ends this helper but not the calling test.
  void store(std::string_view id, std::string_view payload, int is_return = 0, std::string_view date = "2024-05-01",
             std::string_view time = "13:05:00") {
    ASSERT_TRUE(hub_.conn().execute(
        "INSERT INTO branch_invoice (local_id, device_id, device_short, offline_number, is_return, customer, "
        "currency, grand_total, rounded_total, posting_date, posting_time, sync_state, payload_json, created_at, "
        "updated_at) VALUES (?1, 'dev-a', 'T2', ?1, ?2, 'CUST-1', 'SAR', '23.04', '23.05', ?3, ?4, 'at_hub', ?5, "
        "'stored-at', 'x')",
        id, is_return, date, time, payload));
  }
  // `seq` decides which event counts as the newest; the receipt times are all the same 'x'.
  void totals_event(std::string_view event_id, std::string_view local_id, std::int64_t seq, std::string_view totals) {
    ASSERT_TRUE(hub_.conn().execute(
        "INSERT INTO branch_event (event_id, device_id, aggregate_type, local_id, sequence_no, payload_hash, "
        "totals_json, received_at, updated_at) VALUES (?1, 'dev-a', 'Sales Invoice', ?2, ?3, 'h', ?4, 'x', 'x')",
        event_id, local_id, seq, totals));
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. On failure it
  // gives an empty view, so the caller's checks fail without a null being read. The short code is
  // the one store() writes to each row.
  types::InvoiceView view(std::string_view id) {
    auto got = branch_invoice_view(hub_.conn(), id);
    EXPECT_TRUE(got) << got.error().message;
    EXPECT_TRUE(got && *got);
    if (!got || !*got) return {};
    EXPECT_EQ((*got)->second, "T2");
    return (*got)->first;
  }

  HubApp hub_;
};

TEST_F(BranchInvoiceView, APushedSaleAsTheTillsOwnView) {
  store("S-1", kSale);
  totals_event("e1", "S-1", 1, R"({"grand_total":"23.00"})");
  // The higher sequence number must win: 23.04 is expected below, not the 23.00 of the first
  // event.
  totals_event("e2", "S-1", 2, R"({"grand_total":"23.04","rounded_total":"23.05"})");
  const auto v = view("S-1");

  // The summary comes from the row's columns and shows the rounded 23.05, while the totals below
  // come from the payload and keep 23.04 apart from it.
  EXPECT_EQ(v.summary.grand_total, "23.05");
  EXPECT_EQ(v.summary.customer_name, "CUST-1");
  EXPECT_EQ(v.totals.grand_total, "23.04");
  EXPECT_EQ(v.totals.rounded_total, "23.05");
  EXPECT_EQ(v.totals.net_total, "20.00");
  // Quantities 2 + 1 + 1, the free item included.
  EXPECT_EQ(v.totals.total_qty, "4");
  // Amounts 18 + 0 + 5, as sent on the items.
  EXPECT_EQ(v.totals.subtotal, "23.00");
  EXPECT_EQ(v.totals.tax_template, "VAT 15% - AF");
  EXPECT_FALSE(v.totals.tax_breakdown.empty());
  ASSERT_EQ(v.lines.size(), 3u);
  // The quantity was sent as " 2 " with spaces around it.
  EXPECT_EQ(json::to_string(json::to_value(v.lines[0])).find("\"qty\":\"2\"") != std::string::npos, true)
      << json::to_string(json::to_value(v.lines[0]));
  EXPECT_EQ(v.customer_tax_id, "300000000000003");
  EXPECT_EQ(v.remarks, "No onions");
  EXPECT_EQ(v.on_account, "3.50");
  EXPECT_EQ(v.change_amount, "0.00");
  EXPECT_EQ(v.cashier, "");
  // 13:05 in Riyadh (three hours ahead).
  EXPECT_EQ(v.created_at, "2024-05-01T10:05:00.000Z");
  ASSERT_TRUE(v.server_totals);
  EXPECT_EQ(v.server_totals->grand_total, "23.04");
  EXPECT_EQ(v.server_totals->rounded_total, "23.05");
  // Two payments as sent, plus the row made from the loyalty amount.
  ASSERT_EQ(v.payments.size(), 3u);
  EXPECT_EQ(v.payments[1], (types::InvoicePayment{"Card", "8.05", "8.05", "RRN-1", std::nullopt}));
  EXPECT_EQ(v.payments[2], (types::InvoicePayment{"Loyalty points", "5.00", "5.00", std::nullopt, std::nullopt}));
  EXPECT_FALSE(v.fawtara);
}

TEST_F(BranchInvoiceView, TheItemsReadLeniently) {
  store("S-1", kSale);
  const auto v = json::to_value(view("S-1"));
  const auto& lines = v.find("lines")->as_array();
  ASSERT_EQ(lines.size(), 3u);
  // The numbers sent were 4, -3 and 2.5. The negative one becomes 0, and the fractional one is not
  // a whole number, so the item's position, 3, is used.
  auto line_no = [&](std::size_t i) { return json::to_string(*lines[i].find("lineNo")); };
  EXPECT_EQ(line_no(0), "4");
  EXPECT_EQ(line_no(1), "0");
  EXPECT_EQ(line_no(2), "3");
  // Checks for the member before reading it, so a line without the flag counts as not free. The
  // number 1 sets the flag, but the text "true" does not.
  auto free = [&](std::size_t i) { return lines[i].find("isFreeItem") && lines[i].find("isFreeItem")->as_bool(); };
  EXPECT_FALSE(free(0));
  EXPECT_TRUE(free(1));
  EXPECT_FALSE(free(2));
  EXPECT_EQ(lines[1].find("itemName")->as_string(), "COLA");
}

TEST_F(BranchInvoiceView, ReturnsAndBarePayloads) {
  // Both keys are present to show that a return reads "credit_offset" and ignores "on_account".
  // The loyalty amount of 0 must add no payment row.
  store("R-1", R"({"credit_offset":"7","on_account":"99","loyalty":{"amount":0}})", 1);
  const auto r = view("R-1");
  EXPECT_EQ(r.on_account, "7.00");
  EXPECT_TRUE(r.lines.empty());
  EXPECT_EQ(r.totals.total_qty, "0");
  EXPECT_EQ(r.totals.subtotal, "0.00");
  EXPECT_EQ(r.totals.line_discount, "0.00");
  EXPECT_TRUE(r.payments.empty());
  EXPECT_FALSE(r.server_totals);

  // Valid JSON that is not an object is no error: each member reads as absent and the totals are
  // zero.
  store("B-1", R"([1,2,3])");
  EXPECT_EQ(view("B-1").totals.grand_total, "0.00");
  store("B-2", "{oops");
  auto broken = branch_invoice_view(hub_.conn(), "B-2");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("serialization error: ")) << broken.error().message;
  // An unknown id is a success that holds nothing, unlike the broken payload above, which is an
  // error.
  EXPECT_EQ(branch_invoice_view(hub_.conn(), "nothing").value(), std::nullopt);
}

class BranchInvoiceViewInNewYork : public BranchInvoiceView {
 protected:
  BranchInvoiceViewInNewYork() : BranchInvoiceView("America/New_York") {}
};

TEST_F(BranchInvoiceViewInNewYork, PostingTimesOutsideTheZoneKeepTheStoredTime) {
  store("G-1", "{}", 0, "2024-03-10", "02:30:00");  // the skipped hour
  store("G-2", "{}", 0, "2024-03-10", "not a time");
  store("G-3", "{}", 0, "2024-03-11", "09:00:00");
  EXPECT_EQ(view("G-1").created_at, "stored-at");
  EXPECT_EQ(view("G-2").created_at, "stored-at");
  // New York is four hours behind UTC on the day after the clocks change, so 09:00 becomes 13:00.
  EXPECT_EQ(view("G-3").created_at, "2024-03-11T13:00:00.000Z");
}

// Goes through the hub's dispatch with a paired till's authorization, which also covers the id
// check made ahead of the lookup.
TEST_F(BranchInvoiceView, AskedOfTheHubByAPairedTill) {
  auto till = hub_.till("Till 2", "till");
  store("S-1", kSale);
  auto ask = [&](std::string params) {
    HubRequest r;
    r.method = "hub.get_invoice";
    r.authorization = till.authorization();
    r.params = *json::parse(params);
    r.peer = hub::IpAddress::parse("10.0.0.5");
    return hub_.app().hub_dispatch(r);
  };
  auto found = ask(R"({"local_id":"S-1"})");
  ASSERT_TRUE(found.json());
  EXPECT_EQ(found.json()->find("device_short")->as_string(), "T2");
  EXPECT_EQ(found.json()->find("invoice")->find("localId")->as_string(), "S-1");
  // The underscore alone makes this id invalid; "S-1" with a hyphen is accepted.
  EXPECT_EQ(ask(R"({"local_id":"S_1"})").error()->message, "Invalid invoice id");
  // 64 characters is the longest id accepted: it reaches the lookup and is not found, while 65 is
  // refused as invalid.
  EXPECT_EQ(ask(R"({"local_id":")" + std::string(64, 'a') + R"("})").error()->message, "Invoice not found");
  EXPECT_EQ(ask(R"({"local_id":")" + std::string(65, 'a') + R"("})").error()->message, "Invalid invoice id");
  // The hub's own staff open the same copy.
  auto own = hub_.app().branch_invoice("S-1");
  ASSERT_TRUE(own) << own.error().message;
  ASSERT_TRUE(*own);
  EXPECT_EQ((*own)->first.summary.local_id, "S-1");
}

}  // namespace
}  // namespace pos_core::hub::service
