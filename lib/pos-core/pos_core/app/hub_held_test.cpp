// Bills held on the outlet hub: held on one till, listed and resumed on
// another, once; the hold's refusals, labels and limit.
#include "pos_core/app/hub_held.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pos_core/json/record.hpp"
#include "pos_core/repo/held_bill.hpp"
#include "tavelo_testing/hub_app.hpp"

namespace pos_core::app {
namespace {

using hub::service::HubRequest;
using tavelo_testing::HubApp;
using tavelo_testing::SeededTill;

// A cart of one line whose JSON text is exactly `bytes` long (at least the
// plain line's own length).
types::CartInput cart_of_size(std::size_t bytes) {
  types::CartInput cart;
  types::CartLineInput line;
  line.item_code = "BURGER";
  line.qty = "1";
  line.uom = "Nos";
  line.discount_percentage = "";
  line.notes = "";
  cart.lines.push_back(line);
  // The empty notes are already counted in base, and each 'x' adds one byte since JSON doesn't
  // escape it. A size below base would wrap around in the unsigned subtraction.
  const std::size_t base = json::to_string(json::to_value(cart)).size();
  cart.lines[0].notes = std::string(bytes - base, 'x');
  return cart;
}

// Leaves line_count, held_at and till_name unset, so tests can see the hub fill them. With the
// default empty label the hub numbers the bill.
types::HeldBill bill(std::string id, std::string label = "", std::size_t lines = 1) {
  types::HeldBill b;
  b.local_id = std::move(id);
  b.label = std::move(label);
  b.total = "12.50";
  for (std::size_t i = 0; i < lines; ++i) {
    types::CartLineInput line;
    line.item_code = "ITEM-" + std::to_string(i);
    line.qty = "2";
    line.uom = "Nos";
    b.cart.lines.push_back(line);
  }
  return b;
}

// googletest builds a new fixture for each test, so every test starts with its own hub and two
// tills. Requests go through hub_dispatch with a till's authorization, not straight to hub_held.
class HubHeldBills : public ::testing::Test {
 protected:
  HubHeldBills() {
    a_ = hub_.till("Till A");
    b_ = hub_.till("Till B");
  }

  hub::service::HubReply call(const SeededTill& till, std::string method, json::Value params) {
    HubRequest r;
    r.method = std::move(method);
    r.authorization = till.authorization();
    r.params = std::move(params);
    r.peer = hub::IpAddress::parse("10.0.0.5");
    return hub_.app().hub_dispatch(r);
  }
  // "ok", else the status and the message.
  static std::string outcome(const hub::service::HubReply& reply) {
    if (const auto* e = reply.error()) return std::to_string(e->status) + " " + e->message;
    return "ok";
  }
  hub::service::HubReply hold(const SeededTill& till, const types::HeldBill& b, bool auto_label = false) {
    json::Value p = json::Value::object();
    p.push_member("bill", json::to_value(b));
    // Sent only when true, so the other holds also cover a request without the member.
    if (auto_label) p.push_member("auto_label", true);
    return call(till, "hub.held.hold", std::move(p));
  }
  hub::service::HubReply take(const SeededTill& till, std::string_view method, std::string_view id) {
    json::Value p = json::Value::object();
    p.push_member("local_id", id);
    return call(till, std::string(method), std::move(p));
  }
  // Keeps the order of the reply. Asking as Till A makes no difference, since the list covers the
  // whole outlet.
  std::vector<std::string> labels() {
    auto reply = call(a_, "hub.held.list", json::Value::object());
    std::vector<std::string> out;
    for (const auto& b : reply.json()->as_array()) out.push_back(b.find("label")->as_string());
    return out;
  }
  // A query without a value gives -1, which no expected count equals.
  std::int64_t count(std::string_view sql) { return hub_.conn().query_int64(sql).value().value_or(-1); }

  HubApp hub_;
  SeededTill a_, b_;
};

TEST_F(HubHeldBills, HeldOnOneTillResumedOnAnotherOnce) {
  hub_.clock().advance(std::chrono::seconds(5));
  auto held = hold(a_, bill("H-1", "  Table by the window  ", 3));
  ASSERT_EQ(outcome(held), "ok");
  const auto stored = json::read<types::HeldBill>(*held.json());
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->label, "Table by the window");
  EXPECT_EQ(stored->line_count, 3u);
  EXPECT_EQ(stored->till_name, "Till A");
  // The test clock moves only when advanced, so the time read here is the one the hold used.
  EXPECT_EQ(stored->held_at, clock::iso(hub_.clock().now()));
  EXPECT_EQ(stored->cart, bill("H-1", "", 3).cart);

