/*
 * Checks the staff view of a QR request from stored row to JSON and back. Rows are made by
 * view_row through the real row parser, then passed to view with an explicit time and window, so
 * no test depends on the system clock. Exact JSON texts pin the key order, the nulls and the
 * number texts that a paired till will read.
 */
#include "restaurant_core/qr/view.hpp"

#include <gtest/gtest.h>

#include "tavelo_testing/fake_clock.hpp"

namespace restaurant_core::qr {
namespace {

namespace json = pos_core::json;
using std::chrono::milliseconds;
using std::chrono::minutes;

// Uses EXPECT and returns an empty row on a parse failure, because a fatal ASSERT cannot be used
// in a function that returns a value. The caller then carries on with the failure already
// recorded.
QrRow view_row(std::string_view record, std::string status, std::string first_seen,
               std::optional<std::string> local_status = std::nullopt,
               std::optional<std::string> decision = std::nullopt) {
  auto row = parse_row({std::string(record), std::move(status), std::move(local_status), std::move(decision),
                        std::move(first_seen)});
  EXPECT_TRUE(row) << record;
  return row ? *row : QrRow{};
}

TEST(QrViews, TheShownStatusExpiresOnlyPendingRequestsPastTheWindow) {
  const auto seen = tavelo_testing::at("2025-03-01T10:00:00.000Z");
  struct Case {
    std::string_view status;
    std::optional<std::string> local_status;
    std::string first_seen;
    pos_core::clock::Instant now;
    std::int64_t window;
    std::string_view shown;
    bool pending_sync;
  };
  // The first two rows sit on either side of the limit: exactly 30 minutes is still pending, one
  // millisecond more is expired. 13:00+03:00 is the same instant as 10:00Z, so its five minutes
  // also count from `seen`. Times that cannot be read, or that have no offset, stay pending even
  // 100000 minutes later. "Pending" with a capital is not the pending status and passes through
  // unchanged.
  const Case cases[] = {
      {"pending", std::nullopt, "2025-03-01T10:00:00.000Z", seen + minutes(30), 30, "pending", false},
      {"pending", std::nullopt, "2025-03-01T10:00:00.000Z", seen + minutes(30) + milliseconds(1), 30, "expired",
       false},
      {"pending", std::nullopt, "2025-03-01T13:00:00+03:00", seen + minutes(5) + milliseconds(1), 5, "expired",
       false},
      {"pending", std::nullopt, "2025-03-01T13:00:00+03:00", seen + minutes(5), 5, "pending", false},
      {"pending", std::nullopt, "not a time", seen + minutes(100000), 30, "pending", false},
      {"pending", std::nullopt, "2025-03-01 10:00:00", seen + minutes(100000), 30, "pending", false},
      {"pending", "approved", "2025-03-01T10:00:00.000Z", seen + minutes(100000), 30, "approved", true},
      {"rejected", std::nullopt, "2025-03-01T10:00:00.000Z", seen + minutes(100000), 30, "rejected", false},
      {"Pending", std::nullopt, "2025-03-01T10:00:00.000Z", seen + minutes(100000), 30, "Pending", false},
      // A window too large for any duration never expires and never fails.
      {"pending", std::nullopt, "2025-03-01T10:00:00.000Z", seen + minutes(100000),
       std::numeric_limits<std::int64_t>::max(), "pending", false},
  };
  for (const auto& c : cases) {
    // The record holds just a name; the status under test comes from the row's own columns.
    const auto row = view_row(R"({"name":"Q"})", std::string(c.status), c.first_seen, c.local_status);
    const auto v = view(row, c.now, c.window);
    EXPECT_EQ(v.status, c.shown) << c.status << " " << c.first_seen;
    EXPECT_EQ(v.pending_sync, c.pending_sync);
    // The received time is shown as the stored text, even when it is no time at all.
    EXPECT_EQ(v.received_at, c.first_seen);
  }
  EXPECT_EQ(expiry_window(std::nullopt), 30);
  EXPECT_EQ(expiry_window(0), 30);
  EXPECT_EQ(expiry_window(-4), 30);
  EXPECT_EQ(expiry_window(5), 5);
}

TEST(QrViews, ModifiersMapTheirTextsOrAreDropped) {
  struct Case {
    std::string_view entry;
    std::optional<std::string_view> body;
  };
  // A number 2.0 keeps its decimal as "2.0", while a qty of true is neither text nor number and
  // falls back to "1". A null option is treated like a missing one, and an entry that is a bare
  // string has no members to read.
  const Case cases[] = {
      {R"({"group":"Size","option":"Large","price_delta":2.5,"qty":2})",
       R"({"group":"Size","option":"Large","name":null,"priceDelta":"2.5","itemCode":null,"qty":"2"})"},
      {R"({"group":"Size","option":"L","price_delta":2.0,"qty":true,"name":"Big","item_code":"X"})",
       R"({"group":"Size","option":"L","name":"Big","priceDelta":"2.0","itemCode":"X","qty":"1"})"},
      {R"({"option":"Large"})", std::nullopt},
      {R"({"group":"Size","option":null})", std::nullopt},
      {R"("Large")", std::nullopt},
      {R"({"group":1,"option":2})", R"({"group":"1","option":"2","name":null,"priceDelta":"0","itemCode":null,"qty":"1"})"},
  };
  for (const auto& c : cases) {
    auto m = modifier_view(*json::parse(c.entry));
    // Fatal on a mismatch, because the expected body is dereferenced just below.
    ASSERT_EQ(m.has_value(), c.body.has_value()) << c.entry;
    if (m) {
      EXPECT_EQ(json::to_text(*m), *c.body);
    }
  }
}

TEST(QrViews, HeaderLinesAndDecisionFields) {
  // The stored decision names only Sara, with a null reason and order, so those two must come from
  // the record's "sold out" and "qr-old" while "Server" gives way to "Sara". The first line has no
  // item_name and shows its code TEA; the second has an empty one, which stays empty. Of the three
  // modifiers only the first has both a group and an option, so the others disappear.
  const auto row = view_row(
      R"({"name":"QR-7","kind":"order","status":"pending","request_no":41,"table":"T4","table_label":"Table 4",)"
      R"("guest_name":"Lina","lines":[{"line_no":1,"item_code":"TEA","qty":"2","rate":"1.500","amount":"3.000",)"
      R"("modifiers":[{"group":"Size","option":"Large","price_delta":2.5,"qty":2},{"option":"x"},"bare"]},)"
      R"({"line_no":2,"item_code":"CAKE","item_name":"","notes":"no nuts"}],"subtotal":"4.5","total":"4.50",)"
      R"("decided_by":"Server","reject_reason":"sold out","order_local_id":"qr-old"})",
      "pending", "2025-03-01T10:00:00.000Z", "rejected",
      R"({"status":"rejected","by":"Sara","at":"2025-03-01T10:01:00.000Z","order_local_id":null,"reason":null})");
  const auto v = view(row, tavelo_testing::at("2025-03-01T10:02:00.000Z"), 30);
  // Compares the whole text, so reordering the fields in a Record or leaving out an absent value
  // fails here. Amounts keep their written form: "4.5" and "4.50" stay different.
  EXPECT_EQ(v.body(),
            R"({"name":"QR-7","kind":"order","status":"rejected","requestNo":41,"table":"T4","tableLabel":"Table 4",)"
            R"("guestName":"Lina","guestPhone":null,"language":null,"lines":[{"lineNo":1,"itemCode":"TEA",)"
            R"("itemName":"TEA","itemNameAr":null,"qty":"2","uom":null,"rate":"1.500","amount":"3.000",)"
            R"("modifiers":[{"group":"Size","option":"Large","name":null,"priceDelta":"2.5","itemCode":null,"qty":"2"}],)"
            R"("notes":null},{"lineNo":2,"itemCode":"CAKE","itemName":"","itemNameAr":null,"qty":"","uom":null,)"
            R"("rate":"","amount":"","modifiers":[],"notes":"no nuts"}],"subtotal":"4.5","total":"4.50",)"
            R"("receivedAt":"2025-03-01T10:00:00.000Z","decidedBy":"Sara","rejectReason":"sold out",)"
            R"("orderLocalId":"qr-old","pendingSync":true})");
  // Read back, the view is the same; a list of views too.
  auto back = read_view(to_json(v));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, v);
  // Two elements are needed to exercise the comma that list_body puts between views.
  auto list = read_views(*json::parse(list_body({v, v})));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);
  EXPECT_EQ(list_body({}), "[]");
}

