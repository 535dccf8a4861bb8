// Pulled customers and cashiers.
#include <optional>
#include <string>
#include <vector>

#include "pos_core/base/money.hpp"
#include "pos_core/base/pin.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/erp/wire/masters.hpp"
#include "pos_core/extension/builtin/entity_parts.hpp"
#include "pos_core/repo/customer.hpp"
#include "pos_core/repo/ids.hpp"
#include "pos_core/repo/invoice.hpp"

namespace pos_core::extension::builtin::parts {

namespace {

// Compared with size(), so this counts bytes; a role in a multi-byte script reaches it with fewer
// characters.
constexpr std::size_t kMaxRoleBytes = 140;

// The credit limit in minor units; text that is no number gives none, a
// number too large for the column fails the page.
Result<std::optional<std::int64_t>> credit_limit(const std::optional<std::string>& text, std::uint32_t precision) {
  if (!text) return std::optional<std::int64_t>{};
  auto d = Decimal::from_text(text::trim(*text));
  if (!d) return std::optional<std::int64_t>{};
  // With precision 2, the text "12.50" becomes 1250.
  return std::optional<std::int64_t>(TRY(money::to_minor(*d, precision)));
}

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& s) {
  if (!s || text::is_blank(*s)) return std::nullopt;
  return std::string(text::trim(*s));
}

// Trimmed, without blank, over-long or repeated roles, in their order.
std::string roles_json(const std::vector<std::string>& roles, bool enabled) {
  // A disabled cashier gets "[]" whatever roles were sent, the same value a tombstone writes.
  json::Value out = json::Value::array();
  if (!enabled) return json::to_string(out);
  // Holds views into the strings of roles, which outlive this call. Repeats are found by exact
  // comparison after trimming, so " A ", "A" and "a" give ["A","a"].
  std::vector<std::string_view> kept;
  for (const std::string& role : roles) {
    const std::string_view r = text::trim(role);
    if (r.empty() || r.size() > kMaxRoleBytes) continue;
    bool seen = false;
    for (std::string_view k : kept) seen = seen || k == r;
    if (seen) continue;
    kept.push_back(r);
    out.push(json::Value(r));
  }
  return json::to_string(out);
}

// pin_source is set only together with a sealed pin_hash; an unsealed text or an absent hash
// leaves it none.
struct StoredHash {
  std::optional<std::string> pin_hash;
  std::optional<std::string> pin_source;
};

// What the cashier row stores for the server's hash text: sealed under the
// pull's PIN key (the earlier seal of the same server text under the same
// key kept as it is), the text itself when there is no key or it cannot be
// sealed, nothing for no hash.
Result<StoredHash> stored_hash(db::Connection& conn, std::string_view user, const std::optional<std::string>& sent,
                               const std::optional<staff::pin::PinKey>& key) {
  StoredHash out;
  const std::string_view pin = sent ? text::trim(*sent) : std::string_view{};
  if (pin.empty()) return out;
  if (!key) {
    out.pin_hash = std::string(pin);
    return out;
  }
  std::string source = key->source_tag(pin);
  // A row with this tag means the same server text was stored for this user before, so its seal
  // may be reused.
  auto earlier = TRY(conn.query_text("SELECT pin_hash FROM cashier WHERE user = ?1 AND pin_source = ?2", user, source));
  if (earlier) {
    auto parsed = staff::pin::StoredPin::parse(*earlier);
    // The tag match alone is not enough: the stored value must parse, be sealed and carry this
    // key's id. sealed() is tested before key_id is dereferenced. If a test fails, the text is
    // sealed anew below.
    if (parsed && parsed->sealed() && *parsed->key_id == key->id) {
      out.pin_hash = std::move(*earlier);
      out.pin_source = std::move(source);
      return out;
    }
  }
  if (auto sealed = staff::pin::seal_server(pin, *key)) {
    out.pin_hash = std::move(*sealed);
    out.pin_source = std::move(source);
  } else {
    // pin_source stays none here, so the lookup by tag finds nothing at the next pull and sealing
    // is tried again.
    out.pin_hash = std::string(pin);
  }
  return out;
}

}  // namespace

