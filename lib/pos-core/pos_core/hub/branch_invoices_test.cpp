// The outlet's invoices on the hub: the list and search every till sees, and
// the status of a till's own pushed documents.
#include "pos_core/hub/branch_invoices.hpp"

#include <gtest/gtest.h>

#include "pos_core/json/record.hpp"
#include "tavelo_testing/hub_app.hpp"

namespace pos_core::hub::service {
namespace {

using tavelo_testing::HubApp;
using tavelo_testing::SeededTill;

// One branch_invoice row, with the fields the tests vary. The aggregate initialisers below depend
// on this member order: customer_name comes before customer, and against holds the local id of the
// invoice a return refers to.
struct Stored {
  std::string id, number, created;
  std::optional<std::string> customer_name, customer, erp_name, against;
  int is_return = 0;
  std::string state = "at_hub";
};

// Writes a grand total of 10.04 and a rounded total of 10.05 on each row, so a test can tell which
// of the two the list shows. An ASSERT in a helper leaves the helper but does not stop the test
// that called it.
void store(db::Connection& conn, const Stored& s, std::string_view device = "dev-a") {
  ASSERT_TRUE(conn.execute(
      "INSERT INTO branch_invoice (local_id, device_id, device_short, offline_number, erp_name, is_return, "
      "return_against_local_id, customer, customer_name, currency, grand_total, rounded_total, posting_date, "
      "posting_time, sync_state, payload_json, created_at, updated_at) VALUES (?1, ?2, 'A', ?3, ?4, ?5, ?6, ?7, ?8, "
      "'SAR', '10.04', '10.05', '2024-05-01', '10:00:00', ?9, '{}', ?10, ?10)",
      s.id, device, s.number, s.erp_name, s.is_return, s.against, s.customer, s.customer_name, s.state, s.created));
}

// Gives a server name to "synced" events alone, in the form "SINV-" plus the local id. received_at
// is the same for all events, so between two events of one document the sequence number decides
// which is newest.
void event(db::Connection& conn, std::string_view event_id, std::string_view device, std::string_view local_id,
           std::int64_t seq, std::string_view status, std::optional<std::string> totals = std::nullopt) {
  ASSERT_TRUE(conn.execute(
      "INSERT INTO branch_event (event_id, device_id, aggregate_type, local_id, sequence_no, payload_hash, status, "
      "erp_name, totals_json, received_at, updated_at) VALUES (?1, ?2, 'Sales Invoice', ?3, ?4, 'h', ?5, ?6, ?7, "
      "'x', 'x')",
      event_id, device, local_id, seq, status,
      status == "synced" ? std::optional<std::string>("SINV-" + std::string(local_id)) : std::nullopt, totals));
}

// Sends requests through the hub's own dispatch as a paired till, so reading the params, running
// the query and writing the JSON are tested together. The four stored rows are shared by the list
// tests and chosen so that their order and matches differ by case.
class BranchInvoices : public ::testing::Test {
 protected:
  BranchInvoices() {
    till_ = hub_.till("Till A", "till");
    const std::nullopt_t none = std::nullopt;
    // The offline number is in lower case here and in upper case on the other rows, so a search
    // for "A-001" shows that case is ignored on the stored side too.
    store(hub_.conn(), {"I-1", "a-001", "2024-05-01T10:00:00Z", "Amal", "CUST-1", "SINV-1", none, 0, "at_hub"});
    // Has no customer_name, so the search and the shown name must fall back to customer, whose
    // text holds both LIKE wildcards. It shares its time with I-3, which leaves the offline number
    // to order the two.
    store(hub_.conn(), {"I-2", "A-002", "2024-05-01T11:00:00Z", none, "Walk-in 50%_off", none, none, 0, "at_hub"});
    store(hub_.conn(), {"I-3", "A-003", "2024-05-01T11:00:00Z", "Omar", none, none, none, 0, "at_hub"});
    store(hub_.conn(), {"R-1", "A-004", "2024-05-01T12:00:00Z", "Amal", std::nullopt, std::nullopt, "I-1", 1,
                        "synced"});
  }

