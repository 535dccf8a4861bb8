/*
 * Turns the server's bootstrap into the one cached row and back into a Profile, and answers
 * questions about currency, taxes, payments and cash from it. Saving checks the bootstrap, settles
 * the time zone and upserts row 1; loading reads the stored text through a process-wide memory of
 * the last reading, then lays the zone column over the copy. The typed bootstrap serves the
 * look-ups, while raw JSON is parsed only when extension, feature or raw asks for it. Zones are
 * checked both when stored and when read.
 */
#include "pos_core/repo/profile.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <set>

#include "pos_core/logging/log.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"

namespace pos_core::repo::profile {

namespace {

constexpr logging::Target kLog{"pos_core::repo::profile"};
// Compared exactly in two places with different results: validate_bootstrap refuses the whole
// bootstrap over another charge type in the default taxes, while tax_templates only leaves out the
// template that has it.
constexpr std::string_view kOnNetTotal = "On Net Total";

// Loading does not run validate_bootstrap, so a stored precision may lie outside 0 to 6; -1
// becomes 0 and 9 becomes 6. The currency view and the pricing configuration both go through here
// and so agree.
std::uint32_t clamp_precision(std::int64_t p) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(p, 0, 6));
}

// A static value, so that Profile::raw can return a reference even when there is no raw source.
const json::Value& null_value() {
  static const json::Value null;
  return null;
}

domain::TaxRule rule_of(const erp::wire::BootstrapTax& row) {
  return {row.account_head, row.description, row.rate, row.included_in_print_rate};
}

domain::TaxRule rule_of(const erp::wire::BootstrapTemplateTax& row) {
  return {row.account_head, row.description, row.rate, row.included_in_print_rate};
}

// A trimmed text, or none when it is blank.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  auto t = text::trim(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

// ---- raw bootstrap ------------------------------------------------------------

const json::Value& RawBootstrap::value() const {
  // call_once makes concurrent first callers wait for one parse. A failed parse counts as done
  // too: value_ stays JSON null and later calls do not try again.
  std::call_once(once_, [this] {
    auto parsed = json::parse(json_, json::ParseMode::Value);
    if (parsed) value_ = std::move(*parsed);
  });
  return value_;
}

bool flag_on(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Bool:
      return v.as_bool();
    case json::Kind::String: {
      auto t = text::trim(v.as_string());
      // Case matters here: " 1 " is on after trimming, but "True" is off.
      return t == "true" || t == "1";
    }
    case json::Kind::U64:
      return v.as_u64() != 0 &&
             v.as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    case json::Kind::I64:
      return v.as_i64() != 0;
    default:
      return false;
  }
}

// The reference points into the shared RawBootstrap and stays valid while some Profile copy still
// holds it.
const json::Value& Profile::raw() const {
  if (!raw_source) return null_value();
  return raw_source->value();
}

std::optional<json::Value> Profile::extension(std::string_view key) const {
  const json::Value* m = raw().find(key);
  if (!m || m->is_null()) return std::nullopt;
  return *m;
}

bool Profile::feature(std::string_view key) const {
  const json::Value* features = raw().find("features");
  if (!features || !features->is_object()) return false;
  const json::Value* m = features->find(key);
  return m && flag_on(*m);
}

// ---- storage --------------------------------------------------------------------

std::optional<std::string> valid_zone(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  auto t = text::trim(*text);
  if (t.empty()) return std::nullopt;
  // The parsed zone serves only as a check; the trimmed name is what gets stored, and time_zone
  // parses it again.
  if (!clock::parse_zone(t)) return std::nullopt;
  return std::string(t);
}

json::ReadResult<Profile> from_text(std::string text) {
  auto read = erp::wire::read_bootstrap_text(text);
  if (!read) return std::unexpected(std::move(read).error());
  Profile p;
  p.bootstrap = std::move(*read);
  // The text is moved away only after the reader above has used it.
  p.raw_source = std::make_shared<const RawBootstrap>(std::move(text));
  return p;
}

