/*
 * Asks the server for the e-invoice status of sent invoices and saves what it answers. A pass
 * reads the invoices to ask about, makes one request, decodes the answer and stores it. Reading
 * and storing are two separate database calls with the request between them, so the network wait
 * happens inside neither. The stored check time links one pass to the next: it spaces out repeated
 * questions and moves asked invoices behind those never asked about.
 */
#include "pos_core/sync/fawtara.hpp"

#include <algorithm>

#include <date/date.h>

#include "pos_core/erp/decode.hpp"
#include "pos_core/logging/log.hpp"
#include "pos_core/repo/device.hpp"
#include "pos_core/repo/profile.hpp"

namespace pos_core::sync {

namespace {

constexpr logging::Target kLog{"pos_core::sync"};

}  // namespace

Result<std::vector<std::string>> fawtara_choice(db::Connection& conn, const clock::Clock& clock,
                                                clock::Instant now) {
  std::vector<std::string> out;
  auto device = TRY(repo::device::load(conn));
  if (!device || !device->fawtara) return out;
  auto profile = TRY(repo::profile::load(conn));
  // Without a cached profile the zone is empty and the clock decides which local date applies.
  const std::optional<clock::Zone> zone = profile ? profile->time_zone() : std::nullopt;
  const auto local = clock.local_at(now, zone).local;
  // The window is counted in whole local days: 21:30 UTC on 20 January is already the 21st in a
  // UTC+3 zone, so it starts on 7 January.
  const auto start = date::floor<date::days>(local) - date::days(kFawtaraWindowDays);
  const std::string start_date = date::format("%Y-%m-%d", start);
  // Check times are stored by `clock::iso` as well, so comparing them as text follows time order.
  // The comparison is strict: an invoice checked exactly 300 s ago still waits.
  const std::string cutoff = clock::iso(add(now, -std::chrono::milliseconds(kFawtaraSpacing)));
  // The IS NULL branches are needed because a comparison with NULL is not true in SQL, so invoices
  // never asked about would drop out. `IS NOT NULL` sorts as 0 before 1, which puts those invoices
  // first.
  auto st = TRY(conn.prepare(
      "SELECT local_id FROM sales_invoice WHERE sync_state = 'synced' AND posting_date >= ?1 "
      "AND (fawtara_status IS NULL OR fawtara_status NOT IN (?2, ?3, ?4)) "
      "AND (fawtara_checked_at IS NULL OR fawtara_checked_at < ?5) "
      "ORDER BY fawtara_checked_at IS NOT NULL, fawtara_checked_at, created_at, offline_number LIMIT ?6"));
  TRY(st.bind_all(start_date, "Accepted", "Accepted with warnings", "Rejected", cutoff,
                  static_cast<std::int64_t>(kFawtaraBatch)));
  for (;;) {
    bool row = TRY(st.step());
    if (!row) break;
    out.push_back(st.text(0));
  }
  return out;
}

erp::ErpResult<std::vector<erp::FawtaraStatusRecord>> fawtara_records(json::Value answer) {
  if (answer.is_null()) return std::vector<erp::FawtaraStatusRecord>{};
  if (answer.is_object()) {
    const json::Value* results = answer.find("results");
    // An object without "results" is decoded as JSON null; the early return above covers only an
    // answer that is null itself.
    return erp::decode<std::vector<erp::FawtaraStatusRecord>>(results ? *results : json::Value());
  }
  return erp::decode<std::vector<erp::FawtaraStatusRecord>>(std::move(answer));
}

// The loop runs over the asked ids, so records for other invoices are ignored, and the first of
// several records for one id wins. A failed update returns before the commit.
Result<void> store_fawtara(db::Connection& conn, const std::vector<std::string>& asked,
                           const std::vector<erp::FawtaraStatusRecord>& records, clock::Instant now) {
  auto tx = TRY(db::Tx::begin(conn));
  const std::string when = clock::iso(now);
  for (const std::string& id : asked) {
    auto rec = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.local_id == id; });
    if (rec != records.end()) {
      TRY(conn.execute(
          "UPDATE sales_invoice SET fawtara_status = COALESCE(?1, fawtara_status), "
          "fawtara_document_id = COALESCE(?2, fawtara_document_id), fawtara_checked_at = ?3 WHERE local_id = ?4",
          rec->fawtara_status, rec->document_id, when, id));
    } else {
      // Without this stamp, unanswered invoices would keep sorting first and could fill each
      // batch.
      TRY(conn.execute("UPDATE sales_invoice SET fawtara_checked_at = ?1 WHERE local_id = ?2", when, id));
    }
  }
  return tx.commit();
}

void fawtara_phase(const SyncCtx& ctx, const erp::ErpTransport& transport, std::string_view device_id) {
  app::PosApp& app = ctx.app;
  if (app.sync().fawtara_unsupported().load()) return;
  const clock::Instant now = ctx.now();
  auto chosen = app.with_db([&](db::Connection& c) { return fawtara_choice(c, app.clock(), now); });
  if (!chosen) {
    kLog.warn("fawtara status: " + chosen.error().message);
    return;
  }
  if (chosen->empty()) return;
  json::Value params = json::Value::object();
  params.push_member("device_id", std::string(device_id));
  json::Array ids;
  for (const auto& id : *chosen) ids.emplace_back(id);
  params.push_member("local_ids", json::Value(std::move(ids)));
  auto answer = transport.call("fawtara.get_status", params);
  // A transport error is passed on as a decoding error would be, so both are handled in the one
  // branch below.
  auto records = answer ? fawtara_records(std::move(*answer))
                        : erp::ErpResult<std::vector<erp::FawtaraStatusRecord>>(std::unexpected(answer.error()));
  if (!records) {
    if (erp::method_unsupported(records.error())) {
      kLog.info("server has no fawtara status: " + records.error().display());
      app.sync().fawtara_unsupported().exchange(true);
    } else {
      kLog.info("fawtara status skipped: " + records.error().display());
    }
    // Nothing is stamped on failure, so the same invoices can be chosen again in the next cycle.
    return;
  }
  // Read again after the request, so the spacing counts from the answer and not from before a slow
  // call.
  const clock::Instant stored_at = ctx.now();
  auto stored = app.with_db([&](db::Connection& c) { return store_fawtara(c, *chosen, *records, stored_at); });
  if (!stored) kLog.warn("could not store fawtara status: " + stored.error().message);
}

}  // namespace pos_core::sync