  // An error comes back as a JSON string such as "417 Search text is too long", so a test can
  // compare answers and refusals alike. params must be valid JSON, because the parse result is
  // dereferenced unchecked.
  json::Value call(std::string method, std::string params) {
    HubRequest r;
    r.method = std::move(method);
    r.authorization = till_.authorization();
    r.params = *json::parse(params);
    r.peer = hub::IpAddress::parse("10.0.0.5");
    auto reply = hub_.app().hub_dispatch(r);
    if (const auto* e = reply.error()) return json::Value(std::to_string(e->status) + " " + e->message);
    return *reply.json();
  }
  // Joins the local ids in the order answered, for example "R-1 I-3 I-2 I-1", so one comparison
  // covers both which rows came and their order. A refusal is passed on as its text.
  std::string listed(std::string filter) {
    const auto v = call("hub.list_invoices", R"({"filter":)" + filter + "}");
    if (v.is_string()) return v.as_string();
    std::string out;
    for (const auto& s : v.as_array()) out += (out.empty() ? "" : " ") + s.find("localId")->as_string();
    return out;
  }

  HubApp hub_;
  SeededTill till_;
};

TEST_F(BranchInvoices, ListedAndSearchedAsATillAsks) {
  struct Case {
    std::string filter, answer;
  };
  // The wildcard cases depend on escaping: unescaped, "%_" would match all four rows and "a_0"
  // would match numbers such as A-002. "AMAL" with kind sales leaves out R-1, which has the same
  // customer. The unknown key "scope" does not make the filter fail.
  const Case cases[] = {
      {R"({"kind":"all","limit":50})", "R-1 I-3 I-2 I-1"},
      {R"({"kind":"all","limit":0})", "R-1"},
      {R"({"kind":"sales","limit":50})", "I-3 I-2 I-1"},
      {R"({"kind":"returns","limit":50})", "R-1"},
      {R"({"kind":"all","limit":50,"syncState":"synced"})", "R-1"},
      {R"({"kind":"all","limit":50,"query":"  A-001 "})", "I-1"},
      {R"({"kind":"all","limit":50,"query":"sinv-1"})", "I-1"},
      {R"({"kind":"all","limit":50,"query":"walk-in"})", "I-2"},
      {R"({"kind":"all","limit":50,"query":"%_"})", "I-2"},
      {R"({"kind":"all","limit":50,"query":"0%"})", "I-2"},
      {R"({"kind":"all","limit":50,"query":"a_0"})", ""},
      {R"({"kind":"sales","limit":50,"query":"AMAL","scope":"branch"})", "I-1"},
      {R"({"kind":"all","limit":50,"query":")" + std::string(140, 'x') + R"("})", ""},
      {R"({"kind":"all","limit":50,"query":")" + std::string(141, 'x') + R"("})", "417 Search text is too long"},
  };
  for (const auto& c : cases) EXPECT_EQ(listed(c.filter), c.answer) << c.filter;

  // 140 Arabic letters are 280 bytes and still pass.
  std::string arabic;
  for (int i = 0; i < 140; ++i) arabic += "\xd8\xa8";
  EXPECT_EQ(listed(R"({"kind":"all","limit":5,"query":")" + arabic + R"("})"), "");

  // Takes a copy of the element, since the array it comes from is a temporary that ends with this
  // statement. With a limit of 1 this is R-1, the newest row.
  const auto first = call("hub.list_invoices", R"({"filter":{"kind":"all","limit":1}})").as_array()[0];
  // The stored link is the local id "I-1", but the answer carries that invoice's offline number.
  EXPECT_EQ(first.find("returnAgainst")->as_string(), "a-001");
  // This is the stored rounded_total, not the grand_total of 10.04.
  EXPECT_EQ(first.find("grandTotal")->as_string(), "10.05");
  EXPECT_EQ(first.find("syncState")->as_string(), "synced");
  const auto walk_in = call("hub.list_invoices", R"({"filter":{"kind":"all","limit":5,"query":"walk"}})");
  EXPECT_EQ(walk_in.as_array()[0].find("customerName")->as_string(), "Walk-in 50%_off");
}

TEST_F(BranchInvoices, FiltersThatDoNotRead) {
  // Covers a missing kind, an unknown kind, a missing limit, an unknown sync state, a negative
  // limit and a null filter. All must be refused by the reader, before a query is run.
  for (const char* bad : {R"({"limit":5})", R"({"kind":"everything","limit":5})", R"({"kind":"all"})",
                          R"({"kind":"all","limit":5,"syncState":"lost"})", R"({"kind":"all","limit":-1})", "null"}) {
    const std::string got = listed(bad);
    EXPECT_TRUE(got.starts_with("417 Invalid invoice filter: ")) << bad << " " << got;
  }
  // The reader's text must name the field at fault, not just say that the filter is invalid.
  EXPECT_NE(listed(R"({"limit":5})").find("kind"), std::string::npos);
  EXPECT_TRUE(call("hub.list_invoices", "{}").as_string().starts_with("417 Invalid invoice filter: "));
}

TEST_F(BranchInvoices, FiveHundredRowsAtMost) {
  // One transaction around the 520 inserts avoids a commit for each row.
  ASSERT_TRUE(hub_.conn().exec("BEGIN"));
  // Starting at 1000 keeps the numbers at four digits, so text order equals number order. The last
  // is 1000 + 519 = 1519, and the June date puts these rows ahead of the fixture's.
  for (int i = 0; i < 520; ++i)
    store(hub_.conn(), {"M-" + std::to_string(i), "B-" + std::to_string(1000 + i), "2024-06-01T00:00:00Z",
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, "at_hub"});
  ASSERT_TRUE(hub_.conn().exec("COMMIT"));
  const auto many = call("hub.list_invoices", R"({"filter":{"kind":"all","limit":1000}})");
  ASSERT_EQ(many.as_array().size(), 500u);
  // Equal times: the higher offline number first.
  EXPECT_EQ(many.as_array()[0].find("offlineNumber")->as_string(), "B-1519");
}

TEST_F(BranchInvoices, StatusOfTheTillsOwnDocumentsOnly) {
  // Two events for I-1 show that the later sequence number is the one reported. I-2 was pushed by
  // a different till, so it must be missing from the answer.
  event(hub_.conn(), "e1", till_.device_id, "I-1", 1, "at_hub");
  event(hub_.conn(), "e2", till_.device_id, "I-1", 2, "synced", R"({"grand_total":"10.05"})");
  event(hub_.conn(), "e3", "another-till", "I-2", 1, "synced");
  event(hub_.conn(), "e4", till_.device_id, "I-3", 1, "refused");
  ASSERT_TRUE(hub_.conn().execute("UPDATE branch_event SET error_message = 'Item disabled' WHERE event_id = 'e4'"));
  // event() sets no fawtara_status, so the "reported" expected below has to come from the invoice
  // row.
  ASSERT_TRUE(hub_.conn().execute("UPDATE branch_invoice SET fawtara_status = 'reported' WHERE local_id = 'I-1'"));

  // Of the five elements, 7 is no text, I-2 belongs to another till and "nothing" is unknown. That
  // leaves I-3 and I-1, in the order asked.
  const auto got = call("hub.invoice_status", R"({"local_ids":["I-3", 7, "I-2", "I-1", "nothing"]})");
  ASSERT_TRUE(got.is_array()) << json::to_string(got);
  ASSERT_EQ(got.as_array().size(), 2u);
  const auto& refused = got.as_array()[0];
  EXPECT_EQ(refused.find("local_id")->as_string(), "I-3");
  EXPECT_EQ(refused.find("status")->as_string(), "refused");
  EXPECT_EQ(refused.find("error_message")->as_string(), "Item disabled");
  const auto& synced = got.as_array()[1];
  // The name comes from the event, "SINV-I-1", and not from the invoice row, which holds "SINV-1".
  EXPECT_EQ(synced.find("name")->as_string(), "SINV-I-1");
  EXPECT_EQ(synced.find("fawtara_status")->as_string(), "reported");
  ASSERT_TRUE(synced.find("totals") && synced.find("totals")->is_object()) << json::to_string(synced);

  json::Value ids = json::Value::array();
  // 201 ids are one too many; dropping the last one below gives 200, which must pass.
  for (int i = 0; i < 201; ++i) ids.as_array().push_back(json::Value("I-" + std::to_string(i)));
  EXPECT_EQ(call("hub.invoice_status", R"({"local_ids":)" + json::to_string(ids) + "}").as_string(),
            "417 Too many documents in one request");
  ids.as_array().pop_back();
  EXPECT_TRUE(call("hub.invoice_status", R"({"local_ids":)" + json::to_string(ids) + "}").is_array());
  // A bare string in place of the list counts as no ids, which is an empty answer and not an
  // error.
  EXPECT_EQ(json::to_string(call("hub.invoice_status", R"({"local_ids":"I-1"})")), "[]");
}

TEST(BranchInvoiceSearch, LikePatterns) {
  // In these C++ literals each doubled backslash is one character, so "%_" is expected as %\%\_%.
  // The last pair is a two-byte letter that must come through unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"  AbC ", "%abc%"}, {"%_", "%\\%\\_%"}, {"a\\b", "%a\\\\b%"}, {"\xd8\xa8", "%\xd8\xa8%"}};
  for (const auto& [query, pattern] : cases) EXPECT_EQ(like_pattern(query), pattern) << query;
}

}  // namespace
}  // namespace pos_core::hub::service