  auto listed = call(b_, "hub.held.list", json::Value::object());
  ASSERT_EQ(listed.json()->as_array().size(), 1u);
  EXPECT_EQ(json::read<types::HeldBill>(listed.json()->as_array()[0]).value(), *stored);

  auto resumed = take(b_, "hub.held.resume", "H-1");
  ASSERT_EQ(outcome(resumed), "ok");
  // The bill comes back whole, still naming Till A as its till although Till B resumed it.
  EXPECT_EQ(json::read<types::HeldBill>(*resumed.json()).value(), *stored);
  EXPECT_EQ(outcome(take(a_, "hub.held.resume", "H-1")), "404 Held bill not found");
  EXPECT_EQ(outcome(take(a_, "hub.held.delete", "H-1")), "404 Held bill not found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_held_bill"), 0);

  ASSERT_EQ(outcome(hold(a_, bill("H-2", "Bar"))), "ok");
  ASSERT_EQ(outcome(take(b_, "hub.held.delete", "H-2")), "ok");
  // One row each for H-1 and H-2.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE entity_type = 'Held Bill' AND event_type = 'bill_held'"), 2);
  // H-1 was asked for twice, but the resume that found nothing left no audit row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE entity_type = 'Held Bill' AND event_type = "
                  "'held_bill_resumed' AND entity_id = 'H-1'"),
            1);
  // The device recorded is that of the till that deleted the bill, not of the one that held it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE event_type = 'held_bill_deleted' AND "
                  "json_extract(detail_json, '$.device') = '" + b_.device_id + "'"),
            1);
}

TEST_F(HubHeldBills, RefusalsStoreNothing) {
  // Wrong in two ways, no lines and a space in the id, so the answer shows which check comes
  // first.
  auto no_lines = bill("H 1");
  no_lines.cart.lines.clear();
  auto big = bill("H-1");
  big.cart = cart_of_size(types::kMaxHeldCartBytes + 1);
  // The hex escape ends at the "l", which is not a hex digit, so the label holds one control
  // character between "Tab" and "le".
  auto control = bill("H-1", "Tab\x01le");
  auto long_customer = bill("H-1");
  long_customer.customer_name = std::string(141, 'c');
  struct Case {
    std::string what;
    json::Value params;
    std::string outcome;
  };
  auto with = [](const types::HeldBill& b) {
    json::Value p = json::Value::object();
    p.push_member("bill", json::to_value(b));
    return p;
  };
  const Case cases[] = {
      {"empty cart before a bad id", with(no_lines), "417 Cart is empty"},
      {"id with a space", with(bill("H 1")), "417 Invalid held bill id"},
      {"id with an underscore", with(bill("H_1")), "417 Invalid held bill id"},
      {"id of 65", with(bill(std::string(65, 'a'))), "417 Invalid held bill id"},
      {"empty id", with(bill("")), "417 Invalid held bill id"},
      {"cart one byte too large", with(big), "417 Cart is too large to hold"},
      {"label of 61", with(bill("H-1", std::string(61, 'l'))), "417 Label is limited to 60 characters"},
      {"label with a control character", with(control), "417 Label contains invalid characters"},
      {"customer of 141", with(long_customer), "417 Customer is limited to 140 characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(call(a_, "hub.held.hold", c.params)), c.outcome) << c.what;
  // Only the start is compared, as the rest is the reader's own text.
  const auto missing = outcome(call(a_, "hub.held.hold", json::Value::object()));
  EXPECT_TRUE(missing.starts_with("417 Invalid held bill: ")) << missing;
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_held_bill"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_event WHERE entity_type = 'Held Bill'"), 0);

  // Label and cart both sit exactly on their limits, which shows that the limits themselves are
  // allowed.
  auto fits = bill("H-2", std::string(60, 'l'));
  fits.cart = cart_of_size(types::kMaxHeldCartBytes);
  EXPECT_EQ(outcome(hold(a_, fits)), "ok");
  // Sent from the other till with a small, valid bill, so only the id can be the reason: ids are
  // unique across the outlet, not per till.
  EXPECT_EQ(outcome(hold(b_, bill("H-2"))), "417 This bill is already held");
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_held_bill"), 1);

  // A missing id and a malformed one get different messages.
  EXPECT_EQ(outcome(call(a_, "hub.held.resume", json::Value::object())), "417 held bill id is required");
  EXPECT_EQ(outcome(take(a_, "hub.held.delete", "H 2")), "417 Invalid held bill id");
}

