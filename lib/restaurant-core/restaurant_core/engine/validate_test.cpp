/*
 * These tests feed JSON payloads to validate() and check either the exact refusal message or the
 * typed data that comes out. The refusal tests list their rows in a table and hand it to check(),
 * which runs each row through refusal() and compares the returned text, an empty text standing for
 * acceptance. The typed tests call validate() directly and unpack the result with std::get, after
 * asserting that it succeeded. Messages are compared word for word, so rewording one, or changing
 * the order in which rules are tried, fails rows here. The tests share no mutable state and can
 * run in any order.
 */
#include "restaurant_core/engine/validate.hpp"

#include <gtest/gtest.h>

#include "pos_core/app/event_tx.hpp"
#include "tavelo_testing/parsed_json.hpp"

namespace restaurant_core::engine::validate {
namespace {

using tavelo_testing::parsed;
namespace json = pos_core::json;

// Folds a run of validate() into one string, so that accepted and refused payloads fit the same
// table column. The error kind is checked here once, which covers each refused row. It has to be
// EXPECT, since gtest's ASSERT macros return without a value and do not compile in a function that
// returns a string.
std::string refusal(std::string_view op, std::string_view payload) {
  auto r = validate(op, parsed(payload));
  if (r) return "";
  EXPECT_EQ(r.error().kind, EngineKind::Invalid);
  return r.error().message;
}

// One table row. The payload stays as JSON text rather than a parsed value, so a failing row can
// be printed as it was written.
struct Refusal {
  std::string op;
  std::string payload;
  std::string message;  // empty: accepted
};

// EXPECT lets the remaining rows run after a mismatch. A failure is reported at this line whatever
// the table, so the operation and payload streamed after it are what identify the row.
void check(std::span<const Refusal> cases) {
  for (const auto& c : cases) EXPECT_EQ(refusal(c.op, c.payload), c.message) << c.op << " " << c.payload;
}

// The names in the order the refusal message prints them. Both the create rows and the header
// operation rows build their expected text from it.
constexpr std::string_view kOrderTypes = "dine_in, takeaway, delivery, quick_sale";

// Operation names are case-sensitive: "Create" is refused although "create" exists. Its payload {}
// also lacks a local_id, yet the message names the operation, so that check comes first.
TEST(Validate, OperationAndPayloadShape) {
  const Refusal cases[] = {
      {"Create", "{}", "operation 'Create' is not supported for Tavelo Order"},
      {"delete", "{}", "operation 'delete' is not supported for Tavelo Order"},
      {"create", "[]", "payload must be an object"},
      {"close", "\"x\"", "payload must be an object"},
  };
  check(cases);
}

// Leaving out order_type, or sending it empty, means dine_in, which is why the first row is
// refused for its missing table. Several rows pin one rule from both sides: a delivery order
// without a customer name is refused, but naming a source_platform lifts that need; table_seq 0
// passes without a table while 3 does not.
TEST(ValidateCreate, HeaderAndRules) {
  // A std::string is needed because a string literal and a string_view cannot be joined with +.
  const std::string order_types = std::string(kOrderTypes);
  // Blank and wrongly typed values are treated differently: qr_request may be null or spaces, but
  // the number 5 is refused. For covers the text "4" is accepted as an integer, while the JSON
  // number 2.0 is refused although it is whole. Length rows go one past the limit, such as 41
  // characters against 40.
  const Refusal cases[] = {
      {"create", R"({"local_id":"O1"})", "table is required for a dine_in order"},
      {"create", R"({"local_id":"O1","order_type":"takeaway"})", ""},
      {"create", R"({"local_id":"O1","table":"T1","covers":10000})", "payload.covers must be <= 9999"},
      {"create", R"({"local_id":"O1","table":"T1","covers":-1})", "payload.covers must be >= 0"},
      {"create", R"({"local_id":"O1","table":"T1","covers":"4"})", ""},
      {"create", R"({"local_id":"O1","table":"T1","covers":0})", ""},
      {"create", R"({"local_id":"O1","table":"T1","covers":2.0})", "payload.covers must be an integer"},
      {"create", R"({"local_id":"O1","order_type":"Delivery"})", "payload.order_type must be one of " + order_types},
      {"create", R"({"local_id":"O1","order_type":"","table":"T1"})", ""},
      {"create", R"({"local_id":"O1","order_type":"delivery","customer_name":"Ali","customer_phone":"9"})", ""},
      {"create", R"({"local_id":"O1","order_type":"delivery","customer_phone":"9"})",
       "a delivery order needs the customer's name and phone"},
      {"create", R"({"local_id":"O1","order_type":"delivery","source_platform":"Talabat"})", ""},
      {"create", R"({"local_id":"O1","order_type":"takeaway","qr_request":null})", ""},
      {"create", R"({"local_id":"O1","order_type":"takeaway","qr_request":"  "})", ""},
      {"create", R"({"local_id":"O1","order_type":"takeaway","qr_request":5})",
       "qr_request must be an id of letters, digits, '.', '_', ':' or '-' (at most 140)"},
      {"create", R"({"local_id":"O1","order_type":"takeaway","table_seq":0})", ""},
      {"create", R"({"local_id":"O1","order_type":"takeaway","table_seq":3})", "table_seq needs a table"},
      {"create", R"({"local_id":"O1","table":"T1","table_seq":703})", "table_seq must be <= 702"},
      {"create", R"({"local_id":"O1","order_type":"takeaway","delivery_address":"A1"})",
       "delivery_address is only for a delivery order"},
      {"create", R"({"local_id":"O1","order_type":"takeaway","external_order_id":"X9"})",
       "external_order_id needs the source_platform it belongs to"},
      {"create", R"({"local_id":"O1","order_type":"takeaway","source":"kiosk"})",
       "source must be one of pos, waiter, qr, online"},
      {"create", R"({"local_id":"O1","order_type":"takeaway","prepaid":"true"})", "prepaid must be true or false"},
      {"create", R"({"order_type":"takeaway"})", "local_id is required"},
      {"create", R"({"local_id":"O1","table":"T1","waiter":["a"]})", "payload.waiter must be a string"},
      {"create", R"({"local_id":"O1","table":"T1","customer_phone":")" + std::string(41, '9') + R"("})",
       "payload.customer_phone is longer than 40 characters"},
      {"create", R"({"local_id":"O1","table":"T1","notes":")" + std::string(2001, 'n') + R"("})",
       "payload.notes is longer than 2000 characters"},
      // The header is read before the rest: a bad header field is named first.
      {"create", R"({"covers":"x"})", "payload.covers must be an integer"},
      {"create", R"({"local_id":"O1","order_type":"takeaway","items":{}})", "items must be a list"},
  };
  check(cases);
}

// Checks what validation makes of an accepted payload: texts trimmed, numbers read from strings,
// defaults filled in and times moved to UTC.
TEST(ValidateCreate, TypedResult) {
  // The payload is loose on purpose: padded ids, numbers sent as strings, a blank waiter, 1 for a
  // boolean, and no order_type or source.
  auto ok = validate("create", parsed(R"({"local_id":"  O-1 ","table":" T4 ","covers":"4","waiter":"  ",
      "opened_at":"2024-05-01 12:30:00+03:00","items":[{"line_id":"L1","item_code":"BURGER","qty":"2","rate":"5.00",
      "modifiers":[{"group":"Extras","option":"Cheese","price_delta":"1.50","qty":"2"}],"status":"new"}],
      "table_seq":"2","needs_confirmation":1})"));
  // Stops the test on a refusal, since the lines below dereference the result.
  ASSERT_TRUE(ok) << ok.error();
  // The result holds a different type for each operation, so std::get also checks that "create"
  // produced CreateData; it throws on another alternative. The reference points into ok, which
  // must outlive it.
  const auto& c = std::get<CreateData>(*ok);
  EXPECT_EQ(c.local_id, "O-1");
  EXPECT_EQ(c.table, "T4");
  EXPECT_EQ(c.covers, 4);
  // A text of spaces only becomes no value, not an empty string.
  EXPECT_EQ(c.waiter, std::nullopt);
  // The payload names neither an order type nor a source, so this line and the next check the
  // defaults.
  EXPECT_EQ(c.order_type, "dine_in");
  EXPECT_EQ(c.source, "pos");
  // 12:30 at +03:00 is 09:30 UTC. The space between date and time is also replaced by T, so stored
  // times share one form.
  EXPECT_EQ(c.opened_at, "2024-05-01T09:30:00Z");
  EXPECT_EQ(c.table_seq, 2);
  EXPECT_TRUE(c.needs_confirmation);
  // The size is asserted before indexing, because reading past the end of the vector would be
  // undefined behaviour.
  ASSERT_EQ(c.items.size(), 1u);
  // Comparing the text also pins the scale: "5.00" must keep both decimals and not shrink to "5".
  EXPECT_EQ(c.items[0].rate.to_string(), "5.00");
  ASSERT_EQ(c.items[0].modifiers.size(), 1u);
  EXPECT_EQ(c.items[0].modifiers[0].price_delta.to_string(), "1.50");
  // The id is read here without naming the operation's type, and it is the trimmed "O-1", not the
  // padded text that was sent.
  EXPECT_EQ(local_id_of(*ok), "O-1");
}

// The order id rule is the outbox's: what validation accepts can be queued.
TEST(ValidateOrderIds, FollowTheOutboxRule) {
  // The message starts with the field name, so the same ending serves local_id and merge_into.
  const std::string id_message = " must be an id of letters, digits or '-' (at most 64)";
  // Exactly at the limit. The first row sends these 64 characters and is accepted; the second adds
  // one more inside the JSON text, making 65, and is refused.
  const std::string id64(64, 'a');
  // Close, update, fire, void, transfer and create are all covered, because each must apply the
  // same id rule. The rest of each refused payload is valid, so the id is the sole reason for
  // refusal. A leading hyphen is refused even though hyphens are allowed further on, and the last
  // row shows that '.', ':' and '_' remain legal in a line id.
  const Refusal cases[] = {
      {"close", R"({"local_id":")" + id64 + R"("})", ""},
      {"close", R"({"local_id":")" + id64 + R"(a"})", "local_id" + id_message},
      {"close", R"({"local_id":"O.1"})", "local_id" + id_message},
      {"close", R"({"local_id":"O_1"})", "local_id" + id_message},
      {"close", R"({"local_id":"O:1"})", "local_id" + id_message},
      {"close", R"({"local_id":"-O1"})", "local_id" + id_message},
      {"close", R"({"local_id":"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"})", ""},
      {"update", R"({"local_id":"a b","ops":[{"op":"confirm"}]})", "local_id" + id_message},
      {"fire", R"({"local_id":"O.1"})", "local_id" + id_message},
      {"void", R"({"local_id":"O.1","reason":"x"})", "local_id" + id_message},
      {"transfer", R"({"local_id":"O1","merge_into":"O.2"})", "merge_into" + id_message},
      {"create", R"({"local_id":"O:1","order_type":"takeaway"})", "local_id" + id_message},
      // Line ids keep the wider rule.
      {"update", R"({"local_id":"O1","ops":[{"op":"remove","line_id":"L.1:a_b"}]})", ""},
  };
  check(cases);
}

// Whatever order id validation accepts, the outbox's id check accepts too,
// trimmed the same way; what the outbox refuses, validation refuses first.
TEST(ValidateOrderIds, AgreeWithTheOutboxCheck) {
  // Mixes ids at the length limit, forbidden characters, hyphens at either end and padding. The
  // no-break and ideographic spaces around O1 matter because two trimming routines that differ on
  // Unicode spaces would give two different ids for one order.
  const std::string ids[] = {"O1", " O-1 ", "\u00a0O1\u3000", "a.b", "a_b", "a:b", "-a", "a-", std::string(64, '9'),
                             std::string(65, '9'), "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", "\u00e9", "a b", ""};
  for (const auto& id : ids) {
    // Built through the value API instead of JSON text, so the samples go in as they are, with no
    // quoting or escaping.
    json::Value payload = json::Value::object();
    payload.set("local_id", id);
    auto event = validate("close", payload);
    auto queued = pos_core::app::validate_id(id, "local id");
    // The expected outcome of each sample is not written down; the two checks are compared with
    // each other instead. When validation accepts, the outbox must accept too and arrive at the
    // same trimmed id.
    if (event) {
      ASSERT_TRUE(queued) << id;
      EXPECT_EQ(local_id_of(*event), *queued);
    }
    if (!queued) {
      EXPECT_FALSE(event) << id;
    }
  }
}

// Line ids may be up to 140 characters and may contain '.', '_' and ':', but cannot start with
// '_'. Padding is trimmed before the check. An empty id gets the "is required" message rather than
// the one about its form.
TEST(ValidateIds, LineIdsOfTheWiderRule) {
  const std::string message = "ops[0].line_id must be an id of letters, digits, '.', '_', ':' or '-' (at most 140)";
  // Takes a JSON literal with its own quotes, so a row can also send a bare number, as the one
  // with 5 does.
  auto remove = [](std::string id_json) {
    return R"({"local_id":"O1","ops":[{"op":"remove","line_id":)" + id_json + "}]}";
  };
  const Refusal cases[] = {
      {"update", remove("\"  L-1 \""), ""},
      {"update", remove("\"_L1\""), message},
      {"update", remove("\"L 1\""), message},
      {"update", remove("\"L\u00e91\""), message},
      {"update", remove("\"" + std::string(141, 'L') + "\""), message},
      {"update", remove("\"" + std::string(140, 'L') + "\""), ""},
      {"update", remove("5"), message},
      {"update", remove("\"\""), "ops[0].line_id is required"},
  };
  check(cases);
}

// Covers the limits on the ops list and the rules of single operations. Every message about an
// operation starts with its index, so a caller can tell which entry of a batch was at fault.
TEST(ValidateUpdate, OperationsAndLimits) {
  std::string two_hundred_and_one = R"({"local_id":"O1","ops":[)";
  // One entry over the limit of 200. Each entry is a valid confirm, so the count alone causes the
  // refusal; the comma goes before every entry but the first.
  for (int i = 0; i < 201; ++i) two_hundred_and_one += std::string(i ? "," : "") + R"({"op":"confirm"})";
  two_hundred_and_one += "]}";
  // The names in the order the message prints them. An operation added to validation has to be
  // added here at the same position, or the "QTY" row fails.
  const std::string all_ops =
      "add, remove, qty, notes, modifiers, seat, course, status, header, confirm, bill, reopen, kot_printed, "
      "kot_bump, kot_recall, kot_rush, split, delivery_address, delivery_driver, delivery_status, price";
  // Puts the body inside the brackets of the ops list, so one call can carry several operations:
  // the last row passes two objects joined by a comma and expects the error at ops[1].
  auto op = [](std::string body) { return R"({"local_id":"O1","ops":[)" + body + "]}"; };
  // A seat must be plain digits: "+3", "3.0" and 3.0 are refused, and so is a 20-digit text, as
  // not an integer rather than as too large. A null seat is accepted. Line ids are compared after
  // trimming, so "L1" and " L1" count as the same line twice. Unknown header keys are not reported
  // by name; a header holding just "colour" is refused because nothing is left to change. For
  // delivery_driver, a missing driver is refused with a message that offers null as the way to
  // remove one.
  const Refusal cases[] = {
      {"update", R"({"local_id":"O1","ops":[]})", "ops must not be empty"},
      {"update", two_hundred_and_one, "ops may have at most 200 entries"},
      {"update", "{}", "ops is required"},
      {"update", op(R"({"op":"QTY"})"), "ops[0].op must be one of " + all_ops},
      {"update", op(R"(5)"), "ops[0] must be an object"},
      {"update", op(R"({"op":"qty","line_id":"L1","qty":"0"})"), "ops[0].qty must be positive; remove the item instead"},
      {"update", op(R"({"op":"add","line":{"line_id":"L1","item_code":"B","qty":0,"rate":"1"}})"),
       "ops[0].line.qty must be positive"},
      {"update", op(R"({"op":"add","line":{"line_id":"L1","item_code":"B","qty":1,"rate":"-.5"}})"),
       "ops[0].line.rate must not be negative"},
      {"update", op(R"({"op":"add","line":{"line_id":"L1","item_code":"B","qty":1,"rate":"2.5e1"}})"),
       "ops[0].line.rate is not a valid decimal: '2.5e1'"},
      {"update", op(R"({"op":"add","line":{"line_id":"L1","item_code":"B","qty":1,"rate":2.5}})"),
       "ops[0].line.rate must be a decimal string"},
      {"update", op(R"({"op":"add","line":{"line_id":"L1","item_code":"B","qty":1,"rate":true}})"),
       "ops[0].line.rate must be a decimal string, got a boolean"},
      {"update", op(R"({"op":"add","line":{"line_id":"L1","item_code":"B","qty":1,"rate":")" + std::string(33, '1') + R"("}})"),
       "ops[0].line.rate is not a valid decimal: '" + std::string(33, '1') + "'"},
      {"update", op(R"({"op":"add","line":{"line_id":"L1","item_code":"B","qty":1}})"), "ops[0].line.rate is required"},
      {"update", op(R"({"op":"add","line":{"line_id":"L1","item_code":"B","qty":1,"rate":"1","status":"sent"}})"),
       "ops[0].line.status: items start as new; send them with the fire operation"},
      {"update", op(R"({"op":"seat","line_id":"L1","seat":"+3"})"), "ops[0].seat must be an integer"},
      {"update", op(R"({"op":"seat","line_id":"L1","seat":"3.0"})"), "ops[0].seat must be an integer"},
      {"update", op(R"({"op":"seat","line_id":"L1","seat":3.0})"), "ops[0].seat must be an integer"},
      {"update", op(R"({"op":"seat","line_id":"L1","seat":0})"), "ops[0].seat must be >= 1"},
      {"update", op(R"({"op":"seat","line_id":"L1","seat":1000})"), "ops[0].seat must be <= 999"},
      {"update", op(R"({"op":"seat","line_id":"L1","seat":"99999999999999999999"})"), "ops[0].seat must be an integer"},
      {"update", op(R"({"op":"seat","line_id":"L1","seat":null})"), ""},
      {"update", op(R"({"op":"status","line_ids":["L1"," L1"],"status":"ready"})"), "ops[0].line_ids lists a line twice"},
      {"update", op(R"({"op":"status","line_ids":["L1"],"status":"done"})"),
       "ops[0].status must be one of accepted, preparing, ready, served"},
      {"update", op(R"({"op":"header","colour":"red"})"), "ops[0] changes nothing"},
      {"update", op(R"({"op":"header","order_type":null})"), "ops[0].order_type must be one of " + std::string(kOrderTypes)},
      {"update", op(R"({"op":"kot_rush","kot":"K1","rush":"true"})"), "ops[0].rush must be true or false"},
      {"update", op(R"({"op":"split","line_id":"L1"})"), "ops[0].shares must be an integer"},
      {"update", op(R"({"op":"split","line_id":"L1","shares":21})"), "ops[0].shares must be <= 20"},
      {"update", op(R"({"op":"delivery_address"})"), "ops[0] needs address and / or address_text"},
      {"update", op(R"({"op":"delivery_driver"})"), "ops[0].driver is required (null takes the driver off)"},
      {"update", op(R"({"op":"delivery_status","status":"lost"})"),
       "ops[0].status must be one of assigned, out_for_delivery, delivered, returned"},
      {"update", op(R"({"op":"price","line_id":"L1","rate":"-1"})"), "ops[0].rate must not be negative"},
      {"update", op(R"({"op":"notes","line_id":"L1","notes":")" + std::string(501, 'x') + R"("})"),
       "ops[0].notes is longer than 500 characters"},
      {"update", op(R"({"op":"course","line_id":"L1","course":")" + std::string(40, 'x') + R"("})"), ""},
      {"update", op(R"({"op":"confirm"},{"op":"bill","at":"soon"})"), "ops[1].at is not a valid ISO-8601 time: 'soon'"},
  };
  check(cases);
}

// Shows which spellings of a decimal are accepted and the text each one comes back as.
TEST(ValidateUpdate, DecimalTexts) {
  // Sends the literal as the rate of an added line and returns the stored decimal as text, or
  // nullopt on refusal. The return type is spelled out because the two return statements have
  // different types and could not be deduced.
  auto rate = [](std::string rate_json) -> std::optional<std::string> {
    auto r = validate("update", parsed(R"({"local_id":"O1","ops":[{"op":"add","line":{"line_id":"L1",)"
                                       R"("item_code":"B","qty":"1","rate":)" + rate_json + "}}]}"));
    if (!r) return std::nullopt;
    // Three steps down: the update variant, its first operation as an AddOp, then that operation's
    // line.
    return std::get<AddOp>(std::get<UpdateData>(*r).ops[0]).line.rate.to_string();
  };
  EXPECT_EQ(rate("\"  2.50 \""), "2.50");
  // A missing digit on either side of the point is filled with a zero, so "5." becomes "5.0" and
  // ".5" becomes "0.5".
  EXPECT_EQ(rate("\"5.\""), "5.0");
  EXPECT_EQ(rate("\".5\""), "0.5");
  EXPECT_EQ(rate("\"+.5\""), "0.5");
  EXPECT_EQ(rate("\"+3\""), "3");
  // A bare JSON integer is accepted as a rate. A JSON number with a fraction, such as 2.5, is
  // refused in the table above and has to be sent as a string.
  EXPECT_EQ(rate("2"), "2");
  // Minus zero passes the rule against negative rates and loses its sign.
  EXPECT_EQ(rate("\"-0\""), "0");
  // From here on the texts are refused: a decimal comma, hexadecimal, a space after the sign, two
  // points, and a sign or point with no digit.
  EXPECT_EQ(rate("\"1,5\""), std::nullopt);
  EXPECT_EQ(rate("\"0x10\""), std::nullopt);
  EXPECT_EQ(rate("\"- 1\""), std::nullopt);
  EXPECT_EQ(rate("\"1..2\""), std::nullopt);
  EXPECT_EQ(rate("\"+\""), std::nullopt);
  EXPECT_EQ(rate("\".\""), std::nullopt);
  // 31 digits pass the form test but do not fit the decimal type.
  EXPECT_EQ(rate("\"" + std::string(31, '9') + "\""), std::nullopt);
}

// Looks at the typed operations themselves, above all at how null, a missing key and a default are
// told apart.
TEST(ValidateUpdate, TypedOperations) {
  auto r = validate("update", parsed(R"({"local_id":"O1","ops":[
      {"op":"header","waiter":"  w ","order_number":"12","customer_name":null,"source_platform":"Keeta"},
      {"op":"delivery_address","address":null},
      {"op":"delivery_driver","driver":null},
      {"op":"kot_rush","kot":"K1"},
      {"op":"kot_bump","kot":"K1","at":"2024-05-01T09:30:00.5+00:00"},
      {"op":"modifiers","line_id":"L1","modifiers":[{"group":"G","option":"O","price_delta":"-1"}]}]})"));
  ASSERT_TRUE(r) << r.error();
  const auto& ops = std::get<UpdateData>(*r).ops;
  const auto& header = std::get<HeaderOp>(ops[0]).fields;
  // Four keys were sent, one of them null, and all four must appear; a key that is not sent gets
  // no entry.
  ASSERT_EQ(header.size(), 4u);
  // The fields come out in a fixed order, not the payload's: waiter was sent first but is third
  // here.
  EXPECT_EQ(header[0], (HeaderField{HeaderKey::OrderNumber, "12", std::nullopt}));
  // Null is kept as an entry without a value, which sets it apart from a key that was left out.
  EXPECT_EQ(header[1], (HeaderField{HeaderKey::CustomerName, std::nullopt, std::nullopt}));
  EXPECT_EQ(header[2], (HeaderField{HeaderKey::Waiter, "w", std::nullopt}));
  EXPECT_EQ(header[3], (HeaderField{HeaderKey::SourcePlatform, "Keeta", std::nullopt}));
  // The same distinction with Given: address was sent as null, so it is marked as given but holds
  // nothing, while address_text was not sent and stays at its default.
  EXPECT_EQ(std::get<DeliveryAddressOp>(ops[1]), (DeliveryAddressOp{Given{true, std::nullopt}, Given{}}));
  EXPECT_EQ(std::get<DeliveryDriverOp>(ops[2]).driver, std::nullopt);
  // The payload leaves out rush, and the default is true.
  EXPECT_TRUE(std::get<KotOp>(ops[3]).rush);
  EXPECT_EQ(std::get<KotOp>(ops[3]).action, KotAction::Rush);
  // The fraction .5 is written out to three digits, and the offset +00:00 becomes Z.
  EXPECT_EQ(std::get<KotOp>(ops[4]).at, "2024-05-01T09:30:00.500Z");
  const auto& mods = std::get<ModifiersOp>(ops[5]).modifiers;
  ASSERT_EQ(mods.size(), 1u);
  // A modifier without a qty counts once.
  EXPECT_EQ(mods[0].qty, Decimal(1));
  // A modifier may lower the price, so its negative delta is accepted, unlike a negative rate.
  EXPECT_EQ(mods[0].price_delta, Decimal(-1));
}

// Covers the reason, the time and the line ids of a void. The reason is mandatory and is measured
// after the blank check, so spaces alone count as missing.
TEST(ValidateVoid, FieldsAndTimes) {
  // A time without a zone gets the zone message, even when it lacks seconds as "12:30" does. Once
  // a zone is present the seconds are required, so "12:30Z" is refused as malformed. An empty at
  // counts as not sent and is accepted, but one made of spaces is refused.
  const Refusal cases[] = {
      {"void", R"({"local_id":"O1"})", "reason is required"},
      {"void", R"({"local_id":"O1","reason":"  "})", "reason is required"},
      {"void", R"({"local_id":"O1","reason":")" + std::string(141, 'r') + R"("})", "reason is longer than 140 characters"},
      {"void", R"({"local_id":"O1","reason":"x","at":"2024-05-01T12:30:00"})", "at must carry a time zone (Z or +hh:mm)"},
      {"void", R"({"local_id":"O1","reason":"x","at":"2024-05-01 12:30"})", "at must carry a time zone (Z or +hh:mm)"},
      {"void", R"({"local_id":"O1","reason":"x","at":"lunch"})", "at is not a valid ISO-8601 time: 'lunch'"},
      {"void", R"({"local_id":"O1","reason":"x","at":"2024-05-01T12:30Z"})",
       "at is not a valid ISO-8601 time: '2024-05-01T12:30Z'"},
      {"void", R"({"local_id":"O1","reason":"x","at":"2024-05-01 12:30+03:00"})",
       "at is not a valid ISO-8601 time: '2024-05-01 12:30+03:00'"},
      {"void", R"({"local_id":"O1","reason":"x","at":5})", "at must be an ISO-8601 time"},
      {"void", R"({"local_id":"O1","reason":"x","at":"  "})", "at must be an ISO-8601 time"},
      {"void", R"({"local_id":"O1","reason":"x","at":""})", ""},
      {"void", R"({"local_id":"O1","reason":"x","line_ids":[]})", ""},
      {"void", R"({"local_id":"O1","reason":"x","line_ids":"L1"})", "line_ids must be a list"},
  };
  check(cases);
  auto r = validate("void", parsed(R"({"local_id":"O1","reason":" spilt ","at":"2024-05-01 12:30:00+03:00"})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<VoidData>(*r).at, "2024-05-01T09:30:00Z");
  EXPECT_EQ(std::get<VoidData>(*r).reason, "spilt");
  // 140 characters of a two-byte letter are 140 characters, not 280.
  std::string reason;
  // The letter takes two bytes in UTF-8, so the text is 280 bytes long; a limit counted in bytes
  // would refuse it.
  for (int i = 0; i < 140; ++i) reason += "\u0645";
  EXPECT_EQ(refusal("void", R"({"local_id":"O1","reason":")" + reason + R"("})"), "");
}

// What a void's dialog showed going back: rows of a mode and an amount, of
// a receipt or a held share, or credited back to an account.
TEST(ValidateVoid, TheRefundsItsDialogShowed) {
  // Leaves the object open after the refunds key. Each row appends the value and the closing
  // brace.
  const std::string head = R"({"local_id":"O1","reason":"x","refunds":)";
  // A row needs a mode unless on_account is true, as the 46.55 row shows. The last two rows test
  // the running total: the large amount passes alone, and when it is sent twice the error names
  // refunds[1], the row at which the sum no longer fits.
  const Refusal cases[] = {
      {"void", head + "null}", ""},
      {"void", head + "[]}", ""},
      {"void", head + R"("Card 8.25"})", "refunds must be a list"},
      {"void", head + "[7]}", "refunds[0] must be an object"},
      {"void", head + R"([{"mode":"Card"}]})", "refunds[0].amount is required"},
      {"void", head + R"([{"mode":"Card","amount":"lots"}]})", "refunds[0].amount is not a valid decimal: 'lots'"},
      {"void", head + R"([{"mode":"Card","amount":"-1.00"}]})", "refunds[0].amount must not be negative"},
      {"void", head + R"([{"amount":"1.00"}]})", "refunds[0].mode is required"},
      {"void", head + R"([{"mode":"Card","amount":"1","on_account":"yes"}]})",
       "refunds[0].on_account must be true or false"},
      {"void", head + R"([{"mode":")" + std::string(141, 'm') + R"(","amount":"1"}]})",
       "refunds[0].mode is longer than 140 characters"},
      {"void", head + R"([{"amount":"46.55","on_account":true}]})", ""},
      // Rows that add up past what an amount holds are bad input.
      {"void", head + R"([{"mode":"Card","amount":"79228162514264337593543950335"}]})", ""},
      {"void",
       head + R"([{"mode":"Card","amount":"79228162514264337593543950335"},)"
              R"({"mode":"Card","amount":"79228162514264337593543950335"}]})",
       "refunds[1].amount is too large: the refunds add up to more than an amount holds"},
  };
  check(cases);
  auto r = validate("void", parsed(head + R"([{"mode":" Card ","amount":"81.65","receipt_no":"C1-000001"},)"
                                          R"({"mode":"House Account","amount":46,"on_account":true},)"
                                          R"({"mode":"Cash","amount":"5.50"}]})"));
  ASSERT_TRUE(r) << r.error().message;
  // The mode is trimmed, the bare integer 46 is accepted as an amount, and a missing receipt
  // number or on_account flag becomes nullopt or false. Comparing whole vectors also fixes the
  // order of the rows.
  const std::vector<ShownRefund> want = {{"Card", Decimal::from_text("81.65").value(), "C1-000001", false},
                                         {"House Account", Decimal(46), std::nullopt, true},
                                         {"Cash", Decimal::from_text("5.50").value(), std::nullopt, false}};
  EXPECT_EQ(std::get<VoidData>(*r).refunds, want);
  // Without a refunds key the list is empty, so callers can loop over it without a separate case.
  auto none = validate("void", parsed(R"({"local_id":"O1","reason":"x"})"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(std::get<VoidData>(*none).refunds.empty());
}

// A fire may name tickets, name line ids or name neither, but not both. Within the tickets, a line
// may appear once and a ticket id may not repeat.
TEST(ValidateFire, TicketsAndLineIds) {
  // An empty kots list still counts as given, so it clashes with line_ids in the first row. The
  // duplicate line check runs across tickets: L1 on the first and again on the second is refused
  // by name. Tickets may leave out their own local_id, as several rows do.
  const Refusal cases[] = {
      {"fire", R"({"local_id":"O1","kots":[],"line_ids":["a"]})", "send either kots or line_ids, not both"},
      {"fire", R"({"local_id":"O1"})", ""},
      {"fire", R"({"local_id":"O1","kots":[{}]})", "kots[0].line_ids is required"},
      {"fire", R"({"local_id":"O1","kots":[{"line_ids":[]}]})", "kots[0].line_ids must not be empty"},
      {"fire", R"({"local_id":"O1","kots":[7]})", "kots[0] must be an object"},
      {"fire", R"({"local_id":"O1","kots":[{"line_ids":["L1"]},{"line_ids":["L2","L1"]}]})", "line L1 is on two tickets"},
      {"fire", R"({"local_id":"O1","kots":[{"local_id":"K","line_ids":["L1"]},{"local_id":"K","line_ids":["L2"]}]})",
       "kots[].local_id must be unique"},
      {"fire", R"({"local_id":"O1","kots":[{"line_ids":["L1"],"printed_no":")" + std::string(41, '1') + R"("}]})",
       "kots[0].printed_no is longer than 40 characters"},
      {"fire", R"({"local_id":"O1","fired_at":"2024-05-01T09:30:00Z","line_ids":["L1"]})", ""},
  };
  check(cases);
}

// A transfer either moves the order, by table or waiter, or merges it into another; table_seq
// belongs to the first form and line_ids to the second. For close, settled_by may be null, but an
// empty entry inside the list is refused with its index.
TEST(ValidateTransferAndClose, Rules) {
  const Refusal cases[] = {
      {"transfer", R"({"local_id":"O1","waiter":"w"})", ""},
      {"transfer", R"({"local_id":"O1"})", "transfer needs a table, a waiter or merge_into"},
      {"transfer", R"({"local_id":"O1","waiter":"w","table_seq":2})", "table_seq is only used with table"},
      {"transfer", R"({"local_id":"O1","waiter":"w","line_ids":["L1"]})", "line_ids are only used with merge_into"},
      {"transfer", R"({"local_id":"O1","merge_into":"O1"})", "an order cannot be merged into itself"},
      {"transfer", R"({"local_id":"O1","merge_into":"O2","table":"T1"})",
       "move the table or merge the order, not both in one event"},
      {"transfer", R"({"local_id":"O1","merge_into":"O2","line_ids":["L1"]})", ""},
      {"close", R"({"local_id":"O1","settled_by":["SINV-1", ""]})", "settled_by[1] is required"},
      {"close", R"({"local_id":"O1","settled_by":null})", ""},
  };
  check(cases);
}

// Every bad payload gives its refusal and nothing else: the table runs each
// through validate twice and checks that the answer does not change.
TEST(Validate, BadPayloadsAreRefusedTheSameEveryTime) {
  // The faults sit deep inside the items, so the messages must carry the full path, such as
  // items[0].modifiers[0].qty. Uniqueness errors use items[] without an index, since they concern
  // the list as a whole.
  const Refusal cases[] = {
      {"create", R"({"local_id":"O1","table":"T1","items":[{"line_id":"L1","item_code":"B","qty":"1","rate":"1",
          "modifiers":[{"group":"G","option":"O","qty":"0"}]}]})",
       "items[0].modifiers[0].qty must be positive"},
      {"create", R"({"local_id":"O1","table":"T1","items":[{"line_id":"L1","item_code":"B","qty":"1","rate":"1"},
          {"line_id":"L1","item_code":"C","qty":"1","rate":"1"}]})",
       "items[].line_id must be unique"},
      {"create", R"({"local_id":"O1","table":"T1","items":[{"line_id":"L1","item_code":"B","qty":"1","rate":"1",
          "source":"Qr"}]})",
       "items[0].source must be one of pos, waiter, qr, online"},
      {"create", R"({"local_id":"O1","table":"T1","items":[{"line_id":"L1","item_code":"B","qty":"1","rate":"1",
          "modifiers":[{"group":"G"}]}]})",
       "items[0].modifiers[0].option is required"},
  };
  for (const auto& c : cases) {
    json::Value payload = parsed(c.payload);
    // Kept to prove that validate() leaves its input alone; trimming or defaulting in place would
    // make the final comparison fail.
    json::Value copy = payload;
    auto first = validate(c.op, payload);
    auto second = validate(c.op, payload);
    // An error can be read from a refused result alone, so the test stops here if the payload was
    // accepted.
    ASSERT_FALSE(first) << c.payload;
    EXPECT_EQ(first.error().message, c.message);
    // Compares the whole error, not just its message.
    EXPECT_EQ(first.error(), second.error());
    EXPECT_EQ(payload, copy);
  }
}

