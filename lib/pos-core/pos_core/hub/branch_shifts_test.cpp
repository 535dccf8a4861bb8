// "hub.list_shifts": the hub's own shifts and those its tills pushed, in one
// list newest first, and the pushed documents read leniently.
#include "pos_core/hub/branch_shifts.hpp"

#include <gtest/gtest.h>

#include "pos_core/json/record.hpp"
#include "tavelo_testing/hub_app.hpp"

namespace pos_core::hub::service {
namespace {

using tavelo_testing::HubApp;

void hub_shift(db::Connection& conn, std::string_view number, std::string_view opened_at) {
  ASSERT_TRUE(conn.execute(
      "INSERT INTO shift (local_id, shift_number, pos_profile, company, cashier, status, opened_at, closed_at, "
      "currency, currency_precision, cash_mode, opening_float_minor, sync_state, created_at, updated_at) VALUES "
      "(?1, ?1, 'Riyadh Main', 'Acme Foods', 'u', 'closed', ?2, ?2, 'SAR', 2, 'Cash', 5000, 'synced', 'x', 'x')",
      number, opened_at));
}

void pushed_shift(db::Connection& conn, std::string_view id, std::string_view device, std::string_view opened_at,
                  std::string_view payload) {
  ASSERT_TRUE(conn.execute(
      "INSERT INTO branch_shift (local_id, device_id, shift_number, opened_at, sync_state, erp_name, payload_json, "
      "created_at, updated_at) VALUES (?1, ?2, ?1, ?3, 'at_hub', NULL, ?4, 'x', 'x')",
      id, device, opened_at, payload));
}

json::Value call(HubApp& hub, const tavelo_testing::SeededTill& till, std::string params) {
  HubRequest r;
  r.method = "hub.list_shifts";
  r.authorization = till.authorization();
  r.params = *json::parse(params);
  r.peer = hub::IpAddress::parse("10.0.0.5");
  auto reply = hub.app().hub_dispatch(r);
  if (const auto* e = reply.error()) return json::Value(std::to_string(e->status) + " " + e->message);
  return *reply.json();
}

std::vector<std::string> numbers(const json::Value& list) {
  std::vector<std::string> out;
  for (const auto& s : list.as_array()) out.push_back(s.find("shiftNumber")->as_string());
  return out;
}

TEST(BranchShiftLimit, ReadAsATillSendsIt) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"{}", 50},       {R"({"limit":0})", 0},     {R"({"limit":7})", 7},     {R"({"limit":501})", 501},
      {R"({"limit":-3})", 50}, {R"({"limit":"7"})", 50}, {R"({"limit":2.5})", 50},
      {R"({"limit":99999999999})", 4294967295u},
  };
  for (const auto& [params, limit] : cases) EXPECT_EQ(shift_limit(*json::parse(params)), limit) << params;
}

TEST(BranchShiftView, APushedDocumentReadLeniently) {
  const auto payload = *json::parse(
      R"({"local_id":"S-1","shift_number":" ","cashier":7,"opened_at":"2024-05-01T08:00:00Z","sales_count":-2,)"
      R"("returns_count":3,"sales_total":120.5,"payments":[{"mode_of_payment":"Cash","expected":"100.00",)"
      R"("difference":"-1.00"},{"mode_of_payment":"Card","expected":"20.50","counted":"20.50"}],"notes":"  "})");
  const auto v = branch_shift_view(payload, types::DocSyncState::Synced, "SHIFT-9", "Till 2");
  EXPECT_EQ(v.local_id, "S-1");
  EXPECT_EQ(v.shift_number, "");
  EXPECT_EQ(v.cashier, "7");
  EXPECT_EQ(v.status, types::ShiftStatus::Closed);
  EXPECT_FALSE(v.closed_at);
  EXPECT_EQ(v.sales_count, 0u);
  EXPECT_EQ(v.returns_count, 3u);
  EXPECT_EQ(v.sales_total, "120.5");
  EXPECT_EQ(v.expected, (std::vector<types::ShiftAmount>{{"Cash", "100.00"}, {"Card", "20.50"}}));
  EXPECT_EQ(v.counted, (std::vector<types::ShiftAmount>{{"Cash", ""}, {"Card", "20.50"}}));
  EXPECT_EQ(v.difference, (std::vector<types::ShiftAmount>{{"Cash", "-1.00"}, {"Card", ""}}));
  EXPECT_FALSE(v.notes);
  EXPECT_EQ(v.erp_name, "SHIFT-9");
  EXPECT_EQ(v.till_name, "Till 2");

  const auto bare = branch_shift_view(json::Value("not an object"), types::DocSyncState::AtHub, std::nullopt,
                                      std::nullopt);
  EXPECT_EQ(bare.local_id, "");
  EXPECT_EQ(bare.status, types::ShiftStatus::Closed);
  EXPECT_EQ(bare.counted, std::vector<types::ShiftAmount>{});
}