namespace {

// The last stored text `load` read and what it gave. The reading depends on
// the text alone, so while the stored text stays the same every load hands
// out a copy of that one reading (sharing its RawBootstrap) instead of
// reading the text again.
struct LastRead {
  std::mutex mu;
  std::string text;
  std::optional<Profile> profile;
};

// One memory for the whole process, shared by every connection and thread; hence the mutex inside.
LastRead& last_read() {
  static LastRead last;
  return last;
}

json::ReadResult<Profile> read_stored(std::string text) {
  LastRead& last = last_read();
  {
    std::lock_guard lock(last.mu);
    // A clone is handed out so that the caller can change its own copy, as load does with the
    // zone, without touching the remembered one.
    if (last.profile && last.text == text) return last.profile->clone();
  }
  // Read outside the lock, so a long text does not hold up other threads. Two threads may then
  // read the same text twice, which is harmless since the results are equal. The text is copied
  // here because it becomes the key below.
  auto read = from_text(text);
  // A failed reading is not remembered, so the next load tries the text again and reports the
  // error again.
  if (!read) return read;
  std::lock_guard lock(last.mu);
  last.text = std::move(text);
  last.profile = read->clone();
  return read;
}

}  // namespace

Result<std::optional<Profile>> load(db::Connection& conn) {
  auto st = TRY(conn.prepare(
      "SELECT p.bootstrap_json, COALESCE(p.site_timezone, "
      "(SELECT d.site_timezone FROM device_profile d WHERE d.id = 1)) "
      "FROM profile_cache p WHERE p.id = 1"));
  bool row = TRY(st.step());
  if (!row) return std::optional<Profile>{};
  std::string text = st.text(0);
  std::optional<std::string> column_zone = st.opt_text(1);
  auto read = read_stored(std::move(text));
  if (!read) return error::fail(error::internal("cached POS Profile is unreadable: " + read.error()));
  Profile p = std::move(*read);
  // Set on the copy, after read_stored: the zone columns can change while the bootstrap text stays
  // the same, so a zone kept in the remembered reading would go stale. Without a valid column zone
  // the bootstrap's own value stays, and site_timezone checks it again.
  if (auto zone = valid_zone(column_zone)) p.bootstrap.site_timezone = std::move(zone);
  return std::optional<Profile>(std::move(p));
}

Result<void> validate_bootstrap(const erp::wire::Bootstrap& b) {
  const auto& p = b.profile;
  if (text::is_blank(p.name) || text::is_blank(p.company))
    return error::fail(error::validation("POS Profile is missing its name or company"));
  if (text::is_blank(p.currency)) return error::fail(error::validation("POS Profile has no currency"));
  // The cast catches both ends with one comparison: a negative precision such as -1 wraps to a
  // huge unsigned number and is refused like 7.
  if (static_cast<std::uint64_t>(p.currency_precision) > 6)
    return error::fail(error::validation("Unsupported currency precision"));
  if (p.smallest_currency_fraction_value.is_negative())
    return error::fail(error::validation("Invalid smallest currency fraction"));
  for (const auto& row : b.taxes) {
    if (row.charge_type != kOnNetTotal)
      return error::fail(error::validation(fmt::format(
          "Tax row \"{}\" uses \"{}\"; only \"On Net Total\" is supported offline", row.description,
          row.charge_type)));
  }
  if (b.payment_methods.empty()) return error::fail(error::validation("POS Profile has no payment methods"));
  return {};
}

namespace {

// The zone to store with a new bootstrap.
Result<std::optional<std::string>> resolve_zone(db::Connection& conn, const erp::wire::Bootstrap& b) {
  // Tried in order: the bootstrap's zone, the device row's zone, then the zone of the profile
  // about to be replaced. The warning is logged only when the bootstrap did send a zone but it was
  // not a known one.
  if (auto own = valid_zone(b.site_timezone)) return own;
  if (b.site_timezone) kLog.warn(kBootstrapZoneWarning, {logging::text("zone", *b.site_timezone)});
  auto st = TRY(conn.prepare(
      "SELECT d.site_timezone, (SELECT p.site_timezone FROM profile_cache p WHERE p.id = 1) "
      "FROM device_profile d WHERE d.id = 1"));
  bool row = TRY(st.step());
  // The old profile's zone is a subquery of the device row, so without a device row it is not
  // carried over either.
  if (!row) return std::optional<std::string>{};
  if (auto device = valid_zone(st.opt_text(0))) return device;
  return valid_zone(st.opt_text(1));
}

}  // namespace

