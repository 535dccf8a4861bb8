// House Accounts against the in-memory ERP over loopback HTTPS: the standing
// and the open bills come from the server while it answers and from the
// cache corrected by the unsent payments while it is down; a payment on
// account reaches the server once, after the customer it is for, and its
// allocation comes back to the receipt; a return crediting the account
// comes off the bill it returns, there and on the till.
#include <gtest/gtest.h>

#include "pos_core/app/credit_status.hpp"
#include "pos_core/app/open_bills.hpp"
#include "pos_core/app/receive_payment.hpp"
#include "pos_core/db/open.hpp"
#include "pos_core/repo/outbox.hpp"
#include "pos_core/service/customers/input.hpp"
#include "tavelo_testing/fake_erp.hpp"
#include "tavelo_testing/fake_erp_server.hpp"
#include "tavelo_testing/https_till.hpp"
#include "tavelo_testing/sample_bootstrap.hpp"
#include "tavelo_testing/temp_dir.hpp"

namespace {

using tavelo_testing::FakeCreditAccount;
using tavelo_testing::FakeErp;
using tavelo_testing::FakeErpServer;
using tavelo_testing::FakeReply;
using tavelo_testing::HttpsTill;

std::vector<std::string> keys_of(const pos_core::types::OpenBillsView& view) {
  std::vector<std::string> out;
  for (const auto& b : view.bills) out.push_back(b.key + " " + b.outstanding);
  return out;
}

void with_credit(pos_core::json::Value& raw) {
  raw.set("credit", *pos_core::json::parse(R"({"enabled":1})"));
  raw.set("features", *pos_core::json::parse(R"({"credit_settle_invoices":1})"));
}

class HouseAccountServer : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeCreditAccount amal;
    amal.credit_limit = "500.00";
    amal.bills = {{"SINV-A", std::nullopt, "T01-000001", "Main POS", "2026-01-02", "30.00", "30.00"},
                  {"SINV-B", std::nullopt, "T01-000002", "Main POS", "2026-01-03", "50.00", "50.00"}};
    erp_.set_credit_account("CUST-A", amal);
    // The bootstrap a sync run fetches again keeps the House Account on.
    auto bootstrap = pos_core::json::parse(tavelo_testing::small_bootstrap());
    ASSERT_TRUE(bootstrap);
    with_credit(*bootstrap);
    erp_.set_bootstrap(*bootstrap);
    HttpsTill::prepare(dir_.path(), server_.url(), *clock_);
    till_ = std::make_unique<HttpsTill>(dir_.path(), server_.url(), server_.fingerprint(), clock_);
    ASSERT_TRUE(till_->app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      tavelo_testing::cache_profile(conn, clock_->now(), 2, with_credit);
      TRY(conn.execute("INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, sync_state, "
                       "created_at, updated_at, disabled, credit_enabled) VALUES ('c-a', 'CUST-A', 'Amal', 'amal', "
                       "'synced', 'x', 'x', 0, 1)"));
      return {};
    }));
  }
  pos_core::app::PosApp& app() { return till_->app(); }
  pos_core::types::ReceiptInput payment(const char* customer, const char* amount, std::vector<std::string> ticked = {}) {
    pos_core::types::ReceiptInput in;
    in.customer_key = customer;
    in.mode_of_payment = "Mode 0";
    in.amount = amount;
    in.invoices = std::move(ticked);
    in.client_ref = std::string("req-") + customer + "-" + amount;
    return in;
  }

  FakeErpServer server_;
  FakeErp erp_{server_};
  tavelo_testing::TempDir dir_;
  std::shared_ptr<tavelo_testing::FakeClock> clock_ = std::make_shared<tavelo_testing::FakeClock>();
  std::unique_ptr<HttpsTill> till_;
};