TEST(ValidateFieldReaders, BooleansAndPyRepr) {
  // A row without a value expects a refusal, so "no value" must not be confused with an expected
  // false.
  struct Case {
    std::string json_text;
    std::optional<bool> value;
  };
  // Only true, false, 0, 1 and the texts "0" and "1" count as booleans. Nothing is trimmed, so "
  // 1" is refused, and 1.0 is not taken for 1. The null row expects the default passed to the
  // reader below.
  const Case cases[] = {{"true", true}, {"false", false}, {"0", false}, {"1", true}, {"\"0\"", false},
                        {"\"1\"", true}, {"2", std::nullopt}, {"\"true\"", std::nullopt}, {"\" 1\"", std::nullopt},
                        {"1.0", std::nullopt}, {"null", true}};
  for (const auto& c : cases) {
    json::Value v = parsed(c.json_text);
    auto b = boolean(&v, "rush", true);
    // Tests whether an outcome is expected at all, not whether it is true: the row for false takes
    // this branch too.
    if (c.value) {
      ASSERT_TRUE(b) << c.json_text;
      EXPECT_EQ(*b, *c.value) << c.json_text;
    } else {
      ASSERT_FALSE(b) << c.json_text;
      EXPECT_EQ(b.error().message, "rush must be true or false");
    }
  }
  // A text is put in single quotes, with its spaces and inner double quote left as they are. The
  // next line shows that a list comes back as compact JSON.
  EXPECT_EQ(py_repr(json::Value(" a\"b ")), "' a\"b '");
  EXPECT_EQ(py_repr(parsed(R"(["a",12.5,true,null])")), R"(["a",12.5,true,null])");
  // A null pointer counts as blank, and so does a text holding just Unicode spaces, while the
  // number 0 is a real value.
  EXPECT_TRUE(blank(nullptr));
  // The cast gives the temporary value an address to pass; the temporary lives until the end of
  // the full expression, which is long enough for the call.
  EXPECT_TRUE(blank(&static_cast<const json::Value&>(json::Value(" \u3000 "))));
  EXPECT_FALSE(blank(&static_cast<const json::Value&>(json::Value(0))));
}

}  // namespace
}  // namespace restaurant_core::engine::validate
