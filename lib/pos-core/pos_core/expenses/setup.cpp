/*
 * Builds the two JSON answers behind the expense form. `setup` gathers settings, masters and
 * payment modes into one object and works while expenses are off; `quote` first insists that they
 * are on, then parses the typed total and splits the tax out of it. Each answer has a schema
 * function beside it that lists the same keys by hand, so a key added or renamed in one must be
 * changed in the other.
 */
#include "pos_core/expenses/setup.hpp"

#include <algorithm>

#include "pos_core/base/money.hpp"
#include "pos_core/expenses/cash.hpp"
#include "pos_core/expenses/check.hpp"
#include "pos_core/expenses/masters.hpp"
#include "pos_core/expenses/nullable.hpp"
#include "pos_core/extension/builtin/expense_aggregate.hpp"
#include "pos_core/json/schema.hpp"
#include "pos_core/service/shifts/rules.hpp"

namespace pos_core::expenses {

json::schema::Schema setup_schema() {
  // The separate using for `text` makes that name mean the schema type in this block. Without it
  // the name would find the `text` of this namespace, which `setup` calls to read a JSON value.
  return json::schema::named("ExpenseSetup", [] {
    using namespace json::schema;
    using json::schema::text;
    Schema tax = object({field("template", text()),
                         field("rows", list(object({field("accountHead", text()), field("description", text()),
                                                    field("rate", text())})))});
    Schema photo = object({field("maxSide", integer<std::uint64_t>()), field("maxBytes", integer<std::uint64_t>())});
    Schema category = object({field("id", text()), field("name", text()), field("nameAr", nullable(text())),
                              field("active", boolean())});
    Schema supplier = object({field("id", text()), field("name", text()), field("isCashSupplier", boolean())});
    Schema mode = object({field("modeOfPayment", text()), field("cash", boolean())});
    // The nullable fields are still written when empty, as null, so the set of keys does not vary
    // with the settings.
    return object({field("onServer", boolean()), field("enabled", boolean()), field("reason", nullable(text())),
                   field("needsPinToAdd", boolean()), field("cashSupplier", nullable(text())),
                   field("tax", nullable(tax)), field("photo", photo), field("categories", list(category)),
                   field("suppliers", list(supplier)), field("modes", list(mode)), field("cashMode", text())});
  });
}

json::schema::Schema quote_schema() {
  return json::schema::named("ExpenseQuote", [] {
    using namespace json::schema;
    using json::schema::text;
    return object({field("net", decimal()), field("tax", decimal()), field("total", decimal()),
                   field("taxes", list(object({field("description", text()), field("rate", text()),
                                               field("amount", decimal())})))});
  });
}

Result<json::Value> setup(const ExpenseHost& host, db::Connection& conn, const repo::profile::Profile& profile) {
  const auto excluded = host.excluded_mode(profile);
  const auto& methods = profile.bootstrap.payment_methods;
  // The cash mode and the cash flags come from the typed bootstrap methods, while the list of
  // modes below is read from the raw profile JSON.
  const std::string cash_mode = service::shifts::cash_mode(methods);
  struct Mode {
    std::string name;
    bool cash;
  };
  std::vector<Mode> modes;
  // A raw profile that is no object, or has no payment_methods array, leaves the list empty rather
  // than failing the answer.
  if (const json::Value* list = profile.raw().is_object() ? profile.raw().find("payment_methods") : nullptr;
      list && list->is_array())
    for (const json::Value& entry : list->as_array()) {
      if (!entry.is_object()) continue;
      auto name = text(entry.find("mode_of_payment"));
      // An entry without a readable mode name is skipped, as is the excluded mode when the host
      // names one.
      if (!name || (excluded && *name == *excluded)) continue;
      modes.push_back({*name, is_cash(methods, *name)});
    }
  // Comparing two booleans puts the cash mode first and treats the other modes as equal, so the
  // stable sort keeps their order. With Cash as the cash mode, Card, Cash, Bank becomes Cash,
  // Card, Bank.
  std::stable_sort(modes.begin(), modes.end(), [&](const Mode& a, const Mode& b) {
    return (a.name == cash_mode) > (b.name == cash_mode);
  });
  const ExpenseSettings settings = host.settings_of(profile);
  auto suppliers_list = TRY(suppliers(host, conn));
  // The mark is set here, by comparing ids with the setting. Without a configured cash supplier
  // each supplier gets false.
  for (auto& s : suppliers_list) s.is_cash_supplier = settings.cash_supplier && *settings.cash_supplier == s.id;
  const auto categories_list = TRY(categories(host, conn));

  json::Value o = json::Value::object();
  o.push_member("onServer", settings.on_server);
  o.push_member("enabled", settings.enabled);
  o.push_member("reason", nullable(settings.reason));
  o.push_member("needsPinToAdd", settings.needs_pin_to_add);
  o.push_member("cashSupplier", nullable(settings.cash_supplier));
  // Null means no tax is configured. A tax with a template but no rows is a different case and is
  // written as an object with an empty rows array.
  if (settings.tax) {
    json::Value tax = json::Value::object();
    tax.push_member("template", settings.tax->template_name);
    json::Value rows = json::Value::array();
    for (const auto& r : settings.tax->rows) {
      json::Value row = json::Value::object();
      row.push_member("accountHead", r.account_head);
      row.push_member("description", r.description);
      row.push_member("rate", r.rate);
      rows.push(std::move(row));
    }
    tax.push_member("rows", std::move(rows));
    o.push_member("tax", std::move(tax));
  } else {
    o.push_member("tax", nullptr);
  }
  json::Value photo = json::Value::object();
  // Widened to the 64-bit integer that the schema declares for both limits.
  photo.push_member("maxSide", static_cast<std::uint64_t>(settings.max_side));
  photo.push_member("maxBytes", static_cast<std::uint64_t>(settings.max_bytes));
  o.push_member("photo", std::move(photo));
  json::Value cats = json::Value::array();
  for (const auto& c : categories_list) {
    json::Value v = json::Value::object();
    v.push_member("id", c.id);
    v.push_member("name", c.name);
    v.push_member("nameAr", nullable(c.name_ar));
    v.push_member("active", c.active);
    cats.push(std::move(v));
  }
  o.push_member("categories", std::move(cats));
  json::Value sups = json::Value::array();
  for (const auto& s : suppliers_list) {
    json::Value v = json::Value::object();
    v.push_member("id", s.id);
    v.push_member("name", s.name);
    v.push_member("isCashSupplier", s.is_cash_supplier);
    sups.push(std::move(v));
  }
  o.push_member("suppliers", std::move(sups));
  json::Value mode_list = json::Value::array();
  for (const auto& m : modes) {
    json::Value v = json::Value::object();
    v.push_member("modeOfPayment", m.name);
    v.push_member("cash", m.cash);
    mode_list.push(std::move(v));
  }
  o.push_member("modes", std::move(mode_list));
  o.push_member("cashMode", cash_mode);
  return o;
}

Result<json::Value> quote(const ExpenseHost& host, const repo::profile::Profile& profile, std::string_view total,
                          bool with_vat, const std::optional<std::string>& tax) {
  const ExpenseSettings settings = host.settings_of(profile);
  // Checked before the amount is parsed, so with expenses off the caller gets that refusal even if
  // the typed total is also invalid.
  TRY(require_enabled(settings, host));
  const std::uint32_t precision = precision_of(profile);
  // One precision from the profile serves the parsing, the split and the formatting, so the
  // figures are not rounded to different numbers of decimals.
  const Decimal amount = TRY(amount_of(total, "The amount", precision));
  const auto split = TRY(tax_split(settings, precision, amount, with_vat, tax));
  json::Value o = json::Value::object();
  // The typed amount is the total with tax inside it, and net is what remains: a total of 115 with
  // a tax of 15 gives a net of 100. Subtracting, rather than working out net separately, makes net
  // and tax add up to the total.
  o.push_member("net", money::fmt(amount - split.tax, precision));
  o.push_member("tax", money::fmt(split.tax, precision));
  o.push_member("total", money::fmt(amount, precision));
  json::Value rows = json::Value::array();
  // One row for each tax of the split. The amounts are passed on as the split gives them, not
  // formatted again here.
  for (const auto& t : split.taxes) {
    json::Value v = json::Value::object();
    v.push_member("description", t.description);
    v.push_member("rate", t.rate);
    v.push_member("amount", t.amount);
    rows.push(std::move(v));
  }
  o.push_member("taxes", std::move(rows));
  return o;
}

}  // namespace pos_core::expenses
