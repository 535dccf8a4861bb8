// A till database for house-account tests: one customer ("c-1", server name
// "CUST-1" unless told otherwise) on a device row, and the rows the credit
// figures are read from, each written as plain SQL: the limit of the last
// pull, a cached credit answer, this till's sales and returns on account,
// receipts on account, the outlet hub's figure on a paired till, a
// facility change on its way to the server, cached server bills and other
// tills' bills kept by the outlet hub.
//
// Times are given as an age before the fake clock's now. A set-up failure
// throws std::runtime_error. One thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "pos_core/db/connection.hpp"
#include "pos_core/repo/credit.hpp"
#include "tavelo_testing/test_db.hpp"

namespace tavelo_testing {

class CreditRows {
 public:
  explicit CreditRows(std::optional<std::string> erp_name = "CUST-1");

  pos_core::db::Connection& conn() { return db_.conn(); }
  pos_core::clock::Instant now() { return db_.clock().now(); }
  FakeClock& clock() { return db_.clock(); }
  std::string at(std::chrono::seconds ago) { return pos_core::clock::iso(now() - ago); }
  const pos_core::repo::credit::CustomerKeys& keys() const { return keys_; }

  void exec(const std::string& sql);
  void pulled(std::int64_t limit, std::chrono::seconds ago);
  void cached(std::int64_t outstanding, std::optional<std::int64_t> limit, std::chrono::seconds ago);
  // One sale (or return against `against`) of this till on account.
  void sale(const std::string& id, std::int64_t on_account, const std::string& state, bool is_return = false,
            std::optional<std::string> erp_name = std::nullopt, std::optional<std::string> synced_at = std::nullopt,
            std::optional<std::string> against = std::nullopt);
  // A receipt on account; `invoices` the JSON of its ticked bills.
  void receipt(const std::string& id, std::int64_t amount, bool cash,
               std::optional<std::string> first_sent_at = std::nullopt,
               std::optional<std::string> invoices = std::nullopt);
  void paired(std::int64_t unsynced, std::chrono::seconds ago);
  void facility_pending();
  // The cached server list: its head, then bills in the server's order.
  void listed_head(std::int64_t outstanding, std::chrono::seconds fetched_ago);
  void listed_bill(const std::string& key, std::optional<std::string> name, std::optional<std::string> local_id,
                   std::int64_t outstanding);
  // A bill or return of another till, as the outlet hub keeps it.
  void branch(const std::string& id, const std::string& device, bool is_return, const std::string& state,
              const std::string& payload, std::optional<std::string> against = std::nullopt);

 private:
  TestDb db_;
  pos_core::repo::credit::CustomerKeys keys_;
};

}  // namespace tavelo_testing