TEST(BranchShifts, TheHubsOwnAndTheTillsInOneListNewestFirst) {
  HubApp hub;
  ASSERT_TRUE(hub.conn().execute("UPDATE device_profile SET device_name = 'Counter hub'"));
  auto till = hub.till("Till 2", "till");
  auto gone = hub.till("Old till", "till");
  tavelo_testing::revoke_till(hub.conn(), gone.terminal_id);
  hub_shift(hub.conn(), "H-1", "2024-05-01T08:00:00Z");
  hub_shift(hub.conn(), "H-2", "2024-05-02T08:00:00Z");
  pushed_shift(hub.conn(), "B-1", till.device_id, "2024-05-02T08:00:00Z",
               R"({"shift_number":"B-1","opened_at":"2024-05-02T08:00:00Z"})");
  pushed_shift(hub.conn(), "B-2", gone.device_id, "2024-05-03T08:00:00Z",
               R"({"shift_number":"B-2","opened_at":"2024-05-03T08:00:00Z","closed_at":"2024-05-03T20:00:00Z"})");
  pushed_shift(hub.conn(), "B-3", "unknown-device", "2024-04-30T08:00:00Z",
               R"({"shift_number":"B-3","opened_at":"2024-04-30T08:00:00Z"})");

  const auto all = call(hub, till, "{}");
  ASSERT_TRUE(all.is_array()) << json::to_string(all);
  // Equal opening times: the hub's own shift first.
  EXPECT_EQ(numbers(all), (std::vector<std::string>{"B-2", "H-2", "B-1", "H-1", "B-3"}));
  const auto& list = all.as_array();
  EXPECT_EQ(list[0].find("tillName")->as_string(), "Old till");
  EXPECT_EQ(list[0].find("status")->as_string(), "closed");
  EXPECT_EQ(list[1].find("tillName")->as_string(), "Counter hub");
  EXPECT_EQ(list[2].find("tillName")->as_string(), "Till 2");
  EXPECT_TRUE(list[2].find("closedAt")->is_null());
  EXPECT_EQ(list[2].find("syncState")->as_string(), "at_hub");
  EXPECT_TRUE(list[4].find("tillName") == nullptr || list[4].find("tillName")->is_null());

  EXPECT_EQ(numbers(call(hub, till, R"({"limit":0})")), (std::vector<std::string>{"B-2"}));
  EXPECT_EQ(numbers(call(hub, till, R"({"limit":2})")), (std::vector<std::string>{"B-2", "H-2"}));

  ASSERT_TRUE(hub.conn().execute("UPDATE branch_shift SET payload_json = '{oops' WHERE local_id = 'B-3'"));
  const auto broken = call(hub, till, "{}");
  ASSERT_TRUE(broken.is_string());
  EXPECT_TRUE(broken.as_string().starts_with("500 ")) << broken.as_string();
}

TEST(BranchShifts, FiveHundredAtMost) {
  HubApp hub;
  auto till = hub.till("Till 2", "till");
  ASSERT_TRUE(hub.conn().exec("BEGIN"));
  for (int i = 0; i < 510; ++i) {
    const std::string id = "B-" + std::to_string(1000 + i);
    pushed_shift(hub.conn(), id, till.device_id, "2024-05-01T08:00:00Z", "{}");
  }
  ASSERT_TRUE(hub.conn().exec("COMMIT"));
  EXPECT_EQ(call(hub, till, "{}").as_array().size(), 50u);
  EXPECT_EQ(call(hub, till, R"({"limit":501})").as_array().size(), 500u);
  EXPECT_EQ(call(hub, till, R"({"limit":99999999999})").as_array().size(), 500u);
}

}  // namespace
}  // namespace pos_core::hub::service
