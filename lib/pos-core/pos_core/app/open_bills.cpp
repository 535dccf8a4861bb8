/*
 * Builds the open bills view of one customer in three separate database steps with the server call
 * between the first and second. The first step copies out what the call needs, the second stores a
 * fresh answer, and the third reads the database again and merges the chosen list with the till's
 * own unsynced work. No step is open during the call, so the connection stays free for other
 * threads, and later steps resolve the customer again instead of reusing earlier rows. A failed
 * call doesn't end the operation, because the last step can work from the cache alone.
 */
#include "pos_core/app/open_bills.hpp"

#include <algorithm>

#include "pos_core/app/retail.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/erp/credit_calls.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/service/credit/standing.hpp"
#include "pos_core/service/open_bills.hpp"
#include "pos_core/service/required_text.hpp"
#include "pos_core/service/sales/priced.hpp"

namespace pos_core::app {

namespace {

constexpr logging::Target kLog{"pos_core::app"};
constexpr std::size_t kMaxKeyChars = 140;
namespace ob = service::open_bills;

// Plain copies taken out of the first database step, so nothing here depends on the connection
// once its lock is released.
struct Asked {
  repo::credit::CustomerKeys keys;
  std::string device_id;
  bool terminal = false;
  bool server_lists = false;
};

Result<Asked> look_up(db::Connection& conn, std::string_view key) {
  const auto row = TRY(ob::resolve(conn, key));
  const auto device = TRY(service::require_device(conn));
  const auto profile = TRY(service::require_profile(conn));
  // Both conditions must hold; without the credit section the feature isn't even looked at, and
  // the view comes from the cache.
  const bool lists = profile.extension("credit").has_value() && profile.feature("credit_settle_invoices");
  return Asked{repo::credit::CustomerKeys::of(row), device.device_id, device.role == types::TillRole::Terminal,
               lists};
}

// Replaces the customer's cached head and bills. The list must carry its head, which is
// dereferenced below without a check. Run it inside a database step.
Result<void> store_list(db::Connection& conn, const repo::credit::CustomerKeys& keys, const ob::ServerList& list,
                        std::string_view fetched_at) {
  // Rows stored under the local id before the customer had a server name would otherwise stay
  // beside the new ones, so both keys are cleared in both tables.
  for (std::string_view table : {"customer_open_invoice", "customer_open_invoice_head"})
    TRY(conn.execute("DELETE FROM " + std::string(table) + " WHERE customer_key = ?1 OR (?2 IS NOT NULL AND "
                     "customer_key = ?2)",
                     keys.local_id, keys.erp_name));
  const std::string& key = keys.erp_name ? *keys.erp_name : keys.local_id;
  const auto& h = *list.head;
  TRY(conn.execute("INSERT INTO customer_open_invoice_head (customer_key, outstanding_minor, advance_minor, more, "
                   "as_of, fetched_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                   key, h.outstanding_minor, h.advance_minor, h.more, h.as_of, fetched_at));
  // Two bills that collide on a unique key leave the later one instead of failing the whole store.
  for (const auto& b : list.bills)
    TRY(conn.execute("INSERT OR REPLACE INTO customer_open_invoice (customer_key, key, name, local_id, "
                     "offline_number, outlet, posting_date, grand_total_minor, outstanding_minor, fetched_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                     key, b.key, b.name, b.local_id, b.offline_number, b.outlet, b.posting_date,
                     b.grand_total_minor, b.outstanding_minor, fetched_at));
  return {};
}

std::optional<clock::NaiveDateTime> server_time(const std::optional<std::string>& text) {
  return clock::parse_server_time(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

}  // namespace

Result<types::OpenBillsView> open_bills(PosApp& app, std::string_view customer_key, std::uint32_t limit) {
  TRY(app.session_gate(true));
  const std::string key = TRY(service::required_text(customer_key, kMaxKeyChars, "Customer"));
  const Asked asked = TRY(app.with_db([&](db::Connection& conn) { return look_up(conn, key); }));
  const clock::Instant now = app.clock().now();
  const std::string fetched_at = clock::iso(now);

  std::optional<erp::wire::OpenInvoicesAnswer> answer;
  const auto t = app.transport();
  // An unknown online state counts as reachable here, so the first request after a start is tried.
  if (asked.server_lists && asked.keys.erp_name && t && app.may_be_online()) {
    // A limit of 0 asks for 1 bill and 5000 asks for 1000. Only a paired till adds the customer's
    // local id.
    auto got = erp::get_open_invoices(*t, asked.device_id, *asked.keys.erp_name, std::clamp<std::uint32_t>(limit, 1, 1000),
                                      asked.terminal ? std::optional<std::string_view>(asked.keys.local_id)
                                                     : std::nullopt);
    if (!got) {
      // Only these two kinds show that nobody answered; other errors leave the online state as it
      // was.
      if (got.error().kind == erp::ErpError::Unreachable || got.error().kind == erp::ErpError::Timeout)
        app.sync().set_online(false);
      if (!retail::leaves_estimate(got.error())) kLog.info("open bills not fetched: " + got.error().display());
    } else {
      // This holds for an answer marked offline too, since the hub itself was reached.
      app.sync().set_online(true);
      answer = std::move(*got);
    }
  }
  if (answer && !answer->offline)
    TRY(app.with_db([&](db::Connection& conn) -> Result<void> {
      // The lock was free during the call, so the customer may have changed; the row is read anew
      // to store under its current keys.
      const auto row = TRY(ob::resolve(conn, key));
      const auto profile = TRY(service::require_profile(conn));
      const auto list = TRY(ob::answer_rows(*answer, service::sales::precision_of(profile), fetched_at));
      return store_list(conn, repo::credit::CustomerKeys::of(row), list, fetched_at);
    }));

  return app.with_db([&](db::Connection& conn) -> Result<types::OpenBillsView> {
    const auto row = TRY(ob::resolve(conn, key));
    const auto keys = repo::credit::CustomerKeys::of(row);
    const auto profile = TRY(service::require_profile(conn));
    const std::uint32_t p = service::sales::precision_of(profile);
    const auto head = TRY(repo::open_invoice::head(conn, keys));
    std::optional<ob::ServerList> snapshot;
    if (answer && !answer->offline) {
      snapshot = TRY(ob::answer_rows(*answer, p, head ? std::string_view(head->fetched_at) : std::string_view()));
    } else if (answer) {
      const auto theirs = server_time(answer->as_of);
      const auto ours = head ? server_time(head->as_of) : std::nullopt;
      // With a cache as of 10:00, an offline answer as of 10:05 is used, while one as of 10:00 or
      // with an unreadable time is not. With no cache any offline answer is used; a cache whose
      // own time is unreadable loses to a readable one.
      if (!head || (theirs && (!ours || *ours < *theirs))) {
        const std::string at = theirs ? clock::iso(clock::Instant(theirs->time_since_epoch())) : std::string();
        snapshot = TRY(ob::answer_rows(*answer, p, at));
      }
    }
    const auto w = TRY(ob::work(conn, keys, p, snapshot, false));
    types::OpenBillsView view;
    view.customer = keys.erp_name ? *keys.erp_name : keys.local_id;
    for (const auto& b : w.bills)
      view.bills.push_back({b.key, b.name, b.local_id, b.offline_number, b.outlet, b.posting_date,
                            money::fmt_minor(b.grand_total_minor, p), money::fmt_minor(b.outstanding_minor, p),
                            b.pending});
    if (w.head) {
      // The till's unsynced amounts are added before the floor: 5000 owed with -7000 unsynced
      // gives -2000, shown as 0. Without a head these totals keep the view's defaults.
      view.outstanding = money::fmt_minor(std::max<std::int64_t>(0, w.head->outstanding_minor + w.unsynced_minor), p);
      view.advance = money::fmt_minor(w.head->advance_minor + w.unsent_advance_minor, p);
      view.as_of = service::credit::figure_time(w.head->as_of, w.head->fetched_at);
      view.more = w.head->more;
    }
    view.offline = !answer || answer->offline;
    return view;
  });
}

}  // namespace pos_core::app