TEST_F(HouseAccountServer, StandingBillsAndAPaymentThereAndBack) {
  auto status = pos_core::app::credit_status(app(), "CUST-A");
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_FALSE(status->offline);
  EXPECT_EQ(status->outstanding, "80.00");
  EXPECT_EQ(status->available, "420.00");
  auto bills = pos_core::app::open_bills(app(), "CUST-A", 200);
  ASSERT_TRUE(bills) << bills.error().message;
  EXPECT_FALSE(bills->offline);
  EXPECT_EQ(keys_of(*bills), (std::vector<std::string>{"SINV-A 30.00", "SINV-B 50.00"}));

  clock_->advance(std::chrono::seconds(5));  // the payment comes after the figure
  // Ticked SINV-B: the plan pays it, the server books it there.
  auto paid = pos_core::app::receive_payment(app(), payment("CUST-A", "50", {"SINV-B"}));
  ASSERT_TRUE(paid) << paid.error().message;
  ASSERT_TRUE(paid->planned);
  // The plan keeps the bill's number as the list shows it, for the slip.
  EXPECT_EQ(paid->planned->rows,
            (std::vector<pos_core::types::PlannedAllocationRow>{{"SINV-B", 5000, 0, std::string("T01-000002")}}));
  // Sent again (a double tap): the same receipt, nothing more queued.
  auto again = pos_core::app::receive_payment(app(), payment("CUST-A", "50", {"SINV-B"}));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->local_id, paid->local_id);
  till_->sync_until_idle(20);
  EXPECT_EQ(erp_.credit_account("CUST-A")->bills[1].outstanding, "0.00");
  auto conn = pos_core::db::open_file(dir_.path() / "tavelo-pos.db");
  ASSERT_TRUE(conn);
  EXPECT_EQ(**conn->query_text("SELECT sync_state || ' ' || json_extract(allocation, '$.allocations[0].invoice') "
                               "FROM account_receipt"),
            "synced SINV-B");
  EXPECT_EQ(conn->query_int64("SELECT COUNT(*) FROM sync_outbox WHERE aggregate_type = 'Customer Payment'")->value_or(0),
            1);
  bills = pos_core::app::open_bills(app(), "CUST-A", 200);
  ASSERT_TRUE(bills);
  EXPECT_FALSE(bills->offline);
  EXPECT_EQ(keys_of(*bills), (std::vector<std::string>{"SINV-A 30.00"}));

  // The server out of reach: the cached figure, and what is left of the limit
  // less the payments it cannot hold yet (the one handed on after it was
  // fetched and the unsent cash one).
  for (const char* method : {"credit.get_status", "credit.get_open_invoices", "sync.push_batch"})
    erp_.fail(method, [](std::size_t) { return std::optional<FakeReply>(FakeReply::dropped()); });
  auto cash = pos_core::app::receive_payment(app(), payment("CUST-A", "10"));
  ASSERT_TRUE(cash) << cash.error().message;
  status = pos_core::app::credit_status(app(), "CUST-A");
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_TRUE(status->offline);
  EXPECT_EQ(status->outstanding, "80.00");
  EXPECT_EQ(status->available, "480.00");
  bills = pos_core::app::open_bills(app(), "CUST-A", 200);
  ASSERT_TRUE(bills);
  EXPECT_TRUE(bills->offline);
  EXPECT_EQ(keys_of(*bills), (std::vector<std::string>{"SINV-A 20.00"}));

  // Back: the payment leaves once and the server's figure stands alone.
  for (const char* method : {"credit.get_status", "credit.get_open_invoices", "sync.push_batch"})
    erp_.fail(method, [](std::size_t) { return std::optional<FakeReply>(); });
  till_->sync_until_idle(20);
  status = pos_core::app::credit_status(app(), "CUST-A");
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->offline);
  EXPECT_EQ(status->outstanding, "20.00");
  EXPECT_EQ(status->available, "480.00");
  EXPECT_EQ(erp_.accepted().size(), 2u);
  EXPECT_EQ(erp_.duplicates(), 0u);
}

TEST_F(HouseAccountServer, APaymentForACustomerMadeHereWaitsForTheCustomer) {
  pos_core::service::customers::NewCustomerInput noor;
  noor.customer_name = "Noor";
  noor.mobile_no = "0551234567";
  auto made = app().create_customer(noor);
  ASSERT_TRUE(made) << made.error().message;
  auto paid = pos_core::app::receive_payment(app(), payment(made->local_id.c_str(), "15"));
  ASSERT_TRUE(paid) << paid.error().message;
  till_->sync_until_idle(20);
  const auto accepted = erp_.accepted();
  ASSERT_EQ(accepted.size(), 2u);
  EXPECT_EQ(accepted[0].aggregate_type, "Customer");
  EXPECT_EQ(accepted[1].aggregate_type, "Customer Payment");
  // The server put the money on the customer it named as advance.
  EXPECT_EQ(erp_.credit_account(accepted[0].name)->advance, "15.00");
  EXPECT_EQ(erp_.out_of_order(), 0u);
}

