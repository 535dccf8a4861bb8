/*
 * Describes two customer credit views as schemas and turns the same views into JSON. Each schema
 * has a matching `to_json`, and the two must be changed together: keys, their order and the way a
 * missing value is shown correspond. A nullable key is written even without a value, as null,
 * while an optional key is left out altogether.
 */
#include "pos_core/types/credit_view.hpp"
#include "pos_core/json/schema.hpp"

namespace pos_core::types {

namespace {

// Keeps a missing value apart from an empty or zero one: no text gives JSON null, whereas "0"
// stays the string "0".
json::Value text_or_null(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

}  // namespace

json::schema::Schema credit_view_schema() {
  // `text` is brought in by name as well because `pos_core::text` is also a namespace; where that
  // is visible, the using-directive alone would leave the name ambiguous.
  return json::schema::named("CreditView", [] {
    using namespace json::schema;
    using json::schema::text;
    return object({field("customerKey", text()), field("limit", nullable(decimal())),
                   field("outstanding", nullable(decimal())), field("available", nullable(decimal())),
                   field("asOf", nullable(text())), field("offline", boolean()), field("unknown", boolean()),
                   optional("creditEnabled", boolean()), optional("overdue", decimal()),
                   optional("oldestUnpaid", text()), optional("creditDays", integer<std::uint32_t>())});
  });
}

json::schema::Schema open_bills_schema() {
  return json::schema::named("OpenBillsView", [] {
    using namespace json::schema;
    using json::schema::text;
    // Built first because the last field of the outer object uses it as the element type of its
    // list.
    Schema bill = object({field("key", text()), field("name", nullable(text())), field("localId", nullable(text())),
                          field("offlineNumber", nullable(text())), field("outlet", nullable(text())),
                          field("postingDate", text()), field("grandTotal", decimal()),
                          field("outstanding", decimal()), field("pending", boolean())});
    return object({field("customerKey", text()), field("outstanding", nullable(decimal())),
                   field("advance", nullable(decimal())), field("asOf", nullable(text())),
                   field("offline", boolean()), field("more", boolean()), field("bills", list(bill))});
  });
}

json::Value to_json(const CreditView& view) {
  json::Value o = json::Value::object();
  o.push_member("customerKey", view.customer_key);
  o.push_member("limit", text_or_null(view.limit));
  o.push_member("outstanding", text_or_null(view.outstanding));
  o.push_member("available", text_or_null(view.available));
  o.push_member("asOf", text_or_null(view.as_of));
  o.push_member("offline", view.offline);
  o.push_member("unknown", view.unknown);
  // These four keys match the `optional` fields of the schema, so they are added only when set.
  // Writing null here would not fit, as none of them is nullable.
  if (view.credit_enabled) o.push_member("creditEnabled", *view.credit_enabled);
  if (view.overdue) o.push_member("overdue", *view.overdue);
  if (view.oldest_unpaid) o.push_member("oldestUnpaid", *view.oldest_unpaid);
  if (view.credit_days) o.push_member("creditDays", static_cast<std::uint64_t>(*view.credit_days));
  return o;
}

json::Value to_json(const OpenBillsView& view) {
  json::Value o = json::Value::object();
  o.push_member("customerKey", view.customer);
  o.push_member("outstanding", text_or_null(view.outstanding));
  o.push_member("advance", text_or_null(view.advance));
  o.push_member("asOf", text_or_null(view.as_of));
  o.push_member("offline", view.offline);
  o.push_member("more", view.more);
  json::Value bills = json::Value::array();
  // Bills keep the order of the view, and an empty view still writes `bills` as an empty array.
  for (const auto& b : view.bills) {
    json::Value r = json::Value::object();
    r.push_member("key", b.key);
    r.push_member("name", text_or_null(b.name));
    r.push_member("localId", text_or_null(b.local_id));
    r.push_member("offlineNumber", text_or_null(b.offline_number));
    r.push_member("outlet", text_or_null(b.outlet));
    r.push_member("postingDate", b.posting_date);
    r.push_member("grandTotal", b.grand_total);
    r.push_member("outstanding", b.outstanding);
    r.push_member("pending", b.pending);
    bills.push(std::move(r));
  }
  o.push_member("bills", std::move(bills));
  return o;
}

}  // namespace pos_core::types
