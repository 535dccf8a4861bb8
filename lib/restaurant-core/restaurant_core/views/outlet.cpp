/*
 * Builds the outlet's snapshot, one JSON object with the profile, settings, master records, menu,
 * staff and pricing, and a short version text that changes when the data behind it does. The
 * snapshot joins parts made from the context alone with parts read through the connection, and the
 * first failed read fails the whole. The schemas repeat the writers' keys by hand, so both sides
 * must be edited together. The version is worked out apart from the snapshot: table counts, newest
 * change times and the cached bootstrap are laid out as bytes and hashed.
 */
#include "restaurant_core/views/outlet.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include <fmt/format.h>

#include "pos_core/base/money.hpp"
#include "pos_core/base/text.hpp"
#include "pos_core/json/schema.hpp"
#include "pos_core/repo/catalog.hpp"
#include "pos_core/service/approvals.hpp"
#include "pos_core/service/credit/switches.hpp"
#include "restaurant_core/credit/switches.hpp"
#include "restaurant_core/item_images/item_images.hpp"
#include "restaurant_core/pricing/pricing.hpp"
#include "restaurant_core/store/masters.hpp"
#include "restaurant_core/values.hpp"
#include "restaurant_core/views/staff.hpp"

namespace restaurant_core::views {

namespace json = pos_core::json;
using pos_core::db::Connection;

namespace {

// The Arabic text kept for `key`, or null.
json::Value ar_of(const std::map<std::string, std::string>& texts, const std::string& key) {
  // The key is trimmed before the lookup, so an account head with stray spaces around it still
  // finds its text.
  auto it = texts.find(std::string(pos_core::text::trim(key)));
  return it == texts.end() ? json::Value() : json::Value(it->second);
}

// Pairs of the snapshot's JSON key and the master entity it is filled from. Both the snapshot and
// its schema loop over this table, so a pair added here appears in both, at the same place in the
// key order.
constexpr std::string_view kMasterArrays[][2] = {
    {"floors", "restaurant_floor"},          {"sections", "restaurant_section"}, {"tables", "restaurant_table"},
    {"stations", "kitchen_station"},         {"modifierGroups", "modifier_group"},
    {"itemModifiers", "item_modifier"},      {"itemTranslations", "item_translation"},
};

RestResult<json::Value> records(Connection& conn, std::string_view entity) {
  json::Value a = json::Value::array();
  // TRY hands a failed read straight back to the caller, so a half-filled array never gets into a
  // snapshot. An entity without records gives an empty array.
  for (auto& r : TRY(store::masters(conn, entity))) a.push(std::move(r));
  return a;
}

// The account heads of the outlet's own sales template.
std::set<std::string> own_heads(const pos_core::repo::profile::Profile& p, const std::optional<std::string>& name) {
  std::set<std::string> heads;
  for (const auto& rule : p.tax_template_or_default(name).rules) heads.insert(rule.account_head);
  return heads;
}

json::Value company_info(const pos_core::types::CompanyView& c) {
  json::Value o = json::Value::object();
  o.push_member("name", c.name);
  o.push_member("companyName", c.company_name);
  o.push_member("companyNameAr", text_or_null(c.company_name_ar));
  o.push_member("country", text_or_null(c.country));
  o.push_member("taxId", text_or_null(c.tax_id));
  o.push_member("taxName", c.tax_name);
  o.push_member("taxNameAr", text_or_null(c.tax_name_ar));
  o.push_member("taxIdLabel", c.tax_id_label);
  o.push_member("taxIdLabelAr", text_or_null(c.tax_id_label_ar));
  o.push_member("invoiceTitle", c.invoice_title);
  o.push_member("invoiceTitleAr", text_or_null(c.invoice_title_ar));
  o.push_member("receiptTitle", c.receipt_title);
  o.push_member("receiptTitleAr", text_or_null(c.receipt_title_ar));
  o.push_member("crNumber", text_or_null(c.cr_number));
  o.push_member("addressLines", texts(c.address_lines));
  o.push_member("phone", text_or_null(c.phone));
  return o;
}

// The rounding text is a constant, and the schema admits no other value; a second rounding mode
// would need a change in both places.
json::Value currency_info(const pos_core::types::CurrencyView& c) {
  json::Value o = json::Value::object();
  o.push_member("code", c.code);
  o.push_member("symbol", text_or_null(c.symbol));
  o.push_member("symbolOnRight", c.symbol_on_right);
  o.push_member("symbolAr", text_or_null(c.symbol_ar));
  o.push_member("numberFormat", c.number_format);
  o.push_member("precision", c.precision);
  o.push_member("smallestFraction", text_or_null(c.fraction));
  o.push_member("rounding", "half_even");
  return o;
}

// The settings' "service_provider_mode" when it names a payment method of
// the profile that is not cash.
std::optional<std::string> provider_mode(const json::Value& settings) {
  // Gives the setting's trimmed text without looking at the profile. Callers pair it with
  // provider_usable before they act on the mode.
  return opt(settings.is_object() ? settings.find("service_provider_mode") : nullptr);
}

// The mode must be one of the profile's payment methods and must not be cash. The payment method
// list and the settings cleaning both ask here, so the two agree on when a provider mode counts.
bool provider_usable(const pos_core::repo::profile::Profile& p, std::string_view mode) {
  return p.payment_method(mode) && !p.is_cash(mode);
}

// The House Account actions that always need a manager at this outlet.
json::Value credit_approvals(const pos_core::repo::profile::Profile& p, bool credit_on) {
  namespace approvals = pos_core::service::approvals;
  json::Value out = json::Value::array();
  // With credit off the list is empty whatever the approval policy says.
  if (!credit_on) return out;
  const auto policy = approvals::ApprovalPolicy::for_profile(p);
  for (auto action : {approvals::ApprovalAction::CreditOverLimit, approvals::ApprovalAction::CreditSale})
    if (policy.needs(action)) out.push(std::string(approvals::key(action)));
  return out;
}

}  // namespace

// Reads an optional text setting: absent, not a string and blank all give none, and other text
// comes back trimmed. A value of three spaces is therefore the same as no value, and callers write
// null for it.
std::optional<std::string> opt(const json::Value* value) {
  if (!value || !value->is_string()) return std::nullopt;
  const std::string_view t = pos_core::text::trim(value->as_string());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> date_format(const pos_core::repo::profile::Profile& profile) {
  return opt(profile.raw().find("date_format"));
}

// Works from the context alone and reads no database, so unlike the other large parts of the
// snapshot it has no error to return. Keys are pushed in the order the profile schema lists them.
json::Value profile_view(const env::Ctx& ctx) {
  const auto& p = ctx.profile;
  const pos_core::types::ProfileView v = p.view();
  json::Value o = json::Value::object();
  o.push_member("name", v.name);
  o.push_member("company", v.company);
  o.push_member("warehouse", v.warehouse);
  o.push_member("priceList", v.price_list);
  o.push_member("currency", v.currency);
  o.push_member("qtyPrecision", ctx.qty_precision);
  o.push_member("ratePrecision", ctx.rate_precision);
  o.push_member("disableRoundedTotal", v.disable_rounded_total);
  o.push_member("taxesAndCharges", text_or_null(v.taxes_and_charges));

  // The restaurant extension may be missing or of another shape. Each level is checked to be an
  // object before it is searched, so a malformed setting ends as no service charge template and
  // not as an error.
  const json::Value restaurant = p.extension("restaurant").value_or(json::Value::object());
  const json::Value* sc = restaurant.is_object() ? restaurant.find("service_charge") : nullptr;
  const std::optional<std::string> sc_template = opt(sc && sc->is_object() ? sc->find("taxes_and_charges") : nullptr);
  // The heads of the outlet's own template are gathered only when a service charge template is
  // named, as nothing else uses them.
  const std::set<std::string> heads = sc_template ? own_heads(p, v.taxes_and_charges) : std::set<std::string>{};
  const std::map<std::string, std::string> tax_ar = p.tax_descriptions_ar();
  json::Value templates = json::Value::array();
  for (const auto& t : p.tax_templates()) {
    json::Value tj = json::Value::object();
    // A template without a name is written with an empty one, because the schema wants text here
    // and not null.
    const std::string name = t.name.value_or("");
    tj.push_member("name", name);
    json::Value rows = json::Value::array();
    for (const auto& rule : t.rules) {
      json::Value r = json::Value::object();
      r.push_member("accountHead", rule.account_head);
      r.push_member("description", rule.description);
      r.push_member("descriptionAr", ar_of(tax_ar, rule.account_head));
      // Rates go out as decimal text, which keeps their exact digits; a JSON number could be read
      // back as a binary fraction.
      r.push_member("rate", rule.rate.to_string());
      r.push_member("inclusive", rule.included_in_print_rate);
      // Marks the rows that the service charge template adds to the outlet's own taxes. If the own
      // template has head A and the service charge template has A and B, only B is marked. Other
      // rows leave the key out instead of writing false, which is why the schema has it as
      // optional.
      if (sc_template && name == *sc_template && !heads.contains(rule.account_head))
        r.push_member("serviceCharge", true);
      rows.push(std::move(r));
    }
    tj.push_member("rows", std::move(rows));
    tj.push_member("isDefault", t.is_default);
    templates.push(std::move(tj));
  }
  o.push_member("taxTemplates", std::move(templates));
  // A map of maps: template name, then tax type, then the rate as text.
  json::Value item_taxes = json::Value::object();
  for (const auto& t : p.bootstrap.item_tax_templates) {
    json::Value rates = json::Value::object();
    for (const auto& row : t.taxes) rates.set(row.tax_type, row.tax_rate.to_string());
    item_taxes.set(t.name, std::move(rates));
  }
  o.push_member("itemTaxTemplates", std::move(item_taxes));

  json::Value methods = json::Value::array();
  const auto mode = provider_mode(ctx.settings);
  for (const auto& m : v.payment_methods) {
    // The service provider's mode is held back from the ordinary payment methods. When the setting
    // names cash or a method the profile lacks, it is ignored here and no method is hidden.
    if (mode && provider_usable(p, *mode) && m.mode_of_payment == *mode) continue;
    json::Value mj = json::Value::object();
    mj.push_member("modeOfPayment", m.mode_of_payment);
    mj.push_member("type", m.type);
    mj.push_member("isDefault", m.is_default);
    mj.push_member("labelAr", text_or_null(m.label_ar));
    methods.push(std::move(mj));
  }
  o.push_member("paymentMethods", std::move(methods));
  o.push_member("companyInfo", company_info(v.company_info));
  o.push_member("currencyInfo", currency_info(v.currency_info));
  o.push_member("phoneCountryCode", v.phone_country_code);
  json::Value phones = json::Value::array();
  for (const auto& c : v.phone_country_codes) {
    json::Value cj = json::Value::object();
    cj.push_member("iso", c.iso);
    cj.push_member("name", c.name);
    cj.push_member("code", c.code);
    phones.push(std::move(cj));
  }
  o.push_member("phoneCountryCodes", std::move(phones));
  json::Value cash = json::Value::array();
  for (const auto& d : v.cash_denominations) {
    json::Value dj = json::Value::object();
    dj.push_member("value", d.value);
    dj.push_member("label", d.label);
    // Any kind other than coin is written as note, the only other word the schema accepts.
    dj.push_member("kind", d.kind == pos_core::types::DenominationKind::Coin ? "coin" : "note");
    cash.push(std::move(dj));
  }
  o.push_member("cashDenominations", std::move(cash));
  o.push_member("siteTimezone", text_or_null(v.site_timezone));
  o.push_member("secondaryLanguage", text_or_null(opt(p.raw().find("secondary_language"))));
  // Worked out once and used twice, so creditOn and the approvals list cannot disagree: with
  // credit off the list is empty.
  const bool credit_on = credit::credit_on(p);
  o.push_member("creditOn", credit_on);
  o.push_member("creditApprovals", credit_approvals(p, credit_on));
  o.push_member("newCustomerOn", credit::new_customer_on(p));
  // The facility is asked for only when new customers are on, so this can never be true while
  // newCustomerOn is false.
  o.push_member("newCustomerFacility",
                credit::new_customer_on(p) && pos_core::service::credit::new_customer_facility(p));
  o.push_member("creditTermsOn", credit::credit_terms_on(p));
  o.push_member("itemSizesOn", p.feature("item_sizes"));
  o.push_member("sharedPricesEditable", env::flag(restaurant, "shared_prices_editable", false));
  return o;
}

json::Value item_group_views(const env::Ctx& ctx) {
  // Pointers are sorted in place of the rows, so the context's own order stays as it is. They stay
  // valid because the context is not changed during the call.
  std::vector<const store::ItemGroupRow*> rows;
  for (const auto& g : ctx.item_groups) rows.push_back(&g);
  // Orders by lft, then by name where two groups share an lft. Groups with lft 4 "Tea", 1 "Menu"
  // and 4 "Cakes" come out as Menu, Cakes, Tea.
  std::stable_sort(rows.begin(), rows.end(), [](auto* a, auto* b) {
    return a->lft != b->lft ? a->lft < b->lft : a->name < b->name;
  });
  json::Value out = json::Value::array();
  for (const auto* g : rows) {
    json::Value o = json::Value::object();
    o.push_member("name", g->name);
    o.push_member("itemGroupNameAr", text_or_null(g->name_ar));
    o.push_member("parentItemGroup", text_or_null(g->parent_item_group));
    o.push_member("lft", static_cast<long long>(g->lft));
    o.push_member("rgt", static_cast<long long>(g->rgt));
    out.push(std::move(o));
  }
  return out;
}

// Reads barcodes, units and picture versions into lookups first and then makes one pass over the
// priced items, so the number of queries made here does not grow with the menu. Any failed read
// ends the call without a partial menu.
RestResult<json::Value> menu_items(Connection& conn, const env::Ctx& ctx) {
  namespace catalog = pos_core::repo::catalog;
  // Wraps a core error in this library's error type. The picture lookup's error below is passed to
  // error::fail without the wrapping.
  auto fail = [](const pos_core::CoreError& e) { return error::fail(RestError(e)); };
  // One pass for the first barcodes and the whole-number units.
  std::map<std::string, std::string, std::less<>> first_barcode;
  {
    // min settles on one barcode for an item that has several, so the code shown does not depend
    // on the order in which rows were stored. GROUP BY gives one row per item, so the emplace
    // below meets no duplicates.
    auto st = conn.prepare("SELECT item_code, min(barcode) FROM item_barcode GROUP BY item_code");
    if (!st) return fail(st.error());
    for (;;) {
      auto more = st->step();
      if (!more) return fail(more.error());
      if (!*more) break;
      first_barcode.emplace(st->text(0), st->text(1));
    }
  }
  // Holds only the units that must be whole. A unit that is not in the table at all is reported as
  // divisible.
  std::set<std::string, std::less<>> whole_units;
  {
    auto st = conn.prepare("SELECT name FROM uom WHERE must_be_whole_number <> 0");
    if (!st) return fail(st.error());
    for (;;) {
      auto more = st->step();
      if (!more) return fail(more.error());
      if (!*more) break;
      whole_units.insert(st->text(0));
    }
  }
  const std::string currency = ctx.profile.bootstrap.profile.currency;
  auto items = catalog::enabled_items_with_prices(conn, currency, ctx.today);
  if (!items) return fail(items.error());
  // Held to the largest scale a Decimal can carry, so a larger currency precision in the context
  // is not passed on to from_minor.
  const std::uint32_t dp = std::min<std::uint32_t>(ctx.currency_precision, pos_core::Decimal::kMaxScale);
  auto pictures = item_images::versions(conn);
  if (!pictures) return error::fail(pictures.error());
  json::Value out = json::Value::array();
  for (const auto& [item, minor] : *items) {
    json::Value o = json::Value::object();
    o.push_member("itemCode", item.item_code);
    o.push_member("itemName", item.item_name);
    o.push_member("itemNameAr", text_or_null(item.item_name_ar));
    o.push_member("itemGroup", item.item_group.value_or(""));
    o.push_member("uom", item.stock_uom);
    o.push_member("uomWholeNumber", whole_units.contains(item.stock_uom));
    // Prices arrive in minor units: 1250 at precision 2 stands for 12.50. An item without a price
    // stays on the menu with a null rate, which keeps it distinct from an item priced at zero.
    o.push_member("rate", minor ? json::Value(pos_core::Decimal::from_minor(*minor, dp).to_string()) : json::Value());
    o.push_member("itemTaxTemplate", text_or_null(item.item_tax_template));
    auto code = first_barcode.find(item.item_code);
    // An item without a barcode gets null, not an empty text.
    o.push_member("code", code == first_barcode.end() ? json::Value() : json::Value(code->second));
    o.push_member("soldOut", false);
    auto picture = pictures->find(item.item_code);
    o.push_member("imageVersion", picture == pictures->end() ? json::Value() : json::Value(picture->second));
    out.push(std::move(o));
  }
  return out;
}

// Puts the whole answer together in the schema's key order. Parts that read the database are
// wrapped in TRY, so a caller gets either a complete snapshot or an error.
RestResult<json::Value> snapshot(Connection& conn, const env::Ctx& ctx) {
  // A copy, because the steps below edit it for the answer while the context keeps the full
  // settings for later use, such as the pricing configuration.
  json::Value settings = ctx.settings;
  if (settings.is_object()) {
    if (json::Value* qr = settings.find("qr"); qr && qr->is_object()) {
      // Rebuilds the qr object without watch_key, so that value is not sent with the snapshot. The
      // other members keep their order, and a qr value that is not an object passes through
      // unchanged.
      json::Value cleaned = json::Value::object();
      for (auto& m : qr->as_object())
        if (m.key != "watch_key") cleaned.push_member(m.key, m.value);
      *qr = std::move(cleaned);
    }
    // A mode that is unknown to the profile or is cash goes out as null. This matches
    // profile_view, which hides no payment method in that case, so the reader never sees a
    // provider mode it cannot use.
    if (auto mode = provider_mode(settings); mode && !provider_usable(ctx.profile, *mode))
      settings.set("service_provider_mode", json::Value());
  }
  json::Value o = json::Value::object();
  o.push_member("profile", profile_view(ctx));
  o.push_member("settings", std::move(settings));
  // Structured bindings name the two halves of each pair: the first is the key written, the second
  // the entity read.
  for (const auto& [key, entity] : kMasterArrays) o.push_member(std::string(key), TRY(records(conn, entity)));
  o.push_member("itemGroups", item_group_views(ctx));
  o.push_member("items", TRY(menu_items(conn, ctx)));
  json::Value staff_list = json::Value::array();
  for (const auto& s : TRY(staff(conn))) staff_list.push(to_json(s));
  o.push_member("staff", std::move(staff_list));
  o.push_member("drivers", TRY(records(conn, "delivery_driver")));
  // Printers join with the printing subsystem.
  o.push_member("printers", json::Value::array());
  o.push_member("outletName", ctx.pos_profile);
  o.push_member("outletNameAr", text_or_null(values::trimmed_text(values::member(ctx.settings, "outlet_name_ar"))));
  o.push_member("branchName", json::Value());
  // Pricing is given an object in every case: settings of another shape become an empty one. It is
  // taken from the context and not from the edited copy, which has already been moved into the
  // answer.
  const json::Value plain = ctx.settings.is_object() ? ctx.settings : json::Value::object();
  o.push_member("pricing", pricing::pricing_view(pricing::config(plain, ctx.profile.bootstrap.profile.selling_price_list)));
  json::Value providers = json::Value::array();
  for (const auto& pv : TRY(pricing::providers(conn))) providers.push(pricing::to_json(pv));
  o.push_member("providers", std::move(providers));
  o.push_member("dateFormat", text_or_null(date_format(ctx.profile)));
  return o;
}

namespace schema = pos_core::json::schema;

// Describes what profile_view writes, key for key. Rates are declared as decimals although they
// travel as text made by to_string.
schema::Schema profile_view_schema() {
  return schema::named("ProfileView", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    // serviceCharge is the one optional key here: the writer leaves it out on ordinary rows,
    // whereas a missing Arabic description is present as null.
    Schema tax_row = object({field("accountHead", text()), field("description", text()),
                             field("descriptionAr", nullable(text())), field("rate", decimal()),
                             field("inclusive", boolean()), optional("serviceCharge", boolean())});
    Schema tax_template = object({field("name", text()), field("rows", list(tax_row)), field("isDefault", boolean())});
    Schema method = object({field("modeOfPayment", text()), field("type", text()), field("isDefault", boolean()),
                            field("labelAr", nullable(text()))});
    // Company and currency get names of their own, unlike the small row shapes around them, which
    // are described in place.
    Schema company = named("CompanyInfoView", [] {
      using namespace pos_core::json::schema;
      using pos_core::json::schema::text;
      return object({field("name", text()), field("companyName", text()), field("companyNameAr", nullable(text())),
                     field("country", nullable(text())), field("taxId", nullable(text())), field("taxName", text()),
                     field("taxNameAr", nullable(text())), field("taxIdLabel", text()),
                     field("taxIdLabelAr", nullable(text())), field("invoiceTitle", text()),
                     field("invoiceTitleAr", nullable(text())), field("receiptTitle", text()),
                     field("receiptTitleAr", nullable(text())), field("crNumber", nullable(text())),
                     field("addressLines", list(text())), field("phone", nullable(text()))});
    });
    Schema currency = named("CurrencyInfoView", [] {
      using namespace pos_core::json::schema;
      using pos_core::json::schema::text;
      return object({field("code", text()), field("symbol", nullable(text())), field("symbolOnRight", boolean()),
                     field("symbolAr", nullable(text())), field("numberFormat", text()),
                     field("precision", integer<std::uint32_t>()), field("smallestFraction", nullable(text())),
                     field("rounding", one_of({"half_even"}))});
    });
    Schema phone = object({field("iso", text()), field("name", text()), field("code", text())});
    Schema cash = object({field("value", text()), field("label", text()), field("kind", one_of({"coin", "note"}))});
    return object({field("name", text()), field("company", text()), field("warehouse", text()),
                   field("priceList", text()), field("currency", text()),
                   field("qtyPrecision", integer<std::uint32_t>()), field("ratePrecision", integer<std::uint32_t>()),
                   field("disableRoundedTotal", boolean()), field("taxesAndCharges", nullable(text())),
                   field("taxTemplates", list(tax_template)), field("itemTaxTemplates", map_of(map_of(decimal()))),
                   field("paymentMethods", list(method)), field("companyInfo", company),
                   field("currencyInfo", currency), field("phoneCountryCode", text()),
                   field("phoneCountryCodes", list(phone)), field("cashDenominations", list(cash)),
                   field("siteTimezone", nullable(text())), field("secondaryLanguage", nullable(text())),
                   field("creditOn", boolean()), field("creditApprovals", list(text())),
                   field("newCustomerOn", boolean()), field("newCustomerFacility", boolean()),
                   field("creditTermsOn", boolean()), field("itemSizesOn", boolean()),
                   field("sharedPricesEditable", boolean())});
  });
}

// Must follow menu_items: rate, code, template, picture version and the Arabic name may be null,
// while a missing item group is written as an empty text and so stays plain text here.
schema::Schema menu_item_schema() {
  return schema::named("MenuItem", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    return object({field("itemCode", text()), field("itemName", text()), field("itemNameAr", nullable(text())),
                   field("itemGroup", text()), field("uom", text()), field("uomWholeNumber", boolean()),
                   field("rate", nullable(decimal())), field("itemTaxTemplate", nullable(text())),
                   field("code", nullable(text())), field("soldOut", boolean()),
                   field("imageVersion", nullable(text()))});
  });
}

