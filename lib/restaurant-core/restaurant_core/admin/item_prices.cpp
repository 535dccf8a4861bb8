/*
 * Carries an item's prices between the editor's JSON, a set of optional texts and the payload for
 * the server. Prices stay text throughout and become decimals only for the moment they are rounded
 * or judged, so what the user typed survives. `read` accepts nearly anything and leaves doubtful
 * texts in place, `at_precision` prepares them for display, and `check` is the strict step that
 * can refuse. The editor's JSON says "dineIn" while the payload says "dine_in".
 */
#include "restaurant_core/admin/item_prices.hpp"

#include <fmt/format.h>

#include "pos_core/base/decimal.hpp"
#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/json/schema.hpp"
#include "restaurant_core/bill/shares.hpp"

namespace restaurant_core::admin {

namespace json = pos_core::json;

namespace {

// Text that is no decimal comes back untouched, so one odd price does not spoil the others. At 2
// places both 3.145 and 3.135 give 3.14, since a tie goes to the even digit.
std::optional<std::string> rounded(const std::optional<std::string>& text, std::uint32_t places) {
  if (!text) return std::nullopt;
  auto value = pos_core::Decimal::from_text(*text);
  if (!value) return text;
  // Rounding alone would leave 12.5 as it is; the formatting pads it to 12.50.
  return pos_core::money::fmt(shares::round(*value, places), places);
}

json::Value opt(const std::optional<std::string>& t) { return t ? json::Value(*t) : json::Value(nullptr); }

// One price judged: none when absent, else the trimmed text as typed.
RestResult<std::optional<std::string>> price_checked(std::string_view label, const std::optional<std::string>& text,
                                               std::uint32_t precision) {
  if (!text) return std::optional<std::string>{};
  const std::string typed(pos_core::text::trim(*text));
  // Blank text counts as absent, not as a bad price, so clearing a field is allowed everywhere but
  // for the default.
  if (typed.empty()) return std::optional<std::string>{};
  auto value = pos_core::Decimal::from_plain_text(typed);
  if (!value) return error::fail(RestError(ErrorCode::Validation, fmt::format("{}: {} is not a price", label, typed)));
  if (value->is_negative())
    return error::fail(RestError(ErrorCode::Validation, fmt::format("{}: a price is 0 or more", label)));
  // Trailing zeros are dropped before counting: at precision 2, "2.500" needs 1 decimal and
  // passes, while "2.505" needs 3 and is refused.
  if (value->normalize().scale() > precision)
    return error::fail(
        RestError(ErrorCode::Validation, fmt::format("{}: a price has at most {} decimals", label, precision)));
  return std::optional<std::string>(typed);
}

}  // namespace

// The first failing price ends the check, so the order of these statements decides which message
// the user sees. Providers are judged before the dine-in price although they are written last in
// the payload.
RestResult<json::Value> AdminItemPrices::check(std::uint32_t precision) const {
  const auto base = TRY(price_checked("Default price", default_price, precision));
  if (!base) return error::fail(RestError(ErrorCode::Validation, "Enter the default price"));
  json::Value named = json::Value::object();
  for (const auto& [name, price] : providers) named.push_member(name, opt(TRY(price_checked(name, price, precision))));
  json::Value out = json::Value::object();
  out.push_member("default", *base);
  out.push_member("dine_in", opt(TRY(price_checked("Dine-in price", dine_in, precision))));
  out.push_member("takeaway", opt(TRY(price_checked("Takeaway price", takeaway, precision))));
  out.push_member("delivery", opt(TRY(price_checked("Delivery price", delivery, precision))));
  out.push_member("providers", std::move(named));
  return out;
}

// Null is accepted so that the result of `find` can be passed straight in, whether or not the
// member exists.
std::optional<std::string> dec_text(const json::Value* v) {
  if (!v) return std::nullopt;
  if (v->is_number()) return json::to_string(*v);
  if (!v->is_string()) return std::nullopt;
  const std::string_view t = pos_core::text::trim(v->as_string());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

AdminItemPrices AdminItemPrices::read(const json::Value& v) {
  AdminItemPrices p;
  if (!v.is_object()) return p;
  p.default_price = dec_text(v.find("default"));
  // Chosen by presence, not content: when "dineIn" exists, "dine_in" is not consulted, even if the
  // first yields no price.
  p.dine_in = dec_text(v.find("dineIn") ? v.find("dineIn") : v.find("dine_in"));
  p.takeaway = dec_text(v.find("takeaway"));
  p.delivery = dec_text(v.find("delivery"));
  if (const json::Value* providers = v.find("providers"); providers && providers->is_object())
    for (const auto& m : providers->as_object()) p.providers[m.key] = dec_text(&m.value);
  return p;
}

AdminItemPrices AdminItemPrices::at_precision(std::uint32_t places) const {
  AdminItemPrices p;
  p.default_price = rounded(default_price, places);
  p.dine_in = rounded(dine_in, places);
  p.takeaway = rounded(takeaway, places);
  p.delivery = rounded(delivery, places);
  // A provider without a price keeps its entry, so the rounded set has the same names as the
  // original.
  for (const auto& [name, price] : providers) p.providers[name] = rounded(price, places);
  return p;
}

// The field names here and in `to_json` are written out separately and have to be changed
// together.
pos_core::json::schema::Schema item_prices_schema() {
  return pos_core::json::schema::named("AdminItemPriceView", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    return object({field("default", nullable(text())), field("dineIn", nullable(text())),
                   field("takeaway", nullable(text())), field("delivery", nullable(text())),
                   field("providers", map_of(nullable(text())))});
  });
}

json::Value to_json(const AdminItemPrices& p) {
  json::Value providers = json::Value::object();
  for (const auto& [name, price] : p.providers) providers.push_member(name, opt(price));
  json::Value o = json::Value::object();
  o.push_member("default", opt(p.default_price));
  o.push_member("dineIn", opt(p.dine_in));
  o.push_member("takeaway", opt(p.takeaway));
  o.push_member("delivery", opt(p.delivery));
  o.push_member("providers", std::move(providers));
  return o;
}

}  // namespace restaurant_core::admin