TEST_F(HubHeldBills, LabelsAreNumberedPastTheOnesTaken) {
  // The lower-case "hold 4" is deliberate: it must block "Hold 4" too, as labels are compared
  // without regard to case.
  ASSERT_EQ(outcome(hold(a_, bill("H-1", "hold 4"))), "ok");
  ASSERT_EQ(outcome(hold(a_, bill("H-2", "Hold 5"))), "ok");
  ASSERT_EQ(outcome(hold(a_, bill("H-3", "Terrace"))), "ok");
  hub_.clock().advance(std::chrono::seconds(1));
  // A blank label counts as none. Three bills are held, so numbering starts at 4; 4 and 5 are
  // taken, which gives Hold 6.
  ASSERT_EQ(outcome(hold(a_, bill("H-4", "   "))), "ok");
  hub_.clock().advance(std::chrono::seconds(1));
  // auto_label wins over the typed "Terrace". Four are held, so 5 and 6 are tried and found taken,
  // which gives Hold 7.
  ASSERT_EQ(outcome(hold(a_, bill("H-5", "Terrace"), true)), "ok");
  hub_.clock().advance(std::chrono::seconds(1));
  // A typed label may repeat one already held; only numbered labels look for a free one.
  ASSERT_EQ(outcome(hold(a_, bill("H-6", "Terrace"))), "ok");
  // Newest first; the first three share one time stamp, newest row first.
  EXPECT_EQ(labels(), (std::vector<std::string>{"Terrace", "Hold 7", "Hold 6", "Terrace", "Hold 5", "hold 4"}));
}

TEST_F(HubHeldBills, FiftyAtMostAndOneWinsTheLastPlace) {
  // Every bill needs its own id, or the hold would be refused as already held and never reach the
  // limit.
  for (int i = 0; i < 48; ++i) ASSERT_EQ(outcome(hold(a_, bill("H-" + std::to_string(i)))), "ok");
  // Two tills hold at once with 48 held: both fit; with 49 only one does.
  ASSERT_EQ(outcome(hold(b_, bill("B-48"))), "ok");
  std::atomic<int> won{0};
  // Sized up front so that each thread writes only its own element and needs no lock.
  std::vector<std::string> outcomes(2);
  {
    // Both threads are joined at the end of this block, so the outcomes are complete when they are
    // read below. Either till may win.
    std::jthread one([&] { outcomes[0] = outcome(hold(a_, bill("A-LAST"))); });
    std::jthread two([&] { outcomes[1] = outcome(hold(b_, bill("B-LAST"))); });
  }
  for (const auto& o : outcomes) {
    if (o == "ok")
      ++won;
    else
      EXPECT_EQ(o, "417 Up to 50 bills can be held; resume or delete one first");
  }
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM branch_held_bill"), 50);
  EXPECT_EQ(outcome(hold(a_, bill("H-51"))), "417 Up to 50 bills can be held; resume or delete one first");
}

TEST_F(HubHeldBills, AnUnreadableCartIsAnInternalError) {
  ASSERT_EQ(outcome(hold(a_, bill("H-1"))), "ok");
  // Still valid JSON, but "lines" is a number, so the text parses and reading it as a cart fails.
  ASSERT_TRUE(hub_.conn().exec("UPDATE branch_held_bill SET cart_json = '{\"lines\":7}'"));
  auto listed = call(a_, "hub.held.list", json::Value::object());
  ASSERT_TRUE(listed.error());
  // A damaged row is the hub's failure and not the till's, hence 500 and not the 417 of a refusal.
  EXPECT_EQ(listed.error()->status, 500);
  // Read directly from the repository to check that the error names the damaged bill.
  auto read = repo::branch::held_get(hub_.conn(), "H-1");
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().message.starts_with("held bill H-1 is unreadable: ")) << read.error().message;
}

// Calls check_id directly and needs no hub. An absent id is refused while an empty one passes,
// which is why hold tests for an empty id itself. 64 characters is the longest accepted, and the
// last case is a letter outside ASCII, written as its two UTF-8 bytes.
TEST(HubCheckId, DocumentIdsAsTillsSendThem) {
  struct Case {
    std::optional<std::string> value;
    std::string answer;
  };
  const Case cases[] = {
      {std::nullopt, "417 bill id is required"},
      {"", ""},
      {"A-1-b", "A-1-b"},
      {std::string(64, 'z'), std::string(64, 'z')},
      {std::string(65, 'z'), "417 Invalid bill id"},
      {"a.b", "417 Invalid bill id"},
      {"caf\xc3\xa9", "417 Invalid bill id"},
  };
  for (const auto& c : cases) {
    auto got = hub::service::check_id(c.value, "bill id");
    // Folds the accepted id, or the status and message, into one string, so one column covers both
    // results.
    EXPECT_EQ(got ? *got : std::to_string(got.error().status) + " " + got.error().message, c.answer)
        << c.value.value_or("(none)");
  }
}

}  // namespace
}  // namespace pos_core::app