schema::Schema snapshot_schema() {
  return schema::named("OutletSnapshot", [] {
    using namespace pos_core::json::schema;
    using pos_core::json::schema::text;
    // Master records travel as the server keeps them; every one has its name.
    Schema master = named("MasterRecord", [] { return open_object({field("name", text())}); });
    Schema group = object({field("name", text()), field("itemGroupNameAr", nullable(text())),
                           field("parentItemGroup", nullable(text())), field("lft", integer<std::int64_t>()),
                           field("rgt", integer<std::int64_t>())});
    // The members are collected in a vector because part of them comes from kMasterArrays.
    // Settings are nullable and open, since the snapshot passes on whatever the context holds
    // apart from the edits it makes.
    std::vector<Member> members = {
        field("profile", profile_view_schema()),
        field("settings", nullable(open_object({}))),
    };
    for (const auto& [key, entity] : kMasterArrays) {
      // Records of these two lists are not required to have a name, so they are described as open
      // objects with no fixed member. The keys are compared as text, so renaming one in the table
      // means renaming it here.
      const bool named_rows = std::string_view(key) != "itemModifiers" && std::string_view(key) != "itemTranslations";
      members.push_back(field(std::string(key), list(named_rows ? master : open_object({}))));
    }
    // Each m is a copy, because the elements of an initializer list are const and cannot be moved
    // from; the copy is then moved into the vector.
    for (Member m : {field("itemGroups", list(group)), field("items", list(menu_item_schema())),
                     field("staff", list(staff_view_schema())), field("drivers", list(master)),
                     field("printers", list(any("kept for the printing screens; always empty here"))),
                     field("outletName", text()), field("outletNameAr", nullable(text())),
                     field("branchName", null()), field("pricing", nullable(pricing::pricing_view_schema())),
                     field("providers", list(pricing::provider_view_schema())), field("dateFormat", nullable(text()))})
      members.push_back(std::move(m));
    return object(std::move(members));
  });
}

