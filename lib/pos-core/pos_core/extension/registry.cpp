/*
 * Checks what an application registers and joins it with the built-in entities and aggregates into
 * one read-only registry. Registry::build validates the settings first, starts from the built-ins
 * and then adds the application's objects list by list, stopping at the first refusal, so a caller
 * gets either a complete registry or an error. Later calls look objects up in those lists by name,
 * type or method prefix, and set_state and check_event pass through the aggregate found. The name
 * rules at the top are shared by these checks and by invoice_extensions, which gathers the
 * applications' data for a sale.
 */
#include "pos_core/extension/registry.hpp"

#include <algorithm>
#include <map>

#include "pos_core/base/text.hpp"
#include "pos_core/extension/builtin/aggregate.hpp"
#include "pos_core/extension/builtin/entity.hpp"
#include "pos_core/extension/builtin/expense_aggregate.hpp"

namespace pos_core::extension {

namespace {

// Compares ASCII ranges directly, so the answer does not depend on the locale as std::islower
// would.
bool lower_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The limit counts bytes. An empty name is refused here, so callers need no check of their own.
bool name_of(std::string_view s, std::size_t max, std::string_view extra) {
  if (s.empty() || s.size() > max) return false;
  return std::all_of(s.begin(), s.end(),
                     [&](char c) { return lower_digit(c) || extra.find(c) != std::string_view::npos; });
}

CoreError refuse(std::string text) { return error::validation(std::move(text)); }

// The list holds pointers and each one is dereferenced, so it must not contain a null.
template <class List, class Name>
bool taken(const List& list, std::string_view name, Name name_of_item) {
  return std::any_of(list.begin(), list.end(), [&](const auto& item) { return name_of_item(*item) == name; });
}

Result<void> check_identifiers(const Identifiers& ids) {
  // A method equal to a bare prefix, such as "tavelo_pos_api.api.", does split but has an empty
  // local part; update_method would never match it, so it is refused here.
  for (const std::string* m : {&ids.update_check_method, &ids.update_download_method}) {
    auto split = ids.method_prefixes.split(*m);
    if (!split || split->local.empty())
      return error::fail(refuse("Update method " + debug_quoted(*m) + " is not under the app's method prefixes"));
  }
  // With equal names update_method would answer Check for both, and Download could never be
  // reached.
  if (ids.update_check_method == ids.update_download_method)
    return error::fail(refuse("The update check and download methods must differ"));
  if (ids.device_type && !valid_device_type(*ids.device_type))
    return error::fail(refuse("Invalid device type " + debug_quoted(*ids.device_type) +
                              ": lowercase letters, digits, _ or - (at most 40)"));
  return {};
}

// Having no access rules is allowed, but rules that name no device type are not.
Result<void> check_terminal_access(const std::shared_ptr<const TerminalAccess>& access) {
  if (!access) return {};
  const auto types = access->device_types();
  if (types.empty()) return error::fail(refuse("Terminal access names no device types"));
  for (std::size_t i = 0; i < types.size(); ++i) {
    // Searches only the entries before i, so the first occurrence passes and a repeat is caught:
    // in {"till", "kds", "till"} the entry at 2 finds the one at 0.
    const bool repeated = std::find(types.begin(), types.begin() + static_cast<std::ptrdiff_t>(i), types[i]) !=
                          types.begin() + static_cast<std::ptrdiff_t>(i);
    if (!valid_device_type(types[i]) || repeated)
      return error::fail(refuse("Invalid or repeated terminal device type " + debug_quoted(types[i])));
  }
  return {};
}

}  // namespace

bool valid_app_name(std::string_view name) { return name_of(name, 140, "_"); }
bool valid_device_type(std::string_view type) { return name_of(type, 40, "_-"); }
bool valid_table_name(std::string_view table) { return name_of(table, 64, "_"); }

bool valid_static_path(std::string_view path) {
  // The shortest accepted path has one character between its slashes, like "/a/".
  if (path.size() < 3 || path.size() > 64) return false;
  if (path.front() != '/' || path.back() != '/') return false;
  if (path.find("//") != std::string_view::npos) return false;
  // These two roots are kept back from static folders. The slash at the end matters: "/apix/" is
  // still accepted.
  if (path.starts_with("/api/") || path.starts_with("/hub/")) return false;
  const bool chars_ok = std::all_of(path.begin(), path.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '/';
  });
  if (!chars_ok) return false;
  // The path is known to end in a slash, so find always succeeds and `end` is never npos. For
  // "/kds/" the segment runs from 1 to 4, then start becomes 5, the size, and the loop ends. In
  // "/kds/../" the second segment is ".." and the path is refused.
  std::size_t start = 1;
  while (start < path.size()) {
    const std::size_t end = path.find('/', start);
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

Result<void> check_device_pin_limit(const std::optional<DevicePinCap>& cap) {
  using namespace std::chrono;
  if (!cap) return {};
  // Both ends of each range are allowed. A default DevicePinCap fails, since its window is 0, so a
  // cap that is present has to be filled in.
  const bool ok = cap->failures >= kMinPinFailures && cap->failures <= kMaxPinFailures && cap->window >= seconds(60) &&
                  cap->window <= seconds(86'400);
  if (!ok)
    return error::fail(refuse("The device PIN limit must allow " + std::to_string(kMinPinFailures) +
                              " to 1000 wrong PINs within a minute to a day"));
  return {};
}

// The same host object goes to all the entities and to the expense aggregate, so they follow one
// set of expense rules.
Registry Registry::builtin_with(std::shared_ptr<const expenses::ExpenseHost> host) {
  Registry r;
  for (const builtin::EntitySpec& spec : builtin::kEntities)
    r.entities.push_back(std::make_shared<const builtin::Entity>(spec.name, host, spec.optional));
  r.aggregates.push_back(std::make_shared<const builtin::Aggregate>(builtin::kCustomer));
  r.aggregates.push_back(std::make_shared<const builtin::Aggregate>(builtin::kSalesInvoice));
  r.aggregates.push_back(std::make_shared<const builtin::Aggregate>(builtin::kShift));
  r.aggregates.push_back(std::make_shared<const expenses::ExpenseAggregate>(host));
  r.aggregates.push_back(std::make_shared<const builtin::ReceiptAggregate>());
  r.aggregates.push_back(std::make_shared<const builtin::FacilityAggregate>());
  return r;
}

// Leaves `ext` unchanged and shares its objects instead of copying them. On a refusal the
// half-filled registry is simply dropped.
Result<std::shared_ptr<const Registry>> Registry::build(const Extensions& ext) {
  TRY(check_identifiers(ext.identifiers));
  TRY(check_device_pin_limit(ext.device_pin_limit));
  TRY(check_terminal_access(ext.terminal_access));

  std::shared_ptr<const expenses::ExpenseHost> host = ext.expense_host;
  if (!host) host = std::make_shared<const expenses::RetailExpenseHost>();
  // The built-ins go in first, so the `taken` checks below also refuse an application's entity or
  // aggregate that carries a built-in name.
  auto r = std::make_shared<Registry>(builtin_with(host));

  for (const auto& e : ext.entities) {
    const std::string_view name = e->name();
    // Checked against the list as it grows, which catches a clash with a built-in and a repeat
    // within the application's own entities alike.
    if (text::is_blank(name) || taken(r->entities, name, [](const PullEntity& x) { return x.name(); }))
      return error::fail(refuse("Pull entity " + debug_quoted(name) + " is registered twice"));
    r->entities.push_back(e);
  }
  for (const auto& a : ext.aggregates) {
    const std::string_view type = a->aggregate_type();
    if (text::is_blank(type) ||
        taken(r->aggregates, type, [](const AggregateHandler& x) { return x.aggregate_type(); }))
      return error::fail(refuse("Aggregate " + debug_quoted(type) + " is registered twice"));
    // Having no table is fine; a table that is named must pass the strict name rule.
    if (auto table = a->doc_table(); table && !valid_table_name(*table))
      return error::fail(refuse("Aggregate " + debug_quoted(type) + " names an invalid table"));
    r->aggregates.push_back(a);
  }
  for (const auto& x : ext.invoice_extenders) {
    if (!valid_app_name(x->name()) ||
        taken(r->invoice_extenders, x->name(), [](const InvoiceExtender& e) { return e.name(); }))
      return error::fail(refuse("Invoice extender " + debug_quoted(x->name()) + " is registered twice"));
    r->invoice_extenders.push_back(x);
  }
  for (const auto& x : ext.invoice_relays) {
    // Relays are compared with relays only, so an application may use one name for both its
    // extender and its relay.
    if (!valid_app_name(x->name()) ||
        taken(r->invoice_relays, x->name(), [](const InvoiceRelay& e) { return e.name(); }))
      return error::fail(refuse("Invoice relay " + debug_quoted(x->name()) + " is registered twice"));
    r->invoice_relays.push_back(x);
  }
  r->refusal_policy = ext.refusal_policy;
  r->record_hold = ext.record_hold;
  // Must stay the same condition as Extensions::branch(), which decides whether the branch tables
  // are migrated; otherwise branch support could be on without its tables.
  r->branch_enabled = !ext.aggregates.empty() || ext.branch_interval.has_value();
  const auto& extra = ext.identifiers.method_prefixes.extra;
  for (const auto& h : ext.hub_extensions) {
    if (!valid_app_name(h->name()))
      return error::fail(refuse("Invalid hub extension name " + debug_quoted(h->name())));
    // The prefix has to equal an extra prefix exactly, character for character; the default prefix
    // is not accepted unless it is also listed as an extra one.
    if (std::find(extra.begin(), extra.end(), h->method_prefix()) == extra.end())
      return error::fail(refuse("Hub extension " + std::string(h->name()) + " serves " +
                                std::string(h->method_prefix()) + " which is not an extra method prefix"));
    if (taken(r->hub_extensions, h->name(), [](const HubExtension& e) { return e.name(); }))
      return error::fail(refuse("Hub extension " + debug_quoted(h->name()) + " is registered twice"));
    r->hub_extensions.push_back(h);
  }
  for (std::size_t i = 0; i < ext.hub_statics.size(); ++i) {
    const std::string& p = ext.hub_statics[i].path;
    if (!valid_static_path(p)) return error::fail(refuse("Invalid static path " + debug_quoted(p)));
    // Compares with the earlier entries only, so each pair is looked at once. Only equal paths
    // clash; "/kds/" and "/kds/img/" may stand side by side.
    for (std::size_t j = 0; j < i; ++j)
      if (ext.hub_statics[j].path == p)
        return error::fail(refuse("Static path " + debug_quoted(p) + " is registered twice"));
  }
  return std::shared_ptr<const Registry>(std::move(r));
}

// Gives a null pointer when there is no such extension; the other two lookups below do the same.
std::shared_ptr<const HubExtension> Registry::hub_extension(std::string_view name) const {
  for (const auto& h : hub_extensions)
    if (h->name() == name) return h;
  return nullptr;
}

std::shared_ptr<const AggregateHandler> Registry::aggregate(std::string_view aggregate_type) const {
  for (const auto& a : aggregates)
    if (a->aggregate_type() == aggregate_type) return a;
  return nullptr;
}

std::shared_ptr<const PullEntity> Registry::entity(std::string_view name) const {
  for (const auto& e : entities)
    if (e->name() == name) return e;
  return nullptr;
}

// The first extension in registration order whose prefix fits wins. With the prefix
// "tavelo_restaurant.api.", the method "tavelo_restaurant.api.settings" yields "settings"; the
// bare prefix yields nothing, because something must be left to hand on.
std::optional<std::pair<std::shared_ptr<const HubExtension>, std::string>> Registry::hub_extension_for(
    std::string_view method) const {
  for (const auto& h : hub_extensions) {
    const std::string_view prefix = h->method_prefix();
    if (method.size() > prefix.size() && method.starts_with(prefix))
      return std::pair{h, std::string(method.substr(prefix.size()))};
  }
  return std::nullopt;
}

Result<void> Registry::set_state(db::Connection& conn, std::string_view aggregate_type, std::string_view local_id,
                                 types::DocSyncState state, std::optional<std::string_view> error,
                                 clock::Instant at) const {
  auto a = aggregate(aggregate_type);
  // An unknown type counts as success with nothing done, unlike in check_event, which refuses it.
  if (!a) return {};
  return a->set_state(conn, local_id, state, error, at);
}

Result<void> Registry::check_event(const repo::outbox::NewEvent& event) const {
  auto a = aggregate(event.aggregate_type);
  if (!a) return error::fail(refuse("Unknown document type " + debug_quoted(event.aggregate_type)));
  // Kept in a local because operations() returns a new vector per call; begin and end must come
  // from the same one.
  const auto ops = a->operations();
  if (std::find(ops.begin(), ops.end(), event.operation) == ops.end())
    return error::fail(
        refuse(event.aggregate_type + " does not accept the operation " + debug_quoted(event.operation)));
  return {};
}

// Merges the entries the client sent with what the extenders add. Any refusal or extender failure
// is returned as an error, with no partial result.
Result<json::Value> invoice_extensions(db::Connection& conn,
                                       const std::vector<std::shared_ptr<const InvoiceExtender>>& extenders,
                                       const json::Value* client_entries, const repo::invoice::NewInvoice& sale) {
  // A sorted map, so the members come out ordered by name whatever the order of the entries or
  // extenders.
  std::map<std::string, json::Value> out;
  if (client_entries && client_entries->is_object())
    for (const auto& m : client_entries->as_object()) {
      if (!valid_app_name(m.key)) return error::fail(refuse("Invalid extension app name " + debug_quoted(m.key)));
      // A null means "no data". Should a key come twice, the last one counts: 1 followed by null
      // leaves the key out.
      if (m.value.is_null())
        out.erase(m.key);
      else
        out[m.key] = m.value;
    }
  for (const auto& x : extenders) {
    auto value = TRY(x->extend(conn, sale));
    // An extender with nothing to add is passed over, which leaves an entry the client sent under
    // its name in place.
    if (!value || value->is_null()) continue;
    const std::string name(x->name());
    // Neither side silently wins when the client and an extender both supply data under one name.
    if (out.count(name)) return error::fail(refuse("Invoice data of " + name + " is given twice"));
    out.emplace(name, std::move(*value));
  }
  // Without any entries the answer is an empty object, not null.
  json::Value result = json::Value::object();
  for (auto& [k, v] : out) result.push_member(k, std::move(v));
  return result;
}

}  // namespace pos_core::extension
