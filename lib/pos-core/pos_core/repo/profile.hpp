// The cached POS profile: the server's bootstrap kept in the single row (id 1)
// of `profile_cache`, read back as a `Profile`, and the answers every sale,
// bill, shift, receipt and report asks of it.
//
// Storage (free functions over the caller's connection or open transaction;
// none begins, commits or rolls back a transaction):
//   validate_bootstrap  refuses a bootstrap the till cannot run on, with the
//                       first broken rule as a Validation error.
//   save                validates, settles the site time zone and replaces
//                       the row whole with one statement; a refusal writes
//                       nothing.
//   load                none when nothing is cached; a stored text that no
//                       longer reads is Internal "cached POS Profile is
//                       unreadable: " and the reader's text (nothing is
//                       repaired or removed).
//   save_server_zone    the zone the server's sync capabilities report.
//   clear               removes the cached profile (device reset).
// Database failures are Internal "database error: " and SQLite's text.
//
// Site time zone precedence: the bootstrap's own valid zone, then the zone
// the server's capabilities reported, then the machine's own zone. A zone
// that names no known zone is never stored; it is only logged as a warning.
//
// A `Profile` is a snapshot: it does not see later saves. Its look-ups read
// the bootstrap only (never the database), never fail on unusual data (they
// clean, skip or fall back) and return fresh values; the one refusal is
// `tax_template` of a name the profile does not offer. Copies share one
// `RawBootstrap`, whose JSON value is parsed at most once even when several
// threads ask at the same time; everything else is plain data, so a Profile
// may be read from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos_core/base/clock.hpp"
#include "pos_core/base/currency.hpp"
#include "pos_core/base/error.hpp"
#include "pos_core/db/connection.hpp"
#include "pos_core/domain/pricing.hpp"
#include "pos_core/erp/wire/bootstrap.hpp"
#include "pos_core/json/value.hpp"
#include "pos_core/types/profile_view.hpp"
#include "pos_core/types/views.hpp"

namespace pos_core::repo::profile {

// The stored bootstrap text and, once asked for, its JSON value.
class RawBootstrap {
 public:
  explicit RawBootstrap(std::string json) : json_(std::move(json)) {}
  RawBootstrap(const RawBootstrap&) = delete;
  RawBootstrap& operator=(const RawBootstrap&) = delete;

  const std::string& json() const { return json_; }
  // The text parsed on the first call (JSON null when it does not parse).
  const json::Value& value() const;

 private:
  std::string json_;
  mutable std::once_flag once_;
  mutable json::Value value_;
};

// A sales tax template the till may use.
struct TaxTemplate {
  std::string title;  // trimmed, may be empty
  std::vector<domain::TaxRule> rules;
  std::optional<std::string> name;  // the server's name, trimmed
  bool is_default = false;

  bool operator==(const TaxTemplate&) const = default;
};

struct Profile {
  erp::wire::Bootstrap bootstrap;
  std::shared_ptr<const RawBootstrap> raw_source;

  // A copy: every member copied, the same RawBootstrap shared.
  Profile clone() const { return *this; }

  // ---- the raw bootstrap ----
  // The stored bootstrap as JSON (null when there is no raw text or it does
  // not parse).
  const json::Value& raw() const;
  // The raw bootstrap's member `key` when it is present and not null.
  std::optional<json::Value> extension(std::string_view key) const;
  // The member `key` of the raw bootstrap's "features" object, by flag_on.
  bool feature(std::string_view key) const;

  // ---- time zone ----
  // The bootstrap's site_timezone, trimmed, when it names a known zone.
  std::optional<std::string> site_timezone() const;
  std::optional<clock::Zone> time_zone() const;
  // "YYYY-MM-DD" of the clock's local date in the site zone (the computer's
  // own zone without one).
  std::string today(const clock::Clock& clock) const;

  // ---- currency ----
  types::CurrencyView currency_view() const;
  // The profile's view when `code` (trimmed) is the profile's currency, with
  // the given precision; otherwise only the code and the precision.
  types::CurrencyView currency_for(std::string_view code, std::uint32_t precision) const;

  // ---- taxes ----
  // The default tax rows in ascending idx (equal idx keep the server's order).
  std::vector<domain::TaxRule> default_taxes() const;
  // The templates on offer, in the server's order; exactly one is default
  // (a made-up one from the default taxes goes first when none is).
  std::vector<TaxTemplate> tax_templates() const;
  // The named template (exact, after trimming the asked name); the default
  // one for no name or a blank one. Validation "Tax template "<name>" is not
  // available on this POS Profile" when no template has that name.
  Result<TaxTemplate> tax_template(std::optional<std::string_view> name) const;
  // tax_template, with the default template instead of the refusal.
  TaxTemplate tax_template_or_default(std::optional<std::string_view> name) const;
  // The Arabic descriptions of the tax rows, default taxes and templates',
  // by account head (trimmed, blanks left out; the first of a head wins).
  std::map<std::string, std::string> tax_descriptions_ar() const;
  // The pricing configuration of one sale taxed by `rules`.
  domain::PricingConfig pricing_with(std::vector<domain::TaxRule> rules) const;

  // ---- payments ----
  // The first payment method whose mode is exactly `mode`, or nullptr. The
  // pointer lives as long as this Profile.
  const erp::wire::BootstrapPayment* payment_method(std::string_view mode) const;
  // Such a method exists and its type is exactly "Cash".
  bool is_cash(std::string_view mode) const;

  // ---- phone codes and denominations ----
  // The company's dialling code normalised ("+968"), or empty.
  std::string phone_country_code() const;
  std::vector<types::PhoneCountryCode> phone_country_codes() const;
  // Notes and coins above zero, largest first, one per value.
  std::vector<types::CashDenomination> cash_denominations() const;

  // ---- shown and printed views (profile_view.cpp) ----
  types::CompanyView company_view() const;
  types::ProfileView view() const;
};

// The warnings logged (with the field `zone`) instead of storing a zone that
// names no known zone.
inline constexpr std::string_view kBootstrapZoneWarning = "bootstrap site_timezone is not a known time zone";
inline constexpr std::string_view kServerZoneWarning = "server site_timezone is not a known time zone";

// A Profile from bootstrap text: read with the bootstrap reader, the raw
// text kept beside it. The reader's message on failure.
json::ReadResult<Profile> from_text(std::string text);

Result<std::optional<Profile>> load(db::Connection& conn);

// `raw` is the same answer as JSON (payment terminal tokens already taken
// out by the caller); it is stored as compact text.
Result<void> save(db::Connection& conn, const erp::wire::Bootstrap& bootstrap, const json::Value& raw,
                  clock::Instant now);

Result<void> validate_bootstrap(const erp::wire::Bootstrap& bootstrap);

Result<void> save_server_zone(db::Connection& conn, std::optional<std::string_view> zone, clock::Instant now);

Result<void> clear(db::Connection& conn);

// The trimmed text when it names a known zone; none otherwise.
std::optional<std::string> valid_zone(std::optional<std::string_view> text);

// "+" and the digits of `text` without leading zeros, when 1 to 4 digits
// remain ("00968" -> "+968"); none otherwise.
std::optional<std::string> normalize_dialling_code(std::string_view text);

// The switch rule of features and app sections: JSON true, a string whose
// trimmed text is exactly "true" or "1", or a non-zero integer (one above the
// signed 64-bit range counts as off); off for everything else.
bool flag_on(const json::Value& value);

}  // namespace pos_core::repo::profile