// ---- the version ------------------------------------------------------------

namespace {

// b must lie between 1 and 63, since a shift of a 64-bit value by 64 is undefined. The rounds
// below use 13 to 32.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// The four words of SipHash state with their starting values. Message words go in through block,
// and the caller runs the closing rounds and folds the state into one number.
struct Sip {
  std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                v3 = 0x7465646279746573ULL;
  // One SipHash round. The statements build on each other's results, so their order is part of the
  // hash and cannot be rearranged.
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
  // The word is mixed into v3 before the round and into v0 after it. One round per word is the 1
  // in the name siphash13.
  void block(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// The version's byte sequence.
struct Feed {
  std::string bytes;
  // The end byte keeps neighbouring texts apart: "ab" then "c" and "a" then "bc" would otherwise
  // give the same bytes. The byte 0xff does not occur in valid UTF-8, so it cannot be mistaken for
  // part of a text.
  void text(std::string_view t) {
    bytes += t;
    bytes += '\xff';
  }
  // Writes eight bytes, lowest first, by shifting, so the result is the same on machines of either
  // byte order. The number 258 gives 2, 1 and six zeros.
  void number(std::uint64_t n) {
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>((n >> (8 * i)) & 0xff);
  }
  // The leading 1 or 0 tells an empty text from an absent one, which would otherwise need a
  // special mark.
  void optional_text(const std::optional<std::string>& t) {
    number(t ? 1 : 0);
    if (t) text(*t);
  }
};

}  // namespace

// Hashes the bytes eight at a time and then the rest together with the length. For 10 bytes, whole
// is 8: one full word is mixed in, and the last word holds bytes 8 and 9 at its low end and the
// length 10 in its top byte.
std::uint64_t siphash13(std::string_view in) {
  Sip s;
  const std::size_t whole = in.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    // The cast to unsigned char matters where char is signed: a byte of 0x80 or more would be
    // sign-extended and set all the higher bits of the word.
    for (int k = 0; k < 8; ++k) m |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[i + k])) << (8 * k);
    s.block(m);
  }
  // Only the low eight bits of the length are kept. This word is mixed in even when the input is
  // empty or an exact multiple of eight, and at most seven bytes join it, so the top byte stays
  // free for the length.
  std::uint64_t last = static_cast<std::uint64_t>(in.size() & 0xff) << 56;
  for (std::size_t k = 0; whole + k < in.size(); ++k)
    last |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[whole + k])) << (8 * k);
  s.block(last);
  // Marks the end of the message before the three closing rounds, the 3 in the name.
  s.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// Equal data gives an equal version, so a caller can compare two texts without building the