Result<void> save(db::Connection& conn, const erp::wire::Bootstrap& b, const json::Value& raw,
                  clock::Instant now) {
  TRY(validate_bootstrap(b));
  // Must run before the upsert, because it may take the zone from the row that the upsert
  // overwrites.
  auto zone = TRY(resolve_zone(conn, b));
  std::string text = json::to_string(raw);
  const auto& p = b.profile;
  TRY(conn.execute(
      "INSERT INTO profile_cache (id, pos_profile, company, warehouse, price_list, currency, "
      "currency_precision, bootstrap_json, server_time, fetched_at, site_timezone) "
      "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
      "ON CONFLICT(id) DO UPDATE SET pos_profile = excluded.pos_profile, company = excluded.company, "
      "warehouse = excluded.warehouse, price_list = excluded.price_list, currency = excluded.currency, "
      "currency_precision = excluded.currency_precision, bootstrap_json = excluded.bootstrap_json, "
      "server_time = excluded.server_time, fetched_at = excluded.fetched_at, "
      "site_timezone = excluded.site_timezone",
      p.name, p.company, p.warehouse, p.selling_price_list, p.currency, p.currency_precision, text,
      b.server_time, clock::iso(now), zone));
  return {};
}

Result<void> save_server_zone(db::Connection& conn, std::optional<std::string_view> zone, clock::Instant now) {
  auto valid = valid_zone(zone);
  if (!valid) {
    if (zone) kLog.warn(kServerZoneWarning, {logging::text("zone", *zone)});
    // A missing or unknown zone counts as success and leaves the stored zones as they are.
    return {};
  }
  // Written even when the cached bootstrap has its own zone, so that resolve_zone finds it when a
  // later bootstrap comes without one.
  TRY(conn.execute("UPDATE device_profile SET site_timezone = ?1, updated_at = ?2 WHERE id = 1", *valid,
                   clock::iso(now)));
  auto st = TRY(conn.prepare(
      "SELECT json_extract(bootstrap_json, '$.site_timezone') FROM profile_cache WHERE id = 1"));
  bool row = TRY(st.step());
  if (!row) return {};
  // The column alone cannot tell where its zone came from, so the stored bootstrap text is asked.
  // A valid zone of its own outranks the server's, and the column is then left alone.
  bool own_zone = valid_zone(st.opt_text(0)).has_value();
  // Ends the SELECT on profile_cache before the UPDATE of the same table.
  st = db::Statement();
  if (!own_zone) TRY(conn.execute("UPDATE profile_cache SET site_timezone = ?1 WHERE id = 1", *valid));
  return {};
}

// The device row keeps its zone, and the next save can pick it up again. The reading remembered in
// memory does not bring the profile back, since load returns none as soon as the row is missing.
Result<void> clear(db::Connection& conn) {
  TRY(conn.execute("DELETE FROM profile_cache"));
  return {};
}

// ---- look-ups --------------------------------------------------------------------

std::optional<std::string> Profile::site_timezone() const { return valid_zone(bootstrap.site_timezone); }

std::optional<clock::Zone> Profile::time_zone() const {
  auto name = site_timezone();
  if (!name) return std::nullopt;
  return clock::parse_zone(*name);
}

std::string Profile::today(const clock::Clock& clock) const {
  auto local = clock.local_now(time_zone());
  // The day is cut from local time, not UTC: 21:30 UTC on 21 December is already the 22nd in a
  // +04:00 zone.
  auto day = date::floor<date::days>(local.local);
  return date::format("%Y-%m-%d", day);
}

types::CurrencyView Profile::currency_view() const {
  const auto& p = bootstrap.profile;
  types::CurrencyView view;
  view.code = std::string(text::trim(p.currency));
  view.precision = clamp_precision(p.currency_precision);
  const erp::wire::BootstrapCurrency* section = nullptr;
  if (bootstrap.currency) {
    auto code = text::trim(bootstrap.currency->code);
    // A currency section for another code is ignored whole, so its symbol and fraction never
    // appear beside the profile's currency. A blank code is taken to mean the profile's own.
    if (code.empty() || code == view.code) section = &*bootstrap.currency;
  }
  const Decimal* smallest = &p.smallest_currency_fraction_value;
  if (section) {
    view.symbol = trimmed_or_none(section->symbol);
    view.symbol_ar = trimmed_or_none(section->symbol_ar);
    view.symbol_on_right = section->symbol_on_right;
    view.fraction = trimmed_or_none(section->fraction);
    if (section->fraction_units && *section->fraction_units > 0) view.fraction_units = section->fraction_units;
    // Unlike the symbols and the fraction name, a blank number format is kept as an empty string
    // rather than dropped.
    if (section->number_format) view.number_format = std::string(text::trim(*section->number_format));
    // The section's value replaces the profile's even when it is zero: with 0 here and 0.05 in the
    // profile, smallest_fraction stays unset.
    if (section->smallest_currency_fraction_value) smallest = &*section->smallest_currency_fraction_value;
  }
  if (smallest->is_positive()) view.smallest_fraction = money::fmt_plain(*smallest);
  return view;
}

