/*
 * Drives the commands by name with JSON text, as a caller of the dispatcher would, and compares
 * the JSON that comes back, often to the letter. One fixture seeds a small menu with two price
 * lists and two providers, and the tests open order O-1 on it through order_create. Where a test
 * needs a cashier, a manager or a billed order, it writes that straight into the database.
 * Refusals are compared in two shapes: plain text for arguments that do not parse and a kind with
 * a message for those of the service.
 */
#include "tavelo_restaurant_lib/commands/bill_commands.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "restaurant_testing/outlet.hpp"
#include "tavelo_restaurant_lib/commands/service_fixture.hpp"
#include "tavelo_testing/cashiers.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace tavelo_restaurant_lib::commands {
namespace {

using testing::ServiceCommands;

// Only dine_in and takeaway have a price list of their own. Delivery is left out on purpose of the
// mapping, and so falls back to the catalogue price in MenuPrices.
constexpr std::string_view kSettings =
    R"({"enabled":1,"pricing":{"default_price_list":"Standard Selling","price_lists":["Dine","Take"],)"
    R"("order_type_price_lists":{"dine_in":"Dine","takeaway":"Take"}}})";

class BillCommands : public ::testing::Test {
 protected:
  BillCommands() : c_(kSettings) {}
  // Item A costs 10.00 in the catalogue, 11 on Dine and 13 on Take, so a rate in a reply shows
  // which source was used. B has no price anywhere, OFF is a disabled item, and the provider "off"
  // is a disabled provider. Changing one of these numbers changes the expected totals further
  // down.
  void SetUp() override {
    auto& s = c_.service();
    using restaurant_testing::catalogue_item_sql;
    s.exec(catalogue_item_sql("A", "1000") + catalogue_item_sql("B", std::nullopt) +
           catalogue_item_sql("OFF", "500", "Nos", true));
    s.exec("INSERT INTO rest_master (entity, name, record_json, sort_order, disabled, updated_at) VALUES "
           "('channel_price', 'R1', '{\"name\":\"R1\",\"price_list\":\"Dine\",\"item_code\":\"A\",\"price_list_rate\":11}', 0, 0, 't'), "
           "('channel_price', 'R2', '{\"name\":\"R2\",\"price_list\":\"Take\",\"item_code\":\"A\",\"price_list_rate\":13}', 0, 0, 't'), "
           "('service_provider', 'hs', '{\"name\":\"hs\",\"price_list\":\"Take\"}', 0, 0, 't'), "
           "('service_provider', 'off', '{\"name\":\"off\",\"price_list\":\"Take\",\"enabled\":0}', 0, 0, 't')");
  }
  // The rate of "1" sent for A is a decoy: A has a channel price, which must win. B has none, so
  // its sent rate of 4.00 stands. The order therefore comes to 2 x 11.00 + 4.00 = 26.00, the
  // amount the settlement test pays.
  Reply create(std::string_view id = "O-1") {
    return c_.call("order_create", R"({"payload":{"local_id":")" + std::string(id) +
                                       R"(","table":"T1","covers":2,"items":[{"line_id":"L1","item_code":"A","qty":"2",)"
                                       R"("rate":"1"},{"line_id":"L2","item_code":"B","qty":"1","rate":"4.00"}]}})");
  }
  // Looks up one member, or a member of a member, and gives it back as JSON text, so strings keep
  // their quotes. An absent key gives the bare word missing, which no JSON value prints as, and so
  // differs from a key that holds null.
  std::string member(const Reply& r, std::string_view path_a, std::string_view path_b = "") {
    auto v = tavelo_testing::parsed(r.json);
    const pos_core::json::Value* m = v.find(path_a);
    if (m && !path_b.empty()) m = m->find(path_b);
    return m ? pos_core::json::to_string(*m) : "missing";
  }