// snapshot. A write to one of the listed tables shows here only through its row count or its
// newest updated_at, so code that edits rows must move one of them.
RestResult<std::string> outlet_version(Connection& conn) {
  // The order of the names is part of the hashed bytes: reordering, adding or removing one changes
  // the version even when no data has changed.
  static constexpr std::string_view kTables[] = {"rest_master", "item", "item_price", "item_group",
                                                  "uom",         "pricing_rule", "cashier"};
  Feed feed;
  for (std::string_view table : kTables) {
    // A table name cannot be bound as a parameter, so it is joined into the text; the names come
    // only from the constant list above. The aggregate gives one row even for an empty table, with
    // count 0 and a null time.
    auto st = conn.prepare("SELECT count(*), max(updated_at) FROM " + std::string(table));
    if (!st) return error::fail(RestError(st.error()));
    auto row = st->step();
    if (!row) return error::fail(RestError(row.error()));
    feed.text(table);
    feed.number(*row ? static_cast<std::uint64_t>(st->int64(0)) : 0);
    feed.optional_text(*row ? st->opt_text(1) : std::nullopt);
  }
  // Item pictures join with outlet editing: no versions yet.
  feed.number(0);
  // Only the newest cached profile counts, judged by the highest id. With none stored, the feed
  // gets the mark for an absent text.
  auto stored = conn.query_text("SELECT bootstrap_json FROM profile_cache ORDER BY id DESC LIMIT 1");
  if (!stored) return error::fail(RestError(stored.error()));
  std::optional<std::string> bootstrap;
  if (*stored) {
    if (auto v = json::parse(**stored)) {
      if (v->is_object()) {
        json::Value without = json::Value::object();
        // server_time is left out, so a bootstrap fetched again with nothing else changed keeps
        // its version. Only a member at the top level is dropped; one nested deeper would still
        // count.
        for (auto& m : v->as_object())
          if (m.key != "server_time") without.push_member(m.key, std::move(m.value));
        *v = std::move(without);
      }
      // Writing the parsed value anew also removes differences of spacing, so only a change of
      // content moves the version.
      bootstrap = json::to_string(*v);  // value mode: members in key order
    } else {
      // Text that does not parse is hashed as it stands, so the version still follows its changes
      // and the call does not fail.
      bootstrap = **stored;
    }
  }
  feed.optional_text(bootstrap);
  // Padded to 16 lower-case hex digits, so the text has one fixed length: a hash of 0x2a gives
  // 000000000000002a.
  return fmt::format("{:016x}", siphash13(feed.bytes));
}

}  // namespace restaurant_core::views