types::CurrencyView Profile::currency_for(std::string_view code, std::uint32_t precision) const {
  types::CurrencyView own = currency_view();
  if (text::trim(code) == own.code) {
    // Only the precision is replaced; the symbol, number format and smallest fraction remain those
    // of the profile.
    own.precision = precision;
    return own;
  }
  return types::CurrencyView::code_only(code, precision);
}

std::vector<domain::TaxRule> Profile::default_taxes() const {
  std::vector<const erp::wire::BootstrapTax*> rows;
  rows.reserve(bootstrap.taxes.size());
  for (const auto& row : bootstrap.taxes) rows.push_back(&row);
  // Sorts pointers, which leaves the bootstrap's own order untouched and copies no rows.
  std::stable_sort(rows.begin(), rows.end(), [](const auto* a, const auto* b) { return a->idx < b->idx; });
  std::vector<domain::TaxRule> out;
  out.reserve(rows.size());
  for (const auto* row : rows) out.push_back(rule_of(*row));
  return out;
}

std::map<std::string, std::string> Profile::tax_descriptions_ar() const {
  std::map<std::string, std::string> out;
  auto take = [&](const std::string& head, const std::optional<std::string>& ar) {
    // emplace keeps an existing entry, and default taxes are visited first, so their text wins
    // over a template's. A blank text is not entered, which lets a later row supply one for that
    // head.
    if (auto text = trimmed_or_none(ar)) out.emplace(std::string(text::trim(head)), std::move(*text));
  };
  for (const auto& row : bootstrap.taxes) take(row.account_head, row.description_ar);
  for (const auto& t : bootstrap.profile.tax_templates)
    for (const auto& row : t.taxes) take(row.account_head, row.description_ar);
  return out;
}

std::vector<TaxTemplate> Profile::tax_templates() const {
  const auto& p = bootstrap.profile;
  const std::vector<domain::TaxRule> defaults = default_taxes();
  std::vector<TaxTemplate> out;
  std::set<std::string, std::less<>> taken;
  bool have_default = false;
  for (const auto& t : p.tax_templates) {
    std::string name(text::trim(t.name));
    // Only names of accepted templates are in `taken`, so an unusable template does not block a
    // later usable one of the same name.
    if (name.empty() || taken.contains(name)) continue;
    // A template without rows passes, as all_of is true for an empty range; a row without a charge
    // type passes as well.
    bool usable = std::all_of(t.taxes.begin(), t.taxes.end(), [](const auto& row) {
      return !text::is_blank(row.account_head) && (!row.charge_type || *row.charge_type == kOnNetTotal);
    });
    if (!usable) continue;
    // When the profile names its template, the is_default flags are ignored and the name decides.
    // Otherwise the first usable flagged template becomes the default and later flags have no
    // effect.
    bool is_default = p.taxes_and_charges ? name == *p.taxes_and_charges : (t.is_default && !have_default);
    TaxTemplate out_t;
    // The default template takes the profile's default tax rows in place of its own, which count
    // only when there are no default rows.
    if (is_default && !defaults.empty()) {
      out_t.rules = defaults;
    } else {
      out_t.rules.reserve(t.taxes.size());
      for (const auto& row : t.taxes) out_t.rules.push_back(rule_of(row));
    }
    out_t.title = std::string(text::trim(t.title));
    out_t.name = name;
    out_t.is_default = is_default;
    have_default = have_default || is_default;
    taken.insert(std::move(name));
    out.push_back(std::move(out_t));
  }
  // Reached when the named template is absent or was skipped, or when nothing is flagged. With
  // "VAT 5" named but only "Exempt" listed, the result is "VAT 5" with the default rules, then
  // "Exempt". Without a name in the profile, the made-up entry has no name and can only be got as
  // the default.
  if (!have_default) {
    TaxTemplate made;
    made.title = p.taxes_and_charges.value_or(std::string());
    made.rules = defaults;
    made.name = p.taxes_and_charges;
    made.is_default = true;
    out.insert(out.begin(), std::move(made));
  }
  return out;
}

Result<TaxTemplate> Profile::tax_template(std::optional<std::string_view> name) const {
  std::vector<TaxTemplate> all = tax_templates();
  std::string_view wanted = name ? text::trim(*name) : std::string_view();
  if (!wanted.empty()) {
    for (auto& t : all)
      if (t.name && *t.name == wanted) return std::move(t);
    return error::fail(error::validation(
        fmt::format("Tax template \"{}\" is not available on this POS Profile", wanted)));
  }
  for (auto& t : all)
    if (t.is_default) return std::move(t);
  return error::fail(error::internal("no default tax template"));  // unreachable: one is always default
}