  ServiceCommands c_;
};

TEST_F(BillCommands, NewLinesTakeTheChannelPriceAndQuoteBill) {
  const Reply order = create();
  ASSERT_TRUE(order.ok) << order.json;
  EXPECT_NE(order.json.find(R"("rate":"11.00")"), std::string::npos) << order.json;
  EXPECT_NE(order.json.find(R"("rate":"4.00")"), std::string::npos) << order.json;

  const Reply bad = c_.call("quote_bill", R"({"request":{"orderLocalId":"O-1"}})");
  // A request without a split fails while the arguments are read, so the reply is the plain
  // argument text, not a service error.
  EXPECT_EQ(bad, ServiceCommands::text_of("invalid args `request` for command `quote_bill`: missing field `split`"));
  const Reply quote = c_.call("quote_bill", R"({"request":{"orderLocalId":"O-1","split":{"mode":"none"}}})");
  ASSERT_TRUE(quote.ok) << quote.json;
  EXPECT_TRUE(quote.json.starts_with(R"({"orderLocalId":"O-1","split":{"mode":"none"},"locked":false,"parts":[)"))
      << quote.json;
  EXPECT_EQ(member(quote, "holds"), "[]");
  EXPECT_EQ(member(quote, "creditSoFar"), "null");
}

TEST_F(BillCommands, OrderSetPricing) {
  ASSERT_TRUE(create().ok);
  // O-9 does not exist, yet the answer is about the provider: its type is checked before the order
  // is looked up. The next call, without a provider, gets as far as the missing order.
  EXPECT_EQ(c_.call("order_set_pricing", R"({"localId":"O-9","provider":5})"),
            ServiceCommands::error_of("validation", "provider must be a service provider's name or null"));
  EXPECT_EQ(c_.call("order_set_pricing", R"({"localId":"O-9"})"),
            ServiceCommands::error_of("not_found", "Order O-9 not found"));
  // Order types are matched exactly, capitals included.
  EXPECT_EQ(c_.call("order_set_pricing", R"({"localId":"O-1","orderType":"Takeaway"})"),
            ServiceCommands::error_of("validation",
                                      "order type must be one of dine_in, takeaway, delivery, quick_sale"));
  EXPECT_EQ(c_.call("order_set_pricing", R"({"localId":"O-1","provider":"off"})"),
            ServiceCommands::error_of("validation", "unknown service provider off"));
  // The outbox count shows whether a call wrote anything. A blank order type counts as no change,
  // so the call succeeds and the count stays the same.
  const auto events = c_.service().count("SELECT COUNT(*) FROM sync_outbox");
  const Reply same = c_.call("order_set_pricing", R"({"localId":"O-1","orderType":"  "})");
  ASSERT_TRUE(same.ok) << same.json;
  EXPECT_EQ(c_.service().count("SELECT COUNT(*) FROM sync_outbox"), events);

  // The blanks around the provider name are trimmed. Type and provider change in one call and make
  // one outbox event, not two. Both lead to the Take list, so the rate of A becomes 13.00.
  const Reply moved = c_.call("order_set_pricing", R"({"localId":"O-1","orderType":"takeaway","provider":" hs "})");
  ASSERT_TRUE(moved.ok) << moved.json;
  EXPECT_EQ(member(moved, "order_type"), R"("takeaway")");
  EXPECT_EQ(member(moved, "source_platform"), R"("hs")");
  EXPECT_NE(moved.json.find(R"("rate":"13.00")"), std::string::npos) << moved.json;
  EXPECT_EQ(c_.service().count("SELECT COUNT(*) FROM sync_outbox"), events + 1);
  // An explicit null takes the provider off, whereas the calls without the key left it alone.
  const Reply removed = c_.call("order_set_pricing", R"({"localId":"O-1","provider":null})");
  ASSERT_TRUE(removed.ok) << removed.json;
  EXPECT_EQ(member(removed, "source_platform"), "null");

  // Sets the status in the stored order directly, so the billed state is reached without a print
  // or a cashier. The two calls after it show the order of the checks: with no approver a PIN is
  // asked for, and an approver without the role is refused by name though no PIN was sent.
  c_.service().exec("UPDATE rest_order SET state_json = json_set(state_json, '$.status', 'billed')");
  EXPECT_EQ(c_.call("order_set_pricing", R"({"localId":"O-1","orderType":"dine_in"})"),
            ServiceCommands::error_of("permission",
                                      "The bill is printed: a manager's PIN is needed to change the order's prices"));
  EXPECT_EQ(c_.call("order_set_pricing", R"({"localId":"O-1","orderType":"dine_in","approvedBy":"nobody"})"),
            ServiceCommands::error_of("permission",
                                      "nobody may not approve price changes (needs the Restaurant Manager role)"));
}

TEST_F(BillCommands, MenuPrices) {
  // Unlike a provider name, an order type is not trimmed, so one leading blank is enough for a
  // refusal.
  EXPECT_EQ(c_.call("menu_prices", R"({"orderType":" dine_in"})"),
            ServiceCommands::error_of("validation",
                                      "order type must be one of dine_in, takeaway, delivery, quick_sale"));
  const Reply dine = c_.call("menu_prices", R"({"orderType":"dine_in"})");
  ASSERT_TRUE(dine.ok) << dine.json;
  // B is listed with null because it has no rate, while the disabled item OFF does not appear at
  // all.
  EXPECT_EQ(dine.json, R"({"A":"11.00","B":null})");
  // A blank provider and a null one both mean no provider and must give exactly the plain dine-in
  // answer. A real one wins over the order type: hs moves A from 11.00 to the 13.00 of its own
  // list.
  EXPECT_EQ(c_.call("menu_prices", R"({"orderType":"dine_in","provider":"  "})"), dine);
  EXPECT_EQ(c_.call("menu_prices", R"({"orderType":"dine_in","provider":null})"), dine);
  EXPECT_EQ(c_.call("menu_prices", R"({"orderType":"dine_in","provider":"hs"})").json, R"({"A":"13.00","B":null})");
  EXPECT_EQ(c_.call("menu_prices", R"({"orderType":"delivery"})").json, R"({"A":"10.00","B":null})");
}

TEST_F(BillCommands, SizeOptionsNeedAManager) {
  // Each price difference is the size's price less the default price: S gives 10 - 12 = -2.00 and
  // M gives 12 - 12 = 0.00.
  const std::string args =
      R"({"sizes":[{"name":"S","price":"10"},{"name":"M","price":"12","isDefault":true}],"defaultPrice":"12"})";
  // The same valid arguments are sent before and after a manager unlocks, so only the session can
  // explain the different answers.
  EXPECT_EQ(c_.call("size_options", args),
            ServiceCommands::error_of("permission", "A manager's PIN is needed to change outlet settings"));
  ASSERT_TRUE(c_.restaurant().app().with_db([](pos_core::db::Connection& conn) -> pos_core::Result<void> {
    tavelo_testing::add_cashier(conn, {"sara", "Sara", "2468", {"Restaurant Manager"}});
    return {};
  }));
  // The manager was added behind the session's back, by a direct database write, so the session is
  // refreshed before she unlocks with her PIN.
  c_.restaurant().app().refresh_session();
  ASSERT_TRUE(c_.call("unlock", R"({"user":"sara","pin":"2468"})").ok);
  const Reply ok = c_.call("size_options", args);
  ASSERT_TRUE(ok.ok) << ok.json;
  EXPECT_EQ(ok.json, R"([{"name":"S","nameAr":null,"priceDelta":"-2.00","isDefault":false},)"
                     R"({"name":"M","nameAr":null,"priceDelta":"0.00","isDefault":true}])");
  EXPECT_EQ(c_.call("size_options", R"({"sizes":[],"defaultPrice":"1"})"),
            ServiceCommands::error_of("validation", "An item with sizes has 2 to 6 sizes"));
}

TEST_F(BillCommands, SettleListAndPrintTheBill) {
  ASSERT_TRUE(create().ok);
  auto& app = c_.service().restaurant().app();
  ASSERT_TRUE(app.with_db([](pos_core::db::Connection& c) -> pos_core::Result<void> {
    // A plain cashier is enough here; printing and settling an open bill ask for no manager.
    tavelo_testing::add_cashier(c, {"sara", "Sara", "2468", {"Cashier"}});
    return {};
  }));
  app.refresh_session();
  ASSERT_TRUE(app.unlock("sara", "2468"));

  // No bill printer: the order is billed all the same.
  const Reply printed = c_.call("print_bill", R"({"request":{"orderLocalId":"O-1","split":{"mode":"none"}}})");
  ASSERT_TRUE(printed.ok) << printed.json;
  // The print failure is reported inside a successful reply, next to the order that has already
  // become billed. A caller must look at print.ok and not only at whether the command succeeded.
  EXPECT_EQ(member(printed, "order", "status"), R"("billed")");
  EXPECT_EQ(member(printed, "print"),
            R"({"ok":false,"printer":null,"problem":"No bill printer is set up on this device"})");
  // The order is already billed at this point, and asking again is still accepted. With print
  // false there is no attempt, so the outcome is null and not a failure.
  const Reply not_printed =
      c_.call("print_bill", R"({"request":{"orderLocalId":"O-1","split":{"mode":"none"}},"print":false})");
  ASSERT_TRUE(not_printed.ok) << not_printed.json;
  EXPECT_EQ(member(not_printed, "print"), "null");

  // A printed bill is not a receipt; the list stays empty until a part is settled.
  EXPECT_EQ(c_.call("order_receipts", R"({"orderLocalId":"O-1"})").json, "[]");
  const Reply bad = c_.call("settle_bill", R"({"input":{"request":{"orderLocalId":"O-1","split":{"mode":"none"}}}})");
  EXPECT_EQ(bad, ServiceCommands::text_of("invalid args `input` for command `settle_bill`: missing field `partId`"));
  // The payment covers the whole 26.00 and the guest hands over 30, so the change is 30 - 26 =
  // 4.00. The part "all" is the entire bill, which is why settled is true after this one payment.
  const Reply settled = c_.call(
      "settle_bill", R"({"input":{"request":{"orderLocalId":"O-1","split":{"mode":"none"}},"partId":"all",)"
                     R"("payments":[{"modeOfPayment":"Mode 0","amount":"26"}],"tendered":"30","printReceipt":true}})");
  ASSERT_TRUE(settled.ok) << settled.json;
  EXPECT_TRUE(settled.json.starts_with(R"({"invoiceLocalId":")")) << settled.json;
  EXPECT_EQ(member(settled, "change"), R"("4.00")");
  EXPECT_EQ(member(settled, "settled"), "true");
  EXPECT_EQ(member(settled, "receiptNo"), R"("T1-000001")");
  const Reply receipts = c_.call("order_receipts", R"({"orderLocalId":"O-1"})");
  ASSERT_TRUE(receipts.ok) << receipts.json;
  EXPECT_NE(receipts.json.find(R"("receiptNo":"T1-000001","total":"26.00","postedAt":")"), std::string::npos)
      << receipts.json;
  // The empty payments list is not what gets refused: the order is already paid, and that conflict
  // is what the caller hears.
  EXPECT_EQ(c_.call("settle_bill", R"({"input":{"request":{"orderLocalId":"O-1","split":{"mode":"none"}},)"
                                   R"("partId":"all","payments":[]}})"),
            ServiceCommands::error_of("conflict", "Conflict: order O-1 is paid"));
}

// Only a part the bill of an order this till has shows, under a part id of
// the bill's size, is reserved; nothing is stored for a refusal.
TEST_F(BillCommands, AReservationOfAnUnknownOrderOrAnOversizedPartIsRefused) {
  ASSERT_TRUE(create().ok);
  // The doubled braces are how fmt writes a literal brace. The split goes in as ready JSON without
  // quotes, while order and part are placed between quotes.
  const auto split_args = [](std::string_view order, std::string_view split, std::string_view part) {
    return fmt::format(R"({{"request":{{"orderLocalId":"{}","split":{}}},"partId":"{}"}})", order, split, part);
  };
  const auto args = [&](std::string_view order, std::string_view part) {
    return split_args(order, R"({"mode":"none"})", part);
  };
  const auto missing = [](std::string_view part) {
    return ServiceCommands::error_of("not_found", "Bill part " + std::string(part) + " not found").json;
  };
  const std::string two = R"({"mode":"equal","parts":2})";
  // The ids sit on both sides of each limit. 65 bytes is too long, while 64 passes the length
  // check and fails only because the bill has no such part. Of an equal split in two, "part-2" is
  // accepted and 77 and 0 are out of range. "+1" and "01" would both read as the number 1, so they
  // show that the id must be spelled exactly as the bill spells it.
  const struct {
    std::string name, args, reply;
  } cases[] = {
      {"an unknown order", args("O-404", "all"), ServiceCommands::error_of("not_found", "Order O-404 not found").json},
      {"a part id of 1 MB", args("O-1", std::string(1 << 20, 'p')),
       ServiceCommands::error_of("validation", "A bill part id has at most 64 bytes").json},
      {"a part id of 65 bytes", args("O-1", std::string(65, 'p')),
       ServiceCommands::error_of("validation", "A bill part id has at most 64 bytes").json},
      {"a part id of 64 bytes the bill lacks", args("O-1", std::string(64, 'p')), missing(std::string(64, 'p'))},
      {"the whole bill", args("O-1", "all"), R"({"orderLocalId":"O-1","partId":"all","until":null,"hubUnreachable":false})"},
      {"share 2 of 2", split_args("O-1", two, "part-2"),
       R"({"orderLocalId":"O-1","partId":"equal","until":null,"hubUnreachable":false})"},
      {"share 77 of 2", split_args("O-1", two, "part-77"), missing("part-77")},
      {"share 0", split_args("O-1", two, "part-0"), missing("part-0")},
      {"share +1", split_args("O-1", two, "part-+1"), missing("part-+1")},
      {"share 01", split_args("O-1", two, "part-01"), missing("part-01")},
      {"a bill an item split does not make", split_args("O-1", R"({"mode":"item","bills":2})", "bill-3"),
       missing("bill-3")},
  };
  // The loop goes on after a mismatch and prints the name of the case, so one run shows every row
  // that fails.
  for (const auto& c : cases) EXPECT_EQ(c_.call("reserve_bill_part", c.args).json, c.reply) << c.name;
  // Covers the accepted rows as well: this till stands alone, and a reservation without a screen
  // leaves no row either.
  EXPECT_EQ(c_.service().count("SELECT COUNT(*) FROM rest_bill_hold"), 0);
}

TEST_F(BillCommands, PartReservationsAndOverridesOnAStandAloneTill) {
  ASSERT_TRUE(create().ok);
  const std::string req = R"("request":{"orderLocalId":"O-1","split":{"mode":"equal","parts":2}})";
  const Reply held = c_.call("reserve_bill_part", "{" + req + R"(,"partId":"part-2"})");
  ASSERT_TRUE(held.ok) << held.json;
  // The shares of an equal split are reserved under the common id "equal", not under the share
  // that was asked for. No expiry is given, so until is null.
  EXPECT_EQ(held.json, R"({"orderLocalId":"O-1","partId":"equal","until":null,"hubUnreachable":false})");
  EXPECT_EQ(c_.service().count("SELECT COUNT(*) FROM rest_bill_hold"), 0);
  const Reply released = c_.call("release_bill_part", "{" + req + R"(,"partId":"part-2"})");
  ASSERT_TRUE(released.ok) << released.json;
  EXPECT_EQ(released.json, "null");
  // A reason of blanks only is refused even though the order is not held, so that check comes
  // before the look at the hold.
  EXPECT_EQ(c_.call("override_order_hold", R"({"orderLocalId":"O-1","approver":"sara","pin":"1","reason":" "})"),
            ServiceCommands::error_of("validation", "Give the reason for billing this order now"));
  // No cashier named sara exists in this test and the PIN is made up, yet the call succeeds with
  // null: the order is not held, so there is nothing for a manager to approve.
  const Reply none = c_.call("override_order_hold", R"({"orderLocalId":"O-1","approver":"sara","pin":"1","reason":"x"})");
  ASSERT_TRUE(none.ok) << none.json;
  EXPECT_EQ(none.json, "null");
  // The approver is named but the PIN is missing, and outside a dry run both are needed.
  EXPECT_FALSE(c_.call("override_bill_hold", R"({"orderLocalId":"O-1","partId":"all","approver":"sara"})").ok);
  const Reply owners = c_.call("order_owners");
  ASSERT_TRUE(owners.ok) << owners.json;
  EXPECT_EQ(owners.json, R"({"cutOff":false,"elsewhere":[]})");
}

// The dry runs of a manager's release and override leave the manager, the
// PIN and the reason out; without "dryRun" true the commands ask for them as
// before.
TEST_F(BillCommands, TheOverridesDryRunsLeaveTheManagerOut) {
  ASSERT_TRUE(create().ok);
  // Nobody is logged in and no manager exists, so success here shows that a dry run does not
  // depend on either.
  const Reply release = c_.call("override_bill_hold", R"({"orderLocalId":"O-1","partId":"all","dryRun":true})");
  ASSERT_TRUE(release.ok) << release.json;
  EXPECT_EQ(release.json, "null");
  const Reply hold = c_.call("override_order_hold", R"({"orderLocalId":"O-1","dryRun":true})");
  ASSERT_TRUE(hold.ok) << hold.json;
  EXPECT_EQ(hold.json, "null");
  // A missing dryRun and an explicit false must behave alike. The PIN is sent in both so that the
  // approver is the key reported as missing.
  for (const std::string_view args :
       {R"({"orderLocalId":"O-1","partId":"all","pin":"1"})", R"({"orderLocalId":"O-1","partId":"all","dryRun":false,"pin":"1"})"}) {
    const Reply unnamed = c_.call("override_bill_hold", args);
    EXPECT_FALSE(unnamed.ok);
    EXPECT_NE(unnamed.json.find("missing required key approver"), std::string::npos) << unnamed.json;
  }
  const Reply no_reason = c_.call("override_order_hold", R"({"orderLocalId":"O-1","approver":"sara","pin":"1"})");
  EXPECT_FALSE(no_reason.ok);
  EXPECT_NE(no_reason.json.find("missing required key reason"), std::string::npos) << no_reason.json;
  // A text is not taken for a boolean: "yes" is an argument error, neither a dry run nor a real
  // override.
  EXPECT_FALSE(c_.call("override_bill_hold", R"({"orderLocalId":"O-1","partId":"all","dryRun":"yes"})").ok);
}

}  // namespace
}  // namespace tavelo_restaurant_lib::commands