TEST(QrViews, ReadingBackNeedsTheKeysThatAreNeverNull) {
  // Leaves out every optional key and adds an unknown one; both must be accepted.
  const std::string good =
      R"({"name":"Q","kind":"call","status":"pending","requestNo":3,"lines":[],"subtotal":"","total":"",)"
      R"("receivedAt":"x","pendingSync":false,"unknown":1})";
  auto v = read_view(*json::parse(good));
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->table, std::nullopt);
  auto with_null = read_view(*json::parse(
      R"({"name":"Q","kind":"call","status":"pending","requestNo":3,"table":null,"lines":[],"subtotal":"",)"
      R"("total":"","receivedAt":"x","pendingSync":false})"));
  ASSERT_TRUE(with_null);
  // An explicit null and a missing key read as the same value.
  EXPECT_EQ(*with_null, *v);
  // The earlier text without pendingSync. A missing flag is an error, not a silent false, and the
  // message gives the JSON key rather than the member's name.
  auto without = read_view(*json::parse(
      R"({"name":"Q","kind":"call","status":"pending","requestNo":3,"lines":[],"subtotal":"","total":"","receivedAt":"x"})"));
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error(), "missing field `pendingSync`");
  // An object where the array of views belongs is an error, not an empty list.
  EXPECT_FALSE(read_views(*json::parse("{}")));
}

}  // namespace
}  // namespace restaurant_core::qr