TaxTemplate Profile::tax_template_or_default(std::optional<std::string_view> name) const {
  auto found = tax_template(name);
  if (found) return std::move(*found);
  // Asked again without a name, which selects the default template; the empty TaxTemplate is only
  // a last resort.
  auto fallback = tax_template(std::nullopt);
  return fallback ? std::move(*fallback) : TaxTemplate{};
}

domain::PricingConfig Profile::pricing_with(std::vector<domain::TaxRule> rules) const {
  const auto& p = bootstrap.profile;
  domain::PricingConfig config;
  config.rules = std::move(rules);
  for (const auto& t : bootstrap.item_tax_templates) {
    // The index creates the entry even for a template without rows. Two templates of the same name
    // merge, and for a repeated tax type the later rate wins: 5 followed by 0 gives 0.
    auto& rates = config.item_templates[t.name];
    for (const auto& row : t.taxes) rates.insert_or_assign(row.tax_type, row.tax_rate);
  }
  // Taken from the profile itself, whereas currency_view prefers the currency section's value, so
  // the two can differ.
  config.smallest_fraction = p.smallest_currency_fraction_value;
  config.precision = clamp_precision(p.currency_precision);
  config.disable_rounded_total = p.disable_rounded_total;
  return config;
}

const erp::wire::BootstrapPayment* Profile::payment_method(std::string_view mode) const {
  for (const auto& m : bootstrap.payment_methods)
    if (m.mode_of_payment == mode) return &m;
  return nullptr;
}

bool Profile::is_cash(std::string_view mode) const {
  const auto* m = payment_method(mode);
  return m && m->type == "Cash";
}

std::optional<std::string> normalize_dialling_code(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits.push_back(c);
  std::size_t first = digits.find_first_not_of('0');
  // Covers both a text without digits and one made of zeros only.
  if (first == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(digits).substr(first);
  // Rejects whole phone numbers rather than cutting them: "+968 9123" has seven digits and gives
  // none.
  if (rest.size() > 4) return std::nullopt;
  std::string out;
  out.reserve(rest.size() + 1);
  out += '+';
  out += rest;
  return out;
}

std::string Profile::phone_country_code() const {
  const auto& code = bootstrap.company.phone_country_code;
  if (!code) return {};
  return normalize_dialling_code(*code).value_or(std::string());
}

std::vector<types::PhoneCountryCode> Profile::phone_country_codes() const {
  std::vector<types::PhoneCountryCode> out;
  out.reserve(bootstrap.phone_country_codes.size());
  for (const auto& e : bootstrap.phone_country_codes) {
    auto code = normalize_dialling_code(e.code);
    // An entry without a usable code is left out, while a blank iso or name is kept as empty text.
    if (!code) continue;
    out.push_back({std::string(text::trim(e.iso)), std::string(text::trim(e.name)), std::move(*code)});
  }
  return out;
}

std::vector<types::CashDenomination> Profile::cash_denominations() const {
  struct Kept {
    // Points at the bootstrap's exact value, because the view holds only formatted text, and as
    // text "20" would sort above "100".
    const Decimal* value;
    types::CashDenomination view;
  };
  std::vector<Kept> kept;
  for (const auto& d : bootstrap.cash_denominations) {
    if (!d.value.is_positive()) continue;
    std::string kind = text::ascii_lower(text::trim(d.kind));
    types::DenominationKind k;
    if (kind == "note")
      k = types::DenominationKind::Note;
    else if (kind == "coin")
      k = types::DenominationKind::Coin;
    else
      continue;
    std::string value = money::fmt_plain(d.value);
    auto label = text::trim(d.label);
    // A blank label falls back on the formatted value.
    kept.push_back({&d.value, {value, label.empty() ? value : std::string(label), k}});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return *a.value > *b.value; });
  std::vector<types::CashDenomination> out;
  out.reserve(kept.size());
  const Decimal* last = nullptr;
  for (auto& k : kept) {
    // Equal values are neighbours after the sort and the stable order puts the server's first one
    // in front, so a note of 1 listed before a coin of 1 is the one kept. `last` points into the
    // bootstrap, so moving the views out does not affect it.
    if (last && *last == *k.value) continue;
    last = k.value;
    out.push_back(std::move(k.view));
  }
  return out;
}

}  // namespace pos_core::repo::profile