// A bill of 46.00 with 40.00 on Amal's account, sent by the till as its
// sale; then, once the server has it (and, for some, after a payment on it),
// the till's return of it crediting the account, which the server books
// against the bill it returns: found by its name or by the till's local id,
// down to nothing owed, what it credits beyond that kept as advance.
struct ReturnCase {
  const char* what;
  bool by_name;              // the return names the bill by its server name (else its local id only)
  const char* paid_since;    // paid on the bill after the sale, ticked (null: nothing)
  const char* credit;        // the return's "credit_offset"
  std::vector<std::string> bills;  // the open bills the till lists after
  const char* outstanding;   // the standing's outstanding after
  const char* advance;       // the server's advance after
};

void PrintTo(const ReturnCase& c, std::ostream* os) { *os << c.what; }

class HouseAccountReturns : public HouseAccountServer, public ::testing::WithParamInterface<ReturnCase> {
 protected:
  void queue(const std::string& local_id, const std::string& payload) {
    auto parsed = pos_core::json::parse(payload);
    ASSERT_TRUE(parsed) << payload;
    ASSERT_TRUE(app().with_db([&](pos_core::db::Connection& conn) -> pos_core::Result<void> {
      pos_core::repo::outbox::NewEvent e;
      e.label = "Sales Invoice " + local_id;
      e.aggregate_type = "Sales Invoice";
      e.operation = "submit";
      e.aggregate_local_id = local_id;
      e.payload = std::move(*parsed);
      TRY(pos_core::repo::outbox::insert(conn, e, clock_->now()));
      return {};
    }));
  }
};

TEST_P(HouseAccountReturns, AReturnOnAccountComesOffTheBillItReturns) {
  const ReturnCase& c = GetParam();
  queue("S-1", R"({"local_id":"S-1","customer":"CUST-A","is_return":false,"pos_profile":"Main POS",)"
               R"("posting_date":"2026-01-04","on_account":"40.00","client_totals":{"grand_total":"46.00"}})");
  till_->sync_until_idle(20);
  const std::string name = erp_.accepted().back().name;
  auto bills = pos_core::app::open_bills(app(), "CUST-A", 200);
  ASSERT_TRUE(bills) << bills.error().message;
  EXPECT_EQ(keys_of(*bills), (std::vector<std::string>{"SINV-A 30.00", "SINV-B 50.00", name + " 40.00"}));
  if (c.paid_since) {
    clock_->advance(std::chrono::seconds(5));
    auto paid = pos_core::app::receive_payment(app(), payment("CUST-A", c.paid_since, {name}));
    ASSERT_TRUE(paid) << paid.error().message;
    till_->sync_until_idle(20);
  }
  queue("R-1", std::string(R"({"local_id":"R-1","customer":"CUST-A","is_return":true,"pos_profile":"Main POS",)") +
                   R"("posting_date":"2026-01-05","return_against_local_id":"S-1","return_against":)" +
                   (c.by_name ? "\"" + name + "\"" : std::string("null")) + R"(,"credit_offset":")" + c.credit +
                   R"(","client_totals":{"grand_total":"-46.00"}})");
  till_->sync_until_idle(20);

  bills = pos_core::app::open_bills(app(), "CUST-A", 200);
  ASSERT_TRUE(bills) << bills.error().message;
  std::vector<std::string> want;
  for (const auto& b : c.bills) want.push_back(b == "S-1" ? name + " 25.00" : b);
  EXPECT_EQ(keys_of(*bills), want);
  auto status = pos_core::app::credit_status(app(), "CUST-A");
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_FALSE(status->offline);
  EXPECT_EQ(status->outstanding, std::optional<std::string>(c.outstanding));
  EXPECT_EQ(erp_.credit_account("CUST-A")->advance, std::string(c.advance));
}

INSTANTIATE_TEST_SUITE_P(
    Returns, HouseAccountReturns,
    ::testing::Values(
        ReturnCase{"WholeByLocalId", false, nullptr, "40.00", {"SINV-A 30.00", "SINV-B 50.00"}, "80.00", "0"},
        ReturnCase{"WholeByName", true, nullptr, "40.00", {"SINV-A 30.00", "SINV-B 50.00"}, "80.00", "0"},
        ReturnCase{"Part", true, nullptr, "15.00", {"SINV-A 30.00", "SINV-B 50.00", "S-1"}, "105.00", "0"},
        ReturnCase{"AfterAPaymentOnIt", true, "30", "40.00", {"SINV-A 30.00", "SINV-B 50.00"}, "50.00", "30.00"}),
    [](const ::testing::TestParamInfo<ReturnCase>& info) { return std::string(info.param.what); });

}  // namespace