// Each record is matched to a local row by its server name first, then by the local id it carries,
// and is inserted when neither fits. An error stops the page at that record without undoing
// earlier ones here.
Result<void> customer(db::Connection& conn, const Page& page, const PullCtx& ctx) {
  const std::string now = clock::iso(ctx.now);
  for (const json::Value& v : page.records) {
    auto r = TRY(read_record<erp::wire::CustomerRecord>(ctx.entity, v));
    if (text::is_blank(r.name)) return error::fail(error::internal("customer record without name"));
    // Asked for inside the loop, so a page with nothing but tombstones needs no profile, while the
    // first record of a page fails without one.
    const auto* profile = TRY(ctx.require_profile());
    const std::uint32_t precision = repo::invoice::clamp_precision(profile->bootstrap.profile.currency_precision);
    const auto limit = TRY(credit_limit(r.credit_limit, precision));
    // Keeps three cases apart: NULL when the server sent nothing, otherwise 0 or 1.
    const std::optional<std::int64_t> credit_enabled =
        r.credit_enabled ? std::optional<std::int64_t>(*r.credit_enabled ? 1 : 0) : std::nullopt;
    const std::optional<std::string> location = trimmed_or_none(r.location);
    // A blank customer_name falls back to the record name. The lower-case column is derived from
    // the same text, so the two stay in step.
    const std::string& display = text::is_blank(r.customer_name) ? r.name : r.customer_name;
    const std::string lc = text::lower(display);

    std::optional<std::string> local_id;
    if (auto by_name = TRY(repo::customer::get_by_erp_name(conn, r.name))) {
      local_id = by_name->local_id;
    } else if (r.tavelo_local_id) {
      // A customer made on a till, now known to the server by this name.
      auto own = TRY(repo::customer::get(conn, *r.tavelo_local_id));
      // The till's row is taken over if it has no server name yet or already has this one. A row
      // linked to a different name is left alone, and the record is inserted under a new local id.
      if (own && (!own->erp_name || *own->erp_name == r.name)) local_id = own->local_id;
    }
    if (local_id) {
      // The local_id is kept while the server's values replace the row's. The time in ?10 also
      // stamps credit_limit_updated_at, so that column tells when the limit was last pulled, even
      // if it did not change.
      TRY(conn.execute(
          "UPDATE customer SET erp_name = ?1, customer_name = ?2, customer_name_lc = ?3, customer_group = ?4, "
          "mobile_no = ?5, email_id = ?6, tax_id = ?7, disabled = ?8, modified_server = ?9, sync_state = 'synced', "
          "sync_error = NULL, updated_at = ?10, credit_limit_minor = ?11, credit_limit_updated_at = ?10, "
          "credit_enabled = ?12, location = ?13 WHERE local_id = ?14",
          r.name, display, lc, r.customer_group, r.mobile_no, r.email_id, r.tax_id, r.disabled ? 1 : 0, r.modified,
          now, limit, credit_enabled, location, *local_id));
    } else {
      // ?11 fills created_at, updated_at and credit_limit_updated_at with the same time.
      TRY(conn.execute(
          "INSERT INTO customer (local_id, erp_name, customer_name, customer_name_lc, customer_group, mobile_no, "
          "email_id, tax_id, disabled, modified_server, sync_state, sync_error, created_at, updated_at, "
          "credit_limit_minor, credit_limit_updated_at, credit_enabled, location) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'synced', NULL, ?11, ?11, ?12, ?11, ?13, ?14)",
          repo::new_id(), r.name, display, lc, r.customer_group, r.mobile_no, r.email_id, r.tax_id,
          r.disabled ? 1 : 0, r.modified, now, limit, credit_enabled, location));
    }
  }
  // A removed customer is disabled instead of deleted, so the row and its local_id remain.
  for (const std::string& name : page.tombstones)
    TRY(conn.execute("UPDATE customer SET disabled = 1 WHERE erp_name = ?1", name));
  return {};
}

// The trimmed record name is the key of the cashier row, and a blank full name falls back to it.
Result<void> cashier(db::Connection& conn, const Page& page, const PullCtx& ctx) {
  const std::string now = clock::iso(ctx.now);
  for (const json::Value& v : page.records) {
    auto r = TRY(read_record<erp::wire::CashierRecord>(ctx.entity, v));
    if (text::is_blank(r.name)) return error::fail(error::internal("cashier record without name"));
    const std::string user(text::trim(r.name));
    const std::string full_name = text::is_blank(r.full_name) ? user : std::string(text::trim(r.full_name));
    // Has to run before the upsert, because it reads the row's present pin_hash and pin_source,
    // which the upsert overwrites.
    const StoredHash hash = TRY(stored_hash(conn, user, r.pin_hash, ctx.pin_key));
    // pin_hash and pin_source are replaced together, also by NULL, so a record without a hash
    // removes the stored one and no tag is left beside a hash it does not belong to.
    TRY(conn.execute(
        "INSERT INTO cashier (user, full_name, enabled, pin_hash, modified_server, updated_at, roles_json, "
        "pin_source) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(user) DO UPDATE SET "
        "full_name = excluded.full_name, enabled = excluded.enabled, pin_hash = excluded.pin_hash, "
        "modified_server = excluded.modified_server, updated_at = excluded.updated_at, "
        "roles_json = excluded.roles_json, pin_source = excluded.pin_source",
        user, full_name, r.enabled ? 1 : 0, hash.pin_hash, r.modified, now, roles_json(r.roles, r.enabled),
        hash.pin_source));
  }
  // The row stays, but it is disabled and loses its hash, tag and roles. With pin_source gone, a
  // cashier who returns later has the hash sealed afresh when there is a key.
  for (const std::string& name : page.tombstones)
    TRY(conn.execute(
        "UPDATE cashier SET enabled = 0, pin_hash = NULL, pin_source = NULL, roles_json = '[]', updated_at = ?2 "
        "WHERE user = ?1",
        name, now));
  return {};
}

}  // namespace pos_core::extension::builtin::parts
